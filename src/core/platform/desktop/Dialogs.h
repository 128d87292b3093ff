#pragma once

#include <QString>
#include <QStringList>

namespace varomel {

// Message box styles, as the program's messages name them.
namespace BoxStyle {
inline constexpr int Ok = 0;         // OK alone, no icon
inline constexpr int YesNo = 4;      // Yes (default) and No, no icon
inline constexpr int OkWarning = 48; // OK alone with the warning icon
} // namespace BoxStyle

enum class BoxAnswer { Ok, Yes, No };

// Every box and dialog a person answers goes through this interface, so that tests can
// script the answers and read back what was shown.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Shows a modal message box; an empty title shows the application's name.
    virtual BoxAnswer messageBox(const QString& text, const QString& title, int style) = 0;

    // A text prompt with OK and Cancel: the typed answer, or the empty text for Cancel.
    virtual QString inputBox(const QString& prompt, const QString& title,
                             const QString& defaultAnswer) = 0;

    // The Open dialog with multiple selection, opened at `startFolder`: the chosen files' full
    // paths in the dialog's order, or none when cancelled. The filter is given as
    // "Description|pattern|...".
    virtual QStringList openFileNames(const QString& title, const QString& filter,
                                      const QString& startFolder) = 0;

    // The folder browser, opened at `startFolder` (an existing folder, or empty for none):
    // the chosen folder's path, or the empty text when cancelled.
    virtual QString existingFolder(const QString& prompt, const QString& startFolder) = 0;
};

} // namespace varomel

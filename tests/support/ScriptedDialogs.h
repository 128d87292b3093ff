#pragma once

#include "platform/desktop/Dialogs.h"

#include <functional>
#include <QList>
#include <QQueue>

namespace varomel::test {

// One message box as the program showed it.
struct ShownBox {
    QString text;
    QString title;
    int style = 0;
};

// Answers every box and dialog from queues of scripted answers and records what was shown.
// An empty queue answers like a person pressing Cancel (or No, or OK for a plain message).
class ScriptedDialogs final : public Dialogs {
public:
    BoxAnswer messageBox(const QString& text, const QString& title, int style) override;
    QString inputBox(const QString& prompt, const QString& title,
                     const QString& defaultAnswer) override;
    QStringList openFileNames(const QString& title, const QString& filter,
                              const QString& startFolder) override;
    QString existingFolder(const QString& prompt, const QString& startFolder) override;

    // Texts of the boxes shown so far.
    QStringList boxTexts() const;

    QList<ShownBox> boxes;
    QStringList prompts;          // every prompt of a text box or folder browser, in order
    QStringList startFolders;     // the folder each folder browser opened at
    QStringList fileStartFolders; // the folder each Open dialog opened at
    QQueue<BoxAnswer> boxAnswers;
    QQueue<QString> inputAnswers;
    QQueue<QStringList> fileSelections;
    QQueue<QString> folderAnswers;
    // Called when a message box is shown, before it is answered.
    std::function<void(const ShownBox&)> onBox;
};

} // namespace varomel::test

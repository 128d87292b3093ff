#pragma once

#include "platform/desktop/Dialogs.h"

#include <QPointer>
#include <QWidget>

namespace varomel {

// The real boxes and dialogs, on Qt Widgets.
class QtDialogs final : public Dialogs {
public:
    BoxAnswer messageBox(const QString& text, const QString& title, int style) override;
    QString inputBox(const QString& prompt, const QString& title,
                     const QString& defaultAnswer) override;
    QStringList openFileNames(const QString& title, const QString& filter,
                              const QString& startFolder) override;
    QString existingFolder(const QString& prompt, const QString& startFolder) override;
    // The window the boxes and dialogs belong to (may be null).
    void setOwner(QWidget* owner) { m_owner = owner; }

private:
    QString titleOrAppName(const QString& title) const;

    QPointer<QWidget> m_owner;
};

// Texts are composed with bare carriage returns where the program's messages have them; a
// box shows each of them as a line break.
QString displayText(const QString& text);

// "Ogg Files (*.ogg)|*.ogg|" becomes the Qt filter "Ogg Files (*.ogg)".
QString toQtFilter(const QString& pipeFilter);

} // namespace varomel

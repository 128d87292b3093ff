#pragma once

#include "platform/desktop/DesktopOpener.h"
#include "platform/desktop/Dialogs.h"
#include "queue/MainWindow.h"

#include <QObject>

namespace varomel {

class FileQueue;

// What the batch mode has in place of the window: the queue and the output folder text that
// the folder walk and the run read and write. It counts as shown until the program is told
// to end, so that a long folder walk stops then.
class HeadlessWindow final : public QObject, public MainWindow {
    Q_OBJECT

public:
    HeadlessWindow();

    void close() { m_shown = false; }

    FileQueue& queue() override { return *m_queue; }
    QString outputFolderText() const override { return m_outputFolder; }
    void setOutputFolderText(const QString& text) override { m_outputFolder = text; }
    int pointerCode() const override { return PointerCode::Default; }
    void setPointerCode(int) override {}
    double progressValue() const override { return 0; }
    void setProgressValue(double) override {}
    bool isShown() const override { return m_shown; }
    QObject* qobject() override { return this; }

private:
    FileQueue* m_queue;
    QString m_outputFolder;
    bool m_shown = true;
};

// Nobody answers boxes in a terminal: a message goes to standard error, a question gets its
// default answer, and a file or folder dialog is cancelled.
class TerminalDialogs final : public Dialogs {
public:
    BoxAnswer messageBox(const QString& text, const QString& title, int style) override;
    QString inputBox(const QString& prompt, const QString& title,
                     const QString& defaultAnswer) override;
    QStringList openFileNames(const QString& title, const QString& filter,
                              const QString& startFolder) override;
    QString existingFolder(const QString& prompt, const QString& startFolder) override;
};

// A batch opens nothing on the desktop.
class NoDesktopOpener final : public DesktopOpener {
public:
    bool open(const QUrl&) override { return false; }
};

} // namespace varomel

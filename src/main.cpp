#include "base/AppEnvironment.h"
#include "base/HomePageVisit.h"
#include "base/SettingsStore.h"
#include "batch/CommandLine.h"
#include "desktop/QtDesktopOpener.h"
#include "desktop/QtDialogs.h"
#include "folders/DropFiles.h"
#include "platform/process/ExitSignals.h"
#include "platform/process/HandOver.h"
#include "platform/files/NativePath.h"
#include "window/Form1.h"
#include "window/Startup.h"

#include <cstdio>
#include <QApplication>
#include <QDir>
#include <QMessageBox>

using namespace varomel;

namespace {

// Files and folders named on the command line, as full paths: a drop on the list names them
// so, and so does a file manager.
QStringList fullPaths(const QStringList& items) {
    QStringList paths;
    for (const QString& item : items)
        paths << QDir::cleanPath(QDir::current().absoluteFilePath(item));
    return paths;
}

} // namespace

int main(int argc, char* argv[]) {
    // Decided before the window system is touched: a batch needs no display.
    if (wantsTerminalProgram(argc, argv))
        return execTerminalProgram(argv);
    if (!hasDisplay()) { // Qt would abort
        std::fputs(kNoDisplayLine, stderr);
        return kNoDisplayStatus;
    }
    QApplication app(argc, argv);
    // Names on the command line are bytes, not always UTF-8: they are kept as they are.
    const auto commandLine = parseCommandLine(nativeArguments(argc, argv));
    if (!commandLine) {
        std::fputs(qUtf8Printable(usageErrorText(commandLine.error())), stderr);
        return kUsageErrorStatus;
    }
    nameApplication();

    QtDialogs dialogs;
    QtDesktopOpener opener;
    SettingsStore settings(SettingsStore::userFolder());
    AppEnvironment env{.appDir = QApplication::applicationDirPath(),
                       .dialogs = dialogs,
                       .settings = settings,
                       .opener = opener,
                       .drawHomePageNumber = drawHomePageNumber};
    warnOnceWhenSettingsCannotBeSaved(env);

    Form1 form(env);
    dialogs.setOwner(&form);
    // Closing the window ends the program at once, whatever is running.
    QObject::connect(&form, &Form1::unloaded, &app, &QApplication::quit, Qt::QueuedConnection);
    // Being told to end (logout, kill, Ctrl+C in a terminal) is the same as closing the window.
    ExitSignals exitSignals;
    QObject::connect(&exitSignals, &ExitSignals::received, &form, [&form] { form.close(); });
    const QStringList opened = fullPaths(commandLine->batch.items);
    QCoro::connect(loadWindow(form, env), &form, [&form, &env, opened](const Result<>& loaded) {
        if (loaded) {
            form.show();
            // Files from the command line or a file manager queue as a drop on the list does.
            if (!opened.isEmpty())
                queueDroppedItems(opened, form, env);
            return;
        }
        QMessageBox::critical(nullptr, QStringLiteral("Varomel"), runTimeErrorText(loaded.error()));
        QApplication::exit(1);
    });
    return QApplication::exec();
}

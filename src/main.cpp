#include "app/AppEnvironment.h"
#include "app/ExitSignals.h"
#include "app/Form1.h"
#include "app/MainModule.h"
#include "app/SettingsStore.h"
#include "app/Startup.h"
#include "platform/DesktopOpener.h"
#include "platform/QtDialogs.h"

#include <QApplication>
#include <QMessageBox>

using namespace varomel;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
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
    QCoro::connect(Form_Load(form, env), &form, [&form](const Result<>& loaded) {
        if (loaded) {
            form.show();
            return;
        }
        QMessageBox::critical(nullptr, QStringLiteral("Varomel"), runTimeErrorText(loaded.error()));
        QApplication::exit(1);
    });
    return QApplication::exec();
}

#include "window/Startup.h"

#include "base/AppEnvironment.h"
#include "base/BuildConfig.h"
#include "base/HomePageVisit.h"
#include "base/PathHelpers.h"
#include "base/SettingsStore.h"
#include "convert/OutputFolder.h"
#include "look/Centering.h"
#include "look/CenterWhenFramed.h"
#include "look/Pointer.h"
#include "look/Skin.h"
#include "look/SkinEngine.h"
#include "platform/desktop/Dialogs.h"
#include "splash/Splash.h"
#include "window/Form1.h"

#include <QCoreApplication>
#include <QIcon>

// The pictures built into the program live in the GUI library, which the linker would
// leave out unless something refers to them.
static void loadBuiltInPictures() {
    Q_INIT_RESOURCE(varomel);
}

namespace varomel {

namespace {
constexpr auto kCaption = "Varomel";
constexpr auto kHandCursorFile = "HAND-M.CUR";

// A hand picture that cannot be loaded is cosmetic: the buttons then show the standard
// arrow, and the diagnostic output says why.
void loadHandCursor(Form1& form, const AppEnvironment& env) {
    const QString handCursor = env.besideProgram(QString::fromLatin1(kHandCursorFile));
    if (!fileExists(handCursor))
        return;
    Result<QCursor> cursor = loadPointerPicture(handCursor);
    if (cursor)
        form.setHandCursor(*cursor);
    else
        qWarning("%s The buttons show the standard pointer.",
                 qUtf8Printable(cursor.error().description));
}
// A skin that cannot be used is cosmetic: the program starts in its plain look and says why
// on its diagnostic output.
void applySkinOrSayWhy(Form1& form, const AppEnvironment& env) {
    if (const Result<> skinned = applySkin(form, env.appDir, form.skinFramework1()); !skinned)
        qWarning("%s Varomel starts in its plain look.",
                 qUtf8Printable(skinned.error().description));
}

} // namespace

void nameApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("Varomel"));
}

QCoro::Task<Result<>> loadWindow(Form1& form, AppEnvironment& env) {
    applySkinOrSayWhy(form, env);
    centerOnScreen(form);
    CenterWhenFramed::watch(form);
    form.setWindowTitle(QString::fromLatin1(kCaption));
    loadBuiltInPictures();
    form.setWindowIcon(QIcon(QStringLiteral(":/varomel/icon.png")));
    loadHandCursor(form, env);
    visitHomePageByChance(env.drawHomePageNumber, env.opener,
                          QString::fromUtf8(BuildConfig::homePage));
    form.keepSplash(co_await showSplash(env));
    form.createQueueColumn();
    co_return loadOutputFolder(form, env);
}

QString runTimeErrorText(const Failure& failure) {
    return QStringLiteral("Run-time error '%1':\n\n%2")
        .arg(failure.number)
        .arg(failure.description);
}

void warnOnceWhenSettingsCannotBeSaved(AppEnvironment& env) {
    Dialogs& dialogs = env.dialogs;
    env.settings.onFirstWriteFailure([&dialogs](const Failure& failure) {
        dialogs.messageBox(failure.description +
                               u"\r\rVaromel keeps working, but the output folder and your other "
                               u"choices will not be remembered after it closes.",
                           QString(), BoxStyle::OkWarning);
    });
}

} // namespace varomel

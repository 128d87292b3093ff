#include "app/Startup.h"

#include "app/AppEnvironment.h"
#include "app/BuildConfig.h"
#include "app/CenterWhenFramed.h"
#include "app/Form1.h"
#include "app/MainModule.h"
#include "app/OutputFolder.h"
#include "app/Pointer.h"
#include "app/SettingsStore.h"
#include "app/Skin.h"
#include "platform/Dialogs.h"
#include "splash/Splash.h"
#include "util/PathHelpers.h"

#include <QIcon>

// The pictures built into the program live in the core library, which the linker would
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
    if (!FileExists(handCursor))
        return;
    Result<QCursor> cursor = loadPointerPicture(handCursor);
    if (cursor)
        form.setHandCursor(*cursor);
    else
        qWarning("%s The buttons show the standard pointer.",
                 qUtf8Printable(cursor.error().description));
}
} // namespace

QCoro::Task<Result<>> Form_Load(Form1& form, AppEnvironment& env) {
    ApplySkin(form, env);
    CenterForm(form);
    CenterWhenFramed::watch(form);
    form.setWindowTitle(QString::fromLatin1(kCaption));
    loadBuiltInPictures();
    form.setWindowIcon(QIcon(QStringLiteral(":/varomel/icon.png")));
    loadHandCursor(form, env);
    VisitHomePageByChance(env.drawHomePageNumber, env.opener,
                          QString::fromUtf8(BuildConfig::homePage));
    form.keepSplash(co_await SplashShow(env));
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

#include "app/Startup.h"

#include "app/AppEnvironment.h"
#include "app/BuildConfig.h"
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

namespace varomel {

namespace {
constexpr auto kCaption = "Varomel";
constexpr auto kHandCursorFile = "HAND-M.CUR";
} // namespace

QCoro::Task<Result<>> Form_Load(Form1& form, AppEnvironment& env) {
    if (Result<> skin = ApplySkin(form, env); !skin)
        co_return skin;
    CenterForm(form);
    form.setWindowTitle(QString::fromLatin1(kCaption));
    form.setWindowIcon(QIcon(QStringLiteral(":/varomel/icon.png")));
    const QString handCursor = env.besideProgram(QString::fromLatin1(kHandCursorFile));
    if (FileExists(handCursor)) {
        Result<QCursor> cursor = loadPointerPicture(handCursor);
        if (!cursor)
            co_return std::unexpected(cursor.error());
        form.setHandCursor(*cursor);
    }
    VisitHomePageByChance(env.drawHomePageNumber, env.opener,
                          QString::fromUtf8(BuildConfig::homePage));
    co_await SplashShow(env);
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

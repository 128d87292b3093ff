#include "samples/SampleLoader.h"

#include "base/AppEnvironment.h"
#include "errors/ErrorReport.h"
#include "folders/FolderWalk.h"
#include "platform/desktop/DesktopOpener.h"
#include "platform/desktop/Dialogs.h"
#include "platform/files/PathSeparator.h"
#include "queue/FileQueue.h"
#include "queue/MainWindow.h"

#include <QUrl>

namespace varomel {

void loadSamples(MainWindow& window, AppEnvironment& env) {
    HandlerGuard guard(env.dialogs, LoadSamplesReport::Source);
    const QString samples = env.besideProgram(QString::fromLatin1(kSamplesFolder));
    // Every file counts, whatever its name; subfolders are not entered.
    if (const auto names = guard.value(LoadSamplesReport::ListSamples,
                                       listMatchingFiles(samples, QStringLiteral("*.*")))) {
        for (const QString& name : *names)
            window.queue().addRow(joinPath(samples, name));
    }
    const BoxAnswer answer = env.dialogs.messageBox(QString::fromLatin1(kOpenSamplesQuestion),
                                                    QString(), BoxStyle::YesNo);
    // The folder window is not waited for, and whether it opened is not examined.
    if (answer == BoxAnswer::Yes)
        (void)env.opener.open(QUrl::fromLocalFile(samples + kSeparator));
}

} // namespace varomel

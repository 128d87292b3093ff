#include "convert/ConversionRun.h"

#include "app/AppEnvironment.h"
#include "app/MainWindow.h"
#include "platform/Dialogs.h"
#include "queue/FileQueue.h"

namespace varomel {

QCoro::Task<> PushButton2_Click(MainWindow& window, AppEnvironment& env) {
    if (window.queue().count() == 0) {
        env.dialogs.messageBox(QString::fromLatin1(kNoFilesMessage), QString(), BoxStyle::Ok);
        co_return;
    }
    env.dialogs.messageBox(QString::fromLatin1(kDoneMessage), QString(), BoxStyle::Ok);
}

} // namespace varomel

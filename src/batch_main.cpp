#include "base/BuildConfig.h"
#include "batch/BatchRun.h"
#include "batch/CommandLine.h"
#include "platform/process/ExitSignals.h"
#include "platform/files/NativePath.h"

#include <cstdio>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

using namespace varomel;

namespace {

// Called by its own name, this program converts without --batch; handed a command line by
// `varomel` (which names itself so), it reads it exactly as `varomel` would.
QStringList withBatchImplied(QStringList arguments) {
    if (QFileInfo(arguments.constFirst()).fileName() == u"varomel-batch")
        arguments.insert(1, QStringLiteral("--batch"));
    return arguments;
}

} // namespace

// The program without a window: `varomel --batch`, `--help` and `--version` end up here, so
// that they work with no display at all.
int main(int argc, char* argv[]) {
    // `varomel -b ... 2>&1 | head`: the batch goes on when its reader has gone.
    ExitSignals::surviveClosedPipes();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Varomel"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(BuildConfig::version));

    // Names on the command line are bytes, not always UTF-8: they are kept as they are.
    const auto line = parseCommandLine(withBatchImplied(nativeArguments(argc, argv)));
    if (!line) {
        std::fputs(qUtf8Printable(usageErrorText(line.error())), stderr);
        return kUsageErrorStatus;
    }
    if (line->mode == LaunchMode::Help) {
        std::fputs(qUtf8Printable(usageText()), stdout);
        return 0;
    }
    if (line->mode == LaunchMode::Version) {
        std::printf("varomel %s\n", BuildConfig::version);
        return 0;
    }
    // Started from the event loop, so that a batch that ends at once still ends the loop.
    QTimer::singleShot(0, &app, [&line] {
        QCoro::connect(runBatch(line->batch, QCoreApplication::applicationDirPath()),
                       QCoreApplication::instance(),
                       [](int status) { QCoreApplication::exit(status); });
    });
    const int status = QCoreApplication::exec();
    // Ended by a signal: the clean-up is done, and whoever started the batch learns why.
    if (status > kEndedBySignal)
        ExitSignals::dieBy(status - kEndedBySignal);
    return status;
}

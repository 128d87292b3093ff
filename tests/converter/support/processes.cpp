#include "processes.h"

#include <QProcess>

namespace convtest {

QByteArray Run::describe() const {
    QByteArray text = command.toUtf8();
    if (!started)
        return text + ": did not start";
    text += crashed ? QByteArray(": crashed") : ": exit " + QByteArray::number(exitCode);
    if (!err.isEmpty())
        text += "\nstderr: " + err.left(2000);
    return text;
}

Run run(const QString& program, const QStringList& args, const QString& workDir,
        const QProcessEnvironment& env) {
    constexpr int hangLimitMs = 120'000;
    Run result;
    result.command = (QStringList{program} + args).join(' ').left(300);
    QProcess process;
    process.setProcessEnvironment(env);
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
    result.started = process.waitForStarted();
    if (!result.started)
        return result;
    if (!process.waitForFinished(hangLimitMs)) {
        process.kill();
        process.waitForFinished();
    }
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

} // namespace convtest

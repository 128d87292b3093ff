#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace convtest {

// The outcome of one child process.
struct Run {
    QString command;
    bool started = false;
    bool crashed = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    bool ok() const { return started && !crashed && exitCode == 0; }
    // For QVERIFY2: the command, its exit and what it printed on stderr.
    QByteArray describe() const;
};

// Runs a program to its end (a hang fails after two minutes rather than stalling the suite).
Run run(const QString& program, const QStringList& args, const QString& workDir = {},
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

} // namespace convtest

// Fails the current test with the command's stderr when the run did not succeed.
#define VERIFY_RUN(expr)                                                                           \
    do {                                                                                           \
        const convtest::Run run_ = (expr);                                                         \
        QVERIFY2(run_.ok(), run_.describe().constData());                                          \
    } while (false)

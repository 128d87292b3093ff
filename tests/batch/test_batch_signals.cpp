// `varomel --batch` and the signals a terminal, a shell and a session send it: a child process
// with the real converter script, signalled in the middle of a file.
#include "audio.h"
#include "BatchTesting.h"

#include <algorithm>
#include <csignal>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <unistd.h>

using namespace batchtest;
using namespace convtest;
using namespace Qt::Literals::StringLiterals;

namespace {

// The batch as a shell would start it: in a process group of its own (a job of an interactive
// shell), optionally with a signal ignored from the start (nohup, a background job).
void startBatch(QProcess& batch, const QString& home, const QStringList& arguments, int ignored = 0,
                const QString& program = kBatchProgram) {
    batch.setProcessEnvironment(headless(home));
    batch.setChildProcessModifier([ignored] {
        ::setpgid(0, 0);
        if (ignored != 0)
            ::signal(ignored, SIG_IGN);
    });
    batch.start(program, arguments);
}

// The children of a process: those whose parent it is.
QList<qint64> childrenOf(qint64 parent) {
    QList<qint64> children;
    for (const QString& pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        QFile stat(u"/proc/"_s + pid + u"/stat"_s);
        if (pid.toLongLong() <= 0 || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == parent)
            children << pid.toLongLong();
    }
    return children;
}

// Stopped, or held still by a stopped child: a shell that has just vforked a tool waits (in
// state D) until the child runs on, so a Ctrl-Z that lands between the two stops the child
// and leaves the shell waiting for it.
bool heldStill(qint64 pid) {
    if (stateOf(pid) == 'T')
        return true;
    const QList<qint64> children = childrenOf(pid);
    return stateOf(pid) == 'D' &&
           std::ranges::any_of(children, [](qint64 child) { return stateOf(child) == 'T'; });
}

} // namespace

class TestBatchSignals : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        VERIFY_RUN(makeVorbis(path(u"one.ogg"_s), {1.5}));
        VERIFY_RUN(makeVorbis(path(u"two.ogg"_s), {1.0}));
        // Long enough that its conversion is surely under way when the signal comes.
        VERIFY_RUN(makeVorbis(path(u"long.ogg"_s), {240.0}));
    }

    // Ctrl-C, SIGTERM or a closed terminal in the middle of a file: its converter ends with
    // its whole process group, no part of its MP3 and no scratch file is left, the file
    // converted before stays, and the batch then dies by the signal itself.
    void aSignalCleansUpThenEndsTheBatchByItself_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("Ctrl-C") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("hang-up") << int(SIGHUP);
    }
    void aSignalCleansUpThenEndsTheBatchByItself() {
        QFETCH(int, signalNumber);
        const QString out = path(u"out-signal-"_s + QString::number(signalNumber));
        const QString home = path(u"home-signal-"_s + QString::number(signalNumber));
        QProcess batch;
        startBatch(batch, home,
                   {u"-j"_s, u"1"_s, u"-o"_s, out, path(u"one.ogg"_s), path(u"long.ogg"_s)});
        QVERIFY(batch.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out + u"/one.mp3"_s), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!convertersIn(jobsFolderOf(home)).isEmpty(), 60000);

        signalProgram(batch, signalNumber);
        QVERIFY(batch.waitForFinished(60000));
        QCOMPARE(batch.exitStatus(), QProcess::CrashExit);
        QCOMPARE(batch.exitCode(), signalNumber);
        QCOMPARE(linesOf(batch.readAllStandardError()).constLast(),
                 u"Converting cancelled: 1 of 2 files converted into "_s + out + u"."_s);
        QCOMPARE(contentsOf(out).keys(), QStringList{u"one.mp3"_s});
        QTRY_VERIFY_WITH_TIMEOUT(convertersIn(jobsFolderOf(home)).isEmpty(), 5000);
        QVERIFY2(leftovers(home).isEmpty(), listed(leftovers(home)).constData());
    }

    // A hang-up while the converter's shell is still starting its pipeline: strace holds each
    // process's first fork back for half a second, so that the converter comes to be
    // after the signal and the script's trap runs before it knows its job. Three rounds: no
    // process of the converter outlives the batch, and no file is left in its job folder.
    void aHangUpWhileThePipelineStartsLeavesNothing() {
        const QString strace = QStandardPaths::findExecutable(u"strace"_s);
        QVERIFY2(!strace.isEmpty(), "strace is not installed (scripts/install-deps.sh)");
        for (int round = 1; round <= 3; ++round) {
            const QString home = path(u"home-race-"_s + QString::number(round));
            QProcess traced;
            startBatch(traced, home,
                       {u"-f"_s, u"-o"_s, u"/dev/null"_s, u"-e"_s, u"trace=none"_s, u"-e"_s,
                        u"inject=clone:delay_enter=500000:when=1"_s, kBatchProgram, u"-j"_s, u"1"_s,
                        u"-o"_s, path(u"out-race"_s), path(u"long.ogg"_s)},
                       0, strace);
            QVERIFY(traced.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(!convertersIn(jobsFolderOf(home)).isEmpty(), 60000);
            QThread::msleep(200); // into the script's first fork, held back
            const QList<qint64> batch = childrenOf(traced.processId());
            QCOMPARE(batch.size(), 1);
            ::kill(static_cast<pid_t>(batch.first()), SIGHUP);
            // strace ends once every process it traces has, orphans included.
            QVERIFY(traced.waitForFinished(60000));
            QVERIFY2(leftovers(home).isEmpty(), listed(leftovers(home)).constData());
        }
    }

    // Ctrl-C reaches the shell and the batch together; the shell runs the next command only
    // when the batch did not die by it. So a loop over batches stops.
    void ctrlCEndsAShellLoopOfBatches() {
        const QString home = path(u"home-loop"_s);
        const QString loop =
            u"for f in \"$@\"; do \"%1\" -j 1 -o \"%2\" \"$f\"; echo \"next after $?\"; done"_s.arg(
                kBatchProgram, path(u"out-loop"_s));
        QProcess shell;
        startBatch(shell, home, {u"-c"_s, loop, u"loop"_s, path(u"long.ogg"_s), path(u"one.ogg"_s)},
                   0, u"/bin/bash"_s);
        QVERIFY(shell.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!convertersIn(jobsFolderOf(home)).isEmpty(), 60000);

        signalProgram(shell, SIGINT, true); // the terminal's whole job
        QVERIFY(shell.waitForFinished(60000));
        QCOMPARE(shell.exitStatus(), QProcess::CrashExit);
        QCOMPARE(shell.exitCode(), int(SIGINT));
        QVERIFY2(!shell.readAllStandardOutput().contains("next after"), "the loop went on");
        QVERIFY(!QFile::exists(path(u"out-loop/one.mp3"_s)));
        QVERIFY2(leftovers(home).isEmpty(), listed(leftovers(home)).constData());
    }

    // A signal ignored from the start stays ignored: `nohup varomel --batch ... &` goes on
    // after logout, a background job of a script ignores the terminal's Ctrl-C.
    void anIgnoredSignalStaysIgnored_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("ignored");
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("nohup") << u"/usr/bin/nohup"_s << 0 << int(SIGHUP);
        QTest::newRow("background job") << kBatchProgram << int(SIGINT) << int(SIGINT);
    }
    void anIgnoredSignalStaysIgnored() {
        QFETCH(QString, program);
        QFETCH(int, ignored);
        QFETCH(int, signalNumber);
        const QString home = path(u"home-ignored-"_s + QString::number(signalNumber));
        const QString out = path(u"out-ignored-"_s + QString::number(signalNumber));
        QStringList arguments{u"-j"_s, u"1"_s, u"-o"_s, out};
        arguments << path(u"long.ogg"_s) << path(u"two.ogg"_s);
        if (program != kBatchProgram)
            arguments.prepend(kBatchProgram);
        QProcess batch;
        startBatch(batch, home, arguments, ignored, program);
        QVERIFY(batch.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!convertersIn(jobsFolderOf(home)).isEmpty(), 60000);

        signalProgram(batch, signalNumber);
        QVERIFY(batch.waitForFinished(300000));
        QCOMPARE(batch.exitStatus(), QProcess::NormalExit);
        QCOMPARE(batch.exitCode(), 0);
        QCOMPARE(contentsOf(out).keys(), (QStringList{u"long.mp3"_s, u"two.mp3"_s}));
        QVERIFY2(leftovers(home).isEmpty(), listed(leftovers(home)).constData());
    }

    // Ctrl-Z stops the converters with the batch (they run in sessions of their own, where
    // the terminal's stop does not reach); continued, they finish the batch together.
    void ctrlZStopsTheConvertersAndTheyGoOnTogether() {
        const QString home = path(u"home-stop"_s);
        const QString out = path(u"out-stop"_s);
        QProcess batch;
        startBatch(batch, home,
                   {u"-j"_s, u"1"_s, u"-o"_s, out, path(u"long.ogg"_s), path(u"two.ogg"_s)});
        QVERIFY(batch.waitForStarted());
        const qint64 pid = batch.processId();
        QTRY_VERIFY_WITH_TIMEOUT(!convertersIn(jobsFolderOf(home)).isEmpty(), 60000);

        ::kill(static_cast<pid_t>(pid), SIGTSTP);
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(pid), 'T', 10000);
        const QList<qint64> converters = convertersIn(jobsFolderOf(home));
        QVERIFY(!converters.isEmpty());
        for (qint64 converter : converters)
            QTRY_VERIFY_WITH_TIMEOUT(heldStill(converter), 10000);

        ::kill(static_cast<pid_t>(pid), SIGCONT);
        QTRY_VERIFY_WITH_TIMEOUT(stateOf(pid) != 'T', 10000);
        for (qint64 converter : converters)
            QTRY_VERIFY_WITH_TIMEOUT(stateOf(converter) != 'T', 10000);
        QVERIFY(batch.waitForFinished(300000));
        QCOMPARE(batch.exitStatus(), QProcess::NormalExit);
        QCOMPARE(batch.exitCode(), 0);
        QCOMPARE(contentsOf(out).keys(), (QStringList{u"long.mp3"_s, u"two.mp3"_s}));
        QVERIFY2(leftovers(home).isEmpty(), listed(leftovers(home)).constData());
    }

    // `varomel -b ... 2>&1 | head -n 1`: the reader goes after the first line, and the batch
    // still converts every file, cleans up and ends as it would have.
    void aReaderThatGoesAwayDoesNotEndTheBatch() {
        const QString home = path(u"home-head"_s);
        const QString out = path(u"out-head"_s);
        const QString pipeline =
            u"\"%1\" -j 1 -o \"%2\" \"%3\" \"%4\" 2>&1 | head -n 1 >/dev/null; "
            u"echo \"${PIPESTATUS[0]}\""_s.arg(kBatchProgram, out, path(u"one.ogg"_s),
                                               path(u"two.ogg"_s));
        const Run shell = run(u"/bin/bash"_s, {u"-c"_s, pipeline}, {}, headless(home));
        QVERIFY2(shell.started && !shell.crashed, shell.describe().constData());
        QCOMPARE(QString::fromUtf8(shell.out).trimmed(), u"0"_s);
        QCOMPARE(contentsOf(out).keys(), (QStringList{u"one.mp3"_s, u"two.mp3"_s}));
        QVERIFY2(leftovers(home).isEmpty(), listed(leftovers(home)).constData());
    }

private:
    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestBatchSignals)
#include "test_batch_signals.moc"

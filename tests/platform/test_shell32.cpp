/*
 * Tests the layer that turns shell-style open requests into process launches or desktop opens.
 * Launcher decides from the file, folder and verb whether to start a program, hand the target to a
 * DesktopOpener, or return a failure code; codes from 0 to 32 are failures, and anything above 32
 * means success. Shell32 wraps the Launcher, records a Failure with number, text and source, and
 * offers startAndWait as a coroutine that resolves to the program's exit status. Later cases check
 * argument splitting, working folders named in raw bytes, kept standard error, and that ending a
 * child ends its whole process group, whose leader is reaped only once the group is empty.
 */
#include "platform/process/ChildProcess.h"
#include "platform/desktop/DesktopOpener.h"
#include "platform/process/Launcher.h"
#include "platform/files/NativePath.h"
#include "platform/files/PathSeparator.h"
#include "platform/process/Shell32.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include <chrono>
#include <fstream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <sys/stat.h>

using namespace varomel;
using test::isAlive;
using test::readAll;
using test::writeScript;
using namespace std::chrono_literals;

namespace {

// The description for every failure code without a row of its own.
constexpr auto kGeneric =
    "An error occurred occurred whilst trying to open or print the selected file.";

// The desktop's opener when nothing is associated with the file.
class RefusingOpener final : public DesktopOpener {
public:
    bool open(const QUrl& url) override {
        asked << url;
        return false;
    }
    QList<QUrl> asked;
};

// Launches with no parameters and the normal show mode and keeps only the numeric code, so callers
// read success as any value above 32.
qint32 launchCode(Launcher& launcher, const QString& file, const QString& folder = {},
                  const QString& verb = QStringLiteral("open")) {
    return launcher.launch({file, {}, folder, verb, ShowMode::Normal}).code;
}

} // namespace

class TestShell32 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyFailureCodeHasItsNumberAndText_data() {
        // Every code from 0 to 32 is a failure code. Codes in the table map to the listed number
        // and text; every other code maps to the generic text and a number derived from the code,
        // so code 1 gets -2147220456 + 1 = -2147220455 and code 4 gets -2147220452.
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("description");
        const QList<std::tuple<int, int, const char*>> own = {
            {0, 7, "Out of memory"},
            {2, 53, "File not found"},
            {3, 76, "Path not found"},
            {5, 75, "Path/file access error"},
            {8, 7, "Out of memory"},
            {11, -2147220445, "The executable file is invalid or corrupt"},
            {26, 75, "A sharing violation occurred."},
            {27, -2147220429, "This file type does not have a valid file association."},
            {28, 286,
             "The file could not be opened due to time out. Please try again in a moment."},
            {29, 285,
             "The file could not be opened because the DDE transaction failed. Please try again "
             "in a moment."},
            {30, 285,
             "The file could not be opened because the target application is busy. Please try "
             "again in a moment."},
            {31, -2147220425, "No application is associated with this file type."},
            {32, 48, "The specified dynamic-link library was not found."}};
        for (int code = 0; code <= 32; ++code) {
            auto row = std::find_if(own.begin(), own.end(), [code](const auto& entry) {
                return std::get<0>(entry) == code;
            });
            const int number = row != own.end() ? std::get<1>(*row) : -2147220456 + code;
            const char* text = row != own.end() ? std::get<2>(*row) : kGeneric;
            QTest::addRow("code %d", code) << code << number << QString::fromLatin1(text);
        }
    }
    void everyFailureCodeHasItsNumberAndText() {
        QFETCH(int, code);
        QFETCH(int, number);
        QFETCH(QString, description);
        // isShellFailureCode must accept every code in 0..32.
        QVERIFY(isShellFailureCode(code));
        const Failure failure = shellFailure(code);
        QCOMPARE(failure.number, number);
        QCOMPARE(failure.description, description);
        QCOMPARE(failure.source, QStringLiteral("test_shell32.GShell"));
    }

    void theWaitReturnsTheNumberPlusTheBaseUnlessItOverflows() {
        // The expected values fix a base of -2147221504: 53 + base = -2147221451, 7 + base =
        // -2147221497, 286 + base = -2147221218.
        QCOMPARE(failureReturnValue(53), -2147221451);
        QCOMPARE(failureReturnValue(7), -2147221497);
        QCOMPARE(failureReturnValue(286), -2147221218);
        // These numbers already lie near the bottom of the 32-bit range, so adding the base
        // overflows and the result is 0; for code 11, -2147220445 plus the base falls below
        // -2147483648.
        for (int code : {1, 4, 11, 20, 27, 31})
            QCOMPARE(failureReturnValue(shellFailure(code).number), 0);
    }

    void theShowModeFollowsTheExeAndEmptyArgumentRules() {
        // The rule the rows fix: a path with ".exe" in it, in any letter case and even inside a
        // folder name, forces mode 0, while other paths keep the mode asked for.
        const auto mode = [](const char* file, int show, const char* parameters,
                             const char* folder) {
            return shellRequest(QString::fromUtf8(file), show, QString::fromUtf8(parameters),
                                QString::fromUtf8(folder), QStringLiteral("open"))
                .showMode;
        };
        QCOMPARE(mode("/tools/app.exe.d/run.sh", 1, "", "/tmp"), 0); // in a folder name
        QCOMPARE(mode("/tools/RUN.Exe", 6, "-x", ""), 0);
        QCOMPARE(mode("/tools/run.sh", 6, "-x", ""), 6);
        QCOMPARE(mode("/tools/run.sh", 0, "", "/tmp"), 0);
        // Without parameters and folder the window shows normally, whatever was asked.
        QCOMPARE(mode("/tools/run.sh", 0, "", ""), 1);
        QCOMPARE(mode("/tools/run.exe", 0, "", ""), 1);
    }

    void aMissingFileIsRecordedAndReturnedWithoutWaiting() {
        test::TestEnvironment t;
        Launcher launcher(t.opener);
        Shell32 shell(launcher);
        const QString missing = t.path(QStringLiteral("app/missing.sh"));
        // A missing file gives code 2 and is recorded as number 53, "File not found".
        QCOMPARE(shell.start(missing, 1, {}, {}, QStringLiteral("open")), 2);
        QCOMPARE(shell.failure().number, 53);
        QCOMPARE(shell.failure().source, QStringLiteral("test_shell32.GShell"));
        QCOMPARE(shell.failure().description, QStringLiteral("File not found"));

        // The same path in quotes through startAndWait gives the same failure, and the task
        // resolves to 53 plus the base, as failureReturnValue computes it.
        QCoro::Task<qint32> waited = shell.startAndWait(u'"' + missing + u'"', 0, t.appDir);
        QVERIFY(waited.isReady()); // no cycle at all
        QCOMPARE(QCoro::waitFor(waited), -2147221451);
        // Nothing was handed to the desktop.
        QVERIFY(t.opener.opened.isEmpty());
    }

    void aDocumentWithoutAssociationReturnsZeroWithoutWaiting() {
        test::TestEnvironment t;
        RefusingOpener opener;
        Launcher launcher(opener);
        Shell32 shell(launcher);
        const QString document = t.writeFile(QStringLiteral("notes.txt"), "hello");
        QCoro::Task<qint32> waited = shell.startAndWait(document, 0, t.appDir);
        QVERIFY(waited.isReady());
        // With no association the wait resolves to 0 at once, while the record holds -2147220425,
        // the number the table gives code 31.
        QCOMPARE(QCoro::waitFor(waited), 0);
        QCOMPARE(shell.failure().number, -2147220425);
        QCOMPARE(shell.failure().description,
                 QStringLiteral("No application is associated with this file type."));
        // The opener was asked once, with the document as a file URL.
        QCOMPARE(opener.asked, QList<QUrl>{QUrl::fromLocalFile(document)});

        // A successful call empties the record again.
        QVERIFY(shell.start(t.appDir, 1, {}, {}, QStringLiteral("open")) == 31);
        test::RecordingOpener accepting;
        Launcher accepted(accepting);
        Shell32 second(accepted);
        // Opened by the desktop: success above 32, no failure recorded, and no program object,
        // since nothing was started.
        QVERIFY(second.start(document, 1, {}, {}, QStringLiteral("open")) > 32);
        QVERIFY(!second.hasFailure());
        QVERIFY(!second.startedProgram());
    }

    void aStartedProgramIsWaitedForInItsFolder() {
        test::TestEnvironment t;
        Launcher launcher(t.opener);
        Shell32 shell(launcher);
        const QString script = writeScript(joinPath(t.appDir, QStringLiteral("job one.sh")),
                                           "pwd > where.txt\necho $# >> where.txt\n"
                                           "sleep 0.3\nexit 7\n");
        // The quotes keep the path, which contains a space, as one file name.
        QCoro::Task<qint32> waited = shell.startAndWait(u'"' + script + u'"', 7, t.appDir);
        // The task completes only once the program has ended, so right after the call it is
        // pending and the process reports kStillActive.
        QVERIFY(!waited.isReady());
        QCOMPARE(shell.lastRequest().showMode, ShowMode::Minimized); // 7 is out of range
        QVERIFY(shell.startedProgram() != nullptr);
        QCOMPARE(shell.startedProgram()->exitStatus(), ChildProcess::kStillActive);
        QCOMPARE(QCoro::waitFor(waited), 7);
        // pwd wrote the given folder and $# wrote 0: the program ran in that folder with no
        // arguments.
        QCOMPARE(readAll(joinPath(t.appDir, QStringLiteral("where.txt"))),
                 QFile::encodeName(t.appDir) + "\n0\n");

        // -1 is also mapped to Minimized.
        QCoro::Task<qint32> quick = shell.startAndWait(script, -1, t.appDir);
        QCOMPARE(shell.lastRequest().showMode, ShowMode::Minimized);
        QVERIFY(!quick.isReady()); // even a program that ends at once costs one cycle
        QCOMPARE(QCoro::waitFor(quick), 7);
        QVERIFY(!shell.hasFailure());
        QVERIFY(t.opener.opened.isEmpty());
    }

    // The folder is entered by its bytes, and what the program wrote to standard error just
    // before it ended is kept with its exit status.
    void aProgramRunsInAFolderNotNamedInUtf8AndKeepsItsErrors() {
        test::TestEnvironment t;
        Launcher launcher(t.opener);
        Shell32 shell(launcher);
        // A folder whose name holds a byte that is not valid UTF-8, made with mkdir on the raw
        // bytes.
        const QByteArray folder = QFile::encodeName(t.appDir) + "/caf\xE9 job";
        QVERIFY(::mkdir(folder.constData(), 0700) == 0);
        const QString script = writeScript(joinPath(t.appDir, QStringLiteral("complain.sh")),
                                           "pwd > where.txt\necho 'not this one' >&2\n"
                                           "echo 'the cause' >&2\nexit 3\n");
        QCoro::Task<qint32> waited =
            shell.startAndWait(script, 0, fromNativeBytes(folder), WaitEnd::AtOnce);
        QCOMPARE(QCoro::waitFor(waited), 3);
        std::ifstream where(folder.toStdString() + "/where.txt");
        std::string line;
        std::getline(where, line);
        // Compared as bytes, so any re-encoding of the folder name would fail.
        QCOMPARE(QByteArray::fromStdString(line), folder);
        // Only the tail is checked: the last line written to standard error must be kept.
        QVERIFY(shell.startedProgram()->errorOutput().endsWith(u"the cause\n"));
    }

    void parametersReachTheProgramAsSeparateArguments() {
        test::TestEnvironment t;
        Launcher launcher(t.opener);
        Shell32 shell(launcher);
        const QString script = writeScript(joinPath(t.appDir, QStringLiteral("args.sh")),
                                           "printf '%s|' \"$@\" > args.txt\n");
        // The parameters are split like a shell command line: double quotes hold two words
        // together, and $HOME arrives literally, not expanded.
        QVERIFY(shell.start(script, 1, QStringLiteral("one \"two three\" $HOME"), t.appDir,
                            QStringLiteral("open")) > 32);
        // start does not wait, so the test polls for up to 10 seconds for the program to end
        // before reading its output.
        QVERIFY(QTest::qWaitFor([&] { return !shell.startedProgram()->isRunning(); }, 10000));
        QCOMPARE(readAll(joinPath(t.appDir, QStringLiteral("args.txt"))),
                 QByteArray("one|two three|$HOME|"));
    }

    void foldersDocumentsAndAddressesGoToTheDesktop() {
        test::TestEnvironment t;
        Launcher launcher(t.opener);
        const QString document = t.writeFile(QStringLiteral("read me.txt"), "text");
        // A quoted document path with no verb goes to the desktop as a file URL, and no process
        // object comes back.
        const LaunchOutcome opened = launcher.launch({u'"' + document + u'"', {}, {}, {}, 1});
        QVERIFY(opened.code > 32);
        QVERIFY(!opened.process);
        QVERIFY(launchCode(launcher, t.appDir) > 32);
        // "explore" on a folder opens the same file URL that "open" does.
        QVERIFY(launchCode(launcher, t.appDir, {}, QStringLiteral("explore")) > 32);
        // A web address reaches the opener unchanged, as a URL.
        QVERIFY(launchCode(launcher, QStringLiteral("https://varomel.example.org/a?b=c")) > 32);
        QCOMPARE(t.opener.opened,
                 (QList<QUrl>{QUrl::fromLocalFile(document), QUrl::fromLocalFile(t.appDir),
                              QUrl::fromLocalFile(t.appDir),
                              QUrl(QStringLiteral("https://varomel.example.org/a?b=c"))}));
    }

    void launchFailuresBecomeTheShellsCodes() {
        test::TestEnvironment t;
        Launcher launcher(t.opener);
        const QString script = writeScript(joinPath(t.appDir, QStringLiteral("ok.sh")), "exit 0\n");
        // An empty name, an empty quoted name, and a missing file in an existing folder give 2; a
        // missing folder, or a path below a file, gives 3.
        QCOMPARE(launchCode(launcher, QString()), 2);
        QCOMPARE(launchCode(launcher, QStringLiteral("\"\"")), 2);
        QCOMPARE(launchCode(launcher, joinPath(t.appDir, QStringLiteral("none.sh"))), 2);
        QCOMPARE(launchCode(launcher, t.path(QStringLiteral("no/folder/none.sh"))), 3);
        QCOMPARE(launchCode(launcher, joinPath(script, QStringLiteral("below"))), 3);
        // A working folder that does not exist gives 3 even for a program that exists.
        QCOMPARE(launchCode(launcher, script, t.path(QStringLiteral("no folder"))), 3);
        // A relative name is looked up in the given folder.
        QCOMPARE(launchCode(launcher, QStringLiteral("ok.sh"), t.appDir) > 32, true); // relative

        const QString notRunnable =
            writeScript(joinPath(t.appDir, QStringLiteral("plain.sh")), "exit 0\n", false);
        // A file without the execute right, whether script or binary, gives 5.
        QCOMPARE(launchCode(launcher, notRunnable), 5);
        const QString binary = joinPath(t.appDir, QStringLiteral("tool"));
        QVERIFY(QFile::copy(QStringLiteral("/bin/true"), binary));
        QFile::setPermissions(binary, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(launchCode(launcher, binary), 5);
        const QString badInterpreter = joinPath(t.appDir, QStringLiteral("bad.sh"));
        // writeScript is called first for the file it makes, and the body is then replaced with an
        // interpreter line that points nowhere.
        writeScript(badInterpreter, {});
        QFile file(badInterpreter);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/nonexistent/shell\nexit 0\n");
        file.close();
        // A missing interpreter gives 11.
        QCOMPARE(launchCode(launcher, badInterpreter), 11);
        // /dev/null, which is not a regular file, also gives 5.
        QCOMPARE(launchCode(launcher, QStringLiteral("/dev/null")), 5);

        // The "print" verb on a program gives 31.
        QCOMPARE(launchCode(launcher, script, {}, QStringLiteral("print")), 31);
        RefusingOpener refusing;
        Launcher unassociated(refusing);
        // When the desktop refuses a folder or a mail link, the launcher returns 31.
        QCOMPARE(launchCode(unassociated, t.appDir), 31);
        QCOMPARE(launchCode(unassociated, QStringLiteral("mailto:someone@example.org")), 31);
        // None of these calls reached the recording opener.
        QVERIFY(t.opener.opened.isEmpty());
    }

    void whatTheUserMayNotRunIsAnAccessError() {
        // The parent prepares three targets that only their owner may use and reruns this test
        // function in an unprivileged child; this branch, in the child, must get 5 for each
        // without anything going to the opener.
        if (test::isUnprivilegedChild()) {
            test::RecordingOpener opener;
            Launcher launcher(opener);
            QCOMPARE(launchCode(launcher, qEnvironmentVariable("VAROMEL_OWNER_ONLY")), 5);
            QCOMPARE(launchCode(launcher, qEnvironmentVariable("VAROMEL_BEHIND_CLOSED")), 5);
            QCOMPARE(launchCode(launcher, qEnvironmentVariable("VAROMEL_UNREADABLE_DOC")), 5);
            QVERIFY(opener.opened.isEmpty());
            return;
        }
        test::TestEnvironment t;
        test::openToEverybody(t.path(QString()));
        test::openToEverybody(t.appDir);
        const QString ownerOnly = writeScript(joinPath(t.appDir, QStringLiteral("mine.sh")), "");
        // Others may read the script but not execute it.
        QFile::setPermissions(ownerOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner | QFileDevice::ReadOther);
        const QString closed = t.path(QStringLiteral("closed"));
        const QString behindClosed = writeScript(joinPath(closed, QStringLiteral("run.sh")), "");
        // The folder is closed to others, so the script inside cannot be reached.
        QFile::setPermissions(closed, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
        const QString document = t.writeFile(QStringLiteral("secret.txt"), "x");
        // Owner-only, so the child cannot read the document; the launcher gives 5 instead of
        // passing it to the desktop.
        QFile::setPermissions(document, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(test::runTestAsNobody(QString::fromLatin1(QTest::currentTestFunction()),
                                      {u"VAROMEL_OWNER_ONLY=" + ownerOnly,
                                       u"VAROMEL_BEHIND_CLOSED=" + behindClosed,
                                       u"VAROMEL_UNREADABLE_DOC=" + document}));
    }

    void endingAProgramEndsItsWholeProcessGroup() {
        test::TestEnvironment t;
        Launcher launcher(t.opener);
        const QString pidFile = joinPath(t.appDir, QStringLiteral("helper.pid"));
        // The second script ignores the polite request, and so does the helper it starts.
        const QList<QByteArray> bodies = {"sleep 60 & echo $! > helper.pid\nwait\n",
                                          "trap '' TERM\nsleep 60 & echo $! > helper.pid\nwait\n"};
        for (const QByteArray& body : bodies) {
            // Removing the pid file first keeps the wait from passing on the previous round's
            // number.
            QFile::remove(pidFile);
            const QString script = writeScript(joinPath(t.appDir, QStringLiteral("hang.sh")), body);
            const LaunchOutcome started = launcher.launch({script, {}, t.appDir, {}, 0});
            QVERIFY(started.process);
            QVERIFY(QTest::qWaitFor([&] { return !readAll(pidFile).trimmed().isEmpty(); }, 10000));
            const qint64 helper = readAll(pidFile).trimmed().toLongLong();
            QVERIFY(isAlive(helper));
            // Both the script and its helper must go, which shows the whole group is ended, not
            // just the launched process.
            launcher.endChildren(100ms);
            QVERIFY(QTest::qWaitFor([&] { return !started.process->isRunning(); }, 10000));
            QVERIFY(QTest::qWaitFor([&] { return !isAlive(helper); }, 10000));
            QVERIFY(started.process->exitStatus() > 128); // ended by a signal
        }
    }

    void endingAtOnceIsDoneWhenTheCallReturns() {
        test::TestEnvironment t;
        Launcher launcher(t.opener);
        const QString pidFile = joinPath(t.appDir, QStringLiteral("helper.pid"));
        const QString script = writeScript(joinPath(t.appDir, QStringLiteral("hang.sh")),
                                           "sleep 60 & echo $! > helper.pid\nwait\n");
        const LaunchOutcome started = launcher.launch({script, {}, t.appDir, {}, 0});
        QVERIFY(QTest::qWaitFor([&] { return !readAll(pidFile).trimmed().isEmpty(); }, 10000));
        const qint64 helper = readAll(pidFile).trimmed().toLongLong();
        // endChildrenNow returns only after the script has ended, so that is checked without any
        // wait; the helper is given up to a second.
        launcher.endChildrenNow();
        QVERIFY(!started.process->isRunning());
        QVERIFY(QTest::qWaitFor([&] { return !isAlive(helper); }, 1000));
    }

    // A script that ends leaving a helper behind stays unreaped while the helper runs: its
    // number is the group's, which must not go to another process while the group may still
    // be ended. Once the group is empty it is reaped.
    void aLeaderIsReapedOnlyOnceItsGroupIsEmpty() {
        test::TestEnvironment t;
        Launcher launcher(t.opener);
        const QString script = writeScript(joinPath(t.appDir, QStringLiteral("leave.sh")),
                                           "sleep 60 &\necho $$ > leader.pid\n");
        // The script exits at once, leaving the background sleep in its group.
        const LaunchOutcome started = launcher.launch({script, {}, t.appDir, {}, 0});
        QVERIFY(started.process);
        QVERIFY(QTest::qWaitFor([&] { return !started.process->isRunning(); }, 10000));
        const QString leader =
            u"/proc/" + readAll(joinPath(t.appDir, QStringLiteral("leader.pid"))).trimmed();
        QCOMPARE(started.process->exitStatus(), 0);
        QVERIFY(started.process->groupHasMembers());
        // The /proc entry still exists, but the process is no longer alive: it has ended and has
        // not yet been reaped.
        QVERIFY2(QFileInfo::exists(leader) && !isAlive(leader.mid(6).toLongLong()),
                 "the ended leader was reaped while its group still ran");
        // Ending the group kills the sleep; with the group empty, the leader is reaped and its
        // /proc entry disappears.
        started.process->endGroupNow();
        QVERIFY(!started.process->groupHasMembers());
        QVERIFY(!QFileInfo::exists(leader));
    }
};

QTEST_GUILESS_MAIN(TestShell32)
#include "test_shell32.moc"

/*
 * Tests the pieces a conversion run is built from, each on its own and without a window: naming
 * the destination MP3, the scratch files in the application folder, copying and cloning a file,
 * delivering a finished MP3 into the output folder, rewording what the converter says, and one
 * whole run reported to an observer. Each test makes its own TestEnvironment, so no files carry
 * over from one test to the next. The test on scratch-folder placement runs a second time as an
 * unprivileged user through runTestAsNobody. isUnprivilegedChild picks the child's branch, and the
 * child gets its paths from environment variables.
 */
#include "convert/ConversionObserver.h"
#include "convert/ConversionRun.h"
#include "convert/ConverterText.h"
#include "convert/Destination.h"
#include "convert/FileTransfer.h"
#include "convert/RunControl.h"
#include "convert/ScratchFolder.h"
#include "platform/files/FileClone.h"
#include "platform/files/PathSeparator.h"
#include "queue/FileQueue.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <sys/stat.h>

using namespace varomel;
using test::readAll;

namespace {

// Writes down everything a run tells its observer, in order.
class RecordingObserver final : public ConversionObserver {
public:
    // Only the message is kept, so a test sees a refusal as one plain text among the other events.
    void runRefused(RunRefusal, const QString& message) override { events << message; }
    void busyChanged(bool busy) override { events << (busy ? "busy" : "idle"); }
    // Progress is kept as number text, so a run over two files records "50" after the first and
    // "100" after the second.
    void progressChanged(double percent) override { events << QString::number(percent); }
    // The report number and the source are separated by a space, but the source and the text run
    // together, so an expected entry has to be built in exactly that shape.
    void fileFailed(const RunFailure& failure) override {
        events << QString::number(failure.reportNumber) + u' ' + failure.source + failure.text;
    }
    // Kept apart from the events: the optional stays empty unless the run reached its end and
    // reported its counts.
    void runEnded(const RunSummary& summary) override { ended = summary; }
    QStringList events;
    std::optional<RunSummary> ended;
};

} // namespace

// The Result-returning helpers are checked on their error descriptions word for word, because
// those texts are what the user ends up reading.
class TestConversionParts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The folder text and a "/" are joined as given, and only the file name's last extension
    // becomes ".mp3". So "/out/" with "Song.ogg" gives "/out//Song.mp3", with two slashes.
    void theDestinationTakesItsNameFromTheFileNameAlone_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("destination");
        QTest::newRow("plain") << "/out/"
                               << "/music/Song.ogg"
                               << "/out//Song.mp3";
        QTest::newRow("case kept") << "/out/"
                                   << "/music/SONG.OGG"
                                   << "/out//SONG.mp3";
        QTest::newRow("last extension only") << "/out/"
                                             << "/music/Live.at.home.ogg"
                                             << "/out//Live.at.home.mp3";
        // A dot in a folder name is ignored: only the part after the last separator is named.
        QTest::newRow("dot in a folder") << "/out/"
                                         << "/music.2010/Song.ogg"
                                         << "/out//Song.mp3";
        // Spaces around the folder text are kept, so " /out " with "a.ogg" gives " /out /a.mp3".
        QTest::newRow("folder text unchanged") << " /out "
                                               << "/m/a.ogg"
                                               << " /out /a.mp3";
        // A name that is only an extension still counts as having one, and ".ogg" becomes ".mp3".
        QTest::newRow("only an extension") << "/out"
                                           << "/m/.ogg"
                                           << "/out/.mp3";
        // Shell characters and non-Latin letters pass through as they are, since the name is never
        // handed to a shell.
        QTest::newRow("CJK and marks") << "/out"
                                       << "/m/歌曲 $1 'x'.ogg"
                                       << "/out/歌曲 $1 'x'.mp3";
    }
    void theDestinationTakesItsNameFromTheFileNameAlone() {
        QFETCH(QString, folder);
        QFETCH(QString, input);
        QFETCH(QString, destination);
        QCOMPARE(destinationFor(folder, input).value(), destination);
    }

    void aFileNameWithoutAnyDotOrAnEmptyOutputFolderCannotBeNamed() {
        // The dot in "music.2010" doesn't count, so both inputs fail the same way.
        for (const QString& input : {QStringLiteral("/music.2010/Song"), QStringLiteral("Song")}) {
            const Result<QString> destination = destinationFor(QStringLiteral("/out"), input);
            QVERIFY(!destination.has_value());
            QCOMPARE(destination.error().description, u"Cannot name the MP3 file for " + input +
                                                          u": its file name has no extension");
        }
        // An output folder emptied during a run would name the root folder.
        const Result<QString> rootFile = destinationFor(QString(), QStringLiteral("/m/a.ogg"));
        QVERIFY(!rootFile.has_value());
        QCOMPARE(rootFile.error().description,
                 QStringLiteral("Cannot save the MP3 file of /m/a.ogg: no output folder is given"));
    }

    void scratchFilesArePresentOnlyAsOrdinaryFiles() {
        test::TestEnvironment t;
        const ScratchFolder scratch(t.appDir);
        QCOMPARE(scratch.path(ScratchFile::Sentinel),
                 joinPath(t.appDir, QStringLiteral("vesk.nfo")));
        QVERIFY(!scratch.isPresent(ScratchFile::Input));
        t.writeFile(QStringLiteral("app/vesk.ogg"), "x");
        QDir().mkpath(scratch.path(ScratchFile::Output)); // a folder of that name
        // A dangling symlink: the name exists on disk but resolves to nothing, so it tests
        // presence without a target.
        QVERIFY(QFile::link(QStringLiteral("/nonexistent"), scratch.path(ScratchFile::Wave)));
        // Only a regular file under a scratch name counts as present. The folder and the symlink
        // set up above do not.
        QVERIFY(scratch.isPresent(ScratchFile::Input));
        QVERIFY(!scratch.isPresent(ScratchFile::Output));
        QVERIFY(!scratch.isPresent(ScratchFile::Wave));

        // Removing a name that is not present must not fail, because a run clears every scratch
        // name whether it was written or not.
        scratch.remove(ScratchFile::Input);
        scratch.remove(ScratchFile::Output); // a folder stays
        scratch.remove(ScratchFile::Wave);   // anything else goes, even when not present
        QVERIFY(!QFile::exists(scratch.path(ScratchFile::Input)));
        QVERIFY(QFileInfo(scratch.path(ScratchFile::Output)).isDir());
        QVERIFY(!QFileInfo(scratch.path(ScratchFile::Wave)).isSymLink());

        // holds compares resolved paths, so a "/./" in the path still matches the scratch MP3 in
        // the same folder.
        QVERIFY(scratch.holds(t.appDir + u"/./vesk.mp3"));
        // Only the scratch folder's own file counts: the same name in another folder is not held.
        QVERIFY(!scratch.holds(t.writeFile(QStringLiteral("music/vesk.ogg"), "y")));
    }

    // The window's copy and the batch's clone alike.
    void aCopyReplacesItsTargetAndNamesTheFileThatFailed_data() {
        QTest::addColumn<bool>("clone");
        QTest::newRow("copy") << false;
        QTest::newRow("clone") << true;
    }
    void aCopyReplacesItsTargetAndNamesTheFileThatFailed() {
        QFETCH(bool, clone);
        // Both functions share one signature, so the same checks run against the window's copy and
        // the batch's clone.
        const auto copyFile = clone ? &cloneFile : &varomel::copyFile;
        test::TestEnvironment t;
        // A 3 MiB source replaces a shorter target. The later reads show that the target ends up
        // exactly the source, with nothing of the old bytes left over.
        const QString from = t.writeFile(QStringLiteral("a b.ogg"), QByteArray(3 << 20, 'a'));
        const QString to = t.writeFile(QStringLiteral("target"), "much longer old content");
        QVERIFY(copyFile(from, to).has_value());
        QCOMPARE(readAll(to), readAll(from));

        // Each failure below must leave the earlier copy intact, which the read after them checks.
        const QString missing = t.path(QStringLiteral("missing.ogg"));
        QCOMPARE(copyFile(missing, to).error().description,
                 u"Cannot read " + missing + u": the file does not exist");
        QCOMPARE(copyFile(t.appDir, to).error().description,
                 u"Cannot read " + t.appDir + u": it is a folder, not a file");
        // A target whose folders don't exist fails with the system's error text, and the text
        // names both paths.
        const QString nowhere = t.path(QStringLiteral("no/such/folder/x"));
        QCOMPARE(copyFile(from, nowhere).error().description,
                 u"Cannot copy " + from + u" to " + nowhere + u": No such file or directory");
        QCOMPARE(readAll(to), readAll(from));

        // A pipe would block the window and a device never ends: neither is copied.
        const QString pipe = t.path(QStringLiteral("pipe.ogg"));
        // A FIFO with no writer would make a plain open block, so the copy has to refuse it before
        // reading.
        QVERIFY(mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        for (const QString& special : {pipe, QStringLiteral("/dev/zero")})
            QCOMPARE(copyFile(special, to).error().description,
                     u"Cannot read " + special + u": it is a pipe, socket or device, not a file");
        QCOMPARE(readAll(to), readAll(from));
    }

    void deliveryReplacesWholeFilesAndLeavesNothingElse() {
        test::TestEnvironment t;
        const QString out = t.path(QStringLiteral("out"));
        const QString from = t.writeFile(QStringLiteral("vesk.mp3"), "new audio");
        const QString earlier =
            t.writeFile(QStringLiteral("out/Song.mp3"), "earlier audio, longer");
        // Delivering over an existing, longer MP3 leaves exactly the new bytes and no temporary
        // file beside it.
        QVERIFY(deliverFile(from, earlier).has_value());
        QCOMPARE(readAll(earlier), QByteArray("new audio"));
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{"Song.mp3"});
        QVERIFY(QFileInfo(earlier).permissions() & QFileDevice::ReadOther); // not a private temp

        // A folder already at the destination name is reported, not replaced.
        QDir().mkpath(joinPath(out, QStringLiteral("Folder.mp3")));
        const Result<> blocked = deliverFile(from, joinPath(out, QStringLiteral("Folder.mp3")));
        QVERIFY(!blocked.has_value());
        QVERIFY(blocked.error().description.endsWith(u"a folder of that name is in the way"));
        // A missing source fails without touching the MP3 that is already there.
        const Result<> missing = deliverFile(t.path(QStringLiteral("none.mp3")), earlier);
        QVERIFY(!missing.has_value());
        QCOMPARE(readAll(earlier), QByteArray("new audio"));
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{"Song.mp3"});
    }
    // A scratch MP3 is moved into place only where the delivered file is the same as a copy:
    // the user's ordinary permissions, and the group that the folder gives its new files.
    void aMovedScratchFileIsWhatACopyWouldBe() {
        test::TestEnvironment t;
        const QString from = t.writeFile(QStringLiteral("vesk.mp3"), "audio");
        // The scratch file is private, so the test can see that the move does not carry that mode
        // over.
        QVERIFY(::chmod(QFile::encodeName(from).constData(), 0600) == 0);
        const QString plain = t.writeFile(QStringLiteral("out/Song.mp3"), "");
        QVERIFY(deliverFile(from, plain, FileSync::Later, Source::MayMove).has_value());
        QVERIFY(!QFileInfo::exists(from)); // moved
        QCOMPARE(readAll(plain), QByteArray("audio"));
        struct stat info {};
        QVERIFY(::stat(QFile::encodeName(plain).constData(), &info) == 0);
        // umask can only be read by setting it, so it is set to zero and then put straight back.
        // With a umask of 022 the expected mode is 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        QCOMPARE(info.st_mode & 0777, 0666 & ~mask);

        // A folder whose new files take its group gets a copy in that group.
        const QString shared = t.path(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(shared));
        // The target group is any group other than the process's effective one, so that a match
        // can only come from the folder.
        const gid_t other = ::getegid() == 65534 ? 0 : 65534;
        // Changing a folder's group to one the user is not in needs root, so the rest is skipped
        // otherwise.
        if (::chown(QFile::encodeName(shared).constData(), ::geteuid(), other) != 0)
            QSKIP("cannot give a folder another group here (needs root)");
        // The setgid bit on a folder makes new files in it take the folder's group, which a plain
        // rename would not do.
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 02775) == 0);
        const QString again = t.writeFile(QStringLiteral("vesk2.mp3"), "more audio");
        const QString inShared = joinPath(shared, QStringLiteral("Song.mp3"));
        QVERIFY(deliverFile(again, inShared, FileSync::Later, Source::MayMove).has_value());
        QVERIFY(::stat(QFile::encodeName(inShared).constData(), &info) == 0);
        QCOMPARE(info.st_gid, other);
        QCOMPARE(readAll(inShared), QByteArray("more audio"));
    }

    void theScratchFilesMoveToTheUsersFolderWhenTheProgramsCannotBeWritten() {
        // In the unprivileged child, the application folder cannot be written, so the scratch
        // folder must move to the user's data folder, and that folder is created.
        if (test::isUnprivilegedChild()) {
            const QString app = qEnvironmentVariable("VAROMEL_APP");
            const QString mine = qEnvironmentVariable("VAROMEL_USER_DATA");
            QCOMPARE(ScratchFolder::forRun(app, mine).folder(), mine);
            QVERIFY(QFileInfo(mine).isDir());
            // Nothing may be left in the read-only application folder by the attempt to use it.
            QVERIFY(QDir(app).entryList(QDir::Files | QDir::Hidden).isEmpty());
            return;
        }
        test::TestEnvironment t;
        // While the application folder can be written, it is used, nothing is left in it, and the
        // user data folder is not created.
        QCOMPARE(ScratchFolder::forRun(t.appDir, t.env.userDataFolder).folder(), t.appDir);
        QVERIFY(QDir(t.appDir).entryList(QDir::Files | QDir::Hidden).isEmpty());
        QVERIFY(!QFileInfo::exists(t.env.userDataFolder));

        test::openToEverybody(t.path(QString()));
        // The application folder is made read-only for everyone, including its owner, before the
        // child runs as another user.
        QFile::setPermissions(t.appDir, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                            QFileDevice::ReadOther | QFileDevice::ExeOther);
        QVERIFY(
            test::runTestAsNobody(QString::fromLatin1(QTest::currentTestFunction()),
                                  {u"VAROMEL_APP=" + t.appDir,
                                   u"VAROMEL_USER_DATA=" + t.path(QStringLiteral("home/data"))}));
    }

    // What the converter says of its scratch files and folder reaches the user as what it
    // means for the user's files: the input's and the MP3's names, no scratch folder.
    void converterTextSpeaksOfTheUsersFiles() {
        test::TestEnvironment t;
        // The scratch folder is a nested path with a space in it, so that removing the folder from
        // the text is tested on a path that is not the application folder.
        const QString folder = t.path(QStringLiteral("app dir/jobs/2"));
        t.writeFile(QStringLiteral("app dir/jobs/2/vesk.lock"), "1");
        const QString input = t.path(QStringLiteral("music/x.ogg"));
        const QString mp3 = t.path(QStringLiteral("out/x.mp3"));
        // Each pair is what the converter said and what the user should read. Scratch names become
        // x.ogg or x.mp3, and mentions of the scratch folder are dropped.
        const QList<std::pair<QString, QString>> said = {
            {u"varomel-decode: vesk.ogg is a text file"_qs,
             u"varomel-decode: x.ogg is a text file"_qs},
            {u"lame could not encode vesk.ogg into vesk.mp3.part (exit status 1)"_qs,
             u"lame could not encode x.ogg into x.mp3 (exit status 1)"_qs},
            {u"cannot open "_qs + folder + u"/vesk.wav: No such file"_qs,
             u"cannot open x.ogg: No such file"_qs},
            {u"ogg2mp3: vesk.ogg is missing from "_qs + folder, u"ogg2mp3: x.ogg is missing"_qs},
            {u"vesk.ogg in "_qs + folder + u" cannot be read (permission denied)"_qs,
             u"x.ogg cannot be read (permission denied)"_qs},
            {u"the working folder "_qs + folder + u" is not writable"_qs,
             u"the working folder is not writable"_qs},
            {u"cannot remove vesk.nfo from "_qs + folder + u".\nnext line"_qs,
             u"cannot remove x.ogg.\nnext line"_qs},
            // What is no scratch file or folder stays as it is.
            {u"myvesk.ogg and vesk.ogg.bak in "_qs + t.path(QStringLiteral("music")),
             u"myvesk.ogg and vesk.ogg.bak in "_qs + t.path(QStringLiteral("music"))}};
        for (const auto& [text, meant] : said)
            QCOMPARE(speakOfUserFiles(text, input, mp3), meant);
    }

    // A run without a window: each failure reaches the observer with its report number, and
    // the end carries the counts.
    void aRunTellsItsObserverEachFailureWithItsNumberAndTheCounts() {
        test::TestEnvironment t;
        // The copier removes the sentinel after copying, which is how a converter declares its MP3
        // final.
        test::writeScript(joinPath(t.appDir, QStringLiteral("ogg2mp3.sh")),
                          "cp vesk.ogg vesk.mp3\nrm vesk.nfo\n");
        const QString missing = t.path(QStringLiteral("missing.ogg"));
        FileQueue queue;
        queue.addRow(missing);
        queue.addRow(t.writeFile(QStringLiteral("music/a.ogg"), "sound"));
        RecordingObserver observer;
        // The output folder is given as a function, so the run asks for it again for each file.
        // waitFor blocks until the run's coroutine ends.
        QCoro::waitFor(convertQueue({queue, [&] { return t.path(QStringLiteral("out/")); }}, t.env,
                                    std::make_shared<RunControl>(t.opener), observer));

        // 118 is the report number this run gives an input that cannot be read, and the source
        // comes straight before the text.
        const QString failure = u"118 " + QString::fromLatin1(ConvertQueueReport::Source) +
                                u"Cannot read " + missing + u": the file does not exist";
        // Traced: the missing first file still moves progress to 50 before its failure is
        // reported, then the second file makes the run busy again and moves progress to 100. At
        // the end the run goes idle and progress resets to 0.
        QCOMPARE(observer.events, (QStringList{"busy", "50", failure, "busy", "100", "idle", "0"}));
        // The counts include the failed file in the total: 1 converted plus 1 failed out of 2.
        QVERIFY(observer.ended == (RunSummary{.converted = 1, .failed = 1, .total = 2}));
        QCOMPARE(readAll(t.path(QStringLiteral("out/a.mp3"))), QByteArray("sound"));
    }
};

// No widgets are made here, so a non-GUI application is enough.
QTEST_GUILESS_MAIN(TestConversionParts)
#include "test_conversion_parts.moc"

/*
 * Drives a whole window through conversion runs, using the contract scripts of ConverterScripts.h,
 * and checks what becomes MP3, what is reported and under which report line, what the progress bar
 * and pointer show, and what is left in the application and output folders. Each script is written
 * as ogg2mp3.sh in a temporary application folder, and ConversionFixture::run presses the start
 * button and waits until the run control is inactive. kLoggingCopier also appends one entry per
 * launch to launches.log, so tests can count launches and see what each launch found. Process
 * tests read the pids that scripts write and poll isAlive. Two helper programs, whose paths are
 * VAROMEL_CONVERTER_PARENT and VAROMEL_LOCK_HOLDER, stand in for a killed parent and for another
 * copy of the program.
 */
#include "ConverterScripts.h"
#include "platform/process/ExitSignals.h"
#include "window/QueueView.h"

#include <csignal>
#include <QLockFile>
#include <QProcess>
#include <QProgressBar>
#include <QTreeView>
#include <sys/stat.h>
#include <unistd.h>

using namespace varomel;
using namespace varomel::test;

namespace {

// Every launch of the script appends what its folder held and what it was given.
constexpr auto kLoggingCopier =
    "{ echo \"args=$# pwd=$(pwd)\"; ls -1 | grep '^vesk\\.' | grep -v lock; "
    "cmp -s vesk.ogg vesk.nfo && echo same; echo ---; } >> launches.log\n"
    "cp vesk.ogg vesk.mp3\nrm vesk.nfo\n";

// A single "---" ends each launch's entry.
QStringList launches(const ConversionFixture& f) {
    // The log ends with a separator, which leaves an empty last piece. That piece is dropped, so
    // an empty log gives no entries.
    QStringList entries = QString::fromUtf8(readAll(f.inApp(QStringLiteral("launches.log"))))
                              .split(QStringLiteral("---\n"));
    entries.removeAll(QString());
    return entries;
}

// toLongLong gives 0 for empty or partly written text, so the waits on "> 0" keep polling until a
// script has written its pid.
qint64 pidFrom(const QString& path) {
    return readAll(path).trimmed().toLongLong();
}

} // namespace

class TestConversionRun : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void anEmptyListTouchesNothing() {
        ConversionFixture f;
        f.converter(kLoggingCopier);
        const QString stale = f.t.writeFile(QStringLiteral("app/vesk.wav"), "old");
        // Progress is set beforehand, to show that a run refused for an empty list leaves the
        // window exactly as it was.
        f.form.setProgressValue(42);
        QVERIFY(f.run());
        QCOMPARE(f.t.dialogs.boxes.size(), 1);
        QCOMPARE(f.t.dialogs.boxes[0].text, QStringLiteral("No files added."));
        QCOMPARE(f.t.dialogs.boxes[0].title, QString());
        QCOMPARE(f.t.dialogs.boxes[0].style, BoxStyle::Ok);
        QCOMPARE(f.form.progressValue(), 42.0);
        QCOMPARE(f.form.pointerCode(), PointerCode::Default);
        // The stale WAV survives because an empty list stops the run before the scratch folder is
        // cleared.
        QVERIFY(QFile::exists(stale));
        QVERIFY(launches(f).isEmpty());
    }

    void everyFileBecomesAnMp3WithProgressAndPointer() {
        ConversionFixture f;
        f.converter(kLoggingCopier);
        f.queue({f.input(QStringLiteral("one.ogg"), "first"),
                 f.input(QStringLiteral("two.ogg"), "second"),
                 f.input(QStringLiteral("three.ogg"), "third")});
        QList<double> progress;
        QList<int> pointers;
        // Every change of the progress bar records the value together with the pointer at that
        // moment, so the two lists line up.
        connect(f.form.progressBar(), &QProgressBar::valueChanged, this, [&] {
            progress << f.form.progressValue();
            pointers << f.form.pointerCode();
        });
        QVERIFY(f.run());
        // Three files give 33.3, 66.7 and 100, then the reset to 0 when the run ends.
        QCOMPARE(progress, (QList<double>{1.0 / 3 * 100, 2.0 / 3 * 100, 100.0, 0.0}));
        // The pointer code is 11 for each file's step and 0 only after the reset.
        QCOMPARE(pointers, (QList<int>{11, 11, 11, 0}));
        QCOMPARE(f.t.dialogs.boxTexts(), QStringList{"Done."});
        QCOMPARE(f.t.dialogs.boxes[0].style, BoxStyle::Ok);
        // entryList sorts by name, so "three" comes before "two".
        QCOMPARE(f.outputNames(), (QStringList{"one.mp3", "three.mp3", "two.mp3"}));
        QCOMPARE(readAll(f.inOut(QStringLiteral("two.mp3"))), QByteArray("second"));
        QCOMPARE(f.form.queue().count(), 3);      // the rows stay queued
        QCOMPARE(f.scratchLeft(), QStringList{}); // nor the lock
        QCOMPARE(f.form.pushButton(2)->text(), QStringLiteral("Start Converting"));
    }

    void eachLaunchFindsOnlyTheFreshInputAndSentinel() {
        ConversionFixture f;
        f.converter(kLoggingCopier);
        // Stale scratch files from an earlier run must all be cleared before each launch.
        f.t.writeFile(QStringLiteral("app/vesk.wav"), "stale");
        f.t.writeFile(QStringLiteral("app/vesk.mp3"), "stale");
        f.t.writeFile(QStringLiteral("app/vesk.nfo"), "left by a converter that never finished");
        f.queue({f.input(QStringLiteral("a.ogg"), "a"), f.input(QStringLiteral("b.ogg"), "b")});
        QVERIFY(f.run());
        // Each launch gets no arguments, runs in the application folder, finds only the input and
        // the sentinel, and the sentinel holds the same bytes as the input ("same" comes from
        // cmp).
        const QString expected = u"args=0 pwd=" + f.t.appDir + u"\nvesk.nfo\nvesk.ogg\nsame\n";
        QCOMPARE(launches(f), (QStringList{expected, expected}));
        QVERIFY(f.reports().isEmpty());
    }

    void awkwardNamesKeepTheirNames() {
        ConversionFixture f;
        f.converter(Converter::Copying);
        // Quotes, "$", backquotes, a leading "-" and non-Latin letters would all break a name
        // passed through a shell or read as an option. Each file's content is its own name, so a
        // mix-up shows in the output.
        const QStringList names = {
            QStringLiteral("a song.ogg"),    QStringLiteral("it's \"here\".ogg"),
            QStringLiteral("$HOME `x`.ogg"), QStringLiteral("-rf.ogg"),
            QStringLiteral("歌曲 ♪.OGG"),    QStringLiteral("Live.at.home.ogg")};
        for (const QString& name : names)
            f.queue({f.input(name, name.toUtf8())});
        f.queue({f.input(QStringLiteral("music.2010/Song.ogg"), "in a dotted folder")});
        QVERIFY(f.run());
        QVERIFY(f.reports().isEmpty());
        for (const QString& name : names) {
            // Cut at the last dot: "歌曲 ♪.OGG" gives "歌曲 ♪.mp3" and "Live.at.home.ogg" gives
            // "Live.at.home.mp3".
            const QString mp3 = name.left(name.lastIndexOf(u'.')) + u".mp3";
            QCOMPARE(readAll(f.inOut(mp3)), name.toUtf8());
        }
        QCOMPARE(readAll(f.inOut(QStringLiteral("Song.mp3"))), QByteArray("in a dotted folder"));
        // One more for the Song.mp3 from the dotted folder.
        QCOMPARE(f.outputNames().size(), names.size() + 1);
    }

    void badInputsAreReportedOnceAndTheRunGoesOn() {
        ConversionFixture f;
        f.converter(Converter::Copying);
        const QString missing = f.t.path(QStringLiteral("music/missing.ogg"));
        const QString folder = f.t.path(QStringLiteral("music/folder.ogg"));
        QDir().mkpath(folder);
        const QString noExtension = f.input(QStringLiteral("dotted.dir/Song"), "no extension");
        const QString empty = f.input(QStringLiteral("empty.ogg"), {});
        const QString good = f.input(QStringLiteral("good.ogg"), "good");
        // Five inputs: the missing file and the folder are reported under 118, the name without an
        // extension under 140, and the empty file still converts.
        f.queue({missing, folder, noExtension, empty, good});
        QVERIFY(f.run());
        QCOMPARE(f.reportLines(), (QList<int>{118, 118, 140}));
        const QString staged = f.inApp(QStringLiteral("vesk.ogg"));
        QCOMPARE(f.reportText(0), u"Cannot read " + missing + u": the file does not exist");
        QCOMPARE(f.reportText(1), u"Cannot read " + folder + u": it is a folder, not a file");
        QCOMPARE(f.reportText(2), u"Cannot name the MP3 file for " + noExtension +
                                      u": its file name has no extension");
        QVERIFY(f.reports()[0].text.contains(
            QStringLiteral("in Varomel11/7/2013.Form1.PushButton2_Click at line 118")));
        QCOMPARE(f.outputNames(), (QStringList{"empty.mp3", "good.mp3"}));
        QCOMPARE(readAll(f.inOut(QStringLiteral("good.mp3"))), QByteArray("good"));
        // The closing box counts every queued row: 2 converted of 5.
        QCOMPARE(f.lastBoxText(), QStringLiteral("Done. 2 of 5 files converted."));
    }

    void aFailedCopyNeverDeliversTheFileBefore() {
        ConversionFixture f;
        f.converter(Converter::Copying);
        f.queue({f.input(QStringLiteral("first.ogg"), "first audio"),
                 f.t.path(QStringLiteral("music/gone.ogg"))});
        QVERIFY(f.run());
        QCOMPARE(f.reportLines(), QList<int>{118});
        QCOMPARE(f.outputNames(), QStringList{"first.mp3"}); // no gone.mp3 with first's audio
    }

    void theScratchFilesAndTheDestinationAreNeverAnInput() {
        ConversionFixture f;
        f.converter(Converter::Copying);
        const QString scratchInput = f.t.writeFile(QStringLiteral("app/vesk.ogg"), "user's own");
        const QString itself = f.t.writeFile(QStringLiteral("out/Song.mp3"), "keep me");
        // Queued after it, a file whose MP3 would take its name.
        const QString namesake = f.t.writeFile(QStringLiteral("out/Song.ogg"), "other sound");
        f.queue({scratchInput, itself, namesake});
        QVERIFY(f.run());
        // The scratch input is refused under 118. The queued output file and the namesake whose
        // MP3 would overwrite it are refused under 142.
        QCOMPARE(f.reportLines(), (QList<int>{118, 142, 142}));
        QCOMPARE(f.reportText(0), u"Cannot convert " + scratchInput +
                                      u": it is one of the converter's own scratch files");
        QVERIFY(f.reportText(1).endsWith(u": that is the input file itself, which is kept"));
        // The output folder text ends with a separator, so the destination shows "//", just as
        // destinationFor builds it.
        QCOMPARE(f.reportText(2), u"Cannot save the MP3 file of " + namesake + u" as " + f.out +
                                      u"//Song.mp3: " + itself + // the text ends with its own "/"
                                      u" is queued in this run and is kept");
        QCOMPARE(readAll(itself), QByteArray("keep me"));
        QVERIFY(!QFile::exists(scratchInput)); // a scratch name holds nothing after a run
    }

    void pipesLeftUnderTheScratchNamesAreClearedInsteadOfBlocking() {
        ConversionFixture f;
        f.converter(Converter::Copying);
        // FIFOs under the scratch names would make the run's writes to them block. The run has to
        // remove them first.
        for (const char* name : {"vesk.ogg", "vesk.nfo"})
            QVERIFY(mkfifo(QFile::encodeName(f.inApp(QString::fromLatin1(name))).constData(),
                           0600) == 0);
        f.queue({f.input(QStringLiteral("Song.ogg"), "audio")});
        QVERIFY(f.run());
        QVERIFY(f.reports().isEmpty());
        QCOMPARE(readAll(f.inOut(QStringLiteral("Song.mp3"))), QByteArray("audio"));
    }

    void aMissingOutputFolderIsCreatedAndOneThatCannotBeIsReportedOnce() {
        ConversionFixture f;
        f.converter(kLoggingCopier);
        // A missing nested output folder is created for the run.
        f.form.setOutputFolderText(f.t.path(QStringLiteral("no/such/out/")));
        f.queue({f.input(QStringLiteral("a.ogg"), "a"), f.input(QStringLiteral("b.ogg"), "b")});
        QVERIFY(f.run());
        QCOMPARE(f.t.dialogs.boxTexts(), QStringList{"Done."});
        QCOMPARE(readAll(f.t.path(QStringLiteral("no/such/out/b.mp3"))), QByteArray("b"));

        f.t.dialogs.boxes.clear();
        // A path under a regular file can never become a folder, so the run is refused with one
        // warning box before any launch.
        const QString blocked = f.t.writeFile(QStringLiteral("a file"), "in the way") + u"/out";
        f.form.setOutputFolderText(blocked);
        QVERIFY(f.run());
        QCOMPARE(f.t.dialogs.boxTexts(),
                 QStringList{u"Cannot save the MP3 files in " + blocked +
                             u": Not a directory. Choose another folder in \"Save Results To "
                             u"This Folder\"."});
        QCOMPARE(f.t.dialogs.boxes[0].style, BoxStyle::OkWarning);
        // The log still holds only the two launches of the first run.
        QCOMPARE(launches(f).size(), 2); // none for the run that did not start

        // An empty text would name the root folder: reported, nothing saved there.
        f.t.dialogs.boxes.clear();
        f.form.setOutputFolderText(QString());
        QVERIFY(f.run());
        QCOMPARE(f.t.dialogs.boxTexts(),
                 QStringList{u"Cannot save the MP3 files: no output folder is given. Choose "
                             u"another folder in \"Save Results To This Folder\"."_qs});
        QCOMPARE(launches(f).size(), 2);
    }

    void aFullDiskIsNamedAndLeavesNoPartialMp3() {
        ConversionFixture f;
        f.converter(Converter::Copying);
        const QString small = f.t.path(QStringLiteral("small"));
        QDir().mkpath(small);
        QProcess mount;
        // Mounting a 64 KiB tmpfs needs root. Without it this test fails, not skips.
        mount.start(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                     QStringLiteral("size=64k"), QStringLiteral("tmpfs"), small});
        QVERIFY2(mount.waitForFinished() && mount.exitCode() == 0,
                 "a full disk is made from a 64 KiB tmpfs, which needs root");
        f.form.setOutputFolderText(small);
        // 200000 bytes cannot fit in 64 KiB, so delivery runs out of space part way.
        f.queue({f.input(QStringLiteral("long.ogg"), QByteArray(200000, 'x'))});
        QVERIFY(f.run());
        // The folder is listed before unmounting, because afterwards it would show the folder
        // under the mount.
        const QStringList left = QDir(small).entryList(QDir::Files | QDir::Hidden);
        QProcess::execute(QStringLiteral("umount"), {small});
        QCOMPARE(f.reportLines(), QList<int>{142});
        QVERIFY2(f.reportText(0).endsWith(u"/long.mp3: No space left on device"),
                 qPrintable(f.reportText(0)));
        QCOMPARE(left, QStringList{});
        QCOMPARE(f.lastBoxText(), QStringLiteral("Done. 0 of 1 files converted."));
    }

    void aConverterThatFailsIsReportedWithItsCause() {
        ConversionFixture f;
        f.converter(Converter::WritesNothing);
        const QString earlier = f.t.writeFile(QStringLiteral("out/b.mp3"), "earlier b");
        // A stale scratch MP3 from earlier must not pass as the converter's output for either
        // file.
        f.t.writeFile(QStringLiteral("app/vesk.mp3"), "stale audio of another file");
        f.queue({f.input(QStringLiteral("a.ogg"), "a"), f.input(QStringLiteral("b.ogg"), "b")});
        QVERIFY(f.run());
        QCOMPARE(f.reportLines(), (QList<int>{142, 142}));
        // The converter's error output is quoted with the scratch name rewritten: "vesk.ogg"
        // becomes "a.ogg".
        QCOMPARE(f.reportText(0), u"The converter wrote no MP3 file for " +
                                      f.t.path(QStringLiteral("music/a.ogg")) +
                                      u". The converter said: cannot decode a.ogg");
        QCOMPARE(f.outputNames(), QStringList{"b.mp3"});
        // A failed file leaves an earlier MP3 of the same name untouched.
        QCOMPARE(readAll(earlier), QByteArray("earlier b"));
        QCOMPARE(f.lastBoxText(), QStringLiteral("Done. 0 of 2 files converted."));
    }

    void aSentinelLeftBehindEndsTheWaitAfterTheGrace() {
        // One script leaves the sentinel and exits, the other dies of a signal before removing it.
        // Both leave the MP3 undeclared.
        for (const char* body : {Converter::KeepsSentinel, Converter::Crashes}) {
            ConversionFixture f;
            f.converter(body);
            const QString input = f.input(QStringLiteral("a.ogg"), "a");
            f.queue({input, f.input(QStringLiteral("b.ogg"), "b")});
            QVERIFY(f.run());
            // Each file is reported under 136 once the fixture's grace of 300 ms has passed. That
            // is where the "0.3 seconds" in the text comes from.
            QCOMPARE(f.reportLines(), (QList<int>{136, 136}));
            QCOMPARE(f.reportText(0), u"The converter ended without finishing " + input +
                                          u": a.mp3 was still not declared complete 0.3 "
                                          u"seconds later.");
            QVERIFY(f.outputNames().isEmpty()); // an MP3 not declared final is not delivered
            QCOMPARE(f.scratchLeft(), QStringList{});
        }
    }

    void aSlowWriterIsDeliveredWhole() {
        ConversionFixture f;
        f.converter(Converter::WritesSlowly);
        // 5 × 65536 bytes, one 64 KiB block per piece that the script writes, filled with a
        // changing pattern so a missing or misplaced block alters the content.
        QByteArray audio(5 * 65536, '\0');
        for (qsizetype i = 0; i < audio.size(); ++i)
            audio[i] = char(i * 7 % 251);
        f.queue({f.input(QStringLiteral("slow.ogg"), audio)});
        QVERIFY(f.run());
        QVERIFY(f.reports().isEmpty());
        // The whole file arrives because delivery waits for the sentinel, which the script removes
        // only after its last piece.
        QCOMPARE(readAll(f.inOut(QStringLiteral("slow.mp3"))), audio);
    }

    void aConverterThatCannotStartIsReportedForEachFile() {
        ConversionFixture f;
        // No script is written, so starting it fails, and the report quotes the command as the run
        // built it.
        const QString command = u'"' + f.inApp(QStringLiteral("ogg2mp3.sh")) + u'"';
        f.queue({f.input(QStringLiteral("a.ogg"), "a"), f.input(QStringLiteral("b.ogg"), "b")});
        QVERIFY(f.run());
        QCOMPARE(f.reportLines(), (QList<int>{134, 134}));
        QCOMPARE(f.reportText(0), u"Cannot start the converter " + command + u": File not found");

        ConversionFixture g;
        g.converter(Converter::Copying, false);
        g.queue({g.input(QStringLiteral("a.ogg"), "a")});
        QVERIFY(g.run());
        QCOMPARE(g.reportLines(), QList<int>{134});
        QVERIFY(g.reportText(0).endsWith(u": Path/file access error"));
    }

    void cancellingEndsTheConverterAndSaysWhatWasDone() {
        ConversionFixture f;
        // The first file converts and the second launch hangs, so waiting for helper.pid means the
        // run is inside the second file.
        f.converter(Converter::HangsAfterFirst);
        f.queue({f.input(QStringLiteral("a.ogg"), "a"), f.input(QStringLiteral("b.ogg"), "b"),
                 f.input(QStringLiteral("c.ogg"), "c")});
        f.form.pushButton(2)->click();
        const QString helperPid = f.inApp(QStringLiteral("helper.pid"));
        QVERIFY(QTest::qWaitFor([&] { return pidFrom(helperPid) > 0; }, 20000));
        const qint64 helper = pidFrom(helperPid);
        const qint64 script = pidFrom(f.inApp(QStringLiteral("script.pid")));

        // While the run works, the button cancels, rows stay, and rows may still be added.
        QCOMPARE(f.form.pushButton(2)->text(), QStringLiteral("Cancel Converting"));
        QVERIFY(!f.form.pushButton(7)->isEnabled());
        // Delete and double-click must not take rows out of a working run, and adding a row
        // through button 1 must still work.
        f.form.listView()->setCurrentIndex(f.form.queue().index(0));
        QTest::keyClick(f.form.listView(), Qt::Key_Delete);
        Q_EMIT f.form.listView()->doubleClicked(f.form.queue().index(0));
        f.t.dialogs.fileSelections.enqueue({f.t.path(QStringLiteral("music/late.ogg"))});
        f.form.pushButton(1)->click();
        QCOMPARE(f.form.queue().count(), 4);
        // A second run asked for while one is active returns at once, without starting and without
        // a box.
        QCoro::Task<> second = f.form.convertQueue();
        QVERIFY(second.isReady()); // a second run does not start
        QVERIFY(f.t.dialogs.boxes.isEmpty());

        // The button now reads "Cancel Converting", so the click in run cancels and run waits for
        // the end.
        QVERIFY(f.run()); // the click cancels
        QVERIFY(!isAlive(script));
        QVERIFY(QTest::qWaitFor([&] { return !isAlive(helper); }, 20000));
        // The count is out of 3: the row added during the run was not part of it.
        QCOMPARE(f.t.dialogs.boxTexts(),
                 QStringList{"Converting cancelled: 1 of 3 files converted."});
        QCOMPARE(f.outputNames(), QStringList{"a.mp3"});
        QCOMPARE(f.scratchLeft(), QStringList{});
        QCOMPARE(f.form.pointerCode(), PointerCode::Default);
        QCOMPARE(f.form.progressValue(), 0.0);
        QCOMPARE(f.form.pushButton(2)->text(), QStringLiteral("Start Converting"));
        QVERIFY(f.form.pushButton(7)->isEnabled());
        QCOMPARE(f.form.queue().count(), 4);
    }

    // A file's conversion ends only once the converter's whole process group has gone: the
    // run waits for what the script left running, and clears the scratch folder after it. What
    // would run for ever is ended after the grace time, so it cannot hold the run.
    void aHelperTheConverterLeftIsWaitedForBeforeTheScratchFilesGo() {
        {
            ConversionFixture f;
            // A long grace lets the helper's one-second sleep finish, so the run is shown to wait
            // for it rather than ending it.
            f.form.runControl()->setSentinelGrace(std::chrono::milliseconds(5000));
            f.converter(Converter::LeavesAHelper);
            f.queue({f.input(QStringLiteral("a.ogg"), "a")});
            QVERIFY(f.run());
            QCOMPARE(f.outputNames(), QStringList{"a.mp3"});
            // helper.done can only exist if the helper was left to run to its end before the run
            // finished.
            QVERIFY(QFile::exists(f.inApp(QStringLiteral("helper.done"))));
            QCOMPARE(f.scratchLeft(), QStringList{});
        }
        {
            ConversionFixture f;
            // This helper sleeps for 600 s, past the default grace of 300 ms, so it has to be
            // ended for the run to finish within 20 s.
            f.converter("sh -c 'echo $$ > helper.pid; exec sleep 600' &\n"
                        "cp vesk.ogg vesk.mp3\nrm vesk.nfo\n");
            f.queue({f.input(QStringLiteral("a.ogg"), "a"), f.input(QStringLiteral("b.ogg"), "b")});
            QVERIFY(f.run(20000));
            QCOMPARE(f.outputNames(), (QStringList{"a.mp3", "b.mp3"}));
            QVERIFY(!isAlive(pidFrom(f.inApp(QStringLiteral("helper.pid")))));
            QCOMPARE(f.scratchLeft(), QStringList{});
        }
    }

    void cancellingDuringThePauseStopsAtOnce() {
        ConversionFixture f;
        // A pause of 60 s before each file: cancelling has to cut it short, well inside the 20 s
        // wait.
        f.t.env.pauseBeforeFile = std::chrono::milliseconds(60000);
        f.converter(kLoggingCopier);
        f.queue({f.input(QStringLiteral("a.ogg"), "a")});
        f.form.pushButton(2)->click();
        QVERIFY(f.form.runControl()->isActive());
        QVERIFY(f.run(20000));
        QCOMPARE(f.t.dialogs.boxTexts(),
                 QStringList{"Converting cancelled: 0 of 1 files converted."});
        // No launch: the cancel came before the converter was started.
        QVERIFY(launches(f).isEmpty());
    }

    void closingTheWindowEndsTheConverterAndReleasesTheLock() {
        qint64 helper = 0;
        qint64 script = 0;
        QString lockPath;
        {
            ConversionFixture f;
            f.converter(Converter::HangsAfterFirst);
            f.queue({f.input(QStringLiteral("a.ogg"), "a"), f.input(QStringLiteral("b.ogg"), "b")});
            f.form.pushButton(2)->click();
            QVERIFY(QTest::qWaitFor(
                [&] { return pidFrom(f.inApp(QStringLiteral("helper.pid"))) > 0; }, 20000));
            helper = pidFrom(f.inApp(QStringLiteral("helper.pid")));
            script = pidFrom(f.inApp(QStringLiteral("script.pid")));
            lockPath = f.inApp(QStringLiteral("vesk.lock"));
            // Closing must end the hung script and remove the lock at once, before the call
            // returns.
            QVERIFY(f.form.close());
            QVERIFY(!isAlive(script));
            QVERIFY(!QFile::exists(lockPath));
            QTest::qWait(300);
            QCOMPARE(f.t.dialogs.boxes.size(), 0); // nothing more is shown
        }
        // After the fixture and its window are gone, the run's remaining steps must run without
        // showing a box or touching files.
        QTest::qWait(300); // the run's last steps find the window gone and touch nothing
        QVERIFY(QTest::qWaitFor([&] { return !isAlive(helper); }, 20000));
    }

    void anEndingSignalClosesTheWindowAndLeavesNothingRunning() {
        // Each of the three signals must reach the program as ExitSignals::received and close the
        // window mid-run.
        for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
            ConversionFixture f;
            ExitSignals exitSignals; // wired as the program wires it
            connect(&exitSignals, &ExitSignals::received, &f.form, [&f] { f.form.close(); });
            f.converter(Converter::HangsAfterFirst);
            f.queue({f.input(QStringLiteral("a.ogg"), "a"), f.input(QStringLiteral("b.ogg"), "b")});
            f.form.pushButton(2)->click();
            const QString helperPid = f.inApp(QStringLiteral("helper.pid"));
            QVERIFY(QTest::qWaitFor([&] { return pidFrom(helperPid) > 0; }, 20000));
            const qint64 script = pidFrom(f.inApp(QStringLiteral("script.pid")));
            ::kill(::getpid(), signalNumber);
            QVERIFY(QTest::qWaitFor([&] { return !f.form.runControl()->isActive(); }, 20000));
            QVERIFY(!isAlive(script));
            QVERIFY(QTest::qWaitFor([&] { return !isAlive(pidFrom(helperPid)); }, 20000));
            QCOMPARE(f.scratchLeft(), QStringList{});
            // Closing for a signal shows nothing, the same as closing by hand.
            QCOMPARE(f.t.dialogs.boxes.size(), 0);
        }
    }

    void aConverterDoesNotOutliveAProgramKilledOutright() {
        TestEnvironment t;
        const QString folder = t.path(QStringLiteral("work"));
        QDir().mkpath(folder);
        writeScript(joinPath(folder, QStringLiteral("converter.sh")),
                    // The helper writes its own number once it runs on its own: a TERM
                    // between the shell's fork and the helper's exec would be lost.
                    "trap 'kill $child; exit 143' TERM\n"
                    "sh -c 'echo $$ > helper.pid.new; mv helper.pid.new helper.pid; "
                    "exec sleep 60' & child=$!\n"
                    "echo $$ > script.pid\nwait\n");
        QProcess parent;
        // The parent starts the script through ChildProcess and prints "started", which the next
        // line waits for.
        parent.start(QStringLiteral(VAROMEL_CONVERTER_PARENT),
                     {joinPath(folder, QStringLiteral("converter.sh")), folder});
        QVERIFY(parent.waitForReadyRead(10000));
        const QString helperPid = joinPath(folder, QStringLiteral("helper.pid"));
        QVERIFY(QTest::qWaitFor([&] { return pidFrom(helperPid) > 0; }, 10000));
        // kill sends SIGKILL, so the parent gets no chance to clean up. Both the script and its
        // helper must still die.
        parent.kill();
        QVERIFY(parent.waitForFinished(20000));
        QVERIFY(QTest::qWaitFor(
            [&] { return !isAlive(pidFrom(joinPath(folder, QStringLiteral("script.pid")))); },
            20000));
        QVERIFY(QTest::qWaitFor([&] { return !isAlive(pidFrom(helperPid)); }, 20000));
    }

    void aSecondWindowOnTheSameFolderDoesNotStart() {
        ConversionFixture f;
        f.converter(Converter::HangsAfterFirst);
        f.queue({f.input(QStringLiteral("a.ogg"), "a"), f.input(QStringLiteral("b.ogg"), "b")});
        f.form.pushButton(2)->click();
        QVERIFY(QTest::qWaitFor([&] { return pidFrom(f.inApp(QStringLiteral("helper.pid"))) > 0; },
                                20000));

        TestEnvironment other;
        // A second window on the same application folder, with its own dialogs, so its boxes are
        // counted apart.
        other.env.appDir = f.t.appDir;
        Form1 second(other.env);
        second.setOutputFolderText(f.t.path(QStringLiteral("out-second")));
        second.queue().addRow(f.t.path(QStringLiteral("music/a.ogg")));
        second.pushButton(2)->click();
        // The lock held by the first run refuses the second run before it becomes active.
        QVERIFY(!second.runControl()->isActive());
        QCOMPARE(other.dialogs.boxes.size(), 1);
        QVERIFY(other.dialogs.boxes[0].text.startsWith(
            u"Another copy of Varomel is converting in " + f.t.appDir));
        QCOMPARE(other.dialogs.boxes[0].style, BoxStyle::OkWarning);

        QVERIFY(f.run()); // cancel the first
    }

    void aLockHeldByAnotherProcessStopsTheRunBeforeItStarts() {
        ConversionFixture f;
        f.converter(kLoggingCopier);
        const QString stale = f.t.writeFile(QStringLiteral("app/vesk.wav"), "stale");
        QProcess holder;
        // The holder locks the run's lock file and prints "locked" once it holds it.
        holder.start(QStringLiteral(VAROMEL_LOCK_HOLDER), {f.inApp(QStringLiteral("vesk.lock"))});
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readAllStandardOutput(), QByteArray("locked\n"));

        f.queue({f.input(QStringLiteral("a.ogg"), "a")});
        QVERIFY(f.run());
        QCOMPARE(f.t.dialogs.boxes.size(), 1);
        QCOMPARE(f.t.dialogs.boxes[0].text,
                 u"Another copy of Varomel is converting in " + f.t.appDir +
                     u". Wait until it has finished, then press \"Start Converting\" again.");
        QVERIFY(launches(f).isEmpty());
        // A refused run must not clear the scratch folder in use by the other copy.
        QVERIFY(QFile::exists(stale));
        QCOMPARE(f.form.pointerCode(), PointerCode::Default);

        // Closing its input makes the holder exit and let go of the lock, after which a run starts
        // and converts normally.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
        QVERIFY(f.run());
        QCOMPARE(f.lastBoxText(), QStringLiteral("Done."));
        QCOMPARE(launches(f).size(), 1);
    }

    void unreadableInputsAndReadOnlyFoldersAsAnOrdinaryUser() {
        // In the unprivileged child: the owner-only input fails under 118 with the system's text,
        // and the readable one converts.
        if (isUnprivilegedChild()) {
            ConversionFixture f;
            f.converter(Converter::Copying);
            const QString secret = qEnvironmentVariable("VAROMEL_SECRET");
            const QString open = qEnvironmentVariable("VAROMEL_OPEN");
            f.queue({secret, open});
            QVERIFY(f.run());
            QCOMPARE(f.reportLines(), QList<int>{118});
            QCOMPARE(f.reportText(0), u"Cannot read " + secret + u": Permission denied");
            QCOMPARE(f.outputNames(), QStringList{"open.mp3"});

            const QString readOnly = qEnvironmentVariable("VAROMEL_READ_ONLY_OUT");
            // An output folder this user cannot write is refused with one box before any file.
            f.form.setOutputFolderText(readOnly);
            f.t.dialogs.boxes.clear();
            QVERIFY(f.run());
            QCOMPARE(f.t.dialogs.boxTexts(),
                     QStringList{u"Cannot save the MP3 files in " + readOnly +
                                 u": Permission denied. Choose another folder in \"Save Results "
                                 u"To This Folder\"."});
            return;
        }
        TestEnvironment t;
        // The temporary tree is opened up so the unprivileged child can reach it.
        openToEverybody(t.path(QString()));
        const QString secret = t.writeFile(QStringLiteral("music/secret.ogg"), "secret");
        // Only the owner may read the secret input, so the child cannot.
        QFile::setPermissions(secret, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QString open = t.writeFile(QStringLiteral("music/open.ogg"), "open");
        // The earlier MP3 in the read-only folder must keep its content, and the parent checks
        // this after the child ends.
        const QString earlier = t.writeFile(QStringLiteral("readonly/open.mp3"), "earlier");
        QVERIFY(runTestAsNobody(QString::fromLatin1(QTest::currentTestFunction()),
                                {u"VAROMEL_SECRET=" + secret, u"VAROMEL_OPEN=" + open,
                                 u"VAROMEL_READ_ONLY_OUT=" + t.path(QStringLiteral("readonly"))}));
        QCOMPARE(readAll(earlier), QByteArray("earlier"));
        QCOMPARE(QDir(t.path(QStringLiteral("readonly"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"open.mp3"});
    }
};

// Widgets are shown here, so the test needs a full application object.
QTEST_MAIN(TestConversionRun)
#include "test_conversion_run.moc"

// `varomel --batch` as a person or a script runs it: a child process with no display at all,
// the real converter script, real files in temporary folders.
#include "audio.h"
#include "BatchTesting.h"
#include "id3read.h"
#include "oggbytes.h"
#include "scratch.h"

#include <QTemporaryDir>
#include <QTest>

using namespace batchtest;
using namespace convtest;
using namespace Qt::Literals::StringLiterals;

class TestBatch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QDir().mkpath(path(u"album/disc 2"_s));
        VERIFY_RUN(makeVorbis(path(u"one.ogg"_s), {1.5}));
        VERIFY_RUN(setVorbisComments(path(u"one.ogg"_s),
                                     {u"TITLE=Erste Stunde"_s, u"ARTIST=Kapelle Nord"_s}));
        VERIFY_RUN(makeVorbis(path(u"album/two.ogg"_s), {1.0, 22050, 1}));
        VERIFY_RUN(makeVorbis(path(u"album/disc 2/three.ogg"_s), {2.0}));
        writeFile(path(u"bad.ogg"_s), "this is no Ogg stream");
        writeFile(path(u"album/notes.txt"_s), "not queued: another extension");
    }

    // Good files, a bad one and a folder tree; one job or two give the same MP3 files, the
    // same messages and the same exit status.
    void aMixedBatchConvertsTheGoodAndNamesTheBad_data() {
        QTest::addColumn<QString>("jobs");
        QTest::newRow("one job") << u"1"_s;
        QTest::newRow("two jobs") << u"2"_s;
    }
    void aMixedBatchConvertsTheGoodAndNamesTheBad() {
        QFETCH(QString, jobs);
        const QString out = path(u"out-"_s + jobs);
        const QString home = path(u"home-"_s + jobs);
        QVERIFY(QDir().mkpath(out));
        const Run batch = run(kProgram,
                              {u"--batch"_s, u"-o"_s, out, u"--jobs"_s, jobs, path(u"one.ogg"_s),
                               path(u"bad.ogg"_s), path(u"album"_s)},
                              {}, headless(home));
        QVERIFY2(batch.started && !batch.crashed, batch.describe().constData());
        QCOMPARE(batch.exitCode, 1);

        const QStringList lines = linesOf(batch.err);
        QCOMPARE(lines.constLast(), u"3 of 4 files converted into "_s + out + u"."_s);
        const QStringList failures = lines.filter(u"varomel: "_s);
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures[0].contains(path(u"bad.ogg"_s)) &&
                     failures[0].contains(u"bad.ogg is a text file, not an Ogg stream"_s) &&
                     !failures[0].contains(u"vesk"_s) && !failures[0].contains(u"/jobs/"_s),
                 qPrintable(failures[0]));

        const QMap<QString, QByteArray> made = contentsOf(out);
        QCOMPARE(made.keys(), (QStringList{u"one.mp3"_s, u"three.mp3"_s, u"two.mp3"_s}));
        const Mp3Tags tags = readMp3Tags(out + u"/one.mp3");
        QCOMPARE(tags.text.value(u"TIT2"_s), QStringList{u"Erste Stunde"_s});
        QCOMPARE(tags.text.value(u"TPE1"_s), QStringList{u"Kapelle Nord"_s});
        QVERIFY(mp3Seconds(out + u"/three.mp3"_s) > 1.9);
        // Every job's scratch folder is left empty, whichever job converted what.
        QCOMPARE(contentsOf(home + u"/.local/share/Varomel/jobs"_s).keys(), QStringList{});
        if (m_firstBatch.isEmpty())
            m_firstBatch = made;
        else
            QCOMPARE(made, m_firstBatch);
    }

    // What the converter passed over or repaired on a file it converted reaches the user: a
    // warning line per note, naming the input (never the scratch copy), and the closing line
    // counts the files with notes.
    void theConvertersNotesNameTheInput() {
        QDir().mkpath(path(u"noted"_s));
        const QString unpositioned = path(u"noted/no positions.ogg"_s);
        const QString latin1 = path(u"noted/latin1.ogg"_s);
        VERIFY_RUN(makeVorbis(latin1, {1.0}));
        writeFile(unpositioned, setGranules(readFile(latin1), -1, -1));
        QVERIFY(writeRawVorbisComments(latin1, {"ARTIST=Beyonc\xE9"}));
        const Run batch =
            run(kProgram, {u"--batch"_s, u"-o"_s, path(u"out-noted"_s), path(u"noted"_s)}, {},
                headless(path(u"home-noted"_s)));
        QVERIFY2(batch.started && !batch.crashed, batch.describe().constData());
        QCOMPARE(batch.exitCode, 0);
        const QStringList lines = linesOf(batch.err);
        QCOMPARE(lines.constLast(),
                 u"2 of 2 files converted into "_s + path(u"out-noted"_s) + u", 2 with notes."_s);
        const QStringList warnings = lines.filter(u"varomel: warning: "_s);
        QCOMPARE(warnings.size(), 2);
        QVERIFY2(!batch.err.contains("vesk."), batch.err.constData());
        for (const QString& warning : warnings) // the input's path, not its name again
            QVERIFY2(warning.count(u".ogg"_s) == 1, qPrintable(warning));
        QVERIFY2(warnings.filter(unpositioned).filter(u"could not be checked"_s).size() == 1,
                 batch.err.constData());
        QVERIFY2(warnings.filter(latin1).filter(u"Windows-1252"_s).size() == 1,
                 batch.err.constData());
    }

    // Two jobs, two inputs of one name: the one queued first keeps the MP3 even though the
    // other, much shorter, finishes first.
    void twoJobsKeepTheFirstQueuedOfTwoNamesakes() {
        QDir().mkpath(path(u"first"_s));
        QDir().mkpath(path(u"second"_s));
        VERIFY_RUN(makeVorbis(path(u"first/song.ogg"_s), {30.0}));
        VERIFY_RUN(makeVorbis(path(u"second/song.ogg"_s), {0.5}));
        const QString out = path(u"out-namesakes"_s);
        const Run batch = run(kProgram,
                              {u"--batch"_s, u"-o"_s, out, u"-j"_s, u"2"_s,
                               path(u"first/song.ogg"_s), path(u"second/song.ogg"_s)},
                              {}, headless(path(u"home-namesakes"_s)));
        QCOMPARE(batch.exitCode, 1);
        const QStringList failures = linesOf(batch.err).filter(u"varomel: "_s);
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures[0].contains(path(u"second/song.ogg"_s)) &&
                     failures[0].contains(path(u"first/song.ogg"_s)),
                 qPrintable(failures[0]));
        QVERIFY(mp3Seconds(out + u"/song.mp3"_s) > 29.0);
    }

    // -e takes several extensions, in one list or given again. With -e '*', what is plainly no
    // audio (a cover, notes, a playlist, an MP3) is passed over quietly and counted, and does
    // not fail the batch; a file named as audio is still reported when it is none.
    void extensionsChooseTheFilesAndEveryFileSkipsWhatIsNoAudio() {
        const QString mixed = path(u"mixed"_s);
        QVERIFY(QDir().mkpath(mixed));
        QVERIFY(QFile::copy(path(u"album/two.ogg"_s), mixed + u"/a.ogg"_s));
        QVERIFY(QFile::copy(path(u"album/two.ogg"_s), mixed + u"/b.oga"_s));
        writeFile(mixed + u"/cover.jpg"_s, "\xff\xd8\xff\xe0\x00\x10JFIF");
        writeFile(mixed + u"/notes.txt"_s, "recorded live");
        writeFile(mixed + u"/list.m3u"_s, "#EXTM3U\na.ogg\n");
        writeFile(mixed + u"/old.mp3"_s, QByteArray("ID3\x04\0\0\0\0\0\0", 10) + "\xff\xfb");
        const QString home = path(u"home-mixed"_s);
        const Run listed = run(kProgram,
                               {u"-b"_s, u"-e"_s, u"ogg,.txt"_s, u"-e"_s, u"oga"_s, u"-o"_s,
                                path(u"out-listed"_s), mixed},
                               {}, headless(home));
        QCOMPARE(listed.exitCode, 1);
        QCOMPARE(linesOf(listed.err).filter(u"varomel: "_s).size(), 1); // notes.txt, named
        QCOMPARE(linesOf(listed.err).constLast(),
                 u"2 of 3 files converted into "_s + path(u"out-listed"_s) + u"."_s);

        const Run every =
            run(kProgram, {u"-b"_s, u"-e"_s, u"*"_s, u"-o"_s, path(u"out-every"_s), mixed}, {},
                headless(home));
        QVERIFY2(every.exitCode == 0, every.describe().constData());
        QCOMPARE(linesOf(every.err).filter(u"varomel: "_s), QStringList{});
        QCOMPARE(linesOf(every.err).constLast(),
                 u"2 of 2 files converted into "_s + path(u"out-every"_s) + u", 4 passed over."_s);
        QCOMPARE(contentsOf(path(u"out-every"_s)).keys(), (QStringList{u"a.mp3"_s, u"b.mp3"_s}));

        writeFile(mixed + u"/broken.opus"_s, "this is no Ogg stream");
        const Run named =
            run(kProgram, {u"-b"_s, u"-e"_s, u"*"_s, u"-o"_s, path(u"out-named"_s), mixed}, {},
                headless(home));
        QCOMPARE(named.exitCode, 1);
        QCOMPARE(linesOf(named.err).constLast(),
                 u"2 of 3 files converted into "_s + path(u"out-named"_s) + u", 4 passed over."_s);
    }

    // The closing line names the folder the files went to, as an absolute path: a relative -o
    // is taken in the current folder, "~/" as the shell takes it (also where no shell
    // expanded it), and without -o the window's folder, said once at the start, with "~" and
    // relative folders in the home folder as the window takes them.
    void theClosingLineNamesTheOutputFolder() {
        const QString home = path(u"home-named"_s);
        const QString one = path(u"one.ogg"_s);
        const Run relative =
            run(kProgram, {u"-b"_s, u"-o"_s, u"out-relative"_s, one}, m_dir.path(), headless(home));
        QVERIFY2(relative.ok(), relative.describe().constData());
        QCOMPARE(linesOf(relative.err).constLast(),
                 u"1 of 1 files converted into "_s + path(u"out-relative"_s) + u"."_s);
        QVERIFY(QFile::exists(path(u"out-relative/one.mp3"_s)));

        const Run tilde =
            run(kProgram, {u"-b"_s, u"--output=~/x/out"_s, one}, m_dir.path(), headless(home));
        QVERIFY2(tilde.ok(), tilde.describe().constData());
        QCOMPARE(linesOf(tilde.err).constLast(),
                 u"1 of 1 files converted into "_s + home + u"/x/out."_s);
        QVERIFY(QFile::exists(home + u"/x/out/one.mp3"_s));

        QVERIFY(QDir().mkpath(home + u"/.config"_s));
        writeFile(home + u"/.config/Torvane.ini"_s, "[Varomel]\nText1=~/Desktop/out\n");
        const Run window = run(kProgram, {u"-b"_s, one}, m_dir.path(), headless(home));
        QVERIFY2(window.ok(), window.describe().constData());
        const QString used = home + u"/Desktop/out"_s;
        const QStringList lines = linesOf(window.err);
        QCOMPARE(lines.constFirst(),
                 u"varomel: no -o given: converting into the window's folder, "_s + used);
        QCOMPARE(lines.filter(u"window's folder"_s).size(), 1);
        QCOMPARE(lines.constLast(), u"1 of 1 files converted into "_s + used + u"."_s);
        QVERIFY(QFile::exists(used + u"/one.mp3"_s));
        QVERIFY(!QFile::exists(path(u"~"_s)));

        const Run update =
            run(kProgram, {u"-b"_s, u"-u"_s, u"-o"_s, used, one}, {}, headless(home));
        QVERIFY2(update.ok(), update.describe().constData());
        QCOMPARE(linesOf(update.err).constLast(),
                 u"0 converted, 0 failed, 1 up to date in "_s + used);
    }

    // Without --batch and without a display, the program says in one line what works there,
    // before any window system is touched, and ends as on a usage error.
    void withoutADisplayTheProgramPointsToBatch() {
        for (const QStringList& arguments : {QStringList{path(u"one.ogg"_s)}, QStringList{}}) {
            const Run window = run(kProgram, arguments, {}, headless(path(u"home-nodisplay"_s)));
            QVERIFY2(window.started && !window.crashed, window.describe().constData());
            QCOMPARE(window.exitCode, 2);
            const QStringList lines = linesOf(window.err);
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines[0].startsWith(u"varomel: "_s) && lines[0].contains(u"--batch"_s),
                     qPrintable(lines[0]));
            QVERIFY(window.out.isEmpty());
        }
    }

    // The launcher starts the program beside it, never one of that name in the current folder:
    // not when nothing lies beside it, nor when the system does not say where it lies (no
    // /proc, here hidden in a mount namespace of the test's own).
    void theLauncherStartsOnlyWhatLiesBesideIt() {
        const QString alone = path(u"launcher-alone"_s);
        const QString here = path(u"launcher-here"_s);
        QVERIFY(QDir().mkpath(alone) && QDir().mkpath(here));
        const QString launcher = alone + u"/varomel"_s;
        QVERIFY(QFile::copy(kProgram, launcher));
        const QString impostor = here + u"/varomel-batch"_s;
        writeFile(impostor, "#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n");
        QVERIFY(QFile::setPermissions(impostor,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const auto refused = [&](const Run& started) {
            QVERIFY2(started.started && started.exitCode == 1, started.describe().constData());
            QVERIFY2(started.err.startsWith("varomel: cannot "), started.err.constData());
            QVERIFY(!QFile::exists(here + u"/started"_s));
        };
        refused(run(launcher, {u"-b"_s, u"x.ogg"_s}, here, headless(path(u"home-launcher"_s))));

        const QStringList withoutProc{u"-Urm"_s, u"sh"_s, u"-c"_s,
                                      u"mount -t tmpfs none /proc && exec \"$0\" \"$@\""_s};
        if (!run(u"unshare"_s, withoutProc + QStringList{u"true"_s}).ok())
            QSKIP("no mount namespace of our own here to hide /proc in");
        refused(run(u"unshare"_s, withoutProc + QStringList{kProgram, u"-b"_s, u"x.ogg"_s}, here,
                    headless(path(u"home-launcher"_s))));
    }

    void aUsageErrorSaysWhatIsWrong_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing to convert")
            << QStringList{u"--batch"_s} << u"--batch needs at least one file or folder"_s;
        QTest::newRow("no jobs") << QStringList{u"--batch"_s, u"-j"_s, u"0"_s, u"x.ogg"_s}
                                 << u"--jobs needs a whole number from 1 to 64, not \"0\""_s;
        QTest::newRow("hundreds of jobs")
            << QStringList{u"--batch"_s, u"-j"_s, u"500"_s, u"x.ogg"_s}
            << u"--jobs needs a whole number from 1 to 64, not \"500\""_s;
        QTest::newRow("empty output folder")
            << QStringList{u"--batch"_s, u"-o"_s, u""_s, u"x.ogg"_s}
            << u"--output needs a folder name"_s;
        QTest::newRow("no time limit")
            << QStringList{u"--batch"_s, u"--timeout"_s, u"0"_s, u"x.ogg"_s}
            << u"--timeout needs a whole number from 1 to 604800, not \"0\""_s;
        QTest::newRow("unknown option")
            << QStringList{u"--batch"_s, u"--fast"_s, u"x.ogg"_s} << u"Unknown option 'fast'."_s;
        QTest::newRow("batch option in the window")
            << QStringList{u"--jobs"_s, u"2"_s, u"x.ogg"_s} << u"--jobs works with --batch only"_s;
        QTest::newRow("quality out of range")
            << QStringList{u"-b"_s, u"--quality"_s, u"10"_s, u"x.ogg"_s}
            << u"--quality needs a whole number from 0 to 9, not \"10\""_s;
        QTest::newRow("no such bit rate")
            << QStringList{u"-b"_s, u"--bitrate"_s, u"100"_s, u"x.ogg"_s}
            << u"--bitrate 100 is not a bit rate of MP3: use 32, 40, 48, 56, 64, 80, 96, 112, 128, "
               u"160, 192, 224, 256 or 320"_s;
        QTest::newRow("quality and bit rate")
            << QStringList{u"-b"_s, u"--quality"_s, u"0"_s, u"--bitrate"_s, u"128"_s, u"x.ogg"_s}
            << u"--quality (variable bit rate) and --bitrate (constant bit rate) exclude each other"_s;
        QTest::newRow("id3 version") << QStringList{u"-b"_s, u"--id3"_s, u"2.2"_s, u"x.ogg"_s}
                                     << u"--id3 needs 2.3 or 2.4, not \"2.2\""_s;
        QTest::newRow("update and no-clobber") << QStringList{u"-b"_s, u"-u"_s, u"-n"_s, u"x.ogg"_s}
                                               << u"--update and --no-clobber exclude each other"_s;
        QTest::newRow("unknown placeholder")
            << QStringList{u"-b"_s, u"--name"_s, u"{artist}/{titel}"_s, u"x.ogg"_s}
            << u"--name: unknown placeholder {titel} (known: {artist}, {albumartist}, {album}, "
               u"{title}, {track}, {disc}, {date}, {year}, {genre}, {folder}, {name})"_s;
        QTest::newRow("an empty extension in a list")
            << QStringList{u"-b"_s, u"-e"_s, u"ogg,"_s, u"x.ogg"_s}
            << u"--extension needs an extension, or * for all"_s;
        QTest::newRow("-0 without a list")
            << QStringList{u"-b"_s, u"-0"_s, u"x.ogg"_s} << u"-0 works with --files-from only"_s;
    }
    void aUsageErrorSaysWhatIsWrong() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const Run batch = run(kProgram, arguments, {}, headless(path(u"home-usage"_s)));
        QCOMPARE(batch.exitCode, 2);
        QCOMPARE(linesOf(batch.err),
                 (QStringList{u"varomel: "_s + message,
                              u"Try 'varomel --help' for more information."_s}));
        QVERIFY(batch.out.isEmpty());
    }

private:
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    static void writeFile(const QString& file, const QByteArray& bytes) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir m_dir;
    QMap<QString, QByteArray> m_firstBatch;
};

QTEST_GUILESS_MAIN(TestBatch)
#include "test_batch.moc"

// `varomel --batch` on a music library, as a person or a script runs it: folders kept, names
// from tags, only what changed converted again, lists from other tools, encoder choices; a
// child process with no display, the real converter script, real files.
#include "audio.h"
#include "BatchTesting.h"
#include "id3read.h"
#include "Sticks.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace convtest;
using batchtest::ExfatStick;
using batchtest::headless;
using batchtest::kProgram;
using batchtest::lastLine;
using namespace Qt::Literals::StringLiterals;

namespace {

// The files below a folder, relative to it, each with its modification time; the output
// folder's record aside.
QMap<QString, qint64> filesIn(const QString& folder) {
    QMap<QString, qint64> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName() == batchtest::kRecordName)
            continue;
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        files.insert(QDir(folder).relativeFilePath(path),
                     qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec);
    }
    return files;
}

// Moves a file's modification time `seconds` into the future, as an edit would.
void touchLater(const QString& path, int seconds) {
    struct stat info {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0);
    const utimbuf times{info.st_atime, std::time(nullptr) + seconds};
    QVERIFY(::utime(QFile::encodeName(path).constData(), &times) == 0);
}

} // namespace

class TestLibraryBatch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        for (const char* folder : {"lib/Nord/Erste", "lib/Sued/Erste", "lib/Sued/Zweite"})
            QVERIFY(QDir().mkpath(path(QString::fromLatin1(folder))));
        // The same file name in two albums: each keeps its own MP3.
        VERIFY_RUN(makeVorbis(path(u"lib/Nord/Erste/01 Intro.ogg"_s), {2.0}));
        VERIFY_RUN(setVorbisComments(
            path(u"lib/Nord/Erste/01 Intro.ogg"_s),
            {u"TITLE=Intro: Nord?"_s, u"ARTIST=AC/DC"_s, u"ALBUM=Erste"_s, u"TRACKNUMBER=1"_s}));
        VERIFY_RUN(makeVorbis(path(u"lib/Sued/Erste/01 Intro.ogg"_s), {3.0, 22050, 1}));
        VERIFY_RUN(setVorbisComments(path(u"lib/Sued/Erste/01 Intro.ogg"_s),
                                     {u"TITLE=Intro"_s, u"ARTIST=Süd"_s, u"ALBUM=Erste"_s}));
        VERIFY_RUN(makeVorbis(path(u"lib/Sued/Zweite/02 Lied.ogg"_s), {1.0}));
    }

    // The tree comes out as it went in, whole; a second --update run converts nothing and says
    // so; after one input changes, exactly that one is converted again; --no-clobber never
    // replaces.
    void aLibraryKeepsItsTreeAndConvertsOnlyWhatChanged() {
        const QString out = path(u"out-tree"_s);
        const QStringList batch{u"--batch"_s, u"-k"_s, u"-j"_s, u"2"_s, u"-o"_s, out};
        const Run first = runBatch(batch + QStringList{u"-u"_s, path(u"lib"_s)});
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(lastLine(first.err), u"3 converted, 0 failed, 0 up to date"_s);
        const QMap<QString, qint64> made = filesIn(out);
        QCOMPARE(made.keys(),
                 (QStringList{u"Nord/Erste/01 Intro.mp3"_s, u"Sued/Erste/01 Intro.mp3"_s,
                              u"Sued/Zweite/02 Lied.mp3"_s}));
        QVERIFY(qAbs(mp3Seconds(out + u"/Nord/Erste/01 Intro.mp3"_s) - 2.0) < 0.1);
        QVERIFY(qAbs(mp3Seconds(out + u"/Sued/Erste/01 Intro.mp3"_s) - 3.0) < 0.1);
        QCOMPARE(readMp3Tags(out + u"/Sued/Erste/01 Intro.mp3"_s).text.value(u"TPE1"_s),
                 QStringList{u"Süd"_s});

        const Run again = runBatch(batch + QStringList{u"-u"_s, path(u"lib"_s)});
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(lastLine(again.err), u"0 converted, 0 failed, 3 up to date"_s);
        QCOMPARE(filesIn(out), made);

        // Encoded again: new audio. (A file touched or retagged gets new tags only.)
        VERIFY_RUN(makeVorbis(path(u"lib/Sued/Erste/01 Intro.ogg"_s), {3.5, 22050, 1}));
        VERIFY_RUN(setVorbisComments(path(u"lib/Sued/Erste/01 Intro.ogg"_s),
                                     {u"TITLE=Intro"_s, u"ARTIST=Süd"_s, u"ALBUM=Erste"_s}));
        touchLater(path(u"lib/Sued/Erste/01 Intro.ogg"_s), 5);
        const Run changed = runBatch(batch + QStringList{u"-u"_s, path(u"lib"_s)});
        QCOMPARE(changed.exitCode, 0);
        QCOMPARE(lastLine(changed.err), u"1 converted, 0 failed, 2 up to date"_s);
        const QMap<QString, qint64> after = filesIn(out);
        for (const QString& mp3 : made.keys())
            QCOMPARE(after.value(mp3) != made.value(mp3), mp3 == u"Sued/Erste/01 Intro.mp3"_s);

        touchLater(path(u"lib/Nord/Erste/01 Intro.ogg"_s), 10);
        const Run kept = runBatch(batch + QStringList{u"-n"_s, path(u"lib"_s)});
        QCOMPARE(kept.exitCode, 0);
        QCOMPARE(lastLine(kept.err), u"0 converted, 0 failed, 3 already there"_s);
        QCOMPARE(filesIn(out), after);
    }

    // Names from tags holding "/", ":" and "?" are safe, also on a real exFAT stick. Two folder
    // arguments with the same tree below them: the file queued first keeps its MP3, the other
    // is reported.
    void namesFromTagsAreSafeOnAStick() {
        ExfatStick stick(path(u"exfat"_s));
        const QString out = stick.ready() ? stick.folder() : path(u"out-names"_s);
        const QStringList args{u"--batch"_s, u"--name"_s, u"{artist}/{album}/{track} {title}"_s,
                               u"-o"_s,      out,         path(u"lib"_s)};
        const Run dry = runBatch(args + QStringList{u"--dry-run"_s});
        QCOMPARE(dry.exitCode, 0);
        QCOMPARE(QString::fromUtf8(dry.out).split(u'\n', Qt::SkipEmptyParts).size(), 3);
        QVERIFY(dry.out.contains("AC_DC/Erste/01 Intro_ Nord_.mp3"));
        QCOMPARE(filesIn(out).size(), 0);

        const Run named = runBatch(args);
        QVERIFY2(named.exitCode == 0, named.err.constData());
        QCOMPARE(filesIn(out).keys(),
                 (QStringList{u"AC_DC/Erste/01 Intro_ Nord_.mp3"_s, u"Süd/Erste/00 Intro.mp3"_s,
                              u"Unknown Artist/Unknown Album/00 02 Lied.mp3"_s}));
        QVERIFY(qAbs(mp3Seconds(out + u"/AC_DC/Erste/01 Intro_ Nord_.mp3"_s) - 2.0) < 0.1);

        const Run clash = runBatch({u"--batch"_s, u"-k"_s, u"-o"_s, path(u"out-clash"_s),
                                    path(u"lib/Nord"_s), path(u"lib/Sued"_s)});
        QCOMPARE(clash.exitCode, 1);
        QVERIFY2(clash.err.contains(QFile::encodeName(path(u"lib/Sued/Erste/01 Intro.ogg"_s))) &&
                     clash.err.contains(QFile::encodeName(path(u"lib/Nord/Erste/01 Intro.ogg"_s))),
                 clash.err.constData());
        QCOMPARE(lastLine(clash.err), u"2 of 3 files converted."_s);
        if (!stick.ready())
            QSKIP("Checked on the local file system only: mounting an exFAT image needs root, "
                  "mkfs.exfat and mount.exfat-fuse");
    }

    // `find -print0 | varomel -0 --files-from -`: names holding a newline are taken whole, and
    // with --keep-folders a listed name keeps its folder below the current one (its MP3's name
    // made safe: the newline becomes "_").
    void aNulSeparatedListTakesAnyName() {
        const QString list = path(u"list"_s);
        QVERIFY(QDir().mkpath(list + u"/sub"_s));
        VERIFY_RUN(makeVorbis(list + u"/sub/two\nlines.ogg"_s, {1.0}));
        VERIFY_RUN(makeVorbis(list + u"/plain.ogg"_s, {1.0}));
        const QString out = path(u"out-list"_s);
        QProcess batch;
        batch.setProcessEnvironment(headless(path(u"home"_s)));
        batch.setWorkingDirectory(list);
        batch.start(kProgram, {u"-b"_s, u"-0"_s, u"--files-from"_s, u"-"_s, u"-k"_s, u"-o"_s, out});
        QVERIFY(batch.waitForStarted());
        batch.write(QByteArray("./sub/two\nlines.ogg\0sub\0plain.ogg\0", 34));
        batch.closeWriteChannel();
        QVERIFY(batch.waitForFinished(120000));
        QVERIFY2(batch.exitCode() == 0, batch.readAllStandardError().constData());
        QCOMPARE(filesIn(out).keys(), (QStringList{u"plain.mp3"_s, u"sub/two_lines.mp3"_s}));
    }

    // A file that fails leaves no folder behind for the MP3 it did not get: the folder is made
    // when an MP3 is delivered into it.
    void aFailedFileLeavesNoEmptyFolder() {
        const QString lib = path(u"lib-failing"_s);
        QVERIFY(QDir().mkpath(lib + u"/Leer/Ordner"_s));
        QFile text(lib + u"/Leer/Ordner/x.ogg"_s);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not audio\n");
        text.close();
        const QString out = path(u"out-failing"_s);
        const Run batch = runBatch({u"-b"_s, u"-k"_s, u"-o"_s, out, lib});
        QCOMPARE(batch.exitCode, 1);
        QVERIFY2(!QFileInfo::exists(out + u"/Leer"_s), batch.describe().constData());
    }

    // The encoder settings reach the converter script through its environment, and an inherited
    // value never does: a script edited by its owner that writes them into its "MP3".
    void encoderChoicesReachTheConverter_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("seen");
        // One file: it gets every core, unless --threads caps it.
        const QByteArray cores = QByteArray::number(QThread::idealThreadCount());
        QTest::newRow("none") << QStringList{} << "lame=[] id3=[] threads=[" + cores + "]";
        QTest::newRow("quality") << QStringList{u"--quality"_s, u"0"_s}
                                 << "lame=[-V 0] id3=[] threads=[" + cores + "]";
        QTest::newRow("bit rate and id3")
            << QStringList{u"--bitrate"_s, u"128"_s, u"--id3"_s, u"2.3"_s}
            << "lame=[-b 128 --cbr] id3=[2.3] threads=[" + cores + "]";
        QTest::newRow("threads") << QStringList{u"--threads"_s, u"1"_s}
                                 << QByteArray("lame=[] id3=[] threads=[1]");
    }
    void encoderChoicesReachTheConverter() {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, seen);
        const QString app = path(u"app-recording"_s);
        QDir().mkpath(app);
        QFile::remove(app + u"/varomel-batch"_s);
        QVERIFY(QFile::copy(QStringLiteral(VAROMEL_APP_DIR "/varomel-batch"),
                            app + u"/varomel-batch"_s));
        writeScript(app + u"/ogg2mp3.sh"_s,
                    "#!/bin/sh\nprintf 'lame=[%s] id3=[%s] threads=[%s]' "
                    "\"${VAROMEL_LAME_OPTIONS-}\" \"${VAROMEL_ID3_VERSION-}\" "
                    "\"${VAROMEL_THREADS-}\" >vesk.mp3\nrm -f vesk.nfo\n");
        QProcessEnvironment env = headless(path(u"home"_s));
        env.insert(u"VAROMEL_LAME_OPTIONS"_s, u"-b 8"_s);
        env.insert(u"VAROMEL_ID3_VERSION"_s, u"1.0"_s);
        env.insert(u"VAROMEL_MAX_THREADS"_s, u"1"_s); // a cap the batch was not given
        env.insert(u"VAROMEL_THREADS"_s, u"1"_s);
        const QString out = path(u"out-recording"_s);
        const Run batch = run(
            app + u"/varomel-batch"_s,
            options + QStringList{u"-o"_s, out, path(u"lib/Sued/Zweite/02 Lied.ogg"_s)}, {}, env);
        QVERIFY2(batch.ok(), batch.describe().constData());
        QFile made(out + u"/02 Lied.mp3"_s);
        QVERIFY(made.open(QIODevice::ReadOnly));
        QCOMPARE(made.readAll(), seen);
    }

    // With the real converter, the MP3's own header tells the encoder's settings.
    void qualityAndBitRateShowInTheHeader() {
        const QString out = path(u"out-quality"_s);
        const QString input = path(u"lib/Sued/Zweite/02 Lied.ogg"_s);
        const Run best =
            runBatch({u"-b"_s, u"--quality"_s, u"0"_s, u"-o"_s, out + u"/v0"_s, input});
        const Run constant =
            runBatch({u"-b"_s, u"--bitrate"_s, u"128"_s, u"-o"_s, out + u"/cbr"_s, input});
        const Run usual = runBatch({u"-b"_s, u"-o"_s, out + u"/v2"_s, input});
        for (const Run* batch : {&best, &constant, &usual})
            QVERIFY2(batch->ok(), batch->describe().constData());
        const LameHeader v0 = readLameHeader(out + u"/v0/02 Lied.mp3"_s);
        QVERIFY(v0.found && v0.vbr);
        QCOMPARE(v0.quality, 100);
        const LameHeader v2 = readLameHeader(out + u"/v2/02 Lied.mp3"_s);
        QVERIFY(v2.found && v2.vbr);
        QCOMPARE(v2.quality, 80);
        const LameHeader cbr = readLameHeader(out + u"/cbr/02 Lied.mp3"_s);
        QVERIFY(cbr.found && !cbr.vbr);
        QCOMPARE(cbr.firstFrameKbps, 128);
    }

private:
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    Run runBatch(const QStringList& args) const {
        return run(kProgram, args, {}, headless(path(u"home"_s)));
    }
    static void writeScript(const QString& file, const QByteArray& text) {
        QFile script(file);
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(text);
        script.setPermissions(script.permissions() | QFile::ExeOwner | QFile::ExeGroup |
                              QFile::ExeOther);
    }

    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestLibraryBatch)
#include "test_library_batch.moc"

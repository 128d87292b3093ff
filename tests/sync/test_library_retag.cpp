// `-u` on a library whose sources were retagged: the MP3 files get the new tags and keep their
// audio byte for byte, exactly as a fresh conversion tags them; a renamed MP3 moves; a killed
// run leaves every MP3 whole. A child process with no display, the real converter script,
// sources retagged by mutagen as a tagger would.
#include "audio.h"
#include "BatchTesting.h"
#include "id3read.h"
#include "oggbytes.h"

#include <csignal>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace convtest;
using batchtest::headless;
using batchtest::kProgram;
using batchtest::lastLine;
using batchtest::mp3sIn;
using namespace Qt::Literals::StringLiterals;

namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An MP3's bytes after its ID3v2 tag: its audio, the Xing/LAME frame first.
QByteArray audioIn(const QByteArray& bytes) {
    if (bytes.size() < 10 || !bytes.startsWith("ID3"))
        return bytes;
    qint64 size = 0;
    for (int i = 6; i < 10; ++i)
        size = size << 7 | (uchar(bytes[i]) & 0x7f);
    const bool footer = (uchar(bytes[5]) & 0x10) != 0;
    return bytes.mid(10 + size + (footer ? 10 : 0));
}

QByteArray audioOf(const QString& mp3) {
    return audioIn(readFile(mp3));
}

// Retags as a tagger does: `changes` are "FIELD=value" (set), "-FIELD" (removed) and
// "+cover=PNG" (a front cover, which lays the header pages out anew).
Run retag(const QString& ogg, const QStringList& changes) {
    static const char* script = R"(
import sys, base64, mutagen, mutagen.flac
f = mutagen.File(sys.argv[1])
for change in sys.argv[2:]:
    if change.startswith("+cover="):
        picture = mutagen.flac.Picture()
        picture.type, picture.mime = 3, "image/png"
        picture.data = open(change[len("+cover="):], "rb").read()
        f["METADATA_BLOCK_PICTURE"] = base64.b64encode(picture.write()).decode()
    elif change.startswith("-"):
        del f[change[1:]]
    else:
        name, value = change.split("=", 1)
        f[name] = value
f.save()
)";
    return run(u"/usr/bin/python3"_s,
               QStringList{u"-c"_s, QString::fromLatin1(script), ogg} + changes);
}

} // namespace

class TestLibraryRetag : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Two sources retagged (a title and a genre; a cover added and a field removed), one
    // encoded again with the same tags, one untouched: the retagged MP3s are what a fresh
    // conversion makes of the retagged sources, byte for byte, with the audio they had; the
    // untouched one keeps its bytes and time. Another ID3 version is new tags too.
    void retaggedSourcesGetNewTagsOnly() {
        const QString lib = path(u"lib"_s);
        QVERIFY(QDir().mkpath(lib + u"/Album"_s));
        const QStringList names{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
        for (const QString& name : names)
            VERIFY_RUN(makeTagged(lib + u"/Album/"_s + name + u".ogg"_s, name, {2.0}));
        const QString out = path(u"out"_s);
        const QStringList update{u"-b"_s, u"-u"_s, u"-k"_s, u"-o"_s, out, lib};
        const Run first = runBatch(update);
        QVERIFY2(first.ok(), first.err.constData());
        QMap<QString, QByteArray> before;
        for (const QString& name : names)
            before.insert(name, readFile(mp3(out, name)));
        const qint64 untouchedTime = QFileInfo(mp3(out, u"d"_s)).lastModified().toMSecsSinceEpoch();

        VERIFY_RUN(retag(source(u"a"_s), {u"TITLE=Neuer Titel"_s, u"GENRE=Marsch"_s}));
        const QString cover = path(u"cover.png"_s);
        QFile png(cover);
        QVERIFY(png.open(QIODevice::WriteOnly) &&
                png.write(drawPng(m_dir.path(), 300, u"teal"_s)) > 0);
        png.close();
        VERIFY_RUN(retag(source(u"b"_s), {u"+cover="_s + cover, u"-ARTIST"_s}));
        VERIFY_RUN(makeTagged(source(u"c"_s), u"c"_s, {2.5}));

        const Run dry = runBatch(update + QStringList{u"--dry-run"_s});
        QVERIFY2(dry.ok(), dry.err.constData());
        for (const QString& name : {u"a"_s, u"b"_s})
            QVERIFY2(
                dry.out.contains(
                    (source(name) + u" -> "_s + mp3(out, name) + u" (new tags only)\n"_s).toUtf8()),
                dry.out.constData());
        QVERIFY(
            dry.out.contains((source(u"c"_s) + u" -> "_s + mp3(out, u"c"_s) + u"\n"_s).toUtf8()));

        const Run second = runBatch(update);
        QVERIFY2(second.ok(), second.err.constData());
        QCOMPARE(lastLine(second.err), u"1 converted, 0 failed, 1 up to date, 2 retagged"_s);
        QCOMPARE(readFile(mp3(out, u"d"_s)), before.value(u"d"_s));
        QCOMPARE(QFileInfo(mp3(out, u"d"_s)).lastModified().toMSecsSinceEpoch(), untouchedTime);
        QVERIFY(audioOf(mp3(out, u"c"_s)) != audioIn(before.value(u"c"_s)));
        const QString fresh = path(u"fresh"_s);
        VERIFY_RUN(runBatch({u"-b"_s, u"-k"_s, u"-o"_s, fresh, lib}));
        for (const QString& name : {u"a"_s, u"b"_s}) {
            QCOMPARE(audioOf(mp3(out, name)), audioIn(before.value(name)));
            QCOMPARE(readFile(mp3(out, name)), readFile(mp3(fresh, name)));
        }
        const Mp3Tags a = readMp3Tags(mp3(out, u"a"_s));
        QCOMPARE(a.text.value(u"TIT2"_s), QStringList{u"Neuer Titel"_s});
        QCOMPARE(a.text.value(u"TCON"_s), QStringList{u"Marsch"_s});
        const Mp3Tags b = readMp3Tags(mp3(out, u"b"_s));
        QVERIFY(!b.text.contains(u"TPE1"_s));
        QCOMPARE(b.pictures.size(), 1);

        const Run again = runBatch(update);
        QCOMPARE(lastLine(again.err), u"0 converted, 0 failed, 4 up to date"_s);
        const Run v23 = runBatch(QStringList{u"--id3"_s, u"2.3"_s} + update);
        QVERIFY2(v23.ok(), v23.err.constData());
        QCOMPARE(lastLine(v23.err), u"0 converted, 0 failed, 0 up to date, 4 retagged"_s);
        const QString fresh23 = path(u"fresh23"_s);
        VERIFY_RUN(runBatch({u"-b"_s, u"--id3"_s, u"2.3"_s, u"-k"_s, u"-o"_s, fresh23, lib}));
        for (const QString& name : names)
            QCOMPARE(readFile(mp3(out, name)), readFile(mp3(fresh23, name)));
    }

    // The audio is kept, not encoded again: a long file encoded on two threads is laid out
    // otherwise than on one, and after a retag run on one thread it still has the first.
    void theAudioIsKeptNotEncodedAgain() {
        const QString lib = path(u"lib-long"_s);
        QVERIFY(QDir().mkpath(lib));
        const QString ogg = lib + u"/long.ogg"_s;
        VERIFY_RUN(makeVorbis(ogg, {40.0}));
        const QString out = path(u"out-long"_s);
        const QStringList update{u"-b"_s, u"-u"_s, u"-j"_s, u"1"_s, u"-o"_s, out, lib};
        VERIFY_RUN(runBatch(update + QStringList{u"--threads"_s, u"2"_s}));
        const QByteArray audio = audioOf(out + u"/long.mp3"_s);
        VERIFY_RUN(retag(ogg, {u"TITLE=Lang"_s}));
        const Run retagged = runBatch(update + QStringList{u"--threads"_s, u"1"_s});
        QCOMPARE(lastLine(retagged.err), u"0 converted, 0 failed, 0 up to date, 1 retagged"_s);
        QVERIFY(audioOf(out + u"/long.mp3"_s) == audio);
        QCOMPARE(readMp3Tags(out + u"/long.mp3"_s).text.value(u"TIT2"_s), QStringList{u"Lang"_s});
    }

    // --name: new tags that rename the MP3 move it, audio kept, its old name gone (and an
    // emptied folder with it); --delete then finds nothing stale.
    void newTagsMoveANamedMp3() {
        const QString lib = path(u"lib-named"_s);
        QVERIFY(QDir().mkpath(lib));
        const QString ogg = lib + u"/x.ogg"_s;
        VERIFY_RUN(makeVorbis(ogg, {2.0}));
        VERIFY_RUN(setVorbisComments(ogg, {u"TITLE=Alt"_s, u"ARTIST=Band"_s}));
        const QString out = path(u"out-named"_s);
        const QStringList update{u"-b"_s, u"-u"_s, u"--name"_s, u"{artist}/{title}"_s,
                                 u"-o"_s, out,     lib};
        VERIFY_RUN(runBatch(update));
        const QByteArray audio = audioOf(out + u"/Band/Alt.mp3"_s);
        QVERIFY(!audio.isEmpty());

        VERIFY_RUN(retag(ogg, {u"TITLE=Neu"_s, u"ARTIST=Andere"_s}));
        const Run dry = runBatch(update + QStringList{u"--dry-run"_s});
        QVERIFY2(dry.out.contains("Andere/Neu.mp3 (new tags only, moved from Band/Alt.mp3)"),
                 dry.out.constData());
        const Run moved = runBatch(update);
        QVERIFY2(moved.ok(), moved.err.constData());
        QCOMPARE(lastLine(moved.err), u"0 converted, 0 failed, 0 up to date, 1 retagged"_s);
        QCOMPARE(mp3sIn(out), QStringList{u"Andere/Neu.mp3"_s});
        QVERIFY(!QFileInfo::exists(out + u"/Band"_s));
        QCOMPARE(audioOf(out + u"/Andere/Neu.mp3"_s), audio);
        QCOMPARE(readMp3Tags(out + u"/Andere/Neu.mp3"_s).text.value(u"TIT2"_s),
                 QStringList{u"Neu"_s});

        const Run deleting = runBatch(update + QStringList{u"--delete"_s});
        QVERIFY2(deleting.ok(), deleting.err.constData());
        QCOMPARE(lastLine(deleting.err), u"0 converted, 0 failed, 1 up to date"_s);
        QCOMPARE(mp3sIn(out), QStringList{u"Andere/Neu.mp3"_s});
    }

    // Killed outright in the middle of a retag run, a batch leaves each MP3 as it was or as
    // the retag makes it, never anything between; the next -u retags the rest, and says of
    // none that it was changed after it was made.
    void aKilledRetagLeavesEveryMp3Whole() {
        const QString lib = path(u"lib-killed"_s);
        QVERIFY(QDir().mkpath(lib));
        constexpr int kFiles = 10;
        QStringList sources;
        for (int i = 0; i < kFiles; ++i) {
            sources << lib + u"/t"_s + QString::number(i) + u".ogg"_s;
            VERIFY_RUN(makeVorbis(sources.last(), {1.0}));
            VERIFY_RUN(setVorbisComments(sources.last(), {u"TITLE=Alt "_s + QString::number(i)}));
        }
        const QString out = path(u"out-killed"_s);
        const QStringList update{u"-b"_s, u"-u"_s, u"-o"_s, out, lib};
        VERIFY_RUN(runBatch(update));
        QMap<QString, QByteArray> old;
        for (const QString& mp3 : mp3sIn(out))
            old.insert(mp3, readFile(out + u'/' + mp3));
        for (int i = 0; i < kFiles; ++i)
            VERIFY_RUN(retag(sources[i], {u"TITLE=Neu "_s + QString::number(i)}));
        const QString fresh = path(u"fresh-killed"_s);
        VERIFY_RUN(runBatch({u"-b"_s, u"-o"_s, fresh, lib}));

        QProcess batch;
        batch.setProcessEnvironment(headless(path(u"home"_s)));
        batch.start(kProgram, QStringList{u"-p"_s, u"200"_s} + update);
        QVERIFY(batch.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        while (changedIn(out, old) < 3 && waited.elapsed() < 30'000)
            QThread::msleep(5);
        batchtest::signalProgram(batch, SIGKILL);
        QVERIFY(batch.waitForFinished());
        const int changed = changedIn(out, old);
        QVERIFY2(changed >= 3 && changed < kFiles, qPrintable(QString::number(changed)));
        for (const QString& mp3 : old.keys()) {
            const QByteArray now = readFile(out + u'/' + mp3);
            QVERIFY2(now == old.value(mp3) || now == readFile(fresh + u'/' + mp3), qPrintable(mp3));
        }

        const Run next = runBatch(update);
        QVERIFY2(next.ok() && !next.err.contains("changed after it was made"),
                 next.err.constData());
        QCOMPARE(lastLine(next.err), u"0 converted, 0 failed, "_s + QString::number(changed) +
                                         u" up to date, "_s + QString::number(kFiles - changed) +
                                         u" retagged"_s);
        for (const QString& mp3 : old.keys())
            QCOMPARE(readFile(out + u'/' + mp3), readFile(fresh + u'/' + mp3));
    }

private:
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    QString source(const QString& name) const { return path(u"lib/Album/"_s + name + u".ogg"_s); }
    static QString mp3(const QString& out, const QString& name) {
        return out + u"/Album/"_s + name + u".mp3"_s;
    }
    static Run makeTagged(const QString& ogg, const QString& name, const Sound& sound) {
        const Run made = makeVorbis(ogg, sound);
        if (!made.ok())
            return made;
        return setVorbisComments(ogg, {u"TITLE=Titel "_s + name, u"ARTIST=Kapelle"_s,
                                       u"ALBUM=Album"_s, u"TRACKNUMBER=1"_s});
    }
    // How many of the MP3 files differ from their bytes in `old`.
    static int changedIn(const QString& out, const QMap<QString, QByteArray>& old) {
        int changed = 0;
        for (auto it = old.cbegin(); it != old.cend(); ++it)
            changed += readFile(out + u'/' + it.key()) != it.value() ? 1 : 0;
        return changed;
    }
    Run runBatch(const QStringList& args) const {
        return run(kProgram, args, {}, headless(path(u"home"_s)));
    }

    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestLibraryRetag)
#include "test_library_retag.moc"

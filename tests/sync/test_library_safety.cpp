// What a library batch must never do: remove or replace a file it cannot prove it made and
// nobody changed since. --delete on a library it cannot see whole or that is partly away (a
// link to a disk that is not there, an unmounted disk inside it), a crafted record row, an
// MP3 the person edited, the same library reached through a link or copied, another person's
// library with the same layout, batches that run at once, a dry run. Real files and the real
// converter, runs as an unprivileged user where permissions must bite.
#include "audio.h"
#include "BatchTesting.h"
#include "scratch.h"

#include <csignal>
#include <QCryptographicHash>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

using namespace batchtest;
using namespace convtest;
using namespace Qt::Literals::StringLiterals;

namespace {

// Each file of a folder tree with its bytes' digest and its time, and the folder's own time:
// what a look that may change nothing must leave as it was.
QMap<QString, QByteArray> stateOf(const QString& folder) {
    QMap<QString, QByteArray> state;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList paths{folder};
    while (it.hasNext())
        paths << it.next();
    for (const QString& path : paths) {
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        QByteArray line = QByteArray::number(qint64(info.st_mtim.tv_sec)) + '.' +
                          QByteArray::number(qint64(info.st_mtim.tv_nsec));
        QFile file(path);
        if (S_ISREG(info.st_mode) && file.open(QIODevice::ReadOnly))
            line += ' ' + QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
        state.insert(QDir(folder).relativeFilePath(path), line);
    }
    return state;
}

quint64 deviceOf(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_dev;
}

} // namespace

class TestLibrarySafety : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // Runs as another user must reach the test's files.
        QVERIFY(openToEveryone(m_dir.path(), true));
        VERIFY_RUN(makeVorbis(path(u"tone.ogg"_s), {0.5}));
        VERIFY_RUN(makeVorbis(path(u"other.ogg"_s), {0.7}));
    }

    // A part of the library that cannot be read, a folder not named in the run and an input
    // folder that holds none of its files (an unmounted share) remove nothing; what could not
    // be read turns --delete off with a line and status 1.
    void deleteRemovesNothingItCannotSee() {
        const QString lib = library(u"seen"_s, {u"Open/a.ogg"_s, u"Closed/b.ogg"_s});
        const QString other = library(u"seen-other"_s, {u"c.ogg"_s});
        const QString out = writableFolder(u"out-seen"_s);
        QVERIFY(asUser({u"-b"_s, u"-u"_s, u"-k"_s, u"-o"_s, out, lib, other}).ok());
        QCOMPARE(mp3sIn(out), (QStringList{u"Closed/b.mp3"_s, u"Open/a.mp3"_s, u"c.mp3"_s}));

        QVERIFY(QFile::setPermissions(lib + u"/Closed"_s, QFile::ReadOwner | QFile::ExeOwner));
        const Run closed = asUser({u"-b"_s, u"-u"_s, u"--delete"_s, u"-k"_s, u"-o"_s, out, lib});
        QCOMPARE(closed.exitCode, 1);
        QVERIFY2(failuresIn(closed.err).filter(u"--delete skipped: "_s).size() == 1,
                 closed.err.constData());
        QVERIFY(openToEveryone(lib + u"/Closed"_s, false));
        QCOMPARE(mp3sIn(out), (QStringList{u"Closed/b.mp3"_s, u"Open/a.mp3"_s, u"c.mp3"_s}));

        // The other library's source was not named: its MP3 stays. A missing input is an
        // error of reading, not a deletion.
        const Run missing = asUser(
            {u"-b"_s, u"-u"_s, u"--delete"_s, u"-k"_s, u"-o"_s, out, lib, path(u"not-there"_s)});
        QCOMPARE(missing.exitCode, 1);
        QVERIFY2(missing.err.contains("--delete skipped: "), missing.err.constData());
        QCOMPARE(mp3sIn(out), (QStringList{u"Closed/b.mp3"_s, u"Open/a.mp3"_s, u"c.mp3"_s}));

        // What an unmounted disk leaves: the folder, empty.
        QVERIFY(QDir(lib).removeRecursively() && QDir().mkpath(lib));
        const Run empty = asUser({u"-b"_s, u"-u"_s, u"--delete"_s, u"-k"_s, u"-o"_s, out, lib});
        QCOMPARE(empty.exitCode, 1);
        QVERIFY2(empty.err.contains("holds none of the files the record knows there"),
                 empty.err.constData());
        QCOMPARE(mp3sIn(out), (QStringList{u"Closed/b.mp3"_s, u"Open/a.mp3"_s, u"c.mp3"_s}));

        // One file deleted for real, the rest of the library there: its MP3 goes, within the
        // cap of --max-delete, and the other library's stays.
        QVERIFY(QDir().mkpath(lib + u"/Open"_s));
        QVERIFY(QFile::copy(path(u"tone.ogg"_s), lib + u"/Open/a.ogg"_s));
        const Run capped = asUser({u"-b"_s, u"-u"_s, u"--delete"_s, u"-k"_s, u"--max-delete"_s,
                                   u"0"_s, u"-o"_s, out, lib});
        QCOMPARE(capped.exitCode, 1);
        QVERIFY2(capped.err.contains("--max-delete 0: 1 more MP3 files were not removed"),
                 capped.err.constData());
        QCOMPARE(mp3sIn(out).size(), 3);
        const Run gone = asUser({u"-b"_s, u"-u"_s, u"--delete"_s, u"-k"_s, u"-o"_s, out, lib});
        QVERIFY2(gone.ok(), gone.err.constData());
        QCOMPARE(mp3sIn(out), (QStringList{u"Open/a.mp3"_s, u"c.mp3"_s}));
    }

    // A part of the library that is away is never taken for deleted: a link to a disk that is
    // not there is an error of reading that names the link (--delete off, status 1, dry run
    // too); a folder that is a file now, and a disk mounted inside the library and taken
    // away, are said once each, and their MP3 files stay. The disk back under another device
    // number is no disk away.
    void deleteKeepsWhatIsAway() {
        const QString lib = library(u"away"_s, {u"Home/Live/b.ogg"_s});
        const QString disk = library(u"away-disk/music"_s, {u"F0/1.ogg"_s, u"F0/2.ogg"_s});
        QVERIFY(QFile::link(disk, lib + u"/Ext"_s));
        const QString out = path(u"out-away"_s);
        QVERIFY(runBatch({u"-b"_s, u"-u"_s, u"-k"_s, u"-o"_s, out, lib}).ok());
        const QStringList made{u"Ext/F0/1.mp3"_s, u"Ext/F0/2.mp3"_s, u"Home/Live/b.mp3"_s};
        QCOMPARE(mp3sIn(out), made);

        QVERIFY(QDir().rename(disk, disk + u"-unplugged"_s));
        const QByteArray named = "The link \"" + (lib + u"/Ext\" leads to \""_s + disk).toUtf8();
        for (const QStringList& look :
             {QStringList{u"--delete"_s}, {u"--delete"_s, u"--dry-run"_s}}) {
            const Run away = runBatch(QStringList{u"-b"_s, u"-u"_s, u"-k"_s} + look +
                                      QStringList{u"-o"_s, out, lib});
            QCOMPARE(away.exitCode, 1);
            QVERIFY2(away.err.contains(named) && away.err.contains("--delete skipped: "),
                     away.err.constData());
            QVERIFY2(!away.out.contains("remove"), away.out.constData());
            QCOMPARE(mp3sIn(out), made);
        }
        QVERIFY(QDir().rename(disk + u"-unplugged"_s, disk));

        QVERIFY(QDir(lib + u"/Home"_s).removeRecursively() && writeFile(lib + u"/Home"_s, "x"));
        const Run file = runBatch({u"-b"_s, u"-u"_s, u"-k"_s, u"--delete"_s, u"-o"_s, out, lib});
        QCOMPARE(file.exitCode, 1);
        QCOMPARE(failuresIn(file.err).filter(u"--delete skipped for "_s),
                 QStringList{u"varomel: --delete skipped for "_s + lib +
                             u"/Home: it is a file now, not the folder of the files the record "
                             u"knows there; nothing made from them is removed"_s});
        QCOMPARE(mp3sIn(out), made);
        QVERIFY(QFile::remove(lib + u"/Home"_s));
        QVERIFY(QDir().mkpath(lib + u"/Home/Live"_s));
        QVERIFY(QFile::copy(path(u"tone.ogg"_s), lib + u"/Home/Live/b.ogg"_s));

        if (::geteuid() != 0)
            QSKIP("mounting a disk inside the library needs root");
        const QString mount = lib + u"/Mnt"_s;
        QVERIFY(QDir().mkpath(mount));
        VERIFY_RUN(run(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"varomel-test"_s, mount}));
        auto unmount = qScopeGuard([&mount] { run(u"umount"_s, {mount}); });
        QVERIFY(QDir().mkpath(mount + u"/Sub"_s));
        QVERIFY(QFile::copy(path(u"tone.ogg"_s), mount + u"/m.ogg"_s));
        QVERIFY(QFile::copy(path(u"tone.ogg"_s), mount + u"/Sub/n.ogg"_s));
        QVERIFY(runBatch({u"-b"_s, u"-u"_s, u"-k"_s, u"-o"_s, out, lib}).ok());
        const QStringList mounted = mp3sIn(out);
        QCOMPARE(mounted.size(), 5);
        const quint64 before = deviceOf(mount);
        VERIFY_RUN(run(u"umount"_s, {mount}));
        const Run unmounted =
            runBatch({u"-b"_s, u"-u"_s, u"-k"_s, u"--delete"_s, u"-o"_s, out, lib});
        QCOMPARE(unmounted.exitCode, 1);
        QCOMPARE(failuresIn(unmounted.err).filter(u"--delete skipped for "_s + mount + u':').size(),
                 1);
        QCOMPARE(mp3sIn(out), mounted);

        // The disk comes back under another device number, without one of its files: the
        // record's files are in sight there, so the missing one is gone.
        const QString holder = path(u"holds-the-number"_s);
        QVERIFY(QDir().mkpath(holder));
        VERIFY_RUN(run(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"varomel-test"_s, holder}));
        auto release = qScopeGuard([&holder] { run(u"umount"_s, {holder}); });
        VERIFY_RUN(run(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"varomel-test"_s, mount}));
        QVERIFY(deviceOf(mount) != before);
        QVERIFY(QFile::copy(path(u"tone.ogg"_s), mount + u"/m.ogg"_s));
        const Run back = runBatch({u"-b"_s, u"-u"_s, u"-k"_s, u"--delete"_s, u"-o"_s, out, lib});
        QVERIFY2(back.ok(), back.err.constData());
        QStringList left = mounted;
        left.removeAll(u"Mnt/Sub/n.mp3"_s);
        QCOMPARE(mp3sIn(out), left);
    }

    // A folder argument that holds new files and none of the sources the record knows there
    // is no unmounted disk: those sources are gone, so their names are free for the new ones,
    // and --delete says nothing of a disk; a source renamed and one deleted lose their MP3s,
    // with no word of --delete being skipped.
    void aFolderOfNewFilesFreesTheNamesOfItsGoneSources() {
        const QString moved = library(u"moved"_s, {u"a.ogg"_s, u"b.ogg"_s});
        const QString movedOut = path(u"out-moved"_s);
        QVERIFY(runBatch({u"-b"_s, u"-u"_s, u"-o"_s, movedOut, moved}).ok());
        QVERIFY(QFile::rename(moved + u"/a.ogg"_s, moved + u"/c.ogg"_s));
        QVERIFY(QFile::remove(moved + u"/b.ogg"_s));
        const Run mirrored = runBatch({u"-b"_s, u"-u"_s, u"--delete"_s, u"-o"_s, movedOut, moved});
        QVERIFY2(mirrored.ok() && failuresIn(mirrored.err).isEmpty(), mirrored.err.constData());
        QCOMPARE(linesOf(mirrored.out).size(), 2);
        QCOMPARE(mp3sIn(movedOut), QStringList{u"c.mp3"_s});

        const QString lib = library(u"renewed"_s, {u"a.ogg"_s});
        VERIFY_RUN(setVorbisComments(lib + u"/a.ogg"_s, {u"TITLE=Song"_s}));
        const QString out = path(u"out-renewed"_s);
        const QStringList named{u"-b"_s, u"-u"_s, u"--name"_s, u"{title}"_s, u"-o"_s, out, lib};
        QVERIFY(runBatch(named).ok());
        const QMap<QString, QByteArray> before = contentsOf(out);

        QVERIFY(QFile::copy(path(u"other.ogg"_s), lib + u"/b.ogg"_s));
        VERIFY_RUN(setVorbisComments(lib + u"/b.ogg"_s, {u"TITLE=Song"_s}));
        QVERIFY(QFile::remove(lib + u"/a.ogg"_s));
        const Run renewed = runBatch(named + QStringList{u"--delete"_s});
        QVERIFY2(renewed.ok(), renewed.err.constData());
        QVERIFY2(failuresIn(renewed.err).isEmpty(), renewed.err.constData());
        QCOMPARE(lastLine(renewed.err), u"1 converted, 0 failed, 0 up to date"_s);
        QCOMPARE(mp3sIn(out), QStringList{u"Song.mp3"_s});
        QVERIFY(contentsOf(out) != before);
    }

    // A record row that leads out of the output folder is said and never acted on, and a
    // file that is not an MP3 of the source at its new name keeps the old MP3.
    void aRecordRowNeverLeadsOutside() {
        const QString lib = library(u"crafted"_s, {u"song.ogg"_s});
        const QString out = path(u"out-crafted"_s);
        QVERIFY(runBatch({u"-b"_s, u"-u"_s, u"-o"_s, out, lib}).ok());
        const QString victim = path(u"victim/notes.txt"_s);
        QVERIFY(QDir().mkpath(path(u"victim"_s)) && writeFile(victim, "keep me"));
        struct stat info {};
        QVERIFY(::stat(QFile::encodeName(victim).constData(), &info) == 0);
        const QString row =
            u"INSERT INTO mp3 (key, path, source, source_size, source_mtime_ns, source_device, "
            u"source_inode, encoder, id3, pattern, mp3_size, mp3_mtime_ns, delivered_ns) VALUES "
            u"(CAST('../victim/notes.txt' AS BLOB), CAST('../victim/notes.txt' AS BLOB), "
            u"CAST('"_s +
            lib + u"/gone.ogg' AS BLOB), 1, 1, 0, 0, '', '', '', " + QString::number(info.st_size) +
            u", " +
            QString::number(qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec) +
            u", 1);";
        VERIFY_RUN(run(u"sqlite3"_s, {out + u'/' + kRecordName, row}));
        const Run crafted = runBatch({u"-b"_s, u"-u"_s, u"--delete"_s, u"-o"_s, out, lib});
        QVERIFY2(QString::fromUtf8(crafted.err).count(u"names no file below the output folder"_s) ==
                     1,
                 crafted.err.constData());
        QCOMPARE(readFile(victim), QByteArray("keep me"));

        // The pattern changes, and the new name is held by a newer note of the person's.
        VERIFY_RUN(setVorbisComments(lib + u"/song.ogg"_s, {u"TITLE=Morning"_s}));
        QTest::qWait(20);
        QVERIFY(writeFile(out + u"/Morning.mp3"_s, "not an MP3 at all"));
        const Run renamed = runBatch(
            {u"-b"_s, u"-u"_s, u"--delete"_s, u"--name"_s, u"{title}"_s, u"-o"_s, out, lib});
        QCOMPARE(readFile(out + u"/Morning.mp3"_s), QByteArray("not an MP3 at all"));
        QVERIFY2(QFile::exists(out + u"/song.mp3"_s), renamed.err.constData());
    }

    // While the record cannot be written (here: another user's, read-only to this one), an
    // MP3 there is not replaced by one the record would not know, which the next run would
    // take for the person's and never make again; the next run that can write the record
    // makes it.
    void aRecordThatCannotBeWrittenKeepsItsMp3s() {
        const QString lib = library(u"unwritable"_s, {u"song.ogg"_s});
        const QString out = writableFolder(u"out-unwritable"_s);
        // Made writable for everyone as it is made: a change of its permissions afterwards
        // would be a change of the MP3 (its change time), which -u leaves alone.
        VERIFY_RUN(run(u"sh"_s,
                       {u"-c"_s, u"umask 0 && exec \"$0\" \"$@\""_s, kProgram, u"-b"_s, u"-u"_s,
                        u"-o"_s, out, lib},
                       {}, headless(path(u"home"_s))));
        const QByteArray made = readFile(out + u"/song.mp3"_s);
        VERIFY_RUN(makeVorbis(lib + u"/song.ogg"_s, {0.9}));
        QVERIFY(openToEveryone(lib + u"/song.ogg"_s, false));

        const Run locked = asUser({u"-b"_s, u"-u"_s, u"-o"_s, out, lib});
        QCOMPARE(locked.exitCode, 1);
        QVERIFY2(locked.err.contains("the next run with -u makes it"), locked.err.constData());
        QCOMPARE(readFile(out + u"/song.mp3"_s), made);

        const Run next = runBatch({u"-b"_s, u"-u"_s, u"-o"_s, out, lib});
        QVERIFY2(next.ok(), next.err.constData());
        QCOMPARE(lastLine(next.err), u"1 converted, 0 failed, 0 up to date"_s);
        QVERIFY(readFile(out + u"/song.mp3"_s) != made);
    }

    // An MP3 the person changed after it was made (retagged) is never replaced by -u, even
    // when its source changed: it is said and counted. Settings spelled at their default are
    // the same settings.
    void updateKeepsWhatThePersonChanged() {
        const QString lib = library(u"edits"_s, {u"song.ogg"_s});
        const QString out = path(u"out-edits"_s);
        QVERIFY(runBatch({u"-b"_s, u"-u"_s, u"-o"_s, out, lib}).ok());
        const Run spelled = runBatch(
            {u"-b"_s, u"-u"_s, u"--quality"_s, u"2"_s, u"--id3"_s, u"2.4"_s, u"-o"_s, out, lib});
        QCOMPARE(lastLine(spelled.err), u"0 converted, 0 failed, 1 up to date"_s);

        QFile mp3(out + u"/song.mp3"_s);
        QVERIFY(mp3.open(QIODevice::Append) && mp3.write("retagged") == 8);
        mp3.close();
        const QByteArray edited = readFile(out + u"/song.mp3"_s);
        QTest::qWait(20);
        VERIFY_RUN(setVorbisComments(lib + u"/song.ogg"_s, {u"TITLE=New"_s}));
        const Run update = runBatch({u"-b"_s, u"-u"_s, u"-o"_s, out, lib});
        QVERIFY2(update.ok(), update.err.constData());
        QVERIFY2(update.err.contains("was changed after it was made; left as it is"),
                 update.err.constData());
        QCOMPARE(lastLine(update.err),
                 u"0 converted, 0 failed, 0 up to date, 1 changed after they were made"_s);
        QCOMPARE(readFile(out + u"/song.mp3"_s), edited);
    }

    // An MP3 edited in place by a tagger that keeps the file's size and time is still an edit:
    // -u keeps it when its source has new tags, and --delete keeps it when its source is gone.
    // Only a file system that keeps the change time shows it.
    void anEditThatKeepsSizeAndTimeIsSeen() {
        // The output folder on ext4 or tmpfs: the test folder where it is on one, else a tmpfs
        // mounted for the test.
        const QString out = path(u"out-in-place"_s);
        QVERIFY(QDir().mkpath(out));
        struct statfs system {};
        QVERIFY(::statfs(QFile::encodeName(out).constData(), &system) == 0);
        const bool mount = system.f_type != 0xEF53 && system.f_type != 0x01021994;
        if (mount && ::geteuid() != 0)
            QSKIP("the test folder is on neither ext4 nor tmpfs, and mounting a tmpfs needs root");
        if (mount)
            VERIFY_RUN(run(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"tmpfs"_s, out}));
        const auto unmount = qScopeGuard([&] {
            if (mount)
                run(u"umount"_s, {out});
        });
        const QString lib = library(u"in-place"_s, {u"song.ogg"_s, u"keep.ogg"_s});
        const QString mp3 = out + u"/song.mp3"_s;
        QVERIFY(runBatch({u"-b"_s, u"-u"_s, u"-o"_s, out, lib}).ok());
        // A changed permission and a hard link (a backup's snapshot) move the change time,
        // not the bytes: that MP3 is still the one delivered, and gets its source's new tags.
        const QString kept = out + u"/keep.mp3"_s;
        const QByteArray delivered = readFile(kept);
        QVERIFY(QFile::setPermissions(kept, QFile::ReadOwner | QFile::WriteOwner));
        VERIFY_RUN(run(u"ln"_s, {kept, out + u"/keep.snapshot"_s}));
        VERIFY_RUN(setVorbisComments(lib + u"/keep.ogg"_s, {u"TITLE=Kept"_s}));
        VERIFY_RUN(run(u"cp"_s, {u"-p"_s, mp3, path(u"in-place-times"_s)}));
        QFile file(mp3);
        QVERIFY(file.open(QIODevice::ReadWrite) && file.seek(file.size() - 4) &&
                file.write("edit") == 4);
        file.close();
        VERIFY_RUN(run(u"touch"_s, {u"-r"_s, path(u"in-place-times"_s), mp3}));
        const QByteArray edited = readFile(mp3);

        VERIFY_RUN(setVorbisComments(lib + u"/song.ogg"_s, {u"TITLE=New"_s}));
        const Run update = runBatch({u"-b"_s, u"-u"_s, u"-o"_s, out, lib});
        QVERIFY2(update.ok() && update.err.contains("was changed after it was made; left as it is"),
                 update.err.constData());
        QCOMPARE(readFile(mp3), edited);
        QVERIFY2(!update.err.contains("keep.mp3 was changed") && readFile(kept) != delivered,
                 update.err.constData());

        QVERIFY(QFile::remove(lib + u"/song.ogg"_s));
        const Run removal = runBatch({u"-b"_s, u"-u"_s, u"--delete"_s, u"-o"_s, out, lib});
        QVERIFY2(removal.ok() && !removal.out.contains("removed "), removal.err.constData());
        QCOMPARE(readFile(mp3), edited);
    }

    // The same library through a link, a copy of it that keeps times, and a copy that does
    // not are up to date; another library with the same layout and other content clashes and
    // replaces nothing.
    void aLibraryIsKnownByItsFilesNotItsPath() {
        const QString lib = library(u"music"_s, {u"Album/01.ogg"_s, u"Album/02.ogg"_s});
        const QString out = path(u"out-music"_s);
        QVERIFY(runBatch({u"-b"_s, u"-u"_s, u"-k"_s, u"-o"_s, out, lib}).ok());
        const QMap<QString, QByteArray> made = contentsOf(out);

        QVERIFY(QFile::link(lib, path(u"music-link"_s)));
        VERIFY_RUN(run(u"cp"_s, {u"-a"_s, lib, path(u"music-copy"_s)}));
        VERIFY_RUN(run(u"cp"_s, {u"-r"_s, lib, path(u"music-fresh"_s)}));
        for (const QString& same : {u"music-link"_s, u"music-copy"_s, u"music-fresh"_s}) {
            const Run again = runBatch({u"-b"_s, u"-u"_s, u"-k"_s, u"-o"_s, out, path(same)});
            QVERIFY2(again.ok(), again.err.constData());
            QCOMPARE(lastLine(again.err), u"0 converted, 0 failed, 2 up to date"_s);
        }
        QCOMPARE(contentsOf(out), made);

        const QString theirs = path(u"theirs"_s);
        QVERIFY(QDir().mkpath(theirs + u"/Album"_s));
        QVERIFY(QFile::copy(path(u"other.ogg"_s), theirs + u"/Album/01.ogg"_s));
        const Run clash = runBatch({u"-b"_s, u"-u"_s, u"-k"_s, u"-o"_s, out, theirs});
        QCOMPARE(clash.exitCode, 1);
        QVERIFY2(clash.err.contains("which keeps it"), clash.err.constData());
        QCOMPARE(contentsOf(out), made);
    }

    // Three -u batches at once on one library convert each file once between them.
    void batchesAtOnceConvertEachFileOnce() {
        QStringList files;
        for (int i = 0; i < 24; ++i)
            files << u"f"_s + QString::number(i).rightJustified(2, u'0') + u".ogg"_s;
        const QString lib = library(u"shared"_s, files);
        const QString out = path(u"out-shared"_s);
        QProcess batches[3];
        for (int i = 0; i < 3; ++i) {
            batches[i].setProcessEnvironment(headless(path(u"home-"_s + QString::number(i))));
            batches[i].start(kBatchProgram, {u"-u"_s, u"-j"_s, u"1"_s, u"-o"_s, out, lib});
        }
        int converted = 0;
        for (QProcess& batch : batches) {
            QVERIFY(batch.waitForFinished(300000));
            const QByteArray err = batch.readAllStandardError();
            QVERIFY2(batch.exitCode() == 0, err.constData());
            converted += lastLine(err).section(u' ', 0, 0).toInt();
        }
        QCOMPARE(converted, 24);
        QCOMPARE(mp3sIn(out).size(), 24);
    }

    // A dry run writes nothing in the output folder, no journal and no probe either, not even
    // a time; a read-only output folder still shows the plan and what --delete would remove.
    void aDryRunChangesNothing() {
        const QString lib = library(u"dry"_s, {u"a.ogg"_s, u"b.ogg"_s});
        const QString out = writableFolder(u"out-dry"_s);
        QVERIFY(asUser({u"-b"_s, u"-u"_s, u"-o"_s, out, lib}).ok());
        QVERIFY(QFile::remove(lib + u"/b.ogg"_s));
        QVERIFY(QFile::setPermissions(out, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                               QFile::ExeOther));
        const QMap<QString, QByteArray> before = stateOf(out);
        QTest::qWait(20);
        const Run look =
            asUser({u"-b"_s, u"-u"_s, u"--delete"_s, u"--dry-run"_s, u"-o"_s, out, lib});
        QVERIFY2(look.ok() && look.out.contains("would remove "), look.describe().constData());
        QCOMPARE(stateOf(out), before);
        const Run cannot = asUser({u"-b"_s, u"-u"_s, u"--delete"_s, u"-o"_s, out, lib});
        QCOMPARE(cannot.exitCode, 1);
        QVERIFY(openToEveryone(out, true));
    }

    // What a writer killed at the wrong moment leaves beside the record: a write-ahead log
    // (and its shared memory file) after a commit, which holds rows the record's own file does
    // not, and a journal in the middle of a transaction, whose pages the file has half
    // written. A dry run reads the record as committed, with and without that shared memory
    // file, and changes nothing in the folder.
    void aDryRunReadsWhatAKilledWriterLeftAsItIs() {
        const QString lib = library(u"logged"_s, {u"a.ogg"_s, u"b.ogg"_s, u"c.ogg"_s});
        const QString out = path(u"out-logged"_s);
        const QString record = out + u'/' + kRecordName;
        QVERIFY(runBatch({u"-b"_s, u"-u"_s, u"-o"_s, out, lib}).ok());
        QVERIFY(QFile::remove(lib + u"/a.ogg"_s) && QFile::remove(lib + u"/b.ogg"_s));
        const auto killedAfter = [&](const QByteArray& statements) {
            QProcess writer;
            writer.start(u"sqlite3"_s, {record});
            writer.write(statements + "\n.print done\n");
            QByteArray said;
            while (!said.contains("done") && writer.waitForReadyRead(10000))
                said += writer.readAllStandardOutput();
            signalProgram(writer, SIGKILL);
            writer.waitForFinished(10000);
            return said.contains("done");
        };
        const auto looksAsCommitted = [&] {
            const QMap<QString, QByteArray> before = stateOf(out);
            QTest::qWait(20);
            const Run look =
                runBatch({u"-b"_s, u"-u"_s, u"--delete"_s, u"--dry-run"_s, u"-o"_s, out, lib});
            QVERIFY2(look.ok(), look.describe().constData());
            QCOMPARE(linesOf(look.out).filter(u"would remove "_s),
                     QStringList{u"would remove "_s + out + u"/b.mp3: its source "_s + lib +
                                 u"/b.ogg is gone"_s});
            QCOMPARE(stateOf(out), before);
        };
        QVERIFY(killedAfter("PRAGMA wal_autocheckpoint=0;\n"
                            "DELETE FROM mp3 WHERE path = CAST('a.mp3' AS BLOB);"));
        QVERIFY(QFile::exists(record + u"-wal"_s));
        looksAsCommitted();
        QVERIFY(QFile::remove(record + u"-shm"_s));
        looksAsCommitted();

        // Rows of other libraries enough that, with a cache of one page, a transaction
        // writes the record's file before its end: there the MP3 looks changed since delivery.
        VERIFY_RUN(run(
            u"sqlite3"_s,
            {record,
             u"PRAGMA journal_mode=DELETE; INSERT INTO mp3 (key, path, source, source_size, "
             u"source_mtime_ns, source_device, source_inode, encoder, id3, pattern, mp3_size, "
             u"mp3_mtime_ns, delivered_ns) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT "
             u"i + 1 FROM n WHERE i < 3000) SELECT CAST('x' || i AS BLOB), CAST('x' || i || "
             u"'.mp3' AS BLOB), CAST('/x' || i AS BLOB), 1, 1, 0, 0, '', '', '', 1, 1, 1 FROM n;"_s}));
        QVERIFY(killedAfter("PRAGMA cache_size=1;\nBEGIN;\nUPDATE mp3 SET mp3_size = 0;"));
        QVERIFY(QFile::exists(record + u"-journal"_s));
        looksAsCommitted();
    }

    // --dry-run --max-delete says what the run then does: the same MP3 files within the cap,
    // the same line for the rest, the same status.
    void aDryRunKeepsTheCap() {
        const QStringList files{u"1.ogg"_s, u"2.ogg"_s, u"3.ogg"_s,
                                u"4.ogg"_s, u"5.ogg"_s, u"6.ogg"_s};
        const QString lib = library(u"capped"_s, files);
        const QString out = path(u"out-capped"_s);
        QVERIFY(runBatch({u"-b"_s, u"-u"_s, u"-o"_s, out, lib}).ok());
        for (const QString& gone : files.first(5))
            QVERIFY(QFile::remove(lib + u'/' + gone));
        const QStringList capped{u"-b"_s, u"-u"_s, u"--delete"_s, u"--max-delete"_s,
                                 u"2"_s,  u"-o"_s, out,           lib};
        const Run look = runBatch(capped + QStringList{u"--dry-run"_s});
        const Run removal = runBatch(capped);
        QCOMPARE(look.exitCode, 1);
        QCOMPARE(removal.exitCode, 1);
        const QStringList removed = linesOf(removal.out).filter(u"removed "_s);
        QCOMPARE(removed.size(), 2);
        QCOMPARE(linesOf(look.out)
                     .filter(u"would remove "_s)
                     .replaceInStrings(u"would remove "_s, u"removed "_s),
                 removed);
        const QString cap = u"varomel: --max-delete 2: 3 more MP3 files were not removed"_s;
        QCOMPARE(linesOf(look.err).filter(cap).size(), 1);
        QCOMPARE(linesOf(removal.err).filter(cap).size(), 1);
        QCOMPARE(mp3sIn(out).size(), 4);
    }

private:
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    Run runBatch(const QStringList& args) const {
        return run(kProgram, args, {}, headless(path(u"home"_s)));
    }
    // As a user whom permissions stop (as root, "nobody").
    Run asUser(const QStringList& args) const {
        const QString home = path(u"home-user"_s);
        QDir().mkpath(home);
        openToEveryone(home, true);
        QProcessEnvironment env = headless(home);
        env.insert(u"TMPDIR"_s, u"/tmp"_s);
        if (::geteuid() != 0)
            return run(kProgram, args, {}, env);
        return run(u"setpriv"_s,
                   QStringList{u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, u"--"_s,
                               kProgram} +
                       args,
                   {}, env);
    }
    QString writableFolder(const QString& name) const {
        QDir().mkpath(path(name));
        openToEveryone(path(name), true);
        return path(name);
    }
    // A folder of copies of the tone at these paths, readable by everyone.
    QString library(const QString& name, const QStringList& files) const {
        const QString root = path(name);
        for (const QString& file : files) {
            QDir().mkpath(QFileInfo(root + u'/' + file).path());
            QFile::copy(path(u"tone.ogg"_s), root + u'/' + file);
        }
        QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        openToEveryone(root, false);
        while (it.hasNext())
            openToEveryone(it.next(), false);
        return root;
    }

    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestLibrarySafety)
#include "test_library_safety.moc"

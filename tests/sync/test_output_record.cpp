// The record a batch keeps in its output folder, as a person or a script meets it: clashes
// decided by the names the stick takes for one, `-u` from the record, names written without
// replacing what appears meanwhile, part files of a killed run, `--delete`, a damaged or
// foreign record. A child process with no display, the real converter script (a stand-in
// where another writer or an edit must happen at a chosen moment), real files; the exFAT
// cases on a real exFAT image (root only).
#include "audio.h"
#include "BatchTesting.h"
#include "scratch.h"
#include "Sticks.h"

#include <csignal>
#include <functional>
#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace batchtest;
using namespace convtest;
using namespace Qt::Literals::StringLiterals;

namespace {

// Files a run writes before giving an MP3 its name.
QStringList partFilesIn(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, {u".varomel-part-*"_s}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

// The lock files of runs below a folder, relative to it.
QStringList locksIn(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, {u".varomel-run-*.lock"_s}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    return found;
}

// When a process started, in clock ticks after boot (/proc/PID/stat, field 22).
quint64 startTimeOf(qint64 pid) {
    const QByteArray stat = readFile(u"/proc/"_s + QString::number(pid) + u"/stat"_s);
    return stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(19).toULongLong();
}

// The MP3 files the output folder's record knows, relative to the folder.
QStringList recordedIn(const QString& folder) {
    const Run rows = run(u"sqlite3"_s, {folder + u'/' + kRecordName,
                                        u"SELECT CAST(path AS TEXT) FROM mp3 ORDER BY 1"_s});
    return rows.ok() ? linesOf(rows.out) : QStringList{u"(the record cannot be read)"_s};
}

// The deliveries in flight the output folder's record holds.
int inFlightIn(const QString& folder) {
    const Run rows =
        run(u"sqlite3"_s, {folder + u'/' + kRecordName, u"SELECT count(*) FROM delivery"_s});
    return rows.ok() ? rows.out.trimmed().toInt() : -1;
}

// The process a program started first (strace's tracee), or 0.
qint64 childOf(qint64 pid) {
    const QString task = u"/proc/"_s + QString::number(pid) + u"/task/"_s + QString::number(pid);
    return readFile(task + u"/children"_s).trimmed().split(' ').value(0).toLongLong();
}

// A lock file's text as a run writes it, for `program` as the process `pid` started at
// `startTime`.
QByteArray lockText(qint64 pid, const QByteArray& program, quint64 startTime) {
    return QByteArray::number(pid) + '\n' + program + '\n' + QSysInfo::machineHostName().toUtf8() +
           '\n' + QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() + '\n' +
           QByteArray::number(startTime) + '\n';
}

} // namespace

class TestOutputRecord : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        VERIFY_RUN(makeVorbis(path(u"tone.ogg"_s), {0.5}));
    }

    // On exFAT, folders that differ only in case are one folder: the second input is refused by
    // name, naming the first, in the run, with --dry-run, -n and -u, and a -u re-run still
    // says so. An MP3 of the user's own that a case-blind name would hit is never replaced.
    void aCaseBlindStickRefusesFolderCaseClashes() {
        ExfatStick stick(path(u"clash"_s));
        if (!stick.ready())
            QSKIP("mounting an exFAT image needs root, mkfs.exfat and mount.exfat-fuse");
        const QString first = path(u"lib/Queen/Opera/11 Bohemian.ogg"_s);
        const QString second = path(u"lib/queen/opera/11 bohemian.ogg"_s);
        for (const QString& file : {first, second}) {
            QVERIFY(QDir().mkpath(QFileInfo(file).path()));
            QVERIFY(QFile::copy(path(u"tone.ogg"_s), file));
        }
        const QString out = stick.folder() + u"/out";
        const QStringList batch{u"-b"_s, u"-k"_s, u"-j"_s, u"2"_s, u"-o"_s, out, path(u"lib"_s)};
        for (const QStringList& extra :
             {QStringList{}, {u"-u"_s}, {u"-n"_s}, {u"-u"_s, u"--dry-run"_s}}) {
            const Run run = runBatch(batch + extra);
            QVERIFY2(run.exitCode == 1, run.err.constData());
            const QStringList failures = failuresIn(run.err);
            QVERIFY2(failures.size() == 1 && failures[0].contains(second) &&
                         failures[0].contains(first),
                     run.err.constData());
        }
        QCOMPARE(mp3sIn(out), QStringList{u"Queen/Opera/11 Bohemian.mp3"_s});

        const QString mixed = stick.folder() + u"/mixed";
        QVERIFY(QDir().mkpath(mixed));
        QVERIFY(writeFile(mixed + u"/A.mp3"_s, "the user's own"));
        QVERIFY(QFile::copy(path(u"tone.ogg"_s), mixed + u"/a.ogg"_s));
        const Run update = runBatch({u"-b"_s, u"-u"_s, u"-e"_s, u"*"_s, u"-o"_s, mixed, mixed});
        QCOMPARE(update.exitCode, 1);
        QCOMPARE(readFile(mixed + u"/A.mp3"_s), QByteArray("the user's own"));
    }

    // A compilation added later whose title names the album's MP3 is a clash, not "up to
    // date"; with --on-clash number it gets "Title (2).mp3", which a -u re-run knows.
    void aLaterSourceForARecordedNameIsAClash() {
        const QString album = path(u"comp/Album/01.ogg"_s);
        const QString compilation = path(u"comp/Best of/07.ogg"_s);
        for (const QString& file : {album, compilation}) {
            QVERIFY(QDir().mkpath(QFileInfo(file).path()));
            QVERIFY(QFile::copy(path(u"tone.ogg"_s), file));
            VERIFY_RUN(setVorbisComments(file, {u"TITLE=Hells Bells"_s, u"ARTIST=AC/DC"_s}));
        }
        const QString out = path(u"out-comp"_s);
        const QStringList named{u"-b"_s, u"-u"_s, u"--name"_s, u"{artist}/{title}"_s, u"-o"_s, out};
        QVERIFY(runBatch(named + QStringList{path(u"comp/Album"_s)}).ok());
        const Run later = runBatch(named + QStringList{path(u"comp/Best of"_s)});
        QCOMPARE(later.exitCode, 1);
        QVERIFY2(failuresIn(later.err).size() == 1 &&
                     failuresIn(later.err)[0].contains(compilation) &&
                     failuresIn(later.err)[0].contains(album),
                 later.err.constData());
        QCOMPARE(lastLine(later.err), u"0 converted, 1 failed, 0 up to date"_s);

        const QStringList numbered = named + QStringList{u"--on-clash"_s, u"number"_s};
        QVERIFY(runBatch(numbered + QStringList{path(u"comp/Best of"_s)}).ok());
        QCOMPARE(mp3sIn(out),
                 (QStringList{u"AC_DC/Hells Bells (2).mp3"_s, u"AC_DC/Hells Bells.mp3"_s}));
        const Run again = runBatch(numbered + QStringList{path(u"comp"_s)});
        QVERIFY2(again.ok(), again.err.constData());
        QCOMPARE(lastLine(again.err), u"0 converted, 0 failed, 2 up to date"_s);
    }

    // A changed pattern with -u --delete leaves exactly the new names and every file the
    // program did not make; a deleted source's MP3 goes; --dry-run --delete lists first and
    // removes nothing.
    void deleteMirrorsTheLibrary() {
        const QString lib = path(u"mirror"_s);
        QVERIFY(QDir().mkpath(lib));
        for (const char* title : {"One", "Two"}) {
            const QString file = lib + u'/' + QString::fromLatin1(title) + u".ogg";
            QVERIFY(QFile::copy(path(u"tone.ogg"_s), file));
            VERIFY_RUN(setVorbisComments(
                file, {u"TITLE="_s + QString::fromLatin1(title), u"ARTIST=Band"_s}));
        }
        const QString out = path(u"out-mirror"_s);
        QVERIFY(QDir().mkpath(out + u"/Band"_s));
        QVERIFY(writeFile(out + u"/Band/mine.mp3"_s, "the user's own"));
        QVERIFY(runBatch({u"-b"_s, u"-u"_s, u"--name"_s, u"{artist}/{title}"_s, u"-o"_s, out, lib})
                    .ok());
        const QStringList changed{u"-b"_s,      u"-u"_s, u"--delete"_s, u"--name"_s,
                                  u"{title}"_s, u"-o"_s, out,           lib};
        const Run look = runBatch(changed + QStringList{u"--dry-run"_s});
        QVERIFY2(look.ok() && QString::fromUtf8(look.out).count(u"would remove "_s) == 2,
                 look.out.constData());
        QCOMPARE(mp3sIn(out).size(), 3);
        const Run mirrored = runBatch(changed);
        QVERIFY2(mirrored.ok(), mirrored.err.constData());
        QCOMPARE(lastLine(mirrored.err), u"2 converted, 0 failed, 0 up to date, 2 removed"_s);
        QCOMPARE(mp3sIn(out), (QStringList{u"Band/mine.mp3"_s, u"One.mp3"_s, u"Two.mp3"_s}));

        QVERIFY(QFile::remove(lib + u"/Two.ogg"_s));
        const Run gone = runBatch(changed);
        QVERIFY2(gone.ok(), gone.err.constData());
        QCOMPARE(mp3sIn(out), (QStringList{u"Band/mine.mp3"_s, u"One.mp3"_s}));
    }

    // A converter stand-in that, while it converts, edits the source (the next -u run must
    // make its MP3 again, here new tags for the same audio: the record keeps the source as it
    // was read), has another writer put a file at the MP3's name (-n keeps it and counts it
    // as already there; -u, which found the name free, keeps it and fails) or has a tagger
    // change the MP3 that -u is about to replace (kept, and the run fails).
    void whatHappensDuringAConversionIsSeen() {
        const QString app =
            standInApp(u"app-during"_s, "#!/bin/sh\nprintf 'converted' >vesk.mp3\n"
                                        "[ -z \"${EDIT-}\" ] || touch -d '+3 seconds' \"$EDIT\"\n"
                                        "[ -z \"${WRITE-}\" ] || printf 'theirs' >\"$WRITE\"\n"
                                        "[ -z \"${TAG-}\" ] || printf ' tagged' >>\"$TAG\"\n"
                                        "rm -f vesk.nfo\n");
        const QString input = path(u"during/song.ogg"_s);
        QVERIFY(QDir().mkpath(path(u"during"_s)));
        QVERIFY(QFile::copy(path(u"tone.ogg"_s), input));
        const QString out = path(u"out-during"_s);
        QProcessEnvironment env = headless(path(u"home"_s));
        env.insert(u"EDIT"_s, input);
        const QStringList update{u"-u"_s, u"-o"_s, out, input};
        const Run edited = run(app + u"/varomel-batch"_s, update, {}, env);
        QVERIFY2(edited.ok(), edited.describe().constData());
        env.remove(u"EDIT"_s);
        const Run next = run(app + u"/varomel-batch"_s, update, {}, env);
        QCOMPARE(lastLine(next.err), u"0 converted, 0 failed, 0 up to date, 1 retagged"_s);

        const QString other = path(u"out-during-n"_s);
        env.insert(u"WRITE"_s, other + u"/song.mp3"_s);
        const Run kept = run(app + u"/varomel-batch"_s, {u"-n"_s, u"-o"_s, other, input}, {}, env);
        QVERIFY2(kept.ok(), kept.describe().constData());
        QCOMPARE(lastLine(kept.err), u"0 converted, 0 failed, 1 already there"_s);
        QCOMPARE(readFile(other + u"/song.mp3"_s), QByteArray("theirs"));

        const QString free = path(u"out-during-u"_s);
        env.insert(u"WRITE"_s, free + u"/song.mp3"_s);
        const Run put = run(app + u"/varomel-batch"_s, {u"-u"_s, u"-o"_s, free, input}, {}, env);
        QCOMPARE(put.exitCode, 1);
        QVERIFY2(put.err.contains("a file was put under that name while the batch ran, and is "
                                  "left as it is"),
                 put.err.constData());
        QCOMPARE(readFile(free + u"/song.mp3"_s), QByteArray("theirs"));

        // Where the file system swaps two names in one step, and on an exFAT stick, where
        // it cannot.
        env.remove(u"WRITE"_s);
        const auto tagMeanwhile = [&](const QString& folder) {
            const QStringList update{u"-u"_s, u"-o"_s, folder, input};
            QVERIFY(run(app + u"/varomel-batch"_s, update, {}, env).ok());
            VERIFY_RUN(run(u"touch"_s, {u"-d"_s, u"+6 seconds"_s, input}));
            env.insert(u"TAG"_s, folder + u"/song.mp3"_s);
            const Run tagged = run(app + u"/varomel-batch"_s, update, {}, env);
            env.remove(u"TAG"_s);
            QCOMPARE(tagged.exitCode, 1);
            const QString said =
                folder + u"/song.mp3 was changed while the batch ran, and is left as it is"_s;
            QVERIFY2(tagged.err.contains(said.toUtf8()), tagged.err.constData());
            QCOMPARE(readFile(folder + u"/song.mp3"_s), QByteArray("converted tagged"));
            QVERIFY(partFilesIn(folder).isEmpty());
        };
        tagMeanwhile(path(u"out-during-tag"_s));
        ExfatStick stick(path(u"during-stick"_s));
        if (!stick.ready())
            QSKIP("mounting an exFAT image needs root, mkfs.exfat and mount.exfat-fuse");
        tagMeanwhile(stick.folder() + u"/tag"_s);
    }

    // Three rounds of two batches at once on one output folder (on an exFAT stick when it can
    // be mounted, whose file numbers are no identity), each with its half of a library: both
    // end with status 0, and every MP3 is there once.
    void twoBatchesAtOnceShareTheOutputFolder() {
        ExfatStick stick(path(u"shared-stick"_s));
        QStringList halves[2];
        for (int i = 0; i < 8; ++i) {
            const QString file =
                path(u"shared/"_s + QString::number(i) + u"/0"_s + QString::number(i) + u".ogg"_s);
            QVERIFY(QDir().mkpath(QFileInfo(file).path()));
            QVERIFY(QFile::copy(path(u"tone.ogg"_s), file));
            halves[i % 2] << file;
        }
        for (int round = 0; round < 3; ++round) {
            const QString out = (stick.ready() ? stick.folder() : path(u"out"_s)) + u"/shared-"_s +
                                QString::number(round);
            QProcess batches[2];
            for (int half = 0; half < 2; ++half) {
                batches[half].setProcessEnvironment(
                    headless(path(u"home-shared-"_s + QString::number(half))));
                batches[half].start(kBatchProgram,
                                    QStringList{u"-u"_s, u"-j"_s, u"2"_s, u"-o"_s, out} +
                                        halves[half]);
            }
            for (QProcess& batch : batches) {
                QVERIFY(batch.waitForFinished(300000));
                QVERIFY2(batch.exitCode() == 0, batch.readAllStandardError().constData());
            }
            QCOMPARE(mp3sIn(out),
                     (QStringList{u"00.mp3"_s, u"01.mp3"_s, u"02.mp3"_s, u"03.mp3"_s, u"04.mp3"_s,
                                  u"05.mp3"_s, u"06.mp3"_s, u"07.mp3"_s}));
        }
    }

    // Claims and times tell the truth. An adopted MP3 whose time lies hours ahead (a stick
    // written in a time zone ahead) still gets its changed source's new audio. A claim of a
    // run on another computer that never delivered is no "converted by another run": it is
    // said, with status 1, and taken over, with a warning, once it is older than the file
    // takes.
    void claimsAndTimesTellTheTruth() {
        const QString lib = path(u"claims"_s);
        QVERIFY(QDir().mkpath(lib));
        QVERIFY(QFile::copy(path(u"tone.ogg"_s), lib + u"/song.ogg"_s));
        const QString out = path(u"out-claims"_s);
        const QString mp3 = out + u"/song.mp3"_s;
        const QStringList update{u"-b"_s, u"-u"_s, u"-o"_s, out, lib};
        QVERIFY(runBatch(update).ok());
        QVERIFY(QFile::remove(out + u'/' + kRecordName));
        VERIFY_RUN(run(u"touch"_s, {u"-d"_s, u"+3 hours"_s, mp3}));
        const Run adopted = runBatch(update);
        QVERIFY2(adopted.ok(), adopted.err.constData());
        QCOMPARE(lastLine(adopted.err), u"0 converted, 0 failed, 1 up to date"_s);

        VERIFY_RUN(makeVorbis(lib + u"/song.ogg"_s, {0.9}));
        const QByteArray before = readFile(mp3);
        const Run changed = runBatch(update);
        QVERIFY2(changed.ok(), changed.err.constData());
        QCOMPARE(lastLine(changed.err), u"1 converted, 0 failed, 0 up to date"_s);
        QVERIFY(readFile(mp3) != before);

        VERIFY_RUN(makeVorbis(lib + u"/song.ogg"_s, {0.6}));
        const auto claimBy = [&](qint64 agoSeconds) {
            const qint64 ns = (QDateTime::currentSecsSinceEpoch() - agoSeconds) * 1'000'000'000;
            return run(u"sqlite3"_s,
                       {out + u'/' + kRecordName,
                        u"INSERT OR REPLACE INTO claim VALUES (CAST('song.mp3' AS BLOB), "
                        u"'far-away', 4242, 1, "_s +
                            QString::number(ns) + u");"_s});
        };
        VERIFY_RUN(claimBy(0));
        const QByteArray converted = readFile(mp3);
        const Run claimed = runBatch(update);
        QCOMPARE(claimed.exitCode, 1);
        QVERIFY2(failuresIn(claimed.err)
                         .filter(u"claimed by a run on far-away, not yet delivered"_s)
                         .size() == 1,
                 claimed.err.constData());
        QCOMPARE(lastLine(claimed.err),
                 u"0 converted, 0 failed, 0 up to date, 1 claimed by another run, not yet "
                 u"delivered"_s);
        QCOMPARE(readFile(mp3), converted);

        VERIFY_RUN(claimBy(3600));
        const Run takenOver = runBatch(update);
        QVERIFY2(takenOver.ok(), takenOver.err.constData());
        QVERIFY2(failuresIn(takenOver.err).filter(u"a run on far-away claimed it"_s).size() == 1,
                 takenOver.err.constData());
        QCOMPARE(lastLine(takenOver.err), u"1 converted, 0 failed, 0 up to date"_s);
        QVERIFY(readFile(mp3) != converted);
    }

    // kill -9 while an MP3 is being written leaves its part file; the next run that writes
    // there removes it (its run's lock is gone), and a -u re-run leaves none.
    void aKilledRunsPartFilesAreRemoved() {
        const QString app = standInApp(
            u"app-big"_s, "#!/bin/sh\nhead -c 400000000 /dev/zero >vesk.mp3\nrm -f vesk.nfo\n");
        const QString input = path(u"big/song.ogg"_s);
        QVERIFY(QDir().mkpath(path(u"big"_s)));
        QVERIFY(QFile::copy(path(u"tone.ogg"_s), input));
        const QString out = path(u"out-big"_s);
        // A folder whose new files take its group: the MP3 is copied there, not moved, and its
        // part file stays long enough to be seen.
        QVERIFY(QDir().mkpath(out));
        QVERIFY(::chmod(QFile::encodeName(out).constData(), 02755) == 0);
        QProcess killed;
        killed.setProcessEnvironment(headless(path(u"home"_s)));
        killed.start(app + u"/varomel-batch"_s, {u"-u"_s, u"-o"_s, out, input});
        QVERIFY(killed.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        while (partFilesIn(out).isEmpty() && killed.state() == QProcess::Running &&
               waited.elapsed() < 120000)
            QTest::qWait(2);
        const bool caught = !partFilesIn(out).isEmpty();
        signalProgram(killed, SIGKILL);
        QVERIFY(killed.waitForFinished(60000));
        if (!caught)
            QSKIP("the run delivered before its part file was seen; the machine is too fast");
        QVERIFY(!partFilesIn(out).isEmpty());
        QVERIFY(QFile::remove(out + u"/song.mp3"_s) || !QFile::exists(out + u"/song.mp3"_s));
        const Run again = runBatch({u"-b"_s, u"-u"_s, u"-o"_s, out, input});
        QVERIFY2(again.ok(), again.err.constData());
        QVERIFY2(partFilesIn(out).isEmpty(), qPrintable(partFilesIn(out).join(u'\n')));
    }

    // A run killed outright leaves its lock; the next run that writes there removes it, and the
    // lock and part file of a process whose number another process has now (it started at
    // another time). A part file is judged by its run's nearest lock: that of a live run on a
    // subfolder keeps it.
    void leftoversGoWithTheirRunOnly() {
        const QString input = path(u"tone.ogg"_s);
        const QString out = path(u"out-leftovers"_s);
        const QString app = standInApp(u"app-hang"_s, "#!/bin/sh\nexec sleep 60\n");
        QProcess killed;
        killed.setProcessEnvironment(headless(path(u"home"_s)));
        killed.start(app + u"/varomel-batch"_s, {u"-u"_s, u"-o"_s, out, input});
        QVERIFY(killed.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return !locksIn(out).isEmpty(); }, 60000));
        signalProgram(killed, SIGKILL);
        QVERIFY(killed.waitForFinished(60000));

        QProcess live;
        live.start(u"sleep"_s, {u"60"_s});
        QVERIFY(live.waitForStarted());
        const qint64 pid = live.processId();
        const QString number = QString::number(pid);
        const quint64 started = startTimeOf(pid);
        QVERIFY(writeFile(out + u"/.varomel-run-"_s + number + u".lock"_s,
                          lockText(pid, "sleep", started + 1)));
        QVERIFY(writeFile(out + u"/.varomel-part-"_s + number + u"-aaaaaa"_s, "reused"));
        const QString sub = u"sub/.varomel-run-"_s + number + u".lock"_s;
        const QString subPart = u"sub/deeper/.varomel-part-"_s + number + u"-bbbbbb"_s;
        QVERIFY(QDir().mkpath(out + u"/sub/deeper"_s));
        QVERIFY(writeFile(out + u'/' + sub, lockText(pid, "sleep", started)));
        QVERIFY(writeFile(out + u'/' + subPart, "live"));

        const Run next = runBatch({u"-b"_s, u"-u"_s, u"-o"_s, out, input});
        live.kill();
        live.waitForFinished();
        QVERIFY2(next.ok(), next.err.constData());
        QCOMPARE(locksIn(out), QStringList{sub});
        QCOMPARE(partFilesIn(out), QStringList{out + u'/' + subPart});
    }

    // A run killed as it renames an MP3 into place, the delivery of the source's new audio
    // written down, leaves the old MP3 and a part file, which another batch leaves alone while
    // that run lives. Another library's batch into the folder settles the record; -u then makes
    // the MP3 again (and removes the part file), and with the source gone -u --delete removes the
    // old MP3 with its row. A run killed once the rename is done leaves the new MP3, which a
    // dry run already takes for up to date and the next batch records.
    void aRunKilledAtTheRenameIsSettledByTheNextBatch() {
        if (QStandardPaths::findExecutable(u"strace"_s).isEmpty() ||
            !run(u"strace"_s, {u"-f"_s, u"-o"_s, u"/dev/null"_s, u"true"_s}).ok())
            QSKIP("stopping a run at its rename needs strace, and a system that lets it trace");
        const QString lib = path(u"settle/lib"_s);
        const QString other = path(u"settle/other"_s);
        QVERIFY(QDir().mkpath(lib) && QDir().mkpath(other));
        const QString song = lib + u"/song.ogg"_s;
        for (const QString& file :
             QStringList{song, lib + u"/keep.ogg"_s, other + u"/elsewhere.ogg"_s})
            QVERIFY(QFile::copy(path(u"tone.ogg"_s), file));
        const QString out = path(u"settle/out"_s);
        const QStringList update{u"-b"_s, u"-u"_s, u"-o"_s, out, lib};
        const QStringList otherLibrary{u"-b"_s, u"-u"_s, u"-o"_s, out, other};
        VERIFY_RUN(runBatch(update));
        const QByteArray old = readFile(out + u"/song.mp3"_s);

        VERIFY_RUN(makeVorbis(song, {0.8}));
        stoppedAtTheRename(update, AtRename::HeldBefore, [&] {
            VERIFY_RUN(runBatch(otherLibrary));
            QCOMPARE(inFlightIn(out), 1);
            QCOMPARE(partFilesIn(out).size(), 1);
        });
        QCOMPARE(readFile(out + u"/song.mp3"_s), old);
        QCOMPARE(partFilesIn(out).size(), 1);
        VERIFY_RUN(runBatch(otherLibrary));
        QCOMPARE(inFlightIn(out), 0);
        const Run again = runBatch(update);
        QCOMPARE(lastLine(again.err), u"1 converted, 0 failed, 1 up to date"_s);
        QVERIFY(readFile(out + u"/song.mp3"_s) != old);
        QVERIFY(partFilesIn(out).isEmpty());

        VERIFY_RUN(makeVorbis(song, {0.6}));
        stoppedAtTheRename(update, AtRename::Killed);
        VERIFY_RUN(runBatch(otherLibrary));
        QVERIFY(QFile::remove(song));
        const Run removed = runBatch(update + QStringList{u"--delete"_s});
        QVERIFY2(removed.ok() && removed.out.contains("removed "), removed.err.constData());
        QCOMPARE(mp3sIn(out), (QStringList{u"elsewhere.mp3"_s, u"keep.mp3"_s}));
        QCOMPARE(recordedIn(out), mp3sIn(out));

        VERIFY_RUN(makeVorbis(song, {0.7}));
        stoppedAtTheRename(update, AtRename::HeldAfter);
        QVERIFY(QFile::exists(out + u"/song.mp3"_s));
        const Run look = runBatch(update + QStringList{u"--dry-run"_s});
        QVERIFY2(look.out.contains("song.mp3 (up to date)"), look.out.constData());
        QCOMPARE(inFlightIn(out), 1);
        VERIFY_RUN(runBatch(otherLibrary));
        QCOMPARE(inFlightIn(out), 0);
        QCOMPARE(recordedIn(out), mp3sIn(out));
        QCOMPARE(lastLine(runBatch(update).err), u"0 converted, 0 failed, 2 up to date"_s);
    }

    // A damaged record is set aside under another name and said, and a new one is started; a
    // database of another program is said and left as it is. Both runs convert.
    void aRecordThatCannotBeUsedIsSaid() {
        const QString input = path(u"tone.ogg"_s);
        const QString damaged = path(u"out-damaged"_s);
        QVERIFY(QDir().mkpath(damaged));
        QVERIFY(writeFile(damaged + u'/' + kRecordName, QByteArray(4096, 'x')));
        const Run aside = runBatch({u"-b"_s, u"-u"_s, u"-o"_s, damaged, input});
        QVERIFY2(aside.ok() && aside.err.contains("is damaged; it is set aside as"),
                 aside.err.constData());
        QCOMPARE(QDir(damaged)
                     .entryList({kRecordName + u".damaged-*"_s}, QDir::Hidden | QDir::Files)
                     .size(),
                 1);
        QCOMPARE(lastLine(runBatch({u"-b"_s, u"-u"_s, u"-o"_s, damaged, input}).err),
                 u"0 converted, 0 failed, 1 up to date"_s);

        const QString foreign = path(u"out-foreign"_s);
        QVERIFY(QDir().mkpath(foreign));
        VERIFY_RUN(run(u"sqlite3"_s, {foreign + u'/' + kRecordName, u"CREATE TABLE notes(x);"_s}));
        const QByteArray before = readFile(foreign + u'/' + kRecordName);
        const Run left = runBatch({u"-b"_s, u"-u"_s, u"-o"_s, foreign, input});
        QVERIFY2(left.ok() && left.err.contains("is not Varomel's record"), left.err.constData());
        QCOMPARE(readFile(foreign + u'/' + kRecordName), before);
        QCOMPARE(mp3sIn(foreign), QStringList{u"tone.mp3"_s});
    }

    // Nothing is written through a link in the output folder. A link planted at the record's
    // name is said and not opened (the file it points to stays as it was), and the batch
    // converts without a record. A folder below the output folder that is a link is not
    // written into: the file whose MP3 would go there fails, named, and the folder the link
    // points to gets nothing.
    void nothingIsWrittenThroughALinkInTheOutputFolder() {
        const QString input = path(u"tone.ogg"_s);
        const QString out = path(u"out-planted"_s);
        const QString victim = path(u"victim.db"_s);
        QVERIFY(QDir().mkpath(out));
        QVERIFY(writeFile(victim, {})); // SQLite would make its database of an empty file
        QVERIFY(QFile::link(victim, out + u'/' + kRecordName));
        const Run planted = runBatch({u"-b"_s, u"-u"_s, u"-o"_s, out, input});
        QVERIFY2(planted.ok() && planted.err.contains((u" is a link to "_s + victim).toUtf8()),
                 planted.err.constData());
        QCOMPARE(readFile(victim), QByteArray());
        QVERIFY(QFileInfo(out + u'/' + kRecordName).isSymLink());
        QCOMPARE(mp3sIn(out), QStringList{u"tone.mp3"_s});

        const QString library = path(u"linked-library"_s);
        const QString elsewhere = path(u"elsewhere"_s);
        const QString kept = path(u"out-linked"_s);
        for (const char* album : {"/Album", "/Open"}) {
            QVERIFY(QDir().mkpath(library + QString::fromLatin1(album)));
            QVERIFY(QFile::copy(input, library + QString::fromLatin1(album) + u"/a.ogg"));
        }
        QVERIFY(QDir().mkpath(elsewhere) && QDir().mkpath(kept));
        QVERIFY(QFile::link(elsewhere, kept + u"/Album"_s));
        const Run through = runBatch({u"-b"_s, u"-k"_s, u"-o"_s, kept, library});
        QCOMPARE(through.exitCode, 1);
        QCOMPARE(failuresIn(through.err),
                 QStringList{u"varomel: Cannot make the folder "_s + kept +
                             u"/Album/ for the MP3 file of " + library + u"/Album/a.ogg: " + kept +
                             u"/Album is a link to " + elsewhere +
                             u", and links below the output folder are not followed"});
        QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        QCOMPARE(mp3sIn(kept), QStringList{u"Open/a.mp3"_s});
    }

private:
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    Run runBatch(const QStringList& args) const {
        return run(kProgram, args, {}, headless(path(u"home"_s)));
    }
    // Runs a batch under strace, which stops it at its first rename onto "song.mp3": killed
    // there, or held before or after the rename while `meanwhile` runs, and then killed.
    enum class AtRename { Killed, HeldBefore, HeldAfter };
    void stoppedAtTheRename(const QStringList& args, AtRename stop,
                            const std::function<void()>& meanwhile = {}) const {
        const QString action = stop == AtRename::Killed       ? u"signal=SIGKILL"_s
                               : stop == AtRename::HeldBefore ? u"delay_enter=60000000"_s
                                                              : u"delay_exit=60000000"_s;
        QProcess traced;
        traced.setProcessEnvironment(headless(path(u"home"_s)));
        traced.setStandardOutputFile(QProcess::nullDevice());
        traced.start(u"strace"_s,
                     QStringList{u"-f"_s, u"-qq"_s, u"-o"_s, u"/dev/null"_s, u"-P"_s, u"song.mp3"_s,
                                 u"-e"_s, u"trace=rename,renameat,renameat2"_s, u"-e"_s,
                                 u"inject=rename,renameat,renameat2:"_s + action} +
                         QStringList{kProgram} + args);
        QVERIFY(traced.waitForStarted());
        if (stop != AtRename::Killed) { // the delivery written down, its part file named or not
            const QString out = args.at(args.indexOf(u"-o"_s) + 1);
            const int parts = stop == AtRename::HeldBefore ? 1 : 0;
            QVERIFY(QTest::qWaitFor(
                [&] { return partFilesIn(out).size() == parts && inFlightIn(out) == 1; }, 120000));
            if (meanwhile)
                meanwhile();
            const qint64 batch = childOf(traced.processId());
            QVERIFY(batch > 0 && ::kill(pid_t(batch), SIGKILL) == 0);
            traced.kill(); // strace would hold the killed batch to the end of the delay
            QVERIFY(QTest::qWaitFor(
                [&] { return ::kill(pid_t(batch), 0) != 0 || stateOf(batch) == 'Z'; }, 60000));
        }
        QVERIFY(traced.state() == QProcess::NotRunning || traced.waitForFinished(120000));
        QVERIFY2(traced.exitStatus() == QProcess::CrashExit || traced.exitCode() != 0,
                 traced.readAllStandardError().constData());
    }

    // The batch program beside a converter stand-in.
    QString standInApp(const QString& name, const QByteArray& script) const {
        const QString app = path(name);
        QDir().mkpath(app);
        QFile::copy(kBatchProgram, app + u"/varomel-batch"_s);
        QFile file(app + u"/ogg2mp3.sh"_s);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(script);
        file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup |
                            QFile::ExeOther);
        return app;
    }

    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestOutputRecord)
#include "test_output_record.moc"

// `varomel --batch` at the edges of the file system: names that are not UTF-8, folders this
// user may not read, files that are both input and output, and a USB stick (a real exFAT file
// system on a loop device) that is case-blind, refuses some characters and fills up.
#include "audio.h"
#include "BatchTesting.h"
#include "convert/OutputSync.h"
#include "scratch.h"

#include <filesystem>
#include <functional>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using namespace convtest;
using batchtest::headless;
using batchtest::kProgram;
using namespace Qt::Literals::StringLiterals;
namespace fs = std::filesystem;

namespace {

QStringList failuresIn(const Run& batch) {
    return QString::fromUtf8(batch.err).split(u'\n', Qt::SkipEmptyParts).filter(u"varomel: "_s);
}

QString closingLineOf(const Run& batch) {
    const QStringList lines = QString::fromUtf8(batch.err).split(u'\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.constLast();
}

// The names in a folder as the system's bytes, sorted; the output folder's record aside.
QList<QByteArray> bytesOfNamesIn(const QString& folder) {
    QList<QByteArray> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.toStdString()))
        if (entry.path().filename() != batchtest::kRecordName.toStdString())
            names << QByteArray::fromStdString(entry.path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
}

bool runsAsRoot() {
    return ::geteuid() == 0;
}

bool succeeds(const QString& program, const QStringList& args, QString* output = nullptr) {
    const Run ran = run(program, args);
    if (output)
        *output = QString::fromUtf8(ran.out).trimmed();
    return ran.ok();
}

// A USB stick as players, cards and sticks have it: an exFAT image on a loop device, mounted
// with exfat-fuse. Needs root.
class ExfatStick {
public:
    ExfatStick(const QString& image, const QString& mountPoint, int megabytes)
        : m_mountPoint(mountPoint) {
        QFile file(image);
        m_ready = file.open(QIODevice::WriteOnly) && file.resize(qint64(megabytes) << 20);
        file.close();
        m_ready = m_ready && succeeds(u"mkfs.exfat"_s, {image}) &&
                  succeeds(u"losetup"_s, {u"-f"_s, u"--show"_s, image}, &m_loop) &&
                  QDir().mkpath(mountPoint) &&
                  succeeds(u"mount.exfat-fuse"_s, {m_loop, mountPoint});
    }
    ~ExfatStick() {
        run(u"umount"_s, {m_mountPoint});
        if (!m_loop.isEmpty())
            run(u"losetup"_s, {u"-d"_s, m_loop});
    }
    bool ready() const { return m_ready; }

private:
    QString m_mountPoint;
    QString m_loop;
    bool m_ready = false;
};

// The first of `calls` from `from` on that matches; -1 when none does.
template <class Matches>
qsizetype firstCall(const QStringList& calls, qsizetype from, const Matches& matches) {
    for (qsizetype i = from; i < calls.size(); ++i)
        if (matches(calls[i]))
            return i;
    return -1;
}

// Matches strace's line of a sync of the folder itself.
std::function<bool(const QString&)> syncOf(const QString& folder) {
    return [folder](const QString& call) {
        return call.startsWith(u"fsync("_s) && call.contains(folder + u">)"_s);
    };
}

} // namespace

class TestBatchFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // Everybody may enter, so that the batch can run as an unprivileged user.
        QVERIFY(QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                        QFile::ExeOwner | QFile::ReadOther |
                                                        QFile::WriteOther | QFile::ExeOther));
        VERIFY_RUN(makeVorbis(path(u"short.ogg"_s), {0.5}));
        VERIFY_RUN(makeVorbis(path(u"long.ogg"_s), {3.0}));
    }

    // Latin-1 names, from a folder walk and from the command line: each converts under its
    // own bytes and shows with the bytes that are not UTF-8 escaped.
    void namesThatAreNotUtf8ConvertUnderTheirOwnBytes() {
        const std::string latin = path(u"latin"_s).toStdString();
        fs::create_directories(latin);
        fs::create_directories(latin + "-direct");
        for (const char* name : {"/caf\xE9.ogg", "/caf\xE8.ogg"})
            fs::copy_file(path(u"short.ogg"_s).toStdString(), latin + name);
        fs::copy_file(path(u"short.ogg"_s).toStdString(), latin + "-direct/\xFC.ogg");
        const QString out = path(u"out-latin"_s);
        const Run batch =
            run(u"sh"_s,
                {u"-c"_s, uR"sh(exec "$0" --batch -o "$1" "$2" "$(printf '%s/\374.ogg' "$3")")sh"_s,
                 kProgram, out, path(u"latin"_s), path(u"latin-direct"_s)},
                {}, headless(path(u"home-latin"_s)));
        QVERIFY2(batch.exitCode == 0, batch.describe().constData());
        QCOMPARE(closingLineOf(batch), u"3 of 3 files converted into "_s + out + u"."_s);
        QCOMPARE(bytesOfNamesIn(out),
                 (QList<QByteArray>{"caf\xE8.mp3", "caf\xE9.mp3", "\xFC.mp3"}));
        QVERIFY2(batch.err.contains("caf\\xE9.ogg") && batch.err.contains("\\xFC.ogg"),
                 batch.err.constData());
    }

    // As a user whom permissions stop: every folder that cannot be read is named (the top
    // folder of a walk as well), the rest is converted, and the batch fails. A missing input,
    // a file or a folder, is said not to exist.
    void everyUnreadableFolderIsNamedAndTheBatchFails() {
        const QString tree = path(u"tree"_s);
        const QString locked = path(u"locked-top"_s);
        for (const QString& folder : QStringList{tree + u"/locked", tree + u"/open", locked})
            QVERIFY(QDir().mkpath(folder));
        for (const QString& file : QStringList{tree + u"/a.ogg", tree + u"/open/c.ogg",
                                               tree + u"/locked/b.ogg", locked + u"/d.ogg"})
            QVERIFY(QFile::copy(path(u"short.ogg"_s), file));
        for (const QString& file : QStringList{tree + u"/a.ogg", tree + u"/open/c.ogg"})
            QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadOther));
        QVERIFY(QFile::setPermissions(tree + u"/locked", {}));
        QVERIFY(QFile::setPermissions(locked, {}));
        const QString home = path(u"home-nobody"_s);
        QVERIFY(QDir().mkpath(home));
        QVERIFY(QFile::setPermissions(home, QFile::ReadOther | QFile::WriteOther | QFile::ExeOther |
                                                QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ExeOwner));
        const QString out = path(u"out-nobody"_s);
        const QString missing = path(u"missing.ogg"_s);
        const QString missingFolder = path(u"Musik"_s);
        const QStringList args{u"--batch"_s, u"-o"_s, out, tree, locked, missing, missingFolder};
        const QStringList asUser{u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s,
                                 u"--"_s, kProgram};
        // The temporary folder under the home is made by root: the other user writes in /tmp.
        QProcessEnvironment env = headless(home);
        env.insert(u"TMPDIR"_s, u"/tmp"_s);
        const Run batch =
            runsAsRoot() ? run(u"setpriv"_s, asUser + args, {}, env) : run(kProgram, args, {}, env);
        QCOMPARE(batch.exitCode, 1);
        QCOMPARE(closingLineOf(batch), u"2 of 4 files converted into "_s + out + u"."_s);
        const QStringList failures = failuresIn(batch);
        QCOMPARE(
            failures,
            (QStringList{u"varomel: The folder \""_s + tree +
                             u"/locked/\" cannot be read: Permission denied.",
                         u"varomel: The folder \""_s + locked +
                             u"/\" cannot be read: Permission denied.",
                         u"varomel: Cannot read "_s + missing + u": it does not exist",
                         u"varomel: Cannot read "_s + missingFolder + u": it does not exist"}));
        QCOMPARE(bytesOfNamesIn(out), (QList<QByteArray>{"a.mp3", "c.mp3"}));
    }

    // As a user whom permissions stop, with --keep-folders: a folder that cannot be made in
    // the output folder is named with the reason, a file in its way as well.
    void aFolderThatCannotBeMadeSaysWhy() {
        const QString library = path(u"kept"_s);
        const QString out = path(u"out-kept"_s);
        for (const char* folder : {"/Locked/In", "/Blocked", "/Open"}) {
            QVERIFY(QDir().mkpath(library + QString::fromLatin1(folder)));
            QVERIFY(QFile::copy(path(u"short.ogg"_s),
                                library + QString::fromLatin1(folder) + u"/a.ogg"));
        }
        QVERIFY(QDir().mkpath(out + u"/Locked"_s));
        QVERIFY(writeFile(out + u"/Blocked"_s, "a file where a folder would go"));
        const auto everybody = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                               QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        QVERIFY(QFile::setPermissions(out, everybody));
        QVERIFY(QFile::setPermissions(out + u"/Locked"_s, QFile::ReadOwner | QFile::ExeOwner |
                                                              QFile::ReadOther | QFile::ExeOther));
        const QString home = path(u"home-kept"_s);
        QVERIFY(QDir().mkpath(home));
        QVERIFY(QFile::setPermissions(home, everybody));
        QProcessEnvironment env = headless(home);
        env.insert(u"TMPDIR"_s, u"/tmp"_s);
        const QStringList args{u"--batch"_s, u"-k"_s, u"-j"_s, u"1"_s, u"-o"_s, out, library};
        const QStringList asUser{u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s,
                                 u"--"_s, kProgram};
        const Run batch =
            runsAsRoot() ? run(u"setpriv"_s, asUser + args, {}, env) : run(kProgram, args, {}, env);
        QCOMPARE(batch.exitCode, 1);
        QCOMPARE(closingLineOf(batch), u"1 of 3 files converted into "_s + out + u"."_s);
        QCOMPARE(failuresIn(batch),
                 (QStringList{u"varomel: Cannot make the folder "_s + out +
                                  u"/Blocked/ for the MP3 file of " + library +
                                  u"/Blocked/a.ogg: " + out + u"/Blocked is a file, not a folder",
                              u"varomel: Cannot make the folder "_s + out +
                                  u"/Locked/In/ for the MP3 file of " + library +
                                  u"/Locked/In/a.ogg: Permission denied"}));
        QVERIFY(QFile::exists(out + u"/Open/a.mp3"_s));
    }

    // A broken link given as -o names where it points, and speaks of -o.
    void aBrokenLinkAsTheOutputFolderNamesItsTarget() {
        const QString link = path(u"out-link"_s);
        const QString gone = path(u"gone/away"_s);
        QVERIFY(QFile::link(gone, link));
        const Run batch = run(kProgram, {u"--batch"_s, u"-o"_s, link, path(u"short.ogg"_s)}, {},
                              headless(path(u"home-link"_s)));
        QCOMPARE(batch.exitCode, 1);
        QCOMPARE(failuresIn(batch),
                 QStringList{u"varomel: Cannot save the MP3 files in "_s + link + u": " + link +
                             u" is a link to " + gone +
                             u", which does not exist. Give another folder with -o."});
    }

    // With every file of a folder queued and the output in that folder (reached through a
    // link, so that only the file system can tell), an MP3 that is itself queued is never
    // replaced by another file's MP3.
    void noFileQueuedInTheRunIsReplaced() {
        const QString both = path(u"both"_s);
        const QString viaLink = path(u"both-link"_s);
        QVERIFY(QDir().mkpath(both));
        QVERIFY(QFile::link(both, viaLink));
        QVERIFY(QFile::copy(path(u"short.ogg"_s), both + u"/song.ogg"));
        QVERIFY(writeFile(both + u"/song.mp3", "an MP3 of the user's own"));
        const Run batch = run(kProgram, {u"--batch"_s, u"-e"_s, u"*"_s, u"-o"_s, viaLink, both}, {},
                              headless(path(u"home-both"_s)));
        QCOMPARE(batch.exitCode, 1);
        QCOMPARE(readFile(both + u"/song.mp3"), QByteArray("an MP3 of the user's own"));
        const QStringList refused = failuresIn(batch).filter(both + u"/song.ogg as "_s);
        QVERIFY2(refused.size() == 1 && refused[0].contains(both + u"/song.mp3 is queued"_s),
                 batch.err.constData());
    }

    // On a case-blind stick two names that differ only in case are one MP3: the first queued
    // keeps it (though it finishes last) and the second is reported with both names. A name
    // with a character the stick refuses says which character; a name of 255 characters
    // reaches the stick. Each MP3 is synced to the stick as it is delivered, not only when
    // the run ends: it may be pulled at any time.
    void aStickIsCaseBlindAndRefusesSomeCharacters() {
        if (!runsAsRoot())
            QSKIP("mounting an exFAT image needs root; run as root to test a case-blind stick");
        ExfatStick stick(path(u"stick.img"_s), path(u"stick"_s), 8);
        QVERIFY(stick.ready());
        QVERIFY(varomel::OutputSync().syncEachFileIn(path(u"stick"_s)));
        const QString first = path(u"a/Intro.ogg"_s);
        const QString second = path(u"b/intro.ogg"_s);
        QVERIFY(QDir().mkpath(path(u"a"_s)) && QDir().mkpath(path(u"b"_s)));
        QVERIFY(QFile::copy(path(u"long.ogg"_s), first));
        QVERIFY(QFile::copy(path(u"short.ogg"_s), second));
        const Run cased =
            run(kProgram, {u"--batch"_s, u"-j"_s, u"2"_s, u"-o"_s, path(u"stick"_s), first, second},
                {}, headless(path(u"home-stick"_s)));
        QCOMPARE(cased.exitCode, 1);
        QCOMPARE(bytesOfNamesIn(path(u"stick"_s)), QList<QByteArray>{"Intro.mp3"});
        QVERIFY(mp3Seconds(path(u"stick/Intro.mp3"_s)) > 2.5);
        const QStringList failures = failuresIn(cased);
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures[0].contains(first) && failures[0].contains(second),
                 qPrintable(failures[0]));

        const QString names = path(u"names"_s);
        const QString longName = QString(251, u'n') + u".ogg";
        QVERIFY(QDir().mkpath(names));
        for (const QString& name : {u"What?.ogg"_s, u"a:b.ogg"_s, u"x*y.ogg"_s, longName})
            QVERIFY(QFile::copy(path(u"short.ogg"_s), names + u'/' + name));
        const QString out = path(u"stick/names"_s);
        const Run refused =
            run(kProgram, {u"--batch"_s, u"-o"_s, out, names}, {}, headless(path(u"home-stick"_s)));
        QCOMPARE(refused.exitCode, 1);
        QCOMPARE(closingLineOf(refused), u"1 of 4 files converted into "_s + out + u"."_s);
        const QStringList said = failuresIn(refused);
        QCOMPARE(said.size(), 3);
        for (const char* character : {"\"?\"", "\":\"", "\"*\""})
            QVERIFY2(said.filter(QString::fromLatin1(character)).size() == 1 &&
                         said.filter(u"a character that the output folder's file system does "
                                     u"not allow"_s)
                                 .size() == 3,
                     qPrintable(said.join(u'\n')));
        QCOMPARE(bytesOfNamesIn(out), QList<QByteArray>{QString(251, u'n').toLatin1() + ".mp3"});

        // With --keep-folders every kept name is made safe first, so the same files arrive.
        const QString kept = path(u"stick/kept"_s);
        QVERIFY(QDir().mkpath(names + u"/Album?"_s));
        QVERIFY(QFile::rename(names + u"/What?.ogg"_s, names + u"/Album?/What?.ogg"_s));
        const Run safe = run(kProgram, {u"--batch"_s, u"-k"_s, u"-o"_s, kept, names}, {},
                             headless(path(u"home-stick"_s)));
        QVERIFY2(safe.exitCode == 0, safe.err.constData());
        QCOMPARE(closingLineOf(safe), u"4 of 4 files converted into "_s + kept + u"."_s);
        QCOMPARE(bytesOfNamesIn(kept),
                 (QList<QByteArray>{"Album_", "a_b.mp3", QString(251, u'n').toLatin1() + ".mp3",
                                    "x_y.mp3"}));
        QCOMPARE(bytesOfNamesIn(kept + u"/Album_"_s), QList<QByteArray>{"What_.mp3"});
    }

    // On a stick an MP3 is on the device under its name before it counts: its part file is
    // synced, renamed to the MP3's name, and the MP3's folder synced, in that order, before
    // the closing line; a stick pulled after the line holds no MP3 under its part name. The
    // folder of an MP3 that --delete removes is synced before the closing line as well. Told
    // by the system calls the batch makes (strace).
    void aStickGetsEachChangeSyncedBeforeTheClosingLine() {
        if (!runsAsRoot())
            QSKIP("mounting an exFAT image needs root; run as root to test the order of syncs");
        ExfatStick stick(path(u"order.img"_s), path(u"order"_s), 8);
        QVERIFY(stick.ready());
        const QString folder = path(u"order/Album"_s);
        QStringList inputs;
        for (const char* name : {"one", "two"}) {
            inputs << path(u"order-in/"_s + QString::fromLatin1(name) + u".ogg");
            QVERIFY(QDir().mkpath(path(u"order-in"_s)));
            QVERIFY(QFile::copy(path(u"short.ogg"_s), inputs.constLast()));
        }
        const QStringList made = tracedBatch(inputs, {u"-u"_s});
        const qsizetype closing = firstCall(made, 0, [](const QString& call) {
            return call.startsWith(u"write(2<"_s) && call.contains(u"2 converted"_s);
        });
        QVERIFY(closing > 0);
        for (const char* mp3 : {"one.mp3", "two.mp3"}) {
            const QString name = QString::fromLatin1(mp3) + u'"';
            const qsizetype renamed = firstCall(made, 0, [&](const QString& call) {
                return call.startsWith(u"rename"_s) && call.endsWith(u"= 0"_s) &&
                       call.contains(u".varomel-part-"_s) &&
                       (call.contains(u'"' + name) || call.contains(u"/Album/"_s + name));
            });
            QVERIFY2(renamed >= 0, mp3);
            const QString part = made[renamed].section(u'"', 1, 1).section(u'/', -1);
            const qsizetype fileSynced = firstCall(made, 0, [&](const QString& call) {
                return call.startsWith(u"fsync("_s) && call.contains(u'/' + part + u'>');
            });
            QVERIFY2(fileSynced >= 0 && fileSynced < renamed, qPrintable(made[renamed]));
            const qsizetype folderSynced = firstCall(made, renamed, syncOf(folder));
            QVERIFY2(folderSynced > renamed && folderSynced < closing,
                     qPrintable(made.mid(renamed, closing - renamed + 1).join(u'\n')));
        }

        QVERIFY(QFile::remove(inputs[1]));
        // --delete looks only inside the folders it is given.
        const QStringList removed = tracedBatch({path(u"order-in"_s)}, {u"-u"_s, u"--delete"_s});
        const qsizetype unlinked = firstCall(removed, 0, [](const QString& call) {
            return call.startsWith(u"unlink"_s) && call.contains(u"two.mp3\""_s) &&
                   call.endsWith(u"= 0"_s);
        });
        const qsizetype said = firstCall(removed, 0, [](const QString& call) {
            return call.startsWith(u"write(2<"_s) && call.contains(u"1 removed"_s);
        });
        QVERIFY2(unlinked >= 0 && said > unlinked, qPrintable(removed.join(u'\n')));
        const qsizetype folderSynced = firstCall(removed, unlinked, syncOf(folder));
        QVERIFY2(folderSynced > unlinked && folderSynced < said,
                 qPrintable(removed.mid(unlinked, said - unlinked + 1).join(u'\n')));
    }

    // A stick that fills up: once a delivery finds no space, no new file is taken, the files
    // left are named, and the batch fails.
    void aFullStickStopsTheBatchAndNamesTheFilesLeft() {
        if (!runsAsRoot())
            QSKIP("mounting an exFAT image needs root; run as root to test a full stick");
        ExfatStick stick(path(u"full.img"_s), path(u"full"_s), 8);
        QVERIFY(stick.ready());
        // Room for one or two MP3 files of three seconds and the record's tables: how many fit
        // depends on the encoder's sizes and the record's, not what is tested.
        const qint64 room = QStorageInfo(path(u"full"_s)).bytesAvailable() - 84'000;
        QFile filler(path(u"full/filler"_s));
        QVERIFY(filler.open(QIODevice::WriteOnly) && filler.write(QByteArray(room, 'f')) == room);
        filler.close();
        QStringList inputs;
        for (const char* name : {"one", "two", "three", "four", "five"}) {
            inputs << path(u"many/"_s + QString::fromLatin1(name) + u".ogg");
            QVERIFY(QDir().mkpath(path(u"many"_s)));
            QVERIFY(QFile::copy(path(u"long.ogg"_s), inputs.constLast()));
        }
        const Run batch = run(
            kProgram, QStringList{u"--batch"_s, u"-j"_s, u"1"_s, u"-o"_s, path(u"full"_s)} + inputs,
            {}, headless(path(u"home-full"_s)));
        QCOMPARE(batch.exitCode, 1);
        const QList<QByteArray> names = bytesOfNamesIn(path(u"full"_s));
        const int made = int(names.size()) - 1;
        QVERIFY2(made >= 1 && made < 5, batch.err.constData());
        const QList<QByteArray> firstOnes{"filler", "one.mp3", "two.mp3", "three.mp3"};
        QCOMPARE(names, firstOnes.mid(0, made + 1));
        // The record cannot grow on a full stick either; it says so, and is no file's failure.
        QStringList failures = failuresIn(batch);
        failures.removeIf(
            [](const QString& line) { return line.contains(batchtest::kRecordName); });
        const QStringList notTaken = failures.filter(u"Not converted: "_s);
        QVERIFY2(failures.size() == 5 - made &&
                     failures[0].contains(u"No space left on device"_s) &&
                     notTaken.size() == 4 - made,
                 batch.err.constData());
        QCOMPARE(closingLineOf(batch), QString::number(made) + u" of 5 files converted into "_s +
                                           path(u"full"_s) + u"."_s);
        for (int i = made + 1; i < 5; ++i)
            QVERIFY(notTaken[i - made - 1].contains(inputs[i]));
    }

    // Qt cannot name the files whose names are not UTF-8, nor enter the locked folders.
    void cleanupTestCase() {
        run(u"chmod"_s, {u"-R"_s, u"u+rwX"_s, m_dir.path()});
        run(u"rm"_s, {u"-rf"_s, m_dir.path()});
    }

private:
    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    // The system calls that sync, rename, remove and write of a batch into the stick's
    // "Album" folder, a line each as strace shows them, descriptors with their paths.
    QStringList tracedBatch(const QStringList& inputs, const QStringList& options) const {
        const QString log = path(u"order.strace"_s);
        const Run batch = run(
            u"strace"_s,
            QStringList{u"-o"_s, log, u"-y"_s, u"-s"_s, u"300"_s, u"-e"_s,
                        u"trace=fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat,"
                        u"write"_s,
                        kProgram, u"--batch"_s, u"-j"_s, u"1"_s, u"-o"_s, path(u"order/Album"_s)} +
                options + inputs,
            {}, headless(path(u"home-order"_s)));
        if (batch.exitCode != 0)
            qWarning("%s", batch.err.constData());
        QFile traced(log);
        return traced.open(QIODevice::ReadOnly) ? QString::fromUtf8(traced.readAll()).split(u'\n')
                                                : QStringList();
    }
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestBatchFiles)
#include "test_batch_files.moc"

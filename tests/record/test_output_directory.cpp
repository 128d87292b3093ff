// The output folder's object: the policy drawn from what the system says of a device (an
// ext4 or LUKS stick cannot be made here, so their facts are given, and a mapped device's
// disks are read from a device tree laid out as the kernel lays it out), and every path that
// would lead out of the folder or through a link refused, in real folders.
#include "record/OutputDirectory.h"
#include "record/OutputRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <sys/sysmacros.h>

using namespace varomel;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr unsigned long kExt4 = 0xEF53;
constexpr unsigned long kExfat = 0x2011BAB0;
constexpr unsigned long kFuse = 0x65735546;
constexpr unsigned long kTmpfs = 0x01021994;

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

bool link(const QString& target, const QString& at) {
    QDir().mkpath(QFileInfo(at).path());
    return QFile::link(target, at);
}

} // namespace

class TestOutputDirectory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Whatever may be pulled gets a rollback journal and each change synced, a local file
    // system on a removable disk (ext4 on a USB stick) included; only a fixed local disk gets
    // the write-ahead log and one sync at the end.
    void aDeviceThatMayBePulledSyncsEachChangeAndKeepsARollbackJournal() {
        const DevicePolicy pulled{true, true, RecordJournal::Rollback};
        const DevicePolicy fixed{false, false, RecordJournal::WriteAheadLog};
        QCOMPARE(devicePolicy({kExt4, true, 0}), pulled);
        QCOMPARE(devicePolicy({kExfat, false, 0}), pulled);
        QCOMPARE(devicePolicy({kFuse, false, 0}), pulled);
        QCOMPARE(devicePolicy({kExt4, false, 0}), fixed);
        QCOMPARE(devicePolicy({kTmpfs, true, 0}), fixed); // memory: nothing to pull
    }

    // A LUKS or LVM device (dm-N) says it is not removable; the disks under it decide, through
    // as many layers as there are.
    void aMappedDeviceIsAsRemovableAsTheDisksUnderIt() {
        const QString sys = m_dir.filePath(u"sys"_s);
        const QString usb = u"devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/"
                            u"target6:0:0/6:0:0:0/block/sdb"_s;
        const QString sata = u"devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/"
                             u"0:0:0:0/block/sda"_s;
        for (const QString& disk : {usb, sata}) {
            // A USB disk may say it is fixed: its bus tells.
            QVERIFY(writeFile(sys + u'/' + disk + u"/removable", "0\n"));
            QVERIFY(writeFile(sys + u'/' + disk + u'/' + disk.right(3) + u"1/partition", "1\n"));
        }
        const auto mapped = [&](int number, const QString& below) {
            const QString dm = u"devices/virtual/block/dm-"_s + QString::number(number);
            return writeFile(sys + u'/' + dm + u"/removable", "0\n") &&
                   link(sys + u'/' + below,
                        sys + u'/' + dm + u"/slaves/" + QFileInfo(below).fileName()) &&
                   link(sys + u'/' + dm, sys + u"/dev/block/253:"_s + QString::number(number));
        };
        QVERIFY(mapped(0, usb + u"/sdb1"));                  // LUKS on a stick
        QVERIFY(mapped(1, sata + u"/sda1"));                 // LUKS on a fixed disk
        QVERIFY(mapped(2, u"devices/virtual/block/dm-0"_s)); // LVM on LUKS on a stick
        QVERIFY(link(sys + u'/' + sata + u"/sda1", sys + u"/dev/block/8:1"_s));
        const std::string root = sys.toStdString();
        QVERIFY(isRemovableDevice(makedev(253, 0), root));
        QVERIFY(!isRemovableDevice(makedev(253, 1), root));
        QVERIFY(isRemovableDevice(makedev(253, 2), root));
        QVERIFY(!isRemovableDevice(makedev(8, 1), root));
        QVERIFY(isRemovableDevice(makedev(7, 9), root)); // a device the tree does not know
    }

    // A path that is not plainly below the folder is refused with what is wrong with it, and
    // nothing is made, removed or looked at outside the folder.
    void pathsThatLeadOutOfTheFolderAreRefused() {
        const QString out = m_dir.filePath(u"out"_s);
        const QString victim = m_dir.filePath(u"victim/notes.txt"_s);
        QVERIFY(QDir().mkpath(out) && writeFile(victim, "mine"));
        OutputDirectory folder = OutputDirectory::open(out, OutputDirectory::Access::Write);
        QVERIFY(folder.isOpen());
        for (const QString& wrong : {u"../victim/notes.txt"_s, victim, u"a//b.mp3"_s,
                                     u"a/./b.mp3"_s, u""_s, u"a/"_s, u"x/../../victim/y"_s}) {
            const Result<PlaceInFolder> placed =
                folder.place(wrong, OutputDirectory::Folders::Make);
            QVERIFY2(!placed && placed.error().description.contains(
                                    u"is not a path below the output folder"_s),
                     qPrintable(wrong));
            QVERIFY(!folder.remove(wrong, {}));
            QVERIFY(!folder.statusOf(wrong));
            folder.removeEmptyFolders(wrong);
        }
        QCOMPARE(readFile(victim), QByteArray("mine"));
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    // A link below the folder is never followed: a folder reached through one is named as a
    // link with its target, nothing is made or removed where it points, and a link at the
    // record's name is said and not opened.
    void nothingIsReachedThroughALinkBelowTheFolder() {
        const QString out = m_dir.filePath(u"linked"_s);
        const QString elsewhere = m_dir.filePath(u"elsewhere"_s);
        QVERIFY(writeFile(elsewhere + u"/x.mp3"_s, "theirs"));
        QVERIFY(link(elsewhere, out + u"/Album"_s));
        QVERIFY(link(elsewhere, out + u"/A/B"_s));
        OutputDirectory folder = OutputDirectory::open(out, OutputDirectory::Access::Write);
        for (const QString& through : {u"Album/x.mp3"_s, u"Album/New/y.mp3"_s, u"A/B/C/z.mp3"_s}) {
            const Result<PlaceInFolder> placed =
                folder.place(through, OutputDirectory::Folders::Make);
            QVERIFY(!placed);
            QVERIFY2(placed.error().description.endsWith(
                         u" is a link to "_s + elsewhere +
                         u", and links below the output folder are not followed"),
                     qPrintable(placed.error().description));
            QVERIFY(!folder.remove(through, {}));
        }
        QVERIFY(!folder.statusOf(u"Album/x.mp3"_s));
        QVERIFY(S_ISLNK(folder.statusOf(u"Album"_s)->st_mode));
        QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{u"x.mp3"_s});
        QCOMPARE(readFile(elsewhere + u"/x.mp3"_s), QByteArray("theirs"));

        const QString empty = m_dir.filePath(u"empty.db"_s);
        QVERIFY(writeFile(empty, {}));
        QVERIFY(link(empty, out + u'/' + QLatin1StringView(OutputRecord::kFileName)));
        QStringList notices;
        for (const bool writable : {true, false})
            QVERIFY(!OutputRecord::open(folder, writable,
                                        [&](const QString& notice) { notices << notice; }));
        QCOMPARE(notices.size(), 2);
        QVERIFY2(notices[0].contains(u" is a link to "_s + empty), qPrintable(notices[0]));
        QCOMPARE(readFile(empty), QByteArray());
    }

    // The probe asks the folder itself and leaves nothing there; without write access it
    // makes nothing at all, and goes by the file system's type.
    void theProbeLeavesNothingAndReadOnlyMakesNothing() {
        const QString out = m_dir.filePath(u"probed"_s);
        QVERIFY(QDir().mkpath(out));
        const OutputDirectory written = OutputDirectory::open(out, OutputDirectory::Access::Write);
        const OutputDirectory read = OutputDirectory::open(out, OutputDirectory::Access::ReadOnly);
        QCOMPARE(written.names(), read.names());
        QVERIFY(written.timeGranularityNs() >= 1);
        QVERIFY(!read.place(u"Sub/x.mp3"_s, OutputDirectory::Folders::Make));
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        const OutputDirectory missing =
            OutputDirectory::open(out + u"/not/yet"_s, OutputDirectory::Access::ReadOnly);
        QVERIFY(!missing.isOpen());
        QCOMPARE(missing.policy(), read.policy());
    }

    // A removal takes only the file judged: one changed since stays, and nothing else is left
    // in its folder.
    void aRemovalTakesOnlyTheFileJudged() {
        const QString out = m_dir.filePath(u"judged"_s);
        QVERIFY(writeFile(out + u"/Album/a.mp3"_s, "made"));
        OutputDirectory folder = OutputDirectory::open(out, OutputDirectory::Access::Write);
        const auto judged = [&] { return judgedAs(*stampOf(folder, u"Album/a.mp3"_s), folder); };
        const JudgedFile made = judged();
        QFile edited(out + u"/Album/a.mp3"_s);
        QVERIFY(edited.open(QIODevice::Append) && edited.write(" tagged") == 7);
        edited.close();
        QCOMPARE(folder.remove(u"Album/a.mp3"_s, made).value_or(true), false);
        QCOMPARE(QDir(out + u"/Album"_s).entryList(QDir::Files | QDir::Hidden),
                 QStringList{u"a.mp3"_s});
        QCOMPARE(readFile(out + u"/Album/a.mp3"_s), QByteArray("made tagged"));
        QCOMPARE(folder.remove(u"Album/a.mp3"_s, judged()).value_or(false), true);
        QCOMPARE(QDir(out + u"/Album"_s).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestOutputDirectory)
#include "test_output_directory.moc"

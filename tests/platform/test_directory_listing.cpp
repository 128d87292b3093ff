/*
 * Tests the folder-listing layer. It covers matchesWildcard's pattern rules, listDirectory's
 * case-blind sorting, and the mask that adds hidden entries, system entries (pipes and dangling
 * links) and folders to the plain files. It also covers listSubfolders for walks, folder
 * identities seen through links, the lossless round trip between raw name bytes and QString, and
 * the results for missing or unreadable folders. Each case builds its own tree under a fresh
 * TestEnvironment, and the permission case reruns itself in an unprivileged child.
 */
#include "FolderTrees.h"
#include "platform/files/DirectoryListing.h"
#include "platform/files/FileKind.h"
#include "platform/files/NativePath.h"
#include "platform/files/Wildcard.h"
#include "TestEnvironment.h"

#include <fcntl.h>
#include <QTest>
#include <unistd.h>

using namespace varomel;

namespace {

// An error result counts as an empty list here, so a test expecting names must also know the
// listing succeeded; the listing's order is kept.
QStringList namesOf(const Result<QList<DirectoryEntry>>& listing) {
    QStringList names;
    for (const DirectoryEntry& entry : listing.value_or(QList<DirectoryEntry>()))
        names << entry.name;
    return names;
}

// The pattern is taken as UTF-8.
QStringList listed(const QString& folder, const char* pattern, int mask) {
    return namesOf(listDirectory(folder, QString::fromUtf8(pattern), mask));
}

} // namespace

class TestDirectoryListing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wildcardsMatchLikeAWindowsListing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("matches");
        const auto row = [](const char* name, const char* pattern, bool matches) {
            // The row tag holds both name and pattern, so a failing row names them.
            QTest::addRow("%s ~ %s", name, pattern)
                << QString::fromUtf8(name) << QString::fromUtf8(pattern) << matches;
        };
        row("song.ogg", "*.ogg", true);
        // Case is ignored on both sides.
        row("SONG.OGG", "*.ogg", true);
        row("song.Ogg", "*.oGG", true);
        // The pattern must match the whole name, so a name that goes on past the extension fails.
        row("song.ogg.txt", "*.ogg", false);
        row("song.oggx", "*.ogg", false);
        row("ogg", "*.ogg", false);
        row(".ogg", "*.ogg", true); // a hidden file with nothing before the dot
        row("README", "*.*", true); // "*.*" matches names without any dot
        row(".hidden", "*.*", true);
        row("a.b.c", "*.*", true);
        row("song.ogg", "*..ogg", false); // a leading dot typed into the prompt
        row("song..ogg", "*..ogg", true);
        // A trailing ".*" also matches a name with no dot at all.
        row("track", "track.*", true);
        // "?" stands for exactly one character.
        row("a.mp3", "?.mp3", true);
        row("ab.mp3", "?.mp3", false);
        row("曲.ogg", "?.ogg", true);
        row("𝄞.ogg", "?.ogg", true); // one character, two UTF-16 units
        // Case folding covers letters beyond ASCII too.
        row("ÄÖ.ogg", "äö.OGG", true);
        // Several stars, where "iss" and "ipp" each occur more than once, so the matcher must try
        // later places when an earlier one fails.
        row("mississippi.ogg", "*iss*ipp*.ogg", true);
        row("mississippi.ogg", "*iss*ipx*.ogg", false);
        // An empty name matches a lone star, but an empty pattern does not even match a one-letter
        // name.
        row("", "*", true);
        row("x", "", false);
    }
    void wildcardsMatchLikeAWindowsListing() {
        QFETCH(QString, name);
        QFETCH(QString, pattern);
        QFETCH(bool, matches);
        QCOMPARE(matchesWildcard(name, pattern), matches);
    }

    void namesComeSortedCaseBlindLikeAnNtfsFolder() {
        test::TestEnvironment t;
        const QString folder = t.path(QStringLiteral("sorted"));
        // Created in an order that is neither sorted nor reversed, so that the raw order of
        // the file system cannot pass for the sorted one.
        test::makeTree(folder,
                       {"b.ogg", "_c.ogg", "Z.ogg", "a.ogg", "9.ogg", "é.ogg", "A.ogg", "10.ogg"});
        // Upper-case order puts "_" (0x5F) after the letters; a lower-case fold would not.
        QCOMPARE(listed(folder, "*.*", 0), (QStringList{"10.ogg", "9.ogg", "A.ogg", "a.ogg",
                                                        "b.ogg", "Z.ogg", "_c.ogg", "é.ogg"}));
    }

    void theMaskChoosesWhatIsListedBesidesPlainFiles() {
        test::TestEnvironment t;
        const QString folder = t.path(QStringLiteral("mask"));
        // One tree holds each kind of entry, so every mask combination is compared against the
        // same names.
        test::makeTree(folder,
                       {"plain.ogg", ".hidden.ogg", "folder/", ".hiddenfolder/", "readonly.ogg"});
        // Read-only for the owner; it is still listed under mask 0, so the mask does not gate
        // read-only files.
        QFile::setPermissions(folder + u"/readonly.ogg", QFileDevice::ReadOwner);
        QVERIFY(test::makeFifo(folder + u"/pipe.ogg"));
        QVERIFY(test::makeFifo(folder + u"/.hiddenpipe.ogg"));
        QVERIFY(test::makeLink(folder + u"/plain.ogg", folder + u"/linked.ogg"));
        QVERIFY(test::makeLink(folder + u"/folder", folder + u"/linkedfolder"));
        // A link to a path that does not exist.
        QVERIFY(test::makeLink(folder + u"/gone", folder + u"/broken.ogg"));

        // Mask 0 gives plain files only, counting a link to a file as plain; pipes, the dangling
        // link, folders and dot-names are left out.
        QCOMPARE(listed(folder, "*.*", 0),
                 (QStringList{"linked.ogg", "plain.ogg", "readonly.ogg"}));
        QCOMPARE(listed(folder, "*.*", ListMask::Hidden),
                 (QStringList{".hidden.ogg", "linked.ogg", "plain.ogg", "readonly.ogg"}));
        // System adds the pipe and the dangling link, but not the hidden pipe, which needs Hidden
        // as well.
        QCOMPARE(
            listed(folder, "*.*", ListMask::System),
            (QStringList{"broken.ogg", "linked.ogg", "pipe.ogg", "plain.ogg", "readonly.ogg"}));
        // Folders adds the real folder and the link to a folder, but not the hidden folder.
        QCOMPARE(
            listed(folder, "*.*", ListMask::Folders),
            (QStringList{"folder", "linked.ogg", "linkedfolder", "plain.ogg", "readonly.ogg"}));
        QCOMPARE(listed(folder, "*.*", ListMask::Hidden | ListMask::Folders),
                 (QStringList{".hidden.ogg", ".hiddenfolder", "folder", "linked.ogg",
                              "linkedfolder", "plain.ogg", "readonly.ogg"}));
        QCOMPARE(listed(folder, "*.*", ListMask::Hidden | ListMask::System),
                 (QStringList{".hidden.ogg", ".hiddenpipe.ogg", "broken.ogg", "linked.ogg",
                              "pipe.ogg", "plain.ogg", "readonly.ogg"}));
        // A walk asks for the folders of a Folders listing alone, and a batch's walk for the
        // links that lead nowhere beside them.
        QCOMPARE(namesOf(listSubfolders(folder)), (QStringList{"folder", "linkedfolder"}));
        // With BrokenLinks::List the dangling link joins the folders, even though its name looks
        // like a file's.
        QCOMPARE(namesOf(listSubfolders(folder, BrokenLinks::List)),
                 (QStringList{"broken.ogg", "folder", "linkedfolder"}));
    }

    void aLinkedFolderHasTheIdentityOfItsTarget() {
        test::TestEnvironment t;
        const QString folder = t.path(QStringLiteral("links"));
        test::makeTree(folder, {"real/", "other/"});
        QVERIFY(test::makeLink(folder + u"/real", folder + u"/viaLink"));
        // Sorted case-blind, the three entries come as other, real, viaLink.
        const auto entries = listDirectory(folder, QStringLiteral("*"), ListMask::Folders);
        QVERIFY(entries.has_value());
        QCOMPARE(entries->size(), 3);
        const DirectoryEntry& other = (*entries)[0];
        const DirectoryEntry& real = (*entries)[1];
        const DirectoryEntry& viaLink = (*entries)[2];
        QVERIFY(real.identity && viaLink.identity && other.identity);
        // Identities are compared by value: the link's equals its target's, and a different
        // folder's differs.
        QCOMPARE(*viaLink.identity, *real.identity);
        QVERIFY(*other.identity != *real.identity);
        // identityOf follows the link, also with a trailing slash, and gives the same identity the
        // listing gave the target.
        QCOMPARE(identityOf(folder + u"/viaLink/"), real.identity);
        QVERIFY(fileKind(folder + u"/viaLink") == FileKind::Folder);
        // A missing path gives no identity rather than an error.
        QVERIFY(!identityOf(folder + u"/missing"));
    }

    void namesThatAreNotUtf8KeepTheirBytes_data() {
        // Each row pairs raw name bytes with their expected display text: valid UTF-8 shows as
        // text, and each byte that is not shows as its own backslash-x hex escape.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        const auto row = [](const char* tag, QByteArray bytes, const char* shown) {
            QTest::addRow("%s", tag) << bytes << QString::fromUtf8(shown);
        };
        row("utf-8", "caf\xC3\xA9 \xE6\x9B\xB2 \xF0\x9D\x84\x9E.ogg",
            "caf\xC3\xA9 \xE6\x9B\xB2 \xF0\x9D\x84\x9E.ogg");
        row("latin-1", "caf\xE9.ogg", "caf\\xE9.ogg");
        row("cut sequence", "a\xE6\x9B.ogg", "a\\xE6\\x9B.ogg");
        row("overlong", "\xC0\xAF\xE0\x80\xAF", "\\xC0\\xAF\\xE0\\x80\\xAF");
        row("encoded surrogate", "\xED\xB2\x80", "\\xED\\xB2\\x80");
        row("beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80");
        row("bare continuation", "\x80x\xBF", "\\x80x\\xBF");
        row("at the end", "song\xFF", "song\\xFF");
    }
    void namesThatAreNotUtf8KeepTheirBytes() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        // Any byte string must survive the trip into a QString and back by nativeBytes unchanged,
        // including ones no UTF-8 decoder accepts.
        const QString name = fromNativeBytes(bytes);
        QCOMPARE(nativeBytes(name), bytes);
        QCOMPARE(displayPath(name), shown);
        // holdsRawBytes is true exactly when the display form differs from a plain UTF-8 decode,
        // that is, when some byte had to be kept raw.
        QCOMPARE(holdsRawBytes(name), shown != QString::fromUtf8(bytes));

        // Listed, probed and found again under the same bytes.
        test::TestEnvironment t;
        const QString folder = t.path(QStringLiteral("names"));
        test::makeTree(folder, {"other.ogg"});
        // The file is created through the POSIX call with the raw bytes, so the name on disk is
        // exactly the row's bytes.
        const QByteArray path = nativeBytes(folder) + '/' + bytes;
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        const auto entries = listDirectory(folder, QStringLiteral("*"), 0);
        QVERIFY(entries.has_value() && entries->size() == 2);
        // Where the raw name sorts varies by row, so the other file is picked out by name instead
        // of by position.
        const QString listedName =
            entries->at(0).name == u"other.ogg" ? entries->at(1).name : entries->at(0).name;
        QCOMPARE(listedName, name);
        // fileKind must reach the file through the listed name, which proves the name maps back to
        // the same bytes.
        QVERIFY(fileKind(folder + u'/' + listedName) == FileKind::RegularFile);
    }

    void aMissingFolderListsNothing() {
        test::TestEnvironment t;
        // A folder that does not exist lists as success with no entries.
        const auto listing = listDirectory(t.path(QStringLiteral("nowhere")), "*.*", 0);
        QVERIFY(listing.has_value());
        QVERIFY(listing->isEmpty());
        test::makeTree(t.path(QStringLiteral("x")), {"file.ogg"});
        // A path naming a file, not a folder, also gives an empty success.
        const auto ofFile = listDirectory(t.path(QStringLiteral("x/file.ogg")), "*.*", 0);
        QVERIFY(ofFile.has_value() && ofFile->isEmpty());
    }

    void aFolderThisUserMayNotReadIsAFailureThatNamesIt() {
        // The parent builds the tree and reruns this test function in an unprivileged child; this
        // branch is the child.
        if (test::isUnprivilegedChild()) {
            const QString root = qEnvironmentVariable("VAROMEL_TREE");
            const auto locked = listDirectory(root + u"/locked", QStringLiteral("*.*"),
                                              ListMask::Hidden | ListMask::System);
            QVERIFY(!locked.has_value());
            // The message quotes the full folder path and ends with the system's reason.
            QCOMPARE(locked.error().description,
                     u"The folder \"" + root + u"/locked\" cannot be read: Permission denied.");
            // Readable but not searchable: the names are there, their attributes are not.
            QCOMPARE(listed(root + u"/noSearch", "*.*", ListMask::Folders),
                     (QStringList{"inner", "song.ogg"}));
            // Without the search right the entry cannot be examined, yet it must still come back
            // marked as a folder, only without an identity.
            const auto inner =
                listDirectory(root + u"/noSearch", QStringLiteral("inner"), ListMask::Folders);
            QVERIFY(inner.has_value() && inner->size() == 1);
            QVERIFY(inner->first().isFolder);
            QVERIFY(!inner->first().identity);
            return;
        }
        test::TestEnvironment t;
        const QString root = t.path(QStringLiteral("tree"));
        test::makeTree(root, {"locked/song.ogg", "noSearch/song.ogg", "noSearch/inner/"});
        test::openToEverybody(t.path(QString()));
        // No permissions at all on "locked".
        QFile::setPermissions(root + u"/locked", {});
        // Read but no search right: the names can be read, but the entries cannot be reached.
        QFile::setPermissions(root + u"/noSearch", QFileDevice::ReadOwner | QFileDevice::ReadOther);
        const bool passed = test::runTestAsNobody(QString::fromLatin1(QTest::currentTestFunction()),
                                                  {u"VAROMEL_TREE=" + root});
        // Search permission is restored before the result is checked, because a failing QVERIFY
        // returns at once and would skip this step.
        QFile::setPermissions(root + u"/noSearch", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        QVERIFY(passed);
    }
};

QTEST_GUILESS_MAIN(TestDirectoryListing)
#include "test_directory_listing.moc"

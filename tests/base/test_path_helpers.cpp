/*
 * Checks the path helpers with Qt Test. stripExtension cuts at the last dot of the whole path and
 * fails without a dot or past a 16-bit position. fileNameOf splits only on '/'. The desktop folder
 * comes through a resolver as a 512-character buffer plus a path with a '/' appended. fileExists
 * and deleteQuietly are tried on missing, dangling and protected files; the protected case reruns
 * its own test function as an unprivileged child, which learns the file's path from an environment
 * variable.
 */
#include "base/PathHelpers.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QTest>

using namespace varomel;

class TestPathHelpers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stripExtensionCutsAtTheLastDotOfTheWholePath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("stripped");
        QTest::newRow("plain") << "/music/Song.ogg"
                               << "/music/Song";
        QTest::newRow("several dots") << "/music/Song.live.ogg"
                                      << "/music/Song.live";
        // The last dot may sit in a folder name, and then the file name is cut off along with
        // everything after that dot.
        QTest::newRow("dot in folder only") << "/music.2010/Song"
                                            << "/music";
        // A dot at index 0 leaves an empty string, which counts as success rather than failure.
        QTest::newRow("only an extension") << ".ogg"
                                           << "";
        QTest::newRow("upper case") << "/music/SONG.OGG"
                                    << "/music/SONG";
    }
    void stripExtensionCutsAtTheLastDotOfTheWholePath() {
        QFETCH(QString, path);
        QFETCH(QString, stripped);
        const Result<QString> result = stripExtension(path);
        QVERIFY(result.has_value());
        QCOMPARE(*result, stripped);
    }

    void stripExtensionFailsWithoutAnyDot() {
        // The empty path also fails, and each failure carries a non-empty description as well as
        // its number.
        for (const QString& path : {QStringLiteral("Song"), QString(), QStringLiteral("/a/b")}) {
            const Result<QString> result = stripExtension(path);
            QVERIFY(!result.has_value());
            QCOMPARE(result.error().number, FailureNumber::InvalidArgument);
            QVERIFY(!result.error().description.isEmpty());
        }
    }

    void stripExtensionOverflowsPastTheSixteenBitPosition() {
        // Here the dot sits at 0-based index 32766 and the call succeeds; one more 'a' moves it to
        // 32767 and the call fails with Overflow.
        QVERIFY(stripExtension(QString(32766, u'a') + u".x").has_value());
        const Result<QString> tooFar = stripExtension(QString(32767, u'a') + u".x");
        QVERIFY(!tooFar.has_value());
        QCOMPARE(tooFar.error().number, FailureNumber::Overflow);
    }

    void fileNameOfKeepsWhatFollowsTheLastSeparator_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("full path") << "/music/Song.mp3"
                                   << "Song.mp3";
        QTest::newRow("bare name") << "Song.mp3"
                                   << "Song.mp3";
        QTest::newRow("trailing separator") << "/music/"
                                            << "";
        QTest::newRow("empty") << ""
                               << "";
        // Only what follows the last '/' counts, so an empty segment before it does no harm.
        QTest::newRow("doubled separator") << "/out//Song.mp3"
                                           << "Song.mp3";
        // A backslash is not a separator, so it stays inside the name.
        QTest::newRow("backslash is a plain character") << "/a/b\\c.mp3"
                                                        << "b\\c.mp3";
    }
    void fileNameOfKeepsWhatFollowsTheLastSeparator() {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(fileNameOf(path), name);
    }

    // The resolver's path has 19 characters: the buffer holds them, a NUL at index 19, and only
    // whitespace from index 20 up to 512 characters. desktopFolder puts that same buffer in raw
    // and returns the path with one '/' added.
    void specialFolderComesAsAPaddedBuffer() {
        const auto resolve = [](int) { return QStringLiteral("/home/owner/Desktop"); };
        const QString buffer = specialFolderBuffer(kDesktopFolderId, resolve);
        QCOMPARE(buffer.size(), 512);
        QVERIFY(buffer.startsWith(QStringLiteral("/home/owner/Desktop") + QChar(u'\0')));
        QCOMPARE(buffer.mid(20).trimmed(), QString());

        QString raw;
        QCOMPARE(desktopFolder(raw, resolve).value(), QStringLiteral("/home/owner/Desktop/"));
        QCOMPARE(raw, buffer);
    }

    void desktopFolderAddsOneSeparatorEvenToARoot() {
        QString raw;
        // A '/' is added without checking for one already there, so the root "/" yields "//".
        QCOMPARE(desktopFolder(raw, [](int) { return QStringLiteral("/"); }).value(),
                 QStringLiteral("//"));
    }

    void aLongDesktopPathIsNotCut() {
        const QString deep = u'/' + QString(700, u'd');
        QString raw;
        // A 700-character path, longer than the 512-character buffer, comes back whole with its
        // '/'.
        QCOMPARE(desktopFolder(raw, [&](int) { return deep; }).value(), deep + u'/');
    }

    void anUnresolvableDesktopFails() {
        QString raw = QStringLiteral("stale");
        const Result<QString> desktop = desktopFolder(raw, [](int) { return QString(); });
        QVERIFY(!desktop.has_value());
        QCOMPARE(desktop.error().number, FailureNumber::InvalidArgument);
        // The failure also empties raw, even though it held "stale" before the call.
        QCOMPARE(raw, QString());
    }

    void fileExistsAndQuietDelete() {
        test::TestEnvironment t;
        const QString file = t.writeFile(QStringLiteral("a file.ogg"), "x");
        QVERIFY(fileExists(file));
        QVERIFY(!fileExists(QString()));
        QVERIFY(!fileExists(t.path(QStringLiteral("missing.ogg"))));
        // The link points at a missing file; fileExists reports false for it, so it judges the
        // target and not the link.
        QFile::link(t.path(QStringLiteral("missing.ogg")), t.path(QStringLiteral("dangling")));
        QVERIFY(!fileExists(t.path(QStringLiteral("dangling"))));

        deleteQuietly(file);
        QVERIFY(!fileExists(file));
        deleteQuietly(file); // a missing file is not a failure
        // An empty path is also accepted without any failure.
        deleteQuietly(QString());
    }

    void quietDeleteIgnoresAFileItMayNotRemove() {
        // The child runs as an unprivileged user: deleteQuietly must return quietly, and the file
        // must still be there.
        if (test::isUnprivilegedChild()) {
            const QString file = qEnvironmentVariable("VAROMEL_LOCKED_FILE");
            deleteQuietly(file);
            QVERIFY(fileExists(file));
            return;
        }
        test::TestEnvironment t;
        const QString file = t.writeFile(QStringLiteral("locked/keep.ogg"), "x");
        test::openToEverybody(t.path(QString()));
        // With no write permission on "locked", the child cannot remove keep.ogg from it.
        QFile::setPermissions(t.path(QStringLiteral("locked")),
                              QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                  QFileDevice::ReadOther | QFileDevice::ExeOther);
        // The parent passes only when the rerun child passes, and then it checks the file once
        // more itself.
        QVERIFY(test::runTestAsNobody(QString::fromLatin1(QTest::currentTestFunction()),
                                      {u"VAROMEL_LOCKED_FILE=" + file}));
        QVERIFY(fileExists(file));
    }
};

QTEST_GUILESS_MAIN(TestPathHelpers)
#include "test_path_helpers.moc"

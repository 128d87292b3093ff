/*
 * Checks the settings store against a temporary folder. A value written under an application, a
 * section and a key reads back the same, also from a second store on the same folder. A missing
 * key or a corrupt file gives the caller's default, while an empty stored value is kept as it is.
 * Stored text turns into numbers leniently. A store that cannot write warns once and keeps the
 * latest values in memory; that case reruns its own test function as an unprivileged child that
 * receives the store's folder through an environment variable.
 */
#include "base/SettingsStore.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace varomel;

namespace {

const QString kApp = QStringLiteral("Torvane");
const QString kSection = QStringLiteral("Varomel");

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void valuesRoundTripAndMissingKeysGiveTheDefault() {
        test::TestEnvironment t;
        SettingsStore& store = t.settings;
        QCOMPARE(store.read(kApp, kSection, QStringLiteral("Text1"), QStringLiteral("d")),
                 QStringLiteral("d"));
        QVERIFY(!QFile::exists(store.filePath(kApp))); // reading creates nothing

        // The value mixes non-ASCII letters, '=', ';', ',', quotes, '%' and a backslash, all of
        // which have a meaning in an .ini line, so the round trip proves they are stored and
        // restored unchanged.
        const QString odd = QStringLiteral("/home/Ünïcode 音楽/a=b;c, \"d\" %x\\y/");
        QVERIFY(store.write(kApp, kSection, QStringLiteral("Text1"), odd).has_value());
        QCOMPARE(store.read(kApp, kSection, QStringLiteral("Text1"), {}), odd);

        // A second store on the same folder (the next start) reads what the first wrote.
        SettingsStore nextStart(t.path(QStringLiteral("config")));
        QCOMPARE(nextStart.read(kApp, kSection, QStringLiteral("Text1"), {}), odd);
        // The key exists in another section, so this read shows that sections are kept apart and
        // the default comes back.
        QCOMPARE(nextStart.read(kApp, QStringLiteral("Other"), QStringLiteral("Text1"),
                                QStringLiteral("d")),
                 QStringLiteral("d"));
    }

    void anEmptyValueIsNotReplacedByTheDefault() {
        test::TestEnvironment t;
        QVERIFY(writeSetting(t.settings, QStringLiteral("Text1"), QString()).has_value());
        QCOMPARE(readSetting(t.settings, QStringLiteral("Text1"), QStringLiteral("default")),
                 QString());
    }

    void aCorruptStoreGivesTheDefaults() {
        test::TestEnvironment t;
        // The store's file becomes the first 20 bytes of the literal followed by 3000 NUL bytes;
        // reading a key from it must still give the default "0".
        t.writeFile(QStringLiteral("config/Torvane.ini"),
                    QByteArray("[Varomel]\nText1=/music/\n\x00\xff\xfe[[[=\n", 20) +
                        QByteArray(3000, '\0'));
        QCOMPARE(readSetting(t.settings, QStringLiteral("ShowAgain"), QStringLiteral("0")),
                 QStringLiteral("0"));
    }

    void storedNumbersThatAreNotNumbersCountAsZero() {
        QCOMPARE(settingAsNumber(QStringLiteral("1")), 1.0);
        QCOMPARE(settingAsNumber(QStringLiteral("0")), 0.0);
        // Surrounding spaces are ignored, while text that is not a number, and the empty string,
        // both give 0.
        QCOMPARE(settingAsNumber(QStringLiteral(" 2 ")), 2.0);
        QCOMPARE(settingAsNumber(QStringLiteral("yes")), 0.0);
        QCOMPARE(settingAsNumber(QString()), 0.0);
    }

    void anUnwritableStoreWarnsOnceAndKeepsWorking() {
        if (test::isUnprivilegedChild()) {
            SettingsStore store(qEnvironmentVariable("VAROMEL_STORE"));
            int warnings = 0;
            store.onFirstWriteFailure([&](const Failure& failure) {
                ++warnings;
                QCOMPARE(failure.description, u"The settings file " + store.filePath(kApp) +
                                                  u" cannot be written: Permission denied.");
            });
            // Each pass stands for one keystroke: all five writes fail, but the callback runs only
            // on the first of them.
            for (int keystroke = 0; keystroke < 5; ++keystroke)
                QVERIFY(
                    !store
                         .write(kApp, kSection, QStringLiteral("Text1"), QString::number(keystroke))
                         .has_value());
            QCOMPARE(warnings, 1);
            // The session goes on with the latest value; the file keeps what it had.
            QCOMPARE(store.read(kApp, kSection, QStringLiteral("Text1"), {}), QStringLiteral("4"));
            QFile file(store.filePath(kApp));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.readAll().contains("Text1=/kept/"));
            return;
        }
        test::TestEnvironment t;
        // The parent writes "/kept/" first, so the file exists before the permissions are taken
        // away.
        QVERIFY(writeSetting(t.settings, QStringLiteral("Text1"), QStringLiteral("/kept/")));
        test::openToEverybody(t.path(QString()));
        // The folder and the file are made read-only for everybody, so the child can neither
        // replace the file nor rewrite it.
        QFile::setPermissions(t.path(QStringLiteral("config")),
                              QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                  QFileDevice::ReadOther | QFileDevice::ExeOther);
        QFile::setPermissions(t.path(QStringLiteral("config/Torvane.ini")),
                              QFileDevice::ReadOwner | QFileDevice::ReadOther);
        QVERIFY(test::runTestAsNobody(QString::fromLatin1(QTest::currentTestFunction()),
                                      {u"VAROMEL_STORE=" + t.path(QStringLiteral("config"))}));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"

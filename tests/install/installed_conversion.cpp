// Run by test_install.sh as an ordinary user: converts the installed samples with the
// installed converter while the installed application folder cannot be written.
#include "convert/RunControl.h"
#include "queue/FileQueue.h"
#include "TestEnvironment.h"
#include "window/Form1.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>

using namespace varomel;

class InstalledConversion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theSamplesConvertWithTheScratchFilesInTheUsersFolder() {
        const QString installed = qEnvironmentVariable("VAROMEL_INSTALLED_APP");
        QVERIFY2(!installed.isEmpty(), "VAROMEL_INSTALLED_APP names the installed folder");
        QVERIFY2(!QFileInfo(installed).isWritable(), "the installed folder must be read-only");
        test::TestEnvironment t;
        t.env.appDir = installed;
        Form1 form(t.env);
        const QString out = t.desktopDir + u'/';
        form.setOutputFolderText(out);

        form.pushButton(8)->click(); // load the samples; the question is answered No
        QCOMPARE(form.queue().count(), 3);
        form.pushButton(2)->click();
        QVERIFY(QTest::qWaitFor([&] { return !form.runControl()->isActive(); }, 120000));

        QCOMPARE(t.dialogs.boxes.last().text, QStringLiteral("Done."));
        const QStringList mp3s = QDir(out).entryList({QStringLiteral("*.mp3")}, QDir::Files);
        QCOMPARE(mp3s.size(), 3);
        for (const QString& mp3 : mp3s)
            QVERIFY2(QFileInfo(out + mp3).size() > 10000, qPrintable(mp3));
        // The run worked in the user's data folder (made for it) and left nothing behind.
        QVERIFY(QFileInfo(t.env.userDataFolder).isDir());
        QVERIFY(QDir(t.env.userDataFolder).entryList({QStringLiteral("vesk.*")}).isEmpty());
        QVERIFY(QDir(installed).entryList({QStringLiteral("vesk.*")}).isEmpty());
    }
};

QTEST_MAIN(InstalledConversion)
#include "installed_conversion.moc"

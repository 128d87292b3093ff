// The window in a person's hands: on an X server with a window manager (run by
// tests/support/desktop_session.sh), driven by real key presses, with the real boxes, whose
// texts are read as they show and answered with Return.
#include "base/SettingsStore.h"
#include "ConverterScripts.h"
#include "desktop/QtDialogs.h"
#include "scratch.h"
#include "splash/Splash.h"
#include "window/Startup.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTimer>

using namespace varomel;
using namespace varomel::test;

namespace {

bool pressKey(const char* key) {
    // Sent to whichever window has the keyboard, as a person's key press is.
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("key"), QString::fromLatin1(key)}) == 0;
}

// Typed key by key into whichever window has the keyboard.
bool typeText(const QString& text) {
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("type"), text}) == 0;
}

// The test environment with the desktop's real boxes in place of the scripted ones.
AppEnvironment withRealBoxes(const TestEnvironment& t, Dialogs& dialogs) {
    return {.appDir = t.env.appDir,
            .dialogs = dialogs,
            .settings = t.env.settings,
            .opener = t.env.opener,
            .specialFolders = t.env.specialFolders,
            .userDataFolder = t.env.userDataFolder,
            .drawHomePageNumber = t.env.drawHomePageNumber,
            .pauseBeforeFile = t.env.pauseBeforeFile,
            .splashDuration = t.env.splashDuration};
}

// Reads every message box as it shows (its title and text) and answers it with Return. With
// VAROMEL_SHOT_DIR set, the boxes named in `shots` (in the order they show) leave a picture.
struct BoxReader {
    BoxReader() {
        QObject::connect(&poll, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isActiveWindow() || box == answering)
                return;
            answering = box;
            static const QRegularExpression lineEnd(QStringLiteral("[\r\n]"));
            seen << box->windowTitle() + u": " + box->text().section(lineEnd, 0, 0);
            const QString folder = qEnvironmentVariable("VAROMEL_SHOT_DIR");
            if (!folder.isEmpty() && seen.size() <= shots.size() && QDir().mkpath(folder))
                box->grab().save(joinPath(folder, shots[seen.size() - 1]));
            pressKey("Return");
        });
        poll.start(20);
    }
    QTimer poll;
    QPointer<QMessageBox> answering;
    QStringList seen;
    QStringList shots;
};

// The window with the real boxes, a converter script of the test's choosing and an output
// folder, shown on the desktop with the keyboard.
struct DesktopWindow {
    DesktopWindow() : env(withRealBoxes(f.t, dialogs)), form(env) {
        dialogs.setOwner(&form);
        form.setOutputFolderText(f.out + u'/');
        form.runControl()->setSentinelGrace(std::chrono::milliseconds(300));
        form.show();
        active = QTest::qWaitForWindowActive(&form);
    }
    bool runEnded() const { return !form.runControl()->isActive() && reader.seen.size() > 0; }

    ConversionFixture f; // its own window stays hidden; its folders and converter serve
    QtDialogs dialogs;
    AppEnvironment env;
    Form1 form;
    BoxReader reader;
    bool active = false;
};

} // namespace

class TestWindowOnDesktop : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        nameApplication();
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    // Return and the keypad's Enter press the button that has the keyboard.
    void enterPressesTheFocusedButton() {
        DesktopWindow w;
        QVERIFY(w.active);
        w.f.converter(Converter::Copying);
        w.form.queue().addRow(w.f.input(QStringLiteral("a.ogg"), "a"));
        w.form.pushButton(2)->setFocus();
        for (const char* key : {"Return", "KP_Enter"}) {
            QTRY_COMPARE(QApplication::focusWidget(), w.form.pushButton(2));
            const qsizetype boxes = w.reader.seen.size();
            QVERIFY(pressKey(key));
            QTRY_COMPARE_WITH_TIMEOUT(w.reader.seen.size(), boxes + 1, 20000);
            QCOMPARE(w.reader.seen.last(), QStringLiteral("Varomel: Done."));
        }
        QCOMPARE(w.f.outputNames(), QStringList{"a.mp3"});
    }

    // A folder typed as "~/..." is in the home folder, as in the desktop's file dialogs, and
    // so is a relative one, wherever the program was started; the box and the store keep what
    // was typed, and the closing box says where the MP3 files went.
    void aTypedHomeOrRelativeFolderIsInTheHomeFolder_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("inHome");
        QTest::newRow("~/x/out") << QStringLiteral("~/x/out") << QStringLiteral("/x/out");
        QTest::newRow("relative") << QStringLiteral("rel/out/") << QStringLiteral("/rel/out");
    }
    void aTypedHomeOrRelativeFolderIsInTheHomeFolder() {
        QFETCH(QString, typed);
        QFETCH(QString, inHome);
        DesktopWindow w;
        QVERIFY(w.active);
        w.f.converter(Converter::Copying);
        w.form.queue().addRow(w.f.input(QStringLiteral("a.ogg"), "a"));
        w.form.text1()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), w.form.text1());
        QVERIFY(pressKey("ctrl+a"));
        QVERIFY(typeText(typed));
        QTRY_COMPARE(w.form.outputFolderText(), typed);
        QVERIFY(pressKey("Tab")); // to "..."
        QVERIFY(pressKey("Tab")); // to "Add OGG File(s)"
        QVERIFY(pressKey("Tab")); // to "Add All OGG File(s) In Folder"
        QVERIFY(pressKey("Tab")); // to "Start Converting"
        QTRY_COMPARE(QApplication::focusWidget(), w.form.pushButton(2));
        QVERIFY(pressKey("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(w.runEnded(), 20000);
        const QString used = w.f.t.homeDir + inHome;
        QCOMPARE(w.reader.seen, QStringList{u"Varomel: Done. The MP3 files are in " + used + u'.'});
        QVERIFY(QFileInfo(joinPath(used, QStringLiteral("a.mp3"))).isFile());
        QCOMPARE(w.form.outputFolderText(), typed);
        QCOMPARE(w.f.t.readSettingValue("Text1"), typed);
        const QString startedIn = QDir::currentPath();
        QVERIFY(!QFileInfo::exists(joinPath(startedIn, typed.section(u'/', 0, 0))));
    }

    // The run keeps to the rows it set out with; the rows added meanwhile are named in the
    // closing box, and the bar reaches its end.
    void rowsAddedDuringARunAreLeftAndTold() {
        DesktopWindow w;
        QVERIFY(w.active);
        w.f.converter("sleep 0.5\n" + QByteArray(Converter::Copying));
        for (const char* name : {"a.ogg", "b.ogg"})
            w.form.queue().addRow(w.f.input(QString::fromLatin1(name), name));
        int highest = 0;
        connect(w.form.progressBar(), &QProgressBar::valueChanged, this, [&](int value) {
            if (highest == 0 && value > 0) // the first file is under way
                for (const char* name : {"c.ogg", "d.ogg", "e.ogg"})
                    w.form.queue().addRow(w.f.input(QString::fromLatin1(name), name));
            highest = std::max(highest, value);
        });
        w.reader.shots = {QStringLiteral("rows-added-box.png")};
        w.form.pushButton(2)->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.runEnded(), 20000);
        QCOMPARE(w.reader.seen,
                 QStringList{"Varomel: Done. 3 files added during the run were not converted. "
                             "Start Converting converts every row in the list again, the "
                             "converted ones too; to convert only the new files, remove the "
                             "others first."});
        QCOMPARE(highest, 100);
        QCOMPARE(w.f.outputNames(), (QStringList{"a.mp3", "b.mp3"}));
    }

    // A text file named x.ogg: the report speaks of x.ogg, never of the converter's scratch
    // files or folder.
    void aReportNamesTheUsersFile() {
        DesktopWindow w;
        QVERIFY(w.active);
        for (const QString& name : convtest::converterFiles())
            QVERIFY(QFile::copy(joinPath(qEnvironmentVariable("VAROMEL_APP_DIR"), name),
                                w.f.inApp(name)));
        const QString input = w.f.input(QStringLiteral("x.ogg"), "these are words, not sound\n");
        w.reader.shots = {QStringLiteral("text-file-report.png")};
        w.form.queue().addRow(input);
        w.form.pushButton(2)->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.runEnded(), 60000);
        QCOMPARE(w.reader.seen.size(), 2);
        const QString report = w.reader.seen.first();
        QVERIFY2(report.startsWith(u"Application Error: The converter wrote no MP3 file for " +
                                   input + u"."),
                 qPrintable(report));
        QVERIFY2(report.contains(u"x.ogg is a text file"), qPrintable(report));
        QVERIFY2(!report.contains(u"vesk") && !report.contains(w.f.t.appDir), qPrintable(report));
        QCOMPARE(w.reader.seen.last(), QStringLiteral("Varomel: Done. 0 of 1 files converted."));
    }

    // The splash takes the keyboard as it shows; Space ticks its box, which is stored.
    void theSplashTakesTheKeyboardAndSpaceTicksItsBox() {
        TestEnvironment t;
        QImage picture(300, 200, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(QDir().mkpath(t.path(QStringLiteral("app/Splash"))));
        QVERIFY(picture.save(t.path(QStringLiteral("app/Splash/example.png"))));
        t.env.splashDuration = std::chrono::milliseconds(4000);
        QCoro::Task<std::unique_ptr<Splash>> showing = showSplash(t.env);
        Splash* splash = nullptr;
        QTRY_VERIFY((splash = qobject_cast<Splash*>(QApplication::activeWindow())) != nullptr);
        QTRY_COMPARE(QApplication::focusWidget(), splash->check1());
        QVERIFY(pressKey("space"));
        QTRY_VERIFY(splash->check1()->isChecked());
        QCOMPARE(t.readSettingValue("ShowAgain"), QStringLiteral("1"));
        QVERIFY(QCoro::waitFor(std::move(showing)) != nullptr);
    }
};

QTEST_MAIN(TestWindowOnDesktop)
#include "test_window_on_desktop.moc"

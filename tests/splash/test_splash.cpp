/*
 * Tests the startup splash window: its layout in twips and in pixels, how it looks, its centring
 * and timing, the stored "ShowAgain" setting that decides whether it appears, and which file of
 * the application's Splash folder it shows. Each test builds a fresh TestEnvironment, writes
 * generated PNG pictures into it and runs the program's showSplash to completion, getting back the
 * Splash (or null when nothing was shown). A test that must look at the window while it is up
 * passes a callback, which a single-shot timer runs during the wait. One test runs part of itself
 * again as user "nobody" so that file permissions take effect, and the last one runs the whole
 * window load with the shipped pictures.
 */
#include "look/Centering.h"
#include "splash/Splash.h"
#include "splash/SplashPicture.h"
#include "splash/SplashWait.h"
#include "TestEnvironment.h"
#include "window/Form1.h"
#include "window/Startup.h"

#include <cmath>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <sys/stat.h>

using namespace varomel;

namespace {

// A colour distinct from the red frame lines and the white band, so a grabbed pixel shows which of
// the three it belongs to.
const QColor kPictureColour(20, 40, 200);

// Encodes a solid picture of the given size as PNG bytes in memory, so tests write real pictures
// without fixture files; RGB32 carries no alpha, so grabbed colours compare exactly.
QByteArray png(QSize size, const QColor& colour = kPictureColour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Only a visible splash counts, so a splash kept hidden after its time yields null; used both to
// reach the window during the wait and to prove none is left showing.
Splash* visibleSplash() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* splash = qobject_cast<Splash*>(window); splash && splash->isVisible())
            return splash;
    return nullptr;
}

// Runs showSplash as the load sequence does; `duringWait` runs while the splash shows. Showing
// a window may run pending events already, so the visit comes a little later, well within a
// showing of a second.
std::unique_ptr<Splash> showSplash(test::TestEnvironment& t,
                                   const std::function<void(Splash&)>& duringWait = {}) {
    // The timer lives in this frame and the lambda captures by reference; waitFor below runs the
    // event loop inside this function, so the timer fires while the splash is still waiting out
    // its time.
    QTimer during;
    during.setSingleShot(true);
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (Splash* splash = visibleSplash())
            duringWait(*splash);
    });
    // Only with a callback is the showing lengthened from the environment's 50 ms to one second,
    // so the 20 ms visit lands while the splash is up; without one the timer never starts and the
    // empty function is never called.
    if (duringWait) {
        t.env.splashDuration = std::chrono::seconds(1);
        during.start(20);
    }
    // The argument t.env selects the program's showSplash, which takes the AppEnvironment; waitFor
    // returns its result once the whole showing is over.
    return QCoro::waitFor(showSplash(t.env));
}

// A real mouse click, so the check box reacts as it does for a person.
void clickCheck1(Splash& splash) {
    QTest::mouseClick(splash.check1(), Qt::LeftButton);
}

QColor pixelAt(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

} // namespace

class TestSplash : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A 300 x 200 pixel picture gives 4500 x 3000 twips, that is 15 twips per pixel; the window is
    // 3300 twips high, 220 pixels.
    void theExamplePictureGivesItsWindowGeometry() {
        test::TestEnvironment t;
        t.writeFile(QStringLiteral("app/Splash/example.png"), png({300, 200}));
        const std::unique_ptr<Splash> splash = showSplash(t);
        QVERIFY(splash != nullptr);

        // In twips, as laid out: 4500 x 3000 picture, 300 band, check box 20 above the bottom.
        const SplashLayout& layout = splash->layoutInTwips();
        QCOMPARE(layout.window, QSize(4500, 3300));
        QCOMPARE(layout.check1, QRect(120, 2905, 4215, 375));
        // The lines are laid out 10000 twips long, past the window; the pixel geometries below
        // show them cut to the window's 300 x 220.
        QCOMPARE(layout.lines[0], QLine(0, 0, 0, 10000));
        QCOMPARE(layout.lines[1], QLine(0, 0, 10000, 0));
        QCOMPARE(layout.lines[2], QLine(4490, 0, 4490, 10000));
        QCOMPARE(layout.lines[3], QLine(0, 3290, 10000, 3290));

        // In pixels: 2905 twips are 193.67 pixels, placed on pixel 194.
        QCOMPARE(splash->size(), QSize(300, 220));
        QCOMPARE(splash->image1()->geometry(), QRect(0, 0, 300, 220));
        QCOMPARE(splash->image1()->pixmap().size(), QSize(300, 200));
        // 120 / 15 gives the left edge of 8, 4215 / 15 the width of 281 and 375 / 15 the height of
        // 25.
        QCOMPARE(splash->check1()->geometry(), QRect(8, 194, 281, 25));
        QCOMPARE(splash->line(1)->geometry(), QRect(0, 0, 1, 220));
        QCOMPARE(splash->line(2)->geometry(), QRect(0, 0, 300, 1));
        // 4490 twips are 299.33 pixels, placed on column 299, the last one; likewise 3290 twips
        // land on row 219.
        QCOMPARE(splash->line(3)->geometry(), QRect(299, 0, 1, 220));
        QCOMPARE(splash->line(4)->geometry(), QRect(0, 219, 300, 1));
    }

    void theWindowLooksAsLaidOut() {
        test::TestEnvironment t;
        t.writeFile(QStringLiteral("app/Splash/example.png"), png({300, 200}));
        const std::unique_ptr<Splash> splash = showSplash(t);
        QVERIFY(splash != nullptr);
        QVERIFY(splash->isWindow());
        QCOMPARE(splash->parentWidget(), nullptr);
        QVERIFY(splash->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(splash->windowTitle(), QStringLiteral("Varomel"));
        QCOMPARE(splash->check1()->text(), QStringLiteral("Hide this at next startup"));
        QCOMPARE(splash->check1()->font().family(), QStringLiteral("Arial"));
        QCOMPARE(splash->check1()->font().pointSizeF(), 9.0);
        QCOMPARE(splash->check1()->font().weight(), QFont::Bold);
        QVERIFY(!splash->check1()->isChecked());

        // grab renders the widget and its children off screen, so the sampled pixels are what the
        // window draws.
        const QImage shown = splash->grab().toImage();
        const QColor red(240, 0, 0);
        QCOMPARE(pixelAt(shown, 0, 100), red);   // left line, over the picture
        QCOMPARE(pixelAt(shown, 150, 0), red);   // top line
        QCOMPARE(pixelAt(shown, 299, 210), red); // right line, over the band
        QCOMPARE(pixelAt(shown, 150, 219), red); // bottom line
        QCOMPARE(pixelAt(shown, 150, 100), kPictureColour);
        // Right of the check box (which ends at 8 + 281 = 289) and below the 200-pixel picture:
        // only the band is there.
        QCOMPARE(pixelAt(shown, 295, 205), QColor(Qt::white)); // the band
        // Inside the check box's rectangle (x 8 to 288, y 194 to 218), so the box itself paints a
        // white ground.
        QCOMPARE(pixelAt(shown, 287, 196), QColor(Qt::white)); // the check box's own ground
    }

    void itShowsCentredForItsTimeThenStaysHidden() {
        test::TestEnvironment t;
        t.writeFile(QStringLiteral("app/Splash/example.png"), png({300, 200}));
        bool seen = false;
        const std::unique_ptr<Splash> splash = showSplash(t, [&](Splash& shown) {
            seen = true;
            const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
            // frameGeometry is used because that is the size the window is centred by; the
            // expected position floors the fractional centre on both axes.
            const QPointF centre = centeredPosition(screen, shown.frameGeometry().size());
            QCOMPARE(shown.pos(), QPoint(int(std::floor(centre.x())), int(std::floor(centre.y()))));
        });
        QVERIFY(seen);
        QVERIFY(splash != nullptr);
        // After the wait the Splash object still exists, only hidden.
        QVERIFY(splash->isHidden()); // kept, hidden, until the program ends
        QCOMPARE(visibleSplash(), nullptr);
    }

    // A null string means no value is written at all; only a number other than zero hides the
    // splash, while "0.0", text that is no number and an empty value all show it.
    void theStoredChoiceDecides_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("shown");
        QTest::newRow("no value") << QString() << true;
        QTest::newRow("0") << QStringLiteral("0") << true;
        QTest::newRow("0.0") << QStringLiteral("0.0") << true;
        QTest::newRow("1") << QStringLiteral("1") << false;
        QTest::newRow("another number") << QStringLiteral("-2") << false;
        QTest::newRow("not a number") << QStringLiteral("yes") << true;
        QTest::newRow("empty") << QStringLiteral("") << true;
    }

    void theStoredChoiceDecides() {
        QFETCH(QString, stored);
        QFETCH(bool, shown);
        test::TestEnvironment t;
        t.writeFile(QStringLiteral("app/Splash/example.png"), png({40, 30}));
        // isNull tells the "no value" row from the "empty" row, which does write an empty string.
        if (!stored.isNull())
            QVERIFY(writeSetting(t.settings, QStringLiteral("ShowAgain"), stored));
        QCOMPARE(showSplash(t) != nullptr, shown);
    }

    void theCheckBoxDecidesTheNextStarts() {
        test::TestEnvironment t;
        t.writeFile(QStringLiteral("app/Splash/example.png"), png({300, 200}));
        // Ticked and unticked again during one showing: "0" is stored, the next start shows.
        QStringList storedAfterClicks;
        QVERIFY(showSplash(t, [&](Splash& shown) {
            clickCheck1(shown);
            storedAfterClicks << t.readSettingValue("ShowAgain");
            clickCheck1(shown);
            storedAfterClicks << t.readSettingValue("ShowAgain");
        }));
        QCOMPARE(storedAfterClicks, (QStringList{QStringLiteral("1"), QStringLiteral("0")}));
        // Ticked: this showing runs its course, later starts show nothing.
        QVERIFY(showSplash(t, [](Splash& shown) { clickCheck1(shown); }));
        QCOMPARE(t.readSettingValue("ShowAgain"), QStringLiteral("1"));
        // Checked twice, so the stored "1" holds across starts and is not reset by a start that
        // shows nothing.
        QCOMPARE(showSplash(t), nullptr);
        QCOMPARE(showSplash(t), nullptr);
    }

    void noPictureFolderOrNoPlainFileShowsNothing() {
        // Any warning fails this test: a missing folder, a folder, a hidden file or a pipe is
        // passed over silently.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        test::TestEnvironment t;
        QCOMPARE(showSplash(t), nullptr); // no folder
        QDir().mkpath(t.path(QStringLiteral("app/Splash/a-folder.png")));
        QCOMPARE(showSplash(t), nullptr); // only a folder
        t.writeFile(QStringLiteral("app/Splash/.hidden.png"), png({10, 10}));
        QCOMPARE(showSplash(t), nullptr); // only a hidden file
        // Named to sort first; opening a FIFO for reading waits for a writer, so opening it would
        // hold the start up.
        QCOMPARE(mkfifo(qPrintable(t.path(QStringLiteral("app/Splash/0-pipe.png"))), 0644), 0);
        QCOMPARE(showSplash(t), nullptr); // a pipe is no plain file, and is never opened
        // Nothing here shows a message box either.
        QVERIFY(t.dialogs.boxes.isEmpty());
    }

    // The expected A.png shows the listing is in code-point order: "." (hidden) and "0-folder" are
    // skipped, "A" (0x41) comes before "_" (0x5F) and "b"; in lower-case order "_" would come
    // before "a".
    void theListingsFirstPlainFileIsShown() {
        test::TestEnvironment t;
        t.writeFile(QStringLiteral("app/Splash/.0-hidden.png"), png({11, 11}));
        t.writeFile(QStringLiteral("app/Splash/b.png"), png({12, 12}));
        t.writeFile(QStringLiteral("app/Splash/_first-in-lower-case-order.png"), png({13, 13}));
        t.writeFile(QStringLiteral("app/Splash/A.png"), png({14, 14}));
        QDir().mkpath(t.path(QStringLiteral("app/Splash/0-folder")));
        const std::unique_ptr<Splash> splash = showSplash(t);
        QVERIFY(splash != nullptr);
        QCOMPARE(splash->image1()->pixmap().size(), QSize(14, 14));
    }

    // Only the first plain file is tried: when it is no picture, a warning naming it is logged,
    // the splash is skipped and b.png is never read.
    void aFirstFileThatIsNoPictureSkipsTheSplash() {
        test::TestEnvironment t;
        const QString notes = t.writeFile(QStringLiteral("app/Splash/a-notes.png"), "just text");
        t.writeFile(QStringLiteral("app/Splash/b.png"), png({30, 30})); // never tried
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QRegularExpression::escape(notes) + u".*"));
        QCOMPARE(showSplash(t), nullptr);
        QVERIFY(t.dialogs.boxes.isEmpty());
    }

    void anUnreadablePictureSkipsTheSplash() {
        // In the child run as "nobody" the application folder comes through the environment from
        // the parent, which made the unreadable picture.
        if (test::isUnprivilegedChild()) {
            test::TestEnvironment t;
            t.env.appDir = qEnvironmentVariable("VAROMEL_SPLASH_APP");
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"locked\\.png"_qs));
            QCOMPARE(showSplash(t), nullptr);
            return;
        }
        test::TestEnvironment t;
        const QString locked = t.writeFile(QStringLiteral("app/Splash/locked.png"), png({9, 9}));
        // Removes every permission bit; the parent may be root, for whom these bits stop nothing,
        // hence the child.
        QFile::setPermissions(locked, QFileDevice::Permissions());
        test::openToEverybody(t.path(QString()));
        QVERIFY(test::runTestAsNobody(QString::fromLatin1(QTest::currentTestFunction()),
                                      {u"VAROMEL_SPLASH_APP=" + t.appDir}));
    }

    // The 1 ms ticker counts events handled during the wait; a count above zero proves the event
    // loop keeps running, and the deadline, started before the wait, proves at least 60 ms passed.
    void theWaitKeepsTheEventLoopRunningUntilItsTime() {
        // The wait measures on the monotonic clock: a clock that jumps (midnight, a time
        // change) can neither end it early nor hold it up.
        QCOMPARE(QElapsedTimer::clockType(), QElapsedTimer::MonotonicClock);
        int eventsHandled = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++eventsHandled; });
        ticker.start(1);
        const QDeadlineTimer wanted(std::chrono::milliseconds(60));
        QCoro::waitFor(waitForSplash(std::chrono::duration<double>(0.06)));
        QVERIFY(wanted.hasExpired()); // not a moment early
        QVERIFY(eventsHandled > 0);
    }

    // Copies the shipped pictures into the temporary application folder and runs the whole window
    // load; with no stored setting the splash shows, and afterwards the form keeps it, hidden.
    void aNewUserSeesTheProgramsSplashAtTheFirstStart() {
        test::TestEnvironment t;
        const QDir shipped(qEnvironmentVariable("VAROMEL_APP_DIR") + u"/Splash");
        const QStringList pictures = shipped.entryList(QDir::Files);
        QVERIFY(!pictures.isEmpty());
        for (const QString& name : pictures) {
            QFile source(shipped.filePath(name));
            QVERIFY(source.open(QIODevice::ReadOnly));
            t.writeFile(u"app/Splash/" + name, source.readAll());
        }
        Form1 form(t.env);
        QVERIFY(QCoro::waitFor(loadWindow(form, t.env)).has_value());
        const auto* splash = qobject_cast<const Splash*>(form.splash());
        QVERIFY(splash != nullptr);
        QVERIFY(splash->isHidden());
        QVERIFY(!splash->image1()->pixmap().isNull());
        QVERIFY(splash->width() >= 300); // room for the check box
    }
};

// QTEST_MAIN creates the QApplication the widgets need and runs each private slot as a test.
QTEST_MAIN(TestSplash)
#include "test_splash.moc"

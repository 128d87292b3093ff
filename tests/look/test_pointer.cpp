/*
 * Tests how Form1 tracks and shows its pointer code, and how the hand cursor file is loaded. The
 * helpers send synthetic enter and move events straight to widgets, and LoadedWindow runs the
 * asynchronous window load to completion. The tests check the Hand or Default code that each
 * control sets, that Busy outranks hovering, and which cursor shape every widget ends up with.
 * They also check the shipped cursor's hot spot and pixels, that broken cursor files are refused
 * with a reason, and that start-up goes on without the hand, including when run as an unprivileged
 * child process.
 */
#include "look/Pointer.h"
#include "TestEnvironment.h"
#include "window/Form1.h"
#include "window/QueueView.h"
#include "window/Startup.h"

#include <QEnterEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QtEndian>
#include <QTest>

using namespace varomel;

namespace {

// Built once during static initialization, so VAROMEL_APP_DIR must already be set when the test
// binary starts.
const QString kShippedCursor = qEnvironmentVariable("VAROMEL_APP_DIR") + u"/HAND-M.CUR";

QByteArray shippedCursor() {
    QFile file(kShippedCursor);
    // An unreadable file yields an empty array, so the tests that use it fail at their own parsing
    // checks rather than here.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The pointer moves onto a widget (enter) or over it (move), at a point of the widget.
void hover(QWidget* widget, QEvent::Type type, QPoint at) {
    // In the enter event the widget-local point serves as both the local and the scene position;
    // only the global one is mapped.
    const QPointF local(at);
    const QPointF global = widget->mapToGlobal(local);
    // Returns after the enter event so each call delivers exactly one event.
    if (type == QEvent::Enter) {
        QEnterEvent enter(local, local, global);
        QApplication::sendEvent(widget, &enter);
        return;
    }
    // No buttons are held, so the widget sees a plain hover move.
    QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// At a point of the widget's own, where none of its children lies.
void hover(QWidget* widget, QEvent::Type type) {
    QPoint at = widget->rect().center();
    // The centre can fall on a child, as with a frame holding a button; the fallback is 2 px in
    // from the left and 3 px up from the bottom.
    if (widget->childAt(at) != nullptr)
        at = QPoint(2, widget->height() - 3);
    // QVERIFY only returns from this helper; the failure is still recorded, but the calling test
    // keeps running.
    QVERIFY(widget->childAt(at) == nullptr);
    hover(widget, type, at);
}

struct LoadedWindow {
    explicit LoadedWindow(test::TestEnvironment& t) : form(t.env) {
        // waitFor blocks until the load coroutine ends; the result is kept unchecked so each test
        // decides what it expects.
        loaded = QCoro::waitFor(loadWindow(form, t.env));
    }
    Form1 form;
    Result<> loaded;
};

// The controls the pointer can be over, with the code their handler sets (-1: none).
QList<std::pair<QWidget*, int>> everyControl(Form1& form) {
    QList<std::pair<QWidget*, int>> controls;
    // Buttons 1–4, 7 and 8 are expected to switch to Hand.
    for (int number : {1, 2, 3, 4, 7, 8})
        controls.append({form.pushButton(number), PointerCode::Hand});
    controls.append({form.frame1(), PointerCode::Default});
    controls.append({form.text1(), PointerCode::Default});
    controls.append({form.listView()->viewport(), PointerCode::Default});
    controls.append({form.listView()->header()->viewport(), PointerCode::Default});
    // A code of -1 means the progress bar has no handler, so the code set before hovering must
    // survive.
    controls.append({form.progressBar(), -1});
    return controls;
}

// Works on a copy and writes a little-endian 16-bit value; offset plus two must not exceed the
// array's size.
QByteArray withLe16(QByteArray file, qsizetype offset, quint16 value) {
    qToLittleEndian(value, file.data() + offset);
    return file;
}

} // namespace

class TestPointer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachControlSetsItsPointerCode_data() {
        QTest::addColumn<int>("event");
        QTest::newRow("enter") << int(QEvent::Enter);
        QTest::newRow("move") << int(QEvent::MouseMove);
    }

    void eachControlSetsItsPointerCode() {
        QFETCH(int, event);
        test::TestEnvironment t;
        Form1 form(t.env);
        form.createQueueColumn();
        for (const auto& [control, code] : everyControl(form)) {
            // Two starting codes tell "sets the same code" apart from "sets nothing": a Default
            // control must turn a starting Hand into Default, and the progress bar must leave
            // either value alone.
            for (int before : {PointerCode::Default, PointerCode::Hand}) {
                form.setPointerCode(before);
                hover(control, QEvent::Type(event));
                QCOMPARE(form.pointerCode(), code < 0 ? before : code);
            }
        }
        // The window's own surface, between the controls.
        form.setPointerCode(PointerCode::Hand);
        // Point (2, 2) is expected to lie on the window itself, outside every control.
        hover(&form, QEvent::Type(event), QPoint(2, 2));
        QCOMPARE(form.pointerCode(), PointerCode::Default);
    }

    void theHourglassStaysOverEveryControl() {
        test::TestEnvironment t;
        Form1 form(t.env);
        form.setPointerCode(PointerCode::Busy);
        for (const auto& [control, code] : everyControl(form)) {
            // Both event kinds are sent, so neither the enter handler nor the move handler may
            // replace Busy.
            hover(control, QEvent::Enter);
            hover(control, QEvent::MouseMove);
            QCOMPARE(form.pointerCode(), PointerCode::Busy);
        }
        hover(&form, QEvent::MouseMove, QPoint(2, 2));
        QCOMPARE(form.pointerCode(), PointerCode::Busy);
        // Once the long work resets the code, the hover rules apply again.
        form.setPointerCode(PointerCode::Default);
        hover(form.pushButton(2), QEvent::MouseMove);
        QCOMPARE(form.pointerCode(), PointerCode::Hand);
    }

    void aMoveOverTheBrowseButtonBelongsToTheButtonNotItsFrame() {
        // The button inside Frame1 lets the move go on to the frame and the window; the
        // pointer is still over the button.
        test::TestEnvironment t;
        Form1 form(t.env);
        // The move also reaches the frame and the window, but the code must stay Hand while the
        // pointer is over the button.
        hover(form.pushButton(4), QEvent::MouseMove);
        QCOMPARE(form.pointerCode(), PointerCode::Hand);
        // Only at (3, 3), off the button, does the frame's own Default apply.
        hover(form.frame1(), QEvent::MouseMove, QPoint(3, 3));
        QCOMPARE(form.pointerCode(), PointerCode::Default);
    }

    void thePointerFollowsTheMouseAcrossTheShownWindow() {
        test::TestEnvironment t;
        Form1 form(t.env);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const auto moveTo = [&](QWidget* control) {
            // QTest::mouseMove goes through Qt's real dispatch on the shown window, so the child
            // under the point receives the move.
            QTest::mouseMove(&form, control->mapTo(&form, control->rect().center()));
            return form.pointerCode();
        };
        QCOMPARE(moveTo(form.pushButton(1)), PointerCode::Hand);
        // The code is still Hand from button 1, because the progress bar sets nothing.
        QCOMPARE(moveTo(form.progressBar()), PointerCode::Hand); // no handler: stays
        QCOMPARE(moveTo(form.text1()), PointerCode::Default);
        QCOMPARE(moveTo(form.pushButton(4)), PointerCode::Hand);
        QCOMPARE(moveTo(form.listView()), PointerCode::Default);
    }

    void theCodeShowsOverTheWholeWindow() {
        test::TestEnvironment t;
        Form1 form(t.env);
        Result<QCursor> hand = loadPointerPicture(kShippedCursor);
        QVERIFY(hand.has_value());
        // Without a loaded picture, the Hand code shows the arrow, as the test below checks.
        form.setHandCursor(*hand);
        QList<QWidget*> everything = form.findChildren<QWidget*>();
        everything << &form;

        form.setPointerCode(PointerCode::Hand);
        for (QWidget* widget : everything) {
            QCOMPARE(widget->cursor().shape(), Qt::BitmapCursor);
            // The hot spot (12, 1) matches the one read from the file's header in
            // theProgramsHandPointsWithItsFingertip.
            QCOMPARE(widget->cursor().hotSpot(), QPoint(12, 1));
        }
        form.setPointerCode(PointerCode::Busy);
        for (QWidget* widget : everything)
            QCOMPARE(widget->cursor().shape(), Qt::WaitCursor);
        // Default restores each widget's usual shape: the I-beam on the text field and the arrow
        // elsewhere.
        form.setPointerCode(PointerCode::Default);
        QCOMPARE(form.text1()->cursor().shape(), Qt::IBeamCursor);
        QCOMPARE(form.pushButton(1)->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
    }

    void withoutAHandPictureTheButtonsShowTheArrow() {
        test::TestEnvironment t;
        // No cursor file is written here, so the load ends with no hand picture.
        LoadedWindow w(t);
        QVERIFY(!w.form.hasHandCursor());
        hover(w.form.pushButton(8), QEvent::Enter);
        QCOMPARE(w.form.pointerCode(), PointerCode::Hand);
        QCOMPARE(w.form.pushButton(8)->cursor().shape(), Qt::ArrowCursor);
    }

    void theProgramsHandPointsWithItsFingertip() {
        // The header is parsed directly before the whole picture is decoded, so a size or hot-spot
        // mismatch shows up separately.
        const Result<CursorFileHeader> header = readCursorFileHeader(shippedCursor());
        QVERIFY(header.has_value());
        QCOMPARE(header->size, QSize(32, 32));
        QCOMPARE(header->hotSpot, QPoint(12, 1));
        const Result<QCursor> hand = loadPointerPicture(kShippedCursor);
        QVERIFY(hand.has_value());
        const QImage picture = hand->pixmap().toImage();
        QCOMPARE(picture.size(), QSize(32, 32));
        // The hot spot pixel must be opaque and dark (gray below 64), with a fully transparent
        // pixel above it, so the tip sits exactly at the hot spot.
        QVERIFY(qAlpha(picture.pixel(12, 1)) > 128); // the tip's outline
        QCOMPARE(qAlpha(picture.pixel(12, 0)), 0);   // nothing above it
        QVERIFY(qGray(picture.pixel(12, 1)) < 64);
        QCOMPARE(picture.pixelColor(12, 8), QColor(Qt::white)); // inside the finger
    }

    void theHandIsLoadedAtStart() {
        test::TestEnvironment t;
        // The file goes into the test app directory before loading, so the start-up code finds it.
        t.writeFile(QStringLiteral("app/HAND-M.CUR"), shippedCursor());
        LoadedWindow w(t);
        QVERIFY(w.loaded.has_value());
        QVERIFY(w.form.hasHandCursor());
        hover(w.form.pushButton(1), QEvent::MouseMove);
        QCOMPARE(w.form.pushButton(1)->cursor().hotSpot(), QPoint(12, 1));
    }

    void brokenCursorFilesAreRefusedWithTheirReason_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        const QByteArray good = shippedCursor();
        // The empty input fails before any header field can be read.
        QTest::newRow("empty") << QByteArray() << QStringLiteral("too short");
        QTest::newRow("an icon") << withLe16(good, 2, 1) << QStringLiteral("not a cursor file");
        QTest::newRow("no pictures") << withLe16(good, 4, 0) << QStringLiteral("not a cursor");
        QTest::newRow("cut short") << good.left(good.size() - 1) << QStringLiteral("cut short");
        // Only the x value is patched; the header's y is 1, so the reason quotes the point as (32,
        // 1).
        QTest::newRow("hot spot outside") << withLe16(good, 10, 32) << QStringLiteral("(32, 1)");
        QByteArray scrambled = good;
        // Overwrites 40 bytes from offset 22 with 0xff; this row expects the reason "cannot be
        // read".
        scrambled.replace(22, 40, QByteArray(40, '\xff'));
        QTest::newRow("damaged picture") << scrambled << QStringLiteral("cannot be read");
    }

    void brokenCursorFilesAreRefusedWithTheirReason() {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        test::TestEnvironment t;
        const QString path = t.writeFile(QStringLiteral("app/HAND-M.CUR"), content);
        const Result<QCursor> cursor = loadPointerPicture(path);
        QVERIFY(!cursor.has_value());
        // QVERIFY2 prints the full description when the check fails, so a wrong reason is visible
        // in the log.
        QVERIFY2(cursor.error().description.contains(path), qPrintable(cursor.error().description));
        QVERIFY2(cursor.error().description.contains(reason),
                 qPrintable(cursor.error().description));
    }

    void aBrokenHandStartsTheProgramWithTheArrow() {
        // The same test function runs twice: first normally, then as an unprivileged child started
        // at its end.
        if (test::isUnprivilegedChild()) {
            test::TestEnvironment t;
            // The child takes the parent's app directory from VAROMEL_CURSOR_APP, where the file
            // exists but cannot be opened.
            t.env.appDir = qEnvironmentVariable("VAROMEL_CURSOR_APP");
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(u".*HAND-M.CUR cannot be read.*"_qs));
            LoadedWindow w(t);
            QVERIFY(w.loaded.has_value());
            QVERIFY(!w.form.hasHandCursor());
            return;
        }
        test::TestEnvironment t;
        const QString garbage = t.writeFile(QStringLiteral("app/HAND-M.CUR"), "not a cursor");
        // The warning must begin with the file's path; ignoreMessage makes an unexpected or
        // missing warning fail the test.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QRegularExpression::escape(garbage) + u".*"));
        {
            LoadedWindow w(t);
            QVERIFY(w.loaded.has_value()); // the start goes on
            QVERIFY(!w.form.hasHandCursor());
            // A bad cursor file must only warn, never show a dialog box.
            QVERIFY(t.dialogs.boxes.isEmpty());
        }
        // A cursor file that cannot even be opened starts the program just the same.
        t.writeFile(QStringLiteral("app/HAND-M.CUR"), shippedCursor());
        // The good contents are written back, then every permission is removed, so only the
        // opening step can fail in the child.
        QFile::setPermissions(garbage, QFileDevice::Permissions());
        // The environment's directory is opened to all users, so the unprivileged child can reach
        // the app directory inside it.
        test::openToEverybody(t.path(QString()));
        QVERIFY(test::runTestAsNobody(QString::fromLatin1(QTest::currentTestFunction()),
                                      {u"VAROMEL_CURSOR_APP=" + t.appDir}));
    }
};

// QTEST_MAIN creates the application object; the moc include is needed because Q_OBJECT is
// declared in a .cpp file.
QTEST_MAIN(TestPointer)
#include "test_pointer.moc"

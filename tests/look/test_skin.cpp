/*
 * Tests how a window is skinned. applySkin reads a style sheet file under the application folder
 * and drives a SkinEngine through a fixed series of calls: a load, an options read-modify-write,
 * uniform style, enabling, and applying to the window. RecordingSkin wraps the window's own
 * engine, so the order and arguments of those calls can be checked while the real engine still
 * does the work. Other cases check the colours painted on the window surfaces, and that a missing,
 * non-regular or unreadable file leaves the plain look. They also check that the engine restyles
 * only once loaded and enabled, and that loadWindow applies the shipped skin and the icon at
 * start.
 */
#include "look/Skin.h"
#include "look/SkinEngine.h"
#include "TestEnvironment.h"
#include "window/Form1.h"
#include "window/QueueView.h"
#include "window/Startup.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <sys/stat.h>

using namespace varomel;

namespace {

// A minimal style sheet with a single button rule, so a test can see both that the text was handed
// over unchanged and that it turned a button's text colour into 0x123456.
const QByteArray kSkin = "QPushButton { color: #123456; }\n";

// Hands every call on to the window's real skin engine and notes it on the way.
class RecordingSkin final : public SkinEngine {
public:
    // Holds a reference, so the wrapped engine must outlive the wrapper; in these tests it is the
    // form's own engine.
    explicit RecordingSkin(SkinEngine& engine) : m_engine(engine) {}
    Result<> loadSkin(const QString& path) override {
        return note(u"loadSkin " + path).loadSkin(path);
    }
    qint32 options() const override { return note(u"options"_qs).options(); }
    void setOptions(qint32 bits) override { note(u"setOptions %1"_qs.arg(bits)).setOptions(bits); }
    void setUniformStyle(bool on) override {
        note(u"setUniformStyle %1"_qs.arg(on)).setUniformStyle(on);
    }
    void setEnabled(bool on) override { note(u"setEnabled %1"_qs.arg(on)).setEnabled(on); }
    Result<> applyWindow(QWidget& window) override {
        return note(u"applyWindow " + window.objectName()).applyWindow(window);
    }
    // Mutable so that the const note, and with it the const options(), can still append.
    mutable QStringList calls;

private:
    // Records the call before forwarding it and returns the wrapped engine, so each override is
    // one expression that logs and then delegates; a forwarded call that fails has still been
    // logged.
    SkinEngine& note(const QString& call) const {
        calls << call;
        return m_engine;
    }
    SkinEngine& m_engine;
};

// The application palette's active button colour; the skin is expected to paint the window
// surfaces in it, so tests compare against it rather than a fixed colour.
QColor buttonFace() {
    return QApplication::palette().color(QPalette::Active, QPalette::Button);
}

// The colour of the widget's own background role, which is what it fills when autoFillBackground
// is on.
QColor background(const QWidget* widget) {
    return widget->palette().color(widget->backgroundRole());
}

// Reads the skin file from the folder named by VAROMEL_APP_DIR and gives an empty array if it
// cannot be opened, which the caller turns into a failure.
QByteArray shippedSkin() {
    QFile file(qEnvironmentVariable("VAROMEL_APP_DIR") + u"/x/o.cjs");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The unskinned state: a white form, a frame with no palette of its own, and no style sheet.
void verifyPlainLook(Form1& form) {
    QCOMPARE(background(&form), QColor(Qt::white));
    QVERIFY(!form.frame1()->testAttribute(Qt::WA_SetPalette)); // the window's, inherited
    QCOMPARE(form.styleSheet(), QString());
}

} // namespace

class TestSkin : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theFiveCallsGoInTheirOrderWithTheirArguments() {
        test::TestEnvironment t;
        const QString skinFile = t.writeFile(QStringLiteral("app/x/o.cjs"), kSkin);
        Form1 form(t.env);
        // Worked example: the options are read back as 6 and written as 7, so applySkin adds its
        // one bit on top of what it read instead of overwriting it.
        form.skinFramework1().setOptions(6); // bits the skin may have set itself are kept
        RecordingSkin skin(form.skinFramework1());
        // The wrapper is passed in place of the form's engine, so every call is recorded while the
        // form's engine still carries it out.
        QVERIFY(applySkin(form, t.appDir, skin).has_value());

        // One entry per call in this exact order; an extra, missing or reordered call fails the
        // comparison.
        QCOMPARE(skin.calls, (QStringList{u"loadSkin " + skinFile, u"options"_qs,
                                          u"setOptions 7"_qs, u"setUniformStyle 1"_qs,
                                          u"setEnabled 1"_qs, u"applyWindow Form1"_qs}));

        // The control took the style sheet and restyled the window with it.
        QCOMPARE(form.styleSheet(), QString::fromUtf8(kSkin));
        // ensurePolished resolves the style sheet into the button's palette now, without the
        // window being shown.
        form.pushButton(1)->ensurePolished();
        QCOMPARE(form.pushButton(1)->palette().color(QPalette::ButtonText), QColor(0x123456));
    }

    void theWindowAndItsFramesTakeTheButtonFace() {
        test::TestEnvironment t;
        t.writeFile(QStringLiteral("app/x/o.cjs"), kSkin);
        Form1 form(t.env);
        // The rule covers labels, check boxes and option buttons too, wherever they sit.
        auto* label = new QLabel(QStringLiteral("label"), &form);
        auto* checkBox = new QCheckBox(QStringLiteral("check"), form.frame1());
        auto* option = new QRadioButton(QStringLiteral("option"), &form);
        // The list viewport and text box colours are taken beforehand, to show afterwards that the
        // skin left them alone.
        const QColor listColour = background(form.listView()->viewport());
        const QColor textColour = background(form.text1());
        QVERIFY(applySkin(form, t.appDir, form.skinFramework1()).has_value());

        for (const QWidget* turned :
             {static_cast<const QWidget*>(&form), static_cast<const QWidget*>(form.frame1()),
              static_cast<const QWidget*>(label), static_cast<const QWidget*>(checkBox),
              static_cast<const QWidget*>(option)}) {
            // Each widget must carry the button colour and also fill its background, or the colour
            // would be set but never drawn.
            QCOMPARE(background(turned), buttonFace());
            QVERIFY(turned->autoFillBackground());
        }
        QCOMPARE(background(form.listView()->viewport()), listColour);
        QCOMPARE(background(form.text1()), textColour);
        // Push buttons are left to draw their own face.
        QVERIFY(!form.pushButton(2)->autoFillBackground());
        // And it shows: the surface between the controls is painted in that colour.
        QCOMPARE(form.grab().toImage().pixelColor(2, 2), buttonFace());
    }

    // Three ways the path can fail to be a readable regular file; each must still return success
    // without touching the engine.
    void withoutASkinFileNothingChanges() {
        test::TestEnvironment t;
        Form1 form(t.env);
        RecordingSkin skin(form.skinFramework1());
        QVERIFY(applySkin(form, t.appDir, skin).has_value()); // no folder "x"
        // mkpath turns the whole skin path into a folder.
        QDir().mkpath(t.path(QStringLiteral("app/x/o.cjs")));
        QVERIFY(applySkin(form, t.appDir, skin).has_value()); // a folder of that name
        QVERIFY(QDir().rmdir(t.path(QStringLiteral("app/x/o.cjs"))));
        // The folder is swapped for a named pipe; a read open of a pipe blocks until a writer
        // appears, which is why it must be turned away before any open.
        QCOMPARE(mkfifo(qPrintable(t.path(QStringLiteral("app/x/o.cjs"))), 0644), 0);
        QVERIFY(applySkin(form, t.appDir, skin).has_value()); // a pipe: never opened
        // Across all three calls nothing reached the engine, not even loadSkin.
        QVERIFY(skin.calls.isEmpty());
        verifyPlainLook(form);
        QCOMPARE(form.grab().toImage().pixelColor(2, 2), QColor(Qt::white));
    }

    void anUnreadableSkinLeavesThePlainLook() {
        // The test runs twice: the parent writes an unreadable skin and reruns this test function
        // in an unprivileged child, and this branch, in the child, does the checks and returns.
        if (test::isUnprivilegedChild()) {
            test::TestEnvironment t;
            // The child's TestEnvironment is a fresh one, so the parent's application folder comes
            // in through the environment.
            t.env.appDir = qEnvironmentVariable("VAROMEL_SKIN_APP");
            Form1 form(t.env);
            RecordingSkin skin(form.skinFramework1());
            const Result<> skinned = applySkin(form, t.env.appDir, skin);
            QVERIFY(!skinned.has_value());
            // The failure names the full skin path.
            QVERIFY(skinned.error().description.contains(t.env.appDir + u"/x/o.cjs"));
            QCOMPARE(skin.calls.size(), 1); // the load, refused; nothing after it
            verifyPlainLook(form);
            // At start: a warning that names the file, and the program comes up.
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(u".*o\\.cjs cannot be read.*"_qs));
            // Unlike applySkin, loadWindow does not fail on the unreadable skin: it logs the
            // warning and still succeeds.
            Form1 started(t.env);
            QVERIFY(QCoro::waitFor(loadWindow(started, t.env)).has_value());
            verifyPlainLook(started);
            return;
        }
        test::TestEnvironment t;
        const QString skinFile = t.writeFile(QStringLiteral("app/x/o.cjs"), kSkin);
        // No permission bits at all, so the unprivileged child cannot read it.
        QFile::setPermissions(skinFile, QFileDevice::Permissions());
        // The tree is opened up so the child can reach the file and fail on the file's own
        // permissions, not on the folders above it.
        test::openToEverybody(t.path(QString()));
        QVERIFY(test::runTestAsNobody(QString::fromLatin1(QTest::currentTestFunction()),
                                      {u"VAROMEL_SKIN_APP=" + t.appDir}));
    }

    void theSkinEngineRestylesOnlyWhenLoadedAndSwitchedOn() {
        test::TestEnvironment t;
        const QString skinFile = t.writeFile(QStringLiteral("app/x/o.cjs"), kSkin);
        // The engine is used directly in WindowOnly mode on a bare widget, with no form and no
        // applySkin.
        StyleSheetSkin engine;
        engine.setOptions(SkinOption::WindowOnly);
        QWidget window;
        engine.setEnabled(true);
        QVERIFY(!engine.applyWindow(window)); // nothing loaded yet
        QVERIFY(engine.loadSkin(skinFile));
        // Loaded but switched off: applyWindow still reports success.
        engine.setEnabled(false);
        QVERIFY(engine.applyWindow(window));
        QCOMPARE(window.styleSheet(), QString()); // switched off: nothing happens
        engine.setEnabled(true);
        QVERIFY(engine.applyWindow(window));
        QCOMPARE(window.styleSheet(), QString::fromUtf8(kSkin));
        QCOMPARE(qApp->styleSheet(), QString()); // the other windows keep their look
    }

    void theProgramsSkinRestylesTheWindowAtStart() {
        // Qt reports a style sheet it cannot parse as a warning when it applies it.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        test::TestEnvironment t;
        // The skin file from the program's folder is copied into the test's application folder, so
        // the file that ships is the one under test.
        const QByteArray skin = shippedSkin();
        QVERIFY(!skin.isEmpty());
        t.writeFile(QStringLiteral("app/x/o.cjs"), skin);
        Form1 form(t.env);
        // Only loadWindow, the start path, is called here; it must load and apply the skin itself.
        QVERIFY(QCoro::waitFor(loadWindow(form, t.env)).has_value());
        QCOMPARE(form.styleSheet(), QString::fromUtf8(skin));
        QCOMPARE(background(&form), buttonFace());
        QCOMPARE(background(form.frame1()), buttonFace());
        const QImage shown = form.grab().toImage();
        QCOMPARE(shown.pixelColor(2, 2), buttonFace());
        // The buttons wear the skin's violet, not the plain style's grey.
        const QColor button =
            shown.pixelColor(form.pushButton(1)->geometry().center() + QPoint(0, 10));
        // A blue channel more than 40 above green counts as violet; on failure the sampled
        // colour's name is printed.
        QVERIFY2(button.blue() > button.green() + 40, qPrintable(button.name()));
    }

    void theWindowCarriesTheProgramsIcon() {
        test::TestEnvironment t;
        // No skin file is written; the icon is set regardless.
        Form1 form(t.env);
        QVERIFY(QCoro::waitFor(loadWindow(form, t.env)).has_value());
        QVERIFY(!form.windowIcon().isNull());
        // The first listed size must be 256 by 256.
        QCOMPARE(form.windowIcon().availableSizes().value(0), QSize(256, 256));
    }
};

QTEST_MAIN(TestSkin)
#include "test_skin.moc"

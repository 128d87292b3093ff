// The window's look as a person sees it: on an X server with a window manager (run by
// tests/support/desktop_session.sh), driven by real key presses and read back from the
// screen pixel by pixel. Each case runs with the skin beside the program and without it.
// With VAROMEL_SHOT_DIR set, the skinned cases leave their screenshots there.
#include "convert/ConversionRun.h"
#include "convert/OutputFolder.h"
#include "convert/RunControl.h"
#include "desktop/QtDialogs.h"
#include "errors/ErrorReport.h"
#include "folders/AddFolder.h"
#include "look/Legibility.h"
#include "queue/FileQueue.h"
#include "samples/SampleLoader.h"
#include "splash/Splash.h"
#include "TestEnvironment.h"
#include "window/Form1.h"
#include "window/QueueView.h"
#include "window/Startup.h"

#include <cmath>
#include <functional>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>

using namespace varomel;

namespace {

// How far apart two colours must be to stand out from each other (RGB distance).
constexpr double kContrast = 100;
// The contrast ratio a control's part needs against what lies beside it.
constexpr double kPartContrast = 3;
// The contrast ratio text needs against its background.
constexpr double kTextContrast = 4.5;

QByteArray shippedSkin() {
    QFile file(qEnvironmentVariable("VAROMEL_APP_DIR") + u"/x/o.cjs");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool pressKey(const char* key) {
    // Sent to whichever window has the keyboard, as a person's key press is.
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("key"), QString::fromLatin1(key)}) == 0;
}

QImage grabScreen(const QRect& area) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QRect onScreen(const QWidget* widget) {
    return {widget->mapToGlobal(QPoint(0, 0)), widget->size()};
}

double distance(const QColor& a, const QColor& b) {
    return std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue());
}

void saveShot(const QRect& area, const char* name) {
    const QString folder = qEnvironmentVariable("VAROMEL_SHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    grabScreen(area).save(folder + u'/' + QString::fromLatin1(name));
}

// The program's window, loaded as at start with a few files queued, shown on the desktop
// with the keyboard, the pointer far from it.
struct ShownWindow {
    explicit ShownWindow(bool skinned) {
        if (skinned)
            t.writeFile(QStringLiteral("app/x/o.cjs"), shippedSkin());
        loaded = QCoro::waitFor(loadWindow(form, t.env)).has_value();
        form.text1()->setText(QStringLiteral("/home/alex/Music/MP3/"));
        for (const char* file :
             {"01 Morning Steps.ogg", "02 Cafe Night Song.ogg", "03 Lanterns.ogg"})
            form.queue().addRow(u"/home/alex/Music/OGG/" + QString::fromLatin1(file));
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
        form.show();
        active = QTest::qWaitForWindowActive(&form);
    }
    test::TestEnvironment t;
    Form1 form{t.env};
    bool loaded = false;
    bool active = false;
};

// Mean difference per colour channel between two pictures of one size.
double meanDifference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                   std::abs(p.blue() - q.blue());
        }
    return sum / (3.0 * a.width() * a.height());
}

// The share of pixels that changed by more than a faint shade.
double shareChanged(const QImage& a, const QImage& b) {
    int changed = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            changed += distance(a.pixelColor(x, y), b.pixelColor(x, y)) >= 60 ? 1 : 0;
    return double(changed) / (a.width() * a.height());
}

// What is wrong with the divider after the list's column, as the screen shows it; empty when
// it stands out from the header on both of its sides over the header's height.
QString dividerFault(const QHeaderView* header) {
    const int divider = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;
    const QImage shown = grabScreen(onScreen(header->viewport()));
    for (int y = 3; y < shown.height() - 3; ++y) {
        const QColor line = shown.pixelColor(divider, y);
        const QColor section = shown.pixelColor(divider - 6, y);
        const QColor beyond = shown.pixelColor(divider + 12, y);
        if (distance(line, section) < 40 || distance(line, beyond) < 40)
            return QStringLiteral("at x %1, y %2 the divider %3 blends with %4 and %5")
                .arg(divider)
                .arg(y)
                .arg(line.name(), section.name(), beyond.name());
    }
    return {};
}

// What is wrong with the focus frame of a control, as the screen shows it; empty when each
// side has a border pixel (in its outer two) that stands out from what surrounds the
// control and, on the top and bottom sides, from the control's own face.
QString focusFrameFault(const QWidget* control) {
    const QImage shown = grabScreen(onScreen(control).adjusted(-3, -3, 3, 3));
    const int w = control->width();
    const int h = control->height();
    struct Side {
        const char* name;
        QPoint edge;
        QPoint inward;
        bool againstFace;
    };
    const Side sides[] = {{"top", {w * 3 / 4, 0}, {0, 1}, true},
                          {"bottom", {w * 3 / 4, h - 1}, {0, -1}, true},
                          {"left", {0, h / 2}, {1, 0}, false},
                          {"right", {w - 1, h / 2}, {-1, 0}, false}};
    for (const Side& side : sides) {
        const QPoint at = side.edge + QPoint(3, 3);
        const QColor outside = shown.pixelColor(at - 2 * side.inward);
        const QColor face = shown.pixelColor(at + 5 * side.inward);
        bool stands = false;
        for (int depth = 0; depth < 2 && !stands; ++depth) {
            const QColor border = shown.pixelColor(at + depth * side.inward);
            stands = distance(border, outside) >= kContrast &&
                     contrastRatio(border, outside) >= kPartContrast &&
                     (!side.againstFace || distance(border, face) >= kContrast);
        }
        if (!stands)
            return QStringLiteral("%1 shows no contrasting border on its %2 side (outside %3, "
                                  "edge %4 %5, face %6)")
                .arg(control->objectName(), QString::fromLatin1(side.name), outside.name(),
                     shown.pixelColor(at).name(), shown.pixelColor(at + side.inward).name(),
                     face.name());
    }
    return {};
}

// The number of columns of a title bar that carry ink (the title's letters, the window
// manager's icon and buttons) against the bar's background, the column seen most often.
int inkColumns(const QImage& bar) {
    const auto column = [&bar](int x) {
        QList<QRgb> pixels;
        for (int y = 0; y < bar.height(); ++y)
            pixels << bar.pixel(x, y);
        return pixels;
    };
    QHash<QList<QRgb>, int> seen;
    for (int x = 0; x < bar.width(); ++x)
        ++seen[column(x)];
    QList<QRgb> background;
    int most = 0;
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        if (it.value() > most)
            std::tie(background, most) = std::pair(it.key(), it.value());
    int ink = 0;
    for (int x = 0; x < bar.width(); ++x) {
        const QList<QRgb> pixels = column(x);
        for (int y = 0; y < bar.height(); ++y)
            if (distance(QColor(pixels[y]), QColor(background[y])) > 40) {
                ++ink;
                break;
            }
    }
    return ink;
}

QString askX(const QString& tool, const QWidget* window, const QStringList& more = {}) {
    QProcess x;
    x.start(tool, QStringList{QStringLiteral("-id"), QString::number(window->winId())} + more);
    x.waitForFinished();
    return QString::fromUtf8(x.readAllStandardOutput());
}

// The title the window manager was given for a window, read from the X server.
QString titleOnX(const QWidget* window) {
    const QString line = askX(QStringLiteral("xprop"), window, {QStringLiteral("_NET_WM_NAME")});
    const qsizetype quote = line.indexOf(u'"');
    return quote < 0 ? QString() : line.trimmed().mid(quote + 1).chopped(1);
}

// Where a window lies on the screen with the frame its window manager gave it, and the
// frame's top (its title bar), read from the X server; empty until the window is framed.
struct Framed {
    QRect frame;
    int top = 0;
};

Framed frameOnX(const QWidget* window) {
    const QString info = askX(QStringLiteral("xwininfo"), window);
    const QString extents =
        askX(QStringLiteral("xprop"), window, {QStringLiteral("_NET_FRAME_EXTENTS")});
    const auto number = [&info](const char* label) {
        const QRegularExpression pattern(QString::fromLatin1(label) + u":\\s*(-?\\d+)");
        return pattern.match(info).captured(1).toInt();
    };
    const QRegularExpressionMatch sides =
        QRegularExpression(u"= (\\d+), (\\d+), (\\d+), (\\d+)"_qs).match(extents);
    if (!info.contains(u"IsViewable") || !sides.hasMatch())
        return {};
    const int left = sides.captured(1).toInt();
    const int right = sides.captured(2).toInt();
    const int top = sides.captured(3).toInt();
    const int bottom = sides.captured(4).toInt();
    return {{number("Absolute upper-left X") - left, number("Absolute upper-left Y") - top,
             number("Width") + left + right, number("Height") + top + bottom},
            top};
}

// What the screen showed of a box: its title on X, its size with the window manager's
// frame, and the ink in its title bar.
struct SeenBox {
    QString title;
    QRect frame;
    int ink = -1;
};

// Shows a modal box or dialog through `show`, lets `read` look at it once the window
// manager has framed it and made it active, then closes it with `closingKey`, as a person
// would.
void whileModalShows(const std::function<void()>& show,
                     const std::function<void(QWidget& box, const Framed& framed)>& read,
                     const char* closingKey = "Return") {
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr || !box->isVisible())
            return;
        poll.stop();
        Framed framed;
        if (QTest::qWaitFor([box, &framed] {
                framed = frameOnX(box);
                return box->isActiveWindow() && framed.frame.isValid();
            }))
            read(*box, framed);
        pressKey(closingKey);
        QTimer::singleShot(10000, box, &QWidget::close); // should the key go astray
    });
    poll.start(20);
    show();
}

// Reads a box's title bar once the window manager has drawn it. With a name, leaves a
// screenshot of the window and the box.
SeenBox seeBox(const std::function<void()>& show, const QWidget& owner,
               const char* shotName = nullptr) {
    SeenBox seen;
    whileModalShows(show, [&](QWidget& box, const Framed& framed) {
        const QRect& frame = framed.frame;
        const QRect bar(frame.left() + 1, frame.top() + 1, frame.width() - 2, framed.top - 1);
        QImage title;
        const bool drawn = QTest::qWaitFor([&] { // until the window manager is done
            const QImage before = grabScreen(bar);
            QTest::qWait(50);
            title = grabScreen(bar);
            return title == before && inkColumns(title) > 0;
        });
        seen = {titleOnX(&box), frame, drawn ? inkColumns(title) : -1};
        if (shotName != nullptr)
            saveShot(owner.frameGeometry().united(frame), shotName);
    });
    return seen;
}

// How far apart the darkest and the lightest pixel of a picture are, on a grey scale from 0
// to 1: text that stands out from its background spreads wide.
double greySpread(const QImage& picture) {
    int darkest = 255;
    int lightest = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const int grey = qGray(picture.pixel(x, y));
            darkest = std::min(darkest, grey);
            lightest = std::max(lightest, grey);
        }
    return (lightest - darkest) / 255.0;
}

// Where the frame's title lies on the screen.
QRect titleOnScreen(const QGroupBox* frame) {
    QStyleOptionGroupBox option;
    option.initFrom(frame);
    option.text = frame->title();
    option.textAlignment = frame->alignment();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect label = frame->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                       QStyle::SC_GroupBoxLabel, frame);
    return {frame->mapToGlobal(label.topLeft()), label.size()};
}

bool darkThemeAsked() {
    return qEnvironmentVariable("GTK_THEME").endsWith(u":dark");
}

// The colour most pixels of a picture have.
QColor commonestColour(const QImage& picture) {
    QHash<QRgb, int> seen;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ++seen[picture.pixel(x, y)];
    QRgb commonest = 0;
    int most = 0;
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        if (it.value() > most)
            std::tie(commonest, most) = std::pair(it.key(), it.value());
    return QColor(commonest);
}

// The contrast of a button's caption with its face: the pixel that stands out most from the
// colour most of the face has.
double captionContrast(const QPushButton* button) {
    const QImage face = grabScreen(onScreen(button).adjusted(4, 4, -4, -4));
    const QColor common = commonestColour(face);
    double most = 1;
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x)
            most = std::max(most, contrastRatio(face.pixelColor(x, y), common));
    return most;
}

// How well a button's caption reads, as the screen shows it: the caption's strongest ink
// against the face behind each of its rows, the lowest of those. A face may be a gradient,
// so each row's face is the colour most of that row has.
double captionReadability(const QPushButton* button) {
    const QImage face = grabScreen(onScreen(button).adjusted(4, 4, -4, -4));
    QList<QColor> rowFace;
    for (int y = 0; y < face.height(); ++y)
        rowFace << commonestColour(face.copy(0, y, face.width(), 1));
    QColor ink;
    double strongest = 1;
    QList<int> captionRows;
    for (int y = 0; y < face.height(); ++y) {
        double rowMost = 1;
        for (int x = 0; x < face.width(); ++x) {
            const double ratio = contrastRatio(face.pixelColor(x, y), rowFace[y]);
            rowMost = std::max(rowMost, ratio);
            if (ratio > strongest)
                std::tie(strongest, ink) = std::pair(ratio, face.pixelColor(x, y));
        }
        if (rowMost >= 1.5)
            captionRows << y;
    }
    double lowest = strongest;
    for (int y : captionRows)
        lowest = std::min(lowest, contrastRatio(ink, rowFace[y]));
    return lowest;
}

// The contrast of a scroll bar's handle (in its middle) with its groove (below the handle).
double handleContrast(const QScrollBar* bar) {
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    const auto rect = [&](QStyle::SubControl part) {
        return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
    };
    const QRect handle = rect(QStyle::SC_ScrollBarSlider);
    const QRect groove = rect(QStyle::SC_ScrollBarGroove);
    const QImage shown = grabScreen(onScreen(bar));
    const QColor inHandle = shown.pixelColor(handle.center());
    const QColor inGroove =
        shown.pixelColor(handle.center().x(), (handle.bottom() + groove.bottom()) / 2);
    return contrastRatio(inHandle, inGroove);
}

QColor meanColour(const QImage& picture) {
    qint64 red = 0;
    qint64 green = 0;
    qint64 blue = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor p = picture.pixelColor(x, y);
            red += p.red();
            green += p.green();
            blue += p.blue();
        }
    const qint64 n = qint64(picture.width()) * picture.height();
    return QColor(int(red / n), int(green / n), int(blue / n));
}

} // namespace

class TestLookOnDesktop : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        nameApplication();
        QVERIFY2(!shippedSkin().isEmpty(), "the skin beside the built program");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    void aDisabledButtonLooksDisabled_data() { looks(); }
    void aDisabledButtonLooksDisabled() {
        QFETCH(bool, skinned);
        ShownWindow w(skinned);
        QVERIFY(w.loaded && w.active);
        QPushButton* clear = w.form.pushButton(7);
        QImage enabled;
        QTRY_VERIFY(!(enabled = grabScreen(onScreen(clear))).isNull());
        Q_EMIT w.form.runControl()->activeChanged(true); // as a run does when it starts
        QVERIFY(!clear->isEnabled());
        const auto fadedYetLegible = [clear] { // once the disabled look shows
            QVERIFY2(captionContrast(clear) >= kPartContrast,
                     qPrintable(QString::number(captionContrast(clear))));
        };
        if (skinned) {
            // The face fades, not just the caption.
            QTRY_VERIFY2(
                meanDifference(enabled, grabScreen(onScreen(clear))) >= 40,
                qPrintable(QString::number(meanDifference(enabled, grabScreen(onScreen(clear))))));
            fadedYetLegible();
            saveShot(w.form.frameGeometry(), "disabled-button.png");
            // The folder browser's OK, disabled until a folder is chosen, against its Cancel.
            QtDialogs dialogs;
            dialogs.setOwner(&w.form);
            QColor ok;
            QColor cancel;
            whileModalShows(
                [&dialogs] {
                    dialogs.existingFolder(QString::fromLatin1(kOutputFolderPrompt), {});
                },
                [&](QWidget& browser, const Framed&) {
                    const auto* buttons = browser.findChild<QDialogButtonBox*>();
                    const QPushButton* okButton = buttons->button(QDialogButtonBox::Ok);
                    if (okButton->isEnabled())
                        return;
                    ok = meanColour(grabScreen(onScreen(okButton)));
                    cancel =
                        meanColour(grabScreen(onScreen(buttons->button(QDialogButtonBox::Cancel))));
                },
                "Escape");
            QVERIFY2(ok.isValid() && distance(ok, cancel) >= kContrast / 2,
                     qPrintable(ok.name() + u" against " + cancel.name()));
        } else {
            QTRY_VERIFY2(
                shareChanged(enabled, grabScreen(onScreen(clear))) >= 0.02,
                qPrintable(QString::number(shareChanged(enabled, grabScreen(onScreen(clear))))));
            fadedYetLegible();
        }
    }

    void theListsDividerIsDrawn_data() { looks(); }
    void theListsDividerIsDrawn() {
        QFETCH(bool, skinned);
        ShownWindow w(skinned);
        QVERIFY(w.loaded && w.active);
        const QHeaderView* header = w.form.listView()->header();
        QCOMPARE(header->sectionSize(0), 467);
        QString fault;
        QTRY_VERIFY2((fault = dividerFault(header)).isEmpty(), qPrintable(fault));
    }

    void keyboardFocusShowsOnEveryButtonTheListAndTheTextBox_data() { looks(); }
    void keyboardFocusShowsOnEveryButtonTheListAndTheTextBox() {
        QFETCH(bool, skinned);
        ShownWindow w(skinned);
        QVERIFY(w.loaded && w.active);
        const QStringList order = {"ListView1",   "Text1",       "PushButton4", "PushButton1",
                                   "PushButton3", "PushButton2", "PushButton7", "PushButton8"};
        for (const QString& name : order) {
            if (name != order.first())
                QVERIFY(pressKey("Tab"));
            QTRY_COMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                     : QString(),
                         name);
            QString fault;
            QTRY_VERIFY2((fault = focusFrameFault(QApplication::focusWidget())).isEmpty(),
                         qPrintable(fault));
            if (skinned && name == u"PushButton2")
                saveShot(w.form.frameGeometry(), "keyboard-focus.png");
        }
    }

    // The queued paths, the output folder and the frame's title stand out from their
    // backgrounds, under a dark desktop theme (GTK_THEME=...:dark) as well as a light one.
    void textStandsOutFromItsBackground_data() { looks(); }
    void textStandsOutFromItsBackground() {
        QFETCH(bool, skinned);
        if (darkThemeAsked())
            QVERIFY2(QApplication::palette().color(QPalette::Window).lightness() < 128,
                     "the desktop's dark theme is not in use");
        ShownWindow w(skinned);
        QVERIFY(w.loaded && w.active);
        const QueueView* list = w.form.listView();
        const QRect row = list->visualRect(w.form.queue().index(0, 0));
        const QList<std::pair<const char*, QRect>> areas = {
            {"the first queued path", {list->viewport()->mapToGlobal(row.topLeft()), row.size()}},
            {"the output folder", onScreen(w.form.text1()).adjusted(4, 4, -4, -4)},
            {"the frame's title", titleOnScreen(w.form.frame1())}};
        if (skinned && darkThemeAsked())
            saveShot(w.form.frameGeometry(), "dark-theme.png");
        for (const auto& [name, area] : areas)
            QTRY_VERIFY2(greySpread(grabScreen(area)) >= 0.6,
                         qPrintable(QStringLiteral("%1 spreads %2 from dark to light")
                                        .arg(QString::fromLatin1(name))
                                        .arg(greySpread(grabScreen(area)))));
    }

    // Every caption reads at 4.5 to 1 or more against the face behind it, with the skin and
    // without, under a light desktop theme and a dark one; "Start Converting" too, whose
    // face sets it apart.
    void everyCaptionReadsOnItsButton_data() { looks(); }
    void everyCaptionReadsOnItsButton() {
        QFETCH(bool, skinned);
        ShownWindow w(skinned);
        QVERIFY(w.loaded && w.active);
        for (const int number : {1, 2, 3, 4, 7, 8}) {
            const QPushButton* button = w.form.pushButton(number);
            double ratio = 0;
            QTRY_VERIFY2((ratio = captionReadability(button)) >= kTextContrast,
                         qPrintable(QStringLiteral("\"%1\" reads at %2 to 1")
                                        .arg(button->text())
                                        .arg(ratio, 0, 'f', 2)));
            qInfo("\"%s\": %.2f to 1", qPrintable(button->text()), ratio);
        }
    }

    // The splash's box shows whether it is ticked: unticked, its inside is as light as the
    // white splash around it (a dark theme's dark box would look ticked); ticked, its mark
    // stands out.
    void theSplashBoxShowsWhetherItIsTicked() {
        test::TestEnvironment t;
        QImage picture(300, 200, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        Splash splash(picture, t.settings);
        splash.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splash));
        QCheckBox* box = splash.check1();
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect indicator =
            box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        const QRect inside(box->mapToGlobal(indicator.center()) - QPoint(2, 2), QSize(5, 5));
        const QRect whole(box->mapToGlobal(indicator.topLeft()), indicator.size());
        QColor empty;
        QTRY_VERIFY2(contrastRatio(empty = meanColour(grabScreen(inside)), Qt::white) < 1.5,
                     qPrintable(u"the unticked box is " + empty.name() + u" inside"));
        box->setChecked(true);
        double mark = 1;
        QTRY_VERIFY2(
            [&] {
                const QImage ticked = grabScreen(whole.adjusted(2, 2, -2, -2));
                mark = 1;
                for (int y = 0; y < ticked.height(); ++y)
                    for (int x = 0; x < ticked.width(); ++x)
                        mark = std::max(mark, contrastRatio(ticked.pixelColor(x, y), empty));
                return mark >= kPartContrast;
            }(),
            qPrintable(QStringLiteral("the mark stands at %1 to 1").arg(mark)));
    }

    void theScrollBarsHandleStandsOutFromItsGroove_data() { looks(); }
    void theScrollBarsHandleStandsOutFromItsGroove() {
        QFETCH(bool, skinned);
        ShownWindow w(skinned);
        QVERIFY(w.loaded && w.active);
        for (int i = 0; i < 30; ++i)
            w.form.queue().addRow(QStringLiteral("/home/alex/Music/OGG/%1.ogg").arg(i));
        const QScrollBar* bar = w.form.listView()->verticalScrollBar();
        QTRY_VERIFY(bar->isVisible());
        double ratio = 0;
        QTRY_VERIFY2((ratio = handleContrast(bar)) >= kPartContrast,
                     qPrintable(QString::number(ratio)));
    }

    void everyBoxShowsItsWholeTitle_data() { looks(); }
    void everyBoxShowsItsWholeTitle() {
        QFETCH(bool, skinned);
        ShownWindow w(skinned);
        QVERIFY(w.loaded && w.active);
        QtDialogs dialogs;
        dialogs.setOwner(&w.form);
        const QString wide = QStringLiteral("A message far wider than any title, so that the "
                                            "title bar shows the whole title.");
        const auto box = [&dialogs](const QString& text, int style) {
            return [&dialogs, text, style] { dialogs.messageBox(text, QString(), style); };
        };
        const auto report = [&dialogs](const QString& description) {
            return [&dialogs, description] {
                showErrorReport(dialogs, description,
                                QString::fromLatin1(ConvertQueueReport::Source),
                                ConvertQueueReport::Deliver);
            };
        };
        // The same title on a box too wide to cut it short shows how much ink it takes.
        const SeenBox wideBox = seeBox(box(wide, BoxStyle::Ok), w.form);
        const SeenBox wideReport = seeBox(report(wide), w.form);
        QCOMPARE(wideBox.title, QStringLiteral("Varomel"));
        QCOMPARE(wideReport.title, QStringLiteral("Application Error"));

        const char* doneShot = skinned ? "done-box.png" : nullptr;
        const char* reportShot = skinned ? "error-report.png" : nullptr;
        const QList<std::pair<SeenBox, SeenBox>> seen = {
            {seeBox(box(QString::fromLatin1(kDoneMessage), BoxStyle::Ok), w.form, doneShot),
             wideBox},
            {seeBox(box(QString::fromLatin1(kNoFilesMessage), BoxStyle::Ok), w.form), wideBox},
            {seeBox(box(QString::fromLatin1(kOpenSamplesQuestion), BoxStyle::YesNo), w.form),
             wideBox},
            {seeBox(
                 [&dialogs] {
                     dialogs.inputBox(QString::fromLatin1(kExtensionPrompt), QString(),
                                      QString::fromLatin1(kDefaultExtension));
                 },
                 w.form),
             wideBox},
            {seeBox(report(QStringLiteral("File not found")), w.form, reportShot), wideReport}};
        for (const auto& [box, reference] : seen) {
            qInfo("%s: %d x %d", qPrintable(box.title), box.frame.width(), box.frame.height());
            QCOMPARE(box.title, reference.title);
            QVERIFY2(std::abs(box.ink - reference.ink) <= 1,
                     qPrintable(QStringLiteral("a box %1 px wide shows %2 columns of its title "
                                               "bar inked, a wide one %3")
                                    .arg(QDebug::toString(box.frame))
                                    .arg(box.ink)
                                    .arg(reference.ink)));
        }
    }

private:
    static void looks() {
        QTest::addColumn<bool>("skinned");
        QTest::newRow("skin") << true;
        QTest::newRow("plain") << false;
    }
};

QTEST_MAIN(TestLookOnDesktop)
#include "test_look_on_desktop.moc"

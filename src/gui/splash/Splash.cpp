#include "splash/Splash.h"

#include "base/AppEnvironment.h"
#include "base/SettingsStore.h"
#include "look/Centering.h"
#include "look/Legibility.h"
#include "look/Twips.h"
#include "look/WidgetLook.h"
#include "splash/SplashPicture.h"
#include "splash/SplashWait.h"

#include <QCheckBox>
#include <QLabel>
#include <QPalette>
#include <QPixmap>

namespace varomel {

namespace {

constexpr auto kCaption = "Varomel";
constexpr auto kCheckCaption = "Hide this at next startup";
const QColor kLineColour(240, 0, 0);

QSize inTwips(QSize pixels) {
    return pixels * kTwipsPerPixel;
}

bool splashWanted(const SettingsStore& settings) {
    const QString stored = readSetting(settings, Settings::ShowAgain);
    return settingAsNumber(stored) == 0.0;
}

} // namespace

Splash::Splash(const QImage& picture, SettingsStore& settings)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint), m_settings(settings),
      m_layout(splashLayout(inTwips(picture.deviceIndependentSize().toSize()))) {
    setObjectName(QStringLiteral("Splash"));
    setWindowTitle(QString::fromLatin1(kCaption));
    fillBackground(*this, Qt::white);
    setFixedSize(nearestPixel(m_layout.window.width()), nearestPixel(m_layout.window.height()));
    createImage(picture);
    createLines();
    createCheckBox();
    keepTextLegible(*this);
}

void Splash::createImage(const QImage& picture) {
    m_image1 = new QLabel(this);
    m_image1->setObjectName(QStringLiteral("Image1"));
    m_image1->setAlignment(Qt::AlignLeft | Qt::AlignTop); // natural size, band left white
    m_image1->setPixmap(QPixmap::fromImage(picture));
    m_image1->setGeometry(0, 0, width(), height());
}

void Splash::createLines() {
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        m_lines[i] = new QWidget(this);
        m_lines[i]->setObjectName(QStringLiteral("Line%1").arg(i + 1));
        fillBackground(*m_lines[i], kLineColour);
        m_lines[i]->setGeometry(lineStrip(m_layout.lines[i], size()));
    }
}

void Splash::createCheckBox() {
    m_check1 = new QCheckBox(QString::fromLatin1(kCheckCaption), this);
    m_check1->setObjectName(QStringLiteral("Check1"));
    m_check1->setFont(arialBold(9));
    fillBackground(*m_check1, Qt::white);
    // The box itself is drawn in the text field's colours: a dark theme's dark field on the
    // white splash would look ticked. keepTextLegible then gives its mark a colour that reads
    // on the white.
    QPalette palette = m_check1->palette();
    palette.setColor(QPalette::Base, Qt::white);
    m_check1->setPalette(palette);
    m_check1->setGeometry(nearestPixels(m_layout.check1));
    connect(m_check1, &QCheckBox::clicked, this, &Splash::storeSplashChoice);
}

void Splash::storeSplashChoice() {
    const QString state = m_check1->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    // A store that cannot be written has already told the user once.
    (void)writeSetting(m_settings, Settings::ShowAgain, state);
}

QCoro::Task<std::unique_ptr<Splash>> showSplash(AppEnvironment& env) {
    if (!splashWanted(env.settings))
        co_return std::unique_ptr<Splash>();
    const std::optional<QString> file = firstSplashFile(env.appDir);
    if (!file)
        co_return std::unique_ptr<Splash>();
    const Result<QImage> picture = loadSplashPicture(*file);
    if (!picture) {
        qWarning("%s Varomel starts without it.", qUtf8Printable(picture.error().description));
        co_return std::unique_ptr<Splash>();
    }
    auto splash = std::make_unique<Splash>(*picture, env.settings);
    splash->show();
    centerOnScreen(*splash); // after showing, when the window's outer size is known
    // A window manager need not give a splash the keyboard; its box (the only control, which
    // then has it) is the only way to turn the splash off, so it asks.
    splash->activateWindow();
    co_await waitForSplash(env.splashDuration);
    splash->hide();
    co_return std::move(splash);
}

} // namespace varomel

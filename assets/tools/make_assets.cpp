// Draws the program's own pictures: the application icon, the splash picture and the hand
// pointer HAND-M.CUR. Run it from the repository root to rebuild them:
//   QT_QPA_PLATFORM=offscreen build/assets/varomel_make_assets assets
// The results are kept in the repository, so a build never depends on the fonts installed.

#include <cmath>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

namespace {

const QColor kDeepViolet(0x3a, 0x2c, 0x8c);
const QColor kTeal(0x14, 0x9c, 0x96);
const QColor kInk(0x1d, 0x1b, 0x33);

// Heights of the waveform's bars, between 0 and 1: a short phrase that swells and fades.
double barHeight(int bar, int bars) {
    const double t = double(bar) / (bars - 1);
    const double envelope = std::sin(t * M_PI);
    const double ripple = 0.55 + 0.45 * std::sin(t * 19.0) * std::cos(t * 7.0);
    return std::clamp(0.12 + envelope * std::abs(ripple), 0.1, 1.0);
}

void drawWaveform(QPainter& painter, QRectF area, int bars, const QColor& colour) {
    const double step = area.width() / bars;
    const double width = step * 0.58;
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    for (int bar = 0; bar < bars; ++bar) {
        const double height = std::max(width, area.height() * barHeight(bar, bars));
        const QRectF shape(area.left() + bar * step + (step - width) / 2,
                           area.center().y() - height / 2, width, height);
        painter.drawRoundedRect(shape, width / 2, width / 2);
    }
}

// An eighth note: a tilted head and a stem with a flag.
void drawNote(QPainter& painter, QPointF head, double size, const QColor& colour) {
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.translate(head);
    painter.rotate(-22);
    painter.drawEllipse(QRectF(-size * 0.62, -size * 0.42, size * 1.24, size * 0.84));
    painter.restore();
    const double stemX = head.x() + size * 0.52;
    painter.fillRect(QRectF(stemX - size * 0.09, head.y() - size * 2.6, size * 0.18, size * 2.55),
                     colour);
    QPainterPath flag(QPointF(stemX, head.y() - size * 2.6));
    flag.cubicTo(stemX + size * 0.2, head.y() - size * 1.9, stemX + size * 1.1,
                 head.y() - size * 1.8, stemX + size * 0.75, head.y() - size * 0.9);
    flag.cubicTo(stemX + size * 0.85, head.y() - size * 1.55, stemX + size * 0.3,
                 head.y() - size * 1.75, stemX, head.y() - size * 1.95);
    painter.setPen(Qt::NoPen);
    painter.drawPath(flag);
}

QLinearGradient backdrop(QRectF area) {
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    gradient.setColorAt(0.0, kDeepViolet);
    gradient.setColorAt(1.0, kTeal);
    return gradient;
}

QImage drawIcon() {
    QImage icon(256, 256, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(8, 8, 240, 240);
    painter.setPen(Qt::NoPen);
    painter.setBrush(backdrop(tile));
    painter.drawRoundedRect(tile, 52, 52);
    drawWaveform(painter, QRectF(36, 104, 184, 120), 11, QColor(255, 255, 255, 235));
    drawNote(painter, QPointF(92, 84), 24, Qt::white);
    return icon;
}

void drawSplashTitle(QPainter& painter, QRectF area) {
    QFont title(QStringLiteral("Liberation Sans"));
    title.setPixelSize(64);
    title.setWeight(QFont::Bold);
    title.setLetterSpacing(QFont::PercentageSpacing, 104);
    painter.setFont(title);
    painter.setPen(Qt::white);
    painter.drawText(area.adjusted(0, 36, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
                     QStringLiteral("Varomel"));
    QFont subtitle(QStringLiteral("Liberation Sans"));
    subtitle.setPixelSize(17);
    painter.setFont(subtitle);
    painter.setPen(QColor(255, 255, 255, 215));
    painter.drawText(area.adjusted(0, 112, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
                     QStringLiteral("OGG to MP3, a whole batch at once"));
}

QImage drawSplash() {
    QImage splash(480, 270, QImage::Format_RGB32);
    QPainter painter(&splash);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF picture(0, 0, 480, 270);
    painter.fillRect(picture, backdrop(picture));
    drawWaveform(painter, QRectF(24, 150, 432, 86), 36, QColor(255, 255, 255, 70));
    drawNote(painter, QPointF(64, 92), 15, QColor(255, 255, 255, 190));
    drawSplashTitle(painter, picture);
    // A white foot, so that the check box below the picture sits on one calm strip.
    painter.fillRect(QRectF(0, 262, 480, 8), Qt::white);
    return splash;
}

// The hand, pointing up with the index finger; its tip is the hot spot.
constexpr QPoint kHandHotSpot(12, 1);

QPainterPath handOutline() {
    QPainterPath hand;
    hand.setFillRule(Qt::WindingFill); // overlapping parts join instead of cutting holes
    hand.addRoundedRect(QRectF(9, 1, 6, 18), 3, 3);       // index finger
    hand.addRoundedRect(QRectF(15, 9, 5, 11), 2.5, 2.5);  // middle finger
    hand.addRoundedRect(QRectF(20, 10, 5, 10), 2.5, 2.5); // ring finger
    hand.addRoundedRect(QRectF(25, 12, 4, 9), 2, 2);      // little finger
    hand.addRoundedRect(QRectF(9, 14, 20, 15), 5, 5);     // palm
    QPainterPath thumb;
    thumb.addRoundedRect(QRectF(-2.7, -9, 5.4, 12), 2.7, 2.7);
    hand.addPath(QTransform().translate(11.5, 23).rotate(-48).map(thumb));
    return hand.simplified();
}

QImage drawHand() {
    QImage hand(32, 32, QImage::Format_ARGB32);
    hand.fill(Qt::transparent);
    QPainter painter(&hand);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(0.5, 0.5); // one-pixel strokes on whole pixels stay crisp
    painter.setPen(QPen(Qt::black, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::white);
    painter.drawPath(handOutline());
    painter.drawLine(QPointF(15, 12), QPointF(15, 17)); // the folded fingers
    painter.drawLine(QPointF(20, 13), QPointF(20, 17));
    painter.drawLine(QPointF(25, 15), QPointF(25, 18));
    return hand;
}

void appendLe16(QByteArray& out, quint16 value) {
    const quint16 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&le), 2);
}

void appendLe32(QByteArray& out, quint32 value) {
    const quint32 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&le), 4);
}

// The colour and transparency rows of a 32-bit cursor image, bottom row first.
QByteArray cursorBitmap(const QImage& image) {
    QByteArray pixels;
    QByteArray mask;
    const int maskRowBytes = ((image.width() + 31) / 32) * 4;
    for (int y = image.height() - 1; y >= 0; --y) {
        QByteArray maskRow(maskRowBytes, '\0');
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            appendLe32(pixels, pixel); // 0xAARRGGBB little-endian is B, G, R, A
            if (qAlpha(pixel) == 0)
                maskRow[x / 8] = char(maskRow[x / 8] | (0x80 >> (x % 8)));
        }
        mask += maskRow;
    }
    return pixels + mask;
}

// A cursor file: its 6-byte header, one 16-byte entry with the hot spot, then the image.
QByteArray cursorFile(const QImage& image, QPoint hotSpot) {
    const QByteArray bitmap = cursorBitmap(image);
    QByteArray info;
    appendLe32(info, 40); // header size
    appendLe32(info, image.width());
    appendLe32(info, image.height() * 2); // colour rows and mask rows
    appendLe16(info, 1);                  // planes
    appendLe16(info, 32);                 // bits per pixel
    appendLe32(info, 0);                  // no compression
    appendLe32(info, bitmap.size());
    for (int unused = 0; unused < 4; ++unused)
        appendLe32(info, 0);
    QByteArray file;
    appendLe16(file, 0); // reserved
    appendLe16(file, 2); // a cursor
    appendLe16(file, 1); // one image
    file.append(char(image.width()));
    file.append(char(image.height()));
    file.append('\0'); // no palette
    file.append('\0');
    appendLe16(file, quint16(hotSpot.x()));
    appendLe16(file, quint16(hotSpot.y()));
    appendLe32(file, info.size() + bitmap.size());
    appendLe32(file, 6 + 16);
    return file + info + bitmap;
}

bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    const QString assets = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("assets");
    const bool written = drawIcon().save(assets + u"/icon/varomel.png") &&
                         drawSplash().save(assets + u"/Splash/varomel-splash.png") &&
                         writeFile(assets + u"/HAND-M.CUR", cursorFile(drawHand(), kHandHotSpot));
    if (!written) {
        qCritical("Cannot write the pictures into %s", qPrintable(assets));
        return 1;
    }
    return 0;
}

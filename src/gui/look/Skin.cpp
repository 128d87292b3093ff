/*
 * Puts an optional skin on the main window. applySkin paints the window and certain controls in
 * the desktop's button colour, keeping a PlainLook record of each. It then makes the skin engine
 * calls. On failure every record is restored, and on success the text colours are made legible
 * against the new look.
 */
#include "look/Skin.h"

#include "look/Legibility.h"
#include "look/SkinEngine.h"
#include "look/WidgetLook.h"
#include "platform/files/PathSeparator.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>

namespace varomel {

namespace {

constexpr auto kSkinFolder = "x";
constexpr auto kSkinFile = "o.cjs";

// The kinds of control that take the window's colour with the skin.
bool takesWindowColour(const QWidget* control) {
    return qobject_cast<const QGroupBox*>(control) != nullptr ||
           qobject_cast<const QLabel*>(control) != nullptr ||
           qobject_cast<const QCheckBox*>(control) != nullptr ||
           qobject_cast<const QRadioButton*>(control) != nullptr;
}

// How a widget looked before the skin, so that a rejected skin leaves no trace.
struct PlainLook {
    // Guarded, so a widget destroyed before the restore is skipped.
    QPointer<QWidget> widget;
    QPalette palette;
    // Whether the widget had its own palette; otherwise restore hands it an empty palette, so it
    // inherits again.
    bool ownPalette = false;
    bool autoFill = false;

    void restore() const {
        if (widget.isNull())
            return;
        widget->setPalette(ownPalette ? palette : QPalette());
        widget->setAutoFillBackground(autoFill);
    }
};

PlainLook paint(QWidget* widget, const QColor& colour) {
    // The record is taken before fillBackground changes the palette and the fill.
    const PlainLook before{widget, widget->palette(), widget->testAttribute(Qt::WA_SetPalette),
                           widget->autoFillBackground()};
    fillBackground(*widget, colour);
    return before;
}

QList<PlainLook> paintButtonFace(QWidget& window) {
    // Taken from the application palette, not the window's, so a palette set on the window earlier
    // does not change the colour.
    const QColor buttonFace = QApplication::palette().color(QPalette::Active, QPalette::Button);
    QList<PlainLook> before{paint(&window, buttonFace)};
    for (QWidget* control : window.findChildren<QWidget*>())
        if (takesWindowColour(control))
            before << paint(control, buttonFace);
    return before;
}

// The five calls, in their fixed order.
Result<> makeSkinCalls(SkinEngine& skin, const QString& skinFile, QWidget& window) {
    // A skin that fails to load stops the sequence; the remaining calls are never made.
    if (Result<> loaded = skin.loadSkin(skinFile); !loaded)
        return loaded;
    // Adds the window-only bit and keeps any bits already set.
    skin.setOptions(skin.options() | SkinOption::WindowOnly);
    skin.setUniformStyle(true);
    skin.setEnabled(true);
    return skin.applyWindow(window);
}

} // namespace

std::optional<QString> findSkinFile(const QString& appDir) {
    const QString path = joinPath(joinPath(appDir, QString::fromLatin1(kSkinFolder)),
                                  QString::fromLatin1(kSkinFile));
    const QFileInfo info(path);
    if (!info.isFile() || info.isHidden())
        return std::nullopt;
    return path;
}

Result<> applySkin(QWidget& window, const QString& appDir, SkinEngine& skinFramework) {
    const std::optional<QString> skinFile = findSkinFile(appDir);
    // No skin file counts as success, with the window untouched.
    if (!skinFile)
        return {};
    const QList<PlainLook> plain = paintButtonFace(window);
    Result<> skinned = makeSkinCalls(skinFramework, *skinFile, window);
    if (!skinned)
        for (const PlainLook& look : plain)
            look.restore();
    else
        keepTextLegible(window); // the desktop's colours may not suit the skin's
    return skinned;
}

} // namespace varomel

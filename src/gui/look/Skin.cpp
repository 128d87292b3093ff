#include "look/Skin.h"

#include "look/SkinControl.h"
#include "look/WidgetLook.h"
#include "platform/PathSeparator.h"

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
    QPointer<QWidget> widget;
    QPalette palette;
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
    const PlainLook before{widget, widget->palette(), widget->testAttribute(Qt::WA_SetPalette),
                           widget->autoFillBackground()};
    fillBackground(*widget, colour);
    return before;
}

QList<PlainLook> paintButtonFace(QWidget& window) {
    const QColor buttonFace = QApplication::palette().color(QPalette::Active, QPalette::Button);
    QList<PlainLook> before{paint(&window, buttonFace)};
    for (QWidget* control : window.findChildren<QWidget*>())
        if (takesWindowColour(control))
            before << paint(control, buttonFace);
    return before;
}

Result<QVariant> call(SkinDispatch& skin, int id, DispatchKind kind, QVariantList arguments = {}) {
    return skin.invoke(id, kind, arguments);
}

// The five calls, in their fixed order.
Result<> makeSkinCalls(SkinDispatch& skin, const QString& skinFile, QWidget& window) {
    using enum DispatchKind;
    if (auto loaded = call(skin, SkinDispatchId::LoadSkin, Method, {skinFile, QString()}); !loaded)
        return std::unexpected(loaded.error());
    const Result<QVariant> options = call(skin, SkinDispatchId::Options, PropertyGet);
    if (!options)
        return std::unexpected(options.error());
    const qint32 withBit0 = options->toInt() | SkinOption::WindowOnly;
    for (auto [id, value] : {std::pair{SkinDispatchId::Options, QVariant::fromValue(withBit0)},
                             std::pair{SkinDispatchId::UniformStyle, QVariant(true)},
                             std::pair{SkinDispatchId::Enabled, QVariant(true)}})
        if (auto set = call(skin, id, PropertyPut, {value}); !set)
            return std::unexpected(set.error());
    const Result<QVariant> applied =
        call(skin, SkinDispatchId::ApplyWindow, Method, {QVariant::fromValue(&window)});
    if (!applied)
        return std::unexpected(applied.error());
    return {};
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

Result<> ApplySkin(QWidget& window, const QString& appDir, SkinDispatch& skinFramework) {
    const std::optional<QString> skinFile = findSkinFile(appDir);
    if (!skinFile)
        return {};
    const QList<PlainLook> plain = paintButtonFace(window);
    Result<> skinned = makeSkinCalls(skinFramework, *skinFile, window);
    if (!skinned)
        for (const PlainLook& look : plain)
            look.restore();
    return skinned;
}

} // namespace varomel

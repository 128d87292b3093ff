#pragma once

#include "platform/Failure.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class QStyle;
class QWidget;

namespace varomel {

// How a call reaches the skin control.
enum class DispatchKind { Method, PropertyGet, PropertyPut };

// The skin control's members, by dispatch identifier.
namespace SkinDispatchId {
inline constexpr int Options = 1;      // 32-bit option bits, see SkinOption
inline constexpr int LoadSkin = 2;     // method (path, part): reads a skin file
inline constexpr int ApplyWindow = 3;  // method (window): restyles a window and its controls
inline constexpr int UniformStyle = 5; // boolean: one built-in style beneath the skin
inline constexpr int Enabled = 10;     // boolean: while false, ApplyWindow changes nothing
} // namespace SkinDispatchId

namespace SkinOption {
// The skin restyles only the window handed to ApplyWindow (with its controls and the boxes
// it owns); without it, every window of the program.
inline constexpr qint32 WindowOnly = 1;
} // namespace SkinOption

// The calls the window makes on its skin control, each addressed by its dispatch identifier.
class SkinDispatch {
public:
    virtual ~SkinDispatch() = default;
    virtual Result<QVariant> invoke(int dispatchId, DispatchKind kind,
                                    const QVariantList& arguments) = 0;
};

// The program's own skin control, `SkinFramework1` of the main window. A skin file is a Qt
// style sheet; the window is restyled with it.
class SkinControl final : public QObject, public SkinDispatch {
    Q_OBJECT

public:
    explicit SkinControl(QObject* parent = nullptr);
    ~SkinControl() override;

    Result<QVariant> invoke(int dispatchId, DispatchKind kind,
                            const QVariantList& arguments) override;

    // `part` names a part of a skin file that holds several; the program's skins have one,
    // so it is empty.
    Result<> LoadSkin(const QString& path, const QString& part);
    Result<> ApplyWindow(QWidget* window);

    void setOptions(qint32 options) { m_options = options; }

private:
    Result<QVariant> invokeOptions(DispatchKind kind, const QVariantList& arguments);
    Result<QVariant> invokeSwitch(bool& value, DispatchKind kind, const QVariantList& arguments);
    Result<QVariant> invokeLoadSkin(DispatchKind kind, const QVariantList& arguments);
    Result<QVariant> invokeApplyWindow(DispatchKind kind, const QVariantList& arguments);
    void useUniformStyle(QWidget* window);

    qint32 m_options = 0;
    bool m_uniformStyle = false;
    bool m_enabled = false;
    QString m_skinPath;
    QString m_styleSheet;
    QPointer<QStyle> m_style;
};

} // namespace varomel

#pragma once

#include "platform/Failure.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QStyle;
class QWidget;

namespace varomel {

namespace SkinOption {
// The skin restyles only the window handed to applyWindow (with its controls and the boxes
// it owns); without it, every window of the program.
inline constexpr qint32 WindowOnly = 1;
} // namespace SkinOption

// What the window asks of its skin engine, in the order its load sequence asks it.
class SkinEngine {
public:
    virtual ~SkinEngine() = default;

    // Reads a skin file; a failure names the file and the cause.
    virtual Result<> loadSkin(const QString& path) = 0;
    // Option bits, see SkinOption.
    virtual qint32 options() const = 0;
    virtual void setOptions(qint32 options) = 0;
    // One built-in style beneath the skin, so that it looks alike on every desktop.
    virtual void setUniformStyle(bool on) = 0;
    // While off, applyWindow changes nothing.
    virtual void setEnabled(bool on) = 0;
    // Restyles the window and its controls with the loaded skin; fails when none is loaded.
    virtual Result<> applyWindow(QWidget& window) = 0;
};

// The program's own skin engine, `SkinFramework1` of the main window: a skin file is a Qt
// style sheet.
class StyleSheetSkin final : public QObject, public SkinEngine {
    Q_OBJECT

public:
    explicit StyleSheetSkin(QObject* parent = nullptr);
    ~StyleSheetSkin() override;

    Result<> loadSkin(const QString& path) override;
    qint32 options() const override { return m_options; }
    void setOptions(qint32 options) override { m_options = options; }
    void setUniformStyle(bool on) override { m_uniformStyle = on; }
    void setEnabled(bool on) override { m_enabled = on; }
    Result<> applyWindow(QWidget& window) override;

private:
    void useUniformStyle(QWidget& window);

    qint32 m_options = 0;
    bool m_uniformStyle = false;
    bool m_enabled = false;
    QString m_styleSheet;
    bool m_loaded = false;
    QPointer<QStyle> m_style;
};

} // namespace varomel

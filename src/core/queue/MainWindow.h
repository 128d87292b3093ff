#pragma once

#include <QString>

class QObject;

namespace varomel {

class FileQueue;

// Pointer codes of the main window.
namespace PointerCode {
inline constexpr int Default = 0;
inline constexpr int Busy = 11; // hourglass
inline constexpr int Hand = 99; // the custom hand picture
} // namespace PointerCode

// What the handlers read and write of the main window.
class MainWindow {
public:
    virtual ~MainWindow() = default;

    virtual FileQueue& queue() = 0;
    virtual QString outputFolderText() const = 0;
    virtual void setOutputFolderText(const QString& text) = 0;
    virtual int pointerCode() const = 0;
    virtual void setPointerCode(int code) = 0;
    virtual double progressValue() const = 0;
    virtual void setProgressValue(double value) = 0;
    // Whether the window shows on the screen; a closed window is hidden.
    virtual bool isShown() const = 0;
    // The window as an object, so that a long operation notices when it is destroyed.
    virtual QObject* qobject() = 0;
};

} // namespace varomel

#pragma once

#include <chrono>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

namespace varomel {

class MainWindow;

// How long a walk works before it lets the event loop run: short enough that the window
// answers at once, long enough that the walk does not spend its time handing control back.
inline constexpr std::chrono::milliseconds kWalkSlice{5};

// Keeps a long walk over the file system polite to its window: the walk asks it between
// folders whether to go on; every few milliseconds it first lets the event loop run, and it
// says stop once the window has been closed or destroyed. Without a window it never stops.
class WalkControl {
public:
    explicit WalkControl(MainWindow* window, std::chrono::milliseconds slice = kWalkSlice);

    // True once the window is gone: destroyed, or hidden again after it had been shown.
    bool stopped() const;

    // True when this slice of work is used up, so that the walk should call keepGoing().
    bool due() const;

    // Lets the event loop run when this slice of work is used up; false when the walk must
    // stop. Use as `if (!co_await control.keepGoing()) ...`.
    QCoro::Task<bool> keepGoing();

private:
    MainWindow* m_window = nullptr;
    QPointer<QObject> m_alive; // null once the window has been destroyed
    bool m_wasShown = false;
    std::chrono::milliseconds m_slice;
    QElapsedTimer m_sinceYield;
};

} // namespace varomel

#pragma once

#include <QObject>

class QWidget;

namespace varomel {

// Centres a window once more when its frame becomes known. Before a window is first shown a
// window manager has not framed it yet, so its outer size is its inner size and centring
// leaves it off by half the frame; the frame arrives as the window is mapped, and the window
// then moves by those few pixels once. Without a window manager nothing changes.
class CenterWhenFramed final : public QObject {
    Q_OBJECT

public:
    static void watch(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit CenterWhenFramed(QWidget& window);

    QWidget& m_window;
};

} // namespace varomel

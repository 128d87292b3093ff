#pragma once

#include <QObject>

namespace varomel {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal delivered on the event loop, so that
// the program ends as when its window is closed (the converter ended, the lock released,
// the scratch files removed) rather than dying in the middle of a run. Only one may exist.
class ExitSignals final : public QObject {
    Q_OBJECT

public:
    explicit ExitSignals(QObject* parent = nullptr);
    ~ExitSignals() override;

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readPending();
};

} // namespace varomel

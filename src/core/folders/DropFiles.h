#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>

namespace varomel {

class MainWindow;
struct AppEnvironment;

// Queues what was dropped on the list, in the drag source's order.
QCoro::Task<> queueDroppedItems(QStringList paths, MainWindow& window, AppEnvironment& env);

} // namespace varomel

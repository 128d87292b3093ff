#pragma once

#include <QCoro/QCoroTask>

namespace varomel {

class MainWindow;
struct AppEnvironment;

// The "Add All OGG File(s) In Folder" button.
QCoro::Task<> PushButton3_Click(MainWindow& window, AppEnvironment& env);

} // namespace varomel

#pragma once

#include <QCoro/QCoroTask>

namespace varomel {

class MainWindow;
struct AppEnvironment;

inline constexpr auto kDoneMessage = "Done.";
inline constexpr auto kNoFilesMessage = "No files added.";

// The "Start Converting" button: converts every queued file into the output folder.
QCoro::Task<> PushButton2_Click(MainWindow& window, AppEnvironment& env);

} // namespace varomel

#pragma once

namespace varomel {

class MainWindow;
struct AppEnvironment;

// The "Load Sample/Example Files" button.
void PushButton8_Click(MainWindow& window, AppEnvironment& env);

} // namespace varomel

#pragma once

namespace varomel {

class MainWindow;
struct AppEnvironment;

// The folder beside the program that holds the example files.
inline constexpr auto kSamplesFolder = "Samples";
inline constexpr auto kOpenSamplesQuestion =
    "Would you like this software to open the folder where these sample files are stored (so "
    "that you can view them before working with them)?";

// The "Load Sample/Example Files" button: queues every file directly in the samples folder,
// then offers to open that folder.
void PushButton8_Click(MainWindow& window, AppEnvironment& env);

} // namespace varomel

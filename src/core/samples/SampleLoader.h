#pragma once

#include <QtGlobal>

namespace varomel {

class MainWindow;
struct AppEnvironment;

// What the reports of "Load Sample/Example Files" carry: the handler's source and each step's
// number.
namespace LoadSamplesReport {
inline constexpr auto Source = "in Varomel11/7/2013.Form1.PushButton8_Click ";
inline constexpr qint32 ListSamples = 100; // the samples folder cannot be listed
} // namespace LoadSamplesReport

// The folder beside the program that holds the example files.
inline constexpr auto kSamplesFolder = "Samples";
inline constexpr auto kOpenSamplesQuestion =
    "Would you like this software to open the folder where these sample files are stored (so "
    "that you can view them before working with them)?";

// The "Load Sample/Example Files" button: queues every file directly in the samples folder,
// then offers to open that folder.
void loadSamples(MainWindow& window, AppEnvironment& env);

} // namespace varomel

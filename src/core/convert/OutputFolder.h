#pragma once

#include "platform/Failure.h"

#include <QString>

namespace varomel {

class MainWindow;
struct AppEnvironment;

inline constexpr auto kOutputFolderPrompt = "Please select folder:";

// Fills the output folder box from the store, defaulting to the desktop folder. Fails when
// the desktop folder cannot be found.
Result<> loadOutputFolder(MainWindow& window, AppEnvironment& env);

// Every change of the box is stored at once.
void storeOutputFolder(const QString& text, AppEnvironment& env);

// The browse button: the browser opens at the box's folder (or its nearest existing parent);
// a chosen folder goes into the box, ending with one separator.
void chooseOutputFolder(MainWindow& window, AppEnvironment& env);

} // namespace varomel

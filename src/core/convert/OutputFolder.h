#pragma once

#include "platform/Failure.h"

#include <QString>

namespace varomel {

class MainWindow;
struct AppEnvironment;

inline constexpr auto kOutputFolderPrompt = "Please select folder:";

// The folder a run saves into for the box's text: "~" and "~/..." are the home folder, and
// any other relative folder lies in the home folder, wherever the program was started. The
// box and the store keep the text as typed.
QString outputFolderUsed(const QString& text, const AppEnvironment& env);

// Fills the output folder box from the store, defaulting to the desktop folder. Fails when
// the desktop folder cannot be found.
Result<> loadOutputFolder(MainWindow& window, AppEnvironment& env);

// Every change of the box is stored at once.
void storeOutputFolder(const QString& text, AppEnvironment& env);

// The browse button: the browser opens at the box's folder as a run would use it (or its
// nearest existing parent); a chosen folder goes into the box, ending with one separator.
void chooseOutputFolder(MainWindow& window, AppEnvironment& env);

} // namespace varomel

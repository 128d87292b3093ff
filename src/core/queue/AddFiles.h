#pragma once

#include <QString>
#include <QStringList>

namespace varomel {

class FileQueue;
struct AppEnvironment;

inline constexpr auto kAddFilesTitle = "Add File(s) - Hold Ctrl or Shift to select multiple files";
inline constexpr auto kAddFilesFilter = "Ogg Files (*.ogg)|*.ogg|";

// The Open dialog's classic result text: empty when cancelled, the full path for one file, or
// the folder followed by each chosen name, each preceded by a NUL.
QString toDialogResult(const QStringList& chosenPaths);

// Turns the dialog's result text into the full paths to queue, in the dialog's order.
QStringList pathsFromDialogResult(const QString& result);

// The "Add OGG File(s)" button. The dialog opens where the last pick was (PickFolder), and
// this pick's folder is remembered.
void addChosenFiles(AppEnvironment& env, FileQueue& queue);

} // namespace varomel

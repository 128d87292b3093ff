#pragma once

#include <QCoro/QCoroTask>

namespace varomel {

class MainWindow;
struct AppEnvironment;

// The extension prompt: two bare carriage returns separate its two lines.
inline constexpr auto kExtensionPrompt = "Enter file extension to load:\r\r(* for all files, txt "
                                         "for all txt files, doc for all doc files, etc.)";
inline constexpr auto kDefaultExtension = "ogg";
inline constexpr auto kAddFolderPrompt = "Please select folder to add:";

// The "Add All OGG File(s) In Folder" button: asks for an extension and a folder, then queues
// every file of the folder's tree with that extension.
QCoro::Task<> PushButton3_Click(MainWindow& window, AppEnvironment& env);

} // namespace varomel

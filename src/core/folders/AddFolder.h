#pragma once

#include <QCoro/QCoroTask>
#include <QtGlobal>

namespace varomel {

class MainWindow;
struct AppEnvironment;

// What the reports of "Add All OGG File(s) In Folder" carry: the handler's source and each
// step's number.
namespace AddFolderTreeReport {
inline constexpr auto Source = "in Varomel11/7/2013.Form1.PushButton3_Click ";
inline constexpr qint32 StoreExtension = 104; // storing the typed extension
inline constexpr qint32 CollectFolders = 118; // a folder of the tree cannot be read
inline constexpr qint32 ListFiles = 124;      // a folder's files cannot be listed
} // namespace AddFolderTreeReport

// The extension prompt: two bare carriage returns separate its two lines.
inline constexpr auto kExtensionPrompt = "Enter file extension to load:\r\r(* for all files, txt "
                                         "for all txt files, doc for all doc files, etc.)";
inline constexpr auto kDefaultExtension = "ogg";
inline constexpr auto kAddFolderPrompt = "Please select folder to add:";

// The "Add All OGG File(s) In Folder" button: asks for an extension and a folder, then queues
// every file of the folder's tree with that extension.
QCoro::Task<> addFolderTree(MainWindow& window, AppEnvironment& env);

} // namespace varomel

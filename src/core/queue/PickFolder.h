#pragma once

#include <QString>

namespace varomel {

struct AppEnvironment;

// Where "Add OGG File(s)" and "Add All OGG File(s) In Folder" open: the folder of the last
// pick in either of them (kept in the store, so a new start opens there too) while it is a
// folder, else the music folder when there is one, else the home folder.
QString pickStartFolder(const AppEnvironment& env);

// Remembers the folder a pick was made in: the chosen files' folder, or the chosen folder.
void rememberPickFolder(AppEnvironment& env, const QString& folder);

} // namespace varomel

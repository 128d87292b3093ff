#pragma once

#include "record/OutputDirectory.h"

#include <QString>

struct sqlite3;

namespace varomel {

// Whether the record `name` in the output folder has a journal or a write-ahead log beside
// it: then what it holds is not in its own file alone, and SQLite reads it only by writing
// beside it (a shared memory file, a rolled back journal) even when it opens it read-only.
bool hasCompanion(const OutputDirectory& folder, const QString& name);

// The record as it stands, journal or log applied, in memory: its files are copied into a
// private folder (again while they change under the copy) and read there, and nothing is
// written in the output folder. Null, with SQLite's result code in `result`, when it cannot
// be read.
sqlite3* openPrivateCopy(const OutputDirectory& folder, const QString& name, int& result);

} // namespace varomel

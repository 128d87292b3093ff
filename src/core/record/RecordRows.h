#pragma once

// How the record's rows are read and written, shared by the record's files (not for use
// outside core/record).
#include "record/OutputRecord.h"
#include "record/SqlStatement.h"

#include <QByteArray>
#include <QString>

namespace varomel::rows {

// The columns of an entry after its key, in the order entryFrom reads them and bindEntry binds.
inline constexpr auto kColumns =
    "path, source, source_size, source_mtime_ns, source_device, "
    "source_inode, encoder, id3, pattern, mp3_size, mp3_mtime_ns, "
    "delivered_ns, source_root, source_relative, source_hash, adopted, "
    "audio_hash, mp3_inode, mp3_ctime_ns, mp3_hash";
// The same columns from a record of an earlier format, read as they are (a dry run changes no
// record).
inline constexpr int kColumnCount = 20;

// FAT keeps a file's time to two seconds.
inline constexpr qint64 kCoarseTimeNs = 2'000'000'000;

RecordEntry entryFrom(const SqlStatement& row);
// A path that stays below the folder it is taken in: relative, every part a name.
bool staysBelow(const QString& path);
qint64 nowNs();
// The statement that writes an entry into `table`, the columns of kColumns after its key,
// and then `more` ones from ?22 on.
QByteArray insertInto(const char* table, const char* more = "");
// Binds the key and an entry's columns, in the order of kColumns.
void bindEntry(SqlStatement& insert, const QString& key, const RecordEntry& entry);

} // namespace varomel::rows

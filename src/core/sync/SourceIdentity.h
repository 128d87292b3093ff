#pragma once

#include "record/OutputRecord.h"
#include "sync/PlannedFile.h"

#include <optional>
#include <QByteArray>
#include <QString>
#include <utility>

namespace varomel {

// What an MP3 was made of, as the record says it: which source, read when, with which
// settings; and whether the file at its name is still the one delivered.

// Whether the record's entry names this source. By its place in its library: the same path
// below the same folder (a changed file is still the same source), or below another folder
// (a copy of the library, another computer's view of it) with the same size and time or the
// same bytes. Two files at one path in two libraries with other content are two sources.
// Entries of older records name sources by path, or by identity (a source renamed).
bool sameSource(const RecordEntry& entry, const PlannedFile& file);

// Whether a file is still the MP3 the record says was delivered: its size and time, and its
// file number and change time where the record knows them. Where the file system keeps
// times coarsely (FAT keeps two seconds), a time within that counts as the same.
bool stillDelivered(const RecordEntry& entry, const FileStamp& now, NameComparison comparison);
// The same, where only the file number or change time moved (a copy of the output folder, a
// hard link, a changed permission) judged by the file's bytes against the hash the record
// keeps of them: the file open as `fd`, or the one at `relative` below the output folder
// (read only when its bytes must decide); `now` is what it was looked at as.
bool stillDelivered(const RecordEntry& entry, int fd, const FileStamp& now,
                    NameComparison comparison);
bool stillDeliveredAt(const RecordEntry& entry, const OutputDirectory& folder,
                      const QString& relative, const FileStamp& now);
// The hash the record keeps of the MP3 at `relative` below the output folder, when it is still
// the file looked at as `looked`; empty when it cannot be read.
QByteArray mp3HashAt(const OutputDirectory& folder, const QString& relative,
                     const std::optional<FileStamp>& looked);
// Whether the file keeps its delivered size and time but not its file number or change time.
bool movedOnlyItsIdentity(const RecordEntry& entry, const FileStamp& now,
                          NameComparison comparison);

// The settings as they shape an MP3: an option spelled at the converter's own default
// (`--quality 2`, `--id3 2.4`) is the same as none.
std::pair<QString, QString> settingsByEffect(const QString& encoder, const QString& id3);

// A file at the same place in another library (or the same library reached otherwise) is the
// source when it is the same file: the same size and time, as a copy that keeps times makes
// it, or else the same bytes.
bool sameContent(const RecordEntry& entry, const PlannedFile& file);

} // namespace varomel

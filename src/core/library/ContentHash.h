#pragma once

#include <optional>
#include <QByteArray>
#include <QString>

namespace varomel {

// A hash of a file's bytes: what tells that a file found elsewhere (a library copied to
// another disk or reached from another computer) is the file an MP3 was made from, whatever
// its path and times. None when the file cannot be read whole.
std::optional<QByteArray> contentHash(const QString& path);
// The same of a file open for reading, read from its start.
std::optional<QByteArray> contentHash(int fd);

} // namespace varomel

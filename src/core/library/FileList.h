#pragma once

#include <expected>
#include <QString>
#include <QStringList>

namespace varomel {

// The names a list holds, one a line or, with `nulSeparated`, each ended by a NUL byte as
// `find -print0` writes them (then a name may hold a newline). `source` is a file, or "-" for
// standard input. Empty names are passed over. A list that cannot be read comes back as
// the message to print.
std::expected<QStringList, QString> readFileList(const QString& source, bool nulSeparated);

// The names of a list's bytes, split as above.
QStringList namesInList(const QByteArray& bytes, bool nulSeparated);

} // namespace varomel

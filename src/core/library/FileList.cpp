/*
 * Reads a list of file names from a file or from standard input and splits it into names on
 * newline or NUL, converting each from the native encoding.
 */
#include "library/FileList.h"

#include "platform/files/NativePath.h"

#include <cstdio>
#include <QFile>

namespace varomel {

QStringList namesInList(const QByteArray& bytes, bool nulSeparated) {
    QStringList names;
    const char separator = nulSeparated ? '\0' : '\n';
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf(separator, start);
        if (end < 0)
            end = bytes.size();
        // Empty pieces are skipped, so repeated or trailing separators add no names; a newline
        // list keeps any carriage return inside its names.
        if (end > start)
            names << fromNativeBytes(QByteArrayView(bytes).sliced(start, end - start));
        start = end + 1;
    }
    return names;
}

std::expected<QStringList, QString> readFileList(const QString& source, bool nulSeparated) {
    QFile list;
    // The name "-" means standard input, never a file of that name.
    const bool standardInput = source == u"-";
    const bool opened = standardInput ? list.open(stdin, QIODevice::ReadOnly)
                                      : (list.setFileName(source), list.open(QIODevice::ReadOnly));
    if (!opened)
        return std::unexpected(u"cannot read the list " +
                               (standardInput ? QStringLiteral("on standard input") : source) +
                               u": " + list.errorString());
    const QByteArray bytes = list.readAll();
    if (list.error() != QFileDevice::NoError)
        return std::unexpected(u"cannot read the list " + source + u": " + list.errorString());
    return namesInList(bytes, nulSeparated);
}

} // namespace varomel

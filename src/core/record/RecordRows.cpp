/*
 * Reads and writes an entry's columns for the record's SQL statements. entryFrom takes them from a
 * row at indices 0 to 19, and bindEntry binds the same ones at 2 to 21, behind the key at 1.
 * insertInto builds the INSERT OR REPLACE they are bound into, so all three must follow kColumns
 * together or values land in the wrong columns.
 */
#include "record/RecordRows.h"

#include <QDateTime>

namespace varomel::rows {

RecordEntry entryFrom(const SqlStatement& row) {
    RecordEntry entry;
    entry.mp3 = row.path(0);
    entry.source = row.path(1);
    // Size, modification time, device and inode, in the order bindEntry binds them at 4 to 7;
    // device and inode come back as signed numbers and are cast back to unsigned.
    entry.sourceStamp = {row.number(2), row.number(3), quint64(row.number(4)),
                         quint64(row.number(5))};
    entry.encoder = row.text(6);
    entry.id3 = row.text(7);
    entry.pattern = row.text(8);
    entry.mp3Size = row.number(9);
    entry.mp3ModifiedNs = row.number(10);
    entry.deliveredNs = row.number(11);
    entry.root = row.path(12);
    entry.relative = row.path(13);
    entry.hash = row.bytes(14);
    entry.adopted = row.number(15) != 0;
    entry.audioHash = row.bytes(16);
    entry.mp3Inode = quint64(row.number(17));
    entry.mp3ChangedNs = row.number(18);
    entry.mp3Hash = row.bytes(19);
    // bindEntry stores an empty source where it equals sourcePath() and root is set, so an empty
    // one is rebuilt the same way here.
    if (entry.source.isEmpty())
        entry.source = entry.sourcePath();
    return entry;
}

bool staysBelow(const QString& path) {
    if (path.isEmpty() || path.startsWith(u'/'))
        return false;
    // Split on slashes, 'a/b' passes, while 'a//b', 'a/./b' and 'a/../b' each fail on one part.
    for (const QStringView part : QStringView(path).split(u'/'))
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
    return true;
}

qint64 nowNs() {
    return QDateTime::currentMSecsSinceEpoch() * 1'000'000;
}

QByteArray insertInto(const char* table, const char* more) {
    QByteArray sql = QByteArray("INSERT OR REPLACE INTO ") + table + " (key, " + kColumns + more +
                     ") VALUES (?1";
    // With more = ", part, host, pid, started", the four commas give 1 + 20 + 4 = 25 placeholders,
    // ?1 to ?25.
    const int count = 1 + kColumnCount + int(QByteArray(more).count(','));
    for (int column = 2; column <= count; ++column)
        sql += ", ?" + QByteArray::number(column);
    return sql + ')';
}

void bindEntry(SqlStatement& insert, const QString& key, const RecordEntry& entry) {
    insert.bind(1, key);
    insert.bind(2, entry.mp3);
    // The source's path as given is kept only where it is not its place in its library.
    insert.bind(3, !entry.root.isEmpty() && entry.source == entry.sourcePath() ? QString()
                                                                               : entry.source);
    insert.bind(4, entry.sourceStamp.size);
    insert.bind(5, entry.sourceStamp.modifiedNs);
    insert.bind(6, qint64(entry.sourceStamp.device));
    insert.bind(7, qint64(entry.sourceStamp.inode));
    insert.bindText(8, entry.encoder);
    insert.bindText(9, entry.id3);
    insert.bindText(10, entry.pattern);
    insert.bind(11, entry.mp3Size);
    insert.bind(12, entry.mp3ModifiedNs);
    insert.bind(13, entry.deliveredNs);
    insert.bind(14, entry.root);
    insert.bind(15, entry.relative);
    insert.bindBytes(16, entry.hash);
    insert.bind(17, qint64(entry.adopted ? 1 : 0));
    insert.bindBytes(18, entry.audioHash);
    insert.bind(19, qint64(entry.mp3Inode));
    insert.bind(20, entry.mp3ChangedNs);
    insert.bindBytes(21, entry.mp3Hash);
}

} // namespace varomel::rows

/*
 * Wraps one SQLite prepared statement. The constructor prepares it, ok() says whether that gave a
 * statement, the bind calls and step() run it, and the column readers convert the current row. The
 * destructor finalizes it, and copying is deleted so no two objects finalize the same statement.
 */
#pragma once

#include "platform/files/NativePath.h"

#include <QByteArray>
#include <QString>
#include <sqlite3.h>

namespace varomel {

// A prepared statement of the record that finalizes itself. Paths are bound and read as the
// system's bytes (names need not be UTF-8), texts as UTF-8.
class SqlStatement {
public:
    SqlStatement(sqlite3* db, const char* sql) {
        // On failure prepare_v2 leaves m_stmt null, which ok() reports; -1 reads `sql` up to its
        // terminating NUL.
        sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
    }
    ~SqlStatement() { sqlite3_finalize(m_stmt); }
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    bool ok() const { return m_stmt != nullptr; }
    int step() { return sqlite3_step(m_stmt); }

    void bind(int index, const QString& path) { bindBytes(index, nativeBytes(path)); }
    void bindBytes(int index, const QByteArray& bytes) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so a temporary array such
        // as the one from nativeBytes may be dropped at once.
        sqlite3_bind_blob(m_stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    void bindText(int index, const QString& text) {
        const QByteArray bytes = text.toUtf8();
        // The length is in UTF-8 bytes, not characters: "é" counts as two.
        sqlite3_bind_text(m_stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, qint64 value) { sqlite3_bind_int64(m_stmt, index, value); }

    QByteArray bytes(int column) const {
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(m_stmt, column)),
                          sqlite3_column_bytes(m_stmt, column));
    }
    QString path(int column) const { return fromNativeBytes(bytes(column)); }
    QString text(int column) const {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column)),
                                 sqlite3_column_bytes(m_stmt, column));
    }
    qint64 number(int column) const { return sqlite3_column_int64(m_stmt, column); }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

} // namespace varomel

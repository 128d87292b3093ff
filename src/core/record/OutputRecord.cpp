#include "record/OutputRecord.h"

#include "platform/NativePath.h"
#include "platform/PathSeparator.h"

#include <QDateTime>
#include <sqlite3.h>
#include <sys/stat.h>

namespace varomel {

namespace {

// "VRec": marks the database as this program's record.
constexpr int kApplicationId = 0x56526563;
constexpr int kFormat = 1;
// Another batch's delivery holds the record for a moment; a stick can be slow.
constexpr int kBusyMilliseconds = 60'000;

constexpr auto kSchema = R"(
CREATE TABLE mp3 (
    key BLOB PRIMARY KEY,       -- the MP3's path as the output folder compares names
    path BLOB NOT NULL,         -- the MP3's path below the output folder, as delivered
    source BLOB NOT NULL,       -- the absolute path of the file it was made from
    source_size INTEGER NOT NULL,
    source_mtime_ns INTEGER NOT NULL,
    source_device INTEGER NOT NULL,
    source_inode INTEGER NOT NULL,
    encoder TEXT NOT NULL,      -- quality or bit rate as the encoder was told, '' by default
    id3 TEXT NOT NULL,          -- the ID3 version asked for, '' by default
    pattern TEXT NOT NULL,      -- the name pattern, '' when named after the source
    mp3_size INTEGER NOT NULL,
    mp3_mtime_ns INTEGER NOT NULL,
    delivered_ns INTEGER NOT NULL
);
)";

constexpr auto kColumns = "path, source, source_size, source_mtime_ns, source_device, "
                          "source_inode, encoder, id3, pattern, mp3_size, mp3_mtime_ns, "
                          "delivered_ns";

// A statement that finalizes itself.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return m_stmt != nullptr; }
    sqlite3_stmt* get() const { return m_stmt; }
    void bind(int index, const QString& path) {
        const QByteArray bytes = nativeBytes(path);
        sqlite3_bind_blob(m_stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    void bindText(int index, const QString& text) {
        const QByteArray bytes = text.toUtf8();
        sqlite3_bind_text(m_stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, qint64 value) { sqlite3_bind_int64(m_stmt, index, value); }
    int step() { return sqlite3_step(m_stmt); }
    QString path(int column) const {
        return fromNativeBytes(
            QByteArrayView(static_cast<const char*>(sqlite3_column_blob(m_stmt, column)),
                           sqlite3_column_bytes(m_stmt, column)));
    }
    QString text(int column) const {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column)),
                                 sqlite3_column_bytes(m_stmt, column));
    }
    qint64 number(int column) const { return sqlite3_column_int64(m_stmt, column); }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// The columns of kColumns, from `first` on.
RecordEntry entryFrom(const Statement& row, int first) {
    RecordEntry entry;
    entry.mp3 = row.path(first);
    entry.source = row.path(first + 1);
    entry.sourceStamp = {row.number(first + 2), row.number(first + 3),
                         quint64(row.number(first + 4)), quint64(row.number(first + 5))};
    entry.encoder = row.text(first + 6);
    entry.id3 = row.text(first + 7);
    entry.pattern = row.text(first + 8);
    entry.mp3Size = row.number(first + 9);
    entry.mp3ModifiedNs = row.number(first + 10);
    entry.deliveredNs = row.number(first + 11);
    return entry;
}

bool isDamage(int code) {
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

// A damaged record is kept for whoever wants to look at it, under a name no run reads.
QString setAside(const OutputDirectory& folder, const QString& name) {
    const QString aside = name + u".damaged-" +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    folder.renameAside(name, aside);
    for (const char* companion : {"-journal", "-wal", "-shm"})
        folder.renameAside(name + QLatin1StringView(companion),
                           aside + QLatin1StringView(companion));
    return joinPath(folder.path(), aside);
}

// What the record's journal and syncing are on the folder's device.
const char* journalPragmas(RecordJournal journal) {
    // On a fixed disk the MP3 files are synced once, when the run ends (syncfs, which takes
    // the log along), so a commit waits for no disk: the log keeps the record whole, and a
    // crash loses the last rows together with the files they describe. Where the device may
    // be pulled each delivery is synced, and each commit of the record with it.
    return journal == RecordJournal::WriteAheadLog
               ? "PRAGMA synchronous=NORMAL; PRAGMA journal_mode=WAL"
               : "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL";
}

QString judgedByNames(const QString& cause) {
    return cause + u"; the MP3 files there are judged by their names and times alone";
}

} // namespace

namespace {

FileStamp stampFrom(const struct stat& info) {
    return FileStamp{info.st_size,
                     qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                     quint64(info.st_dev), quint64(info.st_ino)};
}

} // namespace

std::optional<FileStamp> stampOf(const QString& path) {
    struct stat info {};
    if (::stat(nativeBytes(path).constData(), &info) != 0)
        return std::nullopt;
    return stampFrom(info);
}

std::optional<FileStamp> stampOf(const OutputDirectory& folder, const QString& relative) {
    const std::optional<struct stat> info = folder.statusOf(relative);
    if (!info)
        return std::nullopt;
    return stampFrom(*info);
}

OutputRecord::OutputRecord(sqlite3* db, QString path, NameComparison comparison)
    : m_db(db), m_path(std::move(path)), m_comparison(comparison) {}

OutputRecord::~OutputRecord() {
    sqlite3_close_v2(m_db);
}

Failure OutputRecord::failure(const QString& doing) const {
    return {FailureNumber::PathFileAccess,
            {},
            u"Cannot " + doing + u" the record " + displayPath(m_path) + u": " +
                QString::fromUtf8(sqlite3_errmsg(m_db))};
}

Result<> OutputRecord::exec(const char* sql) {
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return std::unexpected(failure(QStringLiteral("write")));
    return {};
}

std::unique_ptr<OutputRecord> OutputRecord::open(const OutputDirectory& folder, bool writable,
                                                 const Notice& notice) {
    const QString name = QString::fromLatin1(kFileName);
    const std::optional<struct stat> there = folder.statusOf(name);
    if (!there && !writable)
        return nullptr; // nothing recorded yet, and nothing to make
    // SQLite is given the folder's own path and refuses a link at the record's name, or on
    // the way to it, as the folder's object refuses one there now.
    const Result<QString> path = folder.recordPath(name);
    if (!path) {
        notice(judgedByNames(u"The record " + path.error().description));
        return nullptr;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        sqlite3* db = nullptr;
        const int flags =
            (writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) |
            SQLITE_OPEN_NOFOLLOW;
        const int opened = sqlite3_open_v2(nativeBytes(*path).constData(), &db, flags, nullptr);
        std::unique_ptr<OutputRecord> record(
            new OutputRecord(db, joinPath(folder.path(), name), folder.names()));
        if (opened != SQLITE_OK) {
            notice(judgedByNames(record->failure(QStringLiteral("open")).description));
            return nullptr;
        }
        sqlite3_busy_timeout(db, kBusyMilliseconds);
        sqlite3_extended_result_codes(db, 0);
        Result<> ready = record->prepareSchema(writable, folder.policy().journal);
        if (ready)
            ready = record->load();
        if (ready && writable)
            ready = record->rekey();
        if (ready)
            return record;
        const int code = sqlite3_errcode(db);
        if (!isDamage(code) || !writable || attempt > 0) {
            notice(judgedByNames(ready.error().description));
            return nullptr;
        }
        record.reset();
        notice(u"The record " + displayPath(joinPath(folder.path(), name)) +
               u" is damaged; it is set aside as " + displayPath(setAside(folder, name)) +
               u" and a new one is started");
    }
    return nullptr;
}

Result<> OutputRecord::prepareSchema(bool writable, RecordJournal journal) {
    qint64 id = 0;
    qint64 format = 0;
    qint64 tables = 0;
    {
        Statement identity(m_db, "SELECT (SELECT application_id FROM pragma_application_id), "
                                 "(SELECT user_version FROM pragma_user_version), "
                                 "(SELECT count(*) FROM sqlite_master)");
        if (!identity.ok() || identity.step() != SQLITE_ROW)
            return std::unexpected(failure(QStringLiteral("read")));
        id = identity.number(0);
        format = identity.number(1);
        tables = identity.number(2);
    }
    if (tables > 0 && (id != kApplicationId || format != kFormat))
        return fail(FailureNumber::PathFileAccess,
                    u"The file " + displayPath(m_path) +
                        (id == kApplicationId
                             ? QStringLiteral(" is a record of another version of Varomel")
                             : QStringLiteral(" is not Varomel's record")) +
                        u" and is left as it is");
    if (!writable)
        return {};
    if (Result<> set = exec(journalPragmas(journal)); !set)
        return set;
    if (tables > 0)
        return {};
    // Two batches may start on a new record at once: the first makes the tables.
    if (Result<> begun = exec("BEGIN IMMEDIATE"); !begun)
        return begun;
    if (madeMeanwhile())
        return exec("COMMIT");
    const QByteArray setUp = QByteArray(kSchema) +
                             "PRAGMA application_id=" + QByteArray::number(kApplicationId) +
                             ";PRAGMA user_version=" + QByteArray::number(kFormat) + ";COMMIT;";
    if (Result<> made = exec(setUp.constData()); !made) {
        rollback();
        return made;
    }
    return {};
}

bool OutputRecord::madeMeanwhile() const {
    Statement tables(m_db, "SELECT count(*) FROM sqlite_master");
    return tables.ok() && tables.step() == SQLITE_ROW && tables.number(0) > 0;
}

Result<> OutputRecord::load() {
    m_entries.clear();
    m_rekeyed.clear();
    const QByteArray sql = QByteArray("SELECT ") + kColumns + ", key FROM mp3";
    Statement rows(m_db, sql.constData());
    if (!rows.ok())
        return std::unexpected(failure(QStringLiteral("read")));
    int stepped = SQLITE_ROW;
    while ((stepped = rows.step()) == SQLITE_ROW) {
        RecordEntry entry = entryFrom(rows, 0);
        const QString key = nameKey(entry.mp3, m_comparison);
        if (const QString stored = rows.path(12); stored != key)
            m_rekeyed.push_back(stored);
        m_entries.insert(key, std::move(entry));
    }
    if (stepped != SQLITE_DONE)
        return std::unexpected(failure(QStringLiteral("read")));
    return {};
}

// A record made where names compare otherwise (the stick was written on another system):
// its keys are made again as this file system compares names, so that a delivery's lookup
// by key finds them.
Result<> OutputRecord::rekey() {
    if (m_rekeyed.empty())
        return {};
    if (Result<> begun = exec("BEGIN IMMEDIATE"); !begun)
        return begun;
    for (const QString& stored : m_rekeyed) {
        Statement remove(m_db, "DELETE FROM mp3 WHERE key = ?1");
        remove.bind(1, stored);
        if (!remove.ok() || remove.step() != SQLITE_DONE) {
            rollback();
            return std::unexpected(failure(QStringLiteral("write")));
        }
    }
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        if (Result<> put = this->put(it.value()); !put) {
            rollback();
            return put;
        }
    m_rekeyed.clear();
    return commit();
}

const RecordEntry* OutputRecord::find(const QString& key) const {
    const auto found = m_entries.constFind(key);
    return found == m_entries.cend() ? nullptr : &found.value();
}

Result<std::optional<RecordEntry>> OutputRecord::beginDelivery(const QString& key) {
    if (Result<> begun = exec("BEGIN IMMEDIATE"); !begun)
        return std::unexpected(begun.error());
    const QByteArray sql = QByteArray("SELECT ") + kColumns + " FROM mp3 WHERE key = ?1";
    Statement row(m_db, sql.constData());
    if (!row.ok()) {
        rollback();
        return std::unexpected(failure(QStringLiteral("read")));
    }
    row.bind(1, key);
    const int stepped = row.step();
    if (stepped == SQLITE_ROW)
        return entryFrom(row, 0);
    if (stepped != SQLITE_DONE) {
        rollback();
        return std::unexpected(failure(QStringLiteral("read")));
    }
    return std::optional<RecordEntry>();
}

Result<> OutputRecord::put(const RecordEntry& entry) {
    Statement insert(m_db, "INSERT OR REPLACE INTO mp3 (key, path, source, source_size, "
                           "source_mtime_ns, source_device, source_inode, encoder, id3, "
                           "pattern, mp3_size, mp3_mtime_ns, delivered_ns) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
    if (!insert.ok())
        return std::unexpected(failure(QStringLiteral("write")));
    const QString key = nameKey(entry.mp3, m_comparison);
    insert.bind(1, key);
    insert.bind(2, entry.mp3);
    insert.bind(3, entry.source);
    insert.bind(4, entry.sourceStamp.size);
    insert.bind(5, entry.sourceStamp.modifiedNs);
    insert.bind(6, qint64(entry.sourceStamp.device));
    insert.bind(7, qint64(entry.sourceStamp.inode));
    insert.bindText(8, entry.encoder);
    insert.bindText(9, entry.id3);
    insert.bindText(10, entry.pattern);
    insert.bind(11, entry.mp3Size);
    insert.bind(12, entry.mp3ModifiedNs);
    RecordEntry stored = entry;
    if (stored.deliveredNs == 0)
        stored.deliveredNs = QDateTime::currentMSecsSinceEpoch() * 1'000'000;
    insert.bind(13, stored.deliveredNs);
    if (insert.step() != SQLITE_DONE)
        return std::unexpected(failure(QStringLiteral("write")));
    m_entries.insert(key, stored);
    return {};
}

Result<> OutputRecord::erase(const QString& key) {
    Statement remove(m_db, "DELETE FROM mp3 WHERE key = ?1");
    if (!remove.ok())
        return std::unexpected(failure(QStringLiteral("write")));
    remove.bind(1, key);
    if (remove.step() != SQLITE_DONE)
        return std::unexpected(failure(QStringLiteral("write")));
    m_entries.remove(key);
    return {};
}

Result<> OutputRecord::commit() {
    if (Result<> done = exec("COMMIT"); !done) {
        rollback();
        return done;
    }
    return {};
}

void OutputRecord::rollback() {
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace varomel

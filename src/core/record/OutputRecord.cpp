#include "record/OutputRecord.h"

#include "platform/files/NativePath.h"
#include "platform/files/PathSeparator.h"
#include "record/RecordCopy.h"
#include "record/RecordRows.h"
#include "record/SqlStatement.h"

#include <algorithm>
#include <cstdio>
#include <QDateTime>
#include <sqlite3.h>
#include <sys/stat.h>
#include <utility>

namespace varomel {

using namespace rows;

namespace {

// "VRec": marks the database as this program's record.
constexpr int kApplicationId = 0x56526563;
// 1: MP3s by their sources' absolute paths; 2: sources by their place in a library, with a
// hash of their bytes, adopted MP3s and claims of running batches; 3: a hash of the sources'
// audio, so that a source whose tags alone changed is retagged; 4: the MP3s' file numbers and
// change times, which show an edit that put back a file's size and time, and the deliveries in
// flight, which say what a run ended between recording and renaming left. The record stays as
// small as it can: some FUSE file systems of sticks lose data of files that grow by writes here
// and there, as a database grows.
constexpr int kFormat = 4;
// Another batch's delivery holds the record for a moment; a stick can be slow. A program that
// holds it longer is said once, and waited for this long.
constexpr qint64 kBusyMilliseconds = 60'000;
constexpr qint64 kSayWaitAfterMilliseconds = 2'000;

constexpr auto kSchema = R"(
CREATE TABLE mp3 (
    key BLOB PRIMARY KEY,       -- the MP3's path as the output folder compares names
    path BLOB NOT NULL,         -- the MP3's path below the output folder, as delivered
    source BLOB NOT NULL,       -- the absolute path of the file it was made from, as given;
                                -- empty when that is its place in its library
    source_size INTEGER NOT NULL,
    source_mtime_ns INTEGER NOT NULL,
    source_device INTEGER NOT NULL,
    source_inode INTEGER NOT NULL,
    encoder TEXT NOT NULL,      -- quality or bit rate as the encoder was told, '' by default
    id3 TEXT NOT NULL,          -- the ID3 version asked for, '' by default
    pattern TEXT NOT NULL,      -- the name pattern, '' when named after the source
    mp3_size INTEGER NOT NULL,
    mp3_mtime_ns INTEGER NOT NULL,
    delivered_ns INTEGER NOT NULL,
    source_root BLOB NOT NULL DEFAULT x'',     -- the folder the source was found under
    source_relative BLOB NOT NULL DEFAULT x'', -- its path below that folder
    source_hash BLOB NOT NULL DEFAULT x'',     -- a hash of its bytes as converted
    adopted INTEGER NOT NULL DEFAULT 0,        -- found up to date, not delivered by a run
    audio_hash BLOB NOT NULL DEFAULT x'',      -- a hash of its audio alone, its tags left out
    mp3_inode INTEGER NOT NULL DEFAULT 0,      -- the MP3's file number, 0 when not kept
    mp3_ctime_ns INTEGER NOT NULL DEFAULT 0,   -- its change time once named, 0 when not kept
    mp3_hash BLOB NOT NULL DEFAULT x''         -- a hash of its bytes as delivered or adopted
);
)";

// What the second format adds to the first.
constexpr auto kSecondFormat = R"(
CREATE TABLE IF NOT EXISTS claim (
    key BLOB PRIMARY KEY,       -- the MP3 a running batch converts
    host TEXT NOT NULL,
    pid INTEGER NOT NULL,
    started INTEGER NOT NULL,   -- the process's start time
    claimed_ns INTEGER NOT NULL
) WITHOUT ROWID;
)";

// What the fourth format adds: the deliveries in flight, each with the row its MP3 gets once
// it has its name (its file number that of the part file), and the run that delivers it.
constexpr auto kFourthFormat = R"(
CREATE TABLE IF NOT EXISTS delivery (
    key BLOB PRIMARY KEY,
    path BLOB NOT NULL,
    source BLOB NOT NULL,
    source_size INTEGER NOT NULL,
    source_mtime_ns INTEGER NOT NULL,
    source_device INTEGER NOT NULL,
    source_inode INTEGER NOT NULL,
    encoder TEXT NOT NULL,
    id3 TEXT NOT NULL,
    pattern TEXT NOT NULL,
    mp3_size INTEGER NOT NULL,
    mp3_mtime_ns INTEGER NOT NULL,
    delivered_ns INTEGER NOT NULL,
    source_root BLOB NOT NULL,
    source_relative BLOB NOT NULL,
    source_hash BLOB NOT NULL,
    adopted INTEGER NOT NULL,
    audio_hash BLOB NOT NULL,
    mp3_inode INTEGER NOT NULL,
    mp3_ctime_ns INTEGER NOT NULL,
    mp3_hash BLOB NOT NULL,
    part BLOB NOT NULL,         -- the part file that takes the name, below the output folder
    host TEXT NOT NULL,         -- the run that delivers it
    pid INTEGER NOT NULL,
    started INTEGER NOT NULL    -- the process's start time
) WITHOUT ROWID;
)";

constexpr auto kFirstFormatColumns = "path, source, source_size, source_mtime_ns, "
                                     "source_device, source_inode, encoder, id3, pattern, "
                                     "mp3_size, mp3_mtime_ns, delivered_ns, x'', x'', x'', 0, x'', "
                                     "0, 0, x''";
constexpr auto kSecondFormatColumns = "path, source, source_size, source_mtime_ns, "
                                      "source_device, source_inode, encoder, id3, pattern, "
                                      "mp3_size, mp3_mtime_ns, delivered_ns, source_root, "
                                      "source_relative, source_hash, adopted, x'', 0, 0, x''";
constexpr auto kThirdFormatColumns = "path, source, source_size, source_mtime_ns, "
                                     "source_device, source_inode, encoder, id3, pattern, "
                                     "mp3_size, mp3_mtime_ns, delivered_ns, source_root, "
                                     "source_relative, source_hash, adopted, audio_hash, 0, 0, "
                                     "x''";
qint64 nanoseconds(const struct timespec& time) {
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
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

// The record as an SQLite address that reads it without writing anything beside it: no
// journal, no shared memory file. Only while it stands alone: a write-ahead log beside it
// holds rows that the file itself does not yet, and a journal the pages its file had.
QByteArray readOnlyAddress(const QString& path) {
    QByteArray address = "file:";
    for (const char byte : nativeBytes(path)) {
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '/' || c == '.' || c == '-' || c == '_' || c == '~')
            address += char(c);
        else
            address += '%' + QByteArray::number(c, 16).rightJustified(2, '0');
    }
    return address + "?immutable=1";
}

// SQLite refuses a link at the record's path (SQLITE_OPEN_NOFOLLOW): the folder's object
// gives a path with none on the way. Read-only, a record with a journal or log beside it is
// read from a private copy (even a read-only SQLite writes its shared memory file).
sqlite3* openDatabase(const OutputDirectory& folder, const QString& path, bool writable,
                      int& result) {
    const QString name = QString::fromLatin1(OutputRecord::kFileName);
    if (!writable && hasCompanion(folder, name))
        return openPrivateCopy(folder, name, result);
    sqlite3* db = nullptr;
    if (writable)
        result = sqlite3_open_v2(nativeBytes(path).constData(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                                 nullptr);
    else
        result =
            sqlite3_open_v2(readOnlyAddress(path).constData(), &db,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW, nullptr);
    return db;
}

} // namespace

FileStamp stampFrom(const struct stat& info) {
    return FileStamp{info.st_size, nanoseconds(info.st_mtim), quint64(info.st_dev),
                     quint64(info.st_ino), nanoseconds(info.st_ctim)};
}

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

JudgedFile judgedAs(const FileStamp& stamp, const OutputDirectory& folder) {
    JudgedFile judged{stamp.size, stamp.modifiedNs, std::nullopt};
    if (folder.keepsIdentities())
        judged.identity = {stamp.device, stamp.inode};
    return judged;
}

QString RecordEntry::sourcePath() const {
    return root.isEmpty() ? source : joinPath(root, relative);
}

OutputRecord::OutputRecord(sqlite3* db, QString path, NameComparison comparison, Notice notice)
    : m_db(db), m_path(std::move(path)), m_comparison(comparison), m_notice(std::move(notice)),
      m_run(RunOwner::thisProcess()) {}

OutputRecord::~OutputRecord() {
    sqlite3_close_v2(m_db);
}

Failure OutputRecord::failure(const QString& doing) const {
    return {FailureNumber::PathFileAccess,
            {},
            u"Cannot " + doing + u" the record " + displayPath(m_path) + u": " +
                QString::fromUtf8(sqlite3_errmsg(m_db))};
}

// The failure is read before the rollback, which would leave SQLite saying "not an error".
std::unexpected<Failure> OutputRecord::failAndRollBack(const QString& doing) {
    Failure why = failure(doing);
    rollback();
    return std::unexpected(std::move(why));
}

Result<> OutputRecord::exec(const char* sql) {
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return std::unexpected(failure(QStringLiteral("write")));
    return {};
}

// SQLite changes the journal without asking the busy handler: a batch that starts while
// another one makes the record (both ask for the journal at once) waits as the handler would.
Result<> OutputRecord::setJournal(RecordJournal journal) {
    for (int attempt = 0;; ++attempt) {
        const int result = sqlite3_exec(m_db, journalPragmas(journal), nullptr, nullptr, nullptr);
        if (result == SQLITE_OK)
            return {};
        if (result != SQLITE_BUSY || waitWhileBusy(this, attempt) == 0)
            return std::unexpected(failure(QStringLiteral("write")));
    }
}

// Another program (a batch's long transaction, a person's sqlite3 shell) holds the record:
// said once a wait has lasted, and given up after a bounded time.
int OutputRecord::waitWhileBusy(void* opened, int attempt) {
    auto* record = static_cast<OutputRecord*>(opened);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (attempt == 0 || record->m_busySinceMs < 0)
        record->m_busySinceMs = now;
    const qint64 waited = now - record->m_busySinceMs;
    if (waited >= kSayWaitAfterMilliseconds && !record->m_waitSaid) {
        record->m_waitSaid = true;
        record->m_notice(u"warning: the record " + displayPath(record->m_path) +
                         u" is held by another program; waiting up to " +
                         QString::number(kBusyMilliseconds / 1000) + u" seconds for it");
    }
    if (waited >= kBusyMilliseconds) {
        record->m_busySinceMs = -1;
        return 0;
    }
    sqlite3_sleep(20);
    return 1;
}

std::unique_ptr<OutputRecord> OutputRecord::open(const OutputDirectory& folder, bool writable,
                                                 const Notice& notice, bool* foreign) {
    const QString name = QString::fromLatin1(kFileName);
    const std::optional<struct stat> there = folder.statusOf(name);
    if (!there && !writable)
        return nullptr; // nothing recorded yet, and nothing to make
    const Result<QString> path = folder.recordPath(name);
    if (!path) {
        notice(judgedByNames(u"The record " + path.error().description));
        if (foreign) // a link there is left alone, as another program's file would be
            *foreign = true;
        return nullptr;
    }
    const QString shown = joinPath(folder.path(), name);
    for (int attempt = 0; attempt < 2; ++attempt) {
        int opened = SQLITE_OK;
        sqlite3* db = openDatabase(folder, *path, writable, opened);
        std::unique_ptr<OutputRecord> record(new OutputRecord(db, shown, folder.names(), notice));
        if (opened != SQLITE_OK) {
            notice(judgedByNames(db ? record->failure(QStringLiteral("open")).description
                                    : u"Cannot read the record " + displayPath(shown) + u": " +
                                          QString::fromUtf8(sqlite3_errstr(opened))));
            return nullptr;
        }
        sqlite3_busy_handler(db, &OutputRecord::waitWhileBusy, record.get());
        sqlite3_extended_result_codes(db, 0);
        Result<> ready = record->prepareSchema(writable, folder.policy().journal);
        if (ready && writable)
            ready = record->settleEndedDeliveries(folder, true);
        if (ready)
            ready = record->load();
        if (ready && !writable)
            ready = record->settleEndedDeliveries(folder, false);
        if (ready && writable)
            ready = record->rekey();
        if (ready)
            return record;
        const int code = sqlite3_errcode(db);
        if (foreign)
            *foreign = record->m_foreign;
        if (!isDamage(code) || !writable || attempt > 0) {
            notice(judgedByNames(ready.error().description));
            return nullptr;
        }
        record.reset();
        notice(u"The record " + displayPath(shown) + u" is damaged; it is set aside as " +
               displayPath(setAside(folder, name)) + u" and a new one is started");
    }
    return nullptr;
}

Result<> OutputRecord::prepareSchema(bool writable, RecordJournal journal) {
    qint64 id = 0;
    qint64 tables = 0;
    {
        SqlStatement identity(m_db, "SELECT (SELECT application_id FROM pragma_application_id), "
                                    "(SELECT user_version FROM pragma_user_version), "
                                    "(SELECT count(*) FROM sqlite_master)");
        if (!identity.ok() || identity.step() != SQLITE_ROW)
            return std::unexpected(failure(QStringLiteral("read")));
        id = identity.number(0);
        m_format = identity.number(1);
        tables = identity.number(2);
    }
    m_foreign = tables > 0 && (id != kApplicationId || m_format < 1 || m_format > kFormat);
    if (m_foreign)
        return fail(FailureNumber::PathFileAccess,
                    u"The file " + displayPath(m_path) +
                        (id == kApplicationId
                             ? QStringLiteral(" is a record of another version of Varomel")
                             : QStringLiteral(" is not Varomel's record")) +
                        u" and is left as it is");
    if (!writable)
        return {};
    if (Result<> set = setJournal(journal); !set)
        return set;
    if (tables > 0)
        return m_format < kFormat ? migrate(m_format) : Result<>();
    // Two batches may start on a new record at once: the first makes the tables.
    if (Result<> begun = exec("BEGIN IMMEDIATE"); !begun)
        return begun;
    if (madeMeanwhile()) {
        rollback();
        return prepareSchema(writable, journal);
    }
    const QByteArray setUp = QByteArray(kSchema) + kSecondFormat + kFourthFormat +
                             "PRAGMA application_id=" + QByteArray::number(kApplicationId) +
                             ";PRAGMA user_version=" + QByteArray::number(kFormat) + ";COMMIT;";
    if (Result<> made = exec(setUp.constData()); !made) {
        rollback();
        return made;
    }
    m_format = kFormat;
    return {};
}

// A record of an earlier format gains the later ones' columns and tables; rows of the first
// keep their sources' absolute paths, which identify them as before, no row knows its
// source's audio yet, and their MP3s are judged by their sizes and times alone.
Result<> OutputRecord::migrate(qint64 format) {
    if (Result<> begun = exec("BEGIN IMMEDIATE"); !begun)
        return begun;
    qint64 now = format; // another batch may have done it meanwhile
    {
        SqlStatement version(m_db, "SELECT user_version FROM pragma_user_version");
        if (version.ok() && version.step() == SQLITE_ROW)
            now = version.number(0);
    }
    QByteArray upgrade;
    if (now < 2)
        upgrade += "ALTER TABLE mp3 ADD COLUMN source_root BLOB NOT NULL DEFAULT x'';"
                   "ALTER TABLE mp3 ADD COLUMN source_relative BLOB NOT NULL DEFAULT x'';"
                   "ALTER TABLE mp3 ADD COLUMN source_hash BLOB NOT NULL DEFAULT x'';"
                   "ALTER TABLE mp3 ADD COLUMN adopted INTEGER NOT NULL DEFAULT 0;";
    if (now < 3)
        upgrade += "ALTER TABLE mp3 ADD COLUMN audio_hash BLOB NOT NULL DEFAULT x'';";
    if (now < 4)
        upgrade += "ALTER TABLE mp3 ADD COLUMN mp3_inode INTEGER NOT NULL DEFAULT 0;"
                   "ALTER TABLE mp3 ADD COLUMN mp3_ctime_ns INTEGER NOT NULL DEFAULT 0;"
                   "ALTER TABLE mp3 ADD COLUMN mp3_hash BLOB NOT NULL DEFAULT x'';";
    upgrade += QByteArray(kSecondFormat) + kFourthFormat +
               "PRAGMA user_version=" + QByteArray::number(kFormat) + ";COMMIT;";
    if (Result<> done = exec(upgrade.constData()); !done) {
        rollback();
        return done;
    }
    m_format = kFormat;
    return {};
}

bool OutputRecord::madeMeanwhile() const {
    SqlStatement tables(m_db, "SELECT count(*) FROM sqlite_master");
    return tables.ok() && tables.step() == SQLITE_ROW && tables.number(0) > 0;
}

Result<> OutputRecord::load() {
    m_entries.clear();
    m_rekeyed.clear();
    const QByteArray sql = QByteArray("SELECT ") +
                           (m_format >= 4   ? kColumns
                            : m_format == 3 ? kThirdFormatColumns
                            : m_format == 2 ? kSecondFormatColumns
                                            : kFirstFormatColumns) +
                           ", key FROM mp3";
    SqlStatement rows(m_db, sql.constData());
    if (!rows.ok())
        return std::unexpected(failure(QStringLiteral("read")));
    int stepped = SQLITE_ROW;
    while ((stepped = rows.step()) == SQLITE_ROW) {
        RecordEntry entry = entryFrom(rows);
        // A row that would lead out of the output folder (or into the library by a way no
        // run takes) was not written by a run: it is said, and nothing is done by it.
        if (!staysBelow(entry.mp3) || (!entry.root.isEmpty() && !staysBelow(entry.relative))) {
            m_notice(u"The record " + displayPath(m_path) + u" has a row for \"" + entry.mp3 +
                     u"\", which names no file below the output folder; it is left alone");
            continue;
        }
        const QString key = nameKey(entry.mp3, m_comparison);
        if (const QString stored = rows.path(kColumnCount); stored != key)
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
        SqlStatement remove(m_db, "DELETE FROM mp3 WHERE key = ?1");
        remove.bind(1, stored);
        if (!remove.ok() || remove.step() != SQLITE_DONE)
            return failAndRollBack(QStringLiteral("write"));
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
    if (Result<> begun = beginWriting(); !begun)
        return std::unexpected(begun.error());
    return current(key);
}

Result<> OutputRecord::beginWriting() {
    return exec("BEGIN IMMEDIATE");
}

Result<std::optional<RecordEntry>> OutputRecord::current(const QString& key) {
    const QByteArray sql = QByteArray("SELECT ") + kColumns + " FROM mp3 WHERE key = ?1";
    SqlStatement row(m_db, sql.constData());
    if (!row.ok())
        return failAndRollBack(QStringLiteral("read"));
    row.bind(1, key);
    const int stepped = row.step();
    if (stepped == SQLITE_ROW) {
        RecordEntry entry = entryFrom(row);
        if (staysBelow(entry.mp3))
            return entry;
        return std::optional<RecordEntry>(); // a row no run wrote is no owner
    }
    if (stepped != SQLITE_DONE)
        return failAndRollBack(QStringLiteral("read"));
    return std::optional<RecordEntry>();
}

Result<> OutputRecord::put(const RecordEntry& entry) {
    SqlStatement insert(m_db, insertInto("mp3").constData());
    if (!insert.ok())
        return std::unexpected(failure(QStringLiteral("write")));
    const QString key = nameKey(entry.mp3, m_comparison);
    RecordEntry stored = entry;
    if (stored.deliveredNs == 0)
        stored.deliveredNs = nowNs();
    bindEntry(insert, key, stored);
    if (insert.step() != SQLITE_DONE)
        return std::unexpected(failure(QStringLiteral("write")));
    m_entries.insert(key, stored);
    return {};
}

Result<> OutputRecord::erase(const QString& key) {
    SqlStatement remove(m_db, "DELETE FROM mp3 WHERE key = ?1");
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

#pragma once

#include "platform/Failure.h"
#include "record/NameKey.h"
#include "record/OutputDirectory.h"

#include <functional>
#include <memory>
#include <optional>
#include <QHash>
#include <QString>
#include <vector>

struct sqlite3;

namespace varomel {

// A source file as it was when it was read: what tells a later run whether it has changed.
struct FileStamp {
    qint64 size = 0;
    qint64 modifiedNs = 0; // to the nanosecond where the file system keeps it
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The file's stamp now, following links; none when it cannot be looked at.
std::optional<FileStamp> stampOf(const QString& path);
// The stamp of the file at `relative` below the output folder, not following a link.
std::optional<FileStamp> stampOf(const OutputDirectory& folder, const QString& relative);

// One MP3 the program delivered into the output folder.
struct RecordEntry {
    QString mp3;           // its path below the output folder, as delivered
    QString source;        // the absolute path of the file it was made from
    FileStamp sourceStamp; // the source as it was read for converting
    QString encoder;       // the encoder's settings ("" for the converter's own)
    QString id3;           // the ID3 version asked for ("" for the converter's own)
    QString pattern;       // the name pattern ("" when named after the source)
    qint64 mp3Size = 0;
    qint64 mp3ModifiedNs = 0;
    qint64 deliveredNs = 0; // when it was delivered; 0 in a new entry: now
};

// The record an output folder keeps of the MP3 files the program made there: an SQLite
// database, the hidden file `.varomel.sqlite`, which travels with a stick and is shared by
// every batch that writes into the folder. Each delivery is one transaction; the file system's
// locks keep batches that write at once apart. A rollback journal with each commit synced
// where the folder's device may be pulled, a write-ahead log on a fixed local disk (see
// DevicePolicy). The record is opened through the output folder's object and never through
// a link.
class OutputRecord {
public:
    static constexpr auto kFileName = ".varomel.sqlite";

    // What opening says besides failing: a record set aside, a record that is not ours.
    using Notice = std::function<void(const QString&)>;

    // Opens the output folder's record as it is now, and reads it. A record that is missing is
    // made when `writable`; a damaged one is renamed aside (with a notice) and started again
    // when `writable`. None, with a notice, when there is no record to use: it cannot be read
    // or made, it is a link, or it belongs to another program; the run then goes on without
    // it. Names are compared as the folder compares them.
    static std::unique_ptr<OutputRecord> open(const OutputDirectory& folder, bool writable,
                                              const Notice& notice);
    ~OutputRecord();
    OutputRecord(const OutputRecord&) = delete;
    OutputRecord& operator=(const OutputRecord&) = delete;

    NameComparison comparison() const { return m_comparison; }
    // The entries as they were read at opening, by key (see nameKey).
    const QHash<QString, RecordEntry>& entries() const { return m_entries; }
    const RecordEntry* find(const QString& key) const;
    // Reads the entries again: other batches may have delivered meanwhile.
    Result<> reload() { return load(); }

    // One delivery's transaction: waits for other batches' transactions to end, then reads the
    // key's entry as it is now.
    Result<std::optional<RecordEntry>> beginDelivery(const QString& key);
    Result<> put(const RecordEntry& entry);
    Result<> erase(const QString& key);
    Result<> commit();
    void rollback();

private:
    OutputRecord(sqlite3* db, QString path, NameComparison comparison);
    Result<> prepareSchema(bool writable, RecordJournal journal);
    Result<> load();
    Result<> rekey();
    bool madeMeanwhile() const;
    Failure failure(const QString& doing) const;
    Result<> exec(const char* sql);

    sqlite3* m_db;
    QString m_path;
    NameComparison m_comparison;
    QHash<QString, RecordEntry> m_entries;
    std::vector<QString> m_rekeyed; // stored keys that this file system would make otherwise
};

} // namespace varomel

#pragma once

#include "platform/Failure.h"
#include "record/NameKey.h"
#include "record/OutputDirectory.h"
#include "record/RunOwner.h"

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
    qint64 changedNs = 0; // the change time (ctime), which no program can set
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of a file looked at.
FileStamp stampFrom(const struct stat& info);
// The file's stamp now, following links; none when it cannot be looked at.
std::optional<FileStamp> stampOf(const QString& path);
// The stamp of the file at `relative` below the output folder, not following a link.
std::optional<FileStamp> stampOf(const OutputDirectory& folder, const QString& relative);
// A file at a name below the output folder as it was looked at, for the moment a run acts.
JudgedFile judgedAs(const FileStamp& stamp, const OutputDirectory& folder);

// One MP3 the program delivered into the output folder.
struct RecordEntry {
    QString mp3;           // its path below the output folder, as delivered
    QString source;        // the absolute path of the file it was made from, as given
    FileStamp sourceStamp; // the source as it was read for converting
    QString encoder;       // the encoder's settings ("" for the converter's own)
    QString id3;           // the ID3 version asked for ("" for the converter's own)
    QString pattern;       // the name pattern ("" when named after the source)
    qint64 mp3Size = 0;
    qint64 mp3ModifiedNs = 0;
    // The MP3's file number and change time as they were once it had its name, where the
    // output folder's file system keeps them as the file's own (see keepsChangeTimes); 0 where
    // it does not, and in rows of records made before they were kept.
    quint64 mp3Inode = 0;
    qint64 mp3ChangedNs = 0;
    // A hash of the MP3's bytes as delivered or adopted; empty when unknown. What tells a
    // copy of the output folder, a hard link or a changed permission (a new file number or
    // change time, the same bytes) from an edit that put back the file's size and time.
    QByteArray mp3Hash;
    qint64 deliveredNs = 0; // when it was delivered; 0 in a new entry: now
    // Where the source lies in its library: the folder it was found under (links resolved)
    // and its path below it. Empty in entries of records made before the library was known.
    QString root;
    QString relative;
    QByteArray hash;      // a hash of the source's bytes as converted; empty when unknown
    bool adopted = false; // an MP3 found up to date that the record did not know yet
    // A hash of the source's audio alone (see audioFingerprint); empty when unknown. A source
    // whose bytes changed but not this was retagged: its MP3 needs new tags, not new audio.
    QByteArray audioHash;

    // The source's path: in its library where that is known, else as it was given.
    QString sourcePath() const;
};

// The entry of a delivery in flight once its MP3 has been given its name: when the file at the
// name is the part file it was giving it, as it was (the same file where the file system keeps
// file numbers, the same size, the same time to the step the file system keeps), with the file
// number and change time the name left it; none when the name did not take it. Where the file
// system keeps no file numbers, a part file still at its own name (`part`, when given) did not
// take it, whatever lies at the name: the MP3 delivered before may have its size and time.
std::optional<RecordEntry> namedDelivery(const RecordEntry& inFlight, const OutputDirectory& folder,
                                         const QString& part = {});

// The record an output folder keeps of the MP3 files the program made there: an SQLite
// database, the hidden file `.varomel.sqlite`, which travels with a stick and is shared by
// every batch that writes into the folder. Each delivery is one transaction; the file system's
// locks keep batches that write at once apart. A rollback journal where the folder lies on a
// FAT, exFAT, FUSE or network file system, a write-ahead log on a local disk.
class OutputRecord {
public:
    static constexpr auto kFileName = ".varomel.sqlite";

    // What opening says besides failing: a record set aside, a record that is not ours, a
    // row that names no file below the output folder, a wait for another program.
    using Notice = std::function<void(const QString&)>;

    // Opens the output folder's record as it is now, and reads it. Deliveries that runs which
    // have ended left unfinished are settled first (see putInFlight); read-only, the entries
    // read say what settling would. A record that is missing is made when `writable`; a
    // damaged one is renamed aside (with a notice) and started again when `writable`.
    // Read-only, nothing is written in the folder, not even a journal. None, with a notice,
    // when there is no record to use: it cannot be read or made, it is a link, or it belongs
    // to another program; the run then goes on without it. `foreign`, when given, tells
    // whether the file there belongs to another program or version (left alone on purpose,
    // rather than failing).
    static std::unique_ptr<OutputRecord> open(const OutputDirectory& folder, bool writable,
                                              const Notice& notice, bool* foreign = nullptr);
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
    // A transaction of several changes, and the key's entry as it is now within it (a
    // failure ends the transaction); outside a transaction, the entry as it is now.
    Result<> beginWriting();
    Result<std::optional<RecordEntry>> current(const QString& key);
    Result<> put(const RecordEntry& entry);
    Result<> erase(const QString& key);
    // A delivery in flight, each step within a transaction. Before its MP3 takes its name
    // from the part file `part` (a path below the output folder, whose file number is the
    // entry's mp3Inode), the record says what is being delivered, beside the entry of the MP3
    // delivered before, which stays as it was. Once the MP3 has its name its entry is put in
    // that one's place; a delivery that did not take the name is dropped. A run that opens the
    // record finishes the delivery of a run that has ended when the file at the name is that
    // part file, as it was, and drops it otherwise. `entry` gets its delivery time.
    Result<> putInFlight(RecordEntry& entry, const QString& part);
    Result<> finishInFlight(const RecordEntry& entry);
    Result<> dropInFlight(const QString& key);
    Result<> commit();
    void rollback();

    // A batch claims an MP3 before converting its source, so that batches on one output
    // folder do not convert one file twice. Claimed: this run converts it. Else the entry
    // another batch delivered there since this record was read (see changedSinceRead), or the
    // computer of a run that still goes on and holds the claim. A claim of another computer's
    // run cannot be checked: it counts until it is `foreignLimitNs` old, and is then taken over
    // (`takenOverFrom` names that computer).
    struct Claim {
        bool claimed = false;
        std::optional<RecordEntry> deliveredMeanwhile;
        QString heldBy;
        std::optional<QString> takenOverFrom;
    };
    Result<Claim> claim(const QString& key, qint64 foreignLimitNs);
    // Whether another run on this computer that still goes on holds the claim on the key.
    bool claimedByRunHere(const QString& key) const;
    // Whether the key's entry `now` differs from the one read at opening (or written by this
    // run since): another batch delivered there meanwhile. Judged by the entry, never by its
    // time, which a clock ahead of this one or a stick's file times put in the future.
    bool changedSinceRead(const QString& key, const RecordEntry& now) const;
    // The part files of the deliveries in flight that opening settled: a part that did not
    // take its name (the copy the ended run had made) is removed; a file at a part's name after
    // its MP3 took its name is what the rename swapped out, maybe a person's change, and is set
    // aside, said, never removed. Before any run removes ended runs' part files.
    void tidySettledParts(OutputDirectory& folder);
    // Gives up this run's claim on one MP3, or on every MP3 it still holds.
    void release(const QString& key);
    void releaseAll();

private:
    OutputRecord(sqlite3* db, QString path, NameComparison comparison, Notice notice);
    Result<> prepareSchema(bool writable, RecordJournal journal);
    struct EndedDelivery {
        QByteArray storedKey;
        std::optional<RecordEntry> finished;
        RecordEntry inFlight;
        QString part; // the part file, below the output folder
    };
    std::vector<EndedDelivery> m_settled; // settled at opening, their part files not yet seen to
    Result<std::vector<EndedDelivery>> endedDeliveries(const OutputDirectory& folder);
    Result<> settleEndedDeliveries(const OutputDirectory& folder, bool writable);
    Result<> migrate(qint64 format);
    Result<> load();
    Result<> rekey();
    bool madeMeanwhile() const;
    Failure failure(const QString& doing) const;
    std::unexpected<Failure> failAndRollBack(const QString& doing);
    Result<> exec(const char* sql);
    Result<> setJournal(RecordJournal journal);
    static int waitWhileBusy(void* record, int attempt);

    sqlite3* m_db;
    QString m_path;
    NameComparison m_comparison;
    Notice m_notice;
    qint64 m_format = 0;
    bool m_foreign = false; // the file there is another program's, or another version's
    QHash<QString, RecordEntry> m_entries;
    std::vector<QString> m_rekeyed; // stored keys that this file system would make otherwise
    RunOwner m_run;                 // this process, as its claims name it
    qint64 m_busySinceMs = -1;      // when the current wait for another program began
    bool m_waitSaid = false;
};

} // namespace varomel

// Deliveries in flight: what a run writes down before an MP3 takes its name, finishes after,
// and what the next run settles when a run ended in between.

#include "platform/files/PathSeparator.h"
#include "record/OutputRecord.h"
#include "record/RecordRows.h"
#include "record/RunOwner.h"
#include "record/SqlStatement.h"

#include <algorithm>
#include <sqlite3.h>
#include <sys/stat.h>
#include <utility>

namespace varomel {

using namespace rows;

namespace {

// A delivery in flight of another computer's run (a shared network folder) cannot be judged
// here: after this long, a day's batch, it is taken for a run that was cut off.
constexpr qint64 kForeignRunNs = 12LL * 3600 * 1'000'000'000;

// Whether the run that left a delivery in flight has ended. Another computer's run cannot be
// asked, and counts as cut off after a day's batch.
bool deliveringRunEnded(const RunOwner& run, qint64 sinceNs) {
    if (!run.onThisComputer())
        return nowNs() - sinceNs >= kForeignRunNs;
    return !run.stillRuns();
}

} // namespace

std::optional<RecordEntry> namedDelivery(const RecordEntry& inFlight, const OutputDirectory& folder,
                                         const QString& part) {
    if (!folder.keepsIdentities() && !part.isEmpty() && folder.statusOf(part))
        return std::nullopt;
    const std::optional<struct stat> there = folder.statusOf(inFlight.mp3);
    if (!there || !S_ISREG(there->st_mode))
        return std::nullopt;
    const FileStamp now = stampFrom(*there);
    const bool identity = folder.keepsChangeTimes();
    // A FUSE file system may show the time a file was given until it shows the one it kept,
    // and FAT keeps two seconds: where names fold case, a time within that is the same.
    const qint64 apart = qAbs(now.modifiedNs - inFlight.mp3ModifiedNs);
    const qint64 step = std::max(folder.timeGranularityNs(),
                                 folder.names().foldsCase ? kCoarseTimeNs + 1 : qint64(1));
    if (now.size != inFlight.mp3Size || apart >= step ||
        (folder.keepsIdentities() && now.inode != inFlight.mp3Inode))
        return std::nullopt;
    RecordEntry entry = inFlight;
    entry.mp3Inode = identity ? now.inode : 0;
    entry.mp3ChangedNs = identity ? now.changedNs : 0;
    return entry;
}

Result<> OutputRecord::putInFlight(RecordEntry& entry, const QString& part) {
    SqlStatement insert(m_db, insertInto("delivery", ", part, host, pid, started").constData());
    if (!insert.ok())
        return std::unexpected(failure(QStringLiteral("write")));
    if (entry.deliveredNs == 0)
        entry.deliveredNs = nowNs();
    bindEntry(insert, nameKey(entry.mp3, m_comparison), entry);
    insert.bind(kColumnCount + 2, part);
    insert.bindText(kColumnCount + 3, QString::fromUtf8(m_run.host));
    insert.bind(kColumnCount + 4, m_run.pid);
    insert.bind(kColumnCount + 5, qint64(m_run.startTime.value_or(0)));
    if (insert.step() != SQLITE_DONE)
        return std::unexpected(failure(QStringLiteral("write")));
    return {};
}

Result<> OutputRecord::finishInFlight(const RecordEntry& entry) {
    if (Result<> put = this->put(entry); !put)
        return put;
    return dropInFlight(nameKey(entry.mp3, m_comparison));
}

Result<> OutputRecord::dropInFlight(const QString& key) {
    SqlStatement remove(m_db, "DELETE FROM delivery WHERE key = ?1");
    if (!remove.ok())
        return std::unexpected(failure(QStringLiteral("write")));
    remove.bind(1, key);
    if (remove.step() != SQLITE_DONE)
        return std::unexpected(failure(QStringLiteral("write")));
    return {};
}

// The deliveries in flight of runs that have ended, each by its stored key, with the entry its
// MP3 gets where the part file took its name (see namedDelivery), none where it did not.
Result<std::vector<OutputRecord::EndedDelivery>>
OutputRecord::endedDeliveries(const OutputDirectory& folder) {
    const QByteArray sql =
        QByteArray("SELECT ") + kColumns + ", key, host, pid, started, part FROM delivery";
    SqlStatement rows(m_db, sql.constData());
    if (!rows.ok())
        return std::unexpected(failure(QStringLiteral("read")));
    std::vector<EndedDelivery> ended;
    int stepped = SQLITE_ROW;
    while ((stepped = rows.step()) == SQLITE_ROW) {
        const RecordEntry inFlight = entryFrom(rows);
        RunOwner run;
        run.host = rows.text(kColumnCount + 1).toUtf8();
        run.pid = rows.number(kColumnCount + 2);
        if (const qint64 started = rows.number(kColumnCount + 3); started != 0)
            run.startTime = quint64(started);
        if (staysBelow(inFlight.mp3) && deliveringRunEnded(run, inFlight.deliveredNs)) {
            const QString part = rows.path(kColumnCount + 4);
            ended.push_back(
                {rows.bytes(kColumnCount), namedDelivery(inFlight, folder, part), inFlight, part});
        }
    }
    if (stepped != SQLITE_DONE)
        return std::unexpected(failure(QStringLiteral("read")));
    return ended;
}

// The deliveries in flight of runs that have ended, settled by what lies at their names: the
// MP3 each was giving its name is recorded where it took it; otherwise the entry of the MP3
// delivered before is left to say what is there. Read-only, nothing is written: the entries
// read say what settling would.
Result<> OutputRecord::settleEndedDeliveries(const OutputDirectory& folder, bool writable) {
    if (m_format < 4)
        return {};
    {
        SqlStatement any(m_db, "SELECT 1 FROM delivery LIMIT 1");
        if (!any.ok())
            return std::unexpected(failure(QStringLiteral("read")));
        if (any.step() != SQLITE_ROW)
            return {}; // as nearly always: no transaction, no wait
    }
    // Read again within the transaction: another run may settle them at the same time.
    if (Result<> begun = writable ? exec("BEGIN IMMEDIATE") : Result<>(); !begun)
        return begun;
    const Result<std::vector<EndedDelivery>> ended = endedDeliveries(folder);
    if (!writable) {
        for (const EndedDelivery& delivery : ended.value_or(std::vector<EndedDelivery>()))
            if (delivery.finished)
                m_entries.insert(nameKey(delivery.finished->mp3, m_comparison), *delivery.finished);
        return ended ? Result<>() : std::unexpected(ended.error());
    }
    Result<> settled = ended ? Result<>() : std::unexpected(ended.error());
    for (std::size_t i = 0; settled && i < ended->size(); ++i) {
        const EndedDelivery& delivery = (*ended)[i];
        if (delivery.finished)
            settled = put(*delivery.finished);
        SqlStatement remove(m_db, "DELETE FROM delivery WHERE key = ?1");
        remove.bindBytes(1, delivery.storedKey);
        if (settled && (!remove.ok() || remove.step() != SQLITE_DONE))
            settled = std::unexpected(failure(QStringLiteral("write")));
    }
    if (!settled) {
        rollback();
        return settled;
    }
    if (Result<> done = commit(); !done)
        return done;
    m_settled = *ended;
    return {};
}

void OutputRecord::tidySettledParts(OutputDirectory& folder) {
    for (const EndedDelivery& delivery : std::exchange(m_settled, {})) {
        const std::optional<struct stat> there = folder.statusOf(delivery.part);
        if (!staysBelow(delivery.part) || !there || !S_ISREG(there->st_mode))
            continue;
        if (!delivery.finished) {
            JudgedFile copy{delivery.inFlight.mp3Size, delivery.inFlight.mp3ModifiedNs, {}};
            if (folder.keepsIdentities())
                copy.identity = {quint64(there->st_dev), delivery.inFlight.mp3Inode};
            folder.remove(delivery.part, copy);
            continue;
        }
        if (const Result<QString> aside = folder.setAside(delivery.part); aside)
            m_notice(u"warning: a run was cut off as it gave " +
                     joinPath(folder.path(), delivery.inFlight.mp3) +
                     u" its name; the file that was there before is kept as " +
                     joinPath(folder.path(), *aside));
    }
}

} // namespace varomel

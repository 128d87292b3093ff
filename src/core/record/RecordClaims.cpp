// Claims: how batches that share an output folder keep from converting one file twice.

#include "record/OutputRecord.h"
#include "record/RunOwner.h"
#include "record/SqlStatement.h"

#include <optional>
#include <QDateTime>
#include <utility>

namespace varomel {

namespace {

qint64 nowNs() {
    return QDateTime::currentMSecsSinceEpoch() * 1'000'000;
}

// The run a claim row names: its computer, process number and start time.
RunOwner claimant(const SqlStatement& row) {
    RunOwner owner;
    owner.host = row.text(0).toUtf8();
    owner.pid = row.number(1);
    owner.startTime = quint64(row.number(2));
    return owner;
}

// A claim is judged as a run lock is (RunOwner), by the computer, the process number and its
// start time; one of another computer only by its age.
bool stillClaimed(const RunOwner& holder, qint64 claimedNs, const RunOwner& us,
                  qint64 foreignLimitNs) {
    if (!holder.onThisComputer())
        return nowNs() - claimedNs < foreignLimitNs;
    if (holder.pid == us.pid && holder.startTime == us.startTime)
        return false; // our own, from an earlier attempt
    return holder.stillRuns();
}

// Who holds the claim on `key`, and since when; none when nobody does. `readable` turns false
// when the claims cannot be read.
std::optional<std::pair<RunOwner, qint64>> claimOn(sqlite3* db, const QString& key,
                                                   bool& readable) {
    SqlStatement holder(db, "SELECT host, pid, started, claimed_ns FROM claim WHERE key = ?1");
    readable = holder.ok();
    if (!readable)
        return std::nullopt;
    holder.bind(1, key);
    if (holder.step() != SQLITE_ROW)
        return std::nullopt;
    return std::pair(claimant(holder), holder.number(3));
}

} // namespace

bool OutputRecord::changedSinceRead(const QString& key, const RecordEntry& now) const {
    const RecordEntry* read = find(key);
    return !read || read->deliveredNs != now.deliveredNs || read->mp3 != now.mp3 ||
           read->mp3Size != now.mp3Size || read->mp3ModifiedNs != now.mp3ModifiedNs ||
           read->sourcePath() != now.sourcePath();
}

Result<OutputRecord::Claim> OutputRecord::claim(const QString& key, qint64 foreignLimitNs) {
    Result<std::optional<RecordEntry>> entry = beginDelivery(key);
    if (!entry)
        return std::unexpected(entry.error());
    if (*entry && changedSinceRead(key, **entry)) {
        rollback();
        return Claim{false, std::move(*entry), {}, {}};
    }
    bool readable = true;
    const auto holder = claimOn(m_db, key, readable);
    if (!readable)
        return failAndRollBack(QStringLiteral("read"));
    std::optional<QString> takenOver;
    if (holder) {
        const auto& [owner, claimedNs] = *holder;
        if (stillClaimed(owner, claimedNs, m_run, foreignLimitNs)) {
            rollback();
            return Claim{false, std::nullopt, QString::fromUtf8(owner.host), {}};
        }
        if (!owner.onThisComputer())
            takenOver = QString::fromUtf8(owner.host);
    }
    SqlStatement take(m_db, "INSERT OR REPLACE INTO claim (key, host, pid, started, claimed_ns) "
                            "VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!take.ok())
        return failAndRollBack(QStringLiteral("write"));
    take.bind(1, key);
    take.bindText(2, QString::fromUtf8(m_run.host));
    take.bind(3, m_run.pid);
    take.bind(4, qint64(m_run.startTime.value_or(0)));
    take.bind(5, nowNs());
    if (take.step() != SQLITE_DONE)
        return failAndRollBack(QStringLiteral("write"));
    if (Result<> done = commit(); !done)
        return std::unexpected(done.error());
    return Claim{true, std::nullopt, {}, takenOver};
}

bool OutputRecord::claimedByRunHere(const QString& key) const {
    bool readable = true;
    const auto holder = claimOn(m_db, key, readable);
    return holder && holder->first.onThisComputer() &&
           stillClaimed(holder->first, holder->second, m_run, 0);
}

void OutputRecord::release(const QString& key) {
    SqlStatement drop(m_db, "DELETE FROM claim WHERE key = ?1 AND host = ?2 AND pid = ?3");
    if (!drop.ok())
        return;
    drop.bind(1, key);
    drop.bindText(2, QString::fromUtf8(m_run.host));
    drop.bind(3, m_run.pid);
    drop.step();
}

void OutputRecord::releaseAll() {
    SqlStatement drop(m_db, "DELETE FROM claim WHERE host = ?1 AND pid = ?2");
    if (!drop.ok())
        return;
    drop.bindText(1, QString::fromUtf8(m_run.host));
    drop.bind(2, m_run.pid);
    drop.step();
}

} // namespace varomel

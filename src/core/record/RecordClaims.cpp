// Claims: how batches that share an output folder keep from converting one file twice.

#include "record/OutputRecord.h"
#include "record/RunOwner.h"
#include "record/SqlStatement.h"

#include <QDateTime>

namespace varomel {

namespace {

// A claim from another computer (a shared network folder) cannot be checked: it counts for
// this long, a day's batch, and then is taken for the claim of a run that was cut off.
constexpr qint64 kForeignClaimNs = 12LL * 3600 * 1'000'000'000;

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
bool stillClaimed(const RunOwner& holder, qint64 claimedNs, const RunOwner& us) {
    if (!holder.onThisComputer())
        return nowNs() - claimedNs < kForeignClaimNs;
    if (holder.pid == us.pid && holder.startTime == us.startTime)
        return false; // our own, from an earlier attempt
    return holder.stillRuns();
}

} // namespace

Result<OutputRecord::Claim> OutputRecord::claim(const QString& key, qint64 plannedNs) {
    Result<std::optional<RecordEntry>> entry = beginDelivery(key);
    if (!entry)
        return std::unexpected(entry.error());
    if (*entry && (*entry)->deliveredNs >= plannedNs) { // the clock's step counts as after
        rollback();
        return Claim{false, std::move(*entry)};
    }
    SqlStatement holder(m_db, "SELECT host, pid, started, claimed_ns FROM claim WHERE key = ?1");
    if (!holder.ok()) {
        rollback();
        return std::unexpected(failure(QStringLiteral("read")));
    }
    holder.bind(1, key);
    if (holder.step() == SQLITE_ROW && stillClaimed(claimant(holder), holder.number(3), m_run)) {
        rollback();
        return Claim{};
    }
    SqlStatement take(m_db, "INSERT OR REPLACE INTO claim (key, host, pid, started, claimed_ns) "
                            "VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!take.ok()) {
        rollback();
        return std::unexpected(failure(QStringLiteral("write")));
    }
    take.bind(1, key);
    take.bindText(2, QString::fromUtf8(m_run.host));
    take.bind(3, m_run.pid);
    take.bind(4, qint64(m_run.startTime.value_or(0)));
    take.bind(5, nowNs());
    if (take.step() != SQLITE_DONE) {
        rollback();
        return std::unexpected(failure(QStringLiteral("write")));
    }
    if (Result<> done = commit(); !done)
        return std::unexpected(done.error());
    return Claim{true, std::nullopt};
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

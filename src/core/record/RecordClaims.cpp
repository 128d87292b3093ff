// Claims: how batches that share an output folder keep from converting one file twice.

#include "record/OutputRecord.h"
#include "record/RunOwner.h"
#include "record/SqlStatement.h"

#include <QDateTime>
#include <QSysInfo>
#include <unistd.h>

namespace varomel {

namespace {

// A claim from another computer (a shared network folder) cannot be checked: it counts for
// this long, a day's batch, and then is taken for the claim of a run that was cut off.
constexpr qint64 kForeignClaimNs = 12LL * 3600 * 1'000'000'000;

qint64 nowNs() {
    return QDateTime::currentMSecsSinceEpoch() * 1'000'000;
}

bool stillClaimed(const RunIdentity& holder, qint64 claimedNs, const RunIdentity& us) {
    if (holder.host != us.host)
        return nowNs() - claimedNs < kForeignClaimNs;
    if (holder.pid == us.pid && holder.started == us.started)
        return false; // our own, from an earlier attempt
    const std::optional<quint64> started = processStartTime(holder.pid);
    return started && qint64(*started) == holder.started;
}

} // namespace

RunIdentity RunIdentity::thisProcess() {
    const qint64 pid = ::getpid();
    return {QSysInfo::machineHostName(), pid, qint64(processStartTime(pid).value_or(0))};
}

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
    if (holder.step() == SQLITE_ROW &&
        stillClaimed({holder.text(0), holder.number(1), holder.number(2)}, holder.number(3),
                     m_run)) {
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
    take.bindText(2, m_run.host);
    take.bind(3, m_run.pid);
    take.bind(4, m_run.started);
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
    drop.bindText(2, m_run.host);
    drop.bind(3, m_run.pid);
    drop.step();
}

void OutputRecord::releaseAll() {
    SqlStatement drop(m_db, "DELETE FROM claim WHERE host = ?1 AND pid = ?2");
    if (!drop.ok())
        return;
    drop.bindText(1, m_run.host);
    drop.bind(2, m_run.pid);
    drop.step();
}

} // namespace varomel

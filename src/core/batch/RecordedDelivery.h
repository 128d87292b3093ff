#pragma once

#include "batch/CommandLine.h"
#include "batch/OutputPlan.h"
#include "convert/DeliveryLedger.h"
#include "convert/FileTransfer.h"
#include "record/OutputRecord.h"

#include <functional>
#include <map>
#include <set>

namespace varomel {

// The batch's ledger: delivers each planned MP3 under the name its plan gives it, decides at
// the moment of writing whether that name may be taken, and records the delivery in the
// output folder's record, one transaction each. The name is written without replacing unless
// the rule replaces what the plan found there (or an MP3 of the same source another batch has
// just delivered): a file that appears meanwhile stays and is counted as already there. An
// MP3 the record gives to another source meanwhile is a clash, reported with its owner.
class RecordedDelivery final : public DeliveryLedger {
public:
    using Warning = std::function<void(const QString&)>;

    // `record` may be null (there is none to use); `partPattern` names the part files. Every
    // MP3 is written below `folder`, synced as its device asks.
    RecordedDelivery(const OutputPlan& plan, const BatchOptions& options,
                     const OutputDirectory& folder, OutputRecord* record, QString partPattern,
                     Warning warn);

    void staging(int position, const QString& input) override;
    Result<Delivery> deliver(int position, const QString& input, const QString& made,
                             FileSync sync) override;

    // The plan's files delivered in this run (indexes in `plan.files`).
    const std::set<const PlannedFile*>& delivered() const { return m_delivered; }

private:
    RecordEntry entryFor(int position, const PlannedFile& file, const PendingDelivery& made) const;
    Arrival arrivalFor(const PlannedFile& file, bool ownMp3) const;
    // The record's part: a clash or "already there" ends the delivery; the entry is written
    // before the name, so that no MP3 of the program is ever unrecorded.
    Result<std::optional<Delivery>> claim(const PlannedFile& file, const RecordEntry& entry,
                                          Arrival& arrival, std::optional<RecordEntry>& before);
    void undo(const PlannedFile& file, const std::optional<RecordEntry>& before);
    void recordFailed(const Failure& failure);

    const OutputPlan& m_plan;
    const BatchOptions& m_options;
    const OutputDirectory& m_folder;
    OutputRecord* m_record;
    QString m_partPattern;
    Warning m_warn;
    std::map<int, std::optional<FileStamp>> m_staged;
    std::set<const PlannedFile*> m_delivered;
};

} // namespace varomel

#pragma once

#include "convert/DeliveryLedger.h"
#include "convert/FileTransfer.h"
#include "record/OutputRecord.h"
#include "sync/BatchOptions.h"
#include "sync/OutputPlan.h"

#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace varomel {

// The batch's ledger: delivers each planned MP3 under the name its plan gives it, decides at
// the moment of writing whether that name may be taken, and records the delivery in the
// output folder's record, one transaction each. Before a file is converted it is claimed in
// the record, so that batches sharing the output folder convert each file once: a file
// another running batch has claimed, or whose MP3 another batch delivered after this one made
// its plan, is passed over. The name is taken as the plan found it, checked in the step that
// takes it: the file the plan judged is replaced only while it is unchanged, and a name it
// found free only while it is free. A file changed or put there meanwhile stays, and is said
// (with -n, counted as already there). An MP3 the record gives to another source meanwhile is a
// clash, reported with its owner. A delivery the record could not take in is kept and named at the
// end.
//
// A file planned for new tags only gets them when its staged copy still has the audio the MP3
// was made from and the MP3 is still the one delivered: the converter is handed that MP3 to
// tag anew, and its delivery replaces the MP3 as any delivery does. Where the new tags gave
// the MP3 a new name, the one it was made from goes once the new one is in place.
class RecordedDelivery final : public DeliveryLedger {
public:
    using Warning = std::function<void(const QString&)>;

    // `record` may be null (there is none to use), else as it was read for the plan;
    // `partPattern` names the part files. Every MP3 is written below `folder`, synced as its
    // device asks.
    RecordedDelivery(const OutputPlan& plan, const BatchOptions& options, OutputDirectory& folder,
                     OutputRecord* record, QString partPattern, Warning warn);

    Result<bool> staging(int position, const QString& input) override;
    Result<Making> staged(int position, const QString& staged, const QString& earlierMp3) override;
    Result<Delivery> deliver(int position, const QString& input, const QString& made,
                             FileSync sync) override;

    // The plan's files delivered in this run.
    const std::set<const PlannedFile*>& delivered() const { return m_delivered; }
    // MP3 files that got new tags only (their audio kept).
    int retagged() const { return m_retagged; }
    // Files passed over because another batch has made their MP3 (there and recorded).
    int convertedElsewhere() const { return m_elsewhere; }
    // After the run: each file passed over for another batch's claim is counted as converted
    // elsewhere once its MP3 is there and recorded; one whose MP3 has not come is said, unless
    // a run on this computer still makes it. Returns how many such runs are still waited for:
    // ask again a moment later.
    int settleClaimedElsewhere();
    // Files passed over for another batch's claim whose MP3 had not come at the end.
    int claimedNotDelivered() const { return m_pending; }
    // MP3 files delivered that the record could not take in.
    const QStringList& unrecorded() const { return m_unrecorded; }
    // Gives up the claims this run still holds (files that failed).
    void releaseClaims();
    // The output folder's record could not be opened for writing: every delivery is named.
    void noteRecordUnusable() { m_recordLost = true; }

private:
    struct Staged {
        std::optional<FileStamp> stamp;
        QByteArray hash;  // of the bytes the converter read
        QByteArray audio; // of their audio alone
        bool newTags = false;
    };
    Result<Making> retagOrConvert(const PlannedFile& file, const Staged& staged,
                                  const QString& earlierMp3) const;
    bool movesAway(const PlannedFile& file) const;
    Result<bool> copyEarlierMp3(const RecordEntry& earlier, const QString& to) const;
    void removeMovedFrom(const RecordEntry& earlier);
    RecordEntry entryFor(int position, const PlannedFile& file, const PendingDelivery& made) const;
    Arrival arrivalFor(const PlannedFile& file) const;
    Result<Delivery> leftThere(const PlannedFile& file) const;
    Result<bool> claimToConvert(const PlannedFile& file);
    bool madeElsewhere(const PlannedFile& file);
    // The record's part: a clash or "already there" ends the delivery; otherwise the record
    // says what is being delivered from the part file `part` before the name is given, so
    // that a run ended at any moment leaves a record that tells what is at the name.
    Result<std::optional<Delivery>> claimName(const PlannedFile& file, RecordEntry& entry,
                                              const QString& part, Arrival& arrival);
    Result<std::optional<Delivery>> noRecordFor(const PlannedFile& file) const;
    bool settleInFlight(const PlannedFile& file, const RecordEntry& entry, bool nameTaken);
    void recordFailed(const Failure& failure);

    const OutputPlan& m_plan;
    const BatchOptions& m_options;
    OutputDirectory& m_folder;
    OutputRecord* m_record;      // null once it cannot be written
    const OutputRecord* m_known; // the record as read, whatever becomes of it
    QString m_partPattern;
    Warning m_warn;
    std::map<int, Staged> m_staged;
    std::set<const PlannedFile*> m_delivered;
    int m_elsewhere = 0;
    int m_pending = 0;
    // Files another batch holds the claim on, with that batch's computer.
    std::vector<std::pair<const PlannedFile*, QString>> m_claimedElsewhere;
    int m_retagged = 0;
    QStringList m_unrecorded;
    bool m_recordLost = false;
};

} // namespace varomel

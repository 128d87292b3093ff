#include "batch/RecordedDelivery.h"

#include "convert/FileTransfer.h"
#include "library/ContentHash.h"

namespace varomel {

RecordedDelivery::RecordedDelivery(const OutputPlan& plan, const BatchOptions& options,
                                   const OutputDirectory& folder, OutputRecord* record,
                                   QString partPattern, Warning warn, qint64 plannedNs)
    : m_plan(plan), m_options(options), m_folder(folder), m_record(record),
      m_partPattern(std::move(partPattern)), m_warn(std::move(warn)), m_plannedNs(plannedNs) {}

Result<bool> RecordedDelivery::staging(int position, const QString& input) {
    const PlannedFile* file = m_plan.converted(position);
    if (!file || file->input != input)
        return fail(FailureNumber::InvalidArgument,
                    u"Cannot name the MP3 file for " + input + u": it was not planned");
    const Result<bool> go = claimToConvert(*file);
    if (!go || !*go)
        return go;
    // What the MP3 is made from: a copy of the library elsewhere is known by these bytes.
    m_staged[position] = {stampOf(input),
                          m_record ? contentHash(input).value_or(QByteArray()) : QByteArray()};
    return true;
}

// Another batch on the same output folder may convert this file now, or may have made its
// MP3 since this batch made its plan: then it is passed over, never made twice.
Result<bool> RecordedDelivery::claimToConvert(const PlannedFile& file) {
    if (!m_record)
        return true;
    const Result<OutputRecord::Claim> claim = m_record->claim(file.key, m_plannedNs);
    if (!claim) {
        recordFailed(claim.error());
        return true;
    }
    if (claim->claimed)
        return true;
    const std::optional<RecordEntry>& made = claim->deliveredMeanwhile;
    if (made && !sameSource(*made, file))
        return fail(FailureNumber::PathFileAccess,
                    u"Cannot save the MP3 file of " + file.input + u" as " + file.destination +
                        u": its MP3 was made from " + made->sourcePath() +
                        u" meanwhile, which keeps it");
    ++m_elsewhere;
    return false;
}

RecordEntry RecordedDelivery::entryFor(int position, const PlannedFile& file,
                                       const PendingDelivery& made) const {
    const auto staged = m_staged.find(position);
    const std::optional<FileStamp> source =
        staged != m_staged.end() ? staged->second.stamp : stampOf(file.input);
    const auto [encoder, id3] = settingsByEffect(m_options.lameOptions.value_or(QString()),
                                                 m_options.id3Version.value_or(QString()));
    RecordEntry entry;
    entry.mp3 = file.mp3;
    entry.source = file.source;
    entry.sourceStamp = source.value_or(FileStamp{});
    entry.encoder = encoder;
    entry.id3 = id3;
    entry.pattern = m_options.namePattern.value_or(QString());
    entry.mp3Size = made.size;
    entry.mp3ModifiedNs = made.modifiedNs;
    entry.root = file.root;
    entry.relative = file.relative;
    entry.hash = staged != m_staged.end() ? staged->second.hash : QByteArray();
    return entry;
}

Arrival RecordedDelivery::arrivalFor(const PlannedFile& file, bool ownMp3) const {
    switch (m_options.existing) {
    case ExistingMp3::Replace:
        return Arrival::Replace;
    case ExistingMp3::Keep:
        return Arrival::KeepExisting;
    case ExistingMp3::Update:
        break;
    }
    return file.replaces || ownMp3 ? Arrival::Replace : Arrival::KeepExisting;
}

// A record that cannot be written is said once; the MP3 files are delivered all the same, and
// named at the end, so that the run ends as failed and the next one adopts them.
void RecordedDelivery::recordFailed(const Failure& failure) {
    m_warn(failure.description + u"; the MP3 files delivered from now on are not recorded");
    m_record = nullptr;
    m_recordLost = true;
}

void RecordedDelivery::releaseClaims() {
    if (m_record)
        m_record->releaseAll();
}

Result<std::optional<Delivery>> RecordedDelivery::claimName(const PlannedFile& file,
                                                            const RecordEntry& entry,
                                                            Arrival& arrival,
                                                            std::optional<RecordEntry>& before) {
    std::optional<RecordEntry> owner;
    if (m_record) {
        Result<std::optional<RecordEntry>> now = m_record->beginDelivery(file.key);
        if (now)
            owner = std::move(*now);
        else
            recordFailed(now.error());
    }
    const bool ownMp3 = owner && sameSource(*owner, file);
    if (owner && !ownMp3 && m_plan.ownerKeeps(*owner, file.key)) {
        m_record->rollback();
        return fail(FailureNumber::PathFileAccess,
                    u"Cannot save the MP3 file of " + file.input + u" as " + file.destination +
                        u": its MP3 was made from " + owner->sourcePath() +
                        u" meanwhile, which keeps it");
    }
    // An MP3 delivered after this batch made its plan is another batch's newer work.
    if (owner && owner->deliveredNs >= m_plannedNs) {
        m_record->rollback();
        return std::optional<Delivery>(Delivery::AlreadyThere);
    }
    arrival = arrivalFor(file, ownMp3);
    if (arrival == Arrival::KeepExisting && m_folder.statusOf(file.mp3)) {
        if (m_record)
            m_record->rollback();
        return std::optional<Delivery>(Delivery::AlreadyThere);
    }
    if (m_record) {
        Result<> written = m_record->put(entry);
        if (written) {
            m_record->release(file.key);
            written = m_record->commit();
        }
        if (!written) {
            m_record->rollback();
            recordFailed(written.error());
        }
    }
    before = std::move(owner);
    return std::optional<Delivery>();
}

// The name was not taken after all: the record says again what it said before.
void RecordedDelivery::undo(const PlannedFile& file, const std::optional<RecordEntry>& before) {
    if (!m_record || !m_record->beginDelivery(file.key))
        return;
    const Result<> restored = before ? m_record->put(*before) : m_record->erase(file.key);
    if (!restored || !m_record->commit())
        m_record->rollback();
}

Result<Delivery> RecordedDelivery::deliver(int position, const QString& input, const QString& made,
                                           FileSync sync) {
    const PlannedFile* file = m_plan.converted(position);
    if (!file || file->input != input)
        return fail(FailureNumber::InvalidArgument,
                    u"Cannot name the MP3 file for " + input + u": it was not planned");
    Result<PlaceInFolder> place = m_folder.place(file->mp3, OutputDirectory::Folders::Make);
    if (!place)
        return fail(FailureNumber::PathFileAccess,
                    u"Cannot make the folder " +
                        file->destination.left(file->destination.lastIndexOf(u'/') + 1) +
                        u" for the MP3 file of " + input + u": " + place.error().description);
    const FileSync policy = m_folder.policy().syncEachChange ? FileSync::Now : sync;
    const Result<PendingDelivery> pending =
        prepareDelivery(made, std::move(*place), m_partPattern, policy, Source::MayMove);
    if (!pending)
        return std::unexpected(pending.error());
    Arrival arrival = Arrival::KeepExisting;
    std::optional<RecordEntry> before;
    const Result<std::optional<Delivery>> claimed =
        claimName(*file, entryFor(position, *file, *pending), arrival, before);
    if (!claimed || *claimed) {
        abandonDelivery(*pending);
        return claimed ? Result<Delivery>(**claimed) : std::unexpected(claimed.error());
    }
    const Result<bool> placed = completeDelivery(*pending, input, arrival);
    if (!placed || !*placed) {
        // A failure after the rename (the folder's sync) leaves the MP3 under its name: the
        // record keeps it, so that it is never an MP3 of the program's that nobody knows.
        const std::optional<FileStamp> there = stampOf(m_folder, file->mp3);
        if (placed || !there || there->size != pending->size ||
            there->modifiedNs != pending->modifiedNs)
            undo(*file, before);
        return placed ? Result<Delivery>(Delivery::AlreadyThere) : std::unexpected(placed.error());
    }
    if (m_recordLost)
        m_unrecorded << file->destination;
    m_delivered.insert(file);
    return Delivery::Made;
}

} // namespace varomel

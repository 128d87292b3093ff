#include "sync/RecordedDelivery.h"

#include "convert/FileTransfer.h"
#include "library/AudioFingerprint.h"
#include "library/ContentHash.h"
#include "platform/files/FileClone.h"
#include "platform/files/NativePath.h"
#include "platform/files/PathSeparator.h"
#include "sync/StaleMp3s.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace varomel {

namespace {

// How long a claim of another computer's run counts while nothing comes of it: the time a
// file of that size takes on a slow computer, read over a network at 32 KiB/s (far slower
// than converting it), and five minutes more for staging and the record.
qint64 foreignClaimLimitNs(const PlannedFile& file) {
    constexpr qint64 kBytesPerSecond = 32 * 1024;
    constexpr qint64 kSettingUpNs = 5LL * 60 * 1'000'000'000;
    const qint64 bytes = file.sourceStamp ? file.sourceStamp->size : 0;
    return kSettingUpNs + bytes / kBytesPerSecond * 1'000'000'000;
}

// The path below the output folder of the part file `temporary` beside the MP3 `mp3`.
QString partPathOf(const QString& mp3, const QByteArray& temporary) {
    const qsizetype slash = mp3.lastIndexOf(u'/');
    return (slash < 0 ? QString() : mp3.left(slash + 1)) + fromNativeBytes(temporary);
}

// The hash of the MP3 about to take its name, read from its part file (just written, so from
// memory); empty when the part is not the copy prepared.
QByteArray hashOfPart(const PendingDelivery& made) {
    const Descriptor part(
        ::openat(made.folder.get(), made.temporary.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!part.isOpen() || ::fstat(part.get(), &info) != 0 || info.st_ino != made.inode)
        return {};
    return contentHash(part.get()).value_or(QByteArray());
}

} // namespace

RecordedDelivery::RecordedDelivery(const OutputPlan& plan, const BatchOptions& options,
                                   OutputDirectory& folder, OutputRecord* record,
                                   QString partPattern, Warning warn)
    : m_plan(plan), m_options(options), m_folder(folder), m_record(record), m_known(record),
      m_partPattern(std::move(partPattern)), m_warn(std::move(warn)) {}

Result<bool> RecordedDelivery::staging(int position, const QString& input) {
    const PlannedFile* file = m_plan.converted(position);
    if (!file || file->input != input)
        return fail(FailureNumber::InvalidArgument,
                    u"Cannot name the MP3 file for " + input + u": it was not planned");
    const Result<bool> go = claimToConvert(*file);
    if (!go || !*go)
        return go;
    m_staged[position] = {stampOf(input), {}, {}, false};
    return true;
}

Result<Making> RecordedDelivery::staged(int position, const QString& staged,
                                        const QString& earlierMp3) {
    const PlannedFile* file = m_plan.converted(position);
    const auto state = m_staged.find(position);
    if (!file || state == m_staged.end())
        return fail(FailureNumber::InvalidArgument, u"Cannot name the MP3 file for row " +
                                                        QString::number(position) +
                                                        u": it was not planned");
    // What the MP3 is made from, as the converter reads it: a copy of the library elsewhere
    // is known by these bytes, and a source retagged later by its audio.
    if (m_record) {
        state->second.hash = contentHash(staged).value_or(QByteArray());
        state->second.audio = audioFingerprint(staged).value_or(QByteArray());
    }
    const Result<Making> making = retagOrConvert(*file, state->second, earlierMp3);
    state->second.newTags = making && *making == Making::NewTags;
    return making;
}

// New tags only, when the source still has the audio the MP3 was made from and the MP3 is
// still the one delivered; else the MP3 is made anew. An MP3 changed since it was made stays
// as it is: its source is not converted over it.
Result<Making> RecordedDelivery::retagOrConvert(const PlannedFile& file, const Staged& staged,
                                                const QString& earlierMp3) const {
    if (file.step != PlanStep::Retag || !file.earlier || staged.audio.isEmpty() ||
        staged.audio != file.earlier->audioHash)
        return Making::Mp3;
    const Result<bool> copied = copyEarlierMp3(*file.earlier, earlierMp3);
    if (!copied)
        return std::unexpected(copied.error());
    if (*copied)
        return Making::NewTags;
    if (movesAway(file))
        return Making::Mp3; // its new name is free: the MP3 changed at its old one stays
    // The plan found it as delivered: it was changed while this batch ran.
    return fail(FailureNumber::PathFileAccess,
                u"Cannot give " + joinPath(m_folder.path(), file.earlier->mp3) +
                    u" the new tags of " + file.input +
                    u": it was changed while the batch ran, and is left as it is");
}

// The earlier MP3 is under another name (its source's new tags rename it): it moves. Names
// that differ in case alone on a case-blind stick are one name.
bool RecordedDelivery::movesAway(const PlannedFile& file) const {
    return file.earlier && nameKey(file.earlier->mp3, m_folder.names()) != file.key;
}

// Copies the MP3 delivered before to `to`; false when it is no longer the file delivered.
Result<bool> RecordedDelivery::copyEarlierMp3(const RecordEntry& earlier, const QString& to) const {
    const QString shown = joinPath(m_folder.path(), earlier.mp3);
    const Result<Descriptor> from = m_folder.openToRead(earlier.mp3);
    if (!from)
        return fail(FailureNumber::PathFileAccess,
                    u"Cannot read " + shown + u" to give it new tags: " + from.error().description);
    struct stat before {};
    if (::fstat(from->get(), &before) != 0 ||
        !stillDelivered(earlier, from->get(), stampFrom(before), m_folder.names()))
        return false;
    Descriptor out(::open(nativeBytes(to).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    const int error = out.isOpen() ? copyContents(from->get(), out.get()) : errno;
    if (const int closing = out.isOpen() ? out.close() : 0; error != 0 || closing != 0)
        return fail(FailureNumber::PathFileAccess,
                    u"Cannot copy " + shown + u" to give it new tags: " +
                        QString::fromLocal8Bit(std::strerror(error != 0 ? error : closing)));
    // Changed while it was copied: not the MP3 delivered either.
    struct stat after {};
    return ::fstat(from->get(), &after) == 0 && stampFrom(after) == stampFrom(before);
}

// Another batch on the same output folder may convert this file now, or may have made its
// MP3 since this batch read the record: then it is passed over, never made twice. Whether
// that batch's MP3 came is told at the end (settleClaimedElsewhere).
Result<bool> RecordedDelivery::claimToConvert(const PlannedFile& file) {
    if (!m_record)
        return true;
    const Result<OutputRecord::Claim> claim = m_record->claim(file.key, foreignClaimLimitNs(file));
    if (!claim) {
        recordFailed(claim.error());
        return true;
    }
    if (claim->takenOverFrom)
        m_warn(file.input + u": a run on " + *claim->takenOverFrom +
               u" claimed it and has delivered nothing for longer than the file takes; this run "
               u"converts it");
    if (claim->claimed)
        return true;
    const std::optional<RecordEntry>& made = claim->deliveredMeanwhile;
    if (made && !sameSource(*made, file))
        return fail(FailureNumber::PathFileAccess,
                    u"Cannot save the MP3 file of " + file.input + u" as " + file.destination +
                        u": its MP3 was made from " + made->sourcePath() +
                        u" meanwhile, which keeps it");
    m_claimedElsewhere.push_back({&file, claim->heldBy});
    return false;
}

// The MP3 another run made of this file is there and recorded: delivered since this run read
// the record, from this source, and still as delivered.
bool RecordedDelivery::madeElsewhere(const PlannedFile& file) {
    if (!m_record)
        return false;
    // A read alone: the batch waited for may be writing the record.
    const Result<std::optional<RecordEntry>> now = m_record->current(file.key);
    if (!now || !*now || !m_record->changedSinceRead(file.key, **now) || !sameSource(**now, file))
        return false;
    const std::optional<FileStamp> there = stampOf(m_folder, (*now)->mp3);
    return there && stillDelivered(**now, *there, m_folder.names());
}

int RecordedDelivery::settleClaimedElsewhere() {
    std::erase_if(m_claimedElsewhere, [this](const auto& claimed) {
        const auto& [file, host] = claimed;
        if (madeElsewhere(*file)) {
            ++m_elsewhere;
            return true;
        }
        if (m_record && m_record->claimedByRunHere(file->key))
            return false; // still being made: asked again
        ++m_pending;
        m_warn(file->input + u": claimed by a run on " +
               (host.isEmpty() ? QStringLiteral("this computer") : host) +
               u", not yet delivered; the next run converts it if that run does not");
        return true;
    });
    return int(m_claimedElsewhere.size());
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
    entry.audioHash = staged != m_staged.end() ? staged->second.audio : QByteArray();
    entry.mp3Inode = made.inode; // the part's, which the MP3 keeps under its name
    if (m_record)
        entry.mp3Hash = hashOfPart(made);
    return entry;
}

// Whatever the rule, a name is taken only as the plan found it: the file it judged, unchanged,
// is replaced, and a name it found free is taken while it is free. -n keeps any file there.
Arrival RecordedDelivery::arrivalFor(const PlannedFile& file) const {
    if (m_options.existing == ExistingMp3::Keep || !file.atName)
        return Arrival::KeepExisting;
    return Arrival::ReplaceJudged;
}

// A file at the name that the plan did not judge stays, and the run says so: it is a
// person's (another batch's delivery is known by the record), and the MP3 is not saved.
Result<Delivery> RecordedDelivery::leftThere(const PlannedFile& file) const {
    if (m_options.existing == ExistingMp3::Keep)
        return Delivery::AlreadyThere;
    return fail(FailureNumber::PathFileAccess,
                u"Cannot save the MP3 file of " + file.input + u" as " + file.destination + u": " +
                    (file.atName ? file.destination + u" was changed while the batch ran"
                                 : QStringLiteral("a file was put under that name while the "
                                                  "batch ran")) +
                    u", and is left as it is");
}

// A record that cannot be written is said once; the MP3 files are delivered all the same where
// no MP3 the record may know is at stake (noRecordFor), and named at the end, so that the run
// ends as failed and the next one adopts them.
void RecordedDelivery::recordFailed(const Failure& failure) {
    m_warn(failure.description + u"; the MP3 files delivered from now on are not recorded");
    m_record = nullptr;
    m_recordLost = true;
}

void RecordedDelivery::releaseClaims() {
    if (m_record)
        m_record->releaseAll();
}

// While the record cannot be written, a name it knows (as this run read it), or any name
// taken when it could not be read at all, keeps its file: an MP3 there that the record does
// not know would be taken by the next run for one a person changed, and never made again.
Result<std::optional<Delivery>> RecordedDelivery::noRecordFor(const PlannedFile& file) const {
    const bool known =
        m_known ? m_known->find(file.key) != nullptr : m_folder.statusOf(file.mp3).has_value();
    if (!known)
        return std::optional<Delivery>();
    return fail(FailureNumber::PathFileAccess,
                u"Cannot save the MP3 file of " + file.input + u" as " + file.destination +
                    u" while the record " + QString::fromLatin1(OutputRecord::kFileName) +
                    u" cannot be written: the file there stays as it is, and the next run with "
                    u"-u makes it");
}

Result<std::optional<Delivery>> RecordedDelivery::claimName(const PlannedFile& file,
                                                            RecordEntry& entry, const QString& part,
                                                            Arrival& arrival) {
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
    // An MP3 delivered since this batch read the record is another batch's newer work.
    if (owner && m_record->changedSinceRead(file.key, *owner)) {
        m_record->rollback();
        return std::optional<Delivery>(Delivery::AlreadyThere);
    }
    arrival = arrivalFor(file);
    if (arrival == Arrival::KeepExisting && m_folder.statusOf(file.mp3)) {
        if (m_record)
            m_record->rollback();
        const Result<Delivery> kept = leftThere(file);
        return kept ? Result<std::optional<Delivery>>(*kept) : std::unexpected(kept.error());
    }
    if (m_record) {
        Result<> written = m_record->putInFlight(entry, part);
        if (written)
            written = m_record->commit();
        if (!written) {
            m_record->rollback();
            recordFailed(written.error());
        }
    }
    if (m_recordLost && !m_record)
        if (Result<std::optional<Delivery>> kept = noRecordFor(file); !kept)
            return kept;
    return std::optional<Delivery>();
}

// Once the rename is done or has failed: the MP3 at its name is recorded, with its file number
// and change time as the name left them; a name not taken leaves the entry of the MP3 delivered
// before, as does a name another file took meanwhile (`nameTaken`). The claim goes with it: the
// MP3 is delivered, or this run is done with it. False when the record says what was there
// before.
bool RecordedDelivery::settleInFlight(const PlannedFile& file, const RecordEntry& entry,
                                      bool nameTaken) {
    if (!m_record)
        return true;
    const std::optional<RecordEntry> named =
        nameTaken ? std::nullopt : namedDelivery(entry, m_folder);
    Result<> written = m_record->beginWriting();
    if (written)
        written = named ? m_record->finishInFlight(*named) : m_record->dropInFlight(file.key);
    if (written) {
        m_record->release(file.key);
        written = m_record->commit();
    }
    if (!written) {
        m_record->rollback();
        recordFailed(written.error());
    }
    return named.has_value();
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
    RecordEntry entry = entryFor(position, *file, *pending);
    const Result<std::optional<Delivery>> claimed =
        claimName(*file, entry, partPathOf(file->mp3, pending->temporary), arrival);
    if (!claimed || *claimed) {
        abandonDelivery(*pending);
        return claimed ? Result<Delivery>(**claimed) : std::unexpected(claimed.error());
    }
    const Result<bool> placed = completeDelivery(
        *pending, input, arrival, file->atName ? judgedAs(*file->atName, m_folder) : JudgedFile{});
    // A failure after the rename (the folder's sync) leaves the MP3 under its name: the record
    // keeps it, so that it is never an MP3 of the program's that nobody knows.
    const bool recorded = settleInFlight(*file, entry, placed && !*placed);
    if (!placed || !*placed)
        return placed ? leftThere(*file) : std::unexpected(placed.error());
    // Renamed, but what the name shows now is not the file delivered: nothing proves it is the
    // program's, and it is named as a delivery the record could not take in.
    if (m_recordLost || !recorded)
        m_unrecorded << file->destination;
    m_delivered.insert(file);
    if (const auto state = m_staged.find(position);
        state != m_staged.end() && state->second.newTags) {
        ++m_retagged;
        if (movesAway(*file))
            removeMovedFrom(*file->earlier);
    }
    return Delivery::Made;
}

// The MP3 has moved to its new name with its new tags: the file at its old name goes, with
// its row, when both are still what the plan read; anything else there stays.
void RecordedDelivery::removeMovedFrom(const RecordEntry& earlier) {
    if (!m_record)
        return; // what the record cannot say is the program's stays
    const StaleMp3 moved{nameKey(earlier.mp3, m_folder.names()), earlier, {}};
    const Result<bool> removed = removeRecordedMp3(moved, *m_record, m_folder);
    if (!removed) {
        m_warn(u"Cannot remove " + joinPath(m_folder.path(), earlier.mp3) +
               u", which has moved with its new tags: " + removed.error().description);
        return;
    }
    if (*removed)
        m_folder.removeEmptyFolders(earlier.mp3);
    if (m_folder.policy().syncEachChange)
        for (const Failure& unsynced : m_folder.syncRemovals())
            m_warn(unsynced.description);
}

} // namespace varomel

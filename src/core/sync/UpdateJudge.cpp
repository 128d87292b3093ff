#include "sync/UpdateJudge.h"

#include "library/AudioFingerprint.h"
#include "library/UpToDate.h"
#include "sync/SourceIdentity.h"

#include <QFile>

namespace varomel {

namespace {

// Whether a file begins as an MP3 file does: an ID3 tag or an MPEG audio frame. A file the
// record does not know is adopted only then: a note named ".mp3" is no MP3 of a source.
bool looksLikeMp3(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray start = file.read(3);
    return start.startsWith("ID3") ||
           (start.size() >= 2 && uchar(start[0]) == 0xFF && (uchar(start[1]) & 0xE0) == 0xE0);
}

} // namespace

UpdateJudge::UpdateJudge(const BatchOptions& options, const PlanContext& context)
    : m_options(options), m_context(context) {}

// --update: an MP3 the record knows is judged by the record, and is replaced only while
// it is still the file delivered; one it does not know as `cp -u` judges it.
void UpdateJudge::judge(PlannedFile& file, const std::optional<FileStamp>& mp3) const {
    const RecordEntry* entry = m_context.record ? m_context.record->find(file.key) : nullptr;
    if (!mp3)
        return planMove(file); // nothing there: converted, or moved here with new tags
    if (!entry) {
        if (!needsConverting(file.input, file.destination, m_options.existing)) {
            file.step = PlanStep::Skip;
            file.recordAsFound = m_context.record != nullptr && looksLikeMp3(file.destination);
        }
        return;
    }
    const bool ours = sameSource(*entry, file);
    const bool asDelivered = m_context.folder
                                 ? stillDeliveredAt(*entry, *m_context.folder, file.mp3, *mp3)
                                 : stillDelivered(*entry, *mp3, m_context.comparison);
    file.mp3IdentityMoved = asDelivered && movedOnlyItsIdentity(*entry, *mp3, m_context.comparison);
    if (ours && sourceAndSettingsAsRecorded(*entry, file)) {
        file.step = PlanStep::Skip;
        // Kept where the library is now, so that --delete and a copy of it know it (a disk
        // mounted again may have another device number); an MP3 changed since delivery keeps
        // its recorded state, which proves nothing now.
        file.recordAsFound = entry->root != file.root || entry->relative != file.relative ||
                             entry->source != file.source ||
                             entry->sourceStamp.modifiedNs != file.sourceStamp->modifiedNs ||
                             entry->sourceStamp.device != file.sourceStamp->device ||
                             file.mp3IdentityMoved;
        return;
    }
    if (!asDelivered && !ours) {
        // Made from another source, whose name it was, and changed since: this input's MP3
        // cannot have the name while the person's file holds it.
        file.step = PlanStep::Refuse;
        file.refusal = u"Cannot save the MP3 file of " + file.input + u" as " + file.destination +
                       u": the MP3 made there from " + entry->sourcePath() +
                       u" was changed after it was made, and is left as it is";
        return;
    }
    if (!asDelivered) {
        // Re-tagged or otherwise changed by its owner since it was made: the changes of
        // its source wait until the person removes or renames it.
        file.step = PlanStep::Edited;
        file.refusal = file.destination +
                       u" was changed after it was made; left as it is (its source " + file.input +
                       u" has changed since)";
        return;
    }
    if (ours && onlyTagsChanged(*entry, file)) {
        file.step = PlanStep::Retag;
        file.earlier = *entry;
    }
}

// The source's MP3 that the record knows at another name, when the source's new tags gave
// it a new one (--name): it moves here with them, when it is still the MP3 delivered and
// nothing but the tags changed. A name changed by other options is a new MP3, as before.
void UpdateJudge::planMove(PlannedFile& file) const {
    const RecordEntry* earlier = recordedElsewhere(file);
    if (!earlier || earlier->sourceStamp.modifiedNs == file.sourceStamp->modifiedNs ||
        earlier->pattern != m_options.namePattern.value_or(QString()))
        return;
    const std::optional<FileStamp> there =
        m_context.folder ? stampOf(*m_context.folder, earlier->mp3) : std::nullopt;
    if (!there || !stillDeliveredAt(*earlier, *m_context.folder, earlier->mp3, *there) ||
        !onlyTagsChanged(*earlier, file))
        return;
    file.step = PlanStep::Retag;
    file.earlier = *earlier;
}

// The MP3 the record says was delivered from this very file under another name; never an
// adopted one, which the program did not make.
const RecordEntry* UpdateJudge::recordedElsewhere(const PlannedFile& file) const {
    if (!m_context.record || !file.sourceStamp)
        return nullptr;
    if (!m_recordedSources) {
        m_recordedSources.emplace();
        const auto& entries = m_context.record->entries();
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            if (!it.value().adopted)
                m_recordedSources->insert(it.value().sourcePath(), &it.value());
    }
    const auto found = m_recordedSources->constFind(file.placePath());
    if (found == m_recordedSources->cend() ||
        nameKey(found.value()->mp3, m_context.comparison) == file.key)
        return nullptr;
    return found.value();
}

// Only the source's tags changed since its MP3 was made: the audio is what the MP3 was
// made from (its hash, which the record keeps since it knows audio apart from tags), and
// the encoder's settings are the same. The ID3 version may differ: the tags are written.
bool UpdateJudge::onlyTagsChanged(const RecordEntry& entry, const PlannedFile& file) const {
    if (entry.audioHash.isEmpty() || settingsByEffect(entry.encoder, {}).first !=
                                         settingsByEffect(m_context.lameOptions, {}).first)
        return false;
    const std::optional<QByteArray> audio = audioFingerprint(file.input);
    return audio && *audio == entry.audioHash;
}

// The source is as it was read for the MP3, and the settings have the same effect.
bool UpdateJudge::sourceAndSettingsAsRecorded(const RecordEntry& entry,
                                              const PlannedFile& file) const {
    const bool sourceSame = file.sourceStamp && entry.sourceStamp.size == file.sourceStamp->size &&
                            (entry.sourceStamp.modifiedNs == file.sourceStamp->modifiedNs ||
                             (entry.sourcePath() != file.placePath() && sameContent(entry, file)));
    return sourceSame && settingsByEffect(entry.encoder, entry.id3) ==
                             settingsByEffect(m_context.lameOptions, m_context.id3Version);
}

} // namespace varomel

#include "batch/OutputPlan.h"

#include "base/PathHelpers.h"
#include "library/AudioFingerprint.h"
#include "library/ContentHash.h"
#include "library/NamePattern.h"
#include "library/SafeName.h"
#include "library/TrackInfo.h"
#include "platform/files/FileKind.h"
#include "platform/files/NativePath.h"
#include "platform/files/PathSeparator.h"
#include "queue/FileQueue.h"
#include "record/RunLock.h"

#include <algorithm>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace varomel {

using namespace Qt::Literals::StringLiterals;

namespace {

// The pattern that names every MP3, when --name is given; with --keep-folders its path starts
// in the input's own folder.
std::optional<NamePattern> patternFor(const BatchOptions& options) {
    if (!options.namePattern)
        return std::nullopt;
    const QString pattern =
        options.keepFolders ? u"{folder}/" + *options.namePattern : *options.namePattern;
    return NamePattern::parse(pattern).value();
}

Result<QString> namedByPattern(const NamePattern& pattern, const QString& input,
                               const QString& folder, const QString& outputFolder) {
    const QString fileName = fileNameOf(input);
    NameFields fields{{}, folder, stripExtension(fileName).value_or(fileName)};
    if (pattern.needsTags())
        fields.tags = readTrackInfo(input, true).tags;
    return joinPath(outputFolder, pattern.pathFor(fields));
}

Result<QString> nameFor(const std::optional<NamePattern>& pattern, const QString& input,
                        const QString& folder, const QString& outputFolder, bool keepFolders) {
    if (pattern)
        return namedByPattern(*pattern, input, folder, outputFolder);
    if (keepFolders)
        return joinPath(outputFolder, keptMp3Path(folder, fileNameOf(input)));
    return destinationFor(outputFolder, input);
}

// An input that is not there is said to be missing (a folder given by a wrong name has no
// extension, and that is not what is wrong with it).
std::optional<QString> missingInput(const QString& input) {
    const FileProbe probe = probeFile(input);
    if (probe.kind != FileKind::Missing)
        return std::nullopt;
    const bool absent = !probe.error || probe.error == std::errc::no_such_file_or_directory ||
                        probe.error == std::errc::not_a_directory;
    return u"Cannot read " + input + u": " +
           obstacleOnTheWayTo(input).value_or(absent ? QStringLiteral("it does not exist")
                                                     : systemErrorText(probe.error.value()));
}

QString shown(const QString& path) {
    // One line per file, whatever the name holds; bytes that are not UTF-8 as \xHH.
    QString text = displayPath(path);
    text.replace(u'\n', QStringLiteral("\\n"));
    text.replace(u'\r', QStringLiteral("\\r")).replace(u'\t', QStringLiteral("\\t"));
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u'?';
    return text;
}

// The absolute, cleaned path: how the record names sources as given and how inputs are found
// in the output folder.
QString absoluteOf(const QString& path) {
    // A batch never changes its folder: asked once, not for every file of a library.
    static const QString current = QDir::currentPath();
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : current + u'/' + path);
}

// The path with every link resolved, when it exists; otherwise as it is.
QString canonicalOf(const QString& path) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(nativePath(path), error);
    return error ? path : fromNativePath(resolved);
}

QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

std::optional<QByteArray> hashOf(const PlannedFile& file) {
    if (!file.hash)
        file.hash = contentHash(file.input);
    return *file.hash;
}

// A file at the same place in another library (or the same library reached otherwise) is the
// source when it is the same file: the same size and time, as a copy that keeps times makes
// it, or else the same bytes.
bool sameContent(const RecordEntry& entry, const PlannedFile& file) {
    if (!file.sourceStamp || entry.sourceStamp.size != file.sourceStamp->size)
        return false;
    if (entry.sourceStamp.modifiedNs == file.sourceStamp->modifiedNs)
        return true;
    if (entry.hash.isEmpty())
        return false;
    const std::optional<QByteArray> now = hashOf(file);
    return now && *now == entry.hash;
}

// The path below `root`, when `path` lies there.
std::optional<QString> relativeInside(const QString& root, const QString& path) {
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    if (!path.startsWith(prefix))
        return std::nullopt;
    return path.mid(prefix.size());
}

// "a/Title.mp3" as "a/Title (2).mp3".
QString numbered(const QString& relative, int number) {
    const qsizetype dot = relative.lastIndexOf(u'.');
    const qsizetype slash = relative.lastIndexOf(u'/');
    const qsizetype cut = dot > slash ? dot : relative.size();
    QString base = relative.left(cut);
    // "Title (2)" numbered again is "Title (3)", not "Title (2) (3)".
    const QString previous = u" (" + QString::number(number - 1) + u')';
    if (number > 2 && base.endsWith(previous))
        base.chop(previous.size());
    return base + u" (" + QString::number(number) + u')' + relative.mid(cut);
}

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

// FAT keeps a file's time to two seconds.
constexpr qint64 kCoarseTimeNs = 2'000'000'000;

} // namespace

QueuedPlace listedPlace(const QString& name, const QString& currentFolder) {
    const QString relative = QDir::cleanPath(
        QDir(currentFolder).relativeFilePath(QDir(currentFolder).absoluteFilePath(name)));
    if (relative.startsWith(u"../") || relative == u".." || QDir::isAbsolutePath(relative))
        return {};
    const qsizetype slash = relative.lastIndexOf(u'/');
    return {currentFolder, slash < 0 ? QString() : relative.left(slash)};
}

QString PlannedFile::placePath() const {
    return joinPath(root, relative);
}

QString walkedFolder(const QString& row, const QString& root) {
    const QString relative = row.mid(root.size());
    const qsizetype slash = relative.lastIndexOf(u'/');
    return slash < 0 ? QString() : relative.left(slash);
}

// Plans one queue: names, keys and steps, in queue order.
class Planner {
public:
    Planner(const QString& outputFolder, const BatchOptions& options, const PlanContext& context)
        : m_outputFolder(outputFolder), m_options(options), m_context(context),
          m_pattern(patternFor(options)), m_root(absoluteOf(outputFolder)) {}

    OutputPlan plan(const FileQueue& queue, const std::vector<QueuedPlace>& places) {
        m_plan.m_scope = m_context.scope;
        noteInputsInOutput(queue);
        for (int position = 1; position <= queue.count(); ++position)
            m_plan.files.push_back(planned(queue.rowText(position), places[position - 1]));
        // Sources are known before clashes are judged: a recorded owner queued in this run
        // keeps only the name this run gives it.
        for (int index = 0; index < int(m_plan.files.size()); ++index)
            noteSource(index);
        for (PlannedFile& file : m_plan.files)
            settle(file);
        return std::move(m_plan);
    }

private:
    // The inputs that lie in the output folder, by key: none of them is ever replaced.
    // Folders are compared through links (the output folder may be reached through one).
    void noteInputsInOutput(const FileQueue& queue) {
        const QString root = canonicalOf(m_root);
        QHash<QString, QString> canonicalFolders;
        for (int position = 1; position <= queue.count(); ++position) {
            const QString input = absoluteOf(queue.rowText(position));
            const qsizetype slash = input.lastIndexOf(u'/');
            const QString folder = input.left(slash);
            auto known = canonicalFolders.find(folder);
            if (known == canonicalFolders.end())
                known = canonicalFolders.insert(folder, canonicalOf(folder));
            if (const auto inside = relativeInside(root, known.value() + input.mid(slash)))
                m_inputsHere.insert(nameKey(*inside, m_context.comparison),
                                    queue.rowText(position));
        }
    }

    // The library a file was found in, links resolved, once per folder.
    QString libraryOf(const QString& folder) {
        auto known = m_libraries.find(folder);
        if (known == m_libraries.end())
            known = m_libraries.insert(folder, canonicalOf(absoluteOf(folder)));
        return known.value();
    }

    PlannedFile planned(const QString& input, const QueuedPlace& place) {
        PlannedFile file;
        file.input = input;
        file.source = absoluteOf(input);
        const QString name = fileNameOf(input);
        file.root = libraryOf(place.root.isEmpty() ? folderOf(file.source) : place.root);
        file.relative =
            place.root.isEmpty() || place.folder.isEmpty() ? name : place.folder + u'/' + name;
        const Result<QString> destination =
            nameFor(m_pattern, input, place.folder, m_outputFolder, m_options.keepFolders);
        if (const std::optional<QString> missing = missingInput(input)) {
            file.step = PlanStep::Refuse;
            file.refusal = *missing;
            return file;
        }
        if (!destination) {
            file.step = PlanStep::Refuse;
            file.refusal = destination.error().description;
            return file;
        }
        file.destination = *destination;
        file.mp3 = destination->mid(m_outputFolder.size() + 1);
        file.key = nameKey(file.mp3, m_context.comparison);
        file.sourceStamp = stampOf(input);
        return file;
    }

    void noteSource(int index) {
        const PlannedFile& file = m_plan.files[index];
        m_plan.m_bySource.insert(file.source, index);
        m_plan.m_bySource.insert(file.placePath(), index);
        m_plan.m_byName.insert(fileNameOf(file.relative), index);
        if (file.sourceStamp)
            m_plan.m_bySourceNode.insert({file.sourceStamp->device, file.sourceStamp->inode},
                                         index);
    }

    // Who holds `key` against `file`: the reason, naming the holder; none when it is free.
    std::optional<QString> holderOf(const QString& key, const PlannedFile& file) const {
        if (const auto earlier = m_claimed.constFind(key); earlier != m_claimed.cend())
            return earlier.value() + u" is queued before it under that name and keeps it";
        if (const auto here = m_inputsHere.constFind(key); here != m_inputsHere.cend())
            return here.value() == file.input
                       ? u"that is the input file itself, which is kept"_s
                       : here.value() + u" is queued in this run and is kept";
        const RecordEntry* owner = m_context.record ? m_context.record->find(key) : nullptr;
        if (owner && !sameSource(*owner, file) && m_plan.ownerKeeps(*owner, key))
            return u"its MP3 was made from "_s + owner->sourcePath() + u", which keeps it";
        return std::nullopt;
    }

    // The name the input's MP3 gets: its own, or with --on-clash number the first free
    // numbered one; refused when none is free.
    void settle(PlannedFile& file) {
        if (file.step == PlanStep::Refuse)
            return count(file);
        const QString planned = file.destination;
        std::optional<QString> holder = holderOf(file.key, file);
        const bool itself = holder && m_inputsHere.value(file.key) == file.input;
        for (int number = 2;
             holder && m_options.onClash == OnClash::Number && !itself && number <= kMostNumbers;
             ++number) {
            file.mp3 = numbered(file.mp3, number);
            file.key = nameKey(file.mp3, m_context.comparison);
            holder = holderOf(file.key, file);
            if (!holder)
                file.destination = joinPath(m_outputFolder, file.mp3);
        }
        if (holder) {
            file.step = PlanStep::Refuse;
            file.refusal =
                u"Cannot save the MP3 file of " + file.input + u" as " + planned + u": " + *holder;
        } else {
            m_claimed.insert(file.key, file.input);
            decideStep(file);
        }
        count(file);
    }

    void decideStep(PlannedFile& file) const {
        // What lies at the name itself: a link there is not followed.
        const std::optional<FileStamp> mp3 =
            m_context.folder ? stampOf(*m_context.folder, file.mp3) : stampOf(file.destination);
        switch (m_options.existing) {
        case ExistingMp3::Replace:
            file.replaces = mp3.has_value();
            return;
        case ExistingMp3::Keep:
            if (mp3)
                file.step = PlanStep::Skip;
            return;
        case ExistingMp3::Update:
            break;
        }
        decideUpdate(file, mp3);
        file.replaces =
            mp3.has_value() && (file.step == PlanStep::Convert || file.step == PlanStep::Retag);
    }

    // --update: an MP3 the record knows is judged by the record, and is replaced only while
    // it is still the file delivered; one it does not know as `cp -u` judges it.
    void decideUpdate(PlannedFile& file, const std::optional<FileStamp>& mp3) const {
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
        const bool asDelivered = stillDelivered(*entry, *mp3, m_context.comparison);
        // A run recorded this MP3 and was ended before it gave it its name: the file there is
        // the one it was replacing, and it is made again.
        if (!asDelivered && ours && m_context.folder &&
            RunLock::partLeftFor(*m_context.folder, entry->mp3, entry->mp3Size,
                                 entry->mp3ModifiedNs))
            return;
        if (ours && sourceAndSettingsAsRecorded(*entry, file)) {
            file.step = PlanStep::Skip;
            // Kept where the library is now, so that --delete and a copy of it know it; an
            // MP3 changed since delivery keeps its recorded state, which proves nothing now.
            file.recordAsFound = entry->root != file.root || entry->relative != file.relative ||
                                 entry->source != file.source ||
                                 entry->sourceStamp.modifiedNs != file.sourceStamp->modifiedNs;
            return;
        }
        if (!asDelivered) {
            // Re-tagged or otherwise changed by its owner since it was made: the changes of
            // its source wait until the person removes or renames it.
            file.step = PlanStep::Edited;
            file.refusal = file.destination +
                           u" was changed after it was made; left as it is (its source " +
                           file.input + u" has changed since)";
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
    void planMove(PlannedFile& file) const {
        const RecordEntry* earlier = recordedElsewhere(file);
        if (!earlier || earlier->sourceStamp.modifiedNs == file.sourceStamp->modifiedNs ||
            earlier->pattern != m_options.namePattern.value_or(QString()))
            return;
        const std::optional<FileStamp> there =
            m_context.folder ? stampOf(*m_context.folder, earlier->mp3) : std::nullopt;
        if (!there || !stillDelivered(*earlier, *there, m_context.comparison) ||
            !onlyTagsChanged(*earlier, file))
            return;
        file.step = PlanStep::Retag;
        file.earlier = *earlier;
    }

    // The MP3 the record says was delivered from this very file under another name; never an
    // adopted one, which the program did not make.
    const RecordEntry* recordedElsewhere(const PlannedFile& file) const {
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
    bool onlyTagsChanged(const RecordEntry& entry, const PlannedFile& file) const {
        if (entry.audioHash.isEmpty() || settingsByEffect(entry.encoder, {}).first !=
                                             settingsByEffect(m_context.lameOptions, {}).first)
            return false;
        const std::optional<QByteArray> audio = audioFingerprint(file.input);
        return audio && *audio == entry.audioHash;
    }

    // The source is as it was read for the MP3, and the settings have the same effect.
    bool sourceAndSettingsAsRecorded(const RecordEntry& entry, const PlannedFile& file) const {
        const bool sourceSame =
            file.sourceStamp && entry.sourceStamp.size == file.sourceStamp->size &&
            (entry.sourceStamp.modifiedNs == file.sourceStamp->modifiedNs ||
             (entry.sourcePath() != file.placePath() && sameContent(entry, file)));
        return sourceSame && settingsByEffect(entry.encoder, entry.id3) ==
                                 settingsByEffect(m_context.lameOptions, m_context.id3Version);
    }

    void count(const PlannedFile& file) {
        switch (file.step) {
        case PlanStep::Retag:
            ++m_plan.retagged;
            [[fallthrough]];
        case PlanStep::Convert:
            ++m_plan.toConvert;
            m_plan.m_converted.push_back(int(&file - m_plan.files.data()));
            break;
        case PlanStep::Skip:
            ++m_plan.skipped;
            break;
        case PlanStep::Edited:
            ++m_plan.edited;
            break;
        case PlanStep::Refuse:
            ++m_plan.refused;
            break;
        case PlanStep::PassOver:
            break;
        }
    }

    // How far numbering goes before the input is refused after all.
    static constexpr int kMostNumbers = 999;

    const QString& m_outputFolder;
    const BatchOptions& m_options;
    const PlanContext& m_context;
    std::optional<NamePattern> m_pattern;
    QString m_root;
    OutputPlan m_plan;
    QHash<QString, QString> m_claimed;    // key -> the input queued first for it
    QHash<QString, QString> m_inputsHere; // key -> an input lying at that name
    QHash<QString, QString> m_libraries;  // a folder -> that folder, links resolved
    // The record's delivered MP3 files by their sources' places, once a move is looked for.
    mutable std::optional<QHash<QString, const RecordEntry*>> m_recordedSources;
};

OutputPlan planOutputs(const FileQueue& queue, const std::vector<QueuedPlace>& places,
                       const QString& outputFolder, const BatchOptions& options,
                       const PlanContext& context) {
    return Planner(outputFolder, options, context).plan(queue, places);
}

std::pair<QString, QString> settingsByEffect(const QString& encoder, const QString& id3) {
    return {encoder == u"-V 2" ? QString() : encoder, id3 == u"2.4" ? QString() : id3};
}

// Whether two paths end in the same `parts` names: the same place in two copies of a
// library, or in one library taken from folders at different depths.
bool sameTail(QStringView first, QStringView second, qsizetype parts) {
    qsizetype a = first.size();
    qsizetype b = second.size();
    for (qsizetype part = 0; part < parts; ++part) {
        const qsizetype slashA = first.lastIndexOf(u'/', a - 1);
        const qsizetype slashB = second.lastIndexOf(u'/', b - 1);
        if (slashA < 0 || slashB < 0 ||
            first.sliced(slashA, a - slashA) != second.sliced(slashB, b - slashB))
            return false;
        a = slashA;
        b = slashB;
    }
    return true;
}

bool sameSource(const RecordEntry& entry, const PlannedFile& file) {
    if (!entry.root.isEmpty()) {
        const QString recorded = entry.sourcePath();
        if (recorded == file.placePath())
            return true; // the same file, changed or not
        const qsizetype parts = std::max(entry.relative.count(u'/'), file.relative.count(u'/')) + 1;
        if (sameTail(recorded, file.placePath(), parts))
            return sameContent(entry, file);
    }
    if (entry.root.isEmpty() && entry.source == file.source)
        return true;
    // Renamed or moved within reach: the same file under another name, its old one gone.
    const std::optional<FileStamp>& stamp = file.sourceStamp;
    return stamp && entry.sourceStamp.inode != 0 && entry.sourceStamp.inode == stamp->inode &&
           entry.sourceStamp.device == stamp->device &&
           fileKind(entry.sourcePath()) != FileKind::RegularFile;
}

bool stillDelivered(const RecordEntry& entry, const FileStamp& now, NameComparison comparison) {
    if (entry.mp3Size != now.size)
        return false;
    const qint64 apart = qAbs(entry.mp3ModifiedNs - now.modifiedNs);
    return apart == 0 || (comparison.foldsCase && apart <= kCoarseTimeNs);
}

const PlannedFile* OutputPlan::converted(int position) const {
    if (position < 1 || position > int(m_converted.size()))
        return nullptr;
    return &files[m_converted[position - 1]];
}

const PlannedFile* OutputPlan::plannedFor(const RecordEntry& entry) const {
    if (const auto byPath = m_bySource.constFind(entry.sourcePath()); byPath != m_bySource.cend())
        return &files[byPath.value()];
    if (entry.root.isEmpty()) {
        if (const auto byPath = m_bySource.constFind(entry.source); byPath != m_bySource.cend())
            return &files[byPath.value()];
    } else {
        const QString name = fileNameOf(entry.relative);
        for (auto it = m_byName.constFind(name); it != m_byName.cend() && it.key() == name; ++it)
            if (sameSource(entry, files[it.value()]))
                return &files[it.value()];
    }
    if (entry.sourceStamp.inode == 0 || fileKind(entry.sourcePath()) == FileKind::RegularFile)
        return nullptr;
    const auto byNode =
        m_bySourceNode.constFind({entry.sourceStamp.device, entry.sourceStamp.inode});
    return byNode == m_bySourceNode.cend() ? nullptr : &files[byNode.value()];
}

bool OutputPlan::ownerKeeps(const RecordEntry& entry, const QString& key) const {
    if (const PlannedFile* queued = plannedFor(entry))
        return queued->key == key;
    return !m_scope || m_scope->presenceOf(entry.sourcePath()) != LibraryScope::Presence::Gone;
}

DestinationRule OutputPlan::destinationRule() const {
    return [this](int position, const QString& input, const QString&) -> Result<QString> {
        if (position < 1 || position > int(m_converted.size()) ||
            files[m_converted[position - 1]].input != input)
            return fail(FailureNumber::InvalidArgument,
                        u"Cannot name the MP3 file for " + input + u": it was not planned");
        // Only a name: the delivery makes its folder, so that a file that fails leaves none.
        return files[m_converted[position - 1]].destination;
    };
}

void OutputPlan::passOver(const std::vector<int>& positions) {
    for (int position : positions)
        files[position - 1].step = PlanStep::PassOver;
    toConvert = retagged = skipped = refused = passedOver = edited = 0;
    m_converted.clear();
    for (int index = 0; index < int(files.size()); ++index) {
        switch (files[index].step) {
        case PlanStep::Retag:
            ++retagged;
            [[fallthrough]];
        case PlanStep::Convert:
            ++toConvert;
            m_converted.push_back(index);
            break;
        case PlanStep::Skip:
            ++skipped;
            break;
        case PlanStep::Edited:
            ++edited;
            break;
        case PlanStep::Refuse:
            ++refused;
            break;
        case PlanStep::PassOver:
            ++passedOver;
            break;
        }
    }
}

void OutputPlan::requeue(FileQueue& queue) const {
    queue.clear();
    for (int index : m_converted)
        queue.addRow(files[index].input);
}

void OutputPlan::reportRefusals(std::FILE* stream) const {
    for (const PlannedFile& file : files)
        if (file.step == PlanStep::Refuse)
            std::fprintf(stream, "varomel: %s\n", qUtf8Printable(shown(file.refusal)));
}

void OutputPlan::reportEdited(std::FILE* stream) const {
    for (const PlannedFile& file : files)
        if (file.step == PlanStep::Edited)
            std::fprintf(stream, "varomel: warning: %s\n", qUtf8Printable(shown(file.refusal)));
}

// What --dry-run says after a file's MP3, when it is not simply converted.
QString dryRunNote(const PlannedFile& file, ExistingMp3 rule) {
    switch (file.step) {
    case PlanStep::Skip:
        return rule == ExistingMp3::Keep ? u" (already there)"_s : u" (up to date)"_s;
    case PlanStep::Retag:
        if (file.earlier && file.earlier->mp3 != file.mp3)
            return u" (new tags only, moved from "_s + shown(file.earlier->mp3) + u')';
        return u" (new tags only)"_s;
    default:
        return {};
    }
}

void OutputPlan::printDryRun(std::FILE* stream, ExistingMp3 rule) const {
    for (const PlannedFile& file : files)
        if (file.step == PlanStep::Convert || file.step == PlanStep::Retag ||
            file.step == PlanStep::Skip)
            std::fprintf(stream, "%s -> %s%s\n", qUtf8Printable(shown(file.input)),
                         qUtf8Printable(shown(file.destination)),
                         qUtf8Printable(dryRunNote(file, rule)));
    std::fflush(stream);
}

} // namespace varomel

/*
 * Answers questions about a plan that Planner has already built: `files` holds one entry per
 * queued input in queue order, and `m_converted` holds the indices of those to convert or retag. A
 * queue position is 1-based and counts only those files, so `converted`, `destinationRule` and
 * `requeue` agree on which row names which file. `plannedFor` matches a record entry to a queued
 * source by path, by place in its library, or by device and inode, and `ownerKeeps` builds on it.
 * `passOver` changes steps afterwards and recounts everything, and the report methods print one
 * sanitised line per file.
 */
#include "sync/OutputPlan.h"

#include "base/PathHelpers.h"
#include "platform/files/FileKind.h"
#include "platform/files/NativePath.h"
#include "platform/files/PathSeparator.h"
#include "queue/FileQueue.h"

namespace varomel {

using namespace Qt::Literals::StringLiterals;

namespace {

QString shown(const QString& path) {
    // One line per file, whatever the name holds; bytes that are not UTF-8 as \xHH.
    QString text = displayPath(path);
    text.replace(u'\n', QStringLiteral("\\n"));
    text.replace(u'\r', QStringLiteral("\\r")).replace(u'\t', QStringLiteral("\\t"));
    // The escapes added above are printable and survive; any other control character becomes '?',
    // so "a\x01b" shows as "a?b".
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u'?';
    return text;
}

} // namespace

QString PlannedFile::placePath() const {
    return joinPath(root, relative);
}

const PlannedFile* OutputPlan::converted(int position) const {
    // Position 1 maps to m_converted[0]; position 0 or anything past the count gives null.
    if (position < 1 || position > int(m_converted.size()))
        return nullptr;
    return &files[m_converted[position - 1]];
}

const PlannedFile* OutputPlan::plannedFor(const RecordEntry& entry) const {
    if (const auto byPath = m_bySource.constFind(entry.sourcePath()); byPath != m_bySource.cend())
        return &files[byPath.value()];
    // An entry without a library root is looked up by its source as given; with a root, every
    // queued file of the same name is tried, and sameSource decides.
    if (entry.root.isEmpty()) {
        if (const auto byPath = m_bySource.constFind(entry.source); byPath != m_bySource.cend())
            return &files[byPath.value()];
    } else {
        const QString name = fileNameOf(entry.relative);
        for (auto it = m_byName.constFind(name); it != m_byName.cend() && it.key() == name; ++it)
            if (sameSource(entry, files[it.value()]))
                return &files[it.value()];
    }
    // Identity is tried only when the entry knows an inode and no regular file sits at its
    // recorded path, so a source still there is matched by path alone.
    if (entry.sourceStamp.inode == 0 || fileKind(entry.sourcePath()) == FileKind::RegularFile)
        return nullptr;
    const auto byNode =
        m_bySourceNode.constFind({entry.sourceStamp.device, entry.sourceStamp.inode});
    return byNode == m_bySourceNode.cend() ? nullptr : &files[byNode.value()];
}

bool OutputPlan::ownerKeeps(const RecordEntry& entry, const QString& key) const {
    if (const PlannedFile* queued = plannedFor(entry))
        return queued->key == key;
    // Without a scope nothing is proven gone, so the recorded owner keeps the name.
    return !m_scope || m_scope->presenceOf(entry.sourcePath(), entry.sourceStamp.device) !=
                           LibraryScope::Presence::Gone;
}

DestinationRule OutputPlan::destinationRule() const {
    return [this](int position, const QString& input, const QString&) -> Result<QString> {
        // Checking the input as well refuses a row whose queue no longer matches the plan.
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
    // Everything is recounted from the steps, and m_converted is rebuilt: with three Convert
    // files, passOver({2}) leaves {0, 2}, so row 2 then names the third file.
    toConvert = retagged = skipped = refused = passedOver = edited = 0;
    m_converted.clear();
    for (int index = 0; index < int(files.size()); ++index) {
        switch (files[index].step) {
        case PlanStep::Retag:
            ++retagged;
            // A retag is also counted in toConvert, since it is delivered like a conversion.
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
    // Rows follow m_converted, so row n of the new queue is converted(n).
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
        // Keep means any file at the name stays; otherwise the skip came from --update finding it
        // current.
        return rule == ExistingMp3::Keep ? u" (already there)"_s : u" (up to date)"_s;
    case PlanStep::Retag:
        // The old path is named only when the retag also renames the MP3.
        if (file.earlier && file.earlier->mp3 != file.mp3)
            return u" (new tags only, moved from "_s + shown(file.earlier->mp3) + u')';
        return u" (new tags only)"_s;
    default:
        return {};
    }
}

void OutputPlan::printDryRun(std::FILE* stream, ExistingMp3 rule) const {
    // Refused, edited and passed-over files are left to the report methods.
    for (const PlannedFile& file : files)
        if (file.step == PlanStep::Convert || file.step == PlanStep::Retag ||
            file.step == PlanStep::Skip)
            std::fprintf(stream, "%s -> %s%s\n", qUtf8Printable(shown(file.input)),
                         qUtf8Printable(shown(file.destination)),
                         qUtf8Printable(dryRunNote(file, rule)));
    std::fflush(stream);
}

} // namespace varomel

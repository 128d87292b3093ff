#include "base/PathHelpers.h"
#include "library/NamePattern.h"
#include "platform/files/PathSeparator.h"
#include "queue/FileQueue.h"
#include "sync/Mp3Names.h"
#include "sync/OutputPlan.h"
#include "sync/UpdateJudge.h"

#include <QHash>

namespace varomel {

using namespace Qt::Literals::StringLiterals;

// Plans one queue: names, keys and steps, in queue order.
class Planner {
public:
    Planner(const QString& outputFolder, const BatchOptions& options, const PlanContext& context)
        : m_outputFolder(outputFolder), m_options(options), m_context(context),
          m_pattern(patternFor(options)), m_root(absoluteOf(outputFolder)),
          m_update(options, context) {}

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
        file.atName = mp3;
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
        m_update.judge(file, mp3);
        file.replaces =
            mp3.has_value() && (file.step == PlanStep::Convert || file.step == PlanStep::Retag);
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
    UpdateJudge m_update;
    OutputPlan m_plan;
    QHash<QString, QString> m_claimed;    // key -> the input queued first for it
    QHash<QString, QString> m_inputsHere; // key -> an input lying at that name
    QHash<QString, QString> m_libraries;  // a folder -> that folder, links resolved
};

OutputPlan planOutputs(const FileQueue& queue, const std::vector<QueuedPlace>& places,
                       const QString& outputFolder, const BatchOptions& options,
                       const PlanContext& context) {
    return Planner(outputFolder, options, context).plan(queue, places);
}

} // namespace varomel

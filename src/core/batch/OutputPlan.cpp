#include "batch/OutputPlan.h"

#include "base/PathHelpers.h"
#include "library/NamePattern.h"
#include "library/SafeName.h"
#include "library/TrackInfo.h"
#include "platform/FileKind.h"
#include "platform/NativePath.h"
#include "platform/PathSeparator.h"
#include "queue/FileQueue.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace varomel {

namespace {

// Two spellings of one path are one MP3.
QString pathKey(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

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

} // namespace

QString listedFolder(const QString& name, const QString& currentFolder) {
    const QString relative = QDir::cleanPath(
        QDir(currentFolder).relativeFilePath(QDir(currentFolder).absoluteFilePath(name)));
    if (relative.startsWith(u"../") || relative == u".." || QDir::isAbsolutePath(relative))
        return {};
    const qsizetype slash = relative.lastIndexOf(u'/');
    return slash < 0 ? QString() : relative.left(slash);
}

QString walkedFolder(const QString& row, const QString& root) {
    const QString relative = row.mid(root.size());
    const qsizetype slash = relative.lastIndexOf(u'/');
    return slash < 0 ? QString() : relative.left(slash);
}

OutputPlan planOutputs(const FileQueue& queue, const std::vector<QString>& folders,
                       const QString& outputFolder, const BatchOptions& options) {
    const std::optional<NamePattern> pattern = patternFor(options);
    OutputPlan plan;
    QHash<QString, QString> claimed; // MP3 -> the input queued first for it
    for (int position = 1; position <= queue.count(); ++position) {
        PlannedFile file{queue.rowText(position), {}, PlanStep::Convert, {}};
        const QString folder = folders[position - 1];
        const Result<QString> destination =
            nameFor(pattern, file.input, folder, outputFolder, options.keepFolders);
        if (const std::optional<QString> missing = missingInput(file.input)) {
            file.step = PlanStep::Refuse;
            file.refusal = *missing;
        } else if (!destination) {
            file.step = PlanStep::Refuse;
            file.refusal = destination.error().description;
        } else {
            file.destination = *destination;
            const QString key = pathKey(*destination);
            const auto first = claimed.constFind(key);
            if (first != claimed.cend()) {
                file.step = PlanStep::Refuse;
                file.refusal = u"Cannot save the MP3 file of " + file.input + u" as " +
                               *destination + u": " + first.value() +
                               u" is queued before it under that name and keeps it";
            } else {
                claimed.insert(key, file.input);
                if (!needsConverting(file.input, *destination, options.existing))
                    file.step = PlanStep::Skip;
            }
        }
        switch (file.step) {
        case PlanStep::Convert:
            ++plan.toConvert;
            plan.m_converted.push_back(int(plan.files.size()));
            break;
        case PlanStep::Skip:
            ++plan.skipped;
            break;
        case PlanStep::Refuse:
            ++plan.refused;
            break;
        case PlanStep::PassOver:
            break;
        }
        plan.files.push_back(std::move(file));
    }
    return plan;
}

DestinationRule OutputPlan::destinationRule() const {
    return [this](int position, const QString& input, const QString&) -> Result<QString> {
        if (position < 1 || position > int(m_converted.size()) ||
            files[m_converted[position - 1]].input != input)
            return fail(FailureNumber::InvalidArgument,
                        u"Cannot name the MP3 file for " + input + u": it was not planned");
        const QString& destination = files[m_converted[position - 1]].destination;
        const QString folder = destination.left(destination.lastIndexOf(u'/') + 1);
        if (const int error = makeFolderPath(folder); error != 0)
            return fail(FailureNumber::PathFileAccess,
                        u"Cannot make the folder " + folder + u" for the MP3 file of " + input +
                            u": " +
                            obstacleOnTheWayTo(destination).value_or(systemErrorText(error)));
        return destination;
    };
}

void OutputPlan::passOver(const std::vector<int>& positions) {
    for (int position : positions)
        files[position - 1].step = PlanStep::PassOver;
    toConvert = skipped = refused = passedOver = 0;
    m_converted.clear();
    for (int index = 0; index < int(files.size()); ++index) {
        switch (files[index].step) {
        case PlanStep::Convert:
            ++toConvert;
            m_converted.push_back(index);
            break;
        case PlanStep::Skip:
            ++skipped;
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

void OutputPlan::printDryRun(std::FILE* stream, ExistingMp3 rule) const {
    const char* skipped = rule == ExistingMp3::Keep ? " (already there)" : " (up to date)";
    for (const PlannedFile& file : files)
        if (file.step == PlanStep::Convert || file.step == PlanStep::Skip)
            std::fprintf(stream, "%s -> %s%s\n", qUtf8Printable(shown(file.input)),
                         qUtf8Printable(shown(file.destination)),
                         file.step == PlanStep::Skip ? skipped : "");
    std::fflush(stream);
}

} // namespace varomel

#include "batch/CommandLine.h"

#include "batch/LibraryOptions.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <string_view>
#include <unistd.h>

namespace varomel {

namespace {

constexpr auto kTerminalProgram = "varomel-batch";

// The options, each named once for the parser and the usage text.
const QCommandLineOption& batchOption() {
    static const QCommandLineOption option(
        {QStringLiteral("b"), QStringLiteral("batch")},
        QStringLiteral("Convert in the terminal, without the window (no display needed)."));
    return option;
}
const QCommandLineOption& outputOption() {
    static const QCommandLineOption option(
        {QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("Save the MP3 files in <folder> (default: the folder the window uses)."),
        QStringLiteral("folder"));
    return option;
}
const QCommandLineOption& extensionOption() {
    static const QCommandLineOption option(
        {QStringLiteral("e"), QStringLiteral("extension")},
        QStringLiteral(
            "In folders, take the files ending in .<ext> (default: ogg); several as "
            "ogg,oga,opus or with -e again; * takes every file and passes over those plainly "
            "not audio."),
        QStringLiteral("ext"), QStringLiteral("ogg"));
    return option;
}
const QCommandLineOption& jobsOption() {
    static const QCommandLineOption option(
        {QStringLiteral("j"), QStringLiteral("jobs")},
        QStringLiteral("Convert <n> files at once, 1 to 64 (default: the number of cores)."),
        QStringLiteral("n"));
    return option;
}
const QCommandLineOption& timeoutOption() {
    static const QCommandLineOption option(
        {QStringLiteral("timeout")},
        QStringLiteral("End a converter that is still at one file after <seconds>, and report "
                       "the file (default: no limit)."),
        QStringLiteral("seconds"));
    return option;
}
const QCommandLineOption& pauseOption() {
    static const QCommandLineOption option(
        {QStringLiteral("p"), QStringLiteral("pause")},
        QStringLiteral("Wait <ms> milliseconds before each file (default: 0)."),
        QStringLiteral("ms"), QStringLiteral("0"));
    return option;
}

// The help and version options as the parser adds them, so that both modes know them.
struct Parser {
    QCommandLineParser parser;
    QCommandLineOption help;
    QCommandLineOption version;

    Parser() : help(parser.addHelpOption()), version(parser.addVersionOption()) {
        parser.setApplicationDescription(
            QStringLiteral("Converts OGG files (Vorbis, Opus, FLAC or Speex, or the sound of an "
                           "Ogg video) into MP3 files, keeping their tags.\nWithout --batch, the "
                           "window opens with the files and folders queued."));
        for (const QCommandLineOption* option :
             {&batchOption(), &outputOption(), &extensionOption(), &jobsOption(), &pauseOption(),
              &timeoutOption()})
            parser.addOption(*option);
        for (const QCommandLineOption& option : libraryOptions())
            parser.addOption(option);
        parser.addPositionalArgument(
            QStringLiteral("files"),
            QStringLiteral("OGG files, taken as given, and folders, walked with their subfolders."),
            QStringLiteral("FILE|FOLDER..."));
    }
};

std::expected<int, QString> wholeNumberOf(const QString& text, const QString& option, int least,
                                          std::optional<int> most = std::nullopt) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (ok && value >= least && (!most || value <= *most))
        return value;
    const QString range =
        most ? QString(u"from " + QString::number(least) + u" to " + QString::number(*most))
             : QString(u"of at least " + QString::number(least));
    return std::unexpected(u"--" + option + u" needs a whole number " + range + u", not \"" + text +
                           u"\"");
}

// "-e ogg,oga -e opus" is three extensions; a leading dot is the user's habit, not part of
// it. "*" takes every file, whatever else is given.
std::expected<QStringList, QString> extensionsIn(const QStringList& values) {
    QStringList extensions;
    for (const QString& value : values)
        for (QString extension : value.split(u',')) {
            extension = extension.trimmed();
            if (extension.startsWith(u'.'))
                extension.remove(0, 1);
            if (extension.isEmpty())
                return std::unexpected(
                    QStringLiteral("--extension needs an extension, or * for all"));
            if (extension == u"*")
                return QStringList{extension};
            if (!extensions.contains(extension, Qt::CaseInsensitive))
                extensions << extension;
        }
    return extensions;
}

// No limit unless one is given.
std::expected<std::optional<std::chrono::seconds>, QString>
timeLimitOf(const QCommandLineParser& parser) {
    if (!parser.isSet(timeoutOption()))
        return std::nullopt;
    const auto seconds = wholeNumberOf(parser.value(timeoutOption()), QStringLiteral("timeout"), 1,
                                       kLongestTimeLimit);
    if (!seconds)
        return std::unexpected(seconds.error());
    return std::chrono::seconds(*seconds);
}

std::expected<BatchOptions, QString> readBatchOptions(const QCommandLineParser& parser) {
    BatchOptions options;
    options.items = parser.positionalArguments();
    if (options.items.isEmpty() && !parser.isSet(QStringLiteral("files-from")))
        return std::unexpected(QStringLiteral("--batch needs at least one file or folder"));
    if (const auto library = readLibraryOptions(parser, options); !library)
        return std::unexpected(library.error());
    if (parser.isSet(outputOption()))
        options.outputFolder = parser.value(outputOption());
    // An empty name would put the MP3 files in the root folder.
    if (options.outputFolder && options.outputFolder->isEmpty())
        return std::unexpected(QStringLiteral("--output needs a folder name"));
    const auto extensions = extensionsIn(parser.values(extensionOption()));
    if (!extensions)
        return std::unexpected(extensions.error());
    options.extensions = *extensions;
    const auto jobs =
        wholeNumberOf(parser.isSet(jobsOption())
                          ? parser.value(jobsOption())
                          : QString::number(std::clamp(QThread::idealThreadCount(), 1, kMostJobs)),
                      QStringLiteral("jobs"), 1, kMostJobs);
    const auto pause = wholeNumberOf(parser.value(pauseOption()), QStringLiteral("pause"), 0);
    const auto timeLimit = timeLimitOf(parser);
    if (!jobs)
        return std::unexpected(jobs.error());
    if (!pause)
        return std::unexpected(pause.error());
    if (!timeLimit)
        return std::unexpected(timeLimit.error());
    options.jobs = *jobs;
    options.timeLimit = *timeLimit;
    options.pause = std::chrono::milliseconds(*pause);
    return options;
}

// In the window, the batch settings mean nothing: saying so beats ignoring them.
std::optional<QString> batchOnlyOptionIn(const QCommandLineParser& parser) {
    for (const QCommandLineOption* option :
         {&outputOption(), &extensionOption(), &jobsOption(), &pauseOption(), &timeoutOption()})
        if (parser.isSet(*option))
            return u"--" + option->names().constLast() + u" works with --batch only";
    for (const QCommandLineOption& option : libraryOptions())
        if (parser.isSet(option))
            return u"--" + option.names().constLast() + u" works with --batch only";
    return std::nullopt;
}

} // namespace

std::expected<CommandLine, QString> parseCommandLine(const QStringList& arguments) {
    Parser p;
    if (!p.parser.parse(arguments))
        return std::unexpected(p.parser.errorText());
    CommandLine line;
    if (p.parser.isSet(p.help) || p.parser.isSet(QStringLiteral("help-all"))) {
        line.mode = LaunchMode::Help;
    } else if (p.parser.isSet(p.version)) {
        line.mode = LaunchMode::Version;
    } else if (p.parser.isSet(batchOption())) {
        auto batch = readBatchOptions(p.parser);
        if (!batch)
            return std::unexpected(batch.error());
        line.mode = LaunchMode::Batch;
        line.batch = std::move(*batch);
    } else if (const auto misplaced = batchOnlyOptionIn(p.parser)) {
        return std::unexpected(*misplaced);
    } else {
        line.batch.items = p.parser.positionalArguments();
    }
    return line;
}

QString usageText() {
    Parser p;
    QString text = p.parser.helpText();
    // The parser's own first line knows one form only; the program has two.
    text.remove(0, text.indexOf(u'\n') + 1);
    return u"Usage: varomel [FILE|FOLDER...]\n"
           u"       varomel --batch [options] FILE|FOLDER...\n" +
           text + libraryExamples();
}

QString usageErrorText(const QString& error) {
    return u"varomel: " + error + u"\nTry 'varomel --help' for more information.\n";
}

int execTerminalProgram(char** argv) {
    // People know the program as "varomel": its messages say so.
    return execBeside(kTerminalProgram, argv, "varomel");
}

} // namespace varomel

#include "batch/LibraryOptions.h"

#include "library/NamePattern.h"

#include <algorithm>
#include <array>

namespace varomel {

namespace {

QCommandLineOption option(QStringList names, const char* description, const char* value = nullptr) {
    return value ? QCommandLineOption(names, QString::fromUtf8(description),
                                      QString::fromLatin1(value))
                 : QCommandLineOption(names, QString::fromUtf8(description));
}

enum Index { KeepFolders, Name, Update, NoClobber, DryRun, Quality, Bitrate, Id3, FilesFrom, Nul };

std::expected<int, QString> numberIn(const QCommandLineParser& parser, const QString& name,
                                     int least, int most) {
    bool ok = false;
    const QString text = parser.value(name);
    const int value = text.toInt(&ok);
    if (!ok || value < least || value > most)
        return std::unexpected(u"--" + name + u" needs a whole number from " +
                               QString::number(least) + u" to " + QString::number(most) +
                               u", not \"" + text + u'"');
    return value;
}

// What lame is told: a VBR quality, or a constant bit rate.
std::expected<std::optional<QString>, QString> lameOptionsIn(const QCommandLineParser& parser) {
    const bool quality = parser.isSet(QStringLiteral("quality"));
    const bool bitrate = parser.isSet(QStringLiteral("bitrate"));
    if (quality && bitrate)
        return std::unexpected(QStringLiteral(
            "--quality (variable bit rate) and --bitrate (constant bit rate) exclude each other"));
    if (quality) {
        const auto level = numberIn(parser, QStringLiteral("quality"), 0, 9);
        if (!level)
            return std::unexpected(level.error());
        return u"-V " + QString::number(*level);
    }
    if (bitrate) {
        const auto kbps = numberIn(parser, QStringLiteral("bitrate"), 32, 320);
        if (!kbps)
            return std::unexpected(kbps.error());
        if (!isConstantBitrate(*kbps))
            return std::unexpected(
                u"--bitrate " + QString::number(*kbps) +
                u" is not a bit rate of MP3: use 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, "
                u"224, 256 or 320");
        return u"-b " + QString::number(*kbps) + u" --cbr";
    }
    return std::nullopt;
}

std::expected<std::optional<QString>, QString> id3VersionIn(const QCommandLineParser& parser) {
    if (!parser.isSet(QStringLiteral("id3")))
        return std::nullopt;
    const QString version = parser.value(QStringLiteral("id3"));
    if (version != u"2.3" && version != u"2.4")
        return std::unexpected(u"--id3 needs 2.3 or 2.4, not \"" + version + u'"');
    return version;
}

std::expected<OnClash, QString> onClashIn(const QCommandLineParser& parser) {
    if (!parser.isSet(QStringLiteral("on-clash")))
        return OnClash::Refuse;
    const QString rule = parser.value(QStringLiteral("on-clash"));
    if (rule == u"refuse")
        return OnClash::Refuse;
    if (rule == u"number")
        return OnClash::Number;
    return std::unexpected(u"--on-clash needs refuse or number, not \"" + rule + u'"');
}

std::expected<ExistingMp3, QString> existingRuleIn(const QCommandLineParser& parser) {
    const bool update = parser.isSet(QStringLiteral("update"));
    const bool keep = parser.isSet(QStringLiteral("no-clobber"));
    if (update && keep)
        return std::unexpected(QStringLiteral("--update and --no-clobber exclude each other"));
    return update ? ExistingMp3::Update : keep ? ExistingMp3::Keep : ExistingMp3::Replace;
}

} // namespace

bool isConstantBitrate(int kbps) {
    constexpr std::array<int, 14> kRates{32,  40,  48,  56,  64,  80,  96,
                                         112, 128, 160, 192, 224, 256, 320};
    return std::find(kRates.begin(), kRates.end(), kbps) != kRates.end();
}

const std::vector<QCommandLineOption>& libraryOptions() {
    static const std::vector<QCommandLineOption> options{
        option({QStringLiteral("k"), QStringLiteral("keep-folders")},
               "Keep the library's folders: FOLDER/a/b/x.ogg becomes a/b/x.mp3 in the output "
               "folder (a file named directly goes to the output folder itself, a listed one "
               "keeps its folder below the current one). Every name is made safe for FAT32 and "
               "exFAT, as with --name."),
        option({QStringLiteral("name")},
               "Name each MP3 by <pattern> below the output folder, from the tags: {artist}, "
               "{albumartist}, {album}, {title}, {track}, {disc}, {date}, {year}, {genre}, "
               "{folder}, {name}; \"/\" makes folders (with -k, below the file's own folder). "
               "Every name is made safe for FAT32 and exFAT.",
               "pattern"),
        option({QStringLiteral("u"), QStringLiteral("update")},
               "Convert a file only when its MP3 is missing, or was made from another state of "
               "the file or with other settings (as the output folder's record tells; an MP3 "
               "the record does not know: when it is older than the file)."),
        option({QStringLiteral("n"), QStringLiteral("no-clobber")},
               "Never replace an MP3 that is already there."),
        option({QStringLiteral("dry-run")},
               "Print each file with the MP3 it would become, and convert nothing (with --delete, "
               "also the MP3 files that would be removed)."),
        option({QStringLiteral("on-clash")},
               "When two inputs would make one MP3 (names that differ only in case on a stick, "
               "tags that give one name), or the output folder's record gives the name to "
               "another source: refuse (default: the later input is reported) or number (its "
               "MP3 becomes \"Title (2).mp3\").",
               "refuse|number"),
        option({QStringLiteral("delete")},
               "After the run, remove the MP3 files the output folder's record says this program "
               "made whose source is gone or now has its MP3 under another name, and the "
               "folders that leaves empty; files the program did not make or that changed since "
               "are never touched. Only sources below this run's folders and files count, and "
               "only when all of them could be read."),
        option({QStringLiteral("max-delete")},
               "Remove at most <n> MP3 files with --delete; the run fails when more would go.",
               "n"),
        option({QStringLiteral("quality")},
               "Variable bit rate quality <n>, 0 (best) to 9 (default: 2).", "n"),
        option({QStringLiteral("bitrate")},
               "Constant bit rate of <kbps> kbit/s, 32 to 320, for players that need one.", "kbps"),
        option({QStringLiteral("threads")},
               "Encode one file on at most <n> threads, 1 to 256 (default: the cores each job "
               "gets; a long file is encoded in segments on its threads).",
               "n"),
        option({QStringLiteral("id3")},
               "Write ID3v2 tags of <version> 2.4 (default) or 2.3 (for car stereos and older "
               "players).",
               "version"),
        option({QStringLiteral("files-from")},
               "Convert the files listed in <list> as well, one a line (- for standard input).",
               "list"),
        option({QStringLiteral("0"), QStringLiteral("null")},
               "The list's names end with a NUL byte, as find -print0 writes them."),
    };
    return options;
}

std::expected<void, QString> readLibraryOptions(const QCommandLineParser& parser,
                                                BatchOptions& options) {
    options.keepFolders = parser.isSet(QStringLiteral("keep-folders"));
    options.dryRun = parser.isSet(QStringLiteral("dry-run"));
    options.nulSeparated = parser.isSet(QStringLiteral("null"));
    options.deleteStale = parser.isSet(QStringLiteral("delete"));
    if (parser.isSet(QStringLiteral("max-delete"))) {
        const auto most = numberIn(parser, QStringLiteral("max-delete"), 0, 1'000'000'000);
        if (!most)
            return std::unexpected(most.error());
        options.maxDelete = *most;
    }
    if (parser.isSet(QStringLiteral("name"))) {
        const QString pattern = parser.value(QStringLiteral("name"));
        if (const auto parsed = NamePattern::parse(pattern); !parsed)
            return std::unexpected(parsed.error());
        options.namePattern = pattern;
    }
    if (parser.isSet(QStringLiteral("files-from")))
        options.filesFrom = parser.value(QStringLiteral("files-from"));
    else if (options.nulSeparated)
        return std::unexpected(QStringLiteral("-0 works with --files-from only"));
    const auto existing = existingRuleIn(parser);
    const auto lame = lameOptionsIn(parser);
    const auto id3 = id3VersionIn(parser);
    const auto onClash = onClashIn(parser);
    for (const QString* error :
         {existing ? nullptr : &existing.error(), lame ? nullptr : &lame.error(),
          id3 ? nullptr : &id3.error(), onClash ? nullptr : &onClash.error()})
        if (error)
            return std::unexpected(*error);
    options.onClash = *onClash;
    options.existing = *existing;
    options.lameOptions = *lame;
    options.id3Version = *id3;
    if (parser.isSet(QStringLiteral("threads"))) {
        const auto threads = numberIn(parser, QStringLiteral("threads"), 1, 256);
        if (!threads)
            return std::unexpected(threads.error());
        options.threads = QString::number(*threads);
    }
    return {};
}

QString libraryExamples() {
    return QStringLiteral(
        "\nExamples:\n"
        "  varomel -b -k -o ~/mp3 ~/Music                  keep the library's folders\n"
        "  varomel -b -u -k -o ~/mp3 ~/Music               again later: only new or changed files\n"
        "  varomel -b -u --delete -k -o /mnt/s ~/Music     a mirror: gone sources' MP3s go too\n"
        "  varomel -b -n -o /media/stick song.ogg          never replace an MP3 on the stick\n"
        "  varomel -b --name '{artist}/{album}/{track} {title}' -o /media/stick ~/Music\n"
        "  varomel -b --dry-run --name '{albumartist}/{year} {album}/{title}' -o out ~/Music\n"
        "  varomel -b -e ogg,oga,opus -o out ~/Music       several extensions\n"
        "  varomel -b --quality 0 -o out a.ogg             best variable bit rate\n"
        "  varomel -b --bitrate 128 -o out a.ogg           constant 128 kbit/s\n"
        "  varomel -b --id3 2.3 -o out a.ogg               tags older players read\n"
        "  cd ~/Music && find . -newer stamp -name '*.ogg' -print0 |\n"
        "      varomel -b -0 --files-from - -k -o ~/mp3\n");
}

} // namespace varomel

#pragma once

#include "batch/CommandLine.h"

#include <expected>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <vector>

namespace varomel {

// The batch options for converting a music library: where the MP3 files go (--keep-folders,
// --name), which are made again (--update, --no-clobber), how they are encoded (--quality,
// --bitrate, --id3), where the inputs come from (--files-from, -0), and --dry-run.
const std::vector<QCommandLineOption>& libraryOptions();

// Checks and reads them into `options`; a usage error comes back as its text.
std::expected<void, QString> readLibraryOptions(const QCommandLineParser& parser,
                                                BatchOptions& options);

// The examples the usage text ends with.
QString libraryExamples();

// The bit rates lame encodes at constant rate (MPEG-1 Layer III).
bool isConstantBitrate(int kbps);

} // namespace varomel

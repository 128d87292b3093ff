#include "convert/Destination.h"

#include "base/PathHelpers.h"
#include "platform/files/PathSeparator.h"

namespace varomel {

Result<QString> destinationFor(const QString& outputFolderText, const QString& inputPath) {
    // Emptied during a run: the MP3 would land in the root folder.
    if (outputFolderText.isEmpty())
        return fail(FailureNumber::PathFileAccess,
                    u"Cannot save the MP3 file of " + inputPath + u": no output folder is given");
    const Result<QString> baseName = stripExtension(fileNameOf(inputPath));
    if (!baseName)
        return fail(baseName.error().number,
                    u"Cannot name the MP3 file for " + inputPath + u": " +
                        (baseName.error().number == FailureNumber::Overflow
                             ? QStringLiteral("its file name is too long")
                             : QStringLiteral("its file name has no extension")));
    return joinPath(outputFolderText, *baseName + u".mp3");
}

} // namespace varomel

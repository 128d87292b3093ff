/*
 * Finds the first listed file of the Splash folder under the program folder and reads it into an
 * image.
 */
#include "splash/SplashPicture.h"

#include "platform/files/DirectoryListing.h"
#include "platform/files/PathSeparator.h"

#include <QImageReader>

namespace varomel {

namespace {
constexpr auto kSplashFolder = "Splash";
} // namespace

std::optional<QString> firstSplashFile(const QString& appDir) {
    const QString folder = joinPath(appDir, QString::fromLatin1(kSplashFolder));
    // Mask 0: plain files only, in the program's one listing order.
    const Result<QList<DirectoryEntry>> entries = listDirectory(folder, QStringLiteral("*.*"), 0);
    // A failed listing, such as a missing folder, and an empty one both give nothing, so the
    // caller cannot tell them apart.
    if (!entries || entries->isEmpty())
        return std::nullopt;
    return joinPath(folder, entries->first().name);
}

Result<QImage> loadSplashPicture(const QString& path) {
    QImageReader reader(path);
    QImage picture = reader.read();
    // A null image means the read failed, and the reader's error string then says why.
    if (picture.isNull())
        return fail(FailureNumber::InvalidPicture,
                    QStringLiteral("The splash picture %1 cannot be shown: %2.")
                        .arg(path, reader.errorString()));
    return picture;
}

} // namespace varomel

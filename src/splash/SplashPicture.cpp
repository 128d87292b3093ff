/*
 * Picks the first plain file in the Splash folder under the given directory by a case-blind order
 * and loads it as an image. A picture that cannot be read becomes a failure that names the path
 * and the reader's reason.
 */
#include "splash/SplashPicture.h"

#include "platform/PathSeparator.h"

#include <algorithm>
#include <QDir>
#include <QImageReader>

namespace varomel {

namespace {
constexpr auto kSplashFolder = "Splash";
constexpr qint32 kInvalidPicture = 481;
} // namespace

// Case-blind first, code units second: "apple" lists before "Banana" because "APPLE" < "BANANA";
// for "b" and "B" the uppercased forms tie, so "B" comes first.
bool listsBefore(const QString& a, const QString& b) {
    const int blind = QString::compare(a.toUpper(), b.toUpper(), Qt::CaseSensitive);
    return blind != 0 ? blind < 0 : a < b;
}

std::optional<QString> firstSplashFile(const QString& appDir) {
    const QString folder = joinPath(appDir, QString::fromLatin1(kSplashFolder));
    // Without QDir::Hidden and QDir::System the listing keeps plain, visible files only.
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Unsorted);
    // On an empty folder, or one that is missing, min_element returns end and no file is chosen.
    const auto first = std::ranges::min_element(names, listsBefore);
    if (first == names.end())
        return std::nullopt;
    return joinPath(folder, *first);
}

Result<QImage> loadSplashPicture(const QString& path) {
    QImageReader reader(path);
    QImage picture = reader.read();
    // A null image covers both an unreadable file and an unknown format; errorString supplies the
    // reason.
    if (picture.isNull())
        return fail(kInvalidPicture, QStringLiteral("The splash picture %1 cannot be shown: %2.")
                                         .arg(path, reader.errorString()));
    return picture;
}

} // namespace varomel

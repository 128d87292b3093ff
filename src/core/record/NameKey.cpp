#include "record/NameKey.h"

#include "platform/DirectoryListing.h"
#include "platform/FileKind.h"
#include "platform/NativePath.h"

#include <QDir>
#include <QFileInfo>
#include <sys/vfs.h>

namespace varomel {

namespace {

// The magic numbers statfs gives for file systems that take names case-blind.
constexpr long kMsdosMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;
constexpr long kNtfsMagic = 0x5346544e;
constexpr long kFuseMagic = 0x65735546;

QString nearestExistingFolder(const QString& folder) {
    QString candidate = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    while (fileKind(candidate) != FileKind::Folder && candidate != u"/")
        candidate = QFileInfo(candidate).path();
    return candidate;
}

bool typeFoldsCase(const QString& folder) {
    struct statfs info {};
    if (::statfs(nativeBytes(folder).constData(), &info) != 0)
        return false;
    const long type = long(info.f_type);
    return type == kMsdosMagic || type == kExfatMagic || type == kNtfsMagic || type == kFuseMagic;
}

} // namespace

NameComparison probeNameComparison(const QString& outputFolder) {
    const QString folder = nearestExistingFolder(outputFolder);
    const std::optional<bool> normalizes = folderNormalizesNames(folder);
    if (!normalizes)
        return {typeFoldsCase(folder), false};
    return {folderFoldsCase(folder), *normalizes};
}

NameComparison nameComparisonByType(const QString& outputFolder) {
    return {typeFoldsCase(nearestExistingFolder(outputFolder)), false};
}

QString nameKey(const QString& relativePath, NameComparison comparison) {
    QString key = QDir::cleanPath(relativePath);
    if (comparison.normalizes)
        key = key.normalized(QString::NormalizationForm_C);
    if (comparison.foldsCase)
        key = key.toCaseFolded();
    return key;
}

} // namespace varomel

/*
 * Cleans the path first, so "a//b/./c" and "a/b/c" share a key, then composes and folds case only
 * as the comparison asks.
 */
#include "record/NameKey.h"

#include <QDir>

namespace varomel {

QString nameKey(const QString& relativePath, NameComparison comparison) {
    QString key = QDir::cleanPath(relativePath);
    if (comparison.normalizes)
        key = key.normalized(QString::NormalizationForm_C);
    if (comparison.foldsCase)
        key = key.toCaseFolded();
    return key;
}

} // namespace varomel

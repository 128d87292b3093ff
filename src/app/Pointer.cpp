/*
 * Turns a picture file into a cursor whose hot spot is its top-left corner.
 */
#include "app/Pointer.h"

#include <QPixmap>

namespace varomel {

Result<QCursor> loadPointerPicture(const QString& path) {
    const QPixmap picture(path);
    if (picture.isNull())
        return fail(481, QStringLiteral("Invalid picture: %1").arg(path));
    return QCursor(picture, 0, 0);
}

} // namespace varomel

#pragma once

#include "platform/Failure.h"

#include <QCursor>
#include <QString>

namespace varomel {

// Loads a cursor file as the window's custom pointer picture.
Result<QCursor> loadPointerPicture(const QString& path);

} // namespace varomel

#pragma once

#include "platform/Failure.h"

#include <optional>
#include <QImage>
#include <QString>

namespace varomel {

// The first name a listing of the folder "Splash" beside the program yields, as a full path.
// The listing holds plain files only (no folders, hidden files, devices or pipes) and runs in
// the order a Windows folder lists its names: by name, case-blind. The extension does not
// matter. Nothing when the folder is missing or holds no plain file.
std::optional<QString> firstSplashFile(const QString& appDir);

// Loads the splash picture; a failure names the file and says what is wrong.
Result<QImage> loadSplashPicture(const QString& path);

} // namespace varomel

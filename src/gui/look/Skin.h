#pragma once

#include "platform/Failure.h"

#include <optional>
#include <QString>

class QWidget;

namespace varomel {

class SkinEngine;

// The skin file beside the program, "x/o.cjs", when it is there as a plain file (not hidden,
// not a folder, device or pipe).
std::optional<QString> findSkinFile(const QString& appDir);

// With a skin file beside the program: turns the window and its frames, labels, check boxes
// and option buttons to the button-face colour, then hands the file to the skin engine with
// its five calls. Without one nothing changes. When the skin engine rejects the file, the
// window gets its plain look back and the failure names the file.
Result<> applySkin(QWidget& window, const QString& appDir, SkinEngine& skinFramework);

} // namespace varomel

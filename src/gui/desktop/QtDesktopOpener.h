#pragma once

#include "platform/desktop/DesktopOpener.h"

namespace varomel {

// The desktop's own opener, through Qt.
class QtDesktopOpener final : public DesktopOpener {
public:
    bool open(const QUrl& url) override;
};

} // namespace varomel

#pragma once

#include <QUrl>

namespace varomel {

// Hands a web address, folder or document to the desktop's opener (the browser, the file
// manager); the program does not wait for what it starts.
class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;
    virtual bool open(const QUrl& url) = 0;
};

} // namespace varomel

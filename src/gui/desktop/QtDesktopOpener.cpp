/*
 * Hands a URL to Qt's desktop services and returns whether it opened.
 */
#include "desktop/QtDesktopOpener.h"

#include <QDesktopServices>

namespace varomel {

bool QtDesktopOpener::open(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

} // namespace varomel

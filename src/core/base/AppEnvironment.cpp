/*
 * Path defaults for the environment: a per-user data folder under the generic data location, and
 * names resolved beside the program.
 */
#include "base/AppEnvironment.h"

#include "platform/files/PathSeparator.h"

#include <QStandardPaths>

namespace varomel {

QString defaultUserDataFolder() {
    return joinPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                    QStringLiteral("Varomel"));
}

QString AppEnvironment::besideProgram(const QString& name) const {
    return joinPath(appDir, name);
}

} // namespace varomel

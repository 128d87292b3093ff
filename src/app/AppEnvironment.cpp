/*
 * Resolves a name against the program's folder through joinPath.
 */
#include "app/AppEnvironment.h"

#include "platform/PathSeparator.h"

namespace varomel {

QString AppEnvironment::besideProgram(const QString& name) const {
    return joinPath(appDir, name);
}

} // namespace varomel

/*
 * Skin step of start-up: returns success without reading form or environment.
 */
#include "app/Skin.h"

namespace varomel {

Result<> ApplySkin(Form1&, AppEnvironment&) {
    return {};
}

} // namespace varomel

#pragma once

#include <string_view>

namespace varomel::tags {

// The MIME type of a picture by its first bytes: JPEG, PNG, GIF, WebP or BMP, the kinds
// players show; empty for anything else (whatever its declared type says).
std::string_view imageMimeOf(std::string_view bytes);

} // namespace varomel::tags

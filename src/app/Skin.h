#pragma once

#include "platform/Failure.h"

namespace varomel {

class Form1;
struct AppEnvironment;

// Restyles the window with the skin file beside the program, when there is one.
Result<> ApplySkin(Form1& form, AppEnvironment& env);

} // namespace varomel

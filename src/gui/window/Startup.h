#pragma once

#include "platform/Failure.h"

#include <QCoro/QCoroTask>

namespace varomel {

class Form1;
struct AppEnvironment;

// The window's load sequence: skin, position, caption, icon, pointer picture, the home-page
// visit, the splash screen, the queue's column and the output folder, in this order. The
// window is shown by the caller once it succeeds; a failure ends the start.
QCoro::Task<Result<>> loadWindow(Form1& form, AppEnvironment& env);

// The text of the message that ends a start that failed.
QString runTimeErrorText(const Failure& failure);

// Tells the user once, clearly, when the settings cannot be saved; the program keeps working.
void warnOnceWhenSettingsCannotBeSaved(AppEnvironment& env);

} // namespace varomel

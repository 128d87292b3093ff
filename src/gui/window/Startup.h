#pragma once

#include "platform/Failure.h"

#include <QCoro/QCoroTask>

namespace varomel {

class Form1;
struct AppEnvironment;

// Names the application "Varomel". Only the name is set: a display name would make Qt append
// it to every window title, and each box and dialog has a title of its own.
void nameApplication();

// The window's load sequence: skin, position, caption, icon, pointer picture, the home-page
// visit, the splash screen, the queue's column and the output folder, in this order. The
// window is shown by the caller once it succeeds; a failure ends the start.
QCoro::Task<Result<>> loadWindow(Form1& form, AppEnvironment& env);

// The text of the message that ends a start that failed.
QString runTimeErrorText(const Failure& failure);

// Tells the user once, clearly, when the settings cannot be saved; the program keeps working.
void warnOnceWhenSettingsCannotBeSaved(AppEnvironment& env);

} // namespace varomel

#pragma once

#include <QCoro/QCoroTask>

namespace varomel {

struct AppEnvironment;

// Shows the start-up picture for a few seconds unless the user switched it off.
QCoro::Task<> SplashShow(AppEnvironment& env);

} // namespace varomel

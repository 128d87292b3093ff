/*
 * A coroutine, taking the environment, that finishes at once with no effect.
 */
#include "splash/Splash.h"

namespace varomel {

QCoro::Task<> SplashShow(AppEnvironment&) {
    co_return;
}

} // namespace varomel

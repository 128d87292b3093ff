/*
 * A coroutine handler that finishes at once and leaves both arguments untouched.
 */
#include "queue/AddFolder.h"

namespace varomel {

QCoro::Task<> PushButton3_Click(MainWindow&, AppEnvironment&) {
    co_return;
}

} // namespace varomel

/*
 * A handler, taking the window and the environment, that returns without doing anything.
 */
#include "samples/SampleLoader.h"

namespace varomel {

void PushButton8_Click(MainWindow&, AppEnvironment&) {}

} // namespace varomel

#pragma once

#include <QtGlobal>

namespace varomel {

// True while the process group `group` holds a process that still runs. `kill(-group, 0)`
// answers first; only when it finds members are they looked at one by one, since a process
// that has ended but that nobody has reaped yet (a zombie: an orphan whose new parent does not
// reap, as in some containers) still counts for `kill` but can no longer do anything.
bool processGroupRuns(qint64 group);

} // namespace varomel

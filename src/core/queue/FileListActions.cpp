#include "queue/FileListActions.h"

#include "queue/FileQueue.h"

namespace varomel {

void PushButton7_Click(FileQueue& queue) {
    // Clearing cannot fail, so the handler's report has nothing to show here.
    queue.ClearList();
}

} // namespace varomel

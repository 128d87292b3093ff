#include "queue/FileListActions.h"

#include "queue/FileQueue.h"

namespace varomel {

void clearQueue(FileQueue& queue) {
    // Clearing cannot fail, so the handler's report has nothing to show here.
    queue.clear();
}

} // namespace varomel

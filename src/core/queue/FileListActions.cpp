#include "queue/FileListActions.h"

#include "queue/FileQueue.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

namespace varomel {

void RemoveSelected(QAbstractItemView& list, FileQueue& queue) {
    const QItemSelectionModel* selection = list.selectionModel();
    if (selection == nullptr)
        return;
    const QModelIndexList rows = selection->selectedRows();
    if (rows.isEmpty())
        return;
    queue.removeAt(rows.first().row() + 1);
}

void PushButton7_Click(FileQueue& queue) {
    // Clearing cannot fail, so the handler's report has nothing to show here.
    queue.ClearList();
}

} // namespace varomel

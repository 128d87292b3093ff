/*
 * Turns a tree view into a flat, single-selection, drop-only list and turns user input into
 * signals. Delete emits deletePressed, and a drop carrying local files emits filesDropped with
 * their paths. The drag-enter, drag-move and drop handlers all test the drag through
 * droppedLocalFiles, so a drag that the drop would refuse is also refused while it hovers.
 * markedPosition reads the selection model and the current index; the view keeps no queue state of
 * its own.
 */
#include "window/QueueView.h"

#include "platform/files/NativePath.h"

#include <QDragEnterEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>

namespace varomel {

// A URL that is not a local file is skipped, so a mixed drag yields only its local entries; null
// mime data gives an empty list.
QStringList droppedLocalFiles(const QMimeData* data) {
    QStringList paths;
    if (data == nullptr || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        // The path's bytes as the drag source encoded them: not always UTF-8.
        if (url.isLocalFile())
            paths << fromNativeBytes(
                QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
    }
    return paths;
}

namespace {

// A drag (entering, or moving over the list) is taken only when it carries local files.
void acceptWhenCarryingFiles(QDragMoveEvent* event) {
    if (droppedLocalFiles(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

} // namespace

QueueView::QueueView(QWidget* parent) : QTreeView(parent) {
    setRootIsDecorated(false);
    setTextElideMode(Qt::ElideMiddle);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAcceptDrops(true);
    // DropOnly together with setAcceptDrops lets the list take files in but never start a drag of
    // its own rows.
    setDragDropMode(QAbstractItemView::DropOnly);
    setDropIndicatorShown(false);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
}

// The selection wins over the current index: with row 2 selected and the focus on row 4 the result
// is 3; with nothing selected and the focus on row 0 it is 1.
int QueueView::markedPosition() const {
    const QItemSelectionModel* selection = selectionModel();
    const QModelIndexList rows = selection ? selection->selectedRows() : QModelIndexList();
    if (!rows.isEmpty())
        return rows.first().row() + 1;
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() + 1 : 0;
}

void QueueView::keyPressEvent(QKeyEvent* event) {
    // Delete removes the marked row whatever Shift, Ctrl or Alt say.
    if (event->key() == Qt::Key_Delete) {
        Q_EMIT deletePressed();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void QueueView::dragEnterEvent(QDragEnterEvent* event) {
    acceptWhenCarryingFiles(event);
}

void QueueView::dragMoveEvent(QDragMoveEvent* event) {
    acceptWhenCarryingFiles(event);
}

void QueueView::dropEvent(QDropEvent* event) {
    const QStringList paths = droppedLocalFiles(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    Q_EMIT filesDropped(paths);
}

} // namespace varomel

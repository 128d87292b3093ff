#pragma once

#include <QStringList>
#include <QTreeView>

class QMimeData;

namespace varomel {

// The local files a drag carries, in the drag source's order; empty when it carries none.
QStringList droppedLocalFiles(const QMimeData* data);

// The queue's list: one column, no tree decoration, long paths cut in the middle so that
// their file names stay in sight; it reports the Delete key and drops of local files, and
// refuses drags that carry no file list.
class QueueView final : public QTreeView {
    Q_OBJECT

public:
    explicit QueueView(QWidget* parent = nullptr);

    // The 1-based position of the row the list shows marked: the selected row, else the
    // current one (the row with the focus frame); 0 without either.
    int markedPosition() const;

Q_SIGNALS:
    void deletePressed();
    void filesDropped(const QStringList& paths);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

} // namespace varomel

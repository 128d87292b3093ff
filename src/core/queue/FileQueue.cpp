/*
 * A list model over plain strings whose public positions count from 1, each mapped to model row
 * position - 1. Every change is wrapped in the model's begin and end calls, so attached views
 * update as rows are added, removed or cleared.
 */
#include "queue/FileQueue.h"

#include "platform/files/NativePath.h"

namespace varomel {

FileQueue::FileQueue(QObject* parent) : QAbstractListModel(parent) {}

void FileQueue::addRow(const QString& path) {
    const int row = count();
    // The new row's index is the old count, so it always goes at the end.
    beginInsertRows({}, row, row);
    m_rows.append(path);
    endInsertRows();
}

void FileQueue::clear() {
    // An empty queue returns early, so views see no reset for nothing.
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

bool FileQueue::removeAt(int position) {
    // Position 1 is row 0; positions 0 and count() + 1 are refused.
    if (position < 1 || position > count())
        return false;
    beginRemoveRows({}, position - 1, position - 1);
    m_rows.removeAt(position - 1);
    endRemoveRows();
    return true;
}

QString FileQueue::rowText(int position) const {
    return position >= 1 && position <= count() ? m_rows.at(position - 1) : QString();
}

void FileQueue::setColumnHeader(const QString& header) {
    m_header = header;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, 0);
}

int FileQueue::rowCount(const QModelIndex& parent) const {
    // A valid parent would ask for children, and a flat list has none.
    return parent.isValid() ? 0 : count();
}

QVariant FileQueue::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count())
        return {};
    // A name that is not UTF-8 shows its odd bytes escaped; the row keeps them.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return displayPath(m_rows.at(index.row()));
    return {};
}

QVariant FileQueue::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_header;
    return {};
}

} // namespace varomel

#pragma once

#include <QAbstractListModel>
#include <QStringList>

namespace varomel {

// The queue of input files: one row per file, in order of addition, addressed from 1. A row's
// only datum is its text, kept exactly as the adder built it; duplicates are allowed.
class FileQueue final : public QAbstractListModel {
    Q_OBJECT

public:
    explicit FileQueue(QObject* parent = nullptr);

    void addRow(const QString& path);
    void clear();
    // Removes the row at a 1-based position; false when there is no such row.
    bool removeAt(int position);

    int count() const { return static_cast<int>(m_rows.size()); }
    // The text of the row at a 1-based position; empty when there is no such row.
    QString rowText(int position) const;

    // The list's single column, created once while the window loads.
    void setColumnHeader(const QString& header);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList m_rows;
    QString m_header;
};

} // namespace varomel

#pragma once

#include <QDialog>
#include <QPersistentModelIndex>

class QFileSystemModel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace varomel {

// The folder browser: the caller's prompt as text above a tree of the file system's
// folders, a path field that the tree fills and the user may type into, OK and Cancel.
// It opens at the start folder, chosen in the tree and scrolled into sight; without one
// nothing is preselected. OK accepts only an existing folder.
class FolderBrowserDialog final : public QDialog {
    Q_OBJECT

public:
    FolderBrowserDialog(const QString& prompt, const QString& startFolder,
                        QWidget* parent = nullptr);

    // The folder the path field names: absolute, without a trailing separator except at the
    // root; empty while it names no folder.
    QString chosenFolder() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showFolderOf(const QModelIndex& index);
    void keepStartInSight();
    void allowOkForFolders();
    void openAt(const QString& folder);

    QFileSystemModel* m_model;
    QTreeView* m_tree;
    QLineEdit* m_path;
    QPushButton* m_ok;
    QPersistentModelIndex m_start; // the start folder, while it is in the tree
};

} // namespace varomel

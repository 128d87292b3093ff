#include "desktop/FolderBrowserDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace varomel {

namespace {

constexpr int kWidth = 420;
constexpr int kHeight = 440;

QFileSystemModel* folderModel(QObject* parent) {
    auto* model = new QFileSystemModel(parent);
    model->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
    model->setRootPath(QDir::rootPath());
    return model;
}

QTreeView* folderTree(QFileSystemModel* model, QWidget* parent) {
    auto* tree = new QTreeView(parent);
    tree->setObjectName(QStringLiteral("folders"));
    tree->setModel(model);
    tree->setHeaderHidden(true);
    for (int column = 1; column < model->columnCount(); ++column)
        tree->hideColumn(column);
    return tree;
}

} // namespace

FolderBrowserDialog::FolderBrowserDialog(const QString& prompt, const QString& startFolder,
                                         QWidget* parent)
    : QDialog(parent), m_model(folderModel(this)), m_tree(folderTree(m_model, this)),
      m_path(new QLineEdit(this)) {
    setWindowTitle(prompt);
    resize(kWidth, kHeight);
    auto* promptText = new QLabel(prompt, this);
    promptText->setObjectName(QStringLiteral("prompt"));
    promptText->setWordWrap(true);
    m_path->setObjectName(QStringLiteral("path"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(promptText);
    layout->addWidget(m_tree, 1);
    layout->addWidget(m_path);
    layout->addWidget(buttons);

    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &FolderBrowserDialog::showFolderOf);
    connect(m_path, &QLineEdit::textChanged, this, &FolderBrowserDialog::allowOkForFolders);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    allowOkForFolders();
    // The tree would make its first folder current on taking the focus: nothing is chosen
    // until the user picks or types a folder.
    m_path->setFocus();
    m_tree->expand(m_model->index(QDir::rootPath()));
    if (!startFolder.isEmpty())
        openAt(startFolder);
}

// The folder becomes the tree's current one, its parents open. It is brought into sight
// once the dialog shows and again as the folders around it are read (in the background,
// each pushing it further down), until the user moves elsewhere.
void FolderBrowserDialog::openAt(const QString& folder) {
    const QModelIndex index = m_model->index(folder);
    if (!index.isValid())
        return;
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        m_tree->expand(parent);
    m_tree->setCurrentIndex(index);
    m_start = index;
    connect(m_model, &QFileSystemModel::rowsInserted, this, &FolderBrowserDialog::keepStartInSight,
            Qt::QueuedConnection);
    connect(m_model, &QFileSystemModel::layoutChanged, this, &FolderBrowserDialog::keepStartInSight,
            Qt::QueuedConnection);
}

void FolderBrowserDialog::keepStartInSight() {
    if (m_start.isValid() && m_tree->currentIndex() == m_start)
        m_tree->scrollTo(m_start, QAbstractItemView::PositionAtCenter);
}

void FolderBrowserDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Laid out only now: before, the tree did not know how much of itself shows.
    QMetaObject::invokeMethod(this, &FolderBrowserDialog::keepStartInSight, Qt::QueuedConnection);
}

QString FolderBrowserDialog::chosenFolder() const {
    const QString typed = m_path->text();
    if (typed.isEmpty() || !QFileInfo(typed).isDir())
        return {};
    return QDir::cleanPath(QFileInfo(typed).absoluteFilePath());
}

void FolderBrowserDialog::showFolderOf(const QModelIndex& index) {
    if (index.isValid())
        m_path->setText(m_model->filePath(index));
}

void FolderBrowserDialog::allowOkForFolders() {
    m_ok->setEnabled(!chosenFolder().isEmpty());
}

} // namespace varomel

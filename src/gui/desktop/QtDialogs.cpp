#include "desktop/QtDialogs.h"

#include "desktop/FolderBrowserDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QtMath>

namespace varomel {

namespace {

// A window manager draws a box's title in a bold face beside its own title-bar buttons (an
// icon, minimise, maximise, close) and cuts the title short when it does not fit; Qt sizes
// a box for its text and buttons alone, so a short message like "Done." loses its title.
constexpr int kTitleBarButtonsWidth = 120;
constexpr double kTitleFaceAllowance = 1.25; // title faces run larger than a box's text

int widthShowingTitle(const QWidget& box) {
    QFont face = box.font();
    face.setBold(true);
    const double title = QFontMetricsF(face).horizontalAdvance(box.windowTitle());
    return qCeil(title * kTitleFaceAllowance) + kTitleBarButtonsWidth;
}

// A message box fixes its size from its layout's minimum each time it is shown, so the
// width goes in as a strut across the layout's first row, which adds no height.
void keepTitleShown(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr)
        return;
    grid->addItem(
        new QSpacerItem(widthShowingTitle(box), 0, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, 0,
        1, grid->columnCount());
}

// An input box's layout sets its minimum size from the controls, so the width goes to the
// prompt above the text field.
void keepTitleShown(QInputDialog& box) {
    if (auto* prompt = box.findChild<QLabel*>())
        prompt->setMinimumWidth(widthShowingTitle(box));
}

} // namespace

QString displayText(const QString& text) {
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    return shown;
}

QString toQtFilter(const QString& pipeFilter) {
    const QStringList parts = pipeFilter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // Qt reads the patterns from the parentheses of the description.
        const QString& description = parts[i];
        filters << (description.contains(u'(') ? description
                                               : description + u" (" + parts[i + 1] + u')');
    }
    return filters.join(QStringLiteral(";;"));
}

QString QtDialogs::titleOrAppName(const QString& title) const {
    return title.isEmpty() ? QApplication::applicationName() : title;
}

BoxAnswer QtDialogs::messageBox(const QString& text, const QString& title, int style) {
    QMessageBox box(m_owner);
    box.setWindowTitle(titleOrAppName(title));
    box.setText(displayText(text));
    if (style == BoxStyle::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setIcon(style == BoxStyle::OkWarning ? QMessageBox::Warning : QMessageBox::NoIcon);
    }
    keepTitleShown(box);
    const int pressed = box.exec();
    if (style != BoxStyle::YesNo)
        return BoxAnswer::Ok;
    return pressed == QMessageBox::Yes ? BoxAnswer::Yes : BoxAnswer::No;
}

QString QtDialogs::inputBox(const QString& prompt, const QString& title,
                            const QString& defaultAnswer) {
    QInputDialog box(m_owner);
    box.setWindowTitle(titleOrAppName(title));
    box.setLabelText(displayText(prompt));
    box.setTextValue(defaultAnswer);
    keepTitleShown(box);
    return box.exec() == QDialog::Accepted ? box.textValue() : QString();
}

QStringList QtDialogs::openFileNames(const QString& title, const QString& filter,
                                     const QString& startFolder) {
    return QFileDialog::getOpenFileNames(m_owner, title, startFolder, toQtFilter(filter));
}

QString QtDialogs::existingFolder(const QString& prompt, const QString& startFolder) {
    FolderBrowserDialog dialog(prompt, startFolder, m_owner);
    return dialog.exec() == QDialog::Accepted ? dialog.chosenFolder() : QString();
}

} // namespace varomel

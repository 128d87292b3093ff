#include "desktop/QtDialogs.h"

#include "desktop/FolderBrowserDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace varomel {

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
    const int pressed = box.exec();
    if (style != BoxStyle::YesNo)
        return BoxAnswer::Ok;
    return pressed == QMessageBox::Yes ? BoxAnswer::Yes : BoxAnswer::No;
}

QString QtDialogs::inputBox(const QString& prompt, const QString& title,
                            const QString& defaultAnswer) {
    bool accepted = false;
    const QString answer =
        QInputDialog::getText(m_owner, titleOrAppName(title), displayText(prompt),
                              QLineEdit::Normal, defaultAnswer, &accepted);
    return accepted ? answer : QString();
}

QStringList QtDialogs::openFileNames(const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileNames(m_owner, title, QString(), toQtFilter(filter));
}

QString QtDialogs::existingFolder(const QString& prompt) {
    FolderBrowserDialog dialog(prompt, m_owner);
    return dialog.exec() == QDialog::Accepted ? dialog.chosenFolder() : QString();
}

} // namespace varomel

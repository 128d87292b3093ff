/*
 * Records each dialog call's question and answers it from the matching queue, falling back to a
 * fixed answer when the queue is empty.
 */
#include "ScriptedDialogs.h"

namespace varomel::test {

BoxAnswer ScriptedDialogs::messageBox(const QString& text, const QString& title, int style) {
    // The box is recorded before onBox runs and before an answer is taken, so the callback can
    // queue the answer for this very box.
    boxes.append({text, title, style});
    if (onBox)
        onBox(boxes.last());
    if (!boxAnswers.isEmpty())
        return boxAnswers.dequeue();
    // With no queued answer a Yes/No box gets No and any other style gets Ok.
    return style == BoxStyle::YesNo ? BoxAnswer::No : BoxAnswer::Ok;
}

QString ScriptedDialogs::inputBox(const QString& prompt, const QString&, const QString&) {
    prompts << prompt;
    // An empty queue gives a null string, as a cancelled input box would.
    return inputAnswers.isEmpty() ? QString() : inputAnswers.dequeue();
}

QStringList ScriptedDialogs::openFileNames(const QString& title, const QString&,
                                           const QString& startFolder) {
    prompts << title;
    fileStartFolders << startFolder;
    return fileSelections.isEmpty() ? QStringList() : fileSelections.dequeue();
}

QString ScriptedDialogs::existingFolder(const QString& prompt, const QString& startFolder) {
    prompts << prompt;
    startFolders << startFolder;
    return folderAnswers.isEmpty() ? QString() : folderAnswers.dequeue();
}

QStringList ScriptedDialogs::boxTexts() const {
    QStringList texts;
    for (const ShownBox& box : boxes)
        texts << box.text;
    return texts;
}

} // namespace varomel::test

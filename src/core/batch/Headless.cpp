#include "batch/Headless.h"

#include "queue/FileQueue.h"

#include <cstdio>

namespace varomel {

HeadlessWindow::HeadlessWindow() : m_queue(new FileQueue(this)) {}

BoxAnswer TerminalDialogs::messageBox(const QString& text, const QString&, int style) {
    std::fprintf(stderr, "varomel: %s\n", qUtf8Printable(text));
    return style == BoxStyle::YesNo ? BoxAnswer::Yes : BoxAnswer::Ok;
}

QString TerminalDialogs::inputBox(const QString&, const QString&, const QString& defaultAnswer) {
    return defaultAnswer;
}

QStringList TerminalDialogs::openFileNames(const QString&, const QString&, const QString&) {
    return {};
}

QString TerminalDialogs::existingFolder(const QString&, const QString&) {
    return {};
}

} // namespace varomel

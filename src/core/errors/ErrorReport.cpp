/*
 * Builds the warning text for a failed handler step and routes each failure either to a dialog box
 * or to a caller's sink. HandlerGuard counts every report it passes on, so a caller can tell
 * whether any step failed.
 */
#include "errors/ErrorReport.h"

#include "base/BuildConfig.h"
#include "platform/desktop/Dialogs.h"
#include "platform/files/NativePath.h"

namespace varomel {

QString composeErrorReport(const QString& description, const QString& source, qint32 line,
                           const QString& supportAddress) {
    // The source is joined straight onto "at line ", so it must end with its own space, as
    // AddFolderTreeReport::Source does.
    return displayPath(description) + u"\r\n" + source + u"at line " + QString::number(line) +
           u"\r\r" + u"Please email screenshot of this message to " + supportAddress;
}

void showErrorReport(Dialogs& dialogs, const QString& description, const QString& source,
                     qint32 line) {
    dialogs.messageBox(
        composeErrorReport(description, source, line, QString::fromUtf8(BuildConfig::supportEmail)),
        QString::fromLatin1(kErrorReportTitle), BoxStyle::OkWarning);
}

HandlerGuard::HandlerGuard(Dialogs& dialogs, const char* source)
    : HandlerGuard(
          [&dialogs](const QString& from, qint32 line, const Failure& failure) {
              showErrorReport(dialogs, failure.description, from, line);
          },
          source) {}

HandlerGuard::HandlerGuard(ReportSink sink, const char* source)
    : m_sink(std::move(sink)), m_source(QString::fromLatin1(source)) {}

bool HandlerGuard::passed(qint32 line, const Result<>& step) {
    if (step)
        return true;
    // The step's own failure is passed on unchanged; the guard adds only its source and the line.
    report(line, step.error());
    return false;
}

void HandlerGuard::report(qint32 line, const Failure& failure) {
    ++m_reports;
    m_sink(m_source, line, failure);
}

} // namespace varomel

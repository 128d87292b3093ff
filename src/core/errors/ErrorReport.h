#pragma once

#include "platform/Failure.h"

#include <functional>
#include <optional>
#include <QString>

namespace varomel {

class Dialogs;

inline constexpr auto kErrorReportTitle = "Application Error";

// The report's text: the description, CR LF, the handler's source, "at line ", the line,
// two bare CRs, and the request to mail a screenshot to the support address.
QString composeErrorReport(const QString& description, const QString& source, qint32 line,
                           const QString& supportAddress);

// Shows the report as a warning box with OK and returns when it has been dismissed.
void showErrorReport(Dialogs& dialogs, const QString& description, const QString& source,
                     qint32 line);

// Where a handler's reports go: the source it names, the failed step's line and the failure.
using ReportSink = std::function<void(const QString& source, qint32 line, const Failure& failure)>;

// Runs a button handler's numbered steps: a failed step is reported with the handler's
// source and the step's line, and the handler goes on with its next step.
class HandlerGuard {
public:
    // Shows each report in a box (see showErrorReport).
    HandlerGuard(Dialogs& dialogs, const char* source);
    // Hands each report to the sink instead.
    HandlerGuard(ReportSink sink, const char* source);

    // True when the step succeeded; otherwise reports it and returns false.
    bool passed(qint32 line, const Result<>& step);

    // The step's value, or nothing after reporting its failure.
    template <class T> std::optional<T> value(qint32 line, Result<T> step) {
        if (step)
            return std::move(*step);
        report(line, step.error());
        return std::nullopt;
    }

    void report(qint32 line, const Failure& failure);
    int reportCount() const { return m_reports; }

private:
    ReportSink m_sink;
    QString m_source;
    int m_reports = 0;
};

} // namespace varomel

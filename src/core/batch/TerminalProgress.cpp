#include "batch/TerminalProgress.h"

#include "batch/ProgressLine.h"
#include "convert/ConversionRun.h"
#include "platform/files/NativePath.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <sys/ioctl.h>
#include <unistd.h>

namespace varomel {

namespace {

using namespace std::chrono_literals;

// On a terminal the elapsed time moves on even while one long file converts.
constexpr auto kRedrawInterval = 1s;

QString elapsedText(qint64 milliseconds) {
    const qint64 seconds = milliseconds / 1000;
    const QString minutesAndSeconds =
        QStringLiteral("%1:%2").arg(seconds / 60 % 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (seconds < 3600)
        return minutesAndSeconds;
    return QString::number(seconds / 3600) + u':' + minutesAndSeconds.rightJustified(5, u'0');
}

// A line wider than the terminal wraps, and "\r" then redraws only its last part.
int terminalWidth(std::FILE* stream) {
    winsize size{};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// "9,877": long counts are read at a glance.
QString count(int n) {
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(n);
}

} // namespace

// What a batch's closing line says, and where the files went. With --update or
// --no-clobber, the files passed over are counted as well, those whose name another file took
// while they converted among them; any other count that is not zero follows. Those lines
// begin with their counts, as scripts read them, and name the folder last.
QString TerminalProgress::closingLine(const RunSummary& summary) const {
    const int total = summary.total + m_refused;
    const QString into = m_folder.isEmpty() ? QString() : u" into " + m_folder;
    if (summary.cancelled)
        return cancelledMessage(summary.converted, total).chopped(1) + into + u'.';
    QStringList counts;
    const int elsewhere = m_elsewhere ? m_elsewhere() : 0;
    const int claimed = m_claimed ? m_claimed() : 0;
    const int retagged = m_retagged ? m_retagged() : 0;
    if (m_rule == ExistingMp3::Replace)
        counts << QString::number(summary.converted) + u" of " + QString::number(total) +
                      u" files converted" + into;
    else
        counts << count(summary.converted - retagged) + u" converted"
               << count(total - summary.converted - summary.kept) + u" failed"
               << count(m_skipped + summary.kept - elsewhere - claimed) +
                      (m_rule == ExistingMp3::Update ? u" up to date" : u" already there");
    if (retagged > 0)
        counts << count(retagged) + u" retagged";
    if (elsewhere > 0)
        counts << count(elsewhere) + u" converted by another run";
    if (claimed > 0)
        counts << count(claimed) + u" claimed by another run, not yet delivered";
    for (const auto& [number, phrase] : m_moreCounts)
        if (number > 0)
            counts << count(number) + u' ' + phrase;
    // The files the converter noted something on.
    if (!m_noted.empty())
        counts << count(static_cast<int>(m_noted.size())) + u" with notes";
    if (m_rule == ExistingMp3::Replace)
        return counts.join(QStringLiteral(", ")) + u'.';
    return counts.join(QStringLiteral(", ")) +
           (m_folder.isEmpty() ? QString() : u" in " + m_folder);
}

void TerminalProgress::nameOutputFolder(const QString& folder) {
    m_folder = QDir::cleanPath(folder);
}

void TerminalProgress::addClosingCount(int number, const QString& phrase) {
    m_moreCounts.emplace_back(number, phrase);
}

void TerminalProgress::closeWith(int removed) {
    addClosingCount(removed, QStringLiteral("removed"));
    if (m_summary)
        writeLine(closingLine(*m_summary));
}

void TerminalProgress::setPlanned(int skipped, int refused, ExistingMp3 rule) {
    m_skipped = skipped;
    m_refused = refused;
    m_rule = rule;
}

TerminalProgress::TerminalProgress(std::FILE* stream, bool redraw, int total, Clock clock)
    : m_stream(stream), m_redraw(redraw), m_total(total), m_clock(std::move(clock)) {
    if (!m_clock) {
        auto started = std::make_shared<QElapsedTimer>();
        started->start();
        m_clock = [started] { return std::chrono::milliseconds(started->elapsed()); };
    }
    if (m_redraw) {
        connect(&m_tick, &QTimer::timeout, this, &TerminalProgress::showStatus);
        m_tick.start(kRedrawInterval);
    }
}

QString TerminalProgress::statusLine() const {
    QStringList names;
    for (const auto& [position, input] : m_underWay)
        names << QFileInfo(input).fileName();
    const std::chrono::milliseconds now = m_clock();
    QString line = QString::number(m_done) + u" of " + QString::number(m_total) + u" files done, " +
                   elapsedText(now.count());
    if (const auto left = m_timeLeft.estimate(now))
        line += u", about " + elapsedText(left->count()) + u" left";
    if (!names.isEmpty())
        line += u", converting " + names.join(QStringLiteral(", "));
    return line;
}

void TerminalProgress::showStatus() {
    if (!m_redraw) {
        writeLine(statusLine());
        return;
    }
    const QString line =
        fitToColumns(printable(displayPath(statusLine())), terminalWidth(m_stream) - 1);
    std::fprintf(m_stream, "\r%s\033[K", qUtf8Printable(line));
    std::fflush(m_stream);
}

// A whole line, above the progress line on a terminal (which is drawn again later).
void TerminalProgress::writeLine(const QString& line) {
    std::fprintf(m_stream, "%s%s\n", m_redraw ? "\r\033[K" : "",
                 qUtf8Printable(printable(displayPath(line))));
    std::fflush(m_stream);
}

void TerminalProgress::runRefused(RunRefusal, const QString& message) {
    writeLine(u"varomel: " + message);
}

void TerminalProgress::fileFailed(const RunFailure& failure) {
    // One line per failure: the converter's own lines are joined, while a line break in the
    // name of a file under way is shown as such.
    QString text = failure.text;
    for (const auto& [position, input] : m_underWay)
        text.replace(input, printable(input));
    writeLine(u"varomel: " + text.split(u'\n', Qt::SkipEmptyParts).join(u"; "));
    if (m_redraw)
        showStatus();
}

// A note is no failure: the file converted, and the line says what the user may want to
// check.
void TerminalProgress::fileNoted(int position, const QString& note) {
    m_noted.insert(position);
    QString text = note;
    if (const auto underWay = m_underWay.find(position); underWay != m_underWay.end())
        text.replace(underWay->second, printable(underWay->second));
    writeLine(u"varomel: warning: " + text);
    if (m_redraw)
        showStatus();
}

void TerminalProgress::fileStarted(int position, const QString& input) {
    m_underWay[position] = input;
    m_timeLeft.fileStarted(position, m_clock());
    showStatus();
}

void TerminalProgress::fileEnded(int position) {
    m_underWay.erase(position);
    m_timeLeft.fileEnded(position, m_clock());
    ++m_done;
    if (m_redraw)
        showStatus();
}

void TerminalProgress::runEnded(const RunSummary& summary) {
    m_tick.stop();
    m_summary = summary;
    if (!m_holdClosing)
        writeLine(closingLine(summary));
}

} // namespace varomel

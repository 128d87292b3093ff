#pragma once

#include "batch/TimeLeft.h"
#include "convert/ConversionObserver.h"
#include "library/UpToDate.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <QObject>
#include <QTimer>
#include <set>
#include <utility>
#include <vector>

namespace varomel {

// Tells a person at a terminal, or a log, how a batch goes: a progress line (files done, the
// total, the files under way, the time so far) that redraws in place on a terminal and is
// written as a plain line per file otherwise; each failure on a line of its own; a closing
// line with the counts and the output folder.
class TerminalProgress final : public QObject, public ConversionObserver {
    Q_OBJECT

public:
    // The time since the batch began; by default the system's steady clock.
    using Clock = std::function<std::chrono::milliseconds()>;

    // `redraw`: the stream is a terminal, so one line is drawn over and over.
    TerminalProgress(std::FILE* stream, bool redraw, int total, Clock clock = {});

    void runRefused(RunRefusal why, const QString& message) override;
    void busyChanged(bool) override {}
    void progressChanged(double) override {}
    void fileFailed(const RunFailure& failure) override;
    void fileStarted(int position, const QString& input) override;
    void fileEnded(int position) override;
    void fileNoted(int position, const QString& note) override;
    void runEnded(const RunSummary& summary) override;

    // Before the run: the files planned out of it (passed over by `rule`, or refused), which
    // the closing line counts, and the time left, from the files' lengths.
    void setPlanned(int skipped, int refused, ExistingMp3 rule);
    void setTimeLeft(TimeLeft timeLeft) { m_timeLeft = std::move(timeLeft); }
    // A count the closing line adds after its own when it is not zero, such as 3 "passed
    // over"; several follow in the order they were added.
    void addClosingCount(int number, const QString& phrase);
    // Of the files the run kept (passed over while under way), those another batch on the
    // same output folder converts or has just converted: counted apart.
    void countConvertedElsewhere(std::function<int()> number) { m_elsewhere = std::move(number); }
    // Files passed over for another run's claim whose MP3 had not come when this one ended.
    void countClaimedElsewhere(std::function<int()> number) { m_claimed = std::move(number); }
    // How many of the files converted got new tags only (their audio kept): counted apart.
    void countRetagged(std::function<int()> number) { m_retagged = std::move(number); }

    // The closing line says that the files were converted into this folder.
    void nameOutputFolder(const QString& folder);

    // The closing line waits for closeWith (--delete removes files after the run).
    void holdClosingLine() { m_holdClosing = true; }
    // Writes the held closing line, with the MP3 files removed after the run.
    void closeWith(int removed);

    // How the run ended; none while it goes on, or when it was refused.
    const std::optional<RunSummary>& summary() const { return m_summary; }

private:
    QString statusLine() const;
    QString closingLine(const RunSummary& summary) const;
    void showStatus();
    void writeLine(const QString& line);

    std::FILE* m_stream;
    bool m_redraw;
    int m_total;
    int m_done = 0;
    std::map<int, QString> m_underWay; // by row, so that one file queued twice shows twice
    Clock m_clock;
    QTimer m_tick;
    std::optional<RunSummary> m_summary;
    TimeLeft m_timeLeft;
    int m_skipped = 0;
    int m_refused = 0;
    std::set<int> m_noted; // the rows of files with notes
    ExistingMp3 m_rule = ExistingMp3::Replace;
    std::vector<std::pair<int, QString>> m_moreCounts;
    std::function<int()> m_elsewhere;
    std::function<int()> m_claimed;
    std::function<int()> m_retagged;
    bool m_holdClosing = false;
    QString m_folder; // the output folder the closing line names, if any
};

} // namespace varomel

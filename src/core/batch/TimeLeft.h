#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <QtGlobal>
#include <vector>

namespace varomel {

// How long a batch still needs. The pace of one job (seconds of audio converted per second)
// comes from the files it has finished; each file under way is taken to be that far along,
// and the files still queued go, in order, to whichever job comes free first: so the files in
// progress count, and a run's last files, fewer than its jobs, are not spread over jobs that
// have nothing left. As many jobs are counted as have been seen at work at once. A file whose
// length is not known counts as long as the average of the known ones. Times are given by the
// caller, from the start of the run.
class TimeLeft {
public:
    using Elapsed = std::chrono::milliseconds; // since the run began

    TimeLeft() = default;
    // The declared length of each queued file, by row (the first for row 1).
    explicit TimeLeft(const std::vector<std::optional<double>>& secondsByRow);

    void fileStarted(int position, Elapsed at);
    void fileEnded(int position, Elapsed at);
    // Nothing until a file has ended.
    std::optional<std::chrono::milliseconds> estimate(Elapsed now) const;

private:
    enum class State : char { Queued, UnderWay, Ended };

    double secondsOf(int position) const { return m_seconds[position - 1]; }

    std::vector<double> m_seconds;
    std::vector<State> m_states;
    std::map<int, Elapsed> m_started; // the files under way, by row
    double m_audioDone = 0;           // seconds of audio in the files ended
    Elapsed m_timeSpent{0};           // the time jobs spent on them
    int m_mostAtOnce = 0;
};

} // namespace varomel

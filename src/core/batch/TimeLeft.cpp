/*
 * Estimates a batch's remaining time by simulating its jobs: the pace comes from the ended files,
 * the files under way finish at that pace, and the queued rows go in order to whichever job comes
 * free first.
 */
#include "batch/TimeLeft.h"

#include <algorithm>
#include <functional>
#include <queue>

namespace varomel {

// Lengths that are missing or not positive take the average of the known ones, or 1.0 if none is
// known. For example, {120, none, 60} becomes {120, 90, 60}.
TimeLeft::TimeLeft(const std::vector<std::optional<double>>& secondsByRow) {
    double known = 0;
    int counted = 0;
    for (const std::optional<double>& seconds : secondsByRow)
        if (seconds && *seconds > 0) {
            known += *seconds;
            ++counted;
        }
    const double average = counted > 0 ? known / counted : 1.0;
    m_seconds.reserve(secondsByRow.size());
    for (const std::optional<double>& seconds : secondsByRow)
        m_seconds.push_back(seconds && *seconds > 0 ? *seconds : average);
    m_states.assign(m_seconds.size(), State::Queued);
}

void TimeLeft::fileStarted(int position, Elapsed at) {
    // Rows are 1-based, and out-of-range positions are ignored. fileEnded depends on m_started
    // holding only valid rows.
    if (position < 1 || position > int(m_seconds.size()))
        return;
    m_states[position - 1] = State::UnderWay;
    m_started[position] = at;
    m_mostAtOnce = std::max(m_mostAtOnce, int(m_started.size()));
}

void TimeLeft::fileEnded(int position, Elapsed at) {
    const auto started = m_started.find(position);
    if (started == m_started.end())
        return;
    m_states[position - 1] = State::Ended;
    m_audioDone += secondsOf(position);
    // Negative intervals are clamped to zero.
    m_timeSpent += std::max(Elapsed{0}, at - started->second);
    m_started.erase(started);
}

std::optional<std::chrono::milliseconds> TimeLeft::estimate(Elapsed now) const {
    if (m_audioDone <= 0 || m_timeSpent <= Elapsed{0})
        return std::nullopt;
    // For example, 60 s of audio in 30000 ms gives 500 ms per second.
    const double msPerSecondOfAudio = double(m_timeSpent.count()) / m_audioDone;
    // When each job comes free, earliest first: a job under way once its file is done, by the
    // pace so far; the others now.
    std::priority_queue<double, std::vector<double>, std::greater<>> free;
    for (const auto& [position, started] : m_started)
        free.push(std::max(double(now.count()),
                           double(started.count()) + secondsOf(position) * msPerSecondOfAudio));
    // Counts at least one job, plus idle jobs up to the peak concurrency seen.
    for (int idle = std::max(1, m_mostAtOnce) - int(m_started.size()); idle > 0; --idle)
        free.push(double(now.count()));
    double end = double(now.count());
    for (std::size_t row = 0; row < m_states.size(); ++row) {
        if (m_states[row] != State::Queued)
            continue;
        // For example, with a pace of 500 and jobs free at 10000 and 25000, a queued 20 s file
        // takes the first job and ends at 20000.
        const double done = free.top() + m_seconds[row] * msPerSecondOfAudio;
        free.pop();
        free.push(done);
    }
    while (!free.empty()) {
        end = std::max(end, free.top());
        free.pop();
    }
    return std::chrono::milliseconds(qint64(end - double(now.count())));
}

} // namespace varomel

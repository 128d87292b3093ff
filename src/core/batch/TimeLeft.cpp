#include "batch/TimeLeft.h"

#include <algorithm>

namespace varomel {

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
    for (const std::optional<double>& seconds : secondsByRow) {
        m_seconds.push_back(seconds && *seconds > 0 ? *seconds : average);
        m_total += m_seconds.back();
    }
}

void TimeLeft::fileEnded(int position) {
    if (position >= 1 && position <= int(m_seconds.size()))
        m_done += m_seconds[position - 1];
}

std::optional<std::chrono::milliseconds>
TimeLeft::estimate(std::chrono::milliseconds elapsed) const {
    if (m_done <= 0)
        return std::nullopt;
    const double left = std::max(0.0, m_total - m_done);
    return std::chrono::milliseconds(static_cast<qint64>(elapsed.count() * left / m_done));
}

} // namespace varomel

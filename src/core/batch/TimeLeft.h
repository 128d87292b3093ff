#pragma once

#include <chrono>
#include <optional>
#include <QtGlobal>
#include <vector>

namespace varomel {

// How long a batch still needs, from the seconds of audio converted so far against the audio
// still queued: the time so far scaled by what is left. A file whose length is not known
// counts as long as the average of the known ones.
class TimeLeft {
public:
    TimeLeft() = default;
    // The declared length of each queued file, by row (the first for row 1).
    explicit TimeLeft(const std::vector<std::optional<double>>& secondsByRow);

    void fileEnded(int position);
    // Nothing until some audio is done.
    std::optional<std::chrono::milliseconds> estimate(std::chrono::milliseconds elapsed) const;

private:
    std::vector<double> m_seconds;
    double m_total = 0;
    double m_done = 0;
};

} // namespace varomel

#pragma once

#include <optional>

namespace varomel {

// The threads one file's converter may use: the machine's cores shared evenly by the files
// converted at once (every core when one file is converted at a time, as in the window and a
// batch of one file), at most `cap` where one is given (the batch's --threads). A converter
// encodes a long file on that many threads (see converter/convert); a shorter one uses one.
int converterThreads(int filesAtOnce, int cores, std::optional<int> cap);

// Hands the converters of a run their threads: VAROMEL_THREADS from converterThreads for
// this machine, capped by VAROMEL_MAX_THREADS when that is set.
void handConverterThreads(int filesAtOnce);

} // namespace varomel

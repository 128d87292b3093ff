#include "convert/ConverterThreads.h"

#include <algorithm>
#include <QByteArray>
#include <QtGlobal>
#include <QThread>

namespace varomel {

int converterThreads(int filesAtOnce, int cores, std::optional<int> cap) {
    const int share = std::max(1, std::max(cores, 1) / std::max(filesAtOnce, 1));
    return cap ? std::clamp(*cap, 1, share) : share;
}

void handConverterThreads(int filesAtOnce) {
    bool ok = false;
    const int cap = qEnvironmentVariableIntValue("VAROMEL_MAX_THREADS", &ok);
    const int threads = converterThreads(filesAtOnce, QThread::idealThreadCount(),
                                         ok ? std::optional(cap) : std::nullopt);
    // Changed only when it must: a process's environment is best left alone while it runs.
    if (const QByteArray value = QByteArray::number(threads); qgetenv("VAROMEL_THREADS") != value)
        qputenv("VAROMEL_THREADS", value);
}

} // namespace varomel

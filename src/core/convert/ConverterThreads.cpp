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
    qputenv("VAROMEL_THREADS", QByteArray::number(threads));
}

} // namespace varomel

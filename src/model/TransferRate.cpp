#include "model/TransferRate.h"

#include <cmath>
#include <limits>

namespace rw {

void TransferRate::sample(qint64 doneBytes, qint64 nowMs, qint64 runStartedMs)
{
    // A new run, or counters that went back (a restarted file): the average starts again from here.
    if (runStartedMs != m_runStartedMs || doneBytes < m_lastBytes || nowMs < m_lastMs) {
        m_runStartedMs = runStartedMs;
        m_lastMs = nowMs;
        m_lastBytes = doneBytes;
        m_rate = -1.0;
        return;
    }
    const qint64 interval = nowMs - m_lastMs;
    if (interval < kShortestIntervalMs)
        return;
    const double recent = double(doneBytes - m_lastBytes) * 1000.0 / double(interval);
    if (m_rate < 0) {
        m_rate = recent;
    } else {
        const double weight = 1.0 - std::exp(-double(interval) / double(kTimeConstantMs));
        m_rate += weight * (recent - m_rate);
    }
    m_lastMs = nowMs;
    m_lastBytes = doneBytes;
}

std::optional<double> TransferRate::bytesPerSecond() const
{
    if (m_rate < 0)
        return std::nullopt;
    return m_rate;
}

std::optional<qint64> TransferRate::secondsLeft(qint64 doneBytes, qint64 totalBytes) const
{
    if (totalBytes <= 0 || m_rate <= 0)
        return std::nullopt;
    const double remaining = double(totalBytes) - double(doneBytes);
    if (remaining <= 0)
        return std::nullopt;
    // Never below what the rate allows: partial seconds count as whole ones.
    const double seconds = std::ceil(remaining / m_rate);
    constexpr double kLongest = 1e12;
    return qint64(std::min(seconds, kLongest));
}

} // namespace rw

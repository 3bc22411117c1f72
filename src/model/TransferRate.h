#pragma once

#include <QtGlobal>

#include <optional>

namespace rw {

// The speed and the time left of one transfer: the remaining bytes over a smoothed recent rate. The rate is an
// exponential moving average (time constant kTimeConstantMs) of the rates between samples, so a stall lowers it
// as it goes on and a short burst raises it only in part. A new run (a start or a resume) begins a new
// average: bytes already on disk from an earlier run are never taken for speed.
// Main thread (the record's row reads it).
class TransferRate
{
public:
    static constexpr qint64 kTimeConstantMs = 5000;
    // Samples closer together than this are taken as one: a rate from a few milliseconds is noise.
    static constexpr qint64 kShortestIntervalMs = 200;

    // doneBytes of the transfer at nowMs, in the run that started at runStartedMs.
    void sample(qint64 doneBytes, qint64 nowMs, qint64 runStartedMs);
    // Bytes per second; nothing before a first interval of the current run was measured.
    std::optional<double> bytesPerSecond() const;
    // Whole seconds left, rounded up; nothing while the total or the rate is unknown, or when nothing moves.
    std::optional<qint64> secondsLeft(qint64 doneBytes, qint64 totalBytes) const;

private:
    qint64 m_runStartedMs = -1;
    qint64 m_lastMs = 0;
    qint64 m_lastBytes = 0;
    double m_rate = -1.0; // bytes per second; negative while unknown
};

} // namespace rw

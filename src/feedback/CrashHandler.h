#pragma once

#include <QDateTime>
#include <QString>

namespace rw {

// Notices that the previous run ended by a fatal signal. At launch the marker file is read, then rewritten with
// this run's start time and kept open; the signal handler only appends one line to that open file (no allocation,
// no locks, nothing else), then lets the signal take its default course so the process still ends as it would.
class CrashHandler
{
public:
    struct PreviousRun
    {
        bool crashed = false;
        int signal = 0;
        QDateTime startedAt; // null when unknown
        QDateTime crashedAt; // null when it did not crash
    };

    // Reads the marker's account of the previous run, starts this run's account and installs the handlers for
    // SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT. Call once, early, and only in the process that keeps running
    // (not in one that forwards its arguments and exits). A marker that cannot be opened leaves crashes unnoticed
    // and is logged.
    static PreviousRun install(const QString& markerPath);

    // What a marker's text says about the run that wrote it.
    static PreviousRun parseMarker(const QByteArray& text);

    // "signal 11 (Segmentation fault)".
    static QString describeSignal(int signal);

    // <application data folder>/crash-marker.
    static QString defaultMarkerPath();
};

} // namespace rw

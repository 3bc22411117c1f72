/*
 * Keeps a process-wide atomic override of the request time-out; any positive override wins over
 * kDefaultSeconds.
 */
#include "engine/DownloadRequestTimeout.h"

#include <atomic>

namespace rw {

namespace {
std::atomic<int> g_overrideSeconds { 0 };
}

int DownloadRequestTimeout::seconds()
{
    const int forced = g_overrideSeconds.load();
    return forced > 0 ? forced : kDefaultSeconds;
}

void DownloadRequestTimeout::setSecondsForTesting(int seconds)
{
    // Negative values store 0, which restores the default.
    g_overrideSeconds.store(seconds > 0 ? seconds : 0);
}

} // namespace rw

#pragma once

namespace rw {

// The idle time-out of download and segment requests. Tests shorten it to meet a stalled server within
// their deadline; every download connection is opened with the value in force.
class DownloadRequestTimeout
{
public:
    static constexpr int kDefaultSeconds = 240;
    static int seconds();
    // 0 restores the default.
    static void setSecondsForTesting(int seconds);
};

} // namespace rw

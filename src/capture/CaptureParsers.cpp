#include "capture/CaptureParsers.h"

#include <cstdlib>
#include <cstring>

namespace rw {

const char rtmp_param_names[kRtmpParamCount][kRtmpParamNameWidth] = {
    "app",
    "flashVer",
    "swfUrl",
    "tcUrl",
    "pageUrl",
    "play",
};

RtmpParam rtmp_params[kRtmpParamCount] = {};

std::mutex& rtmp_params_lock()
{
    static std::mutex lock;
    return lock;
}

void rtmp_params_reset(RtmpParam* table, std::size_t count)
{
    if (!table)
        return;
    for (std::size_t i = 0; i < count; ++i) {
        RtmpParam& entry = table[i];
        std::memset(entry.name, 0, sizeof entry.name);
        if (i < kRtmpParamCount)
            std::memcpy(entry.name, rtmp_param_names[i], kRtmpParamNameWidth);
        std::free(entry.value);
        entry.value = nullptr;
        entry.length = 0;
    }
}

void rtmp_params_prepare()
{
    std::lock_guard guard(rtmp_params_lock());
    rtmp_params_reset(rtmp_params, kRtmpParamCount);
}

} // namespace rw

#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace rw {

// One RTMP connection parameter read from captured traffic. The layout is fixed (name width, raw value pointer,
// 16-bit length) because the parsers fill it straight from the packet bytes.
struct RtmpParam
{
    char name[24];
    char* value; // std::malloc'ed, NUL-terminated, or null; owned by the table
    std::uint16_t length; // value length in bytes
};

inline constexpr std::size_t kRtmpParamCount = 6;
inline constexpr std::size_t kRtmpParamNameWidth = 20;

// Table order: "app", "flashVer", "swfUrl", "tcUrl", "pageUrl", "play".
extern const char rtmp_param_names[kRtmpParamCount][kRtmpParamNameWidth];

// The process-wide table; guard every access with rtmp_params_lock().
extern RtmpParam rtmp_params[kRtmpParamCount];
std::mutex& rtmp_params_lock();

// Every entry gets its name from the constant table (entries past the named six get an empty name), its value freed
// and set to null and its length 0. A null table is ignored.
void rtmp_params_reset(RtmpParam* table, std::size_t count);

// Start-up's part: takes the lock and resets the process-wide table.
void rtmp_params_prepare();

} // namespace rw

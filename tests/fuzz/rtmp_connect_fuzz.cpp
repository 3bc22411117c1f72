/*
 * Parses bytes as an RTMP connect command into a reset parameter table. On success, each of the
 * first five entries needs a value no longer than its recorded length.
 */
#include "FuzzTarget.h"

#include "capture/CaptureParsers.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    rw::RtmpParam table[rw::kRtmpParamCount] = {};
    rw::rtmp_params_reset(table, rw::kRtmpParamCount);
    if (rw::rtmp_parse_connect(table, rw::ByteSpan(data, size))) {
        for (std::size_t i = 0; i < 5; ++i)
            if (!table[i].value || std::strlen(table[i].value) > table[i].length)
                __builtin_trap();
    }
    rw::rtmp_params_reset(table, rw::kRtmpParamCount);
    return 0;
}

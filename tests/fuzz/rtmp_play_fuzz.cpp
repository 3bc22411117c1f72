/*
 * Parses bytes as an RTMP play command into one entry; on success its value must be non-empty and
 * exactly its recorded length.
 */
#include "FuzzTarget.h"

#include "capture/CaptureParsers.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    rw::RtmpParam entry = {};
    if (rw::rtmp_parse_play(entry, rw::ByteSpan(data, size))) {
        if (!entry.value || entry.length == 0 || std::strlen(entry.value) != entry.length)
            __builtin_trap();
    }
    rw::rtmp_params_reset(&entry, 1);
    return 0;
}

#include "FuzzTarget.h"

#include "capture/CaptureParsers.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view request(reinterpret_cast<const char*>(data), size);
    if (const auto target = rw::http_parse_request_target(request)) {
        if (target->empty() || target->size() > size)
            __builtin_trap();
    }
    // The dump of the same bytes: one line per 16 bytes, each ending in a line feed.
    const std::string dump = rw::hexdump(rw::ByteSpan(data, size));
    std::size_t lines = 0;
    for (char c : dump)
        lines += c == '\n';
    if (lines != (size + 15) / 16)
        __builtin_trap();
    return 0;
}

/*
 * Feeds the remaining bytes to one progress reader chunk by chunk. It traps on any reported
 * percentage that is not finite or lies outside 0 to 100, and on a pending buffer above its cap.
 */
#include "FuzzTarget.h"

#include "engine/FfmpegProgressParser.h"

#include <cmath>

// The first byte picks the reader and the chunk size, so line and UTF-8 splits land everywhere.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    using Reader = rw::FfmpegProgressParser::Reader;
    const Reader readers[] = { Reader::Video, Reader::Audio, Reader::Tagging };
    rw::FfmpegProgressParser parser(readers[data[0] % 3]);
    // Chunks run from 1 to 64 bytes. For example, a first byte of 13 picks the Audio reader (13 %
    // 3 = 1) and chunks of 1 + 3 = 4.
    const std::size_t chunk = 1 + (data[0] >> 2);
    const QByteArray text = rw::fuzz::bytes(data + 1, size - 1);
    auto check = [](std::optional<double> percent) {
        if (percent && (!std::isfinite(*percent) || *percent < 0 || *percent > 100))
            __builtin_trap();
    };
    for (qsizetype at = 0; at < text.size(); at += static_cast<qsizetype>(chunk))
        check(parser.feed(text.mid(at, static_cast<qsizetype>(chunk))));
    check(parser.finish());
    if (parser.pendingSize() > rw::FfmpegProgressParser::kMaximumPendingCharacters)
        __builtin_trap();
    return 0;
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

using ByteSpan = std::span<const std::uint8_t>;

// The readers below take captured bytes as they came off the wire: every length and offset read from the packet is
// checked against its end, and a packet that does not hold what a reader needs leaves the table untouched and
// returns false. Only the first six entries of a table are ever used.

// Reads "app", "flashVer", "swfUrl", "tcUrl" and "pageUrl" from an RTMP "connect" command by searching each key
// after the command name. 0xC3 chunk headers inside the packet are removed before the search, so a value split
// across chunks reads whole. True when all five were found with non-empty values; they are then stored in the
// first five entries.
bool rtmp_parse_connect(std::span<RtmpParam> table, ByteSpan packet);

// Reads the first four key/value pairs after the "connect" command name in order, without comparing keys, skips
// the 99 bytes of the five fixed fields that follow "tcUrl" in a standard connect, and reads one more pair as
// "pageUrl". Bytes that are not printable ASCII and 0xC3 chunk headers are passed without being counted. True when
// all five values are non-empty; they are then stored in the first five entries.
bool rtmp_parse_connect_fields(std::span<RtmpParam> table, ByteSpan packet);

// Reads the stream name of an RTMP "play" command into `entry`: printable bytes and two-byte Cyrillic characters
// (lead byte 0xD0 or 0xD1), with a 0xC8 chunk header between the two halves dropped. True when the name is
// non-empty; `entry` is changed only then.
bool rtmp_parse_play(RtmpParam& entry, ByteSpan packet);

// Host and request target of a browser's GET or POST request ("www.example.org/path?query"). Nothing for a
// request without a "User-Agent:" or "Host:" line, from libcurl ("libcurl-agent"), with a "/(null)" target, or
// with a request line that is not "<method> <target> HTTP/...".
std::optional<std::string> http_parse_request_target(std::string_view request);

// One dump line of up to 16 bytes at `offset` (more are ignored): the offset as five zero-padded digits, the bytes
// in hexadecimal padded to the width of a full line, then the bytes as characters ("." when not printable).
std::string hexdump_line(ByteSpan bytes, std::size_t offset);
// The whole buffer in lines of 16 bytes; the last line holds the rest.
std::string hexdump(ByteSpan bytes);
void hexdump_print(ByteSpan bytes, std::FILE* out = stdout);

} // namespace rw

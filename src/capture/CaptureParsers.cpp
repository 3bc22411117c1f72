/*
 * Parses RTMP command packets and HTTP request headers taken from captured traffic, and turns
 * bytes into a hex dump. The RTMP readers fill a parameter table: rtmp_params_prepare resets the
 * process-wide one under its mutex, and each reader gathers all its values first and stores them
 * only once every one was found. The HTTP reader and the dump functions keep no state.
 */
#include "capture/CaptureParsers.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace rw {

// rtmp_params_reset copies each name whole, padding included, into an entry's 24-byte name. The
// order here is the table's order, so index 5 is the "play" entry.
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
        // The name is zeroed first, so the four bytes past the 20 copied, and every name past the
        // sixth entry, stay zero.
        std::memset(entry.name, 0, sizeof entry.name);
        if (i < kRtmpParamCount)
            std::memcpy(entry.name, rtmp_param_names[i], kRtmpParamNameWidth);
        // Freeing first needs every value to be from malloc or null; the value-initialised global
        // table starts with nulls.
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

namespace {

constexpr std::size_t kConnectFieldCount = 5; // "app" .. "pageUrl"
constexpr std::uint8_t kConnectChunkHeader = 0xC3; // type-3 chunk header of chunk stream 3
constexpr std::uint8_t kPlayChunkHeader = 0xC8;
// From the start of "connect" to the first key: the name itself (7), the transaction id (number marker and eight
// bytes) and the object marker.
constexpr std::size_t kConnectToFirstKey = 17;
// After "tcUrl" a standard connect carries fpad (boolean), capabilities, audioCodecs, videoCodecs and videoFunction
// (numbers), each with its key: 2+4+1+1 + 2+12+1+8 + 2+11+1+8 + 2+11+1+8 + 2+13+1+8.
constexpr std::size_t kFixedFieldsAfterTcUrl = 99;
// From the start of "play" to its stream name's length: the name (4), the transaction id (9) and the null of the
// command object (1), then the string marker.
constexpr std::size_t kPlayToNameLength = 15;
// The stream name starts two bytes after its length: 15 plus the two length bytes.
constexpr std::size_t kPlayToName = 17;

// Printable in the C locale; never handed a negative char.
bool isPrintable(std::uint8_t byte)
{
    // Covers 0x20 through 0x7E. Bytes from 0x7F up, the chunk headers 0xC3 and 0xC8 among them,
    // are not printable.
    return byte >= 0x20 && byte < 0x7F;
}

// The result is an offset from the start of the haystack, not from `from`. A `from` equal to the
// size searches an empty range and finds nothing.
std::optional<std::size_t> find(ByteSpan haystack, std::string_view needle, std::size_t from = 0)
{
    if (needle.empty() || from > haystack.size())
        return std::nullopt;
    const auto at = std::search(haystack.begin() + static_cast<std::ptrdiff_t>(from), haystack.end(), needle.begin(),
        needle.end(), [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
    if (at == haystack.end())
        return std::nullopt;
    return static_cast<std::size_t>(at - haystack.begin());
}

std::optional<std::uint16_t> readBigEndian16(ByteSpan bytes, std::size_t at)
{
    // Written as a subtraction so that `at + 2` cannot overflow. The bytes 0x01 0x2C at `at` give
    // 300.
    if (at > bytes.size() || bytes.size() - at < 2)
        return std::nullopt;
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

// Replaces an entry's value; the table owns its values through malloc, as its reset frees them.
void storeValue(RtmpParam& entry, const std::string& value)
{
    // The extra byte holds the terminator. When malloc fails, the entry keeps its old value.
    char* copy = static_cast<char*>(std::malloc(value.size() + 1));
    if (!copy)
        return;
    std::memcpy(copy, value.data(), value.size());
    copy[value.size()] = '\0';
    std::free(entry.value);
    entry.value = copy;
    // Every value the parsers store is bounded by a 16-bit length read from the packet, so this
    // narrowing keeps the length exact.
    entry.length = static_cast<std::uint16_t>(value.size());
}

// Called only after all five values were read, so the table changes all together or not at all. It
// returns true so that callers can return its result directly.
bool commit(std::span<RtmpParam> table, const std::array<std::string, kConnectFieldCount>& values)
{
    for (std::size_t i = 0; i < kConnectFieldCount; ++i)
        storeValue(table[i], values[i]);
    return true;
}

// Passes bytes from `at` until `count` printable bytes other than the chunk header have gone by, collecting them
// into `out` when given. Nothing when the packet ends first.
std::optional<std::size_t> passCounted(ByteSpan packet, std::size_t at, std::size_t count, std::string* out)
{
    // With count 3 over "a", 0xC3, "b", 0x00, "c", five bytes are consumed, "abc" is collected and
    // at + 5 is returned.
    std::size_t seen = 0;
    while (seen < count) {
        if (at >= packet.size())
            return std::nullopt;
        const std::uint8_t byte = packet[at++];
        if (byte == kConnectChunkHeader || !isPrintable(byte))
            continue;
        if (out)
            out->push_back(static_cast<char>(byte));
        ++seen;
    }
    return at;
}

// One key/value pair of a connect command's object, read in place: key length, key, type byte, value length,
// value. Returns the position after the value.
std::optional<std::size_t> readPair(ByteSpan packet, std::size_t at, std::string& value)
{
    // For 00 03 'a' 'p' 'p' 02 00 04 'l' 'i' 'v' 'e', the key "app" is passed without being
    // compared and the type byte 02 is skipped. The value "live" is read, its length one byte
    // after the key and the value three bytes after.
    const auto keyLength = readBigEndian16(packet, at);
    if (!keyLength)
        return std::nullopt;
    const auto afterKey = passCounted(packet, at + 2, *keyLength, nullptr);
    if (!afterKey)
        return std::nullopt;
    const auto valueLength = readBigEndian16(packet, *afterKey + 1);
    if (!valueLength || *valueLength == 0)
        return std::nullopt;
    value.clear();
    return passCounted(packet, *afterKey + 3, *valueLength, &value);
}

} // namespace

bool rtmp_parse_connect(std::span<RtmpParam> table, ByteSpan packet)
{
    if (table.size() < kConnectFieldCount)
        return false;
    // Chunk headers are removed from a copy, so a key or value cut by a chunk boundary becomes
    // contiguous. Every offset below is into this copy, not the packet.
    std::vector<std::uint8_t> joined;
    joined.reserve(packet.size());
    std::copy_if(packet.begin(), packet.end(), std::back_inserter(joined),
        [](std::uint8_t byte) { return byte != kConnectChunkHeader; });
    const ByteSpan bytes(joined);

    const auto command = find(bytes, "connect");
    if (!command || bytes.size() - *command < kConnectToFirstKey)
        return false;
    std::array<std::string, kConnectFieldCount> values;
    for (std::size_t i = 0; i < kConnectFieldCount; ++i) {
        const std::string_view name(rtmp_param_names[i]);
        // Every key is searched from the same start, so the keys may come in any order; the first
        // occurrence after that start counts.
        const auto key = find(bytes, name, *command + kConnectToFirstKey);
        if (!key)
            return false;
        // The key's own length stands in the two bytes before it; the search started far enough in for them.
        const std::size_t keyLength = *readBigEndian16(bytes, *key - 2);
        // The type byte follows the key, the value length sits at typeAt + 1 and the value at
        // typeAt + 3. A successful read at typeAt + 1 puts valueAt within the buffer, so the
        // subtraction below cannot wrap.
        const std::size_t typeAt = *key + keyLength;
        const auto valueLength = readBigEndian16(bytes, typeAt + 1);
        if (!valueLength || *valueLength == 0)
            return false;
        const std::size_t valueAt = typeAt + 3;
        if (bytes.size() - valueAt < *valueLength)
            return false;
        values[i].assign(reinterpret_cast<const char*>(bytes.data() + valueAt), *valueLength);
    }
    return commit(table, values);
}

bool rtmp_parse_connect_fields(std::span<RtmpParam> table, ByteSpan packet)
{
    if (table.size() < kConnectFieldCount)
        return false;
    const auto command = find(packet, "connect");
    if (!command)
        return false;
    std::array<std::string, kConnectFieldCount> values;
    // This reads the packet as given and lets passCounted skip chunk headers. Pairs are taken by
    // position: the first four are stored as app, flashVer, swfUrl and tcUrl, whatever their keys
    // say.
    std::optional<std::size_t> at = *command + kConnectToFirstKey;
    for (std::size_t i = 0; i < kConnectFieldCount - 1 && at; ++i)
        at = readPair(packet, *at, values[i]);
    if (!at || packet.size() - *at < kFixedFieldsAfterTcUrl)
        return false;
    if (!readPair(packet, *at + kFixedFieldsAfterTcUrl, values[kConnectFieldCount - 1]))
        return false;
    return commit(table, values);
}

bool rtmp_parse_play(RtmpParam& entry, ByteSpan packet)
{
    const auto command = find(packet, "play");
    if (!command)
        return false;
    // With "play" at offset p, the name length is read at p + 15 and the name starts at p + 17.
    const auto stated = readBigEndian16(packet, *command + kPlayToNameLength);
    if (!stated)
        return false;
    std::string name;
    std::size_t at = *command + kPlayToName;
    // The stated length counts bytes. The loop also stops at the packet's end, so a packet shorter
    // than stated gives whatever it holds.
    while (name.size() < *stated && at < packet.size()) {
        const std::uint8_t byte = packet[at];
        if (isPrintable(byte)) {
            name.push_back(static_cast<char>(byte));
            ++at;
            continue;
        }
        // A two-byte character is taken only while two bytes of the stated length remain, so the
        // name never exceeds it. With stated 4, "ab" so far, then D0 C8 B0: the 0xC8 is passed
        // over and D0 B0 appended, four bytes in all.
        if ((byte == 0xD0 || byte == 0xD1) && *stated - name.size() >= 2) {
            std::size_t next = at + 1;
            if (next < packet.size() && packet[next] == kPlayChunkHeader)
                ++next;
            if (next < packet.size() && packet[next] >= 0x80 && packet[next] <= 0xBF) {
                name.push_back(static_cast<char>(byte));
                name.push_back(static_cast<char>(packet[next]));
                at = next + 1;
                continue;
            }
        }
        // Any other byte, a lone lead byte included, is dropped without counting.
        ++at;
    }
    if (name.empty())
        return false;
    storeValue(entry, name);
    return true;
}

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool hasControlCharacters(std::string_view text)
{
    return std::any_of(
        text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

} // namespace

std::optional<std::string> http_parse_request_target(std::string_view request)
{
    // The agent line is both required and the end of the part searched for the request line and
    // Host line; headers after it are ignored.
    const std::size_t agent = request.find("User-Agent:");
    if (agent == std::string_view::npos || request.find("libcurl-agent") != std::string_view::npos)
        return std::nullopt;
    if (request.find("GET ") == std::string_view::npos && request.find("POST ") == std::string_view::npos)
        return std::nullopt;

    // The header lines before the agent; CR LF pairs leave empty pieces, which are not lines.
    std::vector<std::string_view> lines;
    std::string_view head = request.substr(0, agent);
    while (!head.empty()) {
        const std::size_t end = head.find_first_of("\r\n");
        const std::string_view line = head.substr(0, end);
        if (!line.empty())
            lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        head.remove_prefix(end + 1);
    }
    if (lines.size() < 2)
        return std::nullopt;

    const std::string_view requestLine = lines.front();
    if (requestLine.find("/(null)") != std::string_view::npos)
        return std::nullopt;
    std::size_t targetAt;
    if (requestLine.starts_with("GET "))
        targetAt = 4;
    else if (requestLine.starts_with("POST "))
        targetAt = 5;
    else
        return std::nullopt;
    const std::size_t version = requestLine.find(" HTTP/", targetAt);
    if (version == std::string_view::npos)
        return std::nullopt;
    const std::string_view target = trimmed(requestLine.substr(targetAt, version - targetAt));

    std::string_view host;
    // The first Host line with a non-empty value counts, its name matched in any case.
    for (std::size_t i = 1; i < lines.size() && host.empty(); ++i) {
        if (startsWithNoCase(lines[i], "Host:"))
            host = trimmed(lines[i].substr(5));
    }
    if (host.empty() || target.empty() || hasControlCharacters(host) || hasControlCharacters(target))
        return std::nullopt;
    std::string result(host);
    result.append(target);
    return result;
}

std::string hexdump_line(ByteSpan bytes, std::size_t offset)
{
    const std::size_t count = std::min<std::size_t>(bytes.size(), 16);
    char cell[32];
    std::snprintf(cell, sizeof cell, "%05zu   ", offset);
    std::string line(cell);
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(cell, sizeof cell, "%02x ", bytes[i]);
        line += cell;
        if (i == 7)
            line += ' ';
    }
    // A line of fewer than eight bytes never got the middle blank, so it is added here. With (16 -
    // count) * 3 of padding, the character column lines up: 3 bytes give 9 + 1 + 39 = 49
    // characters, as a full line's 48 + 1 does.
    if (count < 8)
        line += ' ';
    line.append((16 - count) * 3, ' ');
    line += "   ";
    for (std::size_t i = 0; i < count; ++i)
        line += isPrintable(bytes[i]) ? static_cast<char>(bytes[i]) : '.';
    line += '\n';
    return line;
}

std::string hexdump(ByteSpan bytes)
{
    std::string text;
    // Printed offsets step by 16 from the buffer's start, and an empty buffer gives an empty text.
    for (std::size_t offset = 0; offset < bytes.size(); offset += 16)
        text += hexdump_line(bytes.subspan(offset, std::min<std::size_t>(16, bytes.size() - offset)), offset);
    return text;
}

void hexdump_print(ByteSpan bytes, std::FILE* out)
{
    const std::string text = hexdump(bytes);
    std::fwrite(text.data(), 1, text.size(), out);
}

} // namespace rw

/*
 * Exercises the capture parsers on hand-built byte buffers: the fixed-name RTMP parameter table
 * with its reset and process-wide preparation, the two connect parsers and the play parser, the
 * HTTP request-target extractor and the hex dump formatter. A small builder assembles the AMF0
 * payloads field by field, so a test can place a 0xC3 chunk header inside a value or make a stated
 * length disagree with the bytes that follow. Each RTMP parser gets whole packets, split packets
 * and every truncated prefix in an exactly sized buffer. A failed parse is expected to leave
 * earlier results in place.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/CaptureParsers.h"

namespace {

// Names the table must hold after a reset, in index order; index 3 is tcUrl and index 5 is the
// play entry, which the connect parsers leave alone.
const char* const kExpectedNames[] = { "app", "flashVer", "swfUrl", "tcUrl", "pageUrl", "play" };

// Copies text into its own malloc'd block, so every stale entry owns a separate value for a reset
// to release.
char* heapString(const char* text)
{
    char* copy = static_cast<char*>(std::malloc(std::strlen(text) + 1));
    std::strcpy(copy, text);
    return copy;
}

// Makes each of the first count entries look used: the name is filled with 'x' to its full width
// with no NUL, and the value is a heap copy whose 25 bytes match the stated length.
void fillWithStaleValues(rw::RtmpParam* table, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        std::memset(table[i].name, 'x', sizeof table[i].name);
        table[i].value = heapString("rtmp://stale.example/live");
        table[i].length = 25;
    }
}

// Checks that every entry has its expected name, a null value and length zero; SCOPED_TRACE names
// the entry that fails.
void expectFreshTable(const rw::RtmpParam* table)
{
    for (std::size_t i = 0; i < rw::kRtmpParamCount; ++i) {
        SCOPED_TRACE(kExpectedNames[i]);
        EXPECT_STREQ(table[i].name, kExpectedNames[i]);
        // The name field is NUL-padded to its full width, so no stale byte survives past the name.
        for (std::size_t at = std::strlen(kExpectedNames[i]); at < sizeof table[i].name; ++at)
            EXPECT_EQ(table[i].name[at], '\0') << "at " << at;
        EXPECT_EQ(table[i].value, nullptr);
        EXPECT_EQ(table[i].length, 0);
    }
}

} // namespace

// The second pass checks that reset copes with entries whose values are already null.
TEST(RtmpParams, ResetRestoresNamesAndReleasesValues)
{
    rw::RtmpParam table[rw::kRtmpParamCount] = {};
    fillWithStaleValues(table, rw::kRtmpParamCount);

    rw::rtmp_params_reset(table, rw::kRtmpParamCount);
    expectFreshTable(table);

    // A second reset of an already empty table must not free anything twice.
    rw::rtmp_params_reset(table, rw::kRtmpParamCount);
    expectFreshTable(table);
}

// With count 2 only entries 0 and 1 are rewritten, and entry 2 keeps its stale value, so reset
// must not write past count.
TEST(RtmpParams, ResetStaysInsideTheGivenCount)
{
    rw::RtmpParam table[rw::kRtmpParamCount] = {};
    fillWithStaleValues(table, rw::kRtmpParamCount);

    rw::rtmp_params_reset(table, 2);
    EXPECT_STREQ(table[1].name, "flashVer");
    EXPECT_EQ(table[1].value, nullptr);
    EXPECT_STREQ(table[2].value, "rtmp://stale.example/live");

    // The full reset releases the stale values still left, and the call with a null table checks
    // that a missing table is accepted without a fault.
    rw::rtmp_params_reset(table, rw::kRtmpParamCount);
    rw::rtmp_params_reset(nullptr, rw::kRtmpParamCount);
}

// The shared table is filled under its lock because rtmp_params is process wide; preparation must
// then reset it and leave the lock free.
TEST(RtmpParams, StartUpPreparesTheProcessWideTable)
{
    {
        std::lock_guard guard(rw::rtmp_params_lock());
        fillWithStaleValues(rw::rtmp_params, rw::kRtmpParamCount);
    }
    rw::rtmp_params_prepare();

    expectFreshTable(rw::rtmp_params);
    // try_lock succeeds only if preparation left the lock unlocked, and the unlock that follows
    // keeps later users of the table from blocking.
    ASSERT_TRUE(rw::rtmp_params_lock().try_lock()) << "preparation must release the lock";
    rw::rtmp_params_lock().unlock();
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// AMF0 pieces of a client's commands, as a browser's player sends them.
struct Amf
{
    // The bytes appended so far; each builder call appends to them and returns *this, so calls
    // chain.
    Bytes bytes;

    Amf& raw(std::initializer_list<std::uint8_t> values)
    {
        bytes.insert(bytes.end(), values);
        return *this;
    }
    // Writes size as two bytes, high byte first, so 300 becomes 0x01, 0x2C; bits above 0xFFFF are
    // dropped.
    Amf& length(std::size_t size)
    {
        return raw({ static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size & 0xFF) });
    }
    Amf& text(std::string_view value)
    {
        bytes.insert(bytes.end(), value.begin(), value.end());
        return *this;
    }
    // A string value is the 0x02 marker, the two-byte length, then the text, so "live" takes 7
    // bytes.
    Amf& string(std::string_view value) { return raw({ 0x02 }).length(value.size()).text(value); }
    // Nine bytes in all, the count the cut test subtracts for the objectEncoding value.
    Amf& number() { return raw({ 0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0 }); }
    // An object key is only its length and its text, with no type marker, which the tcUrl offset
    // arithmetic in the cut test relies on.
    Amf& key(std::string_view name) { return length(name.size()).text(name); }
    Amf& stringPair(std::string_view name, std::string_view value) { return key(name).string(value); }
    Amf& numberPair(std::string_view name) { return key(name).number(); }
};

const std::string kApp = "live";
const std::string kFlashVer = "LNX 32,0,0,465";
const std::string kSwfUrl = "https://player.example.org/player.swf";
const std::string kTcUrl = "rtmp://media.example.org:1935/live";
const std::string kPageUrl = "https://www.example.org/watch/harbour";

// A standard connect command; `tcUrlSplit` puts a 0xC3 chunk header that many bytes into the tcUrl value.
Bytes connectPacket(std::optional<std::size_t> tcUrlSplit = std::nullopt)
{
    Amf amf;
    amf.raw({ 0x03, 0, 0, 0, 0, 0x01, 0x05, 0x14, 0, 0, 0, 0 }); // type-0 chunk header
    // The command name and a number come first, then 0x03, after which the name-value pairs
    // follow.
    amf.string("connect").number().raw({ 0x03 });
    amf.stringPair("app", kApp).stringPair("flashVer", kFlashVer).stringPair("swfUrl", kSwfUrl);
    // The tcUrl value is written by hand so a chunk header can land inside its text while the
    // stated length still counts only kTcUrl's bytes.
    amf.key("tcUrl").raw({ 0x02 }).length(kTcUrl.size());
    if (tcUrlSplit) {
        amf.text(std::string_view(kTcUrl).substr(0, *tcUrlSplit)).raw({ 0xC3 });
        amf.text(std::string_view(kTcUrl).substr(*tcUrlSplit));
    } else {
        amf.text(kTcUrl);
    }
    // The fpad bytes and the number pairs are fields the parsers must step over to reach pageUrl.
    amf.key("fpad").raw({ 0x01, 0x00 });
    amf.numberPair("capabilities").numberPair("audioCodecs").numberPair("videoCodecs").numberPair("videoFunction");
    // pageUrl is the last value the parsers keep; objectEncoding and the closing 0x00, 0x00, 0x09
    // follow it.
    amf.stringPair("pageUrl", kPageUrl).numberPair("objectEncoding").raw({ 0x00, 0x00, 0x09 });
    return amf.bytes;
}

std::string valueOf(const rw::RtmpParam& entry)
{
    // A null value becomes "<null>" so an unset entry fails a comparison readably; otherwise
    // exactly length bytes are taken, because a value need not end in NUL.
    return entry.value ? std::string(entry.value, entry.length) : std::string("<null>");
}

// Owns a table: construction resets it so the names are in place, and destruction resets it again
// to release whatever a parse stored.
struct Table
{
    rw::RtmpParam entries[rw::kRtmpParamCount] = {};
    Table() { rw::rtmp_params_reset(entries, rw::kRtmpParamCount); }
    ~Table() { rw::rtmp_params_reset(entries, rw::kRtmpParamCount); }
    std::span<rw::RtmpParam> span() { return entries; }
};

using ConnectParser = bool (*)(std::span<rw::RtmpParam>, rw::ByteSpan);
// Both connect parsers share one signature and run through the same cases, each labelled for
// SCOPED_TRACE.
const std::pair<const char*, ConnectParser> kConnectParsers[] = {
    { "by key", &rw::rtmp_parse_connect },
    { "in order", &rw::rtmp_parse_connect_fields },
};

} // namespace

TEST(RtmpConnect, BothParsersReadAStandardConnectWholeEvenWhenAChunkHeaderSplitsTcUrl)
{
    for (const auto& [parserName, parse] : kConnectParsers) {
        for (std::optional<std::size_t> split : { std::optional<std::size_t>(), std::optional<std::size_t>(9) }) {
            SCOPED_TRACE(std::string(parserName) + (split ? ", split" : ""));
            Table table;
            const Bytes packet = connectPacket(split);
            ASSERT_TRUE(parse(table.span(), packet));
            EXPECT_EQ(valueOf(table.entries[0]), kApp);
            EXPECT_EQ(valueOf(table.entries[1]), kFlashVer);
            EXPECT_EQ(valueOf(table.entries[2]), kSwfUrl);
            EXPECT_EQ(valueOf(table.entries[3]), kTcUrl);
            EXPECT_EQ(valueOf(table.entries[4]), kPageUrl);
            EXPECT_EQ(table.entries[5].value, nullptr) << "the play entry is not the connect's";
            EXPECT_EQ(table.entries[3].length, kTcUrl.size());
        }
    }
}

TEST(RtmpConnect, CutOrHostilePacketsFailAndLeaveTheTableAlone)
{
    const Bytes whole = connectPacket();
    for (const auto& [parserName, parse] : kConnectParsers) {
        SCOPED_TRACE(parserName);
        Table table;
        // A whole parse fills the table first, so the failures that follow can be checked against
        // those values.
        ASSERT_TRUE(parse(table.span(), whole));
        const std::string pageBefore = valueOf(table.entries[4]);
        // Every cut that ends before the pageUrl value is complete (the last bytes are objectEncoding and the end
        // marker, which neither parser needs).
        const std::size_t needed = whole.size() - (2 + 14 + 9 + 3);
        for (std::size_t size = 0; size < needed; ++size) {
            // A heap copy of exactly `size` bytes, so a read past the end is a fault under the sanitizers.
            const std::unique_ptr<std::uint8_t[]> cut(new std::uint8_t[size == 0 ? 1 : size]);
            std::copy_n(whole.begin(), size, cut.get());
            ASSERT_FALSE(parse(table.span(), rw::ByteSpan(cut.get(), size))) << "cut at " << size;
        }
        EXPECT_EQ(valueOf(table.entries[4]), pageBefore);

        // A key length that points far past the end.
        Bytes hostile = whole;
        // Finds the first "rtmp", which starts the tcUrl text, then steps ten bytes back over the
        // string marker and value length (3), the key text "tcUrl" (5) and the key length (2),
        // landing on the key length's first byte.
        const std::size_t tcKey = std::search(hostile.begin(), hostile.end(), kTcUrl.begin(), kTcUrl.begin() + 4)
            - hostile.begin() - 3 - 2 - 5;
        // Setting both length bytes to 0xFF claims a 65535-byte key, far beyond the end of the
        // packet.
        hostile[tcKey] = 0xFF;
        hostile[tcKey + 1] = 0xFF;
        EXPECT_FALSE(parse(table.span(), hostile));

        // An empty value fails.
        Amf empty;
        // app is given an empty string; this packet has no chunk header at its start and ends
        // after flashVer.
        empty.string("connect").number().raw({ 0x03 }).stringPair("app", "").stringPair("flashVer", kFlashVer);
        EXPECT_FALSE(parse(table.span(), empty.bytes));

        // A table too short for the five values is refused, not overrun.
        EXPECT_FALSE(parse(table.span().first(4), whole));
    }
}

TEST(RtmpPlay, ReadsAsciiAndCyrillicNamesAcrossAChunkHeader)
{
    // "Гавань-1": Г (D0 93) а (D0 B0) в (D0 B2) а (D0 B0) н (D0 BD) ь (D1 8C) - 1; the chunk header falls inside ь.
    const Bytes cyrillic = { 0xD0, 0x93, 0xD0, 0xB0, 0xD0, 0xB2, 0xD0, 0xB0, 0xD0, 0xBD, 0xD1, 0xC8, 0x8C, '-', '1' };
    // The same name without the 0xC8 byte, 14 bytes long, so the stated length counts only the
    // name and the parser must drop the header byte from the value.
    const std::string expected = "\xD0\x93\xD0\xB0\xD0\xB2\xD0\xB0\xD0\xBD\xD1\x8C-1";
    struct Case
    {
        const char* name;
        Bytes streamName;
        std::size_t statedLength;
        std::string expected;
    };
    // The last two cases bound the value first by the stated length and then by the packet's end:
    // a stated 500 yields the three bytes present.
    const Case cases[] = {
        { "ascii", { 'h', 'a', 'r', 'b', 'o', 'u', 'r' }, 7, "harbour" },
        { "cyrillic split by 0xC8", cyrillic, expected.size(), expected },
        { "stated length shorter than the bytes", { 'h', 'a', 'r', 'b', 'o', 'u', 'r' }, 4, "harb" },
        { "stated length past the end", { 'h', 'a', 'r' }, 500, "har" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Amf amf;
        // A chunk header, then the play command, a number and 0x05 before the stream name.
        amf.raw({ 0x08, 0, 0, 0, 0, 0, 0x20, 0x14, 0x01, 0, 0, 0 }).string("play").number().raw({ 0x05 });
        // The stated length is written apart from the name's bytes, so the two can disagree.
        amf.raw({ 0x02 }).length(c.statedLength).raw({});
        amf.bytes.insert(amf.bytes.end(), c.streamName.begin(), c.streamName.end());
        rw::RtmpParam entry = {};
        ASSERT_TRUE(rw::rtmp_parse_play(entry, amf.bytes));
        EXPECT_EQ(valueOf(entry), c.expected);
        // Frees the value the parse stored, since entry belongs to this iteration only.
        rw::rtmp_params_reset(&entry, 1);
    }
}

TEST(RtmpPlay, MissingOrEmptyNamesFailWithoutTouchingTheEntry)
{
    rw::RtmpParam entry = {};
    Amf good;
    good.string("play").number().raw({ 0x05 }).string("harbour");
    ASSERT_TRUE(rw::rtmp_parse_play(entry, good.bytes));

    Amf empty;
    empty.string("play").number().raw({ 0x05 }).string("");
    Amf unprintable;
    // A three-byte name made of 0x01, 0xD0 and 0xC8, which the test treats as unprintable.
    unprintable.string("play").number().raw({ 0x05, 0x02, 0x00, 0x03, 0x01, 0xD0, 0xC8 });
    // "plax" stands where "play" belongs, with no string marker, so the packet holds no play
    // command.
    const Bytes noCommand = { 'p', 'l', 'a', 'x', 0, 0, 0 };
    for (const Bytes& packet : { empty.bytes, unprintable.bytes, noCommand })
        EXPECT_FALSE(rw::rtmp_parse_play(entry, packet));
    // good ends with the 7 bytes of "harbour", so every cut here stops before any of the name's
    // text.
    for (std::size_t size = 0; size < good.bytes.size() - 7; ++size) {
        const std::unique_ptr<std::uint8_t[]> cut(new std::uint8_t[size == 0 ? 1 : size]);
        std::copy_n(good.bytes.begin(), size, cut.get());
        EXPECT_FALSE(rw::rtmp_parse_play(entry, rw::ByteSpan(cut.get(), size))) << "cut at " << size;
    }
    // None of the failed parses replaced the earlier result.
    EXPECT_EQ(valueOf(entry), "harbour");
    rw::rtmp_params_reset(&entry, 1);
}

TEST(HttpRequestTarget, TakesHostAndTargetOfBrowserRequestsOnly)
{
    struct Case
    {
        const char* name;
        std::string request;
        std::optional<std::string> expected;
    };
    // The shared header tail: a browser user agent and the blank line that ends the headers.
    const std::string agent = "User-Agent: Mozilla/5.0 (X11; Linux x86_64)\r\n\r\n";
    const Case cases[] = {
        { "get", "GET /video/clip.mp4?start=10 HTTP/1.1\r\nHost: cdn.example.org\r\n" + agent,
            "cdn.example.org/video/clip.mp4?start=10" },
        { "post with bare line feeds", "POST /api/play HTTP/1.1\nHost: api.example.org\nAccept: */*\n" + agent,
            "api.example.org/api/play" },
        { "host further down", "GET /a HTTP/1.1\r\nAccept: */*\r\nhost:  media.example.org \r\n" + agent,
            "media.example.org/a" },
        { "libcurl agent",
            "GET /video/clip.mp4 HTTP/1.1\r\nHost: cdn.example.org\r\nUser-Agent: libcurl-agent/1.0\r\n\r\n",
            std::nullopt },
        { "null target", "GET /(null) HTTP/1.1\r\nHost: cdn.example.org\r\n" + agent, std::nullopt },
        { "no host line", "GET /video HTTP/1.1\r\n" + agent, std::nullopt },
        { "no host value", "GET /video HTTP/1.1\r\nHost:\r\n" + agent, std::nullopt },
        { "no agent", "GET /video HTTP/1.1\r\nHost: cdn.example.org\r\n\r\n", std::nullopt },
        { "short request line", "GET\r\nHost: cdn.example.org\r\n" + agent, std::nullopt },
        { "no version", "GET /video\r\nHost: cdn.example.org\r\n" + agent, std::nullopt },
        { "method elsewhere", "PUT /GET x HTTP/1.1\r\nHost: cdn.example.org\r\n" + agent, std::nullopt },
        { "empty target", "GET  HTTP/1.1\r\nHost: cdn.example.org\r\n" + agent, std::nullopt },
        { "nothing", "", std::nullopt },
    };
    // Accepted requests give the host followed by the target, from CRLF or bare LF lines, with a
    // lowercase host header and its surrounding spaces trimmed. Every other case gives nullopt: a
    // libcurl agent, a "(null)" target, a missing host or agent, a short request line, a missing
    // version, a method that does not start the line, an empty target and empty input.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rw::http_parse_request_target(c.request), c.expected);
    }
}

TEST(Hexdump, TwentyBytesMakeAFullLineAndAShortOne)
{
    Bytes bytes;
    // Sixteen letters, A to P, fill the first line; four more bytes, three of them unprintable,
    // make the second.
    for (std::uint8_t i = 0; i < 16; ++i)
        bytes.push_back(static_cast<std::uint8_t>('A' + i));
    bytes.insert(bytes.end(), { 0x00, 0x7F, 0xFF, ' ' });
    // Each line is a five-digit decimal offset, three spaces, the hex bytes with an extra space
    // after the eighth, padding, then the bytes as characters, with unprintable ones shown as '.'
    // and the space byte kept as a space.
    const std::string expected = "00000   41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50    ABCDEFGHIJKLMNOP\n"
                                 "00016   00 7f ff 20                                         ... \n";
    EXPECT_EQ(rw::hexdump(bytes), expected);
    // Every line has the same width up to the characters, whatever its count.
    for (std::size_t count = 0; count <= 16; ++count)
        EXPECT_EQ(rw::hexdump_line(rw::ByteSpan(bytes).first(count), 0).size(), 8 + 49 + 3 + count + 1) << count;
    // Empty input yields an empty string, not a line holding only an offset.
    EXPECT_EQ(rw::hexdump({}), "");
}

#include "engine/FfmpegProgressParser.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rw {
namespace {

// What ffmpeg prints for an input whose title looks like a header line: the metadata block comes before the
// input's own "Duration:" line.
QByteArray headerWithTitle(const QByteArray& title, const QByteArray& duration = "00:00:20.00")
{
    return "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'in.mp4':\n"
           "  Metadata:\n"
           "    major_brand     : isom\n"
           "    title           : "
        + title
        + "\n"
          "  Duration: "
        + duration
        + ", start: 0.000000, bitrate: 120 kb/s\n"
          "  Stream #0:0(und): Video: h264, 320x240\n";
}

TEST(FfmpegProgressParserHeader, TakesTheDurationOnlyFromTheInputsOwnLine)
{
    struct Case
    {
        const char* what;
        QByteArray title;
    };
    const Case cases[] = {
        { "a title that reads like a short duration", "Duration: 00:00:00.01, x" },
        { "a title that reads like an unparsable duration", "Duration: soon, x" },
        { "a title that reads like a huge duration", "Duration: 99999:00:00.00, x" },
    };
    for (const FfmpegProgressParser::Reader reader : { FfmpegProgressParser::Reader::Video,
             FfmpegProgressParser::Reader::Audio, FfmpegProgressParser::Reader::Tagging }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            FfmpegProgressParser parser(reader);
            parser.feed(headerWithTitle(c.title));
            EXPECT_DOUBLE_EQ(parser.duration(), 20.0);
            EXPECT_EQ(parser.feed("frame=1 time=00:00:05.00 bitrate=1k\r"), std::optional<double>(25.0));
        }
    }
}

TEST(FfmpegProgressParserHeader, DurationLinesAfterTheHeaderOrInsideOtherLinesAreIgnored)
{
    // The second input's duration and text printed later never replace a missing first one.
    FfmpegProgressParser parser(FfmpegProgressParser::Reader::Video);
    parser.feed("Input #0, mp3, from 'a.mp3':\n  Duration: N/A, bitrate: N/A\n  Stream #0:0: Audio: mp3\n"
                "Input #1, mov, from 'b.mp4':\n  Duration: 00:00:10.00, start: 0\n");
    parser.feed("  Duration: 00:00:10.00, start: 0\n");
    EXPECT_DOUBLE_EQ(parser.duration(), 0.0);
    EXPECT_FALSE(parser.feed("time=00:00:05.00 bitrate=1k\r"));

    // A marker in the middle of a line is no duration line, even in the header.
    FfmpegProgressParser inline_(FfmpegProgressParser::Reader::Video);
    inline_.feed("Input #0, mov, from 'clip Duration: 00:00:01.00, .mp4':\n  Duration: 00:00:08.00, start: 0\n");
    EXPECT_DOUBLE_EQ(inline_.duration(), 8.0);
}

TEST(FfmpegProgressParserHeader, NeverAnswersWithSomethingThatIsNotANumber)
{
    // Hours of four hundred digits overflow a double: neither the duration nor a time may become infinite,
    // and their ratio may never become NaN.
    const QByteArray huge(400, '9');
    FfmpegProgressParser parser(FfmpegProgressParser::Reader::Video);
    parser.feed("Input #0, mov:\n  Duration: " + huge + ":00:00.00, start: 0\n  Stream #0:0: Video: h264\n");
    EXPECT_TRUE(std::isfinite(parser.duration()));
    const std::optional<double> percent = parser.feed("time=" + huge + ":00:00.00 bitrate=1k\r");
    if (percent) {
        EXPECT_TRUE(*percent >= 0.0 && *percent <= 100.0) << *percent;
    }

    EXPECT_FALSE(FfmpegProgressParser::parseDuration(QString::fromLatin1("Duration: " + huge + ":00:00.00, x")));
    EXPECT_FALSE(FfmpegProgressParser::parseTime(QString::fromLatin1("time=" + huge + ":00:00.00 bitrate")));
    EXPECT_FALSE(FfmpegProgressParser::parseTime(QString::fromLatin1("time=00:00:" + huge + " bitrate")));
}

TEST(FfmpegProgressParserChunks, TextWithoutLineBreaksIsBounded)
{
    FfmpegProgressParser parser(FfmpegProgressParser::Reader::Video);
    parser.feed("Input #0, mov:\n  Duration: 00:00:10.00, start: 0\n  Stream #0:0: Video: h264\n");
    // 20 MB without a line break, in 64 KB chunks: the text waiting for its line end stays bounded, and the
    // lines after it are read as before.
    const QByteArray chunk(64 * 1024, 'x');
    for (int i = 0; i < 320; ++i) {
        EXPECT_FALSE(parser.feed(chunk));
        ASSERT_LE(parser.pendingSize(), FfmpegProgressParser::kMaximumPendingCharacters);
    }
    EXPECT_FALSE(parser.feed(" time=00:00:09.00 bitrate=1k\r"));
    EXPECT_EQ(parser.feed("time=00:00:02.00 bitrate=1k\r"), std::optional<double>(20.0));

    // A header that never names its first stream stops growing too.
    FfmpegProgressParser endless(FfmpegProgressParser::Reader::Audio);
    const QByteArray line = QByteArray(1000, 'y') + '\n';
    for (int i = 0; i < 2000; ++i)
        endless.feed(line);
    EXPECT_LE(endless.header().size(), FfmpegProgressParser::kMaximumHeaderCharacters);
}

} // namespace
} // namespace rw

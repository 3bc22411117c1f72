#include "fetchcore/DashManifestParser.h"

#include <gtest/gtest.h>

#include <limits>

using namespace rw::fetchcore;

namespace {

const QUrl kManifestUrl("https://manifest.googlevideo.com/api/manifest/dash/id/abc/file/index.mpd");

const DashRepresentation* withId(const QList<DashRepresentation>& streams, const QString& id)
{
    for (const DashRepresentation& stream : streams) {
        if (stream.id == id)
            return &stream;
    }
    return nullptr;
}

TEST(DashManifestParser, SegmentListsResolveAgainstNestedBaseUrls)
{
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<MPD xmlns="urn:mpeg:DASH:schema:MPD:2011" type="static" mediaPresentationDuration="PT12.000S">
 <Period>
  <AdaptationSet id="0" mimeType="audio/mp4" subsegmentAlignment="true">
   <Representation id="140" codecs="mp4a.40.2" audioSamplingRate="44100" bandwidth="130000">
    <BaseURL>https://rr3---sn-abc.googlevideo.com/videoplayback/expire/1700021540/itag/140/sq/</BaseURL>
    <SegmentList>
     <Initialization sourceURL="0"/>
     <SegmentURL media="1"/><SegmentURL media="2"/><SegmentURL media="3?range=x&amp;y=1"/>
    </SegmentList>
   </Representation>
  </AdaptationSet>
  <AdaptationSet id="1" mimeType="video/mp4">
   <BaseURL>https://rr4---sn-abc.googlevideo.com/videoplayback/</BaseURL>
   <Representation id="137" codecs="avc1.640028" width="1920" height="1080" frameRate="30000/1001">
    <BaseURL>id/137/</BaseURL>
    <SegmentList><Initialization sourceURL="init.mp4"/><SegmentURL media="/abs/1.m4s"/><SegmentURL media="2.m4s"/></SegmentList>
   </Representation>
   <Representation id="999" codecs="avc1" height="144">
    <BaseURL>file:///etc/</BaseURL>
    <SegmentList><SegmentURL media="passwd"/></SegmentList>
   </Representation>
  </AdaptationSet>
 </Period>
</MPD>)";
    const std::optional<QList<DashRepresentation>> streams = DashManifestParser::parse(xml, kManifestUrl);
    ASSERT_TRUE(streams.has_value());
    ASSERT_EQ(streams->size(), 2); // the stream on a foreign scheme is left out

    const DashRepresentation* audio = withId(*streams, "140");
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->mimeType, "audio/mp4");
    const QString audioBase = "https://rr3---sn-abc.googlevideo.com/videoplayback/expire/1700021540/itag/140/sq/";
    EXPECT_EQ(audio->baseUrl, audioBase);
    EXPECT_EQ(audio->segments,
        QStringList({ audioBase + "0", audioBase + "1", audioBase + "2", audioBase + "3?range=x&y=1" }));

    const DashRepresentation* video = withId(*streams, "137");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->height, 1080);
    EXPECT_EQ(video->fps, 30);
    EXPECT_EQ(video->codecs, "avc1.640028");
    EXPECT_EQ(video->segments,
        QStringList({ "https://rr4---sn-abc.googlevideo.com/videoplayback/id/137/init.mp4",
            "https://rr4---sn-abc.googlevideo.com/abs/1.m4s",
            "https://rr4---sn-abc.googlevideo.com/videoplayback/id/137/2.m4s" }));
}

TEST(DashManifestParser, SegmentTemplatesExpandByTimelineOrDuration)
{
    const QByteArray xml = R"(<MPD mediaPresentationDuration="PT0H0M9.5S">
 <BaseURL>media/</BaseURL>
 <Period>
  <AdaptationSet mimeType="video/mp4">
   <SegmentTemplate timescale="1000" initialization="$RepresentationID$/init.mp4" media="$RepresentationID$/seg-$Number%03d$.m4s" startNumber="5">
    <SegmentTimeline><S t="0" d="4000" r="1"/><S d="1500"/></SegmentTimeline>
   </SegmentTemplate>
   <Representation id="v1" bandwidth="800000" height="720"/>
  </AdaptationSet>
  <AdaptationSet mimeType="audio/mp4">
   <Representation id="a1" bandwidth="128000">
    <SegmentTemplate timescale="10" duration="40" media="$Bandwidth$/$Time$.m4a"/>
   </Representation>
  </AdaptationSet>
 </Period>
</MPD>)";
    const std::optional<QList<DashRepresentation>> streams = DashManifestParser::parse(xml, kManifestUrl);
    ASSERT_TRUE(streams.has_value());
    const QString base = "https://manifest.googlevideo.com/api/manifest/dash/id/abc/file/media/";
    const DashRepresentation* video = withId(*streams, "v1");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->segments,
        QStringList(
            { base + "v1/init.mp4", base + "v1/seg-005.m4s", base + "v1/seg-006.m4s", base + "v1/seg-007.m4s" }));
    const DashRepresentation* audio = withId(*streams, "a1");
    ASSERT_NE(audio, nullptr);
    // 9.5 s in segments of 4 s: three segments, the last one short.
    EXPECT_EQ(audio->segments, QStringList({ base + "128000/0.m4a", base + "128000/40.m4a", base + "128000/80.m4a" }));
}

TEST(DashManifestParser, RefusesWhatIsNotAManifest)
{
    EXPECT_FALSE(DashManifestParser::parse("<html><body>Sorry</body></html>", kManifestUrl).has_value());
    EXPECT_FALSE(DashManifestParser::parse("<MPD><Period>", kManifestUrl).has_value());
    EXPECT_FALSE(DashManifestParser::parse("", kManifestUrl).has_value());
    EXPECT_EQ(DashManifestParser::parseDuration("PT1H2M3.5S"), 3723.5);
    EXPECT_EQ(DashManifestParser::parseDuration("P1DT1S"), 86401.0);
    EXPECT_FALSE(DashManifestParser::parseDuration("P").has_value());
    EXPECT_FALSE(DashManifestParser::parseDuration("12 s").has_value());
}

// A manifest comes from the network: its shape must not decide how deep the parser recurses nor how much it
// allocates.
TEST(DashManifestParser, HostileManifestsStayBounded)
{
    const int depth = 400000;
    QByteArray nested = "<MPD>";
    nested += QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth) + "</MPD>";
    EXPECT_FALSE(DashManifestParser::parse(nested, kManifestUrl).has_value());

    // A few hundred bytes per stream, each expanding its template to the largest number of segments allowed.
    const int streams = 15;
    QByteArray wide = "<MPD mediaPresentationDuration=\"P10000D\"><Period><AdaptationSet mimeType=\"video/mp4\">"
                      "<SegmentTemplate media=\"$RepresentationID$/$Number$.m4s\" duration=\"1\"/>";
    for (int i = 0; i < streams; ++i)
        wide += "<Representation id=\"" + QByteArray::number(i) + "\"/>";
    wide += "</AdaptationSet></Period></MPD>";
    // Capped per stream, they would still list a million addresses of some 80 characters: more than the
    // budget of address characters, so the manifest is refused as a whole.
    EXPECT_FALSE(DashManifestParser::parse(wide, kManifestUrl).has_value());
}

QByteArray templateManifest(const QByteArray& periodAttributes, const QByteArray& templateAttributes,
    const QByteArray& timeline = {}, const QByteArray& representation = "<Representation id=\"1\"/>")
{
    return "<MPD><Period " + periodAttributes + "><AdaptationSet mimeType=\"video/mp4\"><SegmentTemplate "
        + templateAttributes + ">"
        + (timeline.isEmpty() ? QByteArray() : "<SegmentTimeline>" + timeline + "</SegmentTimeline>")
        + "</SegmentTemplate>" + representation + "</AdaptationSet></Period></MPD>";
}

// The size of the addresses decides, not only their number: a 2 KB media template repeated for every segment
// of a long period, or a small stream repeated over many periods, grows a tiny manifest into gigabytes.
TEST(DashManifestParser, ManifestsThatExpandPastTheAddressBudgetAreRefused)
{
    const QByteArray media = "m" + QByteArray(2000, 'x') + "/$Number$";
    const QByteArray wideTemplate
        = templateManifest("duration=\"PT1000000S\"", "media=\"" + media + "\" duration=\"1\"");
    ASSERT_LT(wideTemplate.size(), 2600);
    EXPECT_FALSE(DashManifestParser::parse(wideTemplate, kManifestUrl).has_value());

    QByteArray manyPeriods = "<MPD>";
    const QByteArray period = "<Period duration=\"PT100000S\"><AdaptationSet><SegmentTemplate media=\""
        + QByteArray(100, 'p') + "$Number$\" duration=\"1\"/><Representation id=\"1\"/></AdaptationSet></Period>";
    for (int i = 0; i < 20; ++i)
        manyPeriods += period;
    manyPeriods += "</MPD>";
    EXPECT_FALSE(DashManifestParser::parse(manyPeriods, kManifestUrl).has_value());

    QByteArray tooManyPeriods = "<MPD>";
    for (qsizetype i = 0; i <= DashManifestParser::kMaximumPeriods; ++i)
        tooManyPeriods += "<Period/>";
    tooManyPeriods += "</MPD>";
    EXPECT_FALSE(DashManifestParser::parse(tooManyPeriods, kManifestUrl).has_value());

    // The same shapes at a sensible size still read.
    const std::optional<QList<DashRepresentation>> modest = DashManifestParser::parse(
        templateManifest("duration=\"PT600S\"", "media=\"" + media + "\" duration=\"5\""), kManifestUrl);
    ASSERT_TRUE(modest.has_value());
    ASSERT_EQ(modest->size(), 1);
    EXPECT_EQ(modest->first().segments.size(), 120);
}

// Hostile numbers must be refused, not wrapped around or cast out of range.
TEST(DashManifestParser, NumbersOutsideTheIntegerRangeAreMalformed)
{
    const QByteArray max = QByteArray::number(std::numeric_limits<qint64>::max());
    const QByteArray refused[] = {
        // time += duration passes the largest time
        templateManifest("", "media=\"$Time$\"", "<S t=\"" + max + "\" d=\"10\" r=\"1\"/>"),
        // number + 1 passes the largest number
        templateManifest("", "media=\"$Number$\" startNumber=\"" + max + "\"", "<S d=\"10\" r=\"1\"/>"),
        // i * duration and number + i with a duration template
        templateManifest("duration=\"PT10S\"", "media=\"$Time$\" duration=\"" + max + "\" timescale=\"" + max + "\""),
        templateManifest("duration=\"PT10S\"", "media=\"$Number$\" duration=\"1\" startNumber=\"" + max + "\""),
    };
    for (const QByteArray& xml : refused)
        EXPECT_FALSE(DashManifestParser::parse(xml, kManifestUrl).has_value()) << xml.toStdString();

    // A repeat count or a period length far beyond any real stream stops at the per-stream cap.
    const std::pair<QByteArray, QByteArray> capped[] = {
        { "", "<S d=\"1\" r=\"" + max + "\"/>" },
        { "duration=\"P" + QByteArray(30, '9') + "D\"", "<S d=\"1\" r=\"-1\"/>" },
    };
    for (const auto& [period, timeline] : capped) {
        const std::optional<QList<DashRepresentation>> streams
            = DashManifestParser::parse(templateManifest(period, "media=\"$Number$\"", timeline), kManifestUrl);
        ASSERT_TRUE(streams.has_value()) << timeline.toStdString();
        EXPECT_EQ(streams->first().segments.size(), DashManifestParser::kMaximumSegments);
    }

    // A duration too long for a double is no duration; a frame rate no picture has is unknown.
    EXPECT_FALSE(DashManifestParser::parseDuration("PT" + QString(400, '9') + "S").has_value());
    const std::optional<QList<DashRepresentation>> rates = DashManifestParser::parse(
        templateManifest("", "media=\"$Number$\"", "<S d=\"1\"/>",
            "<Representation id=\"a\" frameRate=\"1e300\"/><Representation id=\"b\" frameRate=\"1/1e-300\"/>"
            "<Representation id=\"c\" frameRate=\"-30\" width=\"720\" height=\"1280\"/>"),
        kManifestUrl);
    ASSERT_TRUE(rates.has_value());
    ASSERT_EQ(rates->size(), 3);
    for (const DashRepresentation& stream : *rates)
        EXPECT_EQ(stream.fps, 0) << stream.id.toStdString();
    EXPECT_EQ(rates->at(2).width, 720);
    EXPECT_EQ(rates->at(2).height, 1280);
}

} // namespace

#include "fetchcore/PlayerResponseParser.h"
#include "fetchcore/PlayerScript.h"
#include "fetchcore/UrlQueryText.h"

#include "FirstSiteFixtures.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <limits>

using namespace rw;
using namespace rw::fetchcore;
using namespace rw::fetchcore::test;

namespace {

constexpr qint64 kNow = 1700000000;

// Reverses signatures and appends "-ok" to "n"; counts its calls; can be told to fail.
class FakeSolver : public SignatureSolver
{
public:
    bool fails = false;
    mutable int calls = 0;

    std::optional<QString> decipherSignature(const QString& signature) const override
    {
        ++calls;
        if (fails)
            return std::nullopt;
        QString out = signature;
        std::reverse(out.begin(), out.end());
        return out;
    }
    std::optional<QString> transformN(const QString& n) const override
    {
        ++calls;
        return fails ? std::nullopt : std::optional(n + "-ok");
    }
};

const MediaLink* linkWithItag(const QList<MediaLink>& links, qint64 itag)
{
    for (const MediaLink& link : links) {
        if (link.itag == itag)
            return &link;
    }
    return nullptr;
}

QString query(const QString& url, const char* key)
{
    return UrlQueryText::value(url, key).value_or("<absent>");
}

TEST(PlayerResponseParser, DirectFormatsBecomeStampedLinks)
{
    const QJsonArray formats { progressiveFormat(
                                   18, "https://rr1.googlevideo.com/videoplayback?itag=18&id=1", 360, 5000),
        QJsonObject { { "itag", 17 },
            { "url", "https://rr1.googlevideo.com/videoplayback?itag=17&expire=1600000000&clen=77" },
            { "mimeType", "video/3gpp; codecs=\"mp4v.20.3, mp4a.40.2\"" }, { "height", 144 }, { "fps", 12 },
            { "contentLength", "99" } } };
    QJsonObject webm { { "itag", 248 }, { "url", "https://rr1.googlevideo.com/videoplayback?itag=248" },
        { "mimeType", "video/webm; codecs=\"vp9\"" }, { "height", 1080 }, { "fps", 60 } };
    const QJsonArray adaptive { webm,
        audioFormat(
            140, "https://rr1.googlevideo.com/videoplayback?itag=140", "audio/mp4; codecs=\"mp4a.40.2\"", 3400) };

    int solverAsked = 0;
    const ParsedPlayerResponse parsed = PlayerResponseParser::parse(
        playerResponse("dQw4w9WgXcQ", "A title", formats, adaptive),
        [&]() -> const SignatureSolver* {
            ++solverAsked;
            return nullptr;
        },
        kNow);
    // Nothing was ciphered or carried "n": the player script is never needed.
    EXPECT_EQ(solverAsked, 0);
    EXPECT_TRUE(parsed.error.isEmpty());
    EXPECT_TRUE(parsed.problems.isEmpty()) << parsed.problems.join('\n').toStdString();

    const ExtractionResult result = parsed.toResult();
    ASSERT_TRUE(result.links.has_value());
    ASSERT_EQ(result.links->size(), 4);
    EXPECT_EQ(result.links->at(0).itag, 18); // formats first, then adaptive formats, in page order
    EXPECT_EQ(result.links->at(3).itag, 140);

    const MediaLink* progressive = linkWithItag(*result.links, 18);
    EXPECT_EQ(progressive->mimeType, "video/mp4; codecs=\"avc1.42001E, mp4a.40.2\"");
    EXPECT_EQ(progressive->format, "mp4");
    EXPECT_EQ(progressive->resolution, 360);
    EXPECT_EQ(progressive->fps, 30);
    EXPECT_EQ(progressive->url,
        "https://rr1.googlevideo.com/videoplayback?itag=18&id=1&expire=" + QString::number(kNow + 21540)
            + "&clen=5000");

    // Values the address already carries stay as they are.
    const MediaLink* small = linkWithItag(*result.links, 17);
    EXPECT_EQ(small->format, "3gpp");
    EXPECT_EQ(small->url, "https://rr1.googlevideo.com/videoplayback?itag=17&expire=1600000000&clen=77");

    EXPECT_EQ(linkWithItag(*result.links, 248)->format, "webm");
    EXPECT_EQ(linkWithItag(*result.links, 248)->fps, 60);
    EXPECT_FALSE(UrlQueryText::has(linkWithItag(*result.links, 248)->url, "clen")); // length unknown
    const MediaLink* audio = linkWithItag(*result.links, 140);
    EXPECT_EQ(audio->resolution, 0);
    EXPECT_EQ(audio->format, "mp4");
    EXPECT_EQ(query(audio->url, "clen"), "3400");
}

TEST(PlayerResponseParser, GeneralInfoTakesTheLargestPreviewAndOnlyAutomaticCaptions)
{
    QJsonObject response = playerResponse("dQw4w9WgXcQ", "Title with \"quotes\" and {braces}", {});
    response.insert("captions",
        QJsonObject { { "playerCaptionsTracklistRenderer",
            QJsonObject { { "captionTracks",
                QJsonArray { QJsonObject { { "baseUrl", "https://www.youtube.com/api/timedtext?v=x&lang=en" },
                                 { "languageCode", "en" }, { "kind", "asr" } },
                    QJsonObject {
                        { "baseUrl", "https://www.youtube.com/api/timedtext?v=x&lang=de" }, { "languageCode", "de" } },
                    QJsonObject {
                        { "baseUrl", "/api/timedtext?v=x&lang=fr" }, { "languageCode", "fr" }, { "kind", "asr" } },
                    QJsonObject {
                        { "baseUrl", "javascript:alert(1)" }, { "languageCode", "es" }, { "kind", "asr" } } } } } } });

    const VideoGeneralInfo info = PlayerResponseParser::parse(response, {}, kNow).generalInfo;
    EXPECT_EQ(info.videoID, "dQw4w9WgXcQ");
    EXPECT_EQ(info.title, "Title with \"quotes\" and {braces}");
    EXPECT_EQ(info.duration, 212);
    EXPECT_EQ(info.preview, "https://i.ytimg.com/vi/dQw4w9WgXcQ/maxresdefault.jpg");
    const SubtitleTrackMap expected { { "en", "https://www.youtube.com/api/timedtext?v=x&lang=en" },
        { "fr", "https://www.youtube.com/api/timedtext?v=x&lang=fr" } };
    EXPECT_EQ(info.automaticCaptions, expected);
}

TEST(PlayerResponseParser, CipheredFormatsAreSignedAndNIsTransformed)
{
    const QJsonArray formats {
        cipheredFormat(
            progressiveFormat(18, "https://rr1.googlevideo.com/videoplayback?itag=18&n=abc"), "XYZ%/=", "sig"),
        cipheredFormat(progressiveFormat(22, "https://rr1.googlevideo.com/videoplayback?itag=22"), "123", ""),
        progressiveFormat(37, "https://rr1.googlevideo.com/videoplayback?n=def&itag=37"),
    };
    FakeSolver solver;
    int solverAsked = 0;
    const ParsedPlayerResponse parsed = PlayerResponseParser::parse(
        playerResponse("dQw4w9WgXcQ", "t", formats),
        [&]() -> const SignatureSolver* {
            ++solverAsked;
            return &solver;
        },
        kNow);
    EXPECT_EQ(solverAsked, 1);
    ASSERT_EQ(parsed.links.size(), 3);
    EXPECT_EQ(query(parsed.links[0].url, "sig"), "=/%ZYX"); // deciphered, then encoded into the query
    EXPECT_TRUE(parsed.links[0].url.contains("&sig=%3D%2F%25ZYX"));
    EXPECT_EQ(query(parsed.links[0].url, "n"), "abc-ok");
    EXPECT_EQ(query(parsed.links[1].url, "signature"), "321"); // "sp" defaults to "signature"
    EXPECT_EQ(query(parsed.links[2].url, "n"), "def-ok");
    EXPECT_TRUE(parsed.links[2].url.startsWith("https://rr1.googlevideo.com/videoplayback?n=def-ok&itag=37&expire="));
    EXPECT_TRUE(parsed.problems.isEmpty());
}

// An unsigned address is refused by the media server: such a format is not offered. An "n" left as it was
// only slows the download down, so its link stays. Both are noted for the log.
TEST(PlayerResponseParser, UnsignedFormatsAreLeftOutAndUntransformedNKeepsItsLink)
{
    const QJsonArray formats {
        cipheredFormat(progressiveFormat(18, "https://rr1.googlevideo.com/videoplayback?itag=18&n=abc"), "XYZ"),
        progressiveFormat(22, "https://rr1.googlevideo.com/videoplayback?itag=22&n=def"),
    };
    FakeSolver failing;
    failing.fails = true;
    for (const SignatureSolver* solver :
        { static_cast<const SignatureSolver*>(&failing), static_cast<const SignatureSolver*>(nullptr) }) {
        const ParsedPlayerResponse parsed = PlayerResponseParser::parse(
            playerResponse("dQw4w9WgXcQ", "t", formats), [&] { return solver; }, kNow);
        const ExtractionResult result = parsed.toResult();
        EXPECT_FALSE(result.hasError());
        ASSERT_EQ(result.links->size(), 1);
        EXPECT_EQ(result.links->at(0).itag, 22);
        EXPECT_TRUE(
            result.links->at(0).url.startsWith("https://rr1.googlevideo.com/videoplayback?itag=22&n=def&expire="));
        EXPECT_EQ(parsed.problems.size(), 2) << parsed.problems.join('\n').toStdString();
        EXPECT_TRUE(parsed.problems.join('\n').contains("itag 18: signature not deciphered"));
        EXPECT_TRUE(parsed.problems.join('\n').contains("itag 22: \"n\" not transformed"));
    }
}

TEST(PlayerResponseParser, NothingLeftButUnsignedFormatsIsAnErrorAboutThePlayer)
{
    const QJsonArray formats {
        cipheredFormat(progressiveFormat(18, "https://rr1.googlevideo.com/videoplayback?itag=18"), "XYZ"),
        cipheredFormat(progressiveFormat(22, "https://rr1.googlevideo.com/videoplayback?itag=22"), "ABC"),
    };
    const ExtractionResult result = PlayerResponseParser::parse(
        playerResponse("dQw4w9WgXcQ", "t", formats), [] { return nullptr; }, kNow)
                                        .toResult();
    ASSERT_TRUE(result.hasError());
    EXPECT_TRUE(result.error.value("description").toString().contains("player could not be read"));
    EXPECT_FALSE(result.links.has_value());

    // A video that simply offers nothing is no such error.
    const ExtractionResult empty = PlayerResponseParser::parse(
        playerResponse("dQw4w9WgXcQ", "t", {}), [] { return nullptr; }, kNow)
                                       .toResult();
    EXPECT_FALSE(empty.hasError());
    EXPECT_TRUE(empty.links->isEmpty());
}

TEST(PlayerResponseParser, SignsWithTheFunctionsOfARealPlayerScript)
{
    // The shape of the site's minified player: a helper object, the signature function calling it, and the
    // "n" function reached through an array.
    const PlayerScript script(QStringLiteral(R"js(var _yt_player={};(function(g){var window=this;
var Xq={Rv:function(a){a.reverse()},Tk:function(a,b){a.splice(0,b)}};
Wy=function(a){a=a.split("");Xq.Rv(a,1);Xq.Tk(a,1);return a.join("")};
var Zm=[gN];gN=function(a){var b=a.split("");b.reverse();return b.join("")+"_n"};
g.Fq=function(a,c,f){var b;a.C&&(b=a.get("n"))&&(b=Zm[0](b),a.set("n",b));
c&&a.set(f,encodeURIComponent(Wy(decodeURIComponent(c))))};
})(_yt_player);)js"));
    ASSERT_TRUE(script.hasSignatureFunction()) << script.lastError().toStdString();
    ASSERT_TRUE(script.hasNFunction()) << script.lastError().toStdString();

    class ScriptSolver : public SignatureSolver
    {
    public:
        explicit ScriptSolver(const PlayerScript& s)
            : script(s)
        {
        }
        std::optional<QString> decipherSignature(const QString& s) const override
        {
            return script.decipherSignature(s);
        }
        std::optional<QString> transformN(const QString& n) const override { return script.transformN(n); }
        const PlayerScript& script;
    } solver(script);

    const QJsonArray formats {
        cipheredFormat(progressiveFormat(18, "https://rr1.googlevideo.com/videoplayback?itag=18&n=abcd"), "ABCDEF"),
    };
    const ParsedPlayerResponse parsed = PlayerResponseParser::parse(
        playerResponse("dQw4w9WgXcQ", "t", formats), [&] { return &solver; }, kNow);
    ASSERT_EQ(parsed.links.size(), 1);
    EXPECT_EQ(query(parsed.links[0].url, "sig"), "EDCBA");
    EXPECT_EQ(query(parsed.links[0].url, "n"), "dcba_n");
}

TEST(PlayerResponseParser, RefusalBecomesTheErrorDictionary)
{
    struct Case
    {
        const char* name;
        QJsonObject status;
        QString description;
        QString reason;
    };
    const Case cases[] = {
        { "reason and subreason runs",
            { { "status", "LOGIN_REQUIRED" }, { "reason", "Sign in to confirm your age" },
                { "errorScreen",
                    QJsonObject { { "playerErrorMessageRenderer",
                        QJsonObject { { "subreason",
                            QJsonObject { { "runs",
                                QJsonArray { QJsonObject { { "text", "This video may be " } },
                                    QJsonObject { { "text", "inappropriate." } } } } } } } } } } },
            "Sign in to confirm your age", "This video may be inappropriate." },
        { "reason only on the error screen",
            { { "status", "ERROR" },
                { "errorScreen",
                    QJsonObject { { "playerErrorMessageRenderer",
                        QJsonObject { { "reason", QJsonObject { { "simpleText", "Video unavailable" } } },
                            { "subreason", QJsonObject { { "simpleText", "This video is private." } } } } } } } },
            "Video unavailable", "This video is private." },
        { "no text at all", { { "status", "UNPLAYABLE" } }, "UNPLAYABLE", "" },
    };
    for (const Case& c : cases) {
        QJsonObject response = playerResponse(
            "dQw4w9WgXcQ", "t", { progressiveFormat(18, "https://rr1.googlevideo.com/videoplayback?itag=18") });
        response.insert("playabilityStatus", c.status);
        const ExtractionResult result = PlayerResponseParser::parse(response, {}, kNow).toResult();
        const QVariantMap expected { { "description", c.description }, { "reason", c.reason } };
        EXPECT_EQ(result.error, expected) << c.name;
        EXPECT_FALSE(result.links.has_value()) << c.name;
        EXPECT_FALSE(result.generalInfo.has_value()) << c.name;
    }
}

TEST(PlayerResponseParser, AddressesThatAreNotWebAddressesAreDropped)
{
    const QJsonArray formats { progressiveFormat(18, "file:///etc/passwd"),
        progressiveFormat(22, "javascript:alert(1)"),
        cipheredFormat(progressiveFormat(37, "ftp://example.com/x"), "abc"),
        progressiveFormat(43, "https://rr1.googlevideo.com/videoplayback?itag=43") };
    FakeSolver solver;
    const ParsedPlayerResponse parsed = PlayerResponseParser::parse(
        playerResponse("dQw4w9WgXcQ", "t", formats), [&] { return &solver; }, kNow);
    ASSERT_EQ(parsed.toResult().links->size(), 1);
    EXPECT_EQ(parsed.toResult().links->at(0).itag, 43);
}

TEST(PlayerResponseParser, SegmentedAndAddresslessFormatsWaitForTheManifest)
{
    QJsonObject otf { { "itag", 137 }, { "url", "https://rr1.googlevideo.com/videoplayback?itag=137" },
        { "mimeType", "video/mp4; codecs=\"avc1.640028\"" }, { "height", 1080 }, { "fps", 30 },
        { "type", "FORMAT_STREAM_TYPE_OTF" } };
    QJsonObject addressless { { "itag", 140 }, { "mimeType", "audio/mp4; codecs=\"mp4a.40.2\"" } };
    QJsonObject missing { { "itag", 251 }, { "mimeType", "audio/webm; codecs=\"opus\"" } };
    const QJsonObject response = playerResponse("dQw4w9WgXcQ", "t",
        { progressiveFormat(18, "https://rr1.googlevideo.com/videoplayback?itag=18") }, { otf, addressless, missing },
        { { "dashManifestUrl", "https://manifest.googlevideo.com/api/manifest/dash/id/1" } });

    ParsedPlayerResponse parsed = PlayerResponseParser::parse(response, {}, kNow);
    EXPECT_TRUE(parsed.needsManifest());
    EXPECT_EQ(parsed.toResult().links->size(), 2); // the links without an address are not offered yet

    DashRepresentation video;
    video.id = "137";
    video.baseUrl = "https://rr2.googlevideo.com/videoplayback/id/137/";
    video.segments = QStringList { video.baseUrl + "sq/0", video.baseUrl + "sq/1" };
    DashRepresentation sound;
    sound.id = "140";
    sound.baseUrl = "https://rr2.googlevideo.com/videoplayback/id/140/";
    sound.segments = QStringList { sound.baseUrl + "sq/0" };
    PlayerResponseParser::completeFromManifest(parsed, { video, sound }, kNow);

    const ExtractionResult result = parsed.toResult();
    ASSERT_EQ(result.links->size(), 3); // 251 is not in the manifest
    const MediaLink* segmented = linkWithItag(*result.links, 137);
    EXPECT_TRUE(segmented->url.startsWith("https://rr1.googlevideo.com/videoplayback?itag=137&expire="));
    EXPECT_EQ(segmented->segments, video.segments);
    const MediaLink* completed = linkWithItag(*result.links, 140);
    EXPECT_EQ(completed->url, sound.baseUrl + "?expire=" + QString::number(kNow + 21540));
    EXPECT_EQ(completed->segments, sound.segments);
    EXPECT_EQ(completed->format, "mp4");
    EXPECT_EQ(linkWithItag(*result.links, 251), nullptr);
}

// A vertical 1080p video is 1080 pixels wide and 1920 high: it is a 1080p video, not a 1920p one.
TEST(PlayerResponseParser, ResolutionIsTheQualityLabelElseTheShorterSide)
{
    const auto video = [](int itag, int width, int height, const QString& label) {
        QJsonObject format { { "itag", itag },
            { "url", "https://rr1.googlevideo.com/videoplayback?itag=" + QString::number(itag) },
            { "mimeType", "video/mp4; codecs=\"avc1.640028\"" }, { "width", width }, { "height", height } };
        if (!label.isEmpty())
            format.insert("qualityLabel", label);
        return format;
    };
    const QJsonArray adaptive { video(137, 1080, 1920, "1080p"), video(299, 1920, 1080, "1080p60"),
        video(136, 720, 1280, ""), video(135, 854, 356, ""), video(134, 0, 360, "") };
    const ExtractionResult result
        = PlayerResponseParser::parse(playerResponse("dQw4w9WgXcQ", "t", {}, adaptive), {}, kNow).toResult();
    ASSERT_EQ(result.links->size(), 5);
    const std::pair<qint64, qint64> expected[]
        = { { 137, 1080 }, { 299, 1080 }, { 136, 720 }, { 135, 356 }, { 134, 360 } };
    for (const auto& [itag, resolution] : expected)
        EXPECT_EQ(linkWithItag(*result.links, itag)->resolution, resolution) << itag;

    // The manifest's streams are judged the same way.
    QJsonObject waiting { { "itag", 137 }, { "mimeType", "video/mp4; codecs=\"avc1.640028\"" } };
    ParsedPlayerResponse parsed = PlayerResponseParser::parse(
        playerResponse("dQw4w9WgXcQ", "t", {}, { waiting },
            { { "dashManifestUrl", "https://manifest.googlevideo.com/api/manifest/dash/id/1" } }),
        {}, kNow);
    DashRepresentation stream;
    stream.id = "137";
    stream.baseUrl = "https://rr2.googlevideo.com/videoplayback/id/137/";
    stream.width = 1080;
    stream.height = 1920;
    PlayerResponseParser::completeFromManifest(parsed, { stream }, kNow);
    ASSERT_EQ(parsed.links.size(), 1);
    EXPECT_EQ(parsed.links[0].resolution, 1080);
}

// Numbers of the response come from outside: none may overflow or wrap an expiry into the past.
TEST(PlayerResponseParser, HostileNumbersAreRejectedNotWrapped)
{
    const QString max = QString::number(std::numeric_limits<qint64>::max());
    QJsonObject response = playerResponse("dQw4w9WgXcQ", "t",
        { progressiveFormat(18, "https://rr1.googlevideo.com/videoplayback?itag=18") }, {},
        { { "expiresInSeconds", max } });
    QJsonObject details = response.value("videoDetails").toObject();
    details.insert("thumbnail",
        QJsonObject { { "thumbnails",
            QJsonArray {
                QJsonObject { { "url", "https://i.ytimg.com/vi/x/small.jpg" }, { "width", 120 }, { "height", 90 } },
                QJsonObject { { "url", "https://i.ytimg.com/vi/x/huge.jpg" }, { "width", max }, { "height", max } },
                QJsonObject {
                    { "url", "https://i.ytimg.com/vi/x/negative.jpg" }, { "width", -1000000 }, { "height", -1000000 } },
                QJsonObject {
                    { "url", "https://i.ytimg.com/vi/x/float.jpg" }, { "width", 1e300 }, { "height", 1e300 } } } } });
    response.insert("videoDetails", details);

    const ParsedPlayerResponse parsed = PlayerResponseParser::parse(response, {}, kNow);
    ASSERT_EQ(parsed.links.size(), 1);
    // The lifetime would pass the largest time: the usual one is taken, so the link is fresh, not expired.
    EXPECT_EQ(
        query(parsed.links[0].url, "expire"), QString::number(kNow + PlayerResponseParser::kDefaultExpiresInSeconds));
    EXPECT_EQ(parsed.generalInfo.preview, "https://i.ytimg.com/vi/x/small.jpg");
}

} // namespace

#include "extraction/DailymotionExtractor.h"

#include "platform/HostMap.h"

#include "support/TestHttpServer.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace rw {

// Lets gtest print a MediaLink in failure messages; the second address is shown only when it is
// set.
void PrintTo(const MediaLink& link, std::ostream* os)
{
    *os << "{" << link.resolution << " " << link.format.toStdString() << " " << link.mimeType.toStdString() << " "
        << link.url.toStdString();
    if (!link.secondUrl.isEmpty())
        *os << " second=" << link.secondUrl.toStdString();
    *os << "}";
}

namespace {

using test::Reply;
using test::TestHttpServer;
using test::waitUntil;

// The host HostMap redirects to the fixture's server, so requests keep the real site name.
const QString kHost = QStringLiteral("www.dailymotion.com");

// One call of the completion block, with result and error exactly as they were passed.
struct Report
{
    std::optional<ExtractionResult> result;
    std::optional<Error> error;
};

// Builds an expected link; secondUrl is empty unless a case merges two sources into one link.
MediaLink link(qint64 resolution, const QString& format, const QString& mimeType, const QString& url,
    const QString& secondUrl = {})
{
    MediaLink l;
    l.url = url;
    l.resolution = resolution;
    l.format = format;
    l.mimeType = mimeType;
    l.secondUrl = secondUrl;
    return l;
}

// The embed page as the site serves it: the player's context object sits on one line of a script.
QByteArray embedPage(const QByteArray& contextJson)
{
    // The context JSON is placed on its own line after "var config = " and ends with ";", the
    // layout the extractor looks for in the page.
    return "<!DOCTYPE html><html><head><title>Player</title></head><body>\n"
           "<script>window.playerV5 = null;\nvar config = "
        + contextJson + ";\n</script>\n<div id=\"player\"></div></body></html>\n";
}

class DailymotionExtractorTest : public ::testing::Test
{
protected:
    // Each test maps kHost to this fixture's server; TearDown replaces the mapping so it does not
    // carry over to other tests.
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        HostMap::setForTesting(kHost + QLatin1Char('=') + server.hostMapTarget());
    }
    void TearDown() override { HostMap::setForTesting(QString()); }

    // Starts an extraction that records every report.
    std::shared_ptr<DailymotionExtractor> start(const QString& pageUrl)
    {
        // The block captures this and appends to reports; callers may drop the returned pointer
        // and watch a weak_ptr instead.
        auto extractor = DailymotionExtractor::create(pageUrl);
        extractor->extractVideoURLsWithCompletionBlock(
            [this](const std::optional<ExtractionResult>& result, const std::optional<Error>& error) {
                reports.push_back({ result, error });
            });
        return extractor;
    }

    // Waits for at least count reports, so extra reports still show up in later exact size checks.
    bool waitForReports(size_t count)
    {
        return waitUntil([&] { return reports.size() >= count; });
    }

    // Paths of every request in arrival order, whatever the method, so tests can check both the
    // embed and playlist fetches.
    QList<QByteArray> requestedPaths() const
    {
        QList<QByteArray> paths;
        for (const auto& request : server.requests())
            paths.append(request.path);
        return paths;
    }

    TestHttpServer server;
    std::vector<Report> reports;
};

// ---------------------------------------------------------------------------------------------------------
// Addresses

struct AddressCase
{
    // Page address given to the three static helpers.
    const char* address;
    // Expected urlIncludesVideoID result: true only for /video/ paths, false for playlist
    // fragments.
    bool includesVideoId;
    // Expected id, or nullopt when the address holds none.
    std::optional<QString> videoId;
    // Expected embed address; an address without a usable id comes back unchanged.
    const char* requestUrl;
};

class DailymotionAddress : public ::testing::TestWithParam<AddressCase>
{
};

// Runs each address through urlIncludesVideoID, getVideoIdFromUrl and buildRequestUrlOfInfo.
TEST_P(DailymotionAddress, ReadsVideoIdAndBuildsEmbedAddress)
{
    const AddressCase& c = GetParam();
    const QString address = QString::fromUtf8(c.address);
    EXPECT_EQ(DailymotionExtractor::urlIncludesVideoID(address), c.includesVideoId);
    EXPECT_EQ(DailymotionExtractor::getVideoIdFromUrl(address), c.videoId);
    EXPECT_EQ(DailymotionExtractor::buildRequestUrlOfInfo(address), QString::fromUtf8(c.requestUrl));
}

// A /video/ path gives the id before the first '_' or '/' and works without a scheme; a playlist
// fragment "video=" gives its id; other pages and a malformed IPv6 host yield no id.
INSTANTIATE_TEST_SUITE_P(DailymotionExtractor, DailymotionAddress,
    ::testing::Values(AddressCase { "www.dailymotion.com/video/x7abc_some-title", true, QStringLiteral("x7abc"),
                          "https://www.dailymotion.com/embed/video/x7abc" },
        AddressCase { "https://www.dailymotion.com/video/x7abc", true, QStringLiteral("x7abc"),
            "https://www.dailymotion.com/embed/video/x7abc" },
        AddressCase { "https://www.dailymotion.com/video/x7abc_title/", true, QStringLiteral("x7abc"),
            "https://www.dailymotion.com/embed/video/x7abc" },
        AddressCase { "https://www.dailymotion.com/playlist/x5nmbq#video=x9def", false, QStringLiteral("x9def"),
            "https://www.dailymotion.com/embed/video/x9def" },
        // Only the text between the fragment's first and second "=" is the id.
        AddressCase { "https://www.dailymotion.com/playlist/x5nmbq#video=x9def=more", false, QStringLiteral("x9def"),
            "https://www.dailymotion.com/embed/video/x9def" },
        AddressCase { "https://www.dailymotion.com/playlist/x5nmbq#top", false, std::nullopt,
            "https://www.dailymotion.com/playlist/x5nmbq#top" },
        AddressCase { "https://www.dailymotion.com/user/someone", false, std::nullopt,
            "https://www.dailymotion.com/user/someone" },
        // An id from a fragment stays one path segment of the embed address.
        AddressCase { "https://www.dailymotion.com/playlist/x5#video=../../admin?x", false,
            QStringLiteral("../../admin?x"), "https://www.dailymotion.com/embed/video/..%2F..%2Fadmin%3Fx" },
        AddressCase { "https://www.dailymotion.com/playlist/x5#video=..", false, QStringLiteral(".."),
            "https://www.dailymotion.com/playlist/x5#video=.." },
        AddressCase { "http://[::1", false, std::nullopt, "http://[::1" }));

TEST(DailymotionExtractor, QualityNamesKeepTheirDocumentOrder)
{
    // Only the keys of metadata.qualities are returned, not context.qualities; quotes, braces and
    // brackets inside strings do not end the scan, and an escaped key name is given back decoded.
    EXPECT_EQ(DailymotionExtractor::qualityNamesInDocumentOrder(
                  R"({"context":{"qualities":{"x":1}},"metadata":{"id":"a\"}","posters":{"1":"}"},)"
                  R"("qualities" : {"1080":[{"a":[1,{"b":"]"}]}],"auto":[],"380":null,"\u0037\u0032\u0030":[]}}})"),
        QStringList({ "1080", "auto", "380", "720" }));
    // Without a qualities object the list is empty.
    EXPECT_TRUE(DailymotionExtractor::qualityNamesInDocumentOrder(R"({"metadata":{"id":"a"}})").isEmpty());
}

// ---------------------------------------------------------------------------------------------------------
// The embed page

TEST_F(DailymotionExtractorTest, ReadsVideoFactsAndLinksOfEveryVideoQuality)
{
    // Keys deliberately out of sorted order: the site lists them best first.
    server.route("/embed/video/x7abc",
        Reply::ok(embedPage(R"({"context":{"api":"https://api.example.test"},"metadata":{"id":"x7abc",)"
                            R"("title":"Sea \u00e9t\u00e9","duration":125,"poster_url":"https://s.example.test/p.jpg",)"
                            R"("qualities":{"1080":[{"type":"video/mp4","url":"https://v.example.test/1080.mp4"}],)"
                            R"("720":[{"type":"video/webm","url":"https://v.example.test/720.webm"},)"
                            R"({"type":"video/mp4","url":"https://v.example.test/720.mp4"}],)"
                            R"("380":[{"type":"text/vtt","url":"https://v.example.test/380.vtt"},)"
                            R"({"type":"video/mp4","url":"https://v.example.test/380.mp4"}]}}})"),
            "text/html; charset=utf-8"));

    const QString pageUrl = QStringLiteral("www.dailymotion.com/video/x7abc_sea-summer");
    auto extractor = start(pageUrl);
    ASSERT_TRUE(waitForReports(1));

    ASSERT_EQ(requestedPaths(), QList<QByteArray>({ "/embed/video/x7abc" }));
    // The Host header keeps the site name, though the connection goes to the local server.
    EXPECT_EQ(server.requests().value(0).header("Host"), "www.dailymotion.com");
    const Report& report = reports.at(0);
    EXPECT_FALSE(report.error);
    ASSERT_TRUE(report.result && report.result->generalInfo && report.result->links);
    EXPECT_EQ(report.result->pageUrl, pageUrl);
    EXPECT_EQ(report.result->generalInfo->videoID, QStringLiteral("x7abc"));
    EXPECT_EQ(report.result->generalInfo->title, QStringLiteral("Sea été"));
    EXPECT_EQ(report.result->generalInfo->duration, 125);
    EXPECT_EQ(report.result->generalInfo->preview, QStringLiteral("https://s.example.test/p.jpg"));
    // The text/vtt entry is dropped; links come out by resolution from 380 up, and at 720 the mp4
    // comes before the webm the page lists first.
    EXPECT_EQ(*report.result->links,
        QList<MediaLink>({
            link(380, "mp4", "video/mp4", "https://v.example.test/380.mp4"),
            link(720, "mp4", "video/mp4", "https://v.example.test/720.mp4"),
            link(720, "webm", "video/webm", "https://v.example.test/720.webm"),
            link(1080, "mp4", "video/mp4", "https://v.example.test/1080.mp4"),
        }));
    // The buffered response is exactly as long as the length the extractor expected.
    EXPECT_EQ(extractor->expectedContentLength(), extractor->bufferResponse().size());
}

TEST_F(DailymotionExtractorTest, PreviewFallsBackToPosters)
{
    // poster_url wins when set; without it the 360 poster is chosen over 480, 480 is used alone,
    // and a set with only 720 gives an empty preview.
    const struct
    {
        const char* id;
        const char* metadata;
        const char* preview;
    } cases[] = {
        { "x1", R"("poster_url":"https://s.example.test/main.jpg","posters":{"360":"https://s.example.test/360.jpg"})",
            "https://s.example.test/main.jpg" },
        { "x2", R"("posters":{"480":"https://s.example.test/480.jpg","360":"https://s.example.test/360.jpg"})",
            "https://s.example.test/360.jpg" },
        { "x3", R"("poster_url":null,"posters":{"480":"https://s.example.test/480.jpg"})",
            "https://s.example.test/480.jpg" },
        { "x4", R"("posters":{"720":"https://s.example.test/720.jpg"})", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const QByteArray id(c.id);
        server.route("/embed/video/" + id,
            Reply::ok(
                embedPage(R"({"context":{},"metadata":{"id":")" + id + R"(",)" + c.metadata + R"(,"qualities":{}}})")));
        reports.clear();
        auto extractor = start(QStringLiteral("https://www.dailymotion.com/video/") + QString::fromLatin1(id));
        ASSERT_TRUE(waitForReports(1));
        ASSERT_TRUE(reports.at(0).result && reports.at(0).result->generalInfo);
        EXPECT_EQ(reports.at(0).result->generalInfo->preview, QString::fromUtf8(c.preview));
        // An empty qualities object gives an empty list of links, not a missing one.
        EXPECT_EQ(reports.at(0).result->links, QList<MediaLink>());
    }
}

TEST_F(DailymotionExtractorTest, AutoBesideOtherQualitiesIsReadAsAPlainQuality)
{
    // Beside other qualities, "auto" is read like any quality: its HLS entry is skipped and its
    // mp4 gets resolution 0.
    server.route("/embed/video/x7abc",
        Reply::ok(
            embedPage(R"({"context":{},"metadata":{"id":"x7abc","qualities":{)"
                      R"("auto":[{"type":"application/x-mpegURL","url":"https://www.dailymotion.com/cdn/m.m3u8"},)"
                      R"({"type":"video/mp4","url":"https://v.example.test/auto.mp4"}],)"
                      R"("1080":[{"type":"video/mp4","url":"https://v.example.test/1080.mp4"}]}}})")));

    auto extractor = start(QStringLiteral("https://www.dailymotion.com/video/x7abc"));
    ASSERT_TRUE(waitForReports(1));

    ASSERT_TRUE(reports.at(0).result && reports.at(0).result->links);
    EXPECT_EQ(*reports.at(0).result->links,
        QList<MediaLink>({
            link(1080, "mp4", "video/mp4", "https://v.example.test/1080.mp4"),
            link(0, "mp4", "video/mp4", "https://v.example.test/auto.mp4"),
        }));
    // No playlist request is made, because "auto" is not the only quality.
    EXPECT_EQ(requestedPaths(), QList<QByteArray>({ "/embed/video/x7abc" }));
}

TEST_F(DailymotionExtractorTest, AutoOnlyReportsOnceWithTheVariantsOfTheMasterPlaylist)
{
    // The second "auto" entry is a file address, so only the first playlist is fetched.
    server.route("/embed/video/x7abc",
        Reply::ok(embedPage(R"({"context":{},"metadata":{"id":"x7abc","title":"Waves","qualities":{"auto":[)"
                            R"({"type":"application/x-mpegURL",)"
                            R"("url":"https://www.dailymotion.com/cdn/manifest/video/x7abc.m3u8?sec=a1"},)"
                            R"({"type":"application/x-mpegURL","url":"file:///etc/passwd"}]}}})")));
    // Quoted values hold "," and "="; the last variant names its address relative to the playlist; one
    // variant points outside the web.
    server.route("/cdn/manifest/video/x7abc.m3u8?sec=a1",
        Reply::ok(
            "#EXTM3U\r\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=800000,NAME=\"380\",CODECS=\"avc1.4d401e,NAME=999\",RESOLUTION=640x360\r\n"
            "https://cdn.example.test/380/a.mp4\r\n"
            "#EXT-X-STREAM-INF:NAME=\"720\",PROGRESSIVE-URI=\"https://cdn.example.test/720/b.mp4?range=0,9&t=x\"\r\n"
            "https://cdn.example.test/720/b.m3u8\r\n"
            "#EXT-X-STREAM-INF:NAME=\"720\",PROGRESSIVE-URI=\"https://cdn.example.test/720/c.mp4?token=k=v\"\r\n"
            "https://cdn.example.test/720/c.m3u8\r\n"
            "#EXT-X-STREAM-INF:NAME=\"240\",PROGRESSIVE-URI=\"file:///etc/passwd\"\r\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=5000000,NAME=\"1080\"\r\n"
            "\r\n"
            "v/1080.m3u8\r\n",
            "application/vnd.apple.mpegurl"));

    // One report, after the playlist step: a report without links first would open the page in the web view.
    std::weak_ptr<DailymotionExtractor> watched
        = start(QStringLiteral("https://www.dailymotion.com/video/x7abc_waves"));
    // Once no running request holds the extractor it expires, so all its reporting has happened.
    ASSERT_TRUE(waitUntil([&] { return watched.expired(); }));
    ASSERT_EQ(reports.size(), 1u);

    const Report& second = reports.at(0);
    EXPECT_FALSE(second.error);
    EXPECT_EQ(second.result->generalInfo->title, QStringLiteral("Waves"));
    ASSERT_TRUE(second.result && second.result->links && second.result->generalInfo);
    EXPECT_EQ(second.result->pageUrl, QStringLiteral("https://www.dailymotion.com/video/x7abc_waves"));
    EXPECT_EQ(second.result->generalInfo->videoID, QStringLiteral("x7abc"));
    EXPECT_EQ(*second.result->links,
        QList<MediaLink>({
            link(380, "mp4", "video/mp4", "https://cdn.example.test/380/a.mp4"),
            link(720, "mp4", "video/mp4", "https://cdn.example.test/720/b.mp4?range=0,9&t=x",
                "https://cdn.example.test/720/c.mp4?token=k=v"),
            link(1080, "mp4", "video/mp4", "https://www.dailymotion.com/cdn/manifest/video/v/1080.m3u8"),
        }));
    EXPECT_EQ(requestedPaths(), QList<QByteArray>({ "/embed/video/x7abc", "/cdn/manifest/video/x7abc.m3u8?sec=a1" }));
}

TEST_F(DailymotionExtractorTest, FailedPlaylistLeavesTheFirstReport)
{
    server.route("/embed/video/x7abc",
        Reply::ok(
            embedPage(R"({"context":{},"metadata":{"id":"x7abc","qualities":{"auto":[)"
                      R"({"type":"application/x-mpegURL","url":"https://www.dailymotion.com/cdn/gone.m3u8"}]}}})")));
    // A 404 body that looks like a playlist must not be read; the single report keeps empty links.
    server.route("/cdn/gone.m3u8", Reply::withStatus(404, "#EXT-X-STREAM-INF:NAME=\"1\"\nhttps://x.example.test/a"));

    // Only the running requests hold the extractor: once it is gone, the playlist's answer was handled.
    std::weak_ptr<DailymotionExtractor> watched = start(QStringLiteral("https://www.dailymotion.com/video/x7abc"));
    ASSERT_TRUE(waitUntil([&] { return watched.expired(); }));

    EXPECT_EQ(requestedPaths(), QList<QByteArray>({ "/embed/video/x7abc", "/cdn/gone.m3u8" }));
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(reports.at(0).result && reports.at(0).result->links);
    EXPECT_TRUE(reports.at(0).result->links->isEmpty());
}

TEST_F(DailymotionExtractorTest, OversizedPlaylistIsNotReadAndTheStepStillReportsOnce)
{
    server.route("/embed/video/x7abc",
        Reply::ok(
            embedPage(R"({"context":{},"metadata":{"id":"x7abc","qualities":{"auto":[)"
                      R"({"type":"application/x-mpegURL","url":"https://www.dailymotion.com/cdn/big.m3u8"},)"
                      R"({"type":"application/x-mpegURL","url":"https://www.dailymotion.com/cdn/ok.m3u8"}]}}})")));
    // The loop stops only once the text is over 5 MiB, so big.m3u8 exceeds that limit and only
    // ok.m3u8 adds a link.
    QByteArray big = "#EXTM3U\n";
    while (big.size() <= 5 * 1024 * 1024)
        big += "#EXT-X-STREAM-INF:NAME=\"480\"\nhttps://cdn.example.test/480/a.mp4\n";
    server.route("/cdn/big.m3u8", Reply::ok(big));
    server.route(
        "/cdn/ok.m3u8", Reply::ok("#EXTM3U\n#EXT-X-STREAM-INF:NAME=\"720\"\nhttps://cdn.example.test/720.mp4\n"));

    std::weak_ptr<DailymotionExtractor> watched = start(QStringLiteral("https://www.dailymotion.com/video/x7abc"));
    // 30 s allows for sending more than 5 MiB.
    ASSERT_TRUE(waitUntil([&] { return watched.expired(); }, 30000));
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(reports.at(0).result && reports.at(0).result->links);
    EXPECT_EQ(*reports.at(0).result->links,
        QList<MediaLink>({ link(720, "mp4", "video/mp4", "https://cdn.example.test/720.mp4") }));
}

// 50 000 variant tags that all wait for the one address at the end: each tag takes that address, in one
// pass over the text, and the resolutions merge by value.
TEST(DailymotionExtractor, LongMasterPlaylistIsReadInOnePass)
{
    // Names run i % 5000, so 50000 tags give 5000 distinct resolutions merged into 5000 links.
    QString text = QStringLiteral("#EXTM3U\n");
    const int variants = 50000;
    for (int i = 0; i < variants; ++i)
        text += QStringLiteral("#EXT-X-STREAM-INF:BANDWIDTH=%1,NAME=\"%2\"\n").arg(i).arg(i % 5000);
    text += QStringLiteral("https://cdn.example.test/all.m3u8\n");
    QList<MediaLink> links;
    // The playlist address matters only for relative URIs; here the final URI is absolute.
    DailymotionExtractor::addVariantsOfMasterPlaylist(text, QUrl("https://www.dailymotion.com/cdn/m.m3u8"), links);
    ASSERT_EQ(links.size(), 5000);
    for (const MediaLink& link : std::as_const(links)) {
        EXPECT_EQ(link.url, QStringLiteral("https://cdn.example.test/all.m3u8"));
        EXPECT_EQ(link.secondUrl, QStringLiteral("https://cdn.example.test/all.m3u8"));
    }
    // The links keep the order of their first tags, from 0 to 4999.
    EXPECT_EQ(links.first().resolution, 0);
    EXPECT_EQ(links.last().resolution, 4999);
}

// ---------------------------------------------------------------------------------------------------------
// Failures

TEST_F(DailymotionExtractorTest, ContextThatDoesNotParseIsReportedWithThePageAddress)
{
    // The trailing comma after the array makes the context invalid JSON.
    server.route("/embed/video/x7abc",
        Reply::ok(embedPage(R"({"context":{},"metadata":{"id":"x7abc","qualities":{"380":[],}}})")));

    auto extractor = start(QStringLiteral("https://www.dailymotion.com/video/x7abc"));
    ASSERT_TRUE(waitForReports(1));

    const Report& report = reports.at(0);
    ASSERT_TRUE(report.result && report.error);
    EXPECT_EQ(report.result->pageUrl, QStringLiteral("https://www.dailymotion.com/video/x7abc"));
    EXPECT_FALSE(report.result->generalInfo);
    EXPECT_FALSE(report.result->links);
    // The expected domain and code of a parse failure; the result still carries the page address
    // without info or links.
    EXPECT_EQ(report.error->domain, QStringLiteral("NSCocoaErrorDomain"));
    EXPECT_EQ(report.error->code, 3840);
    EXPECT_FALSE(report.error->localizedDescription().isEmpty());
}

TEST_F(DailymotionExtractorTest, PageWithoutPlayerDataIsReportedAsALoadingError)
{
    // With no player script on the page, the report is a loading error with a fixed description.
    server.route("/embed/video/x7abc", Reply::ok("<html><body>This video is not available.</body></html>"));

    auto extractor = start(QStringLiteral("https://www.dailymotion.com/video/x7abc"));
    ASSERT_TRUE(waitForReports(1));

    const Report& report = reports.at(0);
    ASSERT_TRUE(report.result && report.error);
    EXPECT_EQ(report.result->pageUrl, QStringLiteral("https://www.dailymotion.com/video/x7abc"));
    EXPECT_FALSE(report.result->links);
    EXPECT_EQ(report.error->domain, QStringLiteral("ReelwrightLoadingEror"));
    EXPECT_EQ(report.error->code, -1);
    EXPECT_EQ(report.error->userInfo.value(QStringLiteral("description")).toString(),
        QStringLiteral("No player data found on the page."));
}

TEST_F(DailymotionExtractorTest, FailedPageConnectionReportsTheErrorWithThePageAddress)
{
    // A server started and then stopped gives a target that no longer accepts connections.
    TestHttpServer closed;
    ASSERT_TRUE(closed.start());
    const QString closedTarget = closed.hostMapTarget();
    closed.stop();

    Reply dropped = Reply::ok(embedPage(R"({"context":{},"metadata":{"id":"x7abc","qualities":{}}})"));
    // The reply is cut off after 20 bytes, so the second case fails in the middle of a response.
    dropped.dropAfter = 20;
    server.route("/embed/video/x7abc", dropped);

    const struct
    {
        const char* name;
        QString target;
    } cases[] = { { "closed port", closedTarget }, { "dropped connection", server.hostMapTarget() } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case remaps the host to its own target before a new extraction starts.
        HostMap::setForTesting(kHost + QLatin1Char('=') + c.target);
        reports.clear();
        auto extractor = start(QStringLiteral("https://www.dailymotion.com/video/x7abc"));
        ASSERT_TRUE(waitForReports(1));

        const Report& report = reports.at(0);
        ASSERT_TRUE(report.result && report.error);
        EXPECT_EQ(report.result->pageUrl, QStringLiteral("https://www.dailymotion.com/video/x7abc"));
        EXPECT_FALSE(report.result->generalInfo);
        EXPECT_FALSE(report.result->links);
        EXPECT_EQ(report.error->domain, QStringLiteral("DownloaderRequestUrlError"));
        EXPECT_EQ(report.error->code, -1);
        EXPECT_FALSE(report.error->userInfo.value(QStringLiteral("description")).toString().isEmpty());
    }
}

// ---------------------------------------------------------------------------------------------------------
// Lifetime

TEST_F(DailymotionExtractorTest, ReplacedExtractorStillReports)
{
    // A context without qualities still reports without error, and the extractor expires once its
    // request is over.
    server.route("/embed/video/x7abc", Reply::ok(embedPage(R"({"context":{},"metadata":{"id":"x7abc"}})")));

    std::weak_ptr<DailymotionExtractor> watched = start(QStringLiteral("https://www.dailymotion.com/video/x7abc"));
    ASSERT_TRUE(waitForReports(1));

    EXPECT_FALSE(reports.at(0).error);
    EXPECT_TRUE(waitUntil([&] { return watched.expired(); }));
}

TEST_F(DailymotionExtractorTest, AbandonedExtractorNeverReports)
{
    server.route("/embed/video/x7abc", [](const test::Request&) {
        Reply slow = Reply::ok(embedPage(R"({"context":{},"metadata":{"id":"x7abc"}})"));
        // Stalling after 10 bytes keeps the first request open long enough to abandon it.
        slow.stallAfter = 10;
        return slow;
    });
    server.route("/embed/video/x8end", Reply::ok(embedPage(R"({"context":{},"metadata":{"id":"x8end"}})")));

    auto extractor = start(QStringLiteral("https://www.dailymotion.com/video/x7abc"));
    ASSERT_TRUE(server.waitForRequests(1));
    // After abandon and reset, expiry shows that the stalled request has released the extractor.
    extractor->abandon();
    std::weak_ptr<DailymotionExtractor> watched = extractor;
    extractor.reset();
    EXPECT_TRUE(waitUntil([&] { return watched.expired(); }));

    // Another extraction runs to its end meanwhile; the abandoned one stays silent.
    auto later = start(QStringLiteral("https://www.dailymotion.com/video/x8end"));
    ASSERT_TRUE(waitForReports(1));
    // Only x8end reports; the abandoned extraction adds nothing, even while another extraction
    // runs.
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(reports.at(0).result && reports.at(0).result->generalInfo);
    EXPECT_EQ(reports.at(0).result->generalInfo->videoID, QStringLiteral("x8end"));
}

} // namespace
} // namespace rw

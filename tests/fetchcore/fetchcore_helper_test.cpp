#include "fetchcore/FetchSession.h"
#include "fetchcore/FetchcoreHelper.h"
#include "fetchcore/UrlQueryText.h"

#include "FirstSiteFixtures.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <future>

using namespace rw;
using namespace rw::fetchcore;
using namespace rw::fetchcore::test;
using rw::test::Reply;
using rw::test::Request;
using rw::test::TestHttpServer;

namespace {

const QString kVideoId = "dQw4w9WgXcQ";
const QString kCookies = "SID=secret-sid; HSID=secret-hsid";
const QString kPlayerPath = "/s/player/abc123/player_ias.vflset/en_US/base.js";

// Reverses the signature and drops its first character; reverses "n" and appends "_n".
const QByteArray kPlayerScript = R"js(var _yt_player={};(function(g){var window=this;
var Xq={Rv:function(a){a.reverse()},Tk:function(a,b){a.splice(0,b)}};
Wy=function(a){a=a.split("");Xq.Rv(a,1);Xq.Tk(a,1);return a.join("")};
var Zm=[gN];gN=function(a){var b=a.split("");b.reverse();return b.join("")+"_n"};
g.Fq=function(a,c,f){var b;a.C&&(b=a.get("n"))&&(b=Zm[0](b),a.set("n",b));
c&&a.set(f,encodeURIComponent(Wy(decodeURIComponent(c))))};
})(_yt_player);)js";

const QByteArray kManifest = R"(<?xml version="1.0"?><MPD mediaPresentationDuration="PT10S"><Period>
<AdaptationSet mimeType="video/mp4"><Representation id="137" codecs="avc1.640028" height="1080" frameRate="30">
<BaseURL>https://rr1---sn-test.googlevideo.com/videoplayback/id/137/</BaseURL>
<SegmentList><Initialization sourceURL="sq/0"/><SegmentURL media="sq/1"/><SegmentURL media="sq/2"/></SegmentList>
</Representation></AdaptationSet></Period></MPD>)";

QString mediaUrl(int itag, const QString& extra = {})
{
    return QStringLiteral("https://rr1---sn-test.googlevideo.com/videoplayback?itag=%1%2").arg(itag).arg(extra);
}

QList<Request> requestsForHost(const TestHttpServer& server, const QByteArray& host)
{
    QList<Request> found;
    for (const Request& request : server.requests()) {
        if (request.header("Host") == host)
            found << request;
    }
    return found;
}

class FetchcoreHelperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        const QString target = server.hostMapTarget();
        FetchSession::setHostMapForTesting(QStringLiteral("www.youtube.com=%1,rr1---sn-test.googlevideo.com=%1,"
                                                          "manifest.googlevideo.com=%1")
                                               .arg(target));
        FetchcoreHelper::globalInitialization();
    }

    void TearDown() override
    {
        FetchcoreHelper::globalCleaning();
        server.stop();
        FetchSession::setHostMapForTesting({});
    }

    // A watch page with a ciphered format carrying "n", a plain adaptive sound format and a segmented video.
    void serveWatchPage()
    {
        const QJsonArray formats { cipheredFormat(
            progressiveFormat(18, mediaUrl(18, "&n=abcd"), 360, 1000), "ABCDEF") };
        const QJsonArray adaptive {
            audioFormat(140, mediaUrl(140), "audio/mp4; codecs=\"mp4a.40.2\"", 2000),
            QJsonObject { { "itag", 137 }, { "url", mediaUrl(137) },
                { "mimeType", "video/mp4; codecs=\"avc1.640028\"" }, { "height", 1080 }, { "fps", 30 },
                { "type", "FORMAT_STREAM_TYPE_OTF" } },
        };
        const QJsonObject response = playerResponse(kVideoId, "Fixture video", formats, adaptive,
            { { "dashManifestUrl", "https://manifest.googlevideo.com/api/manifest/dash/id/1" } });
        server.route("/watch?v=" + kVideoId.toLatin1(), Reply::ok(watchPage(response, kPlayerPath), "text/html"));
        server.route(kPlayerPath.toLatin1(), Reply::ok(kPlayerScript, "text/javascript"));
        server.route("/api/manifest/dash/id/1", Reply::ok(kManifest, "application/dash+xml"));
    }

    std::optional<ExtractionResult> resolve(const QString& address, const QString& logPath = {})
    {
        FetchcoreHelper helper;
        helper.setCookies(kCookies);
        if (!logPath.isEmpty())
            helper.setPathToLogFile(logPath);
        return helper.getAllLinksForVideo(address);
    }

    std::optional<PlaylistLinks> resolvePlaylist(const QString& address)
    {
        FetchcoreHelper helper;
        helper.setCookies(kCookies);
        return helper.getAllUrlsForPlaylist(address);
    }

    TestHttpServer server;
};

TEST_F(FetchcoreHelperTest, ResolvesAWatchPageToSignedStampedAndSegmentedLinks)
{
    serveWatchPage();
    const std::optional<ExtractionResult> result = resolve("https://www.youtube.com/watch?v=" + kVideoId);
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->hasError());
    EXPECT_EQ(result->generalInfo->title, "Fixture video");
    EXPECT_EQ(result->generalInfo->duration, 212);
    ASSERT_EQ(result->links->size(), 3);

    const MediaLink& progressive = result->links->at(0);
    EXPECT_EQ(progressive.itag, 18);
    EXPECT_EQ(UrlQueryText::value(progressive.url, "sig"), "EDCBA");
    EXPECT_EQ(UrlQueryText::value(progressive.url, "n"), "dcba_n");
    EXPECT_EQ(UrlQueryText::value(progressive.url, "clen"), "1000");
    EXPECT_TRUE(UrlQueryText::has(progressive.url, "expire"));

    const MediaLink& segmented = result->links->at(2);
    EXPECT_EQ(segmented.itag, 137);
    const QString base = "https://rr1---sn-test.googlevideo.com/videoplayback/id/137/";
    EXPECT_EQ(segmented.segments, QStringList({ base + "sq/0", base + "sq/1", base + "sq/2" }));

    // The result is the dictionary the application stores and extends.
    const QVariantMap map = result->toVariantMap();
    EXPECT_FALSE(map.contains("pageUrl"));
    EXPECT_EQ(map.value("links").toList().size(), 3);
}

TEST_F(FetchcoreHelperTest, CookiesGoOnlyToTheSiteAndTheHostHeaderStaysTheOriginal)
{
    serveWatchPage();
    ASSERT_TRUE(resolve("https://www.youtube.com/watch?v=" + kVideoId).has_value());

    const QList<Request> site = requestsForHost(server, "www.youtube.com");
    ASSERT_EQ(site.size(), 2); // the watch page and the player script
    for (const Request& request : site) {
        EXPECT_EQ(request.header("Cookie"), kCookies.toUtf8()) << request.path.toStdString();
        EXPECT_EQ(request.header("Accept-Language"), "en-US,en");
        EXPECT_TRUE(request.header("User-Agent").startsWith("Mozilla/5.0 (X11; Linux x86_64)"));
    }
    const QList<Request> media = requestsForHost(server, "manifest.googlevideo.com");
    ASSERT_EQ(media.size(), 1);
    EXPECT_TRUE(media[0].header("Cookie").isEmpty());
    EXPECT_EQ(server.requests().size(), 3);
}

TEST_F(FetchcoreHelperTest, ThePlayerScriptIsDownloadedOncePerProcessUntilCleaning)
{
    serveWatchPage();
    auto scriptDownloads = [&] {
        int count = 0;
        for (const Request& request : server.requests())
            count += request.path == kPlayerPath.toLatin1();
        return count;
    };
    ASSERT_TRUE(resolve("https://www.youtube.com/watch?v=" + kVideoId).has_value());
    ASSERT_TRUE(resolve("https://youtu.be/" + kVideoId).has_value()); // another instance, another address form
    EXPECT_EQ(scriptDownloads(), 1);
    FetchcoreHelper::globalCleaning();
    ASSERT_TRUE(resolve("https://www.youtube.com/embed/" + kVideoId).has_value());
    EXPECT_EQ(scriptDownloads(), 2);
}

TEST_F(FetchcoreHelperTest, SolverFailuresAreLoggedOnlyToTheGivenFileAndNeverWithCookies)
{
    serveWatchPage();
    server.route(kPlayerPath.toLatin1(), Reply::withStatus(404));
    QTemporaryDir dir;
    const QString logPath = dir.filePath("fetchcore.log");

    std::optional<ExtractionResult> result = resolve("https://www.youtube.com/watch?v=" + kVideoId);
    ASSERT_TRUE(result.has_value());

    result = resolve("https://www.youtube.com/watch?v=" + kVideoId, logPath);
    ASSERT_TRUE(result.has_value());
    // The ciphered format cannot be signed, so it is not offered; the formats that need no signature are.
    ASSERT_TRUE(result->links.has_value());
    QList<qint64> itags;
    for (const MediaLink& link : *result->links)
        itags << link.itag;
    EXPECT_EQ(itags, (QList<qint64> { 140, 137 }));

    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("player script")) << text.toStdString();
    EXPECT_TRUE(text.contains("not loaded (HTTP 404)")) << text.toStdString();
    EXPECT_TRUE(text.contains("signature not deciphered")) << text.toStdString();
    // The line format of the process log, so the two can be read side by side.
    static const QRegularExpression stamped(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} Reelwright\\[%1\\] \\S")
            .arg(QCoreApplication::applicationPid()));
    for (const QByteArray& line : text.trimmed().split('\n'))
        EXPECT_TRUE(stamped.match(QString::fromUtf8(line)).hasMatch()) << line.toStdString();
    EXPECT_FALSE(text.contains("secret")) << text.toStdString();
    EXPECT_EQ(log.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
}

TEST_F(FetchcoreHelperTest, APageWithoutPlayerResponseFallsBackToTheInternalRequest)
{
    const QString id = "aaaaaaaaaaa";
    server.route("/watch?v=" + id.toLatin1(), Reply::ok(watchPage({}), "text/html"));
    server.route("/youtubei/v1/player", [&](const Request& request) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        if (request.method != "POST" || body.value("videoId").toString() != id)
            return Reply::withStatus(400);
        return Reply::ok(json(playerResponse(id, "From the player request", { progressiveFormat(18, mediaUrl(18)) })),
            "application/json");
    });
    const std::optional<ExtractionResult> result = resolve("https://www.youtube.com/watch?v=" + id);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->generalInfo->title, "From the player request");
    ASSERT_EQ(result->links->size(), 1);

    const QList<Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[1].path, "/youtubei/v1/player?prettyPrint=false&key=AIzaSyTestKey_123");
    const QJsonObject body = QJsonDocument::fromJson(requests[1].body).object();
    EXPECT_EQ(body["context"]["client"]["clientVersion"].toString(), "2.20240101.01.00");
    EXPECT_EQ(body["playbackContext"]["contentPlaybackContext"]["signatureTimestamp"].toInt(), 19876);

    // Still nothing: the page is not resolved.
    server.route("/youtubei/v1/player", Reply::ok("{}", "application/json"));
    EXPECT_FALSE(resolve("https://www.youtube.com/watch?v=" + id).has_value());
    server.route("/youtubei/v1/player", Reply::withStatus(500));
    EXPECT_FALSE(resolve("https://www.youtube.com/watch?v=" + id).has_value());
}

TEST_F(FetchcoreHelperTest, ARefusedVideoGivesOnlyTheErrorDictionary)
{
    QJsonObject response = playerResponse(kVideoId, "t", {});
    response.insert("playabilityStatus", QJsonObject { { "status", "ERROR" }, { "reason", "Video unavailable" } });
    server.route("/watch?v=" + kVideoId.toLatin1(), Reply::ok(watchPage(response), "text/html"));
    const std::optional<ExtractionResult> result = resolve("https://www.youtube.com/watch?v=" + kVideoId);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->toVariantMap(),
        QVariantMap({ { "error", QVariantMap { { "description", "Video unavailable" }, { "reason", "" } } } }));
}

TEST_F(FetchcoreHelperTest, AddressesOutsideTheSiteOrTheWebAreNotFetched)
{
    for (const char* address : { "https://example.com/watch?v=dQw4w9WgXcQ", "file:///etc/passwd", "not an address" }) {
        EXPECT_FALSE(resolve(address).has_value()) << address;
        EXPECT_FALSE(resolvePlaylist(address).has_value()) << address;
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(FetchcoreHelperTest, APlaylistIsWalkedThroughItsContinuations)
{
    const QStringList first { "a0000000000", "a0000000001" };
    const QStringList second { "b0000000000", "a0000000001" };
    const QStringList third { "c0000000000" };
    server.route("/playlist?list=PLtest", Reply::ok(listingPage(playlistData(first, "TOKEN1")), "text/html"));
    server.route("/youtubei/v1/browse", [&](const Request& request) {
        const QString token = QJsonDocument::fromJson(request.body).object().value("continuation").toString();
        if (token == "TOKEN1")
            return Reply::ok(json(continuationAnswer(playlistItems(second, "TOKEN2"))), "application/json");
        if (token == "TOKEN2")
            return Reply::ok(json(continuationAnswer(playlistItems(third, "TOKEN1"))), "application/json");
        return Reply::withStatus(400);
    });

    const QString address = "https://www.youtube.com/watch?v=a0000000000&list=PLtest&index=2";
    const std::optional<PlaylistLinks> links = resolvePlaylist(address);
    ASSERT_TRUE(links.has_value());
    EXPECT_EQ(links->playlistUrl, address);
    EXPECT_EQ(links->urls,
        QStringList({ "https://www.youtube.com/watch?v=a0000000000", "https://www.youtube.com/watch?v=a0000000001",
            "https://www.youtube.com/watch?v=b0000000000", "https://www.youtube.com/watch?v=c0000000000" }));
    // The page, then two continuations; the repeated first token is not requested again.
    ASSERT_EQ(server.requests().size(), 3);
    EXPECT_EQ(server.requests()[1].header("X-YouTube-Client-Version"), "2.20240101.01.00");
}

TEST_F(FetchcoreHelperTest, ChannelsListTheirVideosTabAndAnEmptyListIsNotAFailure)
{
    server.route(
        "/@someone/videos", Reply::ok(listingPage(channelVideosData({ "v0000000000", "v0000000001" })), "text/html"));
    server.route("/playlist?list=PLempty", Reply::ok(listingPage(playlistData({})), "text/html"));

    std::optional<PlaylistLinks> links = resolvePlaylist("https://www.youtube.com/@someone");
    ASSERT_TRUE(links.has_value());
    EXPECT_EQ(links->urls,
        QStringList({ "https://www.youtube.com/watch?v=v0000000000", "https://www.youtube.com/watch?v=v0000000001" }));

    links = resolvePlaylist("https://www.youtube.com/playlist?list=PLempty");
    ASSERT_TRUE(links.has_value());
    EXPECT_TRUE(links->urls.isEmpty());

    EXPECT_FALSE(resolvePlaylist("https://www.youtube.com/playlist?list=PLmissing").has_value()); // 404
}

TEST_F(FetchcoreHelperTest, CancelMakesABlockingCallReturnNothing)
{
    Reply stalled = Reply::ok(QByteArray(4096, 'x'), "text/html");
    stalled.stallAfter = 10;
    server.route("/watch?v=" + kVideoId.toLatin1(), stalled);

    FetchcoreHelper helper;
    std::promise<std::optional<ExtractionResult>> promise;
    std::future<std::optional<ExtractionResult>> future = promise.get_future();
    std::unique_ptr<QThread> worker(QThread::create(
        [&] { promise.set_value(helper.getAllLinksForVideo("https://www.youtube.com/watch?v=" + kVideoId)); }));
    worker->start();
    ASSERT_TRUE(server.waitForRequests(1, 10000));
    helper.cancel();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    worker->wait();
    EXPECT_FALSE(future.get().has_value());
    EXPECT_TRUE(helper.isCancelled());
    EXPECT_FALSE(helper.getAllUrlsForPlaylist("https://www.youtube.com/playlist?list=PLtest").has_value());
}

} // namespace

namespace {

TEST_F(FetchcoreHelperTest, SessionJudgesEveryRedirectHopForCookiesAndGivesUpWhenIdle)
{
    server.route("/hop", Reply::redirect(302, "https://rr1---sn-test.googlevideo.com/landing?x=1"));
    server.route("/landing", Reply::ok("media", "video/mp4"));
    Reply stalled = Reply::ok(QByteArray(1000, 'x'));
    stalled.stallAfter = 10;
    server.route("/stall", stalled);

    FetchSession session;
    session.setCookies(kCookies + "\r\nX-Injected: 1");
    const FetchSession::Response answer = session.get(QUrl("https://www.youtube.com/hop"));
    EXPECT_TRUE(answer.ok());
    EXPECT_EQ(answer.body, "media");
    EXPECT_EQ(answer.finalUrl, QUrl("https://rr1---sn-test.googlevideo.com/landing?x=1"));
    const QList<Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests[0].header("Cookie").startsWith(kCookies.toUtf8()));
    EXPECT_TRUE(requests[0].header("X-Injected").isEmpty()); // the cookie text cannot add a header
    EXPECT_EQ(requests[1].header("Host"), "rr1---sn-test.googlevideo.com");
    EXPECT_TRUE(requests[1].header("Cookie").isEmpty());

    session.setIdleTimeout(300);
    const FetchSession::Response idle = session.get(QUrl("https://www.youtube.com/stall"));
    EXPECT_FALSE(idle.ok());
    EXPECT_EQ(idle.failure, "timed out");
}

TEST_F(FetchcoreHelperTest, APageOfOnlyCipheredFormatsWithoutPlayerIsAnErrorThatSaysSo)
{
    const QJsonObject response = playerResponse(kVideoId, "Fixture video",
        { cipheredFormat(progressiveFormat(18, mediaUrl(18), 360, 1000), "ABCDEF"),
            cipheredFormat(progressiveFormat(22, mediaUrl(22), 720, 1000), "GHIJKL") });
    server.route("/watch?v=" + kVideoId.toLatin1(), Reply::ok(watchPage(response, kPlayerPath), "text/html"));
    server.route(kPlayerPath.toLatin1(), Reply::ok("var nothing = 1;", "text/javascript"));
    QTemporaryDir dir;
    const QString logPath = dir.filePath("fetchcore.log");

    const std::optional<ExtractionResult> result = resolve("https://www.youtube.com/watch?v=" + kVideoId, logPath);
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->hasError());
    EXPECT_TRUE(result->error.value("description").toString().contains("player could not be read"));

    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("itag 18: signature not deciphered")) << text.toStdString();
    EXPECT_TRUE(text.contains("itag 22: signature not deciphered")) << text.toStdString();
}

} // namespace

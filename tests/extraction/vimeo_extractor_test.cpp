/*
 * Drives VimeoExtractor against a local TestHttpServer that HostMap puts behind both vimeo.com and
 * player.vimeo.com, and checks the one completion report: its result, its error and the exact
 * paths requested. Each extraction goes through run, which starts the extractor and spins a
 * QEventLoop until the callback quits it or a ten-second deadline passes. Pages are built from
 * configJson, playerPage and videoPage, so a configuration can sit inline in a script or behind a
 * data-config-url attribute. The last tests call the static parsers convertJSONCodeToDictionary
 * and urlIncludesVideoID directly, with no server.
 */
#include "extraction/VimeoExtractor.h"

#include "platform/HostMap.h"
#include "platform/NotificationCenter.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <memory>

using namespace rw;
using rw::test::Reply;
using rw::test::TestHttpServer;

namespace {

// Both hosts map to the same server, so the routes /76979871 and /video/76979871 are all that tell
// the two page forms apart.
const QString kVideoPage = QStringLiteral("https://vimeo.com/76979871");
const QString kPlayerPage = QStringLiteral("https://player.vimeo.com/video/76979871");

// A configuration in the site's shape: the video facts and, as given, the files part.
QByteArray configJson(const QByteArray& files)
{
    // The thumbs keys are written out of numeric order (1280 before 960), so the expected 1280
    // preview shows that the largest key wins, not the last one.
    return R"({"cdn_url":"https://f.vimeocdn.com","video":{"id":76979871,"title":"The New Vimeo Player",)"
           R"("duration":62,"thumbs":{"base":"https://i.vimeocdn.com/video/base","640":"https://i.vimeocdn.com/)"
           R"(video/640.jpg","1280":"https://i.vimeocdn.com/video/1280.jpg","960":"https://i.vimeocdn.com/)"
           R"(video/960.jpg"}},"request":{"files":)"
        + files + "}}";
}

// The 360 entry has a width but no height and the 1080 entry has neither, so the expected
// resolutions can only come from the quality text; the 29.97 rate is expected back as 30 and the
// format is taken from the mime subtype.
const QByteArray kProgressiveFiles
    = R"({"progressive":[{"url":"https://vod.example/360.mp4","quality":"360p","fps":25,"mime":"video/mp4",)"
      R"("width":640},{"url":"https://vod.example/1080.webm","quality":"1080p","fps":29.97,"mime":"video/webm"}],)"
      R"("h264":{"hd":{"url":"https://vod.example/legacy-hd.mp4","height":720}}})";

QByteArray playerPage(const QByteArray& config)
{
    // The JSON is followed by more script on the same line, so the extractor has to find where the
    // object ends rather than take the rest of the text.
    return "<html><head><title>player</title></head><body><div id=\"player\"></div>\n<script>"
           "(function(document, player) { var config = "
        + config + "; if (!config.request) { return; } })(document, player);</script>\n</body></html>";
}

QByteArray videoPage(const QByteArray& configAttribute)
{
    // The attribute text is inserted raw, so entities such as &amp; reach the extractor undecoded,
    // as they would in a real page.
    return "<!DOCTYPE html>\n<html><body><div class=\"player\" data-fallback-url=\"https://vimeo.com/fallback\" "
           "data-config-url=\""
        + configAttribute + "\" data-player-id=\"1\"></div></body></html>";
}

// Absent links and an empty list both flatten to an empty list here; tests that must tell them
// apart check links.has_value() instead.
QVariantList linkMaps(const ExtractionResult& result)
{
    QVariantList maps;
    for (const MediaLink& link : result.links.value_or(QList<MediaLink>()))
        maps.append(link.toVariantMap());
    return maps;
}

// Paths come back in arrival order and include the query string, which the ampersand test relies
// on.
QStringList requestedPaths(const TestHttpServer& server)
{
    QStringList paths;
    for (const auto& request : server.requests())
        paths.append(QString::fromUtf8(request.path));
    return paths;
}

// calls counts callback invocations so each test can demand exactly one report; result and error
// hold what the last call passed.
struct Outcome
{
    int calls = 0;
    std::optional<ExtractionResult> result;
    std::optional<Error> error;
};

class VimeoExtractorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The server must be listening before its hostMapTarget is substituted into both host
        // mappings.
        ASSERT_TRUE(server.start());
        HostMap::setForTesting(QStringLiteral("vimeo.com=%1,player.vimeo.com=%1").arg(server.hostMapTarget()));
    }
    // Clears the mapping so later tests in the binary do not reach this fixture's server after it
    // is gone.
    void TearDown() override { HostMap::setForTesting(QString()); }

    // Starts an extraction and waits (with a deadline) for its first report.
    std::shared_ptr<Outcome> start(const std::shared_ptr<VimeoExtractor>& extractor, QEventLoop* loop)
    {
        // The outcome is shared with the callback, so it outlives both start and the extractor; a
        // null loop means the callback only records, which the abandonment test uses to catch late
        // reports.
        auto outcome = std::make_shared<Outcome>();
        extractor->extractVideoURLsWithCompletionBlock(
            [outcome, loop](const std::optional<ExtractionResult>& result, const std::optional<Error>& error) {
                ++outcome->calls;
                outcome->result = result;
                outcome->error = error;
                if (loop)
                    loop->quit();
            });
        return outcome;
    }

    // The extractor is a local and is released when run returns, after the report or the deadline.
    Outcome run(const QString& pageUrl)
    {
        auto extractor = VimeoExtractor::create(pageUrl);
        QEventLoop loop;
        auto outcome = start(extractor, &loop);
        wait(loop, *outcome);
        return *outcome;
    }

    static void wait(QEventLoop& loop, const Outcome& outcome)
    {
        // A report that already arrived means quit ran before exec, and exec would not see it, so
        // returning here avoids waiting out the full deadline.
        if (outcome.calls > 0)
            return;
        // On timeout calls stays 0 and the caller's ASSERT_EQ on calls fails instead of the test
        // hanging.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
    }

    TestHttpServer server;
};

TEST_F(VimeoExtractorTest, PlayerPageWithInlineConfigurationYieldsProgressiveLinks)
{
    server.route("/video/76979871", Reply::ok(playerPage(configJson(kProgressiveFiles)), "text/html"));

    const Outcome outcome = run(kPlayerPage);

    ASSERT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.error.has_value());
    ASSERT_TRUE(outcome.result && outcome.result->generalInfo);
    // The result keeps the address exactly as it was passed in, not the address it was fetched
    // from.
    EXPECT_EQ(outcome.result->pageUrl, kPlayerPage);
    const VideoGeneralInfo& info = *outcome.result->generalInfo;
    EXPECT_EQ(info.videoID, QStringLiteral("76979871"));
    EXPECT_EQ(info.title, QStringLiteral("The New Vimeo Player"));
    EXPECT_EQ(info.duration, 62);
    EXPECT_EQ(info.preview, QStringLiteral("https://i.vimeocdn.com/video/1280.jpg"));
    // Progressive entries win over the legacy form, each with exactly five keys and a numeric height.
    const QVariantList expected {
        QVariantMap { { "url", "https://vod.example/360.mp4" }, { "resolution", qint64(360) }, { "format", "mp4" },
            { "mimeType", "video/mp4" }, { "fps", qint64(25) } },
        QVariantMap { { "url", "https://vod.example/1080.webm" }, { "resolution", qint64(1080) }, { "format", "webm" },
            { "mimeType", "video/webm" }, { "fps", qint64(30) } },
    };
    EXPECT_EQ(linkMaps(*outcome.result), expected);
}

TEST_F(VimeoExtractorTest, VideoPageConfigurationAddressIsRequestedWithPlainAmpersands)
{
    // The attribute carries &amp; entities while the route is registered with plain ampersands, so
    // the config reply is found only if the extractor decodes them before requesting.
    server.route("/76979871",
        Reply::ok(
            videoPage("https://player.vimeo.com/video/76979871/config?token=abc&amp;expires=99&amp;s=1"), "text/html"));
    server.route("/video/76979871/config?token=abc&expires=99&s=1",
        Reply::ok(configJson(kProgressiveFiles), "application/json"));

    const Outcome outcome = run(kVideoPage);

    ASSERT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.error.has_value());
    EXPECT_EQ(requestedPaths(server), (QStringList { "/76979871", "/video/76979871/config?token=abc&expires=99&s=1" }));
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->pageUrl, kVideoPage);
    EXPECT_EQ(linkMaps(*outcome.result).size(), 2);
    // The Host header shows that the config request went to the host named in the attribute, which
    // HostMap then sent to this server.
    EXPECT_EQ(server.requests().at(1).header("Host"), QByteArray("player.vimeo.com"));
}

// With no data-config-url but an inline configuration in the video page, the extractor parses that
// page and makes no second request.
TEST_F(VimeoExtractorTest, VideoPageWithoutConfigurationAddressFallsBackToInlineConfiguration)
{
    server.route("/76979871", Reply::ok(playerPage(configJson(kProgressiveFiles)), "text/html"));

    const Outcome outcome = run(kVideoPage);

    ASSERT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.error.has_value());
    EXPECT_EQ(requestedPaths(server), QStringList { "/76979871" });
    ASSERT_TRUE(outcome.result && outcome.result->generalInfo);
    EXPECT_EQ(outcome.result->generalInfo->videoID, QStringLiteral("76979871"));
    EXPECT_EQ(linkMaps(*outcome.result).size(), 2);
}

TEST_F(VimeoExtractorTest, ReportsLoadingProgressOfThePageBeforeTheResult)
{
    const QByteArray page = playerPage(configJson(kProgressiveFiles));
    server.route("/video/76979871", Reply::ok(page, "text/html"));
    QList<std::pair<qint64, qint64>> progress;
    int progressBeforeResult = -1;
    // Only the address of observer matters: it is the key that removeObserver uses.
    const int observer = 0;
    NotificationCenter::defaultCenter().addObserver(
        &observer, QStringLiteral("ChangingProgressViewOfLoading"), nullptr, [&progress](const Notification& note) {
            progress.append(
                { note.userInfo.value("received").toLongLong(), note.userInfo.value("expected").toLongLong() });
        });

    auto extractor = VimeoExtractor::create(kPlayerPage);
    QEventLoop loop;
    Outcome outcome;
    extractor->extractVideoURLsWithCompletionBlock(
        [&](const std::optional<ExtractionResult>&, const std::optional<Error>&) {
            ++outcome.calls;
            progressBeforeResult = int(progress.size());
            loop.quit();
        });
    wait(loop, outcome);
    // Removed before any assertion, so a failed ASSERT that returns early cannot leave an observer
    // that writes to the local progress list.
    NotificationCenter::defaultCenter().removeObserver(&observer);

    ASSERT_EQ(outcome.calls, 1);
    EXPECT_EQ(progressBeforeResult, 1);
    // One notification, with received and expected both equal to the full page size, and it came
    // before the completion callback ran.
    EXPECT_EQ(progress, (QList<std::pair<qint64, qint64>> { { page.size(), page.size() } }));
}

// Every way an extraction can come to nothing: the result keeps the page address and nothing else, and the
// error (or its absence) says why. Only the listed requests are made.
TEST_F(VimeoExtractorTest, FailuresReportThePageAddressAndTheirError)
{
    struct Case
    {
        // An empty domain means no error is expected; an empty description means the error's
        // userInfo is not checked.
        const char* name;
        QString pageUrl;
        Reply page;
        std::optional<Reply> config; // served at /video/1/config
        QString domain; // "" = no error
        int code;
        QString description;
        QStringList requested;
    };
    // A 2048-byte body that the server cuts off after 100 bytes, so the transfer fails midway; it
    // serves as a failing page or a failing config.
    Reply dropped = Reply::ok(QByteArray(2048, 'x'), "text/html");
    dropped.dropAfter = 100;
    // Points at /video/1/config, which each case serves only when its config field is set.
    const QByteArray configPage = videoPage("https://player.vimeo.com/video/1/config");
    const QString noData = QStringLiteral("There are no data for parsing.");
    const QString privateVideo = QStringLiteral("Private video on Vimeo");
    // Invalid JSON and a config that is not UTF-8 end with no error at all; a relative config
    // address is never requested even though its route is served; a non-http page address makes no
    // request.
    const QList<Case> cases {
        { "no configuration in the page", kVideoPage, Reply::ok("<html><body>Sorry</body></html>", "text/html"),
            std::nullopt, kLoadingErrorDomain, -1, privateVideo, { "/76979871" } },
        { "player page without configuration", kPlayerPage, Reply::ok("<html></html>", "text/html"), std::nullopt,
            kLoadingErrorDomain, -1, privateVideo, { "/video/76979871" } },
        { "page request failed midway", kVideoPage, dropped, std::nullopt, kLoadingErrorDomain, -1, privateVideo,
            { "/76979871" } },
        { "page not UTF-8", kVideoPage, Reply::ok(configPage + "\xff\xfe", "text/html"), std::nullopt,
            kLoadingErrorDomain, -1, noData, { "/76979871" } },
        { "page address not http", QStringLiteral("file:///etc/hostname"), Reply::ok(configPage), std::nullopt,
            kLoadingErrorDomain, -1, privateVideo, {} },
        { "configuration request failed", kVideoPage, Reply::ok(configPage, "text/html"), dropped, kUrlErrorDomain,
            UrlErrorNetworkConnectionLost, QString(), { "/76979871", "/video/1/config" } },
        { "configuration reply empty", kVideoPage, Reply::ok(configPage, "text/html"),
            Reply::ok("", "application/json"), kLoadingErrorDomain, -1, noData, { "/76979871", "/video/1/config" } },
        { "configuration JSON invalid", kVideoPage, Reply::ok(configPage, "text/html"),
            Reply::ok(R"({"video":{"id":1,)", "application/json"), QString(), 0, QString(),
            { "/76979871", "/video/1/config" } },
        { "configuration not UTF-8", kVideoPage, Reply::ok(configPage, "text/html"),
            Reply::ok("{\"video\":{\"title\":\"\xc3\x28\"}}", "application/json"), QString(), 0, QString(),
            { "/76979871", "/video/1/config" } },
        { "configuration address is a file", kVideoPage, Reply::ok(videoPage("file:///etc/passwd"), "text/html"),
            std::nullopt, kLoadingErrorDomain, -1, noData, { "/76979871" } },
        { "configuration address is script", kVideoPage,
            Reply::ok(videoPage("javascript:fetch(&quot;//player.vimeo.com/video/1/config&quot;)"), "text/html"),
            std::nullopt, kLoadingErrorDomain, -1, noData, { "/76979871" } },
        { "configuration address is relative", kVideoPage, Reply::ok(videoPage("/video/1/config"), "text/html"),
            Reply::ok(configJson(kProgressiveFiles)), kLoadingErrorDomain, -1, noData, { "/76979871" } },
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server per case keeps requestedPaths to this case's requests; HostMap is pointed
        // at it, leaving the fixture's server idle.
        TestHttpServer caseServer;
        ASSERT_TRUE(caseServer.start());
        HostMap::setForTesting(QStringLiteral("vimeo.com=%1,player.vimeo.com=%1").arg(caseServer.hostMapTarget()));
        caseServer.route("/76979871", c.page);
        // Both page routes serve the same reply, so the case works whichever page form its address
        // uses.
        caseServer.route("/video/76979871", c.page);
        if (c.config)
            caseServer.route("/video/1/config", *c.config);

        const Outcome outcome = run(c.pageUrl);

        ASSERT_EQ(outcome.calls, 1);
        ASSERT_TRUE(outcome.result);
        EXPECT_EQ(outcome.result->pageUrl, c.pageUrl);
        // Every failure keeps only pageUrl: neither facts nor a links list, not even an empty one.
        EXPECT_FALSE(outcome.result->generalInfo.has_value());
        EXPECT_FALSE(outcome.result->links.has_value());
        if (c.domain.isEmpty()) {
            EXPECT_FALSE(outcome.error.has_value());
        } else {
            ASSERT_TRUE(outcome.error.has_value());
            EXPECT_EQ(outcome.error->domain, c.domain);
            EXPECT_EQ(outcome.error->code, c.code);
            if (!c.description.isEmpty()) {
                EXPECT_EQ(outcome.error->userInfo, (QVariantMap { { "description", c.description } }));
            }
        }
        EXPECT_EQ(requestedPaths(caseServer), c.requested);
    }
}

TEST_F(VimeoExtractorTest, AbandonedExtractorNeverReportsAndIsReleased)
{
    Reply stalled = Reply::ok(playerPage(configJson(kProgressiveFiles)), "text/html");
    // Both stalled replies stop after 10 bytes and never finish, so the extractors stay
    // mid-transfer.
    stalled.stallAfter = 10;
    server.route("/video/76979871", stalled);
    Reply stalledConfig = Reply::ok(configJson(kProgressiveFiles), "application/json");
    stalledConfig.stallAfter = 10;
    server.route("/76979871", Reply::ok(videoPage("https://player.vimeo.com/video/1/config"), "text/html"));
    server.route("/video/1/config", stalledConfig);

    // One extractor waits for its page, the other for its configuration.
    auto onPage = VimeoExtractor::create(kPlayerPage);
    auto onConfig = VimeoExtractor::create(kVideoPage);
    const auto pageOutcome = start(onPage, nullptr);
    const auto configOutcome = start(onConfig, nullptr);
    // Three requests are the player page, the video page and its config, so both extractors are
    // waiting on a transfer before they are abandoned.
    ASSERT_TRUE(server.waitForRequests(3));
    std::weak_ptr<VimeoExtractor> pageWatch = onPage;
    std::weak_ptr<VimeoExtractor> configWatch = onConfig;
    onPage->abandon();
    onConfig->abandon();
    onPage.reset();
    onConfig.reset();
    // The pointers expire right after reset, so nothing still pending holds an extractor once
    // abandon has run.
    EXPECT_TRUE(pageWatch.expired());
    EXPECT_TRUE(configWatch.expired());

    // An extraction started now reports only after anything the cancelled transfers could still cause.
    server.route("/video/76979871", Reply::ok(playerPage(configJson(kProgressiveFiles)), "text/html"));
    // run's event loop processes whatever the cancelled transfers still post, so any late report
    // from them would show in the counts below.
    const Outcome later = run(kPlayerPage);
    ASSERT_EQ(later.calls, 1);
    EXPECT_EQ(pageOutcome->calls, 0);
    EXPECT_EQ(configOutcome->calls, 0);
}

// The only reference goes out of scope before the wait, yet the report still arrives, so a running
// extraction keeps itself alive until it reports.
TEST_F(VimeoExtractorTest, ExtractorDroppedByItsOwnerStillReports)
{
    server.route("/76979871", Reply::ok(videoPage("https://player.vimeo.com/video/1/config"), "text/html"));
    server.route("/video/1/config", Reply::ok(configJson(kProgressiveFiles), "application/json"));

    QEventLoop loop;
    std::shared_ptr<Outcome> outcome;
    {
        auto extractor = VimeoExtractor::create(kVideoPage);
        outcome = start(extractor, &loop);
    }
    wait(loop, *outcome);

    ASSERT_EQ(outcome->calls, 1);
    EXPECT_FALSE(outcome->error.has_value());
    EXPECT_EQ(linkMaps(*outcome->result).size(), 2);
}

// The sd height is given as the string "360" and still comes back as the integer 360; the 4k entry
// lacks a height and is left out; legacy maps carry three keys, url, quality and resolution,
// unlike the five of progressive links.
TEST(VimeoConfiguration, LegacyFormGivesHdSdMobileInThatOrderWithQuality)
{
    // Written out of order, with a broken entry, to show the order and the url rule come from the extractor.
    const ExtractionResult result = VimeoExtractor::convertJSONCodeToDictionary(QString::fromUtf8(configJson(
        R"({"h264":{"mobile":{"url":"https://vod.example/m.mp4","height":270},"hd":{"url":"https://vod.example/)"
        R"(hd.mp4","height":720},"sd":{"url":"https://vod.example/sd.mp4","height":"360"},"4k":{"url":"x"}}})")));

    const QVariantList expected {
        QVariantMap { { "url", "https://vod.example/hd.mp4" }, { "quality", "hd" }, { "resolution", qint64(720) } },
        QVariantMap { { "url", "https://vod.example/sd.mp4" }, { "quality", "sd" }, { "resolution", qint64(360) } },
        QVariantMap { { "url", "https://vod.example/m.mp4" }, { "quality", "mobile" }, { "resolution", qint64(270) } },
    };
    EXPECT_EQ(linkMaps(result), expected);

    // An hd entry with a height but no url is dropped, leaving only sd.
    const ExtractionResult partial = VimeoExtractor::convertJSONCodeToDictionary(QString::fromUtf8(
        configJson(R"({"h264":{"hd":{"height":720},"sd":{"url":"https://vod.example/sd.mp4","height":360}}})")));
    ASSERT_EQ(linkMaps(partial).size(), 1);
    EXPECT_EQ(partial.links->at(0).quality, QStringLiteral("sd"));
}

TEST(VimeoConfiguration, PreviewIsTheImageUnderTheLargestSizeKey)
{
    const struct
    {
        const char* thumbs;
        const char* preview;
    } cases[] = {
        { R"({"base":"https://i/base","640":"https://i/640","1280":"https://i/1280","960":"https://i/960"})",
            "https://i/1280" },
        { R"({"base":"https://i/base"})", "" },
        { R"({"0":"https://i/zero","base":"https://i/base","100":"https://i/100"})", "https://i/100" },
        { R"({})", "" },
        { R"("not a dictionary")", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.thumbs);
        // The id is a string here and a number in configJson; both come back as the same text
        // form.
        const QString json = QStringLiteral(R"({"video":{"id":"7","thumbs":%1}})").arg(QString::fromUtf8(c.thumbs));
        const ExtractionResult result = VimeoExtractor::convertJSONCodeToDictionary(json);
        ASSERT_TRUE(result.generalInfo);
        EXPECT_EQ(result.generalInfo->preview, QString::fromUtf8(c.preview));
        EXPECT_EQ(result.generalInfo->videoID, QStringLiteral("7"));
    }
}

TEST(VimeoConfiguration, TextThatIsNotAConfigurationGivesAnEmptyResult)
{
    // Empty text, truncated JSON, an array, a bare number and script text each give neither facts
    // nor links.
    for (const char* text : { "", "{\"video\":", "[1,2]", "42", "var config = {};" }) {
        SCOPED_TRACE(text);
        const ExtractionResult result = VimeoExtractor::convertJSONCodeToDictionary(QString::fromUtf8(text));
        EXPECT_FALSE(result.generalInfo.has_value());
        EXPECT_FALSE(result.links.has_value());
    }
    // A configuration without files is still one: facts, and an empty list of links.
    const ExtractionResult bare
        = VimeoExtractor::convertJSONCodeToDictionary(QStringLiteral(R"({"video":{"id":5,"title":"t"}})"));
    ASSERT_TRUE(bare.generalInfo && bare.links);
    EXPECT_EQ(bare.generalInfo->videoID, QStringLiteral("5"));
    EXPECT_TRUE(bare.links->isEmpty());
}

TEST(VimeoExtractorAddress, NamesAVideoOnlyWhenItsLastComponentIsANumber)
{
    const struct
    {
        const char* address;
        bool expected;
    } cases[] = {
        { "https://vimeo.com/76979871", true },
        { "vimeo.com/76979871", true },
        { "https://vimeo.com/channels/staffpicks/76979871/", true },
        { "https://player.vimeo.com/video/76979871?autoplay=1", true },
        { "https://vimeo.com/0", false },
        { "vimeo.com/0", false },
        { "https://vimeo.com/watch", false },
        { "https://vimeo.com/", false },
        { "vimeo.com", false },
        { "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(VimeoExtractor::urlIncludesVideoID(QString::fromUtf8(c.address)), c.expected);
    }
}

} // namespace

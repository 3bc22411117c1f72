/*
 * Tests GenericExtractor against a local TestHttpServer and the process-wide singletons it uses:
 * favicon lookup from HTML and over the network, the HEAD size probe, page-record creation and
 * report delivery. Network tests point a real host name at the local server through
 * HostMap::setForTesting, or use a port whose server has just been destroyed to get a failed
 * connection. Size-probe tests watch the item's change notification in NotificationCenter and its
 * totalExpectedBytes, which starts at a known value so untouched items can be told apart. Shared
 * state (host map override, the processed-URL list) is reset or avoided by fresh addresses so
 * tests stay independent.
 */
#include "extraction/GenericExtractor.h"

#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/ListOfProcessedURLs.h"
#include "platform/HostMap.h"
#include "platform/NotificationCenter.h"

#include "support/TestHttpServer.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QUuid>

#include <atomic>

namespace rw {
namespace {

using test::Reply;
using test::TestHttpServer;
using test::waitUntil;

// Notification name posted for an item whose data changed; runProbe counts these to tell whether
// the probe altered the item.
const QString kChangeData = QStringLiteral("ChangeDataForDownloadItem");

// ---------------------------------------------------------------------------------------------------------
// Favicon address from a page's HTML

struct FaviconCase
{
    // Used as the generated test name, so each case must be unique and identifier-safe.
    const char* name;
    QByteArray html;
    // An empty expected string means no icon address is found.
    QString expected;
};

class FaviconFromHtml : public ::testing::TestWithParam<FaviconCase>
{
};

TEST_P(FaviconFromHtml, FindsTheIconAddress)
{
    // The page is https, yet root- and scheme-relative icons come out as http in the cases below,
    // so resolution does not take the page's scheme.
    const QUrl page(QStringLiteral("https://www.example-video.test/watch?v=1"));
    EXPECT_EQ(GenericExtractor::faviconUrlFromHtml(GetParam().html, page), GetParam().expected);
}

// Cases cover attribute order, case (an upper-case LINK tag is accepted, an upper-case REL="ICON"
// is not), relative and absolute hrefs, a neighbouring style sheet, invalid UTF-8 and empty input.
INSTANTIATE_TEST_SUITE_P(GenericExtractor, FaviconFromHtml,
    ::testing::Values(FaviconCase { "RootRelativeHrefBeforeRel",
                          R"(<head><link href="/static/fav.ico" rel="icon" type="image/x-icon"></head>)",
                          "http://www.example-video.test/static/fav.ico" },
        FaviconCase { "SchemeRelativeBecomesHttp", R"(<link rel="icon" href="//cdn.example.test/i.ico">)",
            "http://cdn.example.test/i.ico" },
        FaviconCase { "RelativeUnchanged", R"(<link rel="icon" href="img/fav.png">)", "img/fav.png" },
        FaviconCase { "AbsoluteUnchanged", R"(<link rel="icon" href="https://cdn.example.test/a.png" />)",
            "https://cdn.example.test/a.png" },
        FaviconCase {
            "ShortcutIcon", R"(<LINK rel="shortcut icon" href="/s.ico">)", "http://www.example-video.test/s.ico" },
        FaviconCase { "StyleSheetBeforeIcon",
            R"(<link rel="stylesheet" href="/main.css"><link rel="icon" href="/fav.png">)",
            "http://www.example-video.test/fav.png" },
        // The style sheet's href shares the match but not the icon's element, so it is never taken.
        FaviconCase { "StyleSheetHrefNotTakenForIconWithoutHref",
            R"(<link rel="stylesheet" href="/main.css"><link rel="icon" sizes="16x16">)", "" },
        FaviconCase { "AddressHoldingTheWordLinkStaysWhole", R"(<link rel="icon" href="/img/linkicon.png">)",
            "http://www.example-video.test/img/linkicon.png" },
        FaviconCase { "NoIcon", R"(<html><head><link rel="stylesheet" href="/a.css"></head></html>)", "" },
        FaviconCase { "RelInOtherCaseIsNotAnIcon", R"(<link REL="ICON" href="/x.ico">)", "" },
        FaviconCase { "InvalidUtf8", QByteArray(R"(<link rel="icon" href="/fav.ico">)") + "\xff\xfe", "" },
        FaviconCase { "Empty", "", "" }),
    [](const ::testing::TestParamInfo<FaviconCase>& info) { return std::string(info.param.name); });

// A page record's favicon lookup fetches the page on a worker thread through the host map, as the app does.
TEST(GenericExtractor, PageRecordFindsFaviconThroughTheNetwork)
{
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    server.route("/watch",
        Reply::ok(R"(<html><head><title>t</title>
<link rel="stylesheet" href="/css/site.css"><link rel="icon" href="/favicon-32.png" sizes="32x32">
</head><body></body></html>)",
            "text/html; charset=utf-8"));
    HostMap::setForTesting(QStringLiteral("www.example-video.test=") + server.hostMapTarget());
    installExtractionServices();

    auto page = DownloadRootItem::create();
    page->pageUrl = QStringLiteral("https://www.example-video.test/watch");
    bool done = false;
    // The completion block only flips a flag; waitUntil polls it so the worker's result can be
    // delivered before faviconUrl is read.
    page->separateFaviconUrlForPage([&done] { done = true; });
    EXPECT_TRUE(waitUntil([&] { return done; }));
    // Cleared before the assertions so a failing ASSERT cannot leave the override in place for
    // later tests.
    HostMap::setForTesting(QString());

    EXPECT_EQ(page->faviconUrl, QStringLiteral("http://www.example-video.test/favicon-32.png"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().header("Host"), "www.example-video.test");
}

TEST(GenericExtractor, FaviconLookupOfUnreachablePageIsEmpty)
{
    // The server is destroyed when this block ends, leaving a port number that nothing in the test
    // listens on.
    quint16 closedPort = 0;
    {
        TestHttpServer gone;
        ASSERT_TRUE(gone.start());
        closedPort = gone.port();
    }
    // A non-empty starting value, so an empty result proves the call returned and assigned rather
    // than never ran.
    QString favicon = QStringLiteral("unset");
    std::atomic<bool> done { false };
    // The static lookup blocks, so it runs on its own thread while the test thread keeps polling.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        favicon = GenericExtractor::separateFaviconUrlForPage(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort));
    }));
    // The connection has no receiver context, so the lambda runs on the worker thread; hence done
    // is atomic.
    QObject::connect(worker.get(), &QThread::finished, [&done] { done = true; });
    worker->start();
    EXPECT_TRUE(waitUntil([&] { return done.load(); }));
    // Joins the thread before favicon is read and before unique_ptr destroys the QThread.
    worker->wait();
    EXPECT_EQ(favicon, QString());
}

// ---------------------------------------------------------------------------------------------------------
// HEAD size probe

constexpr qint64 kUntouched = 777;

// ended is set by the probe's completion block; notifications counts change notifications posted
// for the probed item.
struct ProbeOutcome
{
    bool ended = false;
    int notifications = 0;
};

// Registers an observer keyed by a local int's address and filtered to this item, runs the probe,
// and waits for its completion; waitUntil's result is ignored here, so callers assert ended. The
// observer is removed before returning because its lambda refers to the local outcome.
ProbeOutcome runProbe(const std::shared_ptr<DownloadItem>& item)
{
    ProbeOutcome outcome;
    int observer = 0;
    NotificationCenter::defaultCenter().addObserver(
        &observer, kChangeData, item.get(), [&outcome](const Notification&) { ++outcome.notifications; });
    GenericExtractor::detectExpectedSizeForItem(item, [&outcome] { outcome.ended = true; });
    waitUntil([&] { return outcome.ended; });
    NotificationCenter::defaultCenter().removeObserver(&observer);
    return outcome;
}

// totalExpectedBytes starts at kUntouched (777) so a probe that writes nothing is distinguishable
// from one that writes -1 or a length.
std::shared_ptr<DownloadItem> itemFor(const QString& address)
{
    auto item = DownloadItem::create();
    item->resourceUrl = address;
    item->totalExpectedBytes = kUntouched;
    return item;
}

// changes says whether exactly one change notification is expected; expectedBytes is the value
// totalExpectedBytes must hold afterwards.
struct ProbeCase
{
    const char* name;
    Reply reply;
    bool changes;
    qint64 expectedBytes;
};

// Sets one bool member through a pointer-to-member on a copy, e.g. withFlag(r, &Reply::chunked)
// returns r with chunked true.
Reply withFlag(Reply reply, bool Reply::*flag)
{
    reply.*flag = true;
    return reply;
}

class SizeProbe : public ::testing::TestWithParam<ProbeCase>
{
};

TEST_P(SizeProbe, SetsLengthOnlyFromACleanSuccess)
{
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    server.route("/media.mp4", GetParam().reply);
    auto item = itemFor(server.url(QStringLiteral("/media.mp4")).toString());

    const ProbeOutcome outcome = runProbe(item);

    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(item->totalExpectedBytes.load(), GetParam().expectedBytes);
    EXPECT_EQ(outcome.notifications, GetParam().changes ? 1 : 0);
    ASSERT_EQ(server.requests().size(), 1);
    // Exactly one HEAD request, even when HEAD is refused, so the probe never falls back to GET.
    EXPECT_EQ(server.requests().first().method, "HEAD");
}

// A reply with Content-Length stores 1234; chunked and close-delimited replies have no length, so
// -1 is stored and still notified; 404, refused HEAD and 503 leave 777 and post nothing.
INSTANTIATE_TEST_SUITE_P(GenericExtractor, SizeProbe,
    ::testing::Values(ProbeCase { "Length", Reply::ok(QByteArray(1234, 'x'), "video/mp4"), true, 1234 },
        ProbeCase { "Chunked", withFlag(Reply::ok(QByteArray(500, 'x')), &Reply::chunked), true, -1 },
        ProbeCase { "CloseDelimited", withFlag(Reply::ok(QByteArray(500, 'x')), &Reply::noContentLength), true, -1 },
        ProbeCase { "NotFound", Reply::withStatus(404, "gone"), false, kUntouched },
        ProbeCase { "HeadRefused", withFlag(Reply::ok(QByteArray(500, 'x')), &Reply::refuseHead), false, kUntouched },
        ProbeCase { "ServerError", Reply::withStatus(503), false, kUntouched }),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

TEST(GenericExtractor, SizeProbeLeavesItemUntouchedWhenConnectionIsRefused)
{
    quint16 closedPort = 0;
    {
        TestHttpServer gone;
        ASSERT_TRUE(gone.start());
        closedPort = gone.port();
    }
    // Connection refused behaves like a failed reply: completion still runs, the item keeps 777
    // and no notification is posted.
    auto item = itemFor(QStringLiteral("http://127.0.0.1:%1/media.mp4").arg(closedPort));
    const ProbeOutcome outcome = runProbe(item);
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(item->totalExpectedBytes.load(), kUntouched);
    EXPECT_EQ(outcome.notifications, 0);
}

TEST(GenericExtractor, SizeProbeRequestsOnlyWebAddresses)
{
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    // The ftp address names the running server's port, so the empty request list at the end shows
    // nothing was sent even where a server was reachable; the empty address is also handled
    // without a request.
    for (const QString& address : { QStringLiteral("file:///etc/passwd"),
             QStringLiteral("ftp://127.0.0.1:%1/media.mp4").arg(server.port()), QString() }) {
        SCOPED_TRACE(address.toStdString());
        auto item = itemFor(address);
        const ProbeOutcome outcome = runProbe(item);
        ASSERT_TRUE(outcome.ended);
        EXPECT_EQ(item->totalExpectedBytes.load(), kUntouched);
        EXPECT_EQ(outcome.notifications, 0);
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

// ---------------------------------------------------------------------------------------------------------
// Page records and reports

TEST(GenericExtractor, FetchDownloadRootItemCreatesOnceThenFinds)
{
    // A process-wide singleton, so the count is compared relative to its value before the call.
    ListOfProcessedURLs& list = ListOfProcessedURLs::sharedInstance();
    // The list lives for the whole process, so each run asks about an address never seen before.
    const QString address = QStringLiteral("https://www.example-video.test/watch?v=")
        + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Precondition: the fresh address must not be present yet, or the creation checks below prove
    // nothing.
    ASSERT_EQ(list.fetchRootItemByURL(address), nullptr);
    const qsizetype before = list.count();

    const auto created = GenericExtractor::fetchDownloadRootItem(address);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->pageUrl, address);
    EXPECT_TRUE(created->pageTitle.isEmpty());
    EXPECT_EQ(list.count(), before + 1);

    // A second call returns the same record pointer and adds no entry.
    EXPECT_EQ(GenericExtractor::fetchDownloadRootItem(address), created);
    EXPECT_EQ(list.count(), before + 1);
}

// Makes the protected report() callable so tests can drive the completion block directly.
class ReportingExtractor : public GenericExtractor
{
public:
    using GenericExtractor::report;
};

TEST(GenericExtractor, ReportsReachTheBlockUntilAbandoned)
{
    auto extractor = std::make_shared<ReportingExtractor>();
    QStringList seen;
    extractor->extractVideoURLsWithCompletionBlock(
        [&seen](const std::optional<ExtractionResult>& result, const std::optional<Error>& error) {
            // Each call records "pageUrl/errorDomain", writing "-" for an absent part, so both
            // order and content can be compared.
            seen << (result ? result->pageUrl : QStringLiteral("-")) + QLatin1Char('/')
                    + (error ? error->domain : QStringLiteral("-"));
        });

    ExtractionResult result;
    result.pageUrl = QStringLiteral("p");
    extractor->report(result, std::nullopt);
    extractor->report(std::nullopt, Error(kLoadingErrorDomain, -1, QStringLiteral("no data")));
    // After abandon() the third report is dropped, leaving only the two earlier entries.
    extractor->abandon();
    extractor->report(result, std::nullopt);

    EXPECT_EQ(seen, (QStringList { QStringLiteral("p/-"), QStringLiteral("-/ReelwrightLoadingEror") }));
    EXPECT_TRUE(extractor->isAbandoned());
}

// A completion that drops the controller's extractor while it runs must not pull the block from under itself.
TEST(GenericExtractor, ReportSurvivesBlockThatAbandonsTheExtractor)
{
    auto extractor = std::make_shared<ReportingExtractor>();
    int calls = 0;
    // The block holds only a weak pointer; a shared one stored inside the extractor's own block
    // would keep it alive.
    std::weak_ptr<ReportingExtractor> weak = extractor;
    QString captured = QStringLiteral("kept");
    extractor->extractVideoURLsWithCompletionBlock(
        [&calls, weak, captured](const std::optional<ExtractionResult>&, const std::optional<Error>&) {
            if (auto self = weak.lock())
                self->abandon();
            // Reading the capture after abandon() shows the running block was not destroyed.
            calls += captured == QLatin1String("kept") ? 1 : 100;
        });
    // The first report runs the block, which abandons the extractor; the second is then dropped,
    // so calls ends at 1, and a value of 1 also requires the capture to read "kept" after
    // abandon().
    extractor->report(std::nullopt, std::nullopt);
    extractor->report(std::nullopt, std::nullopt);
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace rw

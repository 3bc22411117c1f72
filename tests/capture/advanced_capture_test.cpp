#include <gtest/gtest.h>

#include "capture/AdvancedModeViewController.h"
#include "capture/CaptureWebProfile.h"
#include "capture/FoundResourcesModel.h"
#include "capture/ResourceCapture.h"
#include "capture/ResourceProbe.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/ListOfProcessedURLs.h"
#include "model/Localizer.h"
#include "platform/CookieJar.h"
#include "support/PrintQString.h"
#include "support/TestHttpServer.h"
#include "support/Wait.h"
#include "support/WebPageInput.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkCookie>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeView>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineView>

#include <condition_variable>
#include <mutex>

using namespace rw;
using rw::test::Reply;
using rw::test::TestHttpServer;

namespace {

std::shared_ptr<DownloadItem> resource(
    const std::shared_ptr<DownloadRootItem>& page, const QString& title, const QString& filter, qint64 size)
{
    auto item = DownloadItem::create();
    item->parent = page;
    item->resourceUrl = QStringLiteral("https://cdn.example/") + title;
    item->resourceTitle = title;
    item->resourceType = title.section(QLatin1Char('.'), -1);
    item->filter = filter;
    item->totalExpectedBytes = size;
    return item;
}

TEST(FoundResourcesModel, FiltersSortsAndInsertsUnderTheTester)
{
    FoundResourcesModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto page = DownloadRootItem::create();
    page->pageUrl = QStringLiteral("https://blog.example/post");
    page->pageTitle = QStringLiteral("Post");
    page->allResources = { resource(page, QStringLiteral("b.mp4"), QStringLiteral("video"), 300),
        resource(page, QStringLiteral("a.mp3"), QStringLiteral("audio"), 100),
        resource(page, QStringLiteral("index.html"), QString(), -1) };
    model.setPage(page);

    const QModelIndex pageRow = model.index(0, 0);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.rowCount(pageRow), 1); // Video is the first filter
    // An index past the last child is no index at all.
    EXPECT_FALSE(model.index(5, 0, pageRow).isValid());
    EXPECT_FALSE(model.index(1, 0).isValid());

    model.setCurrentFilter(FoundResourcesModel::FilterAll);
    EXPECT_EQ(model.rowCount(pageRow), 3);
    model.sort(FoundResourcesModel::ExpectedSize, Qt::DescendingOrder);
    EXPECT_EQ(model.data(model.index(0, FoundResourcesModel::ResourceTitle, pageRow)).toString(), QStringLiteral("b"));
    // The page row's size is the sum of the known sizes.
    EXPECT_EQ(model.pageSize(), 400);

    // A new resource comes in at its sorted place; a persistent index keeps pointing at its record.
    const QPersistentModelIndex bRow = model.index(0, 0, pageRow);
    page->allResources.append(resource(page, QStringLiteral("c.webm"), QStringLiteral("audio"), 1000));
    model.defineArrayOfFilteredResourcesWithRoot(page);
    EXPECT_EQ(model.rowCount(pageRow), 4);
    EXPECT_EQ(model.data(model.index(0, 0, pageRow)).toString(), QStringLiteral("c"));
    EXPECT_EQ(bRow.row(), 1);

    // A changed size moves the row; a changed word drops it from the filter.
    page->allResources.at(1)->totalExpectedBytes = 5000; // a.mp3
    model.defineArrayOfFilteredResourcesWithRoot(page);
    EXPECT_EQ(model.data(model.index(0, 0, pageRow)).toString(), QStringLiteral("a"));
    model.setCurrentFilter(FoundResourcesModel::FilterAudio);
    EXPECT_EQ(model.rowCount(pageRow), 2);
    model.setCurrentFilter(FoundResourcesModel::FilterFlash);
    EXPECT_EQ(model.rowCount(pageRow), 0);
    EXPECT_FALSE(model.flags(pageRow).testFlag(Qt::ItemIsSelectable));
    model.refreshTableForDownloadItem(page->allResources.first());
    model.setPage(nullptr);
    EXPECT_EQ(model.rowCount(), 0);
}

// While the links of a playlist are read, the page row's title says how far the reading has come, under the
// filters that list those links (Video and Audio).
TEST(FoundResourcesModel, ThePageRowSaysHowFarItsPlaylistIsRead)
{
    FoundResourcesModel model;
    auto page = DownloadRootItem::create();
    page->pageUrl = QStringLiteral("https://www.youtube.com/playlist?list=PL1");
    page->pageTitle = QStringLiteral("Harbour films");
    page->numberOfCurrentLinkInPlaylist = 3;
    page->numberOfLinksInPlaylist = 12;
    page->allResources = { resource(page, QStringLiteral("trailer.mp4"), QStringLiteral("video"), 300) };
    model.setPage(page);
    const QString reading = Localizer::localizedStringForKey(QStringLiteral("parcingInProcess"));
    const QString counted = Localizer::formattedStringForKey(QStringLiteral("parcingProcessedLinks"), { "3", "12" });
    const struct
    {
        int state;
        int filter;
        QString text;
    } cases[] = {
        { PlaylistProcessingRequested, FoundResourcesModel::FilterVideo, reading },
        { PlaylistProcessingReceivingLinks, FoundResourcesModel::FilterVideo, counted },
        { PlaylistProcessingReceivingLinks, FoundResourcesModel::FilterAudio, counted },
        { PlaylistProcessingReceivingLinks, FoundResourcesModel::FilterAll, QString() },
        { PlaylistProcessingReceivingLinks, FoundResourcesModel::FilterFlash, QString() },
        { PlaylistProcessingIdle, FoundResourcesModel::FilterVideo, QString() },
        { PlaylistProcessingEmbeddedPlayer, FoundResourcesModel::FilterVideo, QString() },
        { PlaylistProcessingStoppedByUser, FoundResourcesModel::FilterVideo, QString() },
    };
    for (const auto& c : cases) {
        page->stateProcessingPlaylist = c.state;
        model.setCurrentFilter(c.filter);
        const QModelIndex title = model.index(0, FoundResourcesModel::ResourceTitle);
        EXPECT_EQ(title.data(FoundResourcesModel::PlaylistProgressRole).toString(), c.text)
            << c.state << " " << c.filter;
        EXPECT_EQ(title.data().toString(), page->pageTitle);
        // Only the title says it: not the other columns, not the resource rows.
        EXPECT_TRUE(model.index(0, FoundResourcesModel::ResourceType)
                        .data(FoundResourcesModel::PlaylistProgressRole)
                        .toString()
                        .isEmpty());
    }
    page->stateProcessingPlaylist = PlaylistProcessingReceivingLinks;
    model.setCurrentFilter(FoundResourcesModel::FilterVideo);
    EXPECT_TRUE(
        model.index(0, 0, model.index(0, 0)).data(FoundResourcesModel::PlaylistProgressRole).toString().isEmpty());
}

QStringList titles(const FoundResourcesModel& model)
{
    QStringList shown;
    const QModelIndex pageRow = model.index(0, 0);
    for (int row = 0; row < model.rowCount(pageRow); ++row)
        shown.append(model.data(model.index(row, 0, pageRow)).toString());
    return shown;
}

// Captured resources come in one row at a time: at the end in capture order, at their sorted place once sorted;
// a changed resource comes, goes or moves alone.
TEST(FoundResourcesModel, TakesCapturedResourcesRowByRow)
{
    FoundResourcesModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto page = DownloadRootItem::create();
    page->pageUrl = QStringLiteral("https://blog.example/post");
    model.setPage(page);
    model.setCurrentFilter(FoundResourcesModel::FilterVideo);
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    auto capture = [&](const char* title, const char* filter, qint64 size) {
        auto item = resource(page, QString::fromLatin1(title), QString::fromLatin1(filter), size);
        page->allResources.append(item);
        model.resourceAdded(item);
        return item;
    };

    capture("b.mp4", "video", 300);
    capture("c.mp3", "audio", 50);
    const auto a = capture("a.mp4", "video", 100);
    capture("d.mp4", "video", 200);
    EXPECT_EQ(titles(model), (QStringList { "b", "a", "d" })) << "capture order";

    // The sound turns out to be a video: its row comes in at its place in capture order.
    const auto c = page->allResources.at(1);
    c->filter = QStringLiteral("video");
    model.resourceChanged(c);
    EXPECT_EQ(titles(model), (QStringList { "b", "c", "a", "d" }));

    model.sort(FoundResourcesModel::ExpectedSize, Qt::AscendingOrder);
    EXPECT_EQ(titles(model), (QStringList { "c", "a", "d", "b" }));
    const QPersistentModelIndex aRow = model.index(1, 0, model.index(0, 0));
    capture("e.mp4", "video", 150);
    EXPECT_EQ(titles(model), (QStringList { "c", "a", "e", "d", "b" }));
    a->totalExpectedBytes = 1000;
    model.resourceChanged(a);
    EXPECT_EQ(titles(model), (QStringList { "c", "e", "d", "b", "a" }));
    EXPECT_EQ(aRow.row(), 4) << "the moved row keeps its persistent index";
    c->filter = QStringLiteral("audio");
    model.resourceChanged(c);
    EXPECT_EQ(titles(model), (QStringList { "e", "d", "b", "a" }));
    EXPECT_EQ(model.indexOfNode(a.get()).row(), 3);
    EXPECT_EQ(resets, 0);
}

QStringList g_warnings;

// The capture's own warnings, which it gives on the main thread; the probes' thread may meanwhile hear from the
// network library about the made-up hosts it cannot reach.
void keepWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg && QThread::currentThread() == QCoreApplication::instance()->thread())
        g_warnings.append(message);
}

// A page that loads without end lists up to the bound; the rest is counted, never probed, and logged in one
// line when the capture leaves the page.
TEST(ResourceCapture, ListsAtMostTheBoundOfAPageAndLogsTheRestOnce)
{
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepWarnings);
    ListOfProcessedURLs pages;
    {
        TestHttpServer server; // the page itself is asked for its size
        ASSERT_TRUE(server.start());
        ResourceCapture capture(pages);
        const QUrl pageUrl = server.url(QStringLiteral("/post?session=secret"));
        const auto page = capture.pageCommitted(pageUrl, QStringLiteral("Post"));
        ASSERT_TRUE(page);
        int added = 0;
        QObject::connect(&capture, &ResourceCapture::resourceAdded, [&] { ++added; });
        const qsizetype bound = ResourceCapture::kMaxListedPerPage;
        for (qsizetype i = 0; i < bound + 10; ++i) {
            const QString address = QStringLiteral("https://cdn.example/%1.mp4").arg(i);
            capture.receivingResourceWithInfo(
                ResourceInfo { address, QStringLiteral("%1.mp4").arg(i), QStringLiteral("video/mp4"), 100 }, page);
        }
        EXPECT_EQ(page->allResources.size(), bound);
        EXPECT_EQ(added, bound - 1); // the page itself came first
        EXPECT_EQ(capture.unlistedCount(page->pageUrl), 11);

        // A listed address still takes a later answer.
        capture.receivingResourceWithInfo(ResourceInfo { QStringLiteral("https://cdn.example/7.mp4"),
                                              QStringLiteral("7.mp4"), QStringLiteral("video/mp4"), 999 },
            page);
        EXPECT_EQ(page->getDownloadItemByURL(QStringLiteral("https://cdn.example/7.mp4"))->totalExpectedBytes, 999);

        // A request past the bound is not asked about.
        const int asking = capture.probe().pending() + capture.probe().inFlight();
        capture.requestSeen(CapturedRequest { QUrl(QStringLiteral("https://cdn.example/late.mp4")), pageUrl, "GET",
            int(QWebEngineUrlRequestInfo::ResourceTypeMedia), false });
        EXPECT_EQ(capture.probe().pending() + capture.probe().inFlight(), asking);
        EXPECT_EQ(capture.unlistedCount(page->pageUrl), 12);
        EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join(QLatin1Char('\n')).toStdString();

        capture.pageCommitted(QUrl(QStringLiteral("https://other.example/")), QStringLiteral("Other"));
        ASSERT_EQ(g_warnings.size(), 1);
        EXPECT_TRUE(g_warnings.first().startsWith(
            QStringLiteral("12 resources of %1 ").arg(server.url(QStringLiteral("/post")).toString())))
            << g_warnings.first().toStdString();
        EXPECT_FALSE(g_warnings.first().contains(QLatin1String("secret")));
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_warnings.size(), 1) << "logged once";
}

// A page that loads video, sound, a framed video, a playlist by script, an attachment and many clips; and a
// data: and a blob: source that are never captured.
class CaptureInWebView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_data.isValid());
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
        m_server.route("/page", Reply::ok(page(), "text/html"));
        m_server.route(
            "/frame", Reply::ok("<html><body><video src=\"/framed.mp4\"></video></body></html>", "text/html"));
        m_server.route("/clip.mp4", Reply::ok(QByteArray(4096, 'v'), "video/mp4"));
        m_server.route("/framed.mp4", Reply::ok(QByteArray(2048, 'f'), "video/mp4"));
        m_server.route("/sound.mp3", Reply::ok(QByteArray(1024, 's'), "audio/mpeg"));
        Reply playlist = Reply::ok("#EXTM3U\n", "application/vnd.apple.mpegurl");
        playlist.refuseHead = true;
        m_server.route("/live/index.m3u8", playlist);
        Reply attachment = Reply::ok(QByteArray(777, 'a'), "video/mp4");
        attachment.headers.append(
            std::pair<QByteArray, QByteArray>("Content-Disposition", "attachment; filename=\"talk.mp4\""));
        m_server.route("/get", attachment);
        m_server.route("/many", [](const rw::test::Request&) { return Reply::ok(QByteArray(10, 'm'), "video/mp4"); });
        ASSERT_TRUE(m_server.start());
    }

    static QByteArray page()
    {
        return R"(<html><head><title>Capture page</title></head><body>
<video src="/clip.mp4"></video>
<audio src="/sound.mp3"></audio>
<iframe src="/frame"></iframe>
<video src="data:video/mp4;base64,AAAA"></video>
<script>
fetch('/live/index.m3u8');
fetch('/get?id=7');
var blob = URL.createObjectURL(new Blob(['x'], {type: 'video/mp4'}));
var v = document.createElement('video'); v.src = blob; document.body.appendChild(v);
for (var i = 0; i < 200; ++i) fetch('/many?n=' + i + '&f=.mp4');
</script></body></html>)";
    }

    std::shared_ptr<DownloadRootItem> pageRecord() const
    {
        return ListOfProcessedURLs::sharedInstance().fetchRootItemByURL(
            m_server.url(QStringLiteral("/page")).toString());
    }

    // Shows the view and loads one of the server's pages in it.
    void open(AdvancedModeViewController& view, const QString& path) const
    {
        view.resize(900, 700);
        view.show();
        view.startLoadingRequestedUrl(m_server.url(path).toString());
    }

    // The record of an address under the page at pagePath.
    std::shared_ptr<DownloadItem> recordOn(const QString& pagePath, const QString& address) const
    {
        const auto page = ListOfProcessedURLs::sharedInstance().fetchRootItemByURL(m_server.url(pagePath).toString());
        return page ? page->getDownloadItemByURL(address) : nullptr;
    }

    std::shared_ptr<DownloadItem> itemFor(const QString& path) const
    {
        const auto page = pageRecord();
        return page ? page->getDownloadItemByURL(m_server.url(path).toString()) : nullptr;
    }

    QTemporaryDir m_data;
    TestHttpServer m_server;
};

TEST_F(CaptureInWebView, ListsEveryMediaResourceOnceUnderItsPage)
{
    AdvancedModeViewController view { AdvancedModeHost {} };
    view.resize(900, 700);
    view.show();
    view.registeringForReceiveNotifications();
    view.startLoadingRequestedUrl(m_server.url(QStringLiteral("/page")).toString());

    ASSERT_TRUE(rw::test::waitUntil(
        [&] {
            const auto page = pageRecord();
            return page && itemFor(QStringLiteral("/clip.mp4")) && itemFor(QStringLiteral("/sound.mp3"))
                && itemFor(QStringLiteral("/framed.mp4")) && itemFor(QStringLiteral("/live/index.m3u8"))
                && itemFor(QStringLiteral("/get?id=7"))
                && page->allResources.size() >= 206
                // The probes answer in any order, at most four at a time: each size is waited for.
                && itemFor(QStringLiteral("/clip.mp4"))->totalExpectedBytes == 4096
                && itemFor(QStringLiteral("/sound.mp3"))->totalExpectedBytes == 1024
                && itemFor(QStringLiteral("/live/index.m3u8"))->totalExpectedBytes == 8
                && itemFor(QStringLiteral("/get?id=7"))->totalExpectedBytes == 777;
        },
        30000));
    const auto page = pageRecord();
    EXPECT_EQ(page->pageTitle, QStringLiteral("Capture page"));

    EXPECT_EQ(itemFor(QStringLiteral("/clip.mp4"))->filter, QStringLiteral("video"));
    EXPECT_EQ(itemFor(QStringLiteral("/sound.mp3"))->filter, QStringLiteral("audio"));
    EXPECT_EQ(itemFor(QStringLiteral("/sound.mp3"))->totalExpectedBytes, 1024);
    EXPECT_EQ(itemFor(QStringLiteral("/framed.mp4"))->filter, QStringLiteral("video"));
    // HEAD refused: the one-byte GET's range answer gives the length.
    EXPECT_EQ(itemFor(QStringLiteral("/live/index.m3u8"))->totalExpectedBytes, 8);
    EXPECT_EQ(itemFor(QStringLiteral("/get?id=7"))->suggestedName, QStringLiteral("talk.mp4"));
    EXPECT_EQ(itemFor(QStringLiteral("/get?id=7"))->totalExpectedBytes, 777);

    QSet<QString> addresses;
    for (const auto& item : page->allResources) {
        EXPECT_FALSE(addresses.contains(item->resourceUrl)) << item->resourceUrl.toStdString();
        addresses.insert(item->resourceUrl);
        EXPECT_FALSE(item->resourceUrl.startsWith(QLatin1String("data:")));
        EXPECT_FALSE(item->resourceUrl.startsWith(QLatin1String("blob:")));
    }
    EXPECT_LE(view.capture()->probe().maxInFlightSeen(), ResourceProbe::kMaxInFlight);

    // The outline shows the page and its video resources; All shows everything.
    FoundResourcesModel* model = view.model();
    EXPECT_EQ(model->page(), page);
    view.selectFilter(FoundResourcesModel::FilterAll);
    EXPECT_EQ(model->rowCount(model->index(0, 0)), page->allResources.size());
    view.selectFilter(FoundResourcesModel::FilterAudio);
    EXPECT_EQ(model->rowCount(model->index(0, 0)), 1);
    view.removingOfRegisteringNotifications();
}

// A page loading once more under the same address is taken up again: a reload from the page's own menu reads
// an idle playlist afresh; after the window dropped the page's record to process it anew (Return on the same
// address, the Reload command), the page gets a new record listing what it loads.
TEST_F(CaptureInWebView, APageLoadedAgainIsTakenUpAgain)
{
    QStringList searched;
    AdvancedModeHost host;
    host.searchLinksForDownloadingFromSpecificPage = [&](const QString& page) { searched << page; };
    AdvancedModeViewController view { host };
    QSignalSpy loaded(view.webView->page(), &QWebEnginePage::loadFinished);
    open(view, QStringLiteral("/page"));
    const QString address = m_server.url(QStringLiteral("/page")).toString();
    ASSERT_TRUE(rw::test::waitUntil([&] { return !loaded.isEmpty() && itemFor(QStringLiteral("/clip.mp4")); }, 30000));
    EXPECT_EQ(searched, QStringList { address });

    const auto first = pageRecord();
    first->asPlaylist = true;
    view.webView->page()->triggerAction(QWebEnginePage::Reload);
    ASSERT_TRUE(rw::test::waitUntil([&] { return loaded.size() >= 2; }, 30000));
    EXPECT_EQ(searched, (QStringList { address, address })) << "the idle playlist is read again";
    EXPECT_EQ(pageRecord(), first);

    ListOfProcessedURLs::sharedInstance().listOfPagesURLs.removeAll(first);
    view.startLoadingRequestedUrl(address);
    ASSERT_TRUE(rw::test::waitUntil(
        [&] { return pageRecord() && pageRecord() != first && itemFor(QStringLiteral("/clip.mp4")); }, 30000));
    EXPECT_EQ(view.model()->page(), pageRecord());
    EXPECT_EQ(searched.size(), 3);
}

// Moving within a page (a followed "#anchor", a script setting location.hash, a history state that changes only the
// fragment) stays on the page: its record, its listed video and what it adds later; no second look-up, history
// entry or record. A history state with another path is another page. Back and a reload return to the same record.
TEST_F(CaptureInWebView, AMoveWithinThePageKeepsItsRecord)
{
    m_server.route("/anchored",
        Reply::ok(R"(<html><head><title>Anchored</title></head><body style="margin:0">
<a id="jump" href="#section" style="display:block;height:40px">jump</a>
<video src="/clip.mp4"></video><div style="height:3000px"></div><h2 id="section">Section</h2></body></html>)",
            "text/html"));
    m_server.route("/late.mp4", Reply::ok(QByteArray(1500, 'l'), "video/mp4"));
    QStringList searched;
    QStringList history;
    AdvancedModeHost host;
    host.searchLinksForDownloadingFromSpecificPage = [&](const QString& page) { searched << page; };
    host.updatingHistoryWithUrl = [&](const QString& address, const QString&) { history << address; };
    AdvancedModeViewController view { host };
    QSignalSpy loaded(view.webView->page(), &QWebEnginePage::loadFinished);
    open(view, QStringLiteral("/anchored"));
    const QString address = m_server.url(QStringLiteral("/anchored")).toString();
    const QString clip = m_server.url(QStringLiteral("/clip.mp4")).toString();
    ASSERT_TRUE(rw::test::waitUntil(
        [&] { return !loaded.isEmpty() && recordOn(QStringLiteral("/anchored"), clip) && !history.isEmpty(); },
        30000));
    const auto record = ListOfProcessedURLs::sharedInstance().fetchRootItemByURL(address);
    ASSERT_TRUE(record);
    FoundResourcesModel* model = view.model();
    auto listed = [&](const QString& resource) {
        const auto item = record->getDownloadItemByURL(resource);
        return model->page() == record && item && model->indexOfNode(item.get()).isValid();
    };
    ASSERT_TRUE(listed(clip));
    auto pageRequests = [&] {
        int count = 0;
        for (const auto& request : m_server.requests())
            count += request.method == "GET" && request.path == "/anchored" ? 1 : 0;
        return count;
    };
    const int requestsBefore = pageRequests();
    QWebEnginePage* webPage = view.webView->page();

    const struct
    {
        const char* how;
        const char* fragment;
    } moves[] = {
        { "followed anchor", "section" },
        { "location.hash", "chapter" },
        { "history state", "state" },
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.how);
        const QString how = QString::fromLatin1(move.how);
        if (how == QLatin1String("followed anchor"))
            rw::test::clickElement(view.webView, QStringLiteral("jump"));
        else if (how == QLatin1String("location.hash"))
            webPage->runJavaScript(QStringLiteral("location.hash = 'chapter'"));
        else
            webPage->runJavaScript(QStringLiteral("history.pushState({}, '', '#state')"));
        ASSERT_TRUE(rw::test::waitUntil([&] { return webPage->url().fragment() == QLatin1String(move.fragment); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(model->page(), record);
        EXPECT_TRUE(listed(clip));
    }
    // A video the page adds afterwards is listed under the same page.
    webPage->runJavaScript(QStringLiteral(
        "var v = document.createElement('video'); v.src = '/late.mp4'; document.body.appendChild(v);"));
    const QString late = m_server.url(QStringLiteral("/late.mp4")).toString();
    ASSERT_TRUE(rw::test::waitUntil([&] { return listed(late); }, 20000));
    for (const auto& page : ListOfProcessedURLs::sharedInstance().listOfPagesURLs)
        EXPECT_FALSE(page->pageUrl.contains(QLatin1Char('#'))) << qPrintable(page->pageUrl);
    EXPECT_EQ(searched, QStringList { address });
    history.removeDuplicates(); // a title named again renames the page's entry
    EXPECT_EQ(history, QStringList { address });
    EXPECT_EQ(pageRequests(), requestsBefore);

    // Back through the engine's own history returns within the page; a reload comes back to the same record.
    webPage->triggerAction(QWebEnginePage::Back);
    ASSERT_TRUE(rw::test::waitUntil([&] { return webPage->url().fragment() == QLatin1String("chapter"); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(model->page(), record);
    const qsizetype loads = loaded.size();
    webPage->triggerAction(QWebEnginePage::Reload);
    ASSERT_TRUE(rw::test::waitUntil([&] { return loaded.size() > loads; }, 30000));
    EXPECT_EQ(model->page(), record);
    EXPECT_TRUE(listed(clip));
    EXPECT_TRUE(listed(late));
    EXPECT_EQ(searched, QStringList { address });

    // A history state with another path names another page, with its own record.
    webPage->runJavaScript(QStringLiteral("history.pushState({}, '', '/anchored/elsewhere')"));
    const QString elsewhere = m_server.url(QStringLiteral("/anchored/elsewhere")).toString();
    ASSERT_TRUE(rw::test::waitUntil([&] { return model->page() && model->page()->pageUrl == elsewhere; }));
    EXPECT_EQ(searched, (QStringList { address, elsewhere }));
}

// A page on 127.0.0.1 that plays a video from localhost (another site), sends localhost a POST by script and
// reads two addresses of its own API. The user holds a strict session cookie for each site.
TEST_F(CaptureInWebView, ProbesOnlyMediaWithTheCookiesTheBrowserWouldSend)
{
    const QString other = QStringLiteral("http://localhost:%1").arg(m_server.port());
    m_server.route("/cross",
        Reply::ok(QStringLiteral("<html><body><video src=\"%1/cross.mp4\"></video><video src=\"/own.mp4\"></video>"
                                 "<script>fetch('%1/api/delete?id=1', {method: 'POST', mode: 'no-cors'});"
                                 "fetch('/api/list.json'); fetch('/api/state');</script></body></html>")
                      .arg(other)
                      .toUtf8(),
            "text/html"));
    m_server.route("/cross.mp4", Reply::ok(QByteArray(3000, 'c'), "video/mp4"));
    m_server.route("/own.mp4", Reply::ok(QByteArray(2000, 'o'), "video/mp4"));
    Reply api = Reply::ok("{}", "application/json");
    api.refuseHead = true; // the old fallback replayed the address as a GET
    m_server.route("/api/delete", api);
    m_server.route("/api/list.json", Reply::ok("[]", "application/json"));
    m_server.route("/api/state", Reply::ok("{}", "application/json"));

    CookieJar* jar = CookieJar::shared();
    QNetworkCookie session("sid", "secret-session");
    session.setDomain(QStringLiteral("localhost"));
    session.setPath(QStringLiteral("/"));
    session.setSameSitePolicy(QNetworkCookie::SameSite::Strict);
    QNetworkCookie own("own", "1");
    own.setDomain(QStringLiteral("127.0.0.1"));
    own.setPath(QStringLiteral("/"));
    own.setSameSitePolicy(QNetworkCookie::SameSite::Strict);
    ASSERT_TRUE(jar->insertCookie(session));
    ASSERT_TRUE(jar->insertCookie(own));

    AdvancedModeViewController view { AdvancedModeHost {} };
    open(view, QStringLiteral("/cross"));
    auto item = [&](const QString& address) { return recordOn(QStringLiteral("/cross"), address); };
    const QString crossVideo = other + QStringLiteral("/cross.mp4");
    const QString ownVideo = m_server.url(QStringLiteral("/own.mp4")).toString();
    auto served = [&](const QByteArray& method, const QByteArray& path) {
        for (const auto& request : m_server.requests())
            if (request.method == method && request.path == path)
                return true;
        return false;
    };
    ASSERT_TRUE(rw::test::waitUntil(
        [&] {
            return item(crossVideo) && item(crossVideo)->totalExpectedBytes == 3000 && item(ownVideo)
                && item(ownVideo)->totalExpectedBytes == 2000 && served("POST", "/api/delete?id=1")
                && served("HEAD", "/api/state") && view.capture()->probe().inFlight() == 0;
        },
        30000));

    // The script's POST reached the server once, from the browser, and nothing replayed it.
    int deletes = 0;
    for (const auto& request : m_server.requests()) {
        if (request.path.startsWith("/api/delete")) {
            ++deletes;
            EXPECT_EQ(request.method, QByteArray("POST"));
            EXPECT_FALSE(request.header("Cookie").contains("secret-session"));
        }
        // The probes (what the browser did not send: no fetch metadata) carry a strict cookie only to its own
        // site, never across.
        if (!request.header("Sec-Fetch-Mode").isEmpty())
            continue;
        EXPECT_FALSE(request.header("Cookie").contains("secret-session")) << request.path.constData();
        if (request.path == "/own.mp4") {
            EXPECT_TRUE(request.header("Cookie").contains("own=1"));
        }
    }
    EXPECT_EQ(deletes, 1);
    EXPECT_TRUE(served("HEAD", "/cross.mp4"));
    // The API is not media: not listed, and an address with a telling extension not even asked about.
    EXPECT_FALSE(item(other + QStringLiteral("/api/delete?id=1")));
    EXPECT_FALSE(item(m_server.url(QStringLiteral("/api/state")).toString()));
    EXPECT_FALSE(item(m_server.url(QStringLiteral("/api/list.json")).toString()));
    EXPECT_FALSE(served("HEAD", "/api/list.json"));
    jar->deleteCookie(session);
    jar->deleteCookie(own);
}

// Any page can point an image at the first site's sign-out address; only the user going there signs out, and
// then the web view forgets the session too instead of mirroring it straight back.
TEST_F(CaptureInWebView, SignOutWipesOnlyWhenThePageItselfGoesThere)
{
    AdvancedModeViewController view { AdvancedModeHost {} };
    // The engine's cookie store answers once the engine runs.
    view.startLoadingRequestedUrl(m_server.url(QStringLiteral("/frame")).toString());
    ASSERT_TRUE(rw::test::waitUntil([&] { return view.capture()->currentPageAddress().endsWith("/frame"); }));
    QWebEngineCookieStore* store = captureProfile()->cookieStore();
    QStringList removedFromWebView;
    QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, &view,
        [&](const QNetworkCookie& cookie) { removedFromWebView << QString::fromLatin1(cookie.name()); });
    QNetworkCookie session("SID", "signed-in");
    session.setDomain(QStringLiteral(".youtube.com"));
    session.setPath(QStringLiteral("/"));
    session.setSecure(true);
    store->setCookie(session, QUrl(QStringLiteral("https://www.youtube.com/")));
    auto jarHoldsSession = [] {
        for (const QNetworkCookie& cookie : CookieJar::shared()->cookies())
            if (cookie.name() == "SID" && cookie.domain().endsWith(QLatin1String("youtube.com")))
                return true;
        return false;
    };
    ASSERT_TRUE(rw::test::waitUntil(jarHoldsSession));

    CapturedRequest signOut;
    signOut.url = QUrl(QStringLiteral("https://accounts.google.com/accounts/ClearSID?continue=x"));
    signOut.firstPartyUrl = m_server.url(QStringLiteral("/page"));
    signOut.resourceType = QWebEngineUrlRequestInfo::ResourceTypeImage;
    view.capture()->requestSeen(signOut);
    EXPECT_TRUE(jarHoldsSession());

    signOut.mainFrame = true;
    signOut.resourceType = QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
    view.capture()->requestSeen(signOut);
    EXPECT_FALSE(jarHoldsSession());
    ASSERT_TRUE(rw::test::waitUntil([&] { return removedFromWebView.contains(QStringLiteral("SID")); }));
    // The web view's removal reaches the jar and nothing brings the session back.
    EXPECT_FALSE(jarHoldsSession());
}

// A video the server says is missing is listed as unavailable, not offered as an empty download; the page's
// missing icon is not listed at all.
TEST_F(CaptureInWebView, AMissingResourceIsShownUnavailable)
{
    m_server.route("/gone",
        Reply::ok("<html><head><link rel=\"icon\" href=\"/favicon.ico\"></head><body>"
                  "<video src=\"/missing.mp4\"></video><video src=\"/clip.mp4\"></video></body></html>",
            "text/html"));
    // A new page turns the history buttons off until it has loaded.
    AdvancedModeHost host;
    int navigationOff = 0;
    host.disableNavigationButtons = [&] { ++navigationOff; };
    AdvancedModeViewController view { host };
    open(view, QStringLiteral("/gone"));
    auto item = [&](const QString& path) { return recordOn(QStringLiteral("/gone"), m_server.url(path).toString()); };
    ASSERT_TRUE(rw::test::waitUntil(
        [&] {
            return item(QStringLiteral("/missing.mp4"))
                && item(QStringLiteral("/missing.mp4"))->unavailableStatus == 404 && item(QStringLiteral("/clip.mp4"))
                && item(QStringLiteral("/clip.mp4"))->totalExpectedBytes == 4096;
        },
        20000));
    EXPECT_FALSE(item(QStringLiteral("/favicon.ico")));
    EXPECT_EQ(item(QStringLiteral("/clip.mp4"))->unavailableStatus, 0);
    EXPECT_EQ(navigationOff, 1);

    FoundResourcesModel* model = view.model();
    const QModelIndex pageRow = model->index(0, 0);
    int unavailableRows = 0;
    for (int row = 0; row < model->rowCount(pageRow); ++row) {
        const QModelIndex action = model->index(row, FoundResourcesModel::CurrentAction, pageRow);
        const bool missing = model->nodeAt(action) == item(QStringLiteral("/missing.mp4"));
        unavailableRows += missing ? 1 : 0;
        EXPECT_EQ(action.data(FoundResourcesModel::ActionEnabledRole).toBool(), !missing);
        EXPECT_EQ(action.data().toString() == QStringLiteral("Unavailable"), missing);
        if (missing) {
            EXPECT_TRUE(model->index(row, FoundResourcesModel::ExpectedSize, pageRow).data().toString().isEmpty());
        }
    }
    EXPECT_EQ(unavailableRows, 1);
}

// Answers HEAD only when let through one by one, or all at once when released (or after a long while): a server
// that lets probes hang.
class HangingHeads
{
public:
    ~HangingHeads() { release(); }
    Reply answer(const rw::test::Request& request)
    {
        if (request.method == "HEAD" && request.path.startsWith("/hang")) {
            std::unique_lock lock(m_mutex);
            m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_released || m_passes > 0; });
            if (!m_released && m_passes > 0)
                --m_passes;
        }
        return Reply::ok(QByteArray(100, 's'), "video/mp4");
    }
    void letOneThrough()
    {
        std::lock_guard lock(m_mutex);
        ++m_passes;
        m_changed.notify_all();
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_passes = 0;
    bool m_released = false;
};

// A page whose 24 media hang their probes is left for another page: the new page's video gets its size at
// once instead of waiting behind the old page's time-outs.
TEST_F(CaptureInWebView, LeavingAPageDropsItsProbesForTheNextPage)
{
    auto hanging = std::make_shared<HangingHeads>();
    m_server.route("/hang", [hanging](const rw::test::Request& request) { return hanging->answer(request); });
    QByteArray first = "<html><body><script>";
    for (int i = 0; i < 24; ++i)
        first += "fetch('/hang?n=" + QByteArray::number(i) + "&f=.mp4'); ";
    first += "</script><video src=\"/hang?n=24&f=.mp4\"></video></body></html>";
    m_server.route("/first", Reply::ok(first, "text/html"));
    m_server.route("/second", Reply::ok("<html><body><video src=\"/second.mp4\"></video></body></html>", "text/html"));
    m_server.route("/second.mp4", Reply::ok(QByteArray(5000, 'b'), "video/mp4"));

    AdvancedModeViewController view { AdvancedModeHost {} };
    ResourceProbe& probe = view.capture()->probe();
    open(view, QStringLiteral("/first"));
    ASSERT_TRUE(rw::test::waitUntil(
        [&] { return probe.inFlight() == ResourceProbe::kMaxInFlight && probe.pending() > 0; }, 20000));

    view.startLoadingRequestedUrl(m_server.url(QStringLiteral("/second")).toString());
    const QString video = m_server.url(QStringLiteral("/second.mp4")).toString();
    auto item = [&] { return recordOn(QStringLiteral("/second"), video); };
    // Well inside the probes' 20 s time-out.
    EXPECT_TRUE(rw::test::waitUntil([&] { return item() && item()->totalExpectedBytes == 5000; }, 8000));
    EXPECT_LE(probe.maxInFlightSeen(), ResourceProbe::kMaxInFlight);
    hanging->release();
}

// However many addresses a page makes the capture ask about, at most a bounded number wait.
TEST(ResourceProbe, TheWaitingQueueIsBounded)
{
    auto hanging = std::make_shared<HangingHeads>();
    TestHttpServer server;
    server.route("/hang", [hanging](const rw::test::Request& request) { return hanging->answer(request); });
    ASSERT_TRUE(server.start());
    ResourceProbe probe;
    const QString page = server.url(QStringLiteral("/page")).toString();
    int taken = 0;
    for (int i = 0; i < ResourceProbe::kMaxInFlight + ResourceProbe::kMaxWaiting + 50; ++i)
        taken += probe.probe(server.url(QStringLiteral("/hang?n=%1").arg(i)), page, [](const ProbeAnswer&) {}) ? 1 : 0;
    EXPECT_EQ(taken, ResourceProbe::kMaxInFlight + ResourceProbe::kMaxWaiting);
    EXPECT_EQ(probe.pending(), ResourceProbe::kMaxWaiting);
    EXPECT_EQ(probe.refusedForFullQueue(), 50);
    probe.cancelAll();
    hanging->release();
}

// The requests run on the probes' own thread: a probe destroyed while they run stops them there, and no answer
// reaches the callers afterwards, even one the server sends at that moment.
TEST(ResourceProbe, ADestroyedProbeStopsItsRequestsAndNeverAnswers)
{
    auto hanging = std::make_shared<HangingHeads>();
    TestHttpServer server;
    server.route("/hang", [hanging](const rw::test::Request& request) { return hanging->answer(request); });
    ASSERT_TRUE(server.start());
    auto answered = std::make_shared<int>(0);
    {
        ResourceProbe probe;
        const QString page = server.url(QStringLiteral("/page")).toString();
        for (int i = 0; i < ResourceProbe::kMaxInFlight + 2; ++i)
            probe.probe(
                server.url(QStringLiteral("/hang?n=%1").arg(i)), page, [answered](const ProbeAnswer&) { ++*answered; });
        ASSERT_TRUE(server.waitForRequests(ResourceProbe::kMaxInFlight, 10000));
        hanging->letOneThrough();
    }
    hanging->release();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(*answered, 0);
    EXPECT_EQ(server.requests().size(), ResourceProbe::kMaxInFlight) << "the waiting probes never started";
}

// A page left behind may still ask about addresses (its last requests arrive late); they wait behind the page on
// screen. With one slot freed at a time, the shown page's address is asked before the old page's next one.
TEST(ResourceProbe, ThePageOnScreenGoesFirst)
{
    auto hanging = std::make_shared<HangingHeads>();
    TestHttpServer server;
    server.route("/hang", [hanging](const rw::test::Request& request) { return hanging->answer(request); });
    server.route("/now", Reply::ok(QByteArray(10, 'n'), "video/mp4"));
    ASSERT_TRUE(server.start());
    const QString shown = server.url(QStringLiteral("/shown")).toString();
    const QString left = server.url(QStringLiteral("/left")).toString();
    ResourceProbe probe;
    probe.setCurrentPage(shown);
    QStringList answered;
    auto record
        = [&answered](const QString& name) { return [&answered, name](const ProbeAnswer&) { answered << name; }; };
    for (int i = 0; i < ResourceProbe::kMaxInFlight; ++i)
        ASSERT_TRUE(probe.probe(server.url(QStringLiteral("/hang?n=%1").arg(i)), left, record(QStringLiteral("hung"))));
    ASSERT_TRUE(probe.probe(server.url(QStringLiteral("/now?page=left")), left, record(QStringLiteral("left"))));
    ASSERT_TRUE(probe.probe(server.url(QStringLiteral("/now?page=shown")), shown, record(QStringLiteral("shown"))));
    EXPECT_EQ(probe.pending(), 2);

    hanging->letOneThrough();
    ASSERT_TRUE(rw::test::waitUntil([&] { return answered.size() == 3; }));
    EXPECT_EQ(answered, (QStringList { QStringLiteral("hung"), QStringLiteral("shown"), QStringLiteral("left") }));
    probe.cancelAll();
    hanging->release();
}

} // namespace

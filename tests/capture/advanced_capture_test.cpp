#include <gtest/gtest.h>

#include "capture/AdvancedModeViewController.h"
#include "capture/FoundResourcesModel.h"
#include "capture/ResourceCapture.h"
#include "capture/ResourceProbe.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/ListOfProcessedURLs.h"
#include "support/PrintQString.h"
#include "support/TestHttpServer.h"
#include "support/Wait.h"

#include <QAbstractItemModelTester>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeView>
#include <QWebEngineUrlRequestInfo>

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

void keepWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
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
        ResourceCapture capture(pages);
        const QUrl pageUrl(QStringLiteral("https://blog.example/post?session=secret"));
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
        capture.requestSeen(CapturedRequest { QUrl(QStringLiteral("https://cdn.example/late.mp4")), pageUrl,
            int(QWebEngineUrlRequestInfo::ResourceTypeMedia), false });
        EXPECT_EQ(capture.probe().pending() + capture.probe().inFlight(), 0);
        EXPECT_EQ(capture.unlistedCount(page->pageUrl), 12);
        EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join(QLatin1Char('\n')).toStdString();

        capture.pageCommitted(QUrl(QStringLiteral("https://other.example/")), QStringLiteral("Other"));
        ASSERT_EQ(g_warnings.size(), 1);
        EXPECT_TRUE(g_warnings.first().startsWith(QStringLiteral("12 resources of https://blog.example/post ")))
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
                && itemFor(QStringLiteral("/get?id=7")) && page->allResources.size() >= 206
                && itemFor(QStringLiteral("/clip.mp4"))->totalExpectedBytes == 4096;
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

} // namespace

#include <gtest/gtest.h>

#include "capture/ResourceCapture.h"
#include "capture/ResourceProbe.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/ListOfProcessedURLs.h"
#include "platform/HostMap.h"
#include "support/PrintQString.h"
#include "support/TestHttpServer.h"
#include "support/Wait.h"

#include <QNetworkCookie>
#include <QWebEngineUrlRequestInfo>

using namespace rw;
using rw::test::Reply;
using rw::test::TestHttpServer;

namespace {

// The capture on its own, over a private page list, against a local server that the first site's host is
// mapped to.
class ResourceCaptureRules : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.start());
        HostMap::setForTesting(QStringLiteral("www.youtube.com=") + m_server.hostMapTarget());
        m_capture.searchLinksForDownloadingFromSpecificPage = [this](const QString& page) { m_searched << page; };
        m_capture.interruptProcessingForPage
            = [this](const std::shared_ptr<DownloadRootItem>& page) { m_interrupted << page->pageUrl; };
    }
    void TearDown() override
    {
        m_capture.probe().cancelAll();
        HostMap::setForTesting(QString());
    }

    static std::shared_ptr<DownloadItem> videoLinks(const std::shared_ptr<DownloadRootItem>& page)
    {
        auto item = DownloadItem::create();
        item->parent = page;
        item->resourceType = DownloadItem::kVideoLinksType;
        item->resourceUrl = QStringLiteral("https://www.youtube.com/watch?v=%1").arg(page->allResources.size());
        page->allResources.append(item);
        return item;
    }

    // A reading of the playlist that delivered two links.
    static void readTwoLinks(const std::shared_ptr<DownloadRootItem>& playlist)
    {
        videoLinks(playlist);
        videoLinks(playlist);
        playlist->numberOfLinksInPlaylist = 2;
        playlist->numberOfCurrentLinkInPlaylist = 2;
    }

    // A first-site playlist page now on screen, its last reading done.
    std::shared_ptr<DownloadRootItem> readPlaylist(const QUrl& url)
    {
        auto playlist = m_capture.pageCommitted(url, QStringLiteral("List"));
        if (playlist) {
            playlist->asPlaylist = true;
            readTwoLinks(playlist);
        }
        return playlist;
    }

    TestHttpServer m_server;
    ListOfProcessedURLs m_pages;
    ResourceCapture m_capture { m_pages };
    QStringList m_searched;
    QStringList m_interrupted;
};

// Coming back to a playlist page that is idle reads it again, without its old links; leaving a playlist that
// is still being read stops that reading; a playlist being read is not read twice.
TEST_F(ResourceCaptureRules, RevisitingAPlaylistReadsItAgainAndLeavingOneStopsIt)
{
    const QUrl list(QStringLiteral("https://www.youtube.com/playlist?list=PL1"));
    const QUrl other(QStringLiteral("https://www.youtube.com/playlist?list=PL2"));
    const auto first = readPlaylist(list);
    ASSERT_TRUE(first);
    const qsizetype kept = first->allResources.size() - 2; // the page itself

    const auto second = m_capture.pageCommitted(other, QStringLiteral("Other"));
    ASSERT_TRUE(second);
    second->asPlaylist = true;
    second->stateProcessingPlaylist = PlaylistProcessingReceivingLinks;
    EXPECT_EQ(m_searched, (QStringList { first->pageUrl, second->pageUrl }));

    EXPECT_EQ(m_capture.pageCommitted(list, QStringLiteral("List")), first);
    EXPECT_EQ(m_interrupted, QStringList { second->pageUrl });
    EXPECT_EQ(first->allResources.size(), kept);
    EXPECT_EQ(first->numberOfLinksInPlaylist, 0u);
    EXPECT_EQ(first->numberOfCurrentLinkInPlaylist, 0u);
    EXPECT_EQ(m_searched.last(), first->pageUrl);

    // A playlist still being read is left alone when shown again; the same address twice is no revisit.
    first->stateProcessingPlaylist = PlaylistProcessingRequested;
    m_capture.pageCommitted(other, QString());
    m_capture.pageCommitted(list, QString());
    m_capture.pageCommitted(list, QString());
    EXPECT_EQ(m_searched.size(), 3);

    // A move to a fragment of the playlist being read is the same page: its reading goes on.
    QUrl within = list;
    within.setFragment(QStringLiteral("t=10"));
    const qsizetype interrupted = m_interrupted.size();
    EXPECT_EQ(m_capture.pageCommitted(within, QString()), first);
    EXPECT_EQ(m_interrupted.size(), interrupted);
    EXPECT_EQ(m_searched.size(), 3);
    EXPECT_EQ(m_pages.listOfPagesURLs.size(), 2);
}

// However the user comes back to a playlist or leaves one, the same rules hold: leaving a playlist still being
// read stops the reading, also for a page never visited and when the user is signed in to the first site; an
// idle playlist loaded once more (a revisit or a reload, signed in or not) is read again, once, without its
// old links and counts.
TEST_F(ResourceCaptureRules, EveryWayBackToAPlaylistFollowsTheRevisitRules)
{
    const QUrl list(QStringLiteral("https://www.youtube.com/playlist?list=PL1"));
    const QUrl other(QStringLiteral("https://www.youtube.com/playlist?list=PL2"));
    const auto playlist = readPlaylist(list);
    ASSERT_TRUE(playlist);
    auto expectReadAfresh = [&](const char* how) {
        EXPECT_EQ(playlist->allResources.size(), 1) << how << ": only the page itself";
        EXPECT_EQ(playlist->numberOfLinksInPlaylist, 0u) << how;
        EXPECT_EQ(playlist->numberOfCurrentLinkInPlaylist, 0u) << how;
        EXPECT_EQ(m_searched.count(playlist->pageUrl), 1) << how << ": read once";
        m_searched.clear();
    };
    m_searched.clear();

    // Left for a page never visited while it is read.
    playlist->stateProcessingPlaylist = PlaylistProcessingReceivingLinks;
    m_capture.pageCommitted(QUrl(QStringLiteral("https://blog.example/post")), QStringLiteral("Post"));
    EXPECT_EQ(m_interrupted, QStringList { playlist->pageUrl });

    playlist->stateProcessingPlaylist = PlaylistProcessingIdle;
    readTwoLinks(playlist);
    m_capture.pageCommitted(list, QStringLiteral("List"));
    expectReadAfresh("revisited");
    readTwoLinks(playlist);
    m_capture.pageCommitted(list, QStringLiteral("List"), true);
    expectReadAfresh("reloaded");

    // Signed in to the first site: the page goes to the link search with the user's session.
    QNetworkCookie login(QByteArrayLiteral("LOGIN_INFO"), QByteArrayLiteral("session"));
    login.setDomain(QStringLiteral(".youtube.com"));
    login.setPath(QStringLiteral("/"));
    m_capture.cookieSource = [login] { return QList<QNetworkCookie> { login }; };
    QStringList cookies;
    m_capture.setCookies = [&](const QString& text) { cookies << text; };
    m_interrupted.clear();
    playlist->stateProcessingPlaylist = PlaylistProcessingReceivingLinks;
    m_capture.pageCommitted(other, QStringLiteral("Other"));
    EXPECT_EQ(m_interrupted, QStringList { playlist->pageUrl }) << "left while read, signed in";
    EXPECT_EQ(cookies, QStringList { QStringLiteral("LOGIN_INFO=session;") });
    m_searched.clear();

    playlist->stateProcessingPlaylist = PlaylistProcessingIdle;
    readTwoLinks(playlist);
    EXPECT_EQ(m_capture.pageCommitted(list, QStringLiteral("List")), playlist);
    expectReadAfresh("revisited signed in");
    readTwoLinks(playlist);
    m_capture.pageCommitted(list, QStringLiteral("List"), true);
    expectReadAfresh("reloaded signed in");
}

// Whatever way a record without a size was found, the server is asked for it; a later answer's type replaces
// the record's, and a document element's extension never replaces an answer's type.
TEST_F(ResourceCaptureRules, EveryRecordWithoutASizeIsAskedAbout)
{
    m_server.route("/offered", Reply::ok(QByteArray(1234, 'o'), "video/mp4"));
    m_server.route("/element.mp4", Reply::ok(QByteArray(555, 'e'), "video/webm"));
    m_server.route("/request.mp3", Reply::ok(QByteArray(77, 'r'), "audio/mpeg"));
    const QUrl pageUrl = m_server.url(QStringLiteral("/page"));
    const auto page = m_capture.pageCommitted(pageUrl, QStringLiteral("Page"));
    ASSERT_TRUE(page);

    m_capture.downloadOffered(
        m_server.url(QStringLiteral("/offered")), pageUrl, QStringLiteral("video/mp4"), QStringLiteral("talk.mp4"), -1);
    m_capture.elementsFound(pageUrl, pageUrl,
        { QVariantMap { { QStringLiteral("tag"), QStringLiteral("video") },
            { QStringLiteral("src"), QStringLiteral("/element.mp4") } } });
    CapturedRequest request;
    request.url = m_server.url(QStringLiteral("/request.mp3"));
    request.firstPartyUrl = pageUrl;
    request.resourceType = QWebEngineUrlRequestInfo::ResourceTypeMedia;
    m_capture.requestSeen(request);

    auto item
        = [&](const char* path) { return page->getDownloadItemByURL(m_server.url(QLatin1String(path)).toString()); };
    ASSERT_TRUE(rw::test::waitUntil([&] {
        return item("/offered") && item("/offered")->totalExpectedBytes == 1234 && item("/element.mp4")
            && item("/element.mp4")->totalExpectedBytes == 555 && item("/request.mp3")
            && item("/request.mp3")->totalExpectedBytes == 77;
    }));
    EXPECT_EQ(item("/element.mp4")->mimeType, QStringLiteral("video/webm"));
    EXPECT_EQ(item("/request.mp3")->mimeType, QStringLiteral("audio/mpeg"));

    // The page scanned again: its element says only "mp4".
    m_capture.elementsFound(pageUrl, pageUrl,
        { QVariantMap { { QStringLiteral("tag"), QStringLiteral("video") },
            { QStringLiteral("src"), QStringLiteral("/element.mp4") } } });
    EXPECT_EQ(item("/element.mp4")->mimeType, QStringLiteral("video/webm"));
}

} // namespace

/*
 * Tests the page tree and how addresses are matched against it: ListOfProcessedURLs holds pages
 * (DownloadRootItem), each page lists captured records and video-link containers in allResources,
 * and each container holds its formats in linksDownloadingVideos. Matching a page address drops a
 * fragment and a single trailing slash on the path, folds scheme and host case and decodes percent
 * escapes, while path case, scheme, query and a doubled slash still count. getDownloadItemByURL
 * keeps an index between calls, so one test changes the page after a look-up in every way the list
 * allows. The favicon fixture swaps in its own lookup and puts the default back after each test.
 */
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <optional>

#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/ListOfProcessedURLs.h"
#include "model/PageIdentity.h"
#include "platform/MainThread.h"

using namespace rw;

namespace {

// Builds a plain record typed mp4 with the given address, parents it to the page and appends it to
// allResources, so the page's look-ups see it like any captured resource; the returned pointer is
// what the cases compare by identity.
DownloadItemPtr capturedResource(const DownloadRootItemPtr& page, const QString& address)
{
    auto item = DownloadItem::create();
    item->resourceUrl = address;
    item->resourceType = QStringLiteral("mp4");
    item->parent = page;
    page->allResources.append(item);
    return item;
}

// A container is keyed by pageUrl, not resourceUrl; each address in formats becomes a child record
// whose parent is the container, giving the page → container → format tree that getRootItem and
// getDownloadItemByURL walk.
DownloadItemPtr container(const DownloadRootItemPtr& page, const QString& pageUrl, const QStringList& formats = {})
{
    auto item = DownloadItem::create();
    item->resourceType = DownloadItem::kVideoLinksType;
    item->pageUrl = pageUrl;
    item->parent = page;
    for (const QString& address : formats) {
        auto format = DownloadItem::create();
        format->resourceUrl = address;
        format->parent = item;
        item->linksDownloadingVideos.append(format);
    }
    page->allResources.append(item);
    return item;
}

} // namespace

TEST(ListOfProcessedURLs, SharedInstanceIsOneObject)
{
    // Comparing the two addresses proves each call hands back the same object.
    EXPECT_EQ(&ListOfProcessedURLs::sharedInstance(), &ListOfProcessedURLs::sharedInstance());
}

TEST(ListOfProcessedURLs, AddAndFetchByAddress)
{
    ListOfProcessedURLs list;
    // An empty address is refused with a null result and nothing is listed, so the count stays 0.
    EXPECT_FALSE(list.addDownloadRootItemWithUrl(QString(), QStringLiteral("t")));
    EXPECT_EQ(list.count(), 0);

    // A null title is stored as an empty but non-null string, as the next three checks show.
    const auto spaced = list.addDownloadRootItemWithUrl(QStringLiteral("https://example.com/a b"), QString());
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->pageTitle, QStringLiteral(""));
    EXPECT_FALSE(spaced->pageTitle.isNull());
    EXPECT_TRUE(spaced->allResources.isEmpty());
    const auto first = list.addDownloadRootItemWithUrl(QStringLiteral("https://example.com/v"), QStringLiteral("V"));
    const auto second = list.addDownloadRootItemWithUrl(QStringLiteral("https://example.com/v"), QStringLiteral("V"));
    // Adding never checks for an existing page: three calls give a count of 3 and two distinct
    // objects for one address.
    EXPECT_EQ(list.count(), 3) << "the same address is listed twice; callers look it up first";
    EXPECT_NE(first, second);

    struct Case
    {
        QString address;
        DownloadRootItemPtr expected;
    };
    // Each address is looked up and must give exactly the expected page or null: a percent-escaped
    // form and a single trailing slash still find the page, while "v//", another scheme and an
    // upper-case path do not.
    const Case cases[] = {
        { QString(), nullptr },
        { QStringLiteral("https://example.com/a%20b"), spaced },
        { QStringLiteral("https://example.com/a b"), spaced },
        { QStringLiteral("https://example.com/v"), first },
        { QStringLiteral("https://example.com/%76"), first },
        { QStringLiteral("https://example.com/v/"), first },
        { QStringLiteral("https://example.com/v//"), nullptr },
        { QStringLiteral("http://example.com/v"), nullptr },
        { QStringLiteral("HTTPS://EXAMPLE.com/v"), first },
        { QStringLiteral("https://example.com/V"), nullptr },
        // A fragment points into the page; an encoded "#" in the query is part of the address.
        { QStringLiteral("https://example.com/v#later"), first },
        { QStringLiteral("https://example.com/v%23later"), nullptr },
    };
    // The address is printed with a failure so the failing case can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(list.fetchRootItemByURL(c.address), c.expected) << qPrintable(c.address);

    // The stored side is decoded as well.
    const auto encoded = list.addDownloadRootItemWithUrl(QStringLiteral("https://example.com/x%20y"), QString());
    // The page was stored with "%20", yet the literal space finds it, so both the stored and the
    // asked address are decoded before comparing.
    EXPECT_EQ(list.fetchRootItemByURL(QStringLiteral("https://example.com/x y")), encoded);
}

TEST(PageIdentity, AddressesNameOnePageOnlyWhenTheyDifferInWhatDoesNotNameIt)
{
    struct Case
    {
        const char* first;
        const char* second;
        bool same;
    };
    // Both addresses of a case name one page only where they differ in a fragment, one trailing
    // path slash (even before a query), scheme or host case, or percent escapes versus raw UTF-8;
    // a trailing slash inside the query, user-name case, path case, query values and scheme all
    // keep them apart, and an empty address matches nothing, even another empty one.
    const Case cases[] = {
        { "https://example.com/watch?v=abc", "https://example.com/watch?v=abc#t=30", true },
        { "https://example.com/watch?v=abc#t=30", "https://example.com/watch?v=abc#t=60", true },
        { "https://example.com/watch?v=abc", "https://example.com/watch?v=abc%23t=30", false },
        { "http://host/many/", "http://host/many", true },
        { "http://host/", "http://host", true },
        { "http://host/many/?q=1", "http://host/many?q=1", true },
        { "http://host/many?q=1/", "http://host/many?q=1", false },
        { "http://host/many//", "http://host/many", false },
        { "HTTP://Host.Example.COM:8080/Path", "http://host.example.com:8080/Path", true },
        { "http://User@Host/p", "http://User@host/p", true },
        { "http://user@host/p", "http://User@host/p", false },
        { "http://host/Path", "http://host/path", false },
        { "http://host/a%20b", "http://host/a b", true },
        { "http://host/caf%C3%A9?q=%E2%82%AC", "http://host/café?q=€", true },
        { "http://host/p?a=1", "http://host/p?a=2", false },
        { "https://host/p", "http://host/p", false },
        { "", "", false },
        { "http://host/p", "", false },
    };
    for (const Case& c : cases) {
        const QString first = QString::fromUtf8(c.first);
        const QString second = QString::fromUtf8(c.second);
        EXPECT_EQ(isSamePage(first, second), c.same) << c.first << " / " << c.second;
        // Each case runs in both orders, so isSamePage must give the same answer whichever side is
        // stored.
        EXPECT_EQ(isSamePage(second, first), c.same) << c.second << " / " << c.first;
    }
}

TEST(DownloadRootItem, AVideoContainerIsFoundByItsPageWhateverFormTheAddressTakes)
{
    const auto page = DownloadRootItem::create();
    auto container = DownloadItem::create();
    container->pageUrl = QStringLiteral("https://www.youtube.com/watch?v=abc");
    container->resourceType = DownloadItem::kVideoLinksType;
    page->allResources.append(container);
    // The fragment and the upper-case host still find the container stored with the plain address.
    EXPECT_EQ(page->getVideoLinksItemForPage(QStringLiteral("https://www.youtube.com/watch?v=abc#t=30")), container);
    EXPECT_EQ(page->getVideoLinksItemForPage(QStringLiteral("https://WWW.youtube.com/watch?v=abc")), container);
    EXPECT_FALSE(page->getVideoLinksItemForPage(QStringLiteral("https://www.youtube.com/watch?v=abd")));
    // An empty address finds no container even though one is listed.
    EXPECT_FALSE(page->getVideoLinksItemForPage(QString()));
}

TEST(ListOfProcessedURLs, FetchByIndexAndMembership)
{
    ListOfProcessedURLs list;
    // An empty list answers index 0 with null.
    EXPECT_FALSE(list.fetchRootItemByIndex(0));
    const auto a = list.addDownloadRootItemWithUrl(QStringLiteral("https://a.example/"), QStringLiteral("A"));
    const auto b = list.addDownloadRootItemWithUrl(QStringLiteral("https://b.example/"), QStringLiteral("B"));

    // Index equal to the count, past it or negative all give null; only 0 and 1 hold pages.
    const std::pair<qsizetype, DownloadRootItemPtr> cases[]
        = { { 0, a }, { 1, b }, { list.count(), nullptr }, { list.count() + 5, nullptr }, { -1, nullptr } };
    for (const auto& [index, expected] : cases)
        EXPECT_EQ(list.fetchRootItemByIndex(index), expected) << index;

    EXPECT_TRUE(list.holdsAnObject(a));
    auto lookalike = DownloadRootItem::create();
    lookalike->pageUrl = a->pageUrl;
    // The lookalike has the same pageUrl but is another object, so membership compares pointers,
    // not addresses.
    EXPECT_FALSE(list.holdsAnObject(lookalike)) << "membership is by identity";
    EXPECT_FALSE(list.holdsAnObject(nullptr));
}

TEST(DownloadRootItem, PlaylistOrChannelOnlyOnTheFirstSite)
{
    struct Case
    {
        const char* address;
        bool asPlaylist;
        bool expected;
    };
    // Playlist, channel and user-videos paths on the youtube hosts count without asPlaylist; a
    // watch page with a list parameter counts only when asPlaylist is set; "Channel" in upper
    // case, other sites, a host named only in the query, a host that merely begins with the name,
    // and an empty address never count, even with asPlaylist set.
    const Case cases[] = {
        { "https://www.youtube.com/playlist?list=PL1", false, true },
        { "https://m.youtube.com/PLAYLIST?list=PL1", false, true },
        { "https://www.youtube.com/channel/UC1", false, true },
        { "https://www.youtube.com/user/someone/videos", false, true },
        { "https://www.youtube.com/watch?v=a&list=PL1", false, false },
        { "https://www.youtube.com/watch?v=a&list=PL1", true, true },
        { "https://www.youtube.com/Channel/UC1", false, false },
        { "https://vimeo.com/showcase/playlist", false, false },
        { "https://vimeo.com/channel/staff", true, false },
        { "https://example.com/?u=youtube.com/playlist", true, false },
        { "https://youtube.com.example.net/playlist", false, false },
        { "", true, false },
    };
    for (const Case& c : cases) {
        // A fresh page per case, so nothing from an earlier case carries over.
        DownloadRootItem page;
        page.pageUrl = QString::fromUtf8(c.address);
        page.asPlaylist = c.asPlaylist;
        EXPECT_EQ(page.isYoutubePlaylistOrChannel(), c.expected) << c.address << " asPlaylist=" << c.asPlaylist;
    }
}

TEST(DownloadRootItem, ContainerQueries)
{
    auto page = DownloadRootItem::create();
    page->pageUrl = QStringLiteral("https://www.youtube.com/playlist?list=PL1");
    const auto captured = capturedResource(page, QStringLiteral("https://cdn.example.com/a.mp4"));
    const auto first = container(page, QStringLiteral("https://www.youtube.com/watch?v=1"));
    const auto other = container(page, QStringLiteral("https://vimeo.com/2"));
    const auto third = container(page, QStringLiteral("https://youtu.be/3"));

    // The first youtube container is chosen in list order; the captured record ahead of it is
    // skipped, and youtu.be also counts for the full list below.
    EXPECT_EQ(page->getYoutubeDownloadItem(), first);
    EXPECT_EQ(page->getAllYoutubeDownloadItems(), (QList<DownloadItemPtr> { first, third }));
    EXPECT_EQ(page->getAllVideoLinksItems(), (QList<DownloadItemPtr> { first, other, third }));
    EXPECT_EQ(page->getVideoLinksItemForPage(QStringLiteral("https://vimeo.com/2")), other);
    // Unlike the page matching above, the scheme here must match for the container to be found.
    EXPECT_FALSE(page->getVideoLinksItemForPage(QStringLiteral("http://vimeo.com/2"))) << "exact comparison";
    EXPECT_FALSE(page->getVideoLinksItemForPage(captured->resourceUrl)) << "captured resources are no containers";

    DownloadRootItem empty;
    EXPECT_FALSE(empty.getYoutubeDownloadItem());
    // A page with no resources answers with null and an empty list rather than failing.
    EXPECT_TRUE(empty.getAllYoutubeDownloadItems().isEmpty());
}

TEST(DownloadRootItem, DownloadItemByAddress)
{
    auto page = DownloadRootItem::create();
    // A container whose own page address has no scheme, holding a child with a proper address.
    const auto broken
        = container(page, QStringLiteral("no-scheme-page"), { QStringLiteral("https://cdn.example.com/b") });
    const auto captured = capturedResource(page, QStringLiteral("http://cdn.example.com/a.mp4"));
    const auto schemeless = capturedResource(page, QStringLiteral("cdn.example.com/plain.mp4"));
    const auto video = container(page, QStringLiteral("https://www.youtube.com/watch?v=1"),
        { QStringLiteral("no-scheme-child"), QStringLiteral("https://r1.googlevideo.com/videoplayback?itag=22") });

    struct Case
    {
        const char* address;
        DownloadItemPtr expected;
    };
    // A captured record is found whatever the scheme, or with none; an address held by a format
    // finds its container, not the format; a container whose page address cannot be taken apart is
    // skipped with all of its children.
    const Case cases[] = {
        { "https://cdn.example.com/a.mp4", captured },
        { "http://cdn.example.com/a.mp4", captured },
        { "cdn.example.com/a.mp4", captured },
        { "https://cdn.example.com/plain.mp4", schemeless },
        { "http://www.youtube.com/watch?v=1", video },
        { "https://r1.googlevideo.com/videoplayback?itag=22", video },
        // a container whose own address cannot be taken apart is skipped, children included
        { "https://cdn.example.com/b", nullptr },
        { "https://cdn.example.com/none.mp4", nullptr },
        { "", nullptr },
    };
    for (const Case& c : cases)
        EXPECT_EQ(page->getDownloadItemByURL(QString::fromUtf8(c.address)), c.expected) << c.address;
    (void)broken;
}

// The look-up keeps an index between calls; every way the list or a record changes afterwards must show.
TEST(DownloadRootItem, DownloadItemByAddressFollowsChangesToThePage)
{
    auto page = DownloadRootItem::create();
    const auto a = capturedResource(page, QStringLiteral("https://e.com/a.mp4"));
    const auto b = capturedResource(page, QStringLiteral("https://e.com/b.mp4"));
    const auto c = capturedResource(page, QStringLiteral("https://e.com/c.mp4"));
    auto at = [&](const char* address) { return page->getDownloadItemByURL(QString::fromUtf8(address)); };
    // This first look-up builds the index that the later changes must update.
    ASSERT_EQ(at("https://e.com/b.mp4"), b);

    const auto d = capturedResource(page, QStringLiteral("https://e.com/d.mp4"));
    EXPECT_EQ(at("http://e.com/d.mp4"), d) << "appended after a look-up";

    page->allResources.removeOne(b);
    EXPECT_FALSE(at("https://e.com/b.mp4")) << "removed from the middle";
    EXPECT_EQ(at("https://e.com/c.mp4"), c);

    // Removing the last record and appending another leaves the count unchanged, yet the old
    // address must stop matching.
    page->allResources.removeLast();
    const auto e = capturedResource(page, QStringLiteral("https://e.com/e.mp4"));
    EXPECT_FALSE(at("https://e.com/d.mp4")) << "the last one replaced";
    EXPECT_EQ(at("https://e.com/e.mp4"), e);

    // The address is changed on the record itself, without touching the list.
    a->resourceUrl = QStringLiteral("https://e.com/moved.mp4");
    EXPECT_FALSE(at("https://e.com/a.mp4")) << "a record whose address changed";
    EXPECT_EQ(at("https://e.com/moved.mp4"), a);

    // A container listed before a plain record of the same address wins, as the first in list order; its
    // formats may arrive after it was listed.
    auto other = DownloadRootItem::create();
    const auto video = container(other, QStringLiteral("https://v.com/1"));
    const auto plain = capturedResource(other, QStringLiteral("https://cdn.v.com/1.mp4"));
    EXPECT_EQ(other->getDownloadItemByURL(QStringLiteral("https://cdn.v.com/1.mp4")), plain);
    auto format = DownloadItem::create();
    format->resourceUrl = QStringLiteral("https://cdn.v.com/1.mp4");
    // The format is added to a container that is already listed; because the container comes first
    // in list order, it now wins over the plain record.
    video->linksDownloadingVideos.append(format);
    EXPECT_EQ(other->getDownloadItemByURL(QStringLiteral("https://cdn.v.com/1.mp4")), video);

    page->allResources.clear();
    EXPECT_FALSE(at("https://e.com/c.mp4")) << "emptied";
}

TEST(DownloadRootItem, RootOfARecordWalksAtMostTwoLevels)
{
    auto page = DownloadRootItem::create();
    const auto captured = capturedResource(page, QStringLiteral("https://e.com/a.mp4"));
    const auto video = container(page, QStringLiteral("https://e.com/v"), { QStringLiteral("https://e.com/v.mp4") });
    const auto format = video->linksDownloadingVideos.first();
    auto component = DownloadItem::create();
    component->parent = format;
    auto orphan = DownloadItem::create();

    // The page is its own root; a captured record, a container and a format each reach it within
    // two parent steps.
    EXPECT_EQ(DownloadRootItem::getRootItem(page), page);
    EXPECT_EQ(DownloadRootItem::getRootItem(captured), page);
    EXPECT_EQ(DownloadRootItem::getRootItem(video), page);
    EXPECT_EQ(DownloadRootItem::getRootItem(format), page);
    // A record three levels down, one without a parent and null all give null.
    EXPECT_FALSE(DownloadRootItem::getRootItem(component));
    EXPECT_FALSE(DownloadRootItem::getRootItem(orphan));
    EXPECT_FALSE(DownloadRootItem::getRootItem(nullptr));
}

class FaviconLookup : public ::testing::Test
{
protected:
    // An empty function puts the default lookup back so later tests do not see this fixture's
    // lookup.
    void TearDown() override { DownloadRootItem::setFaviconLookup({}); }

    // Waits on the main event loop until done runs, with a deadline.
    bool runUntilDone(const DownloadRootItemPtr& page)
    {
        QEventLoop loop;
        bool finished = false;
        // The five-second single shot quits the loop if the completion never runs, so a hang
        // becomes a failed check.
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        page->separateFaviconUrlForPage([&] {
            finished = true;
            doneOnMain = isMainThread();
            loop.quit();
        });
        // The completion may already have run before the loop starts; exec only when it has not,
        // or the loop would wait for the timer.
        if (!finished)
            loop.exec();
        return finished;
    }

    // Atomic because the lookup writes these from another thread.
    std::atomic<int> calls { 0 };
    // Starts true so a lookup that never runs also fails the background check.
    std::atomic<bool> lookupOnMain { true };
    // Written only by the completion, which runs on the main thread, so a plain bool is enough.
    bool doneOnMain = false;
};

TEST_F(FaviconLookup, RunsInTheBackgroundAndStoresOnTheMainThread)
{
    DownloadRootItem::setFaviconLookup([this](const QString& address) {
        ++calls;
        lookupOnMain = isMainThread();
        // Appending a fixed tail makes the stored value show it came from this lookup.
        return address + QStringLiteral("/favicon.ico");
    });
    auto page = DownloadRootItem::create();
    page->pageUrl = QStringLiteral("https://example.com");

    ASSERT_TRUE(runUntilDone(page));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_FALSE(lookupOnMain.load());
    EXPECT_TRUE(doneOnMain);
    EXPECT_EQ(page->faviconUrl, QStringLiteral("https://example.com/favicon.ico"));
}

TEST_F(FaviconLookup, PageWithoutAddressIsNotLookedUp)
{
    DownloadRootItem::setFaviconLookup([this](const QString&) {
        ++calls;
        return QStringLiteral("https://example.com/favicon.ico");
    });
    auto page = DownloadRootItem::create();
    // With no page address the lookup is never called, but the completion still runs and the
    // favicon stays empty.
    ASSERT_TRUE(runUntilDone(page)) << "the completion still runs";
    EXPECT_EQ(calls.load(), 0);
    EXPECT_TRUE(page->faviconUrl.isEmpty());
}

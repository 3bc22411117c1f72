// The window's back/forward history and the recently visited pages, without a window.
#include "extraction/LinkSearchPorts.h"
#include "support/PrintQString.h"
#include "window/NavigationHistory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace rw;
using ::testing::ElementsAre;

namespace {

// Turns entries into their addresses for ElementsAre, in list order; the start entry's empty url
// is written as "<start>" so expectations can name it.
QStringList urls(const QList<HistoryEntry>& entries)
{
    QStringList list;
    for (const HistoryEntry& entry : entries)
        list << (entry.url.isEmpty() ? QStringLiteral("<start>") : entry.url);
    return list;
}

// Reads the "url" key of each map in the recently visited list; after visiting a, b, c the list
// reads c, b, a, newest first.
QStringList recentUrls(const NavigationHistory& history)
{
    QStringList list;
    for (const QVariant& entry : history.recentlyVisitedList())
        list << entry.toMap().value(QStringLiteral("url")).toString();
    return list;
}

// Pages a, b, c, ... visited in order in the single-video view.
void visit(NavigationHistory& history, const QStringList& pages, int viewType = ViewTypeOneVideo)
{
    // Each page is recorded under its upper-cased name as title, so "b" gets "B", which the
    // recent-list test below checks.
    for (const QString& page : pages)
        history.addToHistoryUrl(page, page.toUpper(), viewType);
}

// An empty address is refused and records nothing; the first real page brings a start entry with
// it, so the back list holds two items, the page on top.
TEST(NavigationHistory, FirstPageLandsAboveTheStartEntry)
{
    NavigationHistory history;
    EXPECT_FALSE(history.addToHistoryUrl(QString(), QStringLiteral("nothing"), ViewTypeOneVideo));
    EXPECT_TRUE(history.currentHistoryList().isEmpty());

    ASSERT_TRUE(history.addToHistoryUrl(QStringLiteral("a"), QStringLiteral("A"), ViewTypeOneVideo));
    const QList<HistoryEntry> back = history.backList();
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back.at(0).url, QStringLiteral("a"));
    EXPECT_EQ(back.at(1).url, QString());
    EXPECT_EQ(back.at(1).title, QStringLiteral("Start page"));
    EXPECT_EQ(back.at(1).viewType, ViewTypeStart);
    EXPECT_TRUE(history.canGoBack(ViewTypeOneVideo));
    // On the start view back is off, whatever the list holds.
    EXPECT_FALSE(history.canGoBack(ViewTypeStart));

    // Back from the first page shows the start entry, which stays where it is.
    ASSERT_TRUE(history.relocateItemFromBackwardToForwardList());
    const auto top = history.takeTopOfBackList();
    ASSERT_TRUE(top.has_value());
    EXPECT_EQ(top->viewType, ViewTypeStart);
    // One entry stays counted: "a" went to the forward list, and the start entry was read from the
    // top without leaving the back list.
    EXPECT_EQ(history.backCount(), 1);
    EXPECT_THAT(urls(history.forwardList()), ElementsAre(QStringLiteral("a")));
}

// Each case starts a fresh history, so `first()` in both lists is the one page just recorded; "/"
// and an empty title both give way to the address.
TEST(NavigationHistory, TitlesFallBackToTheAddress)
{
    const struct
    {
        QString title;
        QString shown;
    } cases[] = {
        { QStringLiteral("Harbour at dawn"), QStringLiteral("Harbour at dawn") },
        { QStringLiteral("/"), QStringLiteral("https://example.org/v") },
        { QString(), QStringLiteral("https://example.org/v") },
    };
    for (const auto& c : cases) {
        NavigationHistory history;
        history.addToHistoryUrl(QStringLiteral("https://example.org/v"), c.title, ViewTypeOneVideo);
        // The title is streamed into the failure message so a failing case can be told apart.
        EXPECT_EQ(history.currentHistoryList().first().title, c.shown) << qPrintable(c.title);
        EXPECT_EQ(history.recentlyVisitedList().first().toMap().value(QStringLiteral("title")).toString(), c.shown);
    }
}

// Two reports are merged only when both use view type 2 and their addresses match, with the
// differences shown in the cases set aside; with view type 1 on either side the same address is
// recorded twice.
TEST(NavigationHistory, AnAdvancedPageReportedTwiceIsRecordedOnce)
{
    const struct
    {
        QString first;
        int firstView;
        QString second;
        int secondView;
        int entries; // pages recorded, the start entry aside
    } cases[] = {
        { QStringLiteral("http://example.org/p"), 2, QStringLiteral("https://example.org/p"), 2, 1 },
        // The host's case makes no other page, the path's does; nor do a fragment or one trailing "/".
        { QStringLiteral("https://Example.org/p"), 2, QStringLiteral("https://example.org/p"), 2, 1 },
        { QStringLiteral("https://example.org/P"), 2, QStringLiteral("https://example.org/p"), 2, 2 },
        { QStringLiteral("https://example.org/p/"), 2, QStringLiteral("https://example.org/p#top"), 2, 1 },
        { QStringLiteral("https://example.org/p"), 2, QStringLiteral("https://example.org/q"), 2, 2 },
        { QStringLiteral("https://example.org/p"), 1, QStringLiteral("https://example.org/p"), 2, 2 },
        { QStringLiteral("https://example.org/p"), 1, QStringLiteral("https://example.org/p"), 1, 2 },
        // Only the part up to a second "://" counts.
        { QStringLiteral("https://a.org/r?u=http://x"), 2, QStringLiteral("http://a.org/r?u=http://y"), 2, 1 },
    };
    for (const auto& c : cases) {
        NavigationHistory history;
        history.addToHistoryUrl(c.first, QString(), c.firstView);
        history.addToHistoryUrl(c.second, QString(), c.secondView);
        // One is added for the start entry beneath the pages: for `entries` 1, both the current
        // list and `backCount` hold 2.
        EXPECT_EQ(history.currentHistoryList().size(), c.entries + 1)
            << qPrintable(c.first) << " then " << qPrintable(c.second);
        EXPECT_EQ(history.backCount(), c.entries + 1);
    }
}

// The application's list is attached through `useRecentlyVisitedList`, and both callbacks count
// calls, so one test sees the visible list, the stored copy and the notifications together.
TEST(NavigationHistory, AFullRecentListDropsTheOldestAndMovesAListedPageForward)
{
    QVariantList stored;
    int writes = 0;
    int changes = 0;
    QVariantList application;
    NavigationHistory history;
    // A limit of three makes the fourth visit, "d", push the oldest page, "a", out of the recent
    // list.
    history.setLimit(3);
    history.useRecentlyVisitedList(&application);
    // Every stored list overwrites `stored`, so after the last step it must equal the
    // application's own list.
    history.storeRecentlyVisited = [&](const QVariantList& list) {
        stored = list;
        ++writes;
    };
    history.recentlyVisitedChanged = [&] { ++changes; };

    visit(history, { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") });
    EXPECT_THAT(recentUrls(history), ElementsAre("c", "b", "a"));
    visit(history, { QStringLiteral("d") });
    EXPECT_THAT(recentUrls(history), ElementsAre("d", "c", "b"));

    // "b" again, under another title: it moves to the front with the title it was listed under; nothing drops.
    history.addToHistoryUrl(QStringLiteral("b"), QStringLiteral("renamed"), ViewTypeOneVideo);
    EXPECT_THAT(recentUrls(history), ElementsAre("b", "d", "c"));
    EXPECT_EQ(application.first().toMap().value(QStringLiteral("title")).toString(), QStringLiteral("B"));
    EXPECT_EQ(application.first().toMap().value(QStringLiteral("viewType")).toInt(), ViewTypeOneVideo);
    EXPECT_EQ(stored, application);
    // Five writes and five notifications: one each for a, b, c and d, and one for the repeated
    // "b", even though no entry dropped then.
    EXPECT_EQ(writes, 5);
    EXPECT_EQ(changes, 5);
}

// With a limit of ten, the ten pages fill the back list, so the start entry is the item pushed
// out; p11 then pushes out p1.
TEST(NavigationHistory, TheBackListKeepsMPagesAndTheHistoryDropsWhatLeavesIt)
{
    NavigationHistory history;
    history.setLimit(10);
    QStringList pages;
    for (int i = 1; i <= 10; ++i)
        pages << QStringLiteral("p%1").arg(i);
    visit(history, pages);
    // Ten pages and the start entry: the eleventh item (index 10, the start entry) is gone from both.
    EXPECT_EQ(history.backCount(), 10);
    EXPECT_EQ(history.currentHistoryList().size(), 10);
    EXPECT_EQ(history.backList().last().url, QStringLiteral("p1"));
    visit(history, { QStringLiteral("p11") });
    EXPECT_EQ(history.backCount(), 10);
    EXPECT_EQ(history.backList().last().url, QStringLiteral("p2"));
    EXPECT_EQ(history.currentHistoryList().size(), 10);
}

TEST(NavigationHistory, MenuChoicesMoveTheEntriesInBetween)
{
    NavigationHistory history;
    visit(history, { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d") });
    // Five items, newest first: index 0 is the page on screen and index 4 the start entry, so
    // index 5 is past the end.
    ASSERT_THAT(urls(history.backList()), ElementsAre("d", "c", "b", "a", "<start>"));

    EXPECT_FALSE(history.chooseBackItem(0)); // the page on screen
    EXPECT_FALSE(history.chooseBackItem(5));
    // Choosing index 2 ("b") moves "d" and "c" to the forward list, the nearest step first.
    ASSERT_TRUE(history.chooseBackItem(2));
    EXPECT_THAT(urls(history.backList()), ElementsAre("b", "a", "<start>"));
    EXPECT_THAT(urls(history.forwardList()), ElementsAre("c", "d"));

    // Forward index 0 is "c"; it returns to the top of the back list and leaves "d" ahead.
    ASSERT_TRUE(history.chooseForwardItem(0));
    EXPECT_THAT(urls(history.backList()), ElementsAre("c", "b", "a", "<start>"));
    EXPECT_THAT(urls(history.forwardList()), ElementsAre("d"));

    // The page is taken out to be shown again; once on screen it is recorded afresh, and "d" stays ahead.
    const auto shown = history.takeTopOfBackList();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->url, QStringLiteral("c"));
    // "c" is still on top, so it is renamed in place rather than added twice; the back list and
    // the forward list are unchanged.
    history.updatingHistoryWithUrl(QStringLiteral("c"), QStringLiteral("C"), ViewTypeOneVideo);
    EXPECT_THAT(urls(history.backList()), ElementsAre("c", "b", "a", "<start>"));
    EXPECT_THAT(urls(history.forwardList()), ElementsAre("d"));

    // Every entry except the start entry moves forward, oldest first, so Forward would walk a, b,
    // c, d in visit order.
    history.moveAllButOldestToForward();
    EXPECT_THAT(urls(history.backList()), ElementsAre("<start>"));
    EXPECT_THAT(urls(history.forwardList()), ElementsAre("a", "b", "c", "d"));
    EXPECT_TRUE(history.canGoForward());
}

TEST(NavigationHistory, ANewPageAfterGoingBackClearsTheForwardList)
{
    NavigationHistory history;
    visit(history, { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") });
    // Back from "c" moves it forward; the taken top "b" is then recorded again as it would be once
    // shown.
    history.relocateItemFromBackwardToForwardList();
    history.takeTopOfBackList();
    history.updatingHistoryWithUrl(QStringLiteral("b"), QStringLiteral("B"), ViewTypeOneVideo);
    ASSERT_THAT(urls(history.forwardList()), ElementsAre("c"));

    // With the forward list cleared, "e" lands above "b", and "c" is in neither list.
    history.clearMenuForwardList();
    visit(history, { QStringLiteral("e") });
    EXPECT_TRUE(history.forwardList().isEmpty());
    EXPECT_FALSE(history.canGoForward());
    EXPECT_THAT(urls(history.currentHistoryList()), ElementsAre("e", "b", "a", "<start>"));
}

// A renamed page's title reaches the recent list only while the newest recent entry has the same
// address.
TEST(NavigationHistory, UpdatingRenamesOnlyTheSamePage)
{
    QVariantList application;
    NavigationHistory history;
    history.useRecentlyVisitedList(&application);
    visit(history, { QStringLiteral("a") });

    history.updatingHistoryWithUrl(QStringLiteral("a"), QStringLiteral("Title of a"), ViewTypeOneVideo);
    EXPECT_EQ(history.currentHistoryList().size(), 2);
    EXPECT_EQ(history.backList().first().title, QStringLiteral("Title of a"));
    EXPECT_EQ(application.first().toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Title of a"));

    // The newest recently visited entry belongs to another page: it keeps its title.
    application.prepend(QVariantMap { { QStringLiteral("url"), QStringLiteral("other") },
        { QStringLiteral("title"), QStringLiteral("Other") }, { QStringLiteral("viewType"), 1 } });
    // The newest recent entry is now "other", so only the back list's top takes the new title.
    history.updatingHistoryWithUrl(QStringLiteral("a"), QStringLiteral("Again"), ViewTypeOneVideo);
    EXPECT_EQ(application.first().toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Other"));
    EXPECT_EQ(history.backList().first().title, QStringLiteral("Again"));

    // An empty recently visited list is never indexed; a different page is recorded in the view on screen.
    application.clear();
    // With the recent list empty, the rename touches only the history and does not index the empty
    // list.
    history.updatingHistoryWithUrl(QStringLiteral("a"), QStringLiteral("Third"), ViewTypeOneVideo);
    // "b" differs from the top "a", so it is recorded as a new entry; the back list becomes b, a,
    // start, three in all.
    history.updatingHistoryWithUrl(QStringLiteral("b"), QStringLiteral("B"), ViewTypeAdvanced);
    EXPECT_EQ(history.backList().first().viewType, ViewTypeAdvanced);
    EXPECT_EQ(history.backCount(), 3);
}

} // namespace

// Back, forward, home and bookmarks in the real window, offscreen; the bookmark list and the start view.
#include "model/DownloadRootItem.h"
#include "model/ListOfProcessedURLs.h"
#include "model/RWUserDefaults.h"
#include "platform/Alerts.h"
#include "platform/UserDefaults.h"
#include "support/FakeAlerts.h"
#include "support/PrintQString.h"
#include "support/Wait.h"
#include "window/Bookmarks.h"
#include "window/LinkRouter.h"
#include "window/MainToolbar.h"
#include "window/MainWindowController.h"
#include "window/StartViewController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace rw;
using rw::test::ScriptedAlerts;
using rw::test::waitUntil;
using ::testing::ElementsAre;

namespace {

// A port nothing listens on: the reachability probe is refused at once and the page goes to the web view.
QString page(const QString& name)
{
    return QStringLiteral("http://127.0.0.1:9/") + name;
}

QStringList menuTitles(const QMenu* menu)
{
    QStringList titles;
    for (const QAction* action : menu->actions())
        titles << action->text();
    return titles;
}

QVariantMap bookmark(const QString& title, const QString& url)
{
    return { { Bookmarks::kTitleKey, title }, { Bookmarks::kUrlKey, url } };
}

class NavigationWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        RWUserDefaults::useStore(store.get());
        RWUserDefaults::setWelcomeScreenWasShown(true);
        Alerts::install(alerts);
    }
    void TearDown() override
    {
        controller.reset();
        ListOfProcessedURLs::sharedInstance().listOfPagesURLs.clear();
        Alerts::install(nullptr);
        RWUserDefaults::useStore(nullptr);
    }

    MainWindowController& open(QVariantList* bookmarks = nullptr)
    {
        controller = std::make_unique<MainWindowController>();
        controller->bookmarks().useList(bookmarks);
        controller->router().sendStatisticsEvent = nullptr;
        controller->customizeAppearance();
        controller->window()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
        return *controller;
    }

    // Types the address and waits until its page is in the history.
    void typeAndWait(const QString& address)
    {
        controller->setAddressFieldText(address);
        controller->textfieldUrlInputAction();
        ASSERT_TRUE(waitUntil([&] {
            const auto top = controller->history().topOfBackList();
            return top && top->url == address;
        })) << qPrintable(address);
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> store;
    std::shared_ptr<ScriptedAlerts> alerts = std::make_shared<ScriptedAlerts>();
    std::unique_ptr<MainWindowController> controller;
};

TEST_F(NavigationWindowTest, BackForwardAndHomeWalkTheVisitedPages)
{
    MainWindowController& window = open();
    MainToolbar* toolbar = window.toolbar();
    EXPECT_FALSE(toolbar->btnBackward->isEnabled());
    EXPECT_FALSE(toolbar->btnForward->isEnabled());
    for (const char* name : { "a", "b", "c" })
        typeAndWait(page(QString::fromLatin1(name)));
    EXPECT_EQ(window.currentViewType(), ViewTypeAdvanced);
    EXPECT_TRUE(toolbar->btnBackward->isEnabled());
    // The held menu lists the older pages, not the one on screen.
    EXPECT_THAT(menuTitles(toolbar->menuBackwardList), ElementsAre(page("b"), page("a"), "Start page"));

    toolbar->btnBackward->click();
    EXPECT_EQ(window.addressFieldText(), page("b"));
    toolbar->btnBackward->click();
    EXPECT_EQ(window.addressFieldText(), page("a"));
    EXPECT_THAT(menuTitles(toolbar->menuForwardList), ElementsAre(page("b"), page("c")));
    toolbar->btnForward->click();
    EXPECT_EQ(window.addressFieldText(), page("b"));
    EXPECT_TRUE(toolbar->btnForward->isEnabled());
    EXPECT_THAT(menuTitles(toolbar->menuBackwardList), ElementsAre(page("a"), "Start page"));

    // The forward menu's first item is one step ahead.
    toolbar->menuForwardList->actions().first()->trigger();
    EXPECT_EQ(window.addressFieldText(), page("c"));
    EXPECT_FALSE(toolbar->btnForward->isEnabled());

    // Choosing the start entry from the held menu (item 3) leaves every page ahead.
    toolbar->menuBackwardList->actions().last()->trigger();
    EXPECT_EQ(window.currentViewType(), ViewTypeStart);
    EXPECT_FALSE(toolbar->btnBackward->isEnabled());
    EXPECT_TRUE(toolbar->btnForward->isEnabled());
    EXPECT_THAT(menuTitles(toolbar->menuForwardList), ElementsAre(page("a"), page("b"), page("c")));

    toolbar->btnForward->click();
    EXPECT_EQ(window.addressFieldText(), page("a"));
    ASSERT_TRUE(waitUntil([&] { return window.currentViewType() == ViewTypeAdvanced; }));

    // A typed page after going back: the pages ahead are forgotten.
    typeAndWait(page("d"));
    EXPECT_FALSE(toolbar->btnForward->isEnabled());
    EXPECT_TRUE(toolbar->menuForwardList->isEmpty());

    toolbar->btnHome->click();
    EXPECT_EQ(window.currentViewType(), ViewTypeStart);
    EXPECT_THAT(menuTitles(toolbar->menuForwardList), ElementsAre(page("a"), page("d")));
}

TEST_F(NavigationWindowTest, TheBookmarkButtonAddsAndRemovesThePageOnScreen)
{
    QVariantList list;
    MainWindowController& window = open(&list);
    typeAndWait(page("video"));
    QAction* button = window.toolbar()->btnBookmark;
    ASSERT_TRUE(button->isVisible());
    EXPECT_FALSE(button->isChecked());

    // The page has no record yet: nothing to bookmark, and the button stays off.
    button->trigger();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_FALSE(button->isChecked());

    ListOfProcessedURLs::sharedInstance().addDownloadRootItemWithUrl(page("video"), QStringLiteral("A video"));
    button->trigger();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().toMap(), bookmark(QStringLiteral("A video"), page("video")));
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(RWUserDefaults::bookmarksList().value_or(QVariantList()), list);

    button->trigger();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_FALSE(button->isChecked());
}

TEST_F(NavigationWindowTest, TheStartViewListsBookmarksAndOpensThem)
{
    QVariantList list;
    MainWindowController& window = open(&list);
    auto* start = qobject_cast<StartViewController*>(window.currentView());
    ASSERT_NE(start, nullptr);
    EXPECT_FALSE(start->viewBookmarks->isVisible());
    EXPECT_TRUE(start->btnFirstBookmark->isVisible());
    EXPECT_EQ(start->contextualMenuForTableView(-1), nullptr);

    list = { bookmark(QStringLiteral("Second"), page("two")), bookmark(QStringLiteral("First"), page("one")) };
    window.changeCurrentView(ViewTypeStart);
    start = qobject_cast<StartViewController*>(window.currentView());
    ASSERT_NE(start, nullptr);
    ASSERT_TRUE(waitUntil([&] { return start->viewBookmarks->isVisible(); }));
    ASSERT_EQ(start->tableOfBookmarks->model()->rowCount(), 2);
    EXPECT_EQ(start->tableOfBookmarks->model()->index(1, 0).data().toString(), QStringLiteral("First"));

    // A click opens the row's page through the address field.
    const QRect row = start->tableOfBookmarks->visualRect(start->tableOfBookmarks->model()->index(1, 0));
    QTest::mouseClick(start->tableOfBookmarks->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(window.addressFieldText(), page("one"));
    EXPECT_TRUE(window.router().isUserBookmark);
}

TEST_F(NavigationWindowTest, TheStartViewRemovesAndClearsBookmarks)
{
    QVariantList list { bookmark(QStringLiteral("Only"), page("only")) };
    Bookmarks bookmarks;
    bookmarks.useList(&list);
    StartViewController start(bookmarks);
    start.show();

    QMenu* menu = start.contextualMenuForTableView(0);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().size(), 5); // four commands and a separator before "Clear"
    EXPECT_TRUE(start.tableOfBookmarks->isRightClick);

    // The last one goes: an empty list is stored and the area stays until the view is built again.
    start.contextMenuRemoveBookmarkFromList(0);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(RWUserDefaults::bookmarksList(), std::optional<QVariantList>(QVariantList()));
    EXPECT_TRUE(start.viewBookmarks->isVisible());

    list = { bookmark(QStringLiteral("One"), page("one")) };
    alerts->answers = { Alerts::Answer { Alerts::SecondButton, false } };
    start.contextMenuClearBookmarksList();
    EXPECT_EQ(list.size(), 1);
    start.contextMenuClearBookmarksList();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_FALSE(RWUserDefaults::bookmarksList().has_value());
    EXPECT_FALSE(start.viewBookmarks->isVisible());
}

TEST(Bookmarks, ToggleTable)
{
    QTemporaryDir dir;
    UserDefaults store(dir.filePath(QStringLiteral("defaults.json")));
    RWUserDefaults::useStore(&store);
    auto titled = DownloadRootItem::create();
    titled->pageUrl = QStringLiteral("https://example.org/a%20b");
    titled->pageTitle = QStringLiteral("A b");
    auto untitled = DownloadRootItem::create();
    untitled->pageUrl = QStringLiteral("https://example.org/c");
    const QVariantMap existing = bookmark(QStringLiteral("Old"), QStringLiteral("https://example.org/old"));

    const struct
    {
        const char* name;
        bool on;
        QString field;
        std::shared_ptr<DownloadRootItem> page;
        QVariantList before;
        QVariantList after;
    } cases[] = {
        { "on with an empty field", true, QString(), titled, { existing }, { existing } },
        { "on without a page record", true, QStringLiteral("https://example.org/x"), nullptr, { existing },
            { existing } },
        { "on before the page has a title", true, untitled->pageUrl, untitled, {}, {} },
        { "on adds first, unescaped", true, QStringLiteral("https://example.org/a b"), titled, { existing },
            { bookmark(QStringLiteral("A b"), QStringLiteral("https://example.org/a b")), existing } },
        { "off without a match", false, QStringLiteral("https://example.org/none"), nullptr, { existing },
            { existing } },
        { "off removes the newest of two", false, QStringLiteral("https://example.org/old"), nullptr,
            { bookmark(QStringLiteral("New"), QStringLiteral("https://example.org/old")), existing }, { existing } },
    };
    for (const auto& c : cases) {
        QVariantList list = c.before;
        Bookmarks bookmarks;
        bookmarks.useList(&list);
        const bool changed = bookmarks.toggle(c.on, c.field, c.page);
        EXPECT_EQ(list, c.after) << c.name;
        EXPECT_EQ(changed, c.before != c.after) << c.name;
    }
    EXPECT_EQ(Bookmarks::standardSiteAddress(Bookmarks::kSecondSiteTag), QStringLiteral("https://vimeo.com/"));
    EXPECT_TRUE(Bookmarks::standardSiteAddress(1040).isEmpty());
    RWUserDefaults::useStore(nullptr);
}

} // namespace

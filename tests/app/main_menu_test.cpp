// The main menu's enabling rule, its commands, the History menu, opened packages and the URL event.
#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "app/MainMenuRules.h"
#include "app/OutsideRequests.h"
#include "app/SingleInstance.h"
#include "extraction/LinkSearchPorts.h"
#include "model/DesktopOpener.h"
#include "model/Localizer.h"
#include "model/NotificationNames.h"
#include "model/RWUserDefaults.h"
#include "platform/Alerts.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "support/FakeAlerts.h"
#include "support/PrintQString.h"
#include "support/Wait.h"
#include "window/LinkRouter.h"
#include "window/MainWindowController.h"
#include "window/PreferencesWindowController.h"
#include "window/ProjectPages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTimer>

using namespace rw;
using rw::test::ScriptedAlerts;
using rw::test::waitUntil;
using ::testing::ElementsAre;

namespace {

TEST(MainMenuRules, EnablingTable)
{
    MainMenuState page; // a video page in the single-video view, with somewhere to go back to
    page.hasWindow = true;
    page.viewType = ViewTypeOneVideo;
    page.backCount = 2;
    page.lastEnteredIsVideo = true;
    MainMenuState start = page;
    start.viewType = ViewTypeStart;
    start.backCount = 2; // even with entries below, the start view has no back
    start.forwardCount = 1;
    MainMenuState advanced = page;
    advanced.viewType = ViewTypeAdvanced;
    MainMenuState welcome;
    welcome.hasWindow = true;
    welcome.viewType = ViewTypeWelcome;
    MainMenuState noWindow = page;
    noWindow.hasWindow = false;
    MainMenuState lists;
    lists.downloadsCount = 3;
    lists.resumableCount = 1;
    lists.recentlyVisitedCount = 1;
    MainMenuState firstPage = page;
    firstPage.backCount = 1;

    const struct
    {
        MenuCommand command;
        const MainMenuState& state;
        bool enabled;
    } cases[] = {
        { MenuCommand::StartDownloads, lists, true },
        { MenuCommand::StartDownloads, page, false },
        { MenuCommand::ClearDownloads, lists, true },
        { MenuCommand::ClearDownloads, page, false },
        { MenuCommand::Back, page, true },
        { MenuCommand::Back, firstPage, false },
        { MenuCommand::Back, start, false },
        { MenuCommand::Back, noWindow, false },
        { MenuCommand::Forward, start, true },
        { MenuCommand::Forward, page, false },
        { MenuCommand::Home, page, true },
        { MenuCommand::Home, start, false },
        { MenuCommand::Home, welcome, false },
        { MenuCommand::RecentlyVisited, lists, false },
        { MenuCommand::ClearHistory, lists, true },
        { MenuCommand::ClearHistory, welcome, false },
        { MenuCommand::ToggleViewMode, page, true },
        { MenuCommand::ToggleViewMode, advanced, true },
        { MenuCommand::ToggleViewMode, start, false },
        { MenuCommand::ToggleViewMode, welcome, false },
        { MenuCommand::Reload, advanced, true },
        { MenuCommand::Reload, page, false },
        { MenuCommand::Reload, noWindow, false },
        { MenuCommand::FindInDownloads, noWindow, false },
        { MenuCommand::ShowPreferences, noWindow, true },
        { MenuCommand::SendFeedback, noWindow, true },
        { MenuCommand::GoHomePage, noWindow, true },
        { MenuCommand::About, noWindow, true },
        { MenuCommand::Quit, noWindow, true },
        { MenuCommand::OpenPackage, noWindow, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(validateMenuItem(c.command, c.state), c.enabled) << "case " << (&c - cases);

    MainMenuState notVideo = advanced;
    notVideo.lastEnteredIsVideo = false;
    EXPECT_FALSE(validateMenuItem(MenuCommand::ToggleViewMode, notVideo));
    EXPECT_EQ(toggleViewModeTitleKey(page), QStringLiteral("MainMenu_View_ToggleToAdvancedMode"));
    EXPECT_EQ(toggleViewModeTitleKey(advanced), QStringLiteral("MainMenu_View_ToggleToSimpleMode"));
    EXPECT_EQ(toggleViewModeTitleKey(notVideo), QStringLiteral("MainMenu_View_ToggleToSimpleMode"));
    EXPECT_TRUE(toggleViewModeTitleKey(start).isEmpty());
}

DownloadItemPtr record(int state, const QString& package = {})
{
    DownloadItemPtr item = DownloadItem::create();
    item->currentState = state;
    item->resourceTitle = QStringLiteral("Title.mp4");
    item->setPackage(package);
    return item;
}

QList<int> statesOf(const QList<DownloadItemPtr>& items)
{
    QList<int> states;
    for (const DownloadItemPtr& item : items)
        states << item->currentState;
    return states;
}

class MainMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        RWUserDefaults::useStore(store.get());
        RWUserDefaults::setWelcomeScreenWasShown(true);
        Alerts::install(alerts);
        NotificationCenter::defaultCenter().addObserver(
            this, Notifications::ChangeDataForDownloadItem, nullptr, [this](const Notification&) { ++changes; });
    }
    void TearDown() override
    {
        // The observer's callback captures this, so it is removed first. The delegate is then
        // reset while the scripted alerts and the defaults store are still installed, so anything
        // it does while being destroyed still reaches them.
        NotificationCenter::defaultCenter().removeObserver(this);
        delegate.reset();
        Alerts::install(nullptr);
        RWUserDefaults::useStore(nullptr);
    }

    // Has the delegate build its main window, then clears the router's sendStatisticsEvent
    // callback so routing in these tests sends no statistics events.
    MainWindowController& openWindow()
    {
        delegate->provideMainWindowController();
        MainWindowController* window = delegate->mainWindowController;
        EXPECT_NE(window, nullptr);
        window->router().sendStatisticsEvent = nullptr;
        return *window;
    }

    // Five downloads running, so nothing can start at once.
    void fillActiveSlots()
    {
        // The five records land at indexes 0 to 4, which is why the tests below read their own
        // records with mid(5).
        for (int i = 0; i < 5; ++i)
            delegate->downloadsList.append(record(DownloadItemStateDownloading));
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> store;
    std::shared_ptr<ScriptedAlerts> alerts = std::make_shared<ScriptedAlerts>();
    std::unique_ptr<AppDelegate> delegate = std::make_unique<AppDelegate>();
    int changes = 0;
};

// Starting downloads while all five slots are busy cannot run anything at once. Each Suspended or
// StoppedByError record becomes QueuedForResume and posts one change notification. Every other
// state is left alone.
TEST_F(MainMenuTest, StartDownloadsWithFiveActiveQueuesEverySuspendedOrFailedRecord)
{
    fillActiveSlots();
    const QList<int> others { DownloadItemStateCompleted, DownloadItemStateQueued,
        DownloadItemStateConversionInterrupted, DownloadItemStateNotStarted };
    for (int state : others)
        delegate->downloadsList.append(record(state));
    delegate->downloadsList.append(record(DownloadItemStateSuspended));
    delegate->downloadsList.append(record(DownloadItemStateStoppedByError));
    delegate->downloadsList.append(record(DownloadItemStateSuspended));
    // Of the twelve records, only the two Suspended records and the one StoppedByError record
    // count as resumable, giving 3. Completed, Queued, ConversionInterrupted, NotStarted and
    // Downloading do not count.
    EXPECT_EQ(delegate->numberOfResumable(), 3);

    delegate->menuStartDownloads();
    EXPECT_EQ(statesOf(delegate->downloadsList).mid(5),
        QList<int>(others) << DownloadItemStateQueuedForResume << DownloadItemStateQueuedForResume
                           << DownloadItemStateQueuedForResume);
    // The five running downloads keep their state, so queuing for resume only touches records that
    // were stopped.
    EXPECT_EQ(statesOf(delegate->downloadsList).first(5), QList<int>(5, DownloadItemStateDownloading));
    // One notification per queued record: three records changed, so three notifications, and none
    // for the records that were skipped.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(delegate->numberOfResumable(), 0);
}

// Opening a record's package folder from outside resumes that record only if it is suspended. Path
// spellings are expected to resolve to the same folder before they are matched.
TEST_F(MainMenuTest, AnOpenedPackageResumesOnlyItsSuspendedRecord)
{
    const QString downloads = dir.filePath(QStringLiteral("Downloads"));
    const QString suspended = downloads + QStringLiteral("/Title.mp4.rw");
    const QString completed = downloads + QStringLiteral("/Done.mp4.rw");
    ASSERT_TRUE(QDir().mkpath(suspended));
    ASSERT_TRUE(QDir().mkpath(completed));
    // A symbolic link to the Downloads folder, used below to reach the suspended package by a
    // second path that still has to match its record.
    ASSERT_TRUE(QFile::link(downloads, dir.filePath(QStringLiteral("link"))));
    fillActiveSlots();
    delegate->downloadsList.append(record(DownloadItemStateCompleted, completed));
    delegate->downloadsList.append(record(DownloadItemStateSuspended, suspended));
    openWindow();
    // A single-instance channel on a socket inside the temporary directory. Once connected,
    // dispatchArguments feeds arguments to the delegate the same way a second launch would.
    SingleInstance instance(dir.filePath(QStringLiteral("socket")));
    connectOutsideRequests(instance, *delegate);

    // A completed record's folder resumes nothing, and says why.
    instance.dispatchArguments({ completed });
    EXPECT_THAT(
        statesOf(delegate->downloadsList).mid(5), ElementsAre(DownloadItemStateCompleted, DownloadItemStateSuspended));
    // Exactly one alert, with a non-empty explanation, and no change notification, because the
    // completed record was not touched.
    ASSERT_EQ(alerts->asked.size(), 1);
    EXPECT_EQ(alerts->asked.first().message, QStringLiteral("No suspended download found"));
    EXPECT_FALSE(alerts->asked.first().informativeText.isEmpty());
    EXPECT_EQ(changes, 0);

    // The same folder by another road (a link, a trailing slash): it is the suspended record's.
    instance.dispatchArguments({ dir.filePath(QStringLiteral("link/Title.mp4.rw/")) });
    EXPECT_THAT(statesOf(delegate->downloadsList).mid(5),
        ElementsAre(DownloadItemStateCompleted, DownloadItemStateQueuedForResume));
    // Success raises no further alert, so the count stays at the one from the first dispatch, and
    // exactly one record changes.
    EXPECT_EQ(alerts->asked.size(), 1);
    EXPECT_EQ(changes, 1);
}

TEST_F(MainMenuTest, TheUrlEventHandsExactlyItsAddressToTheRouting)
{
    MainWindowController& window = openWindow();
    SingleInstance instance(dir.filePath(QStringLiteral("socket")));
    connectOutsideRequests(instance, *delegate);
    const QString address = QStringLiteral("http://127.0.0.1:9/watch?next=reelwright://x");

    instance.dispatchArguments({ QStringLiteral("reelwright://") + address });
    EXPECT_EQ(window.router().lastEnteredUrl, address);
    EXPECT_EQ(window.addressFieldText(), address);
    // A request arriving through the URL event is marked on the router as a browser bookmark.
    EXPECT_TRUE(window.router().isBrowserBookmark);

    // Anything but a web address after the prefix is refused before it reaches the window.
    instance.dispatchArguments({ QStringLiteral("reelwright://file:///etc/passwd") });
    // The refused file address leaves lastEnteredUrl at the web address from the first dispatch.
    EXPECT_EQ(window.router().lastEnteredUrl, address);
}

TEST_F(MainMenuTest, TheHistoryMenuListsVisitedPagesNewestFirstUntilCleared)
{
    MainWindowController& window = openWindow();
    MainMenu* menu = delegate->mainMenu;
    ASSERT_NE(menu, nullptr);
    // With no history, the menu shows a visible but disabled placeholder item, and ClearHistory,
    // Back and Home are all disabled.
    QAction* placeholder = menu->action(MenuCommand::RecentlyVisited);
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_FALSE(placeholder->isEnabled());
    EXPECT_FALSE(menu->action(MenuCommand::ClearHistory)->isEnabled());
    EXPECT_FALSE(menu->action(MenuCommand::Back)->isEnabled());
    EXPECT_FALSE(menu->action(MenuCommand::Home)->isEnabled());
    // Back carries the platform's standard Back key sequence among its shortcuts.
    EXPECT_TRUE(menu->action(MenuCommand::Back)->shortcuts().contains(QKeySequence(QKeySequence::Back)));

    window.changeCurrentView(ViewTypeOneVideo);
    // Three single-video visits titled ONE, TWO and THREE. The menu is expected to list them
    // newest first, to hide the placeholder, and to enable Back and Home.
    for (const char* name : { "one", "two", "three" })
        window.updatingHistoryWithUrl(QStringLiteral("https://example.org/%1").arg(QString::fromLatin1(name)),
            QString::fromLatin1(name).toUpper(), ViewTypeOneVideo);
    QStringList titles;
    for (QAction* item : menu->historyItems())
        titles << item->text();
    EXPECT_THAT(titles, ElementsAre("THREE", "TWO", "ONE"));
    EXPECT_FALSE(placeholder->isVisible());
    // The visited list is stored in user defaults as well. value_or turns a missing key into an
    // empty list, so a missing store entry fails against a non-empty delegate list.
    EXPECT_EQ(RWUserDefaults::recentlyVisitedList().value_or(QVariantList()), delegate->recentlyVisitedList);
    EXPECT_TRUE(menu->action(MenuCommand::Back)->isEnabled());
    EXPECT_TRUE(menu->action(MenuCommand::Home)->isEnabled());

    // The scripted answer is the second button, which declines the confirmation. The first
    // ClearHistory therefore leaves all three items.
    alerts->answers = { Alerts::Answer { Alerts::SecondButton, false } };
    menu->perform(MenuCommand::ClearHistory);
    EXPECT_EQ(menu->historyItems().size(), 3);

    // This second request is expected to clear everything: the menu items, the delegate's list,
    // the stored defaults key (removed, not stored empty), and the window's history. The
    // placeholder returns and Back is disabled again.
    menu->perform(MenuCommand::ClearHistory);
    EXPECT_TRUE(menu->historyItems().isEmpty());
    EXPECT_TRUE(delegate->recentlyVisitedList.isEmpty());
    EXPECT_FALSE(RWUserDefaults::recentlyVisitedList().has_value());
    EXPECT_TRUE(window.history().currentHistoryList().isEmpty());
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_FALSE(menu->action(MenuCommand::Back)->isEnabled());
}

// A History-menu page that cannot be reached is told about and leaves the window as it was: the page on screen and
// the pages ahead, which the next page shown may not drop on its behalf.
// Chosen over the one-video view or over the web view, a page whose host is not found is told about like a typed
// one: the view stays, and so do the pages ahead.
TEST_F(MainMenuTest, AHistoryMenuPageThatCannotBeReachedLeavesThePagesAhead)
{
    MainWindowController& window = openWindow();
    // The same checks run for the single-video view and the advanced view. SCOPED_TRACE tags any
    // failure with the view it came from.
    for (const int view : { int(ViewTypeOneVideo), int(ViewTypeAdvanced) }) {
        SCOPED_TRACE(view);
        alerts->asked.clear();
        // History is cleared at the start of each round, so the forward list in this round holds
        // only the entry moved below.
        window.clearCurrentHistoryListHistory();
        window.changeCurrentView(view);
        for (const char* name : { "one", "two" })
            window.updatingHistoryWithUrl(QStringLiteral("https://example.org/%1").arg(QString::fromLatin1(name)),
                QString::fromLatin1(name).toUpper(), view);
        // Moves the newest entry, "two", from the back list to the forward list. This gives one
        // page ahead that a failed load must not drop.
        ASSERT_TRUE(window.history().relocateItemFromBackwardToForwardList());

        // The reserved .invalid domain never resolves, so loading fails. The alert arrives
        // asynchronously, hence the wait of up to 30 seconds.
        delegate->recentlyVisitedUrlClicked({ { QStringLiteral("url"), QStringLiteral("http://nowhere.invalid/gone") },
            { QStringLiteral("title"), "Gone" } });
        ASSERT_TRUE(waitUntil([&] { return !alerts->asked.isEmpty(); }, 30000));
        EXPECT_EQ(alerts->asked.first().message, "This page can't be reached");
        EXPECT_EQ(window.currentViewType(), view);
        // The router must not be left set to clear the forward list on the next page shown on
        // behalf of the failed one.
        EXPECT_FALSE(window.router().clearsForward());
        ASSERT_EQ(window.history().forwardList().size(), 1);
        EXPECT_EQ(window.history().forwardList().first().url, "https://example.org/two");

        // Without a network the person is told, and the window stays as it was too.
        alerts->asked.clear();
        Reachability::setForcedOfflineForTesting(true);
        // The scope guard turns forced offline mode off again even if an ASSERT below returns from
        // the test early.
        const auto online = qScopeGuard([] { Reachability::setForcedOfflineForTesting(false); });
        delegate->recentlyVisitedUrlClicked(
            { { QStringLiteral("url"), QStringLiteral("https://example.org/three") }, { QStringLiteral("title"), "3" } });
        ASSERT_TRUE(waitUntil([&] { return !alerts->asked.isEmpty(); }, 30000));
        EXPECT_EQ(window.currentViewType(), view);
        ASSERT_EQ(window.history().forwardList().size(), 1);
    }
}

} // namespace

// Triggering Preferences twice must reuse the same visible window rather than build a second one.
TEST_F(MainMenuTest, PreferencesOpensOneWindowThatFollowsTheMainWindow)
{
    openWindow();
    MainMenu* menu = delegate->mainMenu;
    ASSERT_NE(menu, nullptr);
    menu->action(MenuCommand::ShowPreferences)->trigger();
    PreferencesWindowController* preferences = delegate->preferencesWindow;
    ASSERT_NE(preferences, nullptr);
    EXPECT_TRUE(preferences->isVisible());
    menu->action(MenuCommand::ShowPreferences)->trigger();
    EXPECT_EQ(delegate->preferencesWindow, preferences);
}

// Every project page goes through the desktop opener. When it fails, each command shows one alert
// naming the address and the browser that was tried, and writes one log line containing the
// address followed by " - tried".
TEST_F(MainMenuTest, ProjectPagesThatNothingCanOpenAreReportedAndLogged)
{
    openWindow();
    MainMenu* menu = delegate->mainMenu;
    ASSERT_NE(menu, nullptr);
    QList<QUrl> tried;
    DesktopOpener::setOpenerForTesting([&](const QUrl& url) {
        tried.append(url);
        // Every open attempt is recorded and then reported as failed.
        return false; // no browser installed
    });
    // Static because qInstallMessageHandler takes a plain function pointer, so the handler lambda
    // cannot capture a local list.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { logged.append(message); });
    for (MenuCommand command :
        { MenuCommand::ReelwrightHelp, MenuCommand::GoHomePage, MenuCommand::IntegrateIntoBrowser })
        menu->perform(command);
    // The previous handler and the real opener are restored before the ASSERTs below, so an early
    // return cannot leave the test stubs installed.
    qInstallMessageHandler(previous);
    DesktopOpener::setOpenerForTesting({});

    ASSERT_EQ(tried.size(), 3);
    ASSERT_EQ(alerts->asked.size(), 3);
    // The three attempts line up with the three alerts by index, in the order the commands were
    // performed.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(alerts->asked.at(i).message,
            Localizer::formattedStringForKey(
                QStringLiteral("alertCannotOpenMessage"), { tried.at(i).toDisplayString() }));
        EXPECT_EQ(alerts->asked.at(i).informativeText,
            Localizer::formattedStringForKey(QStringLiteral("alertCannotOpenInfo"),
                { Localizer::localizedStringForKey(QStringLiteral("openOutsideTriedBrowser")) }));
        EXPECT_EQ(logged.filter(tried.at(i).toDisplayString() + QStringLiteral(" - tried")).size(), 1)
            << logged.join('\n').toStdString();
    }
}

// The About box's link must go through the same desktop opener. Because the stub opener fails,
// exactly one cannot-open alert is expected.
TEST_F(MainMenuTest, TheAboutBoxLinkGoesThroughTheSameOpener)
{
    openWindow();
    MainMenu* menu = delegate->mainMenu;
    ASSERT_NE(menu, nullptr);
    QList<QUrl> tried;
    DesktopOpener::setOpenerForTesting([&](const QUrl& url) {
        tried.append(url);
        return false;
    });
    // The zero-delay timer fires only once perform has opened the modal box and its event loop is
    // running. It then finds the label holding a link, activates the home page link, and accepts
    // the box so perform returns.
    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // An ASSERT failure here returns from the lambda only. The box would then stay open.
        ASSERT_NE(box, nullptr);
        for (QLabel* label : box->findChildren<QLabel*>()) {
            if (label->text().contains(QLatin1String("<a href")))
                emit label->linkActivated(ProjectPages::kHomePage);
        }
        box->accept();
    });
    menu->perform(MenuCommand::About);
    DesktopOpener::setOpenerForTesting({});
    EXPECT_EQ(tried, QList<QUrl>({ QUrl(ProjectPages::kHomePage) }));
    EXPECT_EQ(alerts->asked.size(), 1);
}

TEST_F(MainMenuTest, OpenPackageNamesWhatItOpensAndSaysSoWhenAFolderIsNone)
{
    openWindow();
    MainMenu* menu = delegate->mainMenu;
    ASSERT_NE(menu, nullptr);
    // Mnemonic ampersands are removed so the check compares only the visible title.
    EXPECT_EQ(menu->action(MenuCommand::OpenPackage)->text().remove(QLatin1Char('&')), QStringLiteral("Open Package…"));

    const DownloadItemPtr suspended = record(DownloadItemStateSuspended);
    // The suspended record's package lies elsewhere in the temporary directory, so the folder
    // chosen below matches no record.
    suspended->setPackage(dir.filePath(QStringLiteral("Clip.mp4.rw")));
    delegate->downloadsList = { suspended };
    // The scripted open dialog returns a plain folder, which is not a package. The expected alert
    // says so and names the folder, and the suspended record keeps its state.
    alerts->chosenFolder = dir.filePath(QStringLiteral("Holiday photos"));
    ASSERT_TRUE(QDir().mkpath(alerts->chosenFolder));
    menu->perform(MenuCommand::OpenPackage);
    ASSERT_EQ(alerts->asked.size(), 1);
    EXPECT_EQ(
        alerts->asked.first().message, Localizer::localizedStringForKey(QStringLiteral("alertNotAPackageMessage")));
    EXPECT_TRUE(alerts->asked.first().informativeText.contains(alerts->chosenFolder));
    EXPECT_EQ(suspended->currentState.load(), DownloadItemStateSuspended);
}

// The main window offscreen: the first view, view switching, the downloads popover, the overall bar and
// drops of addresses.
#include "app/AppDelegate.h"
#include "controls/RWSearchField.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/ListOfProcessedURLs.h"
#include "model/NotificationNames.h"
#include "model/RWUserDefaults.h"
#include "platform/Alerts.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/FakeAlerts.h"
#include "support/PrintQString.h"
#include "support/TestHttpServer.h"
#include "support/Wait.h"
#include "window/ContentView.h"
#include "window/DownloadsListViewController.h"
#include "window/DownloadsPopover.h"
#include "window/DownloadsTableRowView.h"
#include "window/LinkRouter.h"
#include "window/MainToolbar.h"
#include "window/MainWindow.h"
#include "window/MainWindowController.h"
#include "window/PreviewImageLoader.h"
#include "window/WelcomeViewController.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QIconEngine>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <semaphore>
#include <thread>

using namespace rw;

namespace {

class MainWindowTest : public ::testing::Test
{
protected:
    // Backs RWUserDefaults with a UserDefaults store at a path inside this test's own temporary
    // directory, so settings written here, such as the welcome flag, go to a fresh file that no
    // other test shares.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        RWUserDefaults::useStore(store.get());
    }
    // The controller goes first, while the store is still installed. Then the store is detached,
    // because the fixture's store member is destroyed after TearDown and RWUserDefaults must not
    // keep pointing at it.
    void TearDown() override
    {
        controller.reset();
        RWUserDefaults::useStore(nullptr);
    }

    // Builds a new controller, replacing and destroying any earlier one, styles it and shows it.
    // It waits until the window is exposed so that later visibility and geometry checks see a
    // laid-out window. EXPECT is used rather than ASSERT because gtest's ASSERT macros only work
    // in functions returning void.
    MainWindowController& open()
    {
        controller = std::make_unique<MainWindowController>();
        controller->customizeAppearance();
        controller->window()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
        return *controller;
    }

    // Counts the pages of the first QStackedWidget found under the window; the view tests use it
    // to show that switching replaces a view instead of stacking another one.
    int viewsInStack() const { return controller->window()->findChild<QStackedWidget*>()->count(); }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> store;
    std::unique_ptr<MainWindowController> controller;
};

TEST_F(MainWindowTest, FirstRunWelcomesAndReturnContinuesToTheStartView)
{
    // The welcome flag is never set here, so the fresh store gives the welcome view, while
    // decideTypeCurrentView already reports the start view as the choice for a later window.
    MainWindowController& window = open();
    ASSERT_EQ(window.currentViewType(), ViewTypeWelcome);
    EXPECT_EQ(window.decideTypeCurrentView(), ViewTypeStart);
    EXPECT_TRUE(window.addressFieldText().isEmpty());
    EXPECT_FALSE(window.toolbar()->txtUrl->placeholderText().isEmpty());
    EXPECT_FALSE(window.toolbar()->btnHome->isEnabled());
    EXPECT_FALSE(window.toolbar()->btnBookmark->isVisible());

    auto* welcome = qobject_cast<WelcomeViewController*>(window.currentView());
    ASSERT_NE(welcome, nullptr);
    // Return on the welcome view's continue button both switches to the start view and records in
    // the store that the welcome screen was shown.
    QTest::keyClick(welcome->btnContinue, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(window.currentViewType(), ViewTypeStart);
    EXPECT_TRUE(RWUserDefaults::welcomeScreenWasShown());
    // Only one page is left in the stack: the welcome view is replaced, not kept behind the start
    // view.
    EXPECT_EQ(viewsInStack(), 1);

    // The next window opens with the start view.
    controller.reset();
    // The new controller reads the flag saved by the previous one from the same store.
    EXPECT_EQ(open().currentViewType(), ViewTypeStart);
}

TEST_F(MainWindowTest, SwitchingViewsKeepsOneViewAndTheToolbar)
{
    RWUserDefaults::setWelcomeScreenWasShown(true);
    MainWindowController& window = open();
    MainToolbar* toolbar = window.toolbar();
    // The sequence goes back to Welcome and ends on Advanced, so the check on the invalid type
    // below can tell that the last real view was kept.
    for (const int type : { ViewTypeOneVideo, ViewTypeAdvanced, ViewTypeStart, ViewTypeWelcome, ViewTypeAdvanced }) {
        SCOPED_TRACE(type);
        window.changeCurrentView(type);
        QApplication::processEvents();
        EXPECT_EQ(window.currentViewType(), type);
        EXPECT_EQ(viewsInStack(), 1);
        EXPECT_EQ(window.toolbar(), toolbar);
        EXPECT_TRUE(toolbar->isVisible());
        // Start and Welcome count as the home page: Home is disabled and the bookmark star is
        // hidden there, and every other view shows both.
        const bool startLike = type == ViewTypeStart || type == ViewTypeWelcome;
        EXPECT_EQ(toolbar->btnHome->isEnabled(), !startLike);
        EXPECT_EQ(toolbar->btnBookmark->isVisible(), !startLike);
    }
    window.changeCurrentView(7); // not a view: nothing changes
    EXPECT_EQ(window.currentViewType(), ViewTypeAdvanced);
    // Home leads back from any other view to the start view.
    QTest::mouseClick(toolbar->btnHome, Qt::LeftButton);
    EXPECT_EQ(window.currentViewType(), ViewTypeStart);
}

TEST_F(MainWindowTest, DownloadsButtonTogglesThePopoverAndFollowsIt)
{
    RWUserDefaults::setWelcomeScreenWasShown(true);
    MainWindowController& window = open();
    QToolButton* button = window.toolbar()->btnToggleDownloadsList;
    DownloadsPopover* popover = window.downloadsPopover();
    ASSERT_NE(popover, nullptr);

    // The first click opens the popover and checks the toggle button, so the button's checked
    // state mirrors whether the popover is visible.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(button->isChecked());
    // A second click on the button closes it, and does not open it again.
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(popover->isVisible());
    EXPECT_FALSE(button->isChecked());

    // Closed from elsewhere (Escape, a click outside): the button turns off.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(popover->isVisible());
    // Escape is sent to the popover itself, not to the button, so the button can only follow the
    // popover through the popover's own closing.
    QTest::keyClick(popover, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(popover->isVisible());
    EXPECT_FALSE(button->isChecked());
}

TEST_F(MainWindowTest, TheOpenedPopoverTakesTheArrowKeysInItsList)
{
    RWUserDefaults::setWelcomeScreenWasShown(true);
    // The AppDelegate on the stack provides the downloadsList that the list view shows. Both
    // completed items are added before the window opens, so the first table already contains them.
    AppDelegate delegate;
    for (const char* title : { "one", "two" }) {
        auto item = DownloadItem::create();
        item->resourceTitle = QString::fromLatin1(title);
        item->currentState = DownloadItemStateCompleted;
        delegate.downloadsList.append(item);
    }
    MainWindowController& window = open();
    QTest::mouseClick(window.toolbar()->btnToggleDownloadsList, Qt::LeftButton);
    DownloadsListViewController* list = window.downloadsList();
    ASSERT_TRUE(window.downloadsPopover()->isVisible());
    // Focus is polled rather than checked once, and the test stops unless the table in the opened
    // popover ends up owning the keyboard.
    ASSERT_TRUE(test::waitUntil([&] { return list->tableDownloadsList->hasFocus(); }));
    // The first Down selects the first row, the next one the row below it.
    const auto selectedTitle = [&] {
        const QModelIndexList rows = list->tableDownloadsList->selectionModel()->selectedRows();
        return rows.size() == 1 ? list->itemAtRow(rows.first().row())->resourceTitle : QString();
    };
    // The key goes to whatever widget has focus, not straight to the table, so the check also
    // covers where the popover sends keyboard input.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(selectedTitle(), QStringLiteral("one"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(selectedTitle(), QStringLiteral("two"));

    // Nothing selected and a download listed on top meanwhile: Down still starts at the top.
    list->tableDownloadsList->clearSelection();
    auto zero = DownloadItem::create();
    zero->resourceTitle = QStringLiteral("zero");
    zero->currentState = DownloadItemStateDownloading;
    delegate.downloadsList.prepend(zero);
    // The reload notification is what makes the table pick up the item prepended to the delegate's
    // list; without it the rows would still be the old two.
    NotificationCenter::defaultCenter().post(Notifications::ReloadTheTableDownloadsList);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(selectedTitle(), QStringLiteral("zero"));
}

TEST_F(MainWindowTest, ClosingTheListEndsItsSearchSoADownloadStartedAfterwardsShows)
{
    RWUserDefaults::setWelcomeScreenWasShown(true);
    AppDelegate delegate;
    const auto completed = [](const char* title) {
        auto item = DownloadItem::create();
        item->resourceTitle = QString::fromLatin1(title);
        item->currentState = DownloadItemStateCompleted;
        return item;
    };
    // Harbour comes first and cafe second, so a search for "harbour" should leave exactly one row.
    delegate.downloadsList = { completed("harbour"), completed("cafe") };
    MainWindowController& window = open();
    DownloadsPopover* popover = window.downloadsPopover();
    DownloadsListViewController* list = window.downloadsList();
    // Reads rows from 0 upward until itemAtRow returns nothing, giving the titles in the order the
    // table currently shows them.
    const auto shownTitles = [&] {
        QStringList titles;
        for (int row = 0; list->itemAtRow(row); ++row)
            titles << list->itemAtRow(row)->resourceTitle;
        return titles;
    };

    // Opens the popover with the search field showing, the same way the Find in Downloads command
    // does.
    window.showDownloadsSearch();
    ASSERT_TRUE(test::waitUntil([&] { return list->txtSearchField->hasFocus(); }));
    QTest::keyClicks(list->txtSearchField, QStringLiteral("harbour"));
    // Typing into the field filters the table at once, with no Return needed.
    ASSERT_EQ(shownTitles(), QStringList({ "harbour" }));
    // Escape in the field closes the list.
    QTest::keyClick(list->txtSearchField, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !popover->isVisible(); }));

    // A download starts while the list is closed, as the engine lists it: on top, then the reload.
    auto train = DownloadItem::create();
    train->resourceTitle = QStringLiteral("train");
    train->currentState = DownloadItemStateDownloading;
    // Prepending and then posting the reload mirrors how the engine lists a new download, while
    // the popover is closed.
    delegate.downloadsList.prepend(train);
    NotificationCenter::defaultCenter().post(Notifications::ReloadTheTableDownloadsList);

    // Reopened, the list shows everything under its title; no search is left over.
    QTest::mouseClick(window.toolbar()->btnToggleDownloadsList, Qt::LeftButton);
    ASSERT_TRUE(popover->isVisible());
    // After reopening, the field is hidden and empty and the title label and search button are
    // back, so the search state was reset when the list closed.
    EXPECT_TRUE(list->txtSearchField->isHidden());
    EXPECT_TRUE(list->txtSearchField->text().isEmpty());
    EXPECT_TRUE(list->lblDownloads->isVisible());
    EXPECT_FALSE(list->btnSearch->isHidden());
    EXPECT_FALSE(list->searchInProgress());
    // The new download is on top, followed by the earlier two in their original order.
    EXPECT_EQ(shownTitles(), QStringList({ "train", "harbour", "cafe" }));

    // Find in Downloads starts afresh too.
    window.showDownloadsSearch();
    EXPECT_TRUE(list->txtSearchField->text().isEmpty());
    // Three rows shown means no filter from the earlier search is active.
    EXPECT_EQ(shownTitles().size(), 3);
}

TEST_F(MainWindowTest, FindInDownloadsOpensTheListWithTheSearchFieldFocused)
{
    RWUserDefaults::setWelcomeScreenWasShown(true);
    MainWindowController& window = open();
    window.showDownloadsSearch();
    DownloadsListViewController* list = window.downloadsList();
    ASSERT_TRUE(window.downloadsPopover()->isVisible());
    // In search mode the field replaces the search button, so the button is hidden while the field
    // is visible.
    EXPECT_TRUE(list->txtSearchField->isVisible());
    EXPECT_TRUE(list->btnSearch->isHidden());
    EXPECT_TRUE(test::waitUntil([&] { return list->txtSearchField->hasFocus(); }));

    // Again while it is open: the field stays, with what was typed selected for the next search.
    list->txtSearchField->setText(QStringLiteral("harbour"));
    window.showDownloadsSearch();
    EXPECT_TRUE(list->txtSearchField->isVisible());
    EXPECT_EQ(list->txtSearchField->selectedText(), QStringLiteral("harbour"));
}

TEST_F(MainWindowTest, EscapeInTheAddressFieldPutsBackThePageOnScreen)
{
    RWUserDefaults::setWelcomeScreenWasShown(true);
    MainWindowController& window = open();
    QLineEdit* field = window.toolbar()->txtUrl;
    // lastEnteredUrl is the address Escape restores; setting it here puts a page "on screen"
    // without loading anything.
    window.router().lastEnteredUrl = QStringLiteral("https://www.example.org/watch?v=1");
    field->setText(QStringLiteral("half-typed addr"));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(field->text(), QStringLiteral("https://www.example.org/watch?v=1"));
    // The restored address is fully selected, so the next keystrokes replace it.
    EXPECT_EQ(field->selectedText(), field->text());

    // No page on screen: the field empties.
    window.router().lastEnteredUrl.clear();
    field->setText(QStringLiteral("typo"));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(field->text().isEmpty());
}

// Typing shows the search icon and hides the bookmark star; whatever brings the page's own address back into the
// field (Escape, an address that cannot be opened) brings back its favicon and its star, so it can be bookmarked.
TEST_F(MainWindowTest, ThePagesAddressComesBackWithItsFaviconAndStar)
{
    RWUserDefaults::setWelcomeScreenWasShown(true);
    // Alerts are replaced with the scripted test alerts while this test runs. The scope guard puts
    // back no alerts even when an ASSERT leaves the test early.
    auto alerts = std::make_shared<test::ScriptedAlerts>();
    Alerts::install(alerts);
    const auto uninstall = qScopeGuard([] { Alerts::install(nullptr); });
    MainWindowController& window = open();
    // The window is made active so that setFocus and the key clicks below reach the address field.
    QApplication::setActiveWindow(window.window());
    MainToolbar* toolbar = window.toolbar();
    QLineEdit* field = toolbar->txtUrl;
    window.changeCurrentView(ViewTypeOneVideo);
    const QString page = QStringLiteral("https://www.example.org/watch?v=1");
    const auto processed = DownloadRootItem::create();
    processed->pageUrl = page;
    processed->pageTitle = QStringLiteral("A page");
    // The page is registered as already processed, with a title, and the guard on the next line
    // clears this shared list whatever way the test ends, since the singleton outlives the test.
    ListOfProcessedURLs::sharedInstance().listOfPagesURLs.append(processed);
    const auto forget = qScopeGuard([] { ListOfProcessedURLs::sharedInstance().listOfPagesURLs.clear(); });
    window.router().lastEnteredUrl = window.router().addressOnScreen = page;
    window.setAddressFieldText(page);
    window.updateStateOfBookmarkButton(false);
    // A solid red icon lets showsFavicon spot it by the colour of its centre pixel at (8, 8) of a
    // 16×16 rendering.
    QPixmap red(16, 16);
    red.fill(Qt::red);
    toolbar->setFavicon(QIcon(red));
    toolbar->setFaviconVisible(true);
    const auto showsFavicon
        = [&] { return toolbar->imageFavicons->icon().pixmap(16, 16).toImage().pixelColor(8, 8) == QColor(Qt::red); };
    ASSERT_TRUE(showsFavicon());
    ASSERT_TRUE(toolbar->btnBookmark->isVisible());

    // Each case types something else over the page's address, then gives up in its own way:
    // Escape, or Return on an address with an ftp scheme, which is not opened.
    const struct
    {
        const char* how;
        const char* typed;
        std::function<void()> giveUp;
    } cases[] = {
        { "Escape", "other", [&] { QTest::keyClick(field, Qt::Key_Escape); } },
        { "a refused scheme", "ftp://files.example.org/a", [&] { QTest::keyClick(field, Qt::Key_Return); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        field->setFocus();
        // The whole text is selected first, so the typed characters replace the address instead of
        // being appended to it.
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(c.typed));
        EXPECT_FALSE(showsFavicon());
        EXPECT_FALSE(toolbar->btnBookmark->isVisible());
        c.giveUp();
        // After each way of giving up, the field shows the page's address again, together with its
        // red favicon and the star.
        EXPECT_EQ(field->text(), page);
        EXPECT_TRUE(showsFavicon());
        EXPECT_TRUE(toolbar->imageFavicons->isVisible());
        EXPECT_TRUE(toolbar->btnBookmark->isVisible());
    }
    // The star works: the page is bookmarked.
    toolbar->btnBookmark->trigger();
    EXPECT_TRUE(window.bookmarks().contains(page));
    EXPECT_TRUE(toolbar->btnBookmark->isChecked());
}

// However small the window is made, the whole toolbar stays in it: the address field keeps its room and nothing
// goes behind the toolbar's overflow button, also while downloads run and when a run starts from a tiny stored frame.
TEST_F(MainWindowTest, TheWindowKeepsTheWholeToolbarWhenShrunk)
{
    RWUserDefaults::setWelcomeScreenWasShown(true);
    // The second pass opens a new controller after prepareForQuit has stored the shrunk frame, so
    // it starts from that tiny stored size.
    for (const char* run : { "shrunk", "relaunched" }) {
        SCOPED_TRACE(run);
        MainWindowController& window = open();
        QMainWindow* main = window.window();
        MainToolbar* toolbar = window.toolbar();
        window.progressAllDownloadsDoHidden(false); // the overall bar takes its room too
        // 100×241 is smaller than the window allows; the height check further down shows it stays
        // at least 360 tall.
        main->resize(100, 241);
        QCoreApplication::processEvents();
        // qt_toolbar_ext_button is the object name QToolBar gives its overflow button; the check
        // passes if that button does not exist or is hidden.
        const auto* overflow = toolbar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        EXPECT_TRUE(!overflow || !overflow->isVisible());
        for (QWidget* part : std::initializer_list<QWidget*> { toolbar->btnBackward, toolbar->btnForward,
                 toolbar->btnHome, toolbar->txtUrl, toolbar->progressAllDownloads, toolbar->btnToggleDownloadsList }) {
            SCOPED_TRACE(qPrintable(part->objectName()));
            EXPECT_TRUE(part->isVisibleTo(main));
            // Each control's rectangle is mapped into window coordinates, so a control pushed past
            // the right or bottom edge fails the containment check.
            const QRect inWindow(part->mapTo(main, QPoint(0, 0)), part->size());
            EXPECT_TRUE(main->rect().contains(inWindow));
        }
        // The address field keeps at least 240 pixels in width even at the smallest window size.
        EXPECT_GE(toolbar->txtUrl->width(), 240);
        EXPECT_GE(main->height(), 360);
        window.prepareForQuit(); // the next run starts from this frame
        controller.reset();
    }
}

TEST_F(MainWindowTest, OverallBarFollowsTheEngine)
{
    RWUserDefaults::setWelcomeScreenWasShown(true);
    AppDelegate delegate;
    MainWindowController& window = open();
    QProgressBar* bar = window.toolbar()->progressAllDownloads;
    EXPECT_FALSE(bar->isVisible());

    auto item = DownloadItem::create();
    item->currentState = DownloadItemStateDownloading;
    item->currentDownloadSession = true;
    // 4 GiB expected and 1 GiB received: the byte counts do not fit in an int, and QProgressBar
    // takes ints, so the test checks the ratio value/maximum (about 0.25) rather than the raw
    // numbers.
    item->totalExpectedBytes = 4LL * 1024 * 1024 * 1024; // beyond an int
    item->partReceivedBytes = 1LL * 1024 * 1024 * 1024;
    delegate.downloadsList.append(item);
    // The bar only follows the list when the engine is asked to recompute the overall progress;
    // changing the item alone does not move it.
    window.engine().incrementOfProgressAllDownloads();
    ASSERT_TRUE(test::waitUntil([&] { return bar->isVisible(); }));
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_NEAR(double(bar->value()) / bar->maximum(), 0.25, 0.01);
    EXPECT_NEAR(window.toolbar()->downloadsProgress(), 0.25, 0.01);

    item->currentState = DownloadItemStateCompleted;
    window.engine().incrementOfProgressAllDownloads();
    ASSERT_TRUE(test::waitUntil([&] { return !bar->isVisible(); }));
    // Once nothing is downloading, the bar is hidden with a maximum of 0, and downloadsProgress
    // turns negative to mean that no progress is shown.
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_LT(window.toolbar()->downloadsProgress(), 0.0);
}

TEST_F(MainWindowTest, AFailedConversionTakesTheOverallBarAway)
{
    RWUserDefaults::setWelcomeScreenWasShown(true);
    AppDelegate delegate;
    MainWindowController& window = open();
    QProgressBar* bar = window.toolbar()->progressAllDownloads;
    auto item = DownloadItem::create();
    // A conversion with all 1000 bytes received still counts as running, so the bar is visible
    // before the failure.
    item->currentState = DownloadItemStateConvertingVideo;
    item->currentDownloadSession = true;
    item->totalExpectedBytes = 1000;
    item->partReceivedBytes = 1000;
    delegate.downloadsList.append(item);
    window.engine().incrementOfProgressAllDownloads();
    QApplication::processEvents();
    ASSERT_TRUE(bar->isVisible());

    // The converter gives up, as it tells everyone: the record no longer runs, and nothing else does.
    item->currentState = DownloadItemStateConversionInterrupted;
    // Both notifications are posted, as the converter does. The bar must go away from these alone,
    // without another incrementOfProgressAllDownloads call.
    NotificationCenter::defaultCenter().post(Notifications::UpdateDataForItemInDownloadList, item);
    NotificationCenter::defaultCenter().post(Notifications::ChangeDataForDownloadItem, item);
    EXPECT_TRUE(test::waitUntil([&] { return !bar->isVisible(); }));
}

TEST_F(MainWindowTest, SuspendingTheOnlyDownloadTakesTheOverallBarAway)
{
    test::TestHttpServer server;
    ASSERT_TRUE(server.start());
    // The route serves 3 MiB but stalls after the first MiB, so the download stays running long
    // enough to be suspended in the middle.
    server.route("/file.mp4", [](const test::Request&) {
        test::Reply reply = test::Reply::ok(QByteArray(3 * 1024 * 1024, 'v'), "video/mp4");
        reply.stallAfter = 1024 * 1024;
        return reply;
    });
    const QString downloads = dir.filePath(QStringLiteral("Downloads"));
    ASSERT_TRUE(QDir().mkpath(downloads));
    // Downloads are written to a folder inside the test's temporary directory, set through the
    // stored preferences.
    RWUserDefaults::setCurrentUserPreferences(QVariantMap { { RWUserDefaults::kPathToDownloadsFolderKey, downloads } });
    RWUserDefaults::setWelcomeScreenWasShown(true);
    AppDelegate delegate;
    MainWindowController& window = open();
    QProgressBar* bar = window.toolbar()->progressAllDownloads;

    auto page = DownloadRootItem::create();
    page->pageUrl = QStringLiteral("https://pages.example.org/page");
    page->loadingFolderPath = downloads;
    auto item = DownloadItem::create();
    item->parent = page;
    item->resourceTitle = QStringLiteral("Movie");
    item->resourceType = QStringLiteral("mp4");
    item->mimeType = QStringLiteral("video/mp4");
    item->resourceUrl = server.url(QStringLiteral("/file.mp4")).toString();
    page->allResources.append(item);
    delegate.downloadsList.append(item);
    window.engine().startDownloadOfItem(item);
    // The test waits for at least 512 KiB to arrive and for the bar to show, so the suspension
    // really happens during a live transfer.
    ASSERT_TRUE(
        test::waitUntil([&] { return item->receivedByteForItemCurrently() >= 512 * 1024 && bar->isVisible(); }));

    window.engine().suspendDownloadForItem(item);
    ASSERT_TRUE(test::waitUntil([&] { return item->currentState.load() == DownloadItemStateSuspended; }));
    EXPECT_TRUE(test::waitUntil([&] { return !bar->isVisible(); }))
        << "the bar stays at " << bar->value() << " of " << bar->maximum() << " while nothing runs";
    // Connections are cancelled before the server stops, so the stalled request does not outlive
    // the server.
    item->cancelingAnyConnections();
    server.stop();
}

TEST_F(MainWindowTest, ProgressUtilitiesWorkFromAnyThread)
{
    RWUserDefaults::setWelcomeScreenWasShown(true);
    MainWindowController& window = open();
    // Both calls are made on a plain std::thread, outside the Qt event loop; the worker is joined
    // before the toolbar is inspected.
    std::thread worker([&window] {
        window.progressIndicatorOfLoadingDoHidden(false);
        window.setProgressViewOfLoadingPercent(40);
    });
    worker.join();
    test::waitUntil([&] { return window.toolbar()->spinnerVisible(); });
    EXPECT_TRUE(window.toolbar()->progressViewOfLoading->isVisible());
    EXPECT_DOUBLE_EQ(window.toolbar()->progressViewOfLoading->percent(), 40.0);
    // A finished load stops the spinner, whoever filled the bar.
    window.setProgressViewOfLoadingPercent(100);
    EXPECT_FALSE(window.toolbar()->spinnerVisible());
    // Hiding the bar empties it, so it starts from nothing next time.
    window.progressViewOfLoadingDoHidden(true);
    EXPECT_DOUBLE_EQ(window.toolbar()->progressViewOfLoading->percent(), 0.0);
}

TEST_F(MainWindowTest, TheSpinnerGivesItsPlaceBackToTheFavicon)
{
    RWUserDefaults::setWelcomeScreenWasShown(true);
    MainWindowController& window = open();
    MainToolbar* toolbar = window.toolbar();
    // A request hides the favicon and spins in its place; when the spinner ends, the favicon is back.
    window.setFaviconHidden(true);
    window.progressIndicatorOfLoadingDoHidden(false);
    EXPECT_TRUE(toolbar->spinnerVisible());
    EXPECT_TRUE(toolbar->imageFavicons->isVisible());
    // Stopping the spinner gives the slot back to the favicon, so it stays visible rather than
    // ending hidden.
    window.progressIndicatorOfLoadingDoHidden(true);
    EXPECT_FALSE(toolbar->spinnerVisible());
    EXPECT_TRUE(toolbar->imageFavicons->isVisible());
}

// A favicon that arrives after the person has moved on belongs to a page no longer on screen.
TEST_F(MainWindowTest, AFaviconArrivingAfterThePageWasLeftIsNotShown)
{
    RWUserDefaults::setWelcomeScreenWasShown(true);
    // The late route's handler blocks in acquire until the test releases the semaphore.
    std::counting_semaphore<4> gate(0); // holds the late answer back; opened for good when the test ends
    test::TestHttpServer server;
    ASSERT_TRUE(server.start());
    // The guard is declared after the server, so it runs first at scope exit and releases a
    // handler that may still be blocked before the server is torn down, even if an ASSERT has
    // returned early.
    const auto opened = qScopeGuard([&gate] { gate.release(); });
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Encodes the red image as PNG bytes, which both routes serve.
    red.save(&buffer, "PNG");
    server.route("/late.png", [&gate, png](const test::Request&) {
        gate.acquire();
        return test::Reply::ok(png, "image/png");
    });
    // /now.png answers straight away, unlike /late.png.
    server.route("/now.png", test::Reply::ok(png, "image/png"));

    MainWindowController& window = open();
    MainToolbar* toolbar = window.toolbar();
    // The controller owns the PreviewImageLoader; its imageLoaded signal shows when the late
    // answer has been handled.
    auto* loader = window.findChild<PreviewImageLoader*>();
    ASSERT_NE(loader, nullptr);
    const auto shownRed
        = [&] { return toolbar->imageFavicons->icon().pixmap(16, 16).toImage().pixelColor(8, 8) == QColor(Qt::red); };
    window.router().addressOnScreen = QStringLiteral("https://example.org/a");
    window.setFaviconImage(server.url(QStringLiteral("/late.png")).toString());
    // The request has to reach the server before the view changes, so that the answer is still
    // pending when the page is left.
    ASSERT_TRUE(server.waitForRequests(1));
    window.changeCurrentView(ViewTypeStart); // the person went elsewhere meanwhile
    // The spy is connected before the gate opens, so the imageLoaded emission cannot be missed.
    QSignalSpy arrived(loader, &PreviewImageLoader::imageLoaded);
    gate.release();
    ASSERT_TRUE(arrived.wait(10000));
    // The image did arrive but was not shown, because the address it was asked for is no longer
    // the page on screen.
    EXPECT_FALSE(shownRed());

    // For the page still on screen the favicon is shown.
    window.router().addressOnScreen = QStringLiteral("https://example.org/b");
    window.setFaviconImage(server.url(QStringLiteral("/now.png")).toString());
    EXPECT_TRUE(test::waitUntil(shownRed));
}

// As Tab does, a click into the address field selects all of it, ready to be typed over; a click in the field
// that already has the keys places the cursor.
TEST_F(MainWindowTest, AClickIntoTheAddressFieldSelectsItsWholeText)
{
    RWUserDefaults::setWelcomeScreenWasShown(true);
    MainWindowController& window = open();
    QApplication::setActiveWindow(window.window());
    QLineEdit* field = window.toolbar()->txtUrl;
    field->setText(QStringLiteral("https://example.org/page"));
    const QPoint middle = field->rect().center();

    // Focus is cleared first so that the first click is the one that gives the field focus.
    field->clearFocus();
    QTest::mouseClick(field, Qt::LeftButton, {}, middle);
    ASSERT_TRUE(field->hasFocus());
    EXPECT_EQ(field->selectedText(), field->text());
    // A second click on the already focused field places the cursor and leaves nothing selected.
    QTest::mouseClick(field, Qt::LeftButton, {}, middle);
    EXPECT_TRUE(field->selectedText().isEmpty());
}

TEST_F(MainWindowTest, APageLoadingMeanwhileLeavesTheNextAddressBeingTyped)
{
    RWUserDefaults::setWelcomeScreenWasShown(true);
    MainWindowController& window = open();
    QApplication::setActiveWindow(window.window());
    QLineEdit* field = window.toolbar()->txtUrl;
    // Ctrl+L sent to the window moves focus to the address field.
    QTest::keyClick(window.window(), Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return field->hasFocus(); }));
    QTest::keyClicks(field, QStringLiteral("https://exa"));
    // The page on screen starts and finishes loading, from the window's thread and from another.
    window.progressIndicatorOfLoadingDoHidden(false);
    std::thread worker([&window] { window.progressIndicatorOfLoadingDoHidden(true); });
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_TRUE(field->hasFocus());
    QTest::keyClicks(field, QStringLiteral("mple.org"));
    // The two typed parts join into one address, so nothing was replaced in the field while the
    // page loaded.
    EXPECT_EQ(field->text(), QStringLiteral("https://example.org"));
}

TEST_F(MainWindowTest, ReturnOnTheAddressShownProcessesThePageAfresh)
{
    RWUserDefaults::setWelcomeScreenWasShown(true);
    MainWindowController& window = open();
    const QString address = QStringLiteral("https://example.org/page");
    ListOfProcessedURLs& pages = ListOfProcessedURLs::sharedInstance();
    const auto page = DownloadRootItem::create();
    page->pageUrl = address;
    pages.listOfPagesURLs.append(page);
    window.router().lastEnteredUrl = window.router().addressOnScreen = address;
    // The field shows the address with a trailing slash, and Return treats it as the address
    // already on screen.
    window.setAddressFieldText(address + QStringLiteral("/"));

    QTest::keyClick(window.toolbar()->txtUrl, Qt::Key_Return);
    // The earlier record of the page goes, so what is shown next comes from a new search.
    EXPECT_FALSE(pages.listOfPagesURLs.contains(page));
    // lastEnteredUrl keeps the address without the slash.
    EXPECT_EQ(window.router().lastEnteredUrl, address);
    pages.listOfPagesURLs.clear();
}

TEST(MainWindowDrops, OnlyOneWebAddressIsTaken)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    // A single http or https address is accepted, with surrounding spaces trimmed. file and
    // javascript schemes, plain words and text with two addresses all give an empty result.
    for (const Case c : { Case { "https://example.org/a", "https://example.org/a" },
             Case { "  http://example.org/b  ", "http://example.org/b" }, Case { "file:///etc/passwd", "" },
             Case { "javascript:alert(1)", "" }, Case { "cute cats", "" },
             Case { "https://example.org/a\nhttps://example.org/b", "" } }) {
        QMimeData data;
        data.setText(QString::fromUtf8(c.text));
        EXPECT_EQ(MainWindow::droppedAddress(&data), QString::fromUtf8(c.expected)) << c.text;
    }
    QMimeData links;
    // With a URL list, the file URL is passed over and the https one is returned.
    links.setUrls({ QUrl(QStringLiteral("file:///tmp/x")), QUrl(QStringLiteral("https://example.org/v")) });
    EXPECT_EQ(MainWindow::droppedAddress(&links), QStringLiteral("https://example.org/v"));
}

TEST_F(MainWindowTest, ClosingTheWindowAsksInsteadOfClosing)
{
    RWUserDefaults::setWelcomeScreenWasShown(true);
    MainWindowController& window = open();
    int requests = 0;
    // Counts closeRequested emissions; closing the window should emit it once and leave the window
    // visible.
    QObject::connect(&window, &MainWindowController::closeRequested, [&requests] { ++requests; });
    window.window()->close();
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(window.window()->isVisible());
}

} // namespace

// A page without a favicon can hand over an icon that draws nothing; the field must not show an empty slot.
TEST(MainToolbarFavicon, AnIconThatDrawsNothingLeavesTheSearchIcon)
{
    // An icon engine whose paint draws nothing and whose pixmap is null, like the icon a page
    // without a favicon can hand over.
    class DrawsNothing : public QIconEngine
    {
    public:
        void paint(QPainter*, const QRect&, QIcon::Mode, QIcon::State) override { }
        QPixmap pixmap(const QSize&, QIcon::Mode, QIcon::State) override { return {}; }
        QIconEngine* clone() const override { return new DrawsNothing; }
    };
    MainToolbar toolbar;
    toolbar.setFaviconVisible(true);
    toolbar.setFavicon(QIcon(new DrawsNothing));
    // Showing the favicon slot with such an icon still yields a non-null 16×16 pixmap, so the slot
    // is not left empty.
    EXPECT_FALSE(toolbar.imageFavicons->icon().pixmap(16, 16).isNull());

    QPixmap red(16, 16);
    red.fill(Qt::red);
    // A real icon set afterwards replaces the fallback, and its red centre pixel shows in the
    // slot.
    toolbar.setFavicon(QIcon(red));
    EXPECT_EQ(toolbar.imageFavicons->icon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
}

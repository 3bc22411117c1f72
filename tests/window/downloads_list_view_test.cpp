// The downloads popover's list offscreen: search, clear, the per-record actions and the context menu, on the
// application's real downloads list and engine.
#include "app/AppDelegate.h"
#include "engine/DownloadEngine.h"
#include "engine/FileRevealer.h"
#include "engine/SegmentChain.h"
#include "extraction/LinkSearchPorts.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/Localizer.h"
#include "model/NotificationNames.h"
#include "model/RWUserDefaults.h"
#include "model/UnfinishedDownloads.h"
#include "platform/Alerts.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/FakeAlerts.h"
#include "support/FileChecks.h"
#include "support/PrintQString.h"
#include "support/TestHttpServer.h"
#include "support/Wait.h"
#include "window/DownloadRowLayout.h"
#include "window/DownloadsListFilterModel.h"
#include "window/DownloadsListViewController.h"
#include "window/DownloadsTableRowView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "controls/HyperlinkButton.h"
#include "controls/RWSearchField.h"

using namespace rw;

namespace {

// Derives distinct media and page addresses from the title, so each record's Copy Link and Open in
// Browser targets can be told apart.
DownloadItemPtr record(int state, const QString& title)
{
    DownloadItemPtr item = DownloadItem::create();
    item->currentState = state;
    item->resourceTitle = title;
    item->resourceType = QStringLiteral("mp4");
    item->mimeType = QStringLiteral("video/mp4");
    item->resourceUrl = QStringLiteral("https://media.example.org/%1.mp4").arg(title);
    item->pageUrl = QStringLiteral("https://www.example.org/watch/%1").arg(title);
    return item;
}

// Collects the index lists passed to the set refresh. The single-record refresh is accepted but
// not recorded.
struct RecordingRefresher final : ExpiredLinkRefresher
{
    void startUpdatingSetOfYoutubeLinks(const QList<qsizetype>& indexes) override { asked.append(indexes); }
    void startUpdatingYoutubeLink(const std::shared_ptr<DownloadItem>&) override { }
    QList<qsizetype> asked;
};

class DownloadsListViewTest : public ::testing::Test
{
protected:
    // Settings go to a file in a temporary folder, alerts are scripted, and the delegate is
    // installed as the application services. Each DownloadsListWasCleared notice is counted.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        RWUserDefaults::useStore(store.get());
        Alerts::install(alerts);
        ApplicationServices::install(&delegate);
        NotificationCenter::defaultCenter().addObserver(
            this, Notifications::DownloadsListWasCleared, nullptr, [this](const Notification&) { ++clearedPosts; });
    }
    void TearDown() override
    {
        // The view is destroyed first, while the services, alerts and store it may use are still
        // installed. Those are then removed in the reverse order of SetUp.
        view.reset();
        NotificationCenter::defaultCenter().removeObserver(this);
        ApplicationServices::install(nullptr);
        Alerts::install(nullptr);
        RWUserDefaults::useStore(nullptr);
    }

    // Puts the records in the delegate's list and builds the controller over this fixture's engine
    // and refresher. The openUrl and openFile hooks record the addresses they receive and report
    // success, so nothing is really opened.
    DownloadsListViewController& open(const QList<DownloadItemPtr>& records)
    {
        delegate.downloadsList = records;
        DownloadsListViewController::Dependencies dependencies;
        dependencies.services = &delegate;
        dependencies.engine = &engine;
        dependencies.linkRefresher = &refresher;
        dependencies.lastEnteredUrl = [] { return QString(); };
        dependencies.openUrl = [this](const QUrl& url) {
            opened.append(url);
            return true;
        };
        dependencies.openFile = [this](const QUrl& url) {
            openedFiles.append(url);
            return true;
        };
        view = std::make_unique<DownloadsListViewController>(std::move(dependencies));
        view->resize(420, 480);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return *view;
    }

    QStringList shownTitles() const
    {
        QStringList titles;
        // itemAtRow is expected to return null past the last visible row, so this lists only the
        // rows that pass the current filter.
        for (int row = 0; view->itemAtRow(row); ++row)
            titles << view->itemAtRow(row)->resourceTitle;
        return titles;
    }

    QStringList storedTitles() const
    {
        QStringList titles;
        // Reads the persisted list, and treats nothing stored as an empty list.
        for (const QVariant& entry : RWUserDefaults::downloadsList().value_or(QVariantList()))
            titles << entry.toMap().value(QStringLiteral("ResourceTitle")).toString();
        return titles;
    }

    void type(const QString& text)
    {
        // The search field has to be opened before typing, or the keys would not reach it.
        view->startSearchForRecordsInList();
        typeInto(view->txtSearchField, text);
    }

    // Key by key, as a person types; QTest's key clicks know only ASCII.
    static void typeInto(QWidget* field, const QString& text)
    {
        // Each character is sent as its text with key code 0, so accented letters arrive exactly
        // as typed.
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &release);
        }
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> store;
    // Each test sets the answer the alert returns, and asked records every question the code put
    // to the user.
    std::shared_ptr<test::ScriptedAlerts> alerts = std::make_shared<test::ScriptedAlerts>();
    AppDelegate delegate;
    DownloadEngine engine;
    RecordingRefresher refresher;
    std::unique_ptr<DownloadsListViewController> view;
    QList<QUrl> opened;
    QList<QUrl> openedFiles;
    int clearedPosts = 0;
};

TEST_F(DownloadsListViewTest, SearchFoldsAccentsAndShowsNoResultsWhenNothingMatches)
{
    DownloadsListViewController& list = open({ record(9, QStringLiteral("cafe at night")),
        record(9, QStringLiteral("Harbour")), record(9, QStringLiteral("CAFÉ terrace")) });
    // "Café" matches "cafe at night" and "CAFÉ terrace" alike through folding, and not "Harbour".
    type(QStringLiteral("Café"));
    EXPECT_TRUE(list.searchInProgress());
    EXPECT_EQ(shownTitles(), QStringList({ "cafe at night", "CAFÉ terrace" }));
    EXPECT_TRUE(list.footerView->isVisible());

    // The text becomes "Cafézz", which matches nothing. The no-results label takes the table's
    // place, the footer hides, and Clear is disabled.
    typeInto(list.txtSearchField, QStringLiteral("zz"));
    EXPECT_TRUE(shownTitles().isEmpty());
    EXPECT_TRUE(list.lblNoResults->isVisible());
    EXPECT_FALSE(list.tableDownloadsList->isVisible());
    EXPECT_FALSE(list.footerView->isVisible());
    EXPECT_FALSE(list.btnClearList->isEnabled());

    // Emptying the field shows the whole list again; the cancel button of the empty field closes the search.
    list.txtSearchField->selectAll();
    QTest::keyClick(list.txtSearchField, Qt::Key_Backspace);
    EXPECT_EQ(shownTitles().size(), 3);
    EXPECT_TRUE(list.footerView->isVisible());
    // The same notice the empty field's cancel button posts: it ends the search and brings back
    // the title label.
    NotificationCenter::defaultCenter().post(RWSearchField::HideNotification);
    EXPECT_FALSE(list.searchInProgress());
    EXPECT_TRUE(list.txtSearchField->isHidden());
    EXPECT_TRUE(list.lblDownloads->isVisible());
}

TEST_F(DownloadsListViewTest, ADownloadThatJoinsTheListDuringASearchShowsUntilTheTextChanges)
{
    const DownloadItemPtr harbour = record(9, QStringLiteral("Harbour"));
    const DownloadItemPtr cafe = record(9, QStringLiteral("cafe"));
    DownloadsListViewController& list = open({ harbour, cafe });
    type(QStringLiteral("harb"));
    ASSERT_EQ(shownTitles(), QStringList({ "Harbour" }));

    // A new download is listed on top, and one already listed moves there: only the new one is news.
    delegate.downloadsList = { record(1, QStringLiteral("train")), cafe, harbour };
    // "train" does not match "harb" but is shown because it is new. "cafe" only moved to the top,
    // so it stays filtered out.
    NotificationCenter::defaultCenter().post(Notifications::ReloadTheTableDownloadsList);
    EXPECT_EQ(shownTitles(), QStringList({ "train", "Harbour" }));
    EXPECT_TRUE(list.tableDownloadsList->isVisible());

    // The next keystroke filters it like every other row.
    typeInto(list.txtSearchField, QStringLiteral("o"));
    EXPECT_EQ(shownTitles(), QStringList({ "Harbour" }));
    typeInto(list.txtSearchField, QStringLiteral("x"));
    EXPECT_TRUE(list.lblNoResults->isVisible());
    // Nor does "no results" hide one.
    delegate.downloadsList.prepend(record(1, QStringLiteral("rain")));
    // A record that arrives while no results are shown replaces the label with the table, and is
    // the only row shown.
    NotificationCenter::defaultCenter().post(Notifications::ReloadTheTableDownloadsList);
    EXPECT_EQ(shownTitles(), QStringList({ "rain" }));
    EXPECT_TRUE(list.tableDownloadsList->isVisible());
    EXPECT_FALSE(list.lblNoResults->isVisible());
}

TEST_F(DownloadsListViewTest, ClearingWhileSearchingResetsOnlyInactiveMatchesAndClosesTheSearch)
{
    // This record matches the search but is running, so clearing has to keep it.
    const DownloadItemPtr running = record(1, QStringLiteral("Café two"));
    DownloadsListViewController& list = open({ record(9, QStringLiteral("cafe one")), running,
        record(9, QStringLiteral("Harbour")), record(5, QStringLiteral("cafe three")) });
    // "cafe" matches three of the four records, including the accented "Café two"; "Harbour" does
    // not match.
    type(QStringLiteral("cafe"));
    ASSERT_EQ(shownTitles().size(), 3);

    // Clear is expected to remove only the matches that are not running. "Harbour" survives
    // because the search hid it, and the search is then closed.
    list.buttonClearListClicked();
    QStringList remaining;
    for (const DownloadItemPtr& item : delegate.downloadsList)
        remaining << item->resourceTitle;
    EXPECT_EQ(remaining, QStringList({ "Café two", "Harbour" }));
    EXPECT_EQ(running->currentState.load(), 1);
    EXPECT_FALSE(list.searchInProgress());
    EXPECT_TRUE(list.txtSearchField->isHidden());
    EXPECT_EQ(shownTitles(), remaining);
    // The persisted list is expected to follow the clear at once.
    EXPECT_EQ(storedTitles(), remaining);
    EXPECT_EQ(clearedPosts, 1);
    EXPECT_TRUE(alerts->asked.isEmpty()); // nothing unfinished held data: no question
}

TEST_F(DownloadsListViewTest, ClearingAnOpenSearchWithoutTextKeepsTheFieldOpen)
{
    DownloadsListViewController& list = open({ record(9, QStringLiteral("done")), record(1, QStringLiteral("run")) });
    // Opening the field without typing leaves searchInProgress false, so Clear acts on the whole
    // list and leaves the open field alone.
    list.startSearchForRecordsInList();
    ASSERT_FALSE(list.searchInProgress());
    list.buttonClearListClicked();
    EXPECT_EQ(shownTitles(), QStringList({ "run" }));
    EXPECT_FALSE(list.txtSearchField->isHidden());
}

TEST_F(DownloadsListViewTest, ClearDoesNothingWhenEverythingRuns)
{
    // With only records in states 1 and 3 present, Clear removes nothing and posts no cleared
    // notice.
    DownloadsListViewController& list = open({ record(1, QStringLiteral("a")), record(3, QStringLiteral("b")) });
    list.buttonClearListClicked();
    EXPECT_EQ(delegate.downloadsList.size(), 2);
    EXPECT_EQ(clearedPosts, 0);
}

TEST_F(DownloadsListViewTest, ResumeWithFiveActiveQueuesForResume)
{
    QList<DownloadItemPtr> records;
    for (int i = 0; i < 5; ++i)
        records.append(record(1, QStringLiteral("active %1").arg(i)));
    const DownloadItemPtr suspended = record(5, QStringLiteral("suspended"));
    records.append(suspended);
    DownloadsListViewController& list = open(records);
    // Five other records are in state 1. The resumed record is expected to end in state 7 instead
    // of starting at once.
    list.buttonStopResumeRemoveClicked(list.itemAtRow(list.rowOfItem(suspended.get())));
    EXPECT_EQ(suspended->currentState.load(), 7);
}

TEST_F(DownloadsListViewTest, ResumingAnExpiredDirectLinkAsksForARefreshInstead)
{
    const DownloadItemPtr expired = record(5, QStringLiteral("expired"));
    // A resource address carrying an expire parameter, which the controller is expected to treat
    // as a link that needs refreshing.
    expired->resourceUrl = QStringLiteral("https://r1.example-video.org/videoplayback?expire=1000&itag=22");
    DownloadsListViewController& list = open({ record(9, QStringLiteral("done")), expired });
    list.actionOfContextMenuSuspendAndResume(expired);
    EXPECT_TRUE(expired->updatingLink.load());
    EXPECT_EQ(expired->currentState.load(), 5);
    // Instead of resuming, the record is flagged as updating its link and stays in state 5. The
    // refresher gets index 1, the record's place in the delegate's list.
    EXPECT_EQ(refresher.asked, QList<qsizetype>({ 1 }));
}

TEST_F(DownloadsListViewTest, RowButtonOfADownloadShowsSuspendedAtOnce)
{
    const DownloadItemPtr running = record(1, QStringLiteral("running"));
    DownloadsListViewController& list = open({ running });
    list.buttonStopResumeRemoveClicked(running);
    // The row button of a state 1 record is expected to put it in state 5 before the call returns.
    EXPECT_EQ(running->currentState.load(), 5);
}

TEST_F(DownloadsListViewTest, ClickOnTheHoveredRowButtonRemovesTheRecordShownInThatRow)
{
    const DownloadItemPtr kept = record(9, QStringLiteral("harbour"));
    const DownloadItemPtr removed = record(9, QStringLiteral("cafe"));
    DownloadsListViewController& list = open({ kept, removed });
    // "café" matches only "cafe", so the record to remove sits in visible row 0 while it is row 1
    // of the full list.
    type(QStringLiteral("café"));
    ASSERT_EQ(shownTitles(), QStringList({ "cafe" }));

    DownloadsTableRowView* table = list.tableDownloadsList;
    const QRect row = table->visualRect(table->model()->index(0, 0));
    const QFontMetrics title(table->font());
    const QFontMetrics line(table->font());
    // 13 and 14 match the titleTop and infoBottom values the presenter test expects when no bar is
    // shown, so the layout finds the same button the view draws.
    const DownloadRowLayout layout = DownloadRowLayout::forRow(row, title.height(), line.height(), 13, 14);
    QTest::mouseMove(table->viewport(), layout.rowButton.center());
    // The click acts on the hovered row, so the test waits until the view has registered the
    // hover.
    ASSERT_TRUE(test::waitUntil([&] { return table->hoveredRow() == 0; }));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, layout.rowButton.center());

    EXPECT_EQ(delegate.downloadsList, QList<DownloadItemPtr>({ kept }));
    // A removed record is expected to return to state 0.
    EXPECT_EQ(removed->currentState.load(), 0);
    EXPECT_EQ(storedTitles(), QStringList({ "harbour" }));
}

TEST_F(DownloadsListViewTest, KeyboardMovesDeletesAndOpens)
{
    const DownloadItemPtr first = record(9, QStringLiteral("first"));
    // A real file is needed, since Return is expected to open only a finished file that exists.
    first->pathToSavedFile = dir.filePath(QStringLiteral("first.mp4"));
    QFile file(first->pathToSavedFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const DownloadItemPtr second = record(5, QStringLiteral("second"));
    const DownloadItemPtr third = record(9, QStringLiteral("third"));
    DownloadsListViewController& list = open({ first, second, third });
    // Key clicks only reach the table once the popover is displayed, its window is active and the
    // table holds the focus.
    list.setDisplayed(true);
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    DownloadsTableRowView* table = list.tableDownloadsList;
    EXPECT_TRUE(test::waitUntil([&] { return table->hasFocus(); }));
    // Gives the selected title, or an empty string when the selection is not exactly one row.
    const auto selectedTitle = [&] {
        const QModelIndexList rows = table->selectionModel()->selectedRows();
        return rows.size() == 1 ? list.itemAtRow(rows.first().row())->resourceTitle : QString();
    };

    // With nothing selected the first Down selects the first row; the arrows move the selection from there.
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(selectedTitle(), QStringLiteral("first"));
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(selectedTitle(), QStringLiteral("second"));
    QTest::keyClick(table, Qt::Key_Up);
    EXPECT_EQ(selectedTitle(), QStringLiteral("first"));

    // Return opens a finished file, and nothing else.
    QTest::keyClick(table, Qt::Key_Return);
    EXPECT_EQ(openedFiles, QList<QUrl>({ QUrl::fromLocalFile(first->pathToSavedFile) }));
    QTest::keyClick(table, Qt::Key_Down);
    // The keypad Enter on the state 5 record must open nothing, so the list of opened files stays
    // at one.
    QTest::keyClick(table, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(openedFiles.size(), 1);

    // A finished file that is no sound or video is shown in its folder, never run.
    const DownloadItemPtr launcher = record(9, QStringLiteral("launcher"));
    launcher->pathToSavedFile = dir.filePath(QStringLiteral("launcher.sh"));
    QFile script(launcher->pathToSavedFile);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n");
    script.close();
    QStringList revealed;
    // The reveal action is replaced so that the script is only recorded, never run or shown. It is
    // restored right after the call.
    FileRevealer::setActionForTesting([&](const QString& path) {
        revealed << path;
        return true;
    });
    list.openFinishedFile(launcher);
    FileRevealer::setActionForTesting({});
    EXPECT_EQ(openedFiles.size(), 1);
    EXPECT_EQ(revealed, QStringList({ launcher->pathToSavedFile }));

    // Delete removes the selected record as Remove does; the next row takes the selection.
    QTest::keyClick(table, Qt::Key_Delete);
    EXPECT_EQ(delegate.downloadsList, QList<DownloadItemPtr>({ first, third }));
    EXPECT_EQ(second->currentState.load(), DownloadItemStateNotStarted);
    EXPECT_EQ(storedTitles(), QStringList({ "first", "third" }));
    EXPECT_EQ(selectedTitle(), QStringLiteral("third"));
}

TEST_F(DownloadsListViewTest, ContextMenuOffersWhatTheStateAllows)
{
    struct Case
    {
        int state;
        // A trailing "-" marks an entry that is listed but disabled.
        QStringList entries; // object names; a trailing "-" marks a disabled entry
    };
    const Case cases[] = {
        { 1,
            { "contextMenuSuspend", "contextMenuShowInFinder", "contextMenuCopyLink", "contextMenuOpenInBrowser",
                "contextMenuRemove" } },
        { 3,
            { "contextMenuSuspend-", "contextMenuShowInFinder", "contextMenuCopyLink", "contextMenuOpenInBrowser",
                "contextMenuRemove" } },
        { 5,
            { "contextMenuResume", "contextMenuShowInFinder", "contextMenuCopyLink", "contextMenuOpenInBrowser",
                "contextMenuRemove" } },
        { 6,
            { "contextMenuResume", "contextMenuShowInFinder", "contextMenuCopyLink", "contextMenuOpenInBrowser",
                "contextMenuRemove" } },
        { 2, { "contextMenuShowInFinder-", "contextMenuCopyLink", "contextMenuOpenInBrowser", "contextMenuRemove" } },
        { 9, { "contextMenuShowInFinder", "contextMenuCopyLink", "contextMenuOpenInBrowser", "contextMenuRemove" } },
    };
    QList<DownloadItemPtr> records;
    for (const Case& c : cases)
        records.append(record(c.state, QStringLiteral("state %1").arg(c.state)));
    DownloadsListViewController& list = open(records);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // &c - cases is the index of the current case, which is also where its record sits in
        // records.
        QMenu* menu = list.contextualMenuForRow(list.rowOfItem(records.at(&c - cases).get()));
        ASSERT_NE(menu, nullptr);
        QStringList entries;
        for (QAction* action : menu->actions())
            entries << action->objectName() + (action->isEnabled() ? QString() : QStringLiteral("-"));
        EXPECT_EQ(entries, c.entries);
    }
    // Rows outside the list, on either side, get no menu.
    EXPECT_EQ(list.contextualMenuForRow(-1), nullptr);
    EXPECT_EQ(list.contextualMenuForRow(int(records.size())), nullptr);
}

TEST_F(DownloadsListViewTest, CopyLinkAndOpenPageActOnTheRecordWithWebAddressesOnly)
{
    const DownloadItemPtr web = record(9, QStringLiteral("web"));
    const DownloadItemPtr local = record(9, QStringLiteral("local"));
    local->pageUrl = QStringLiteral("file:///etc/passwd");
    const DownloadItemPtr script = record(9, QStringLiteral("script"));
    script->pageUrl = QStringLiteral("javascript:alert(1)");
    DownloadsListViewController& list = open({ web, local, script });

    list.contextualMenuForRow(list.rowOfItem(web.get()))
        ->findChild<QAction*>(QStringLiteral("contextMenuCopyLink"))
        ->trigger();
    // Copy Link is expected to copy the media address, not the page address.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), web->resourceUrl);

    for (const DownloadItemPtr& item : { web, local, script })
        list.actionOfContextMenuOpenInBrowser(item);
    // Of the three page addresses, only the https one reaches the openUrl hook. The file and
    // javascript addresses are passed over.
    EXPECT_EQ(opened, QList<QUrl>({ QUrl(web->pageUrl) }));
    QMenu* menu = list.contextualMenuForRow(list.rowOfItem(local.get()));
    EXPECT_FALSE(menu->findChild<QAction*>(QStringLiteral("contextMenuOpenInBrowser"))->isEnabled());
}

TEST_F(DownloadsListViewTest, ForgettingAMissingFileDropsTheRecordFromTheStoredList)
{
    const DownloadItemPtr missing = record(9, QStringLiteral("missing"));
    missing->pathToSavedFile = dir.filePath(QStringLiteral("gone.mp4"));
    DownloadsListViewController& list = open({ record(9, QStringLiteral("kept")), missing });
    // The record is stored first, so the test can check that forgetting it also removes it from
    // the saved list.
    delegate.updateDownloadsListInUserDefaults();
    // The scripted answer is the button the comment names, which should drop a record whose file
    // is missing.
    alerts->answer.button = Alerts::FirstButton; // "forget it"
    list.showSelectedItemInFinder(missing);
    EXPECT_EQ(shownTitles(), QStringList({ "kept" }));
    EXPECT_EQ(storedTitles(), QStringList({ "kept" }));
}

// A real transfer from the test server, suspended half-way: its package holds data that clearing would delete.
class ClearingUnfinishedTest : public DownloadsListViewTest
{
protected:
    void SetUp() override
    {
        DownloadsListViewTest::SetUp();
        ASSERT_TRUE(server.start());
        // The 3 MiB body stalls after the first MiB, so the transfer never finishes and its
        // package keeps partial data.
        const QByteArray body = QByteArray(3 * 1024 * 1024, 'v');
        server.route("/file.mp4", [body](const test::Request&) {
            test::Reply reply = test::Reply::ok(body, "video/mp4");
            reply.stallAfter = 1024 * 1024;
            return reply;
        });
        downloads = dir.filePath(QStringLiteral("Downloads"));
        ASSERT_TRUE(QDir().mkpath(downloads));
        RWUserDefaults::setCurrentUserPreferences(
            QVariantMap { { RWUserDefaults::kPathToDownloadsFolderKey, downloads } });
        // A page record whose loading folder is the downloads folder becomes each test movie's
        // parent.
        page = DownloadRootItem::create();
        page->pageUrl = QStringLiteral("https://pages.example.org/page");
        page->loadingFolderPath = downloads;
    }
    void TearDown() override
    {
        // Open connections are cancelled before the server stops, so no transfer is left waiting
        // on it.
        for (const auto& item : delegate.downloadsList)
            item->cancelingAnyConnections();
        server.stop();
        DownloadsListViewTest::TearDown();
    }

    DownloadItemPtr runningWithData()
    {
        DownloadItemPtr item = record(0, QStringLiteral("Movie"));
        item->parent = page;
        item->resourceUrl = server.url(QStringLiteral("/file.mp4")).toString();
        page->allResources.append(item);
        delegate.downloadsList.prepend(item);
        engine.startDownloadOfItem(item);
        // Waits until exactly one MiB is on the disk, the point where the server stalls, so the
        // running download holds data.
        EXPECT_TRUE(test::waitUntil([&] {
            return item->currentState.load() == DownloadItemStateDownloading && !item->pathToSavedFile.isEmpty()
                && sizeOfFileOnDisk(item->pathToSavedFile) == 1024 * 1024;
        }));
        return item;
    }

    DownloadItemPtr suspendedWithData()
    {
        DownloadItemPtr item = record(0, QStringLiteral("Movie"));
        item->parent = page;
        item->resourceUrl = server.url(QStringLiteral("/file.mp4")).toString();
        page->allResources.append(item);
        delegate.downloadsList.prepend(item);
        engine.startDownloadOfItem(item);
        // Waits for at least 512 KiB of data, then suspends the download and waits until no
        // suspension is pending, so the record is settled before the test goes on.
        EXPECT_TRUE(test::waitUntil([&] {
            return item->currentState.load() == DownloadItemStateDownloading && !item->pathToSavedFile.isEmpty()
                && sizeOfFileOnDisk(item->pathToSavedFile) >= 512 * 1024;
        }));
        engine.suspendDownloadForItem(item);
        EXPECT_TRUE(test::waitUntil([&] {
            return item->currentState.load() == DownloadItemStateSuspended && engine.suspensionsInProgress.isEmpty();
        }));
        return item;
    }

    test::TestHttpServer server;
    QString downloads;
    DownloadRootItemPtr page;
};

TEST_F(ClearingUnfinishedTest, ClearListAsksBeforeDeletingASuspendedDownloadsData)
{
    // A finished file in the downloads folder, outside any package.
    const DownloadItemPtr done = record(9, QStringLiteral("done"));
    done->pathToSavedFile = QDir(downloads).filePath(QStringLiteral("done.mp4"));
    QFile finished(done->pathToSavedFile);
    ASSERT_TRUE(finished.open(QIODevice::WriteOnly));
    finished.write("finished");
    finished.close();
    DownloadsListViewController& list = open({ done });
    const DownloadItemPtr movie = suspendedWithData();
    // The movie was prepended behind the view's back, so the view is refreshed to list it.
    list.updatePopoverViewInterface();
    const QString package = movie->pathToPackageOfDownload;
    const qint64 onDisk = bytesInPackageOf(*movie);
    ASSERT_GE(onDisk, 512 * 1024);

    alerts->answer.button = Alerts::SecondButton; // Cancel
    list.buttonClearListClicked();
    ASSERT_EQ(alerts->asked.size(), 1);
    const Alerts::Request& asked = alerts->asked.first();
    EXPECT_EQ(asked.message, Localizer::localizedStringForKey(QStringLiteral("alertClearUnfinishedMessage")));
    // The informative text gives the package's size on the disk, formatted by the delegate.
    EXPECT_EQ(asked.informativeText,
        Localizer::formattedStringForKey(
            QStringLiteral("alertClearUnfinishedInfoOne"), { delegate.stringFromSize(onDisk) }));
    // Cancel is the default button, so a careless Return keeps the data.
    EXPECT_EQ(asked.buttons.at(asked.defaultButton), Localizer::cancelButtonTitle());
    // After a cancelled clear, both records remain, with the movie in front because it was
    // prepended.
    EXPECT_EQ(delegate.downloadsList, QList<DownloadItemPtr>({ movie, done }));
    EXPECT_EQ(movie->currentState.load(), DownloadItemStateSuspended);
    EXPECT_EQ(bytesInPackageOf(*movie), onDisk);
    EXPECT_EQ(clearedPosts, 0);

    alerts->answer.button = Alerts::FirstButton; // Clear and Delete
    list.buttonClearListClicked();
    EXPECT_TRUE(delegate.downloadsList.isEmpty());
    // After the confirmed clear, the package with the partial data is gone. The finished file
    // stays, because it lies outside any package.
    EXPECT_FALSE(QFileInfo::exists(package));
    EXPECT_TRUE(QFileInfo::exists(finished.fileName()));
    EXPECT_EQ(clearedPosts, 1);
}

// Every way of removing one record deletes an unfinished download's package: each asks first, as Clear does,
// and Cancel (the default) leaves the record and its data as they were.
TEST_F(ClearingUnfinishedTest, RemovingAnUnfinishedDownloadAsksAndCancelKeepsItsData)
{
    DownloadsListViewController& list = open({});
    list.setDisplayed(true);
    const auto deleteKey = [&](const DownloadItemPtr& item) {
        // The current row is set through the filter model's index, because the key acts on the
        // visible row.
        list.tableDownloadsList->setCurrentIndex(list.filterModel()->index(list.rowOfItem(item.get()), 0));
        QTest::keyClick(list.tableDownloadsList, Qt::Key_Delete);
    };
    const auto rowButton = [&](const DownloadItemPtr& item) { list.buttonStopResumeRemoveClicked(item); };
    const auto menuRemove = [&](const DownloadItemPtr& item) {
        list.contextualMenuForRow(list.rowOfItem(item.get()))
            ->findChild<QAction*>(QStringLiteral("contextMenuRemove"))
            ->trigger();
    };
    const struct
    {
        const char* how;
        int state; // the record's state when it is removed
        std::function<void(const DownloadItemPtr&)> remove;
    } cases[] = {
        { "Delete on a running download", DownloadItemStateDownloading, deleteKey },
        { "Delete on a suspended download", DownloadItemStateSuspended, deleteKey },
        { "row button, queued for resume", DownloadItemStateQueuedForResume, rowButton },
        { "row button, conversion interrupted", DownloadItemStateConversionInterrupted, rowButton },
        { "menu, suspended", DownloadItemStateSuspended, menuRemove },
        { "menu, stopped by an error", DownloadItemStateStoppedByError, menuRemove },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // Only the Delete-on-running case keeps a live transfer. The others start suspended and
        // take their case's state before removal.
        const DownloadItemPtr movie = c.state == DownloadItemStateDownloading ? runningWithData() : suspendedWithData();
        if (c.state != DownloadItemStateDownloading)
            movie->currentState = c.state;
        list.updatePopoverViewInterface();
        // The record is saved first, so the stored list can be checked before and after the
        // removal.
        delegate.updateDownloadsListInUserDefaults();
        const QString package = movie->pathToPackageOfDownload;
        const QByteArray onDisk = test::readFile(movie->pathToSavedFile);
        ASSERT_GE(onDisk.size(), 512 * 1024);
        // Each case counts only its own questions.
        alerts->asked.clear();

        alerts->answer.button = Alerts::SecondButton; // Cancel
        c.remove(movie);
        ASSERT_EQ(alerts->asked.size(), 1);
        const Alerts::Request& asked = alerts->asked.first();
        // The question names the number of bytes that would be deleted.
        EXPECT_TRUE(asked.informativeText.contains(delegate.stringFromSize(bytesInPackageOf(*movie))))
            << qPrintable(asked.informativeText);
        EXPECT_EQ(asked.buttons.at(asked.defaultButton), Localizer::cancelButtonTitle());
        EXPECT_TRUE(delegate.downloadsList.contains(movie));
        EXPECT_EQ(movie->currentState.load(), c.state);
        EXPECT_EQ(test::readFile(movie->pathToSavedFile), onDisk);
        // The cancelled removal leaves the record stored exactly once.
        EXPECT_EQ(storedTitles().count(QStringLiteral("Movie")), 1);

        alerts->answer.button = Alerts::FirstButton; // Remove and Delete
        c.remove(movie);
        // The second attempt asks again, two questions in all, and this time deletes the package
        // and the stored record.
        EXPECT_EQ(alerts->asked.size(), 2);
        EXPECT_FALSE(delegate.downloadsList.contains(movie));
        EXPECT_FALSE(QFileInfo::exists(package));
        EXPECT_TRUE(storedTitles().isEmpty());
    }
}

// A finished file has left its package: removing its record asks nothing and leaves the file on the disk.
TEST_F(ClearingUnfinishedTest, RemovingAFinishedRecordAsksNothingAndKeepsItsFile)
{
    const DownloadItemPtr done = record(9, QStringLiteral("done"));
    done->pathToSavedFile = QDir(downloads).filePath(QStringLiteral("done.mp4"));
    QFile finished(done->pathToSavedFile);
    ASSERT_TRUE(finished.open(QIODevice::WriteOnly));
    finished.write("finished");
    finished.close();
    DownloadsListViewController& list = open({ done });
    // Cancel is scripted so that any question would stop the removal. The test expects no
    // question, and the finished file keeps its content.
    alerts->answer.button = Alerts::SecondButton;
    list.buttonStopResumeRemoveClicked(done);
    EXPECT_TRUE(alerts->asked.isEmpty());
    EXPECT_TRUE(delegate.downloadsList.isEmpty());
    EXPECT_EQ(test::readFile(finished.fileName()), QByteArray("finished"));
}

} // namespace

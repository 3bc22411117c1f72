// The outline's row actions without a web page: the format pop-up of a video-links row, the statistics of the
// row buttons and stopping a playlist's link extraction.

#include <gtest/gtest.h>

#include "capture/AdvancedModeViewController.h"
#include "capture/FoundResourcesModel.h"
#include "controls/SRScopeBar.h"
#include "engine/DownloadEngine.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/FormatMenuEntry.h"
#include "model/Localizer.h"
#include "model/NotificationNames.h"
#include "model/RWUserDefaults.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "support/PrintQString.h"
#include "support/Wait.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeView>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <atomic>
#include <cstdlib>

using namespace rw;

namespace {

// Each test gets a fresh page root, download engine, host and controller, and every statistics
// event the controller sends is recorded in events so that tests can compare names and
// dictionaries.
class OutlineActions : public ::testing::Test
{
protected:
    // The host is given its engine before it is handed to the controller's constructor, and the
    // page is set on the model last, so the page is row 0 of the model's top level in every test.
    void SetUp() override
    {
        // If the temporary directory cannot be made, the assertion ends the test here, before
        // anything is written outside it.
        ASSERT_TRUE(m_data.isValid());
        // On platforms that read XDG_DATA_HOME for the per-user data location, any data the
        // controller or engine stores goes into the temporary directory and is removed with it.
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
        page = DownloadRootItem::create();
        page->pageUrl = QStringLiteral("https://videos.example.org/watch?v=1");
        page->pageTitle = QStringLiteral("Watch");
        host.engine = &engine;
        view = std::make_unique<AdvancedModeViewController>(host);
        // Replaces the controller's statistics sender, so nothing leaves the test and each call is
        // appended to events as a name and dictionary pair.
        view->sendStatisticsEvent = [this](const QString& name, const StatisticsDictionary& dictionary) {
            events.append({ name, dictionary });
        };
        view->model()->setPage(page);
    }

    // A video-links item offering two mp4 videos and one sound.
    std::shared_ptr<DownloadItem> videoLinks()
    {
        // Only the links item goes into allResources; the three offers hang off it in
        // linksDownloadingVideos, so the outline shows one row with a format menu, not three rows.
        auto links = DownloadItem::create();
        links->parent = page;
        links->resourceType = DownloadItem::kVideoLinksType;
        links->pageTitle = QStringLiteral("Clip");
        links->filter = QStringLiteral("video");
        // One row per offer: the two videos leave the bitrate at 0 and the sound leaves the
        // resolution at 0, so the menu can tell a video entry from a sound entry.
        const struct
        {
            const char* type;
            const char* mime;
            quint64 resolution;
            quint64 itag;
            quint64 bitrate;
        } offers[] = { { "mp4", "video/mp4", 720, 22, 0 }, { "mp4", "video/mp4", 360, 18, 0 },
            { "m4a", "audio/mp4", 0, 140, 128 } };
        for (const auto& offer : offers) {
            auto child = DownloadItem::create();
            child->parent = links;
            child->resourceType = QString::fromLatin1(offer.type);
            child->mimeType = QString::fromLatin1(offer.mime);
            child->resolution = offer.resolution;
            child->itag = offer.itag;
            child->audioBitrate = offer.bitrate;
            // Gives each offer a different size, 1022 and 1018 bytes for the videos (itag 22 and
            // 18) and 1140 for the sound (itag 140).
            child->totalExpectedBytes = qint64(1000 + offer.itag);
            child->resourceUrl = QStringLiteral("https://media.example.org/%1").arg(offer.itag);
            links->linksDownloadingVideos.append(child);
        }
        page->allResources.append(links);
        // Rebuilds the filtered rows from the page, because the links item was appended to
        // allResources directly and not announced to the model.
        view->defineArrayOfFilteredResourcesWithRoot(page);
        return links;
    }

    // A video the page just loaded, partly transferred, listed as the capture lists it.
    std::shared_ptr<DownloadItem> captured(const char* title, int state)
    {
        // The byte counters are all non-zero, 10, 20, 30 and 40, so a later test can see which
        // ones a notification resets.
        auto item = DownloadItem::create();
        item->parent = page;
        item->resourceTitle = QString::fromLatin1(title);
        item->resourceUrl = QStringLiteral("https://cdn.example/") + item->resourceTitle;
        item->filter = QStringLiteral("video");
        item->currentState = state;
        item->receivedBytes = 10;
        item->expectedBytes = 20;
        item->receivedBytesOfSound = 30;
        item->expectedBytesOfSound = 40;
        page->allResources.append(item);
        // Announces the item to the model as the capture does, which appends a row in arrival
        // order instead of rebuilding the list.
        view->model()->resourceAdded(item);
        return item;
    }

    // Declared first, so it is destroyed last, after the controller and everything else that might
    // still write into it.
    QTemporaryDir m_data;
    std::shared_ptr<DownloadRootItem> page;
    DownloadEngine engine;
    // Declared before the controller, so the controller is destroyed first and never outlives the
    // host it was constructed with.
    AdvancedModeHost host;
    std::unique_ptr<AdvancedModeViewController> view;
    QList<std::pair<QString, StatisticsDictionary>> events;
};

// The rows keep the order the page loaded its resources in until the user picks a column; then the column
// sorts ascending and says so.
TEST_F(OutlineActions, RowsKeepCaptureOrderUntilTheUserSorts)
{
    // Added in the order b, c, a, so capture order and alphabetical order differ and a sort is
    // visible.
    for (const char* title : { "b.mp4", "c.mp4", "a.mp4" })
        captured(title, DownloadItemStateNotStarted);
    const QModelIndex pageRow = view->model()->index(0, 0);
    auto shown = [&] {
        QStringList titles;
        for (int row = 0; row < view->model()->rowCount(pageRow); ++row)
            titles.append(view->model()->index(row, 0, pageRow).data().toString());
        return titles;
    };
    // The title column shows each name without its ".mp4" extension.
    EXPECT_EQ(shown(), (QStringList { "b", "c", "a" }));
    // A sort indicator section of -1 means no column has been chosen.
    EXPECT_EQ(view->outlineView->header()->sortIndicatorSection(), -1);

    // A click on the title column's header.
    QHeaderView* header = view->outlineView->header();
    // The view must be shown and sized, or the header has no geometry for the click to land on.
    view->resize(800, 600);
    view->show();
    // A point 10 px into the title section, halfway down the header.
    const QPoint title(header->sectionViewportPosition(0) + 10, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, title);
    EXPECT_EQ(shown(), (QStringList { "a", "b", "c" }));
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_TRUE(header->isSortIndicatorShown());
}

// What the engine and the downloads list post reaches the outline: counters of finished or fresh records are
// reset, cleared entries redraw their action, and the table is not rebuilt while the network is down.
TEST_F(OutlineActions, FollowsTheNotificationsOfTheEngineAndTheList)
{
    // The controller only reacts to the default center's posts after registering, and the test
    // unregisters at the end so no post reaches a destroyed controller.
    view->registeringForReceiveNotifications();
    const auto done = captured("done.mp4", DownloadItemStateCompleted);
    const auto paused = captured("paused.mp4", DownloadItemStateSuspended);
    const auto fresh = captured("fresh.mp4", DownloadItemStateNotStarted);
    NotificationCenter& center = NotificationCenter::defaultCenter();
    for (const auto& item : { done, paused, fresh })
        center.post(Notifications::ChangeDataForDownloadItem, item);
    // The completed record has all four counters reset from 10, 20, 30 and 40 to 0, so all four
    // add up to 0.
    EXPECT_EQ(done->receivedBytes + done->expectedBytes + done->receivedBytesOfSound + done->expectedBytesOfSound, 0);
    // The fresh record is checked on one picture counter and one sound counter.
    EXPECT_EQ(fresh->receivedBytes + fresh->expectedBytesOfSound, 0);
    EXPECT_EQ(paused->receivedBytes, 10) << "a suspended download keeps its resume point";

    // The spy is attached before the post, so every dataChanged emitted by the clear is counted.
    QSignalSpy changed(view->model(), &QAbstractItemModel::dataChanged);
    // The indexes are positions in allResources: 1 is the paused record (done is 0, fresh is 2),
    // while 42 is past the three records and -1 is negative, so the outline must get through both
    // without failing.
    center.post(Notifications::DownloadsListWasCleared,
        QVariantMap { { QStringLiteral("indexes"), QVariantList { qlonglong(1), qlonglong(42), qlonglong(-1) } } });
    const QModelIndex pausedAction = view->model()->indexOfNode(paused.get(), FoundResourcesModel::CurrentAction);
    bool redrawn = false;
    // A dataChanged whose top-left index is the paused row's action cell counts as a redraw of
    // that action.
    for (const QList<QVariant>& signal : std::as_const(changed))
        redrawn = redrawn || signal.at(0).toModelIndex() == pausedAction;
    EXPECT_TRUE(redrawn);

    const QModelIndex pageRow = view->model()->index(0, 0);
    // Appended to allResources without telling the model, so only a rebuild of the table can show
    // it as a fourth row.
    auto late = DownloadItem::create();
    late->parent = page;
    late->resourceUrl = QStringLiteral("https://cdn.example/late.mp4");
    late->filter = QStringLiteral("video");
    page->allResources.append(late);
    // While the network is forced down, the reload request leaves the three rows as they were.
    Reachability::setForcedOfflineForTesting(true);
    center.post(Notifications::ReloadTableInAdvancedMode);
    EXPECT_EQ(view->model()->rowCount(pageRow), 3);
    Reachability::setForcedOfflineForTesting(false);
    Reachability::setForcedOnlineForTesting(true);
    center.post(Notifications::ReloadTableInAdvancedMode);
    EXPECT_EQ(view->model()->rowCount(pageRow), 4);
    // The override is reset so later tests see the real network state.
    Reachability::setForcedOnlineForTesting(false);
    view->removingOfRegisteringNotifications();
}

// The preferences window closing with new choices reaches the web view already open.
TEST_F(OutlineActions, PreferencesTakeEffectOnTheOpenWebView)
{
    // A store file in the temporary directory, so the preferences written below touch no real user
    // settings.
    UserDefaults store(m_data.filePath(QStringLiteral("defaults.json")));
    RWUserDefaults::useStore(&store);
    view->registeringForReceiveNotifications();
    QWebEngineSettings* settings = view->webView->page()->settings();
    // Both directions are checked, so an attribute that is only ever set one way fails.
    for (const bool blocked : { false, true }) {
        RWUserDefaults::setCurrentUserPreferences(QVariantMap {
            { RWUserDefaults::kBlockPopupWindowKey, blocked }, { RWUserDefaults::kPluginsEnabledKey, blocked } });
        NotificationCenter::defaultCenter().post(Notifications::PluginsAvailabilityChanged);
        // Blocking pop-up windows turns off the page's ability to open windows, so the two values
        // are always opposite.
        EXPECT_EQ(settings->testAttribute(QWebEngineSettings::JavascriptCanOpenWindows), !blocked);
        EXPECT_EQ(settings->testAttribute(QWebEngineSettings::PluginsEnabled), blocked);
        EXPECT_TRUE(settings->testAttribute(QWebEngineSettings::JavascriptEnabled));
    }
    view->removingOfRegisteringNotifications();
    // The store is detached before it goes out of scope at the end of the test.
    RWUserDefaults::useStore(nullptr);
}

// A filter chosen while the address field is empty puts the page's address back, unescaped, and takes the
// focus from the field; a field with text keeps it.
TEST_F(OutlineActions, FilterChangeRefillsAnEmptyAddressField)
{
    QString field;
    int focusCleared = 0;
    // A separate host whose address field lives in field, so the test can see what the controller
    // writes and how often it clears the focus.
    AdvancedModeHost withField;
    withField.addressFieldText = [&] { return field; };
    withField.setAddressFieldText = [&](const QString& text) { field = text; };
    withField.lastEnteredUrl = [] { return QStringLiteral("https://videos.example.org/a%20b"); };
    withField.clearFirstResponder = [&] { ++focusCleared; };
    AdvancedModeViewController other(withField);
    // The field is empty, so choosing a filter fills it from the last entered address and clears
    // the focus once.
    other.selectFilter(FoundResourcesModel::FilterAudio);
    // Handed over as the page names it: the window decides what of it may show decoded.
    EXPECT_EQ(field, QStringLiteral("https://videos.example.org/a%20b"));
    EXPECT_EQ(focusCleared, 1);

    // With text in the field, the filter change neither overwrites it nor clears the focus again,
    // so the count stays at 1.
    field = QStringLiteral("typing");
    other.selectFilter(FoundResourcesModel::FilterAll);
    EXPECT_EQ(field, QStringLiteral("typing"));
    EXPECT_EQ(focusCleared, 1);
}

// The divider is taken up to 5 px beyond either side of its drawn line, stops 95 px from either end, and a
// taller window leaves the resource pane's height as it was.
TEST_F(OutlineActions, DividerGrabAreaReachesBeyondTheLineAndKeepsTheMinimums)
{
    view->resize(900, 700);
    view->show();
    QSplitter* split = view->splitView;
    auto* grab = view->findChild<QWidget*>(QStringLiteral("dividerGrabArea"));
    ASSERT_TRUE(grab);
    // Waits up to 5000 ms for the splitter to give the lower pane a height and for the grab strip
    // to appear.
    ASSERT_TRUE(rw::test::waitUntil([&] { return split->sizes().value(1) > 0 && grab->isVisible(); }, 5000));
    QSplitterHandle* handle = split->handle(1);
    auto divider = [&] {
        // The handle's contents rectangle is moved into splitter coordinates and then mapped into
        // the view, where the grab strip's geometry is measured.
        const QRect line = handle->contentsRect().translated(handle->pos());
        return QRect(split->mapTo(view.get(), line.topLeft()), line.size());
    };
    // With a 1 px line, the strip runs from 5 px above it to 5 px below, 11 px in all.
    EXPECT_EQ(divider().height(), 1);
    EXPECT_EQ(grab->geometry().top(), divider().top() - 5);
    EXPECT_EQ(grab->geometry().bottom(), divider().bottom() + 5);
    // A point 4 px off the line is answered by the strip, so the strip lies above the handle and
    // any other child there.
    EXPECT_EQ(view->childAt(QPoint(divider().center().x(), divider().top() - 4)), grab);
    EXPECT_EQ(view->childAt(QPoint(divider().center().x(), divider().bottom() + 4)), grab);

    // The move is built by hand so that it carries the held left button, which a drag needs
    // between the press and the release.
    auto drag = [&](int grabY, int by) {
        const QPoint from(grab->width() / 2, grabY);
        QTest::mousePress(grab, Qt::LeftButton, {}, from);
        const QPoint to = from + QPoint(0, by);
        QMouseEvent move(QEvent::MouseMove, to, grab->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(grab, &move);
        QTest::mouseRelease(grab, Qt::LeftButton, {}, from + QPoint(0, by));
    };
    const int upper = split->sizes().at(0);
    drag(1, -100); // taken 4 px above the line
    EXPECT_EQ(split->sizes().at(0), upper - 100);
    EXPECT_EQ(grab->geometry().top(), divider().top() - 5) << "the strip follows the divider";
    // Taken from the strip's bottom row, below the line; dragging 2000 px up goes past the top,
    // and the upper pane stops at its 95 px minimum.
    drag(grab->height() - 1, -2000);
    EXPECT_EQ(split->sizes().at(0), 95);
    // Row 5 of the strip is the line itself; 2000 px down hits the lower pane's 95 px minimum.
    drag(5, 2000);
    EXPECT_EQ(split->sizes().at(1), 95);

    // Moves the divider away from the minimum first, so the lower pane's height after the resize
    // is not simply held by its minimum.
    drag(5, -200);
    const int lower = split->sizes().at(1);
    // The window grows by 200 px; the lower pane keeps its height, so the whole growth goes to the
    // upper pane.
    view->resize(900, 900);
    EXPECT_EQ(split->sizes().at(1), lower);
    EXPECT_EQ(grab->geometry().top(), divider().top() - 5);
}

// The four filters sit in the middle of the bar however wide the window, and a click on one where it is drawn
// chooses it.
TEST_F(OutlineActions, FiltersSitInTheMiddleOfTheBarAndAnswerThere)
{
    // A narrow and a wide window, to check that the centring does not depend on width.
    for (const int width : { 640, 1590 }) {
        SCOPED_TRACE(width);
        view->resize(width, 700);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        SRScopeBar* bar = view->filterBar;
        // The bar may take its full width only after a later layout pass, so the button rectangles
        // are read once it has.
        ASSERT_TRUE(rw::test::waitUntil([&] { return bar->width() == width; }));
        const QList<QRect> buttons = bar->buttonRects(0);
        ASSERT_EQ(buttons.size(), 4);
        const int before = buttons.first().left();
        // The gap after the last button is measured to the bar's last pixel column, width minus 1,
        // like the gap before the first.
        const int after = bar->width() - 1 - buttons.last().right();
        // Centred with the spacing after the last button counted in, as the bar measures its run.
        EXPECT_LE(std::abs(before - after), 6) << before << " before, " << after << " after";

        for (const int filter : { FoundResourcesModel::FilterAudio, FoundResourcesModel::FilterAll }) {
            // Button 2 is the audio filter and button 0 is the all filter.
            const QPoint centre = buttons.at(filter == FoundResourcesModel::FilterAudio ? 2 : 0).center();
            // The pointer is moved over the button before the click, as a real click would be.
            QTest::mouseMove(bar, centre);
            QTest::mouseClick(bar, Qt::LeftButton, {}, centre);
            EXPECT_EQ(view->currentFilter(), filter);
        }
        // Resetting to video before the next width means both clicks there change the filter
        // again.
        view->selectFilter(FoundResourcesModel::FilterVideo);
    }
}

TEST_F(OutlineActions, ChosenFormatIsStoredPerFilterAndDrivesTheRow)
{
    const auto links = videoLinks();
    view->selectFilter(FoundResourcesModel::FilterVideo);
    FoundResourcesModel* model = view->model();
    // The links item is the first child of the page row, looked up in its type column, where the
    // format pop-up is offered.
    const QModelIndex row = model->index(0, FoundResourcesModel::ResourceType, model->index(0, 0));
    ASSERT_TRUE(row.isValid());
    EXPECT_TRUE(row.data(FoundResourcesModel::HasFormatsRole).toBool());

    int selected = -1;
    // formatMenu returns the entries, including headers and separators, and writes the position of
    // the entry in use into selected.
    const QList<FormatMenuEntry> menu = model->formatMenu(links, &selected);
    ASSERT_GE(selected, 0);
    EXPECT_EQ(model->chosenEntry(links), menu.at(selected).item);

    // Another format: stored under the video filter only, and the row's entry follows it.
    int other = -1;
    // Takes the last format entry that is not the current choice, so a change is always made.
    for (int i = 0; i < menu.size(); ++i)
        if (menu.at(i).kind == FormatMenuEntry::Kind::Format && i != selected)
            other = i;
    ASSERT_GE(other, 0);
    // The index used under the all filter is saved to check that a choice under the video filter
    // leaves it alone.
    const quint64 allBefore = links->selectedFormatIndex;
    view->buttonFormatResolutionClicked(links, other);
    EXPECT_EQ(links->selectedFormatIndexForVideo, quint64(other));
    EXPECT_EQ(links->selectedFormatIndex, allBefore);
    EXPECT_EQ(model->chosenEntry(links), menu.at(other).item);

    // The pop-up shows the choice checked; a header, a separator or a position past the menu is no choice.
    QMenu* popUp = view->formatMenuForItem(links);
    ASSERT_NE(popUp, nullptr);
    int checked = 0;
    for (QAction* action : popUp->actions())
        checked += action->isChecked() ? 1 : 0;
    EXPECT_EQ(checked, 1);
    // The test owns the returned menu and deletes it.
    delete popUp;
    // Header and separator entries are clicked on purpose; none of them may change the stored
    // choice.
    for (int i = 0; i < menu.size(); ++i) {
        if (menu.at(i).kind != FormatMenuEntry::Kind::Format)
            view->buttonFormatResolutionClicked(links, i);
    }
    // One past the last entry and -1 are both out of range and change nothing.
    view->buttonFormatResolutionClicked(links, int(menu.size()));
    view->buttonFormatResolutionClicked(links, -1);
    EXPECT_EQ(links->selectedFormatIndexForVideo, quint64(other));

    // The flash filter stores nothing.
    view->selectFilter(FoundResourcesModel::FilterFlash);
    view->buttonFormatResolutionClicked(links, other);
    EXPECT_EQ(links->selectedFormatIndexForVideo, quint64(other));
}

TEST_F(OutlineActions, RowActionFollowsAFailedConversion)
{
    const auto links = videoLinks();
    FoundResourcesModel* model = view->model();
    // The row's action follows the state of the entry chosen in its format menu, not the links
    // item's own state.
    const auto entry = model->chosenEntry(links);
    const QModelIndex action = model->index(0, FoundResourcesModel::CurrentAction, model->index(0, 0));
    ASSERT_TRUE(action.isValid());
    // While the chosen entry converts, the row shows the downloading title and its button is
    // disabled.
    entry->currentState = DownloadItemStateConvertingVideo;
    NotificationCenter::defaultCenter().post(Notifications::ChangeDataForDownloadItem, entry);
    EXPECT_EQ(action.data().toString(), Localizer::localizedStringForKey("btnTitleDownloading"));
    EXPECT_FALSE(action.data(FoundResourcesModel::ActionEnabledRole).toBool());

    // After the conversion is interrupted, the same row offers resume and enables its button.
    entry->currentState = DownloadItemStateConversionInterrupted;
    NotificationCenter::defaultCenter().post(Notifications::ChangeDataForDownloadItem, entry);
    EXPECT_EQ(action.data().toString(), Localizer::localizedStringForKey("btnTitleResume"));
    EXPECT_TRUE(action.data(FoundResourcesModel::ActionEnabledRole).toBool());
}

TEST_F(OutlineActions, RowButtonsReportTheirStatistics)
{
    // Item 0 is a queued video, item 1 a completed video and item 2 a completed sound, the only
    // one the video filter hides.
    for (int i = 0; i < 3; ++i) {
        auto item = DownloadItem::create();
        item->parent = page;
        item->resourceUrl = QStringLiteral("https://cdn.example.org/%1.mp4").arg(i);
        item->resourceType = QStringLiteral("mp4");
        item->filter = i == 2 ? QStringLiteral("audio") : QStringLiteral("video");
        item->totalExpectedBytes = 5000;
        // Queued and completed records start nothing, so no transfer leaves the test.
        item->currentState = i == 0 ? DownloadItemStateQueued : DownloadItemStateCompleted;
        page->allResources.append(item);
    }
    view->defineArrayOfFilteredResourcesWithRoot(page);
    view->selectFilter(FoundResourcesModel::FilterVideo);

    // A click on the page row sends one downloadAll event, with the domain taken from the page
    // address and a count of 3, all records under the page, though the video filter shows only
    // two.
    view->buttonDownloadClicked(page);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.at(0).first, QStringLiteral("downloadAll"));
    const StatisticsDictionary expectedAll { { QStringLiteral("domain"), QStringLiteral("videos.example.org") },
        { QStringLiteral("youtubePlaylist"), false }, { QStringLiteral("count"), quint64(3) },
        { QStringLiteral("filter"), QStringLiteral("video") } };
    EXPECT_EQ(events.at(0).second, expectedAll);

    // A click on a single row sends downloadURL with its size and type and marks the record as a
    // direct download.
    view->buttonDownloadClicked(page->allResources.first());
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events.at(1).first, QStringLiteral("downloadURL"));
    const StatisticsDictionary expectedOne { { QStringLiteral("domain"), QStringLiteral("videos.example.org") },
        { QStringLiteral("size"), qint64(5000) }, { QStringLiteral("type"), QStringLiteral("mp4") },
        { QStringLiteral("youtubePlaylist"), false } };
    EXPECT_EQ(events.at(1).second, expectedOne);
    EXPECT_TRUE(page->allResources.first()->isDirectDownload);

    // A row that the outline does not show (filtered out) does nothing.
    view->buttonDownloadClicked(page->allResources.last());
    EXPECT_EQ(events.size(), 2);
}

TEST_F(OutlineActions, StoppingAPlaylistCancelsItsQueueAndIdlesThePageOnTheMainThread)
{
    // A playlist address whose page is still receiving links, which turns the page row's button
    // into a stop button.
    page->pageUrl = QStringLiteral("https://www.youtube.com/playlist?list=PL0123456789");
    page->stateProcessingPlaylist = PlaylistProcessingReceivingLinks;
    page->queueReceiveLinks = OperationQueue::create(QStringLiteral("links"));
    std::atomic<bool> running { false };
    std::atomic<bool> cancelled { false };
    // The operation runs until it is cancelled, so the test can see whether stopping really
    // cancels the queue.
    page->queueReceiveLinks->addOperation([&](const Operation& operation) {
        running = true;
        while (!operation.isCancelled())
            QThread::yieldCurrentThread();
        cancelled = true;
    });
    // Waits until the operation is running, so the stop cancels live work, not an empty queue.
    ASSERT_TRUE(rw::test::waitUntil([&] { return running.load(); }));
    view->selectFilter(FoundResourcesModel::FilterVideo);
    // Row 0 of the top level is the page row, whose action is enabled while links arrive.
    const QModelIndex action = view->model()->index(0, FoundResourcesModel::CurrentAction);
    EXPECT_TRUE(action.data(FoundResourcesModel::ActionEnabledRole).toBool());

    view->buttonDownloadClicked(page);
    // Stop requested: the button is disabled until the extraction has really stopped.
    EXPECT_EQ(page->stateProcessingPlaylist, PlaylistProcessingStoppedByUser);
    // The page lets go of its queue at once; the operation itself ends on its own thread.
    EXPECT_FALSE(page->queueReceiveLinks);
    EXPECT_FALSE(view->model()
                     ->index(0, FoundResourcesModel::CurrentAction)
                     .data(FoundResourcesModel::ActionEnabledRole)
                     .toBool());
    // The idle state comes from the main thread's queue, after the operation ended.
    EXPECT_TRUE(rw::test::waitUntil([&] { return page->stateProcessingPlaylist == PlaylistProcessingIdle; }));
    EXPECT_TRUE(cancelled);
    // Stopping a playlist sends no statistics event.
    EXPECT_TRUE(events.isEmpty());
}

} // namespace

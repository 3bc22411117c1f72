// The single-video view: durations and button looks as tables, the format pop-up, the button following the
// chosen format's record, and a Download click that runs the chosen format to a finished file.
#include "controls/DSImageButton.h"
#include "controls/DSImagePopUpButton.h"
#include "engine/QueueTestFixture.h"
#include "engine/SegmentChain.h"
#include "model/Localizer.h"
#include "model/NotificationNames.h"
#include "support/FileChecks.h"
#include "support/TestHttpServer.h"
#include "window/OneVideoPresentation.h"
#include "window/OneVideoViewController.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace rw;
using namespace rw::test;

namespace {

// Tests compare against the localized text rather than the raw key, so they hold whatever wording
// the Localizer returns for each key.
QString text(const char* key)
{
    return Localizer::localizedStringForKey(QString::fromLatin1(key));
}

// Below an hour the text is m:ss and from an hour on it is h:mm:ss, with hours never rolled over:
// 3725 s is 1 h 2 min 5 s, giving "1:02:05", and 90000 s gives "25:00:00". Zero seconds gives
// empty text rather than "0:00".
TEST(OneVideoPresentation, DurationsReadAsAPlayerShowsThem)
{
    const std::pair<quint64, const char*> cases[] = { { 45, "0:45" }, { 59, "0:59" }, { 61, "1:01" }, { 600, "10:00" },
        { 3600, "1:00:00" }, { 3725, "1:02:05" }, { 90000, "25:00:00" }, { 0, "" } };
    // The seconds value is streamed into the failure message so a failing row names itself.
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ(formatDurationText(seconds), QString::fromLatin1(expected)) << seconds;
}

TEST(OneVideoPresentation, DownloadButtonFollowsTheFormatState)
{
    // Each row pairs an integer state with the expected title key and enabled flag. The function
    // returns keys, not localized text. Only the "Downloading" rows are disabled, and state 8
    // yields no look at all rather than a default one.
    const std::pair<int, std::optional<DownloadButtonLook>> cases[] = {
        { 0, DownloadButtonLook { QStringLiteral("btnTitleDownload"), true } },
        { 1, DownloadButtonLook { QStringLiteral("btnTitleDownloading"), false } },
        { 3, DownloadButtonLook { QStringLiteral("btnTitleDownloading"), false } },
        { 4, DownloadButtonLook { QStringLiteral("btnTitleDownloading"), false } },
        { 2, DownloadButtonLook { QStringLiteral("btnTitleQueued"), true } },
        { 7, DownloadButtonLook { QStringLiteral("btnTitleQueued"), true } },
        { 5, DownloadButtonLook { QStringLiteral("btnTitleResume"), true } },
        { 10, DownloadButtonLook { QStringLiteral("btnTitleResume"), true } },
        { 9, DownloadButtonLook { QStringLiteral("btnTitleShowInFinder"), true } },
        { 6, DownloadButtonLook { QStringLiteral("btnTitleResume"), true } },
        { 8, std::nullopt },
    };
    for (const auto& [state, look] : cases)
        EXPECT_EQ(downloadButtonLookForState(state), look) << state;
}

// Builds on EngineFixture, whose controller and delegate the view is wired to. It adds a local
// HTTP server whose URLs become the formats' resource URLs.
class OneVideoViewTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // The server must be listening before format() asks it for URLs; otherwise every resource
        // URL would point nowhere.
        ASSERT_TRUE(server.start());
        view
            = std::make_unique<OneVideoViewController>(OneVideoViewController::Dependencies { &controller, &delegate });
        // Registers the view for notifications before any test posts one. Without this, the
        // ChangeDataForDownloadItem and DownloadsListWasCleared posts below would never reach the
        // view.
        view->registeringForReceiveNotifications();
        view->resize(900, 520);
        // The view is shown so that focus, key clicks and the pop-up's list can work.
        view->show();
    }
    void TearDown() override
    {
        // The view is destroyed first, while the controller and delegate it holds pointers to
        // still exist.
        view.reset();
        EngineFixture::TearDown();
    }

    // Builds a video-links item under the fixture's page and registers it in page->allResources.
    // Its duration of 45 s is what reads "0:45". Its page URL carries a list parameter, which the
    // first view test expects to show as the part-of-playlist note.
    DownloadItemPtr container()
    {
        auto links = DownloadItem::create();
        links->resourceType = DownloadItem::kVideoLinksType;
        links->parent = page;
        links->pageUrl = QStringLiteral("https://www.example.org/watch?v=clip&list=PL123");
        links->pageTitle = QStringLiteral("Clip");
        links->duration = 45;
        page->allResources.append(links);
        return links;
    }

    // Adds one format under links, appended in call order to linksDownloadingVideos. Its URL path
    // is built from itag and type, so itag 22 with "mp4" becomes /clip-22.mp4, the route the
    // download tests register. A size of -1 stands for an unknown size.
    DownloadItemPtr format(const DownloadItemPtr& links, const QString& type, const QString& mime, quint64 height,
        quint64 itag, qint64 size)
    {
        auto child = DownloadItem::create();
        child->parent = links;
        child->resourceType = type;
        child->mimeType = mime;
        child->resolution = height;
        child->itag = itag;
        child->audioBitrate = 128;
        child->resourceTitle = QStringLiteral("Clip");
        child->totalExpectedBytes = size;
        child->expectedBytes = size;
        child->resourceUrl = server.url(QStringLiteral("/clip-%1.%2").arg(itag).arg(type)).toString();
        links->linksDownloadingVideos.append(child);
        return child;
    }

    // Yields an empty string when the button has no title, so comparisons fail instead of
    // dereferencing an empty optional.
    QString buttonTitle() const
    {
        const auto title = view->btnDownload->currentTitle();
        return title ? title->text : QString();
    }

    TestHttpServer server;
    std::unique_ptr<OneVideoViewController> view;
};

TEST_F(OneVideoViewTest, ShowsTheVideoAndStartsOnItsFirstFormat)
{
    const DownloadItemPtr links = container();
    const DownloadItemPtr hd = format(links, QStringLiteral("mp4"), QStringLiteral("video/mp4"), 720, 22, 2'500'000);
    format(links, QStringLiteral("m4a"), QStringLiteral("audio/mp4"), 0, 140, -1);
    view->updateViewInterfaceWithItem(links);

    EXPECT_EQ(view->lblVideoTitle->text(), QStringLiteral("Clip"));
    EXPECT_EQ(view->lblVideoDuration->text(), QStringLiteral("0:45"));
    EXPECT_TRUE(view->lblFileFound->text().contains(text("txtFileAsPartOfPlaylistEnd")));
    // The 720-line mp4 was added first and becomes the chosen format, so its size and the Download
    // title are what the labels show.
    EXPECT_EQ(view->chosenFormat(), hd);
    EXPECT_EQ(view->lblVideoSize->text(), delegate.stringFromSize(2'500'000));
    EXPECT_EQ(buttonTitle(), text("btnTitleDownload"));
    EXPECT_TRUE(view->btnDownload->isEnabled());

    // The audio entry has no known size: it reads "not available", never "-1 bytes".
    const int audio = view->btnFormatResolution->count() - 1;
    // Takes the last pop-up entry to be the m4a added second, whose expected size of -1 must be
    // shown as not available.
    view->buttonFormatResolutionClicked(audio);
    EXPECT_EQ(view->lblVideoSize->text(), text("notAvailable"));
}

TEST_F(OneVideoViewTest, VideoWithoutAnyFormatEntryOffersNoDownload)
{
    // webm below 1440 lines is never listed: the menu holds only its header.
    const DownloadItemPtr links = container();
    format(links, QStringLiteral("webm"), QStringLiteral("video/webm"), 720, 43, 1000);
    view->updateViewInterfaceWithItem(links);
    EXPECT_EQ(view->chosenFormat(), nullptr);
    EXPECT_FALSE(view->btnDownload->isEnabled());
    EXPECT_FALSE(view->btnFormatResolution->isEnabled());
    // Calls the handler directly, bypassing the disabled button, to check that the handler itself
    // starts nothing when there is no chosen format.
    view->buttonDownloadClicked();
    EXPECT_TRUE(delegate.downloadsList.isEmpty());
}

TEST_F(OneVideoViewTest, ButtonFollowsChangesOfTheChosenFormatOnly)
{
    const DownloadItemPtr links = container();
    const DownloadItemPtr hd = format(links, QStringLiteral("mp4"), QStringLiteral("video/mp4"), 720, 22, 1000);
    view->updateViewInterfaceWithItem(links);
    NotificationCenter& center = NotificationCenter::defaultCenter();

    // The same format of another video changes nothing.
    const DownloadItemPtr otherLinks = container();
    // Same itag and type as hd but under another links item. hd's own state changes too, yet
    // nothing is posted for hd, so the unchanged title shows the view reacted to neither.
    const DownloadItemPtr other = format(otherLinks, QStringLiteral("mp4"), QStringLiteral("video/mp4"), 720, 22, 1);
    other->currentState = DownloadItemStateSuspended;
    hd->currentState = DownloadItemStateSuspended;
    center.post(Notifications::ChangeDataForDownloadItem, other);
    EXPECT_EQ(buttonTitle(), text("btnTitleDownload"));

    // A copy of the chosen format under the same video does.
    const DownloadItemPtr copy = hd->copy();
    // A distinct object with hd's format and parent, so the view must match records by video and
    // format rather than by pointer.
    copy->parent = links;
    copy->currentState = DownloadItemStateSuspended;
    center.post(Notifications::ChangeDataForDownloadItem, copy);
    EXPECT_EQ(buttonTitle(), text("btnTitleResume"));

    // A conversion that failed while the button said "Downloading" offers to resume it.
    copy->currentState = DownloadItemStateConvertingVideo;
    center.post(Notifications::ChangeDataForDownloadItem, copy);
    // While converting, the button is disabled as for "Downloading".
    EXPECT_FALSE(view->btnDownload->isEnabled());
    copy->currentState = DownloadItemStateConversionInterrupted;
    center.post(Notifications::ChangeDataForDownloadItem, copy);
    EXPECT_EQ(buttonTitle(), text("btnTitleResume"));
    EXPECT_TRUE(view->btnDownload->isEnabled());

    // Clearing the list while the format downloads keeps the disabled "Downloading".
    hd->currentState = DownloadItemStateDownloading;
    center.post(Notifications::DownloadsListWasCleared);
    // value_or makes a missing title compare as empty text instead of throwing.
    EXPECT_EQ(view->btnDownload->currentTitle().value_or(AttributedTitle {}).text, text("btnTitleDownloading"));
    EXPECT_FALSE(view->btnDownload->isEnabled());
    // Cleared after it was reset: the button offers the download again and the counters start from zero.
    hd->currentState = DownloadItemStateNotStarted;
    hd->receivedBytes = 400;
    center.post(Notifications::DownloadsListWasCleared);
    EXPECT_EQ(buttonTitle(), text("btnTitleDownload"));
    // Clearing the list reset the chosen format's received-byte counter to zero.
    EXPECT_EQ(hd->receivedBytes.load(), 0);
}

TEST_F(OneVideoViewTest, ReturnPressesTheFocusedButtonOrOpensTheFocusedPopUp)
{
    const DownloadItemPtr links = container();
    format(links, QStringLiteral("mp4"), QStringLiteral("video/mp4"), 720, 22, 1000);
    format(links, QStringLiteral("mp4"), QStringLiteral("video/mp4"), 360, 18, 500);
    view->updateViewInterfaceWithItem(links);
    int pressed = 0;
    // Counts clicked emissions, so a Return that activated the button twice would be seen.
    QObject::connect(view->btnDownload, &QAbstractButton::clicked, view.get(), [&] { ++pressed; });

    view->btnDownload->setFocus();
    QTest::keyClick(view->btnDownload, Qt::Key_Return);
    // Waits rather than checks at once, in case the press is delivered through the event loop.
    EXPECT_TRUE(waitUntil([&] { return pressed == 1; }));

    view->btnFormatResolution->setFocus();
    QTest::keyClick(view->btnFormatResolution, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return view->btnFormatResolution->view()->isVisible(); }));
    // Closes the opened list so it does not outlive the test.
    view->btnFormatResolution->hidePopup();
}

TEST_F(OneVideoViewTest, DownloadRunsTheChosenFormatToAFinishedFile)
{
    // The 300000 filler bytes end in a distinct marker, so a truncated or shifted file fails the
    // byte comparison.
    const QByteArray media = QByteArray(300'000, 'v') + QByteArray("end of clip");
    Reply reply;
    reply.headers = { { "Content-Type", "video/mp4" } };
    reply.body = media;
    server.route("/clip-22.mp4", reply);
    const DownloadItemPtr links = container();
    // The expected size is media.size(), 300011 bytes, so the record's size matches what the
    // server sends.
    const DownloadItemPtr hd = format(links, QStringLiteral("mp4"), QStringLiteral("video/mp4"), 720, 22, media.size());
    format(links, QStringLiteral("mp4"), QStringLiteral("video/mp4"), 360, 18, 100);
    view->updateViewInterfaceWithItem(links);
    ASSERT_EQ(view->chosenFormat(), hd);

    // A real mouse click, so it only counts if the button is enabled and wired to the handler.
    QTest::mouseClick(view->btnDownload, Qt::LeftButton);
    EXPECT_TRUE(delegate.downloadsList.contains(hd));
    // The transfer gets up to 20 s; on timeout the state reached is printed.
    ASSERT_TRUE(waitUntil([&] { return hd->currentState.load() == DownloadItemStateCompleted; }, 20000))
        << hd->currentState.load();
    EXPECT_EQ(readAll(hd->pathToSavedFile), media);
    // Waits, as the title may switch to "Show in Finder" after the completed state is set.
    ASSERT_TRUE(waitUntil([&] { return buttonTitle() == text("btnTitleShowInFinder"); }));
    EXPECT_TRUE(view->btnDownload->isEnabled());
}

// Five downloads hold every slot and the chosen format waits for one. When the queue starts it, the button says so
// at once; a click on the button as it looked before changes nothing, and Resume while every slot is taken waits
// for a slot instead of opening a sixth transfer.
TEST_F(OneVideoViewTest, TheButtonFollowsTheRecordTheQueueStartsAndItsClicksNeverStartItTwice)
{
    // The server sends 32768 of the 131072 bytes and then stalls, keeping hd in the downloading
    // state with exactly kSent bytes on disk.
    constexpr qint64 kSent = 32 * 1024;
    Reply reply = Reply::ok(QByteArray(128 * 1024, 'v'), "video/mp4");
    reply.stallAfter = kSent;
    server.route("/clip-22.mp4", reply);
    const DownloadItemPtr links = container();
    const DownloadItemPtr hd = format(links, QStringLiteral("mp4"), QStringLiteral("video/mp4"), 720, 22, 128 * 1024);
    view->updateViewInterfaceWithItem(links);
    // Cancels hd's connections on every exit, including a failed ASSERT, so the stalled request
    // does not outlive the test.
    const auto cancel = qScopeGuard([&] { hd->cancelingAnyConnections(); });
    QList<DownloadItemPtr> others;
    for (int i = 0; i < 5; ++i) {
        others.append(item(QStringLiteral("other%1").arg(i)));
        controller.startDownloadOfItem(others.last());
    }
    // Counts only GETs for this format's file, so a second transfer of it shows up as an extra
    // request.
    const auto gets = [&] {
        QList<Request> found;
        for (const Request& request : server.requests())
            if (request.method == "GET" && request.path == "/clip-22.mp4")
                found.append(request);
        return found;
    };

    view->buttonDownloadClicked();
    // With all five slots busy the click can only queue the format.
    ASSERT_EQ(hd->currentState.load(), DownloadItemStateQueued);
    EXPECT_EQ(buttonTitle(), text("btnTitleQueued"));

    // A row is suspended and its slot goes to the chosen format.
    others.first()->currentState = DownloadItemStateSuspended;
    // Suspending a row alone frees nothing; the controller must be asked to start the next queued
    // item.
    controller.startDownloadOfNextItem();
    ASSERT_EQ(hd->currentState.load(), DownloadItemStateDownloading);
    EXPECT_FALSE(view->btnDownload->isEnabled());
    EXPECT_EQ(view->btnDownload->currentTitle().value_or(AttributedTitle {}).text, text("btnTitleDownloading"));
    // Waits until the file holds exactly the bytes sent before the stall.
    ASSERT_TRUE(waitUntil([&] { return sizeOfFileOnDisk(hd->pathToSavedFile) == kSent; }));
    // Kept to prove that later clicks reuse this package instead of creating another.
    const QString package = hd->pathToPackageOfDownload;

    view->buttonDownloadClicked();
    // Lets any deferred work from the click run before the checks, so a late second start would be
    // caught.
    drainMainQueue();
    EXPECT_EQ(hd->currentState.load(), DownloadItemStateDownloading);
    EXPECT_EQ(hd->pathToPackageOfDownload, package);
    EXPECT_EQ(gets().size(), 1);
    EXPECT_EQ(packagesBelow(downloadsFolder), QStringList { package });
    EXPECT_FALSE(view->btnDownload->isEnabled());

    // Suspended while the slot it had is taken again: Resume waits for a slot.
    controller.suspendDownloadForItem(hd);
    hd->currentState = DownloadItemStateSuspended;
    // The suspension must finish before the slot is handed back; otherwise its completion could
    // race the Resume below.
    ASSERT_TRUE(waitUntil([&] { return controller.suspensionsInProgress.isEmpty(); }));
    others.first()->currentState = DownloadItemStateDownloading;
    // Recomputes the title from hd's record, since the state was set directly and not posted.
    view->defineDownloadButtonTitleDependingOnItemState(hd);
    ASSERT_EQ(buttonTitle(), text("btnTitleResume"));
    view->buttonDownloadClicked();
    EXPECT_EQ(hd->currentState.load(), DownloadItemStateQueuedForResume);
    EXPECT_EQ(buttonTitle(), text("btnTitleQueued"));
    // Still five active: the Resume waits instead of opening a sixth transfer.
    EXPECT_EQ(delegate.currentlyNumberOfActive(), 5u);
    drainMainQueue();
    EXPECT_EQ(gets().size(), 1);

    // When a slot frees, it goes on from its bytes in the same package.
    others.at(1)->currentState = DownloadItemStateSuspended;
    controller.startDownloadOfNextItem();
    ASSERT_TRUE(waitUntil([&] { return gets().size() == 2; }));
    // The resumed request asks for "bytes=32768-", continuing after the bytes already written.
    EXPECT_EQ(gets().last().header("Range"), "bytes=" + QByteArray::number(kSent) + "-");
    EXPECT_EQ(hd->pathToPackageOfDownload, package);
    EXPECT_EQ(packagesBelow(downloadsFolder), QStringList { package });
    EXPECT_FALSE(view->btnDownload->isEnabled());
}

// A longer title on a disabled button ("Downloading" after "Queued") gets the room it needs.
TEST_F(OneVideoViewTest, TheButtonIsAsWideAsTheTitleItShows)
{
    // Measures the width with the longer title first. The shorter title must shrink the hint, and
    // the longer title with the other flag value must restore exactly that width, so the width
    // follows the text whatever the flag.
    view->applyButtonTitle(text("btnTitleDownloading"), true);
    const int wide = view->btnDownload->sizeHint().width();
    view->applyButtonTitle(text("btnTitleQueued"), true);
    ASSERT_LT(view->btnDownload->sizeHint().width(), wide);
    view->applyButtonTitle(text("btnTitleDownloading"), false);
    EXPECT_EQ(view->btnDownload->sizeHint().width(), wide);
    EXPECT_EQ(view->btnDownload->currentTitle().value_or(AttributedTitle {}).text, text("btnTitleDownloading"));
}

} // namespace

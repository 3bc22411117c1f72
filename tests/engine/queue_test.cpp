/*
 * Tests the download queue. At most five records transfer at once. Any others wait as Queued or
 * QueuedForResume, depending on whether their state and package allow a resume, and a freed slot
 * goes to the oldest waiting record. The tests also cover the entry points for one or several
 * resources, which create the page folder, along with refreshing expired addresses, the question
 * about large webm downloads, refusal for lack of space, the relaunch notification and completion
 * on the main thread. Slots are freed by setting an active record's state by hand and then calling
 * startDownloadOfNextItem. The last two tests use a local server whose replies stall after a set
 * number of bytes, so real transfers stay open while a record is asked for again.
 */
#include "QueueTestFixture.h"

#include "engine/FreeSpace.h"
#include "engine/SegmentChain.h"
#include "model/Localizer.h"
#include "model/Utility.h"
#include "support/FileChecks.h"
#include "support/PackageFixtures.h"
#include "support/TestHttpServer.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <thread>

using namespace rw;
using namespace rw::test;

namespace {

// Adds helpers for filling the slots, giving a record a package, and making a record's address
// expired.
class DownloadQueueTest : public EngineFixture
{
protected:
    // Starts n fresh records, each taking a slot.
    QList<DownloadItemPtr> fillSlots(int n = 5)
    {
        QList<DownloadItemPtr> started;
        for (int i = 0; i < n; ++i) {
            DownloadItemPtr record = item(QStringLiteral("active%1").arg(i));
            // With the default n of 5 every slot is taken, so any later start has to queue.
            controller.startDownloadOfItem(record);
            started.append(record);
        }
        return started;
    }

    // A package folder for record inside the page folder, as an earlier launch leaves it.
    void givePackage(const DownloadItemPtr& record)
    {
        // The folder is named after the title with ".rw" appended, directly inside the page
        // folder.
        ASSERT_TRUE(giveOwnPackage(
            *record, QDir(page->loadingFolderPath).filePath(record->resourceTitle + QStringLiteral(".rw"))));
    }

    // An expired first-site stream address whose page is served (with nothing to find) by server.
    void makeExpired(const DownloadItemPtr& record, const TestHttpServer& server)
    {
        // The address carries an expire parameter that the queue is meant to treat as past. The
        // refresh then fetches pageUrl from the local server, finds nothing, and eventually clears
        // updatingLink.
        record->resourceUrl = QStringLiteral("http://127.0.0.1:1/videoplayback?expire=1000&id=1");
        record->pageUrl = server.url(QStringLiteral("/watch")).toString();
    }
};

TEST_F(DownloadQueueTest, FiveSlotsThenQueueAndTheOldestWaitingStartsFirst)
{
    const QList<DownloadItemPtr> active = fillSlots();
    for (const auto& record : active)
        EXPECT_EQ(record->currentState, DownloadItemStateDownloading);

    // Started once all five slots are full, these three records must queue.
    DownloadItemPtr older = item(QStringLiteral("older"));
    DownloadItemPtr newer = item(QStringLiteral("newer"));
    DownloadItemPtr suspended = item(QStringLiteral("suspended"), DownloadItemStateSuspended);
    controller.startDownloadOfItem(older);
    controller.startDownloadOfItem(newer);
    controller.startDownloadOfItem(suspended);
    EXPECT_EQ(older->currentState, DownloadItemStateQueued);
    EXPECT_EQ(newer->currentState, DownloadItemStateQueued);
    // A suspended record waits to resume, not to start over.
    EXPECT_EQ(suspended->currentState, DownloadItemStateQueuedForResume);
    // Each newly queued record goes to the front of the list, so the last one started comes first.
    EXPECT_EQ(delegate.downloadsList.first(), suspended);
    // Waiting records do not count as active.
    EXPECT_EQ(delegate.currentlyNumberOfActive(), 5u);

    active.at(2)->currentState = DownloadItemStateCompleted;
    // Completing a record by hand frees a slot, and the next start picks the oldest waiting record
    // ("older") over "newer".
    controller.startDownloadOfNextItem();
    EXPECT_EQ(older->currentState, DownloadItemStateDownloading);
    EXPECT_EQ(newer->currentState, DownloadItemStateQueued);
    EXPECT_EQ(delegate.currentlyNumberOfActive(), 5u);
}

TEST_F(DownloadQueueTest, BusySlotsQueueForResumptionOnlyWhatCanResume)
{
    struct Case
    {
        int state;
        bool package;
        int queuedAs;
    };
    // NotStarted and Completed records always queue to start over. Suspended records always queue
    // to resume, with or without a package. StoppedByError and ConversionInterrupted records queue
    // to resume only when a package exists.
    const Case cases[] = {
        { DownloadItemStateNotStarted, false, DownloadItemStateQueued },
        { DownloadItemStateCompleted, false, DownloadItemStateQueued },
        { DownloadItemStateSuspended, false, DownloadItemStateQueuedForResume },
        { DownloadItemStateSuspended, true, DownloadItemStateQueuedForResume },
        // Stopped by an error or in an interrupted conversion: what is on disk is kept for the resume.
        { DownloadItemStateStoppedByError, true, DownloadItemStateQueuedForResume },
        { DownloadItemStateStoppedByError, false, DownloadItemStateQueued },
        { DownloadItemStateConversionInterrupted, true, DownloadItemStateQueuedForResume },
        { DownloadItemStateConversionInterrupted, false, DownloadItemStateQueued },
    };
    fillSlots();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " package " << c.package);
        DownloadItemPtr record = item(QStringLiteral("case%1").arg(n++), c.state);
        if (c.package)
            givePackage(record);
        // Captured beforehand, so the checks show that queuing neither moves nor clears the
        // package.
        const QString package = record->pathToPackageOfDownload;
        controller.startDownloadOfItem(record);
        EXPECT_EQ(record->currentState, c.queuedAs);
        EXPECT_EQ(record->pathToPackageOfDownload, package);
        EXPECT_EQ(delegate.downloadsList.first(), record);
        // The record gets a download session even while it only waits.
        EXPECT_TRUE(record->currentDownloadSession);
    }
}

// Asked for again while it waits (the single-video view's "Queued" button), it still waits to re-run its
// conversion.
TEST_F(DownloadQueueTest, InterruptedConversionQueuedWithPackageIsNotRelaunchedWhenASlotFrees)
{
    const QList<DownloadItemPtr> active = fillSlots();
    for (const bool askedAgain : { false, true }) {
        SCOPED_TRACE(askedAgain ? "asked for again while waiting" : "asked for once");
        // Each pass makes the first slot active again, so the record has to queue.
        active.first()->currentState = DownloadItemStateDownloading;
        DownloadItemPtr record
            = item(QStringLiteral("converting%1").arg(int(askedAgain)), DownloadItemStateConversionInterrupted, false);
        givePackage(record);
        const QString package = record->pathToPackageOfDownload;
        controller.startDownloadOfItem(record);
        ASSERT_EQ(record->currentState, DownloadItemStateQueuedForResume);
        if (askedAgain) {
            controller.startDownloadOfItem(record);
            ASSERT_EQ(record->currentState, DownloadItemStateQueuedForResume);
        }

        // Suspending the first record frees its slot for the waiting record.
        active.first()->currentState = DownloadItemStateSuspended;
        controller.startDownloadOfNextItem();
        // Runs what was posted to the main queue, so whatever the freed slot triggers happens
        // before the checks.
        drainMainQueue();
        // The conversion is run again in the same package; a relaunch would have made a new one and state 1.
        EXPECT_NE(record->currentState, DownloadItemStateQueuedForResume);
        EXPECT_NE(record->currentState, DownloadItemStateDownloading);
        EXPECT_EQ(record->pathToPackageOfDownload, package);
        EXPECT_TRUE(QFileInfo(package).isDir());
    }
}

TEST_F(DownloadQueueTest, ExpiredAddressStopsTheScanAndRefreshesOnlyThatRecord)
{
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    const QList<DownloadItemPtr> active = fillSlots();
    DownloadItemPtr first = item(QStringLiteral("first"));
    DownloadItemPtr expired = item(QStringLiteral("expired"), DownloadItemStateSuspended);
    DownloadItemPtr last = item(QStringLiteral("last"));
    controller.startDownloadOfItem(first);
    controller.startDownloadOfItem(expired);
    controller.startDownloadOfItem(last);
    // Expired after it has been queued, so only its waiting state knows about the expired address.
    makeExpired(expired, server);
    ASSERT_EQ(expired->currentState, DownloadItemStateQueuedForResume);

    // Two slots free: the oldest waiting record starts, the expired one is refreshed and the scan stops.
    active.at(0)->currentState = DownloadItemStateCompleted;
    active.at(1)->currentState = DownloadItemStateCompleted;
    controller.startDownloadOfNextItem();
    EXPECT_EQ(first->currentState, DownloadItemStateDownloading);
    EXPECT_TRUE(expired->updatingLink);
    EXPECT_EQ(expired->currentState, DownloadItemStateQueuedForResume);
    EXPECT_EQ(last->currentState, DownloadItemStateQueued);
    // Lets the refresh finish while this test's server still serves the page.
    waitUntil([&] { return !expired->updatingLink; });
}

TEST_F(DownloadQueueTest, LargeWebmAsksOnceAndTheAnswerIsStoredWhateverTheButton)
{
    struct Case
    {
        quint64 resolution;
        bool asks;
    };
    // 2160 is the threshold: 2159 starts without a question, while 2160 and 4320 each ask once.
    for (const Case c : { Case { 2159, false }, Case { 2160, true }, Case { 4320, true } }) {
        SCOPED_TRACE(c.resolution);
        alerts->asked.clear();
        DownloadItemPtr record = item(QStringLiteral("webm%1").arg(c.resolution));
        record->resourceType = QStringLiteral("webm");
        record->resolution = c.resolution;
        // The second button with the box left unticked goes ahead, so each record starts.
        alerts->answers = { Alerts::Answer { Alerts::SecondButton, false } };
        controller.startDownloadOfItem(record);
        EXPECT_EQ(alerts->asked.size(), c.asks ? 1 : 0);
        EXPECT_EQ(record->currentState, DownloadItemStateDownloading);
    }
    EXPECT_EQ(alerts->asked.first().suppressionKey, QStringLiteral("DontAskAgainChooseDownloadFormat"));

    // "Choose another format" with the box ticked: not started, and never asked again.
    alerts->asked.clear();
    DownloadItemPtr declined = item(QStringLiteral("declined"));
    declined->resourceType = QStringLiteral("webm");
    declined->resolution = 2160;
    // The first button with the box ticked, so the answer is stored and the question is not asked
    // again.
    alerts->answers = { Alerts::Answer { Alerts::FirstButton, true } };
    controller.startDownloadOfItem(declined);
    EXPECT_EQ(declined->currentState, DownloadItemStateNotStarted);
    EXPECT_FALSE(delegate.downloadsList.contains(declined));
    EXPECT_TRUE(RWUserDefaults::optionDontAskAgainForKey(QStringLiteral("DontAskAgainChooseDownloadFormat")));
    // The second start neither asks nor stops, so the single question from the first start is all
    // that was asked, and the record starts.
    controller.startDownloadOfItem(declined);
    EXPECT_EQ(alerts->asked.size(), 1);
    EXPECT_EQ(declined->currentState, DownloadItemStateDownloading);
}

TEST_F(DownloadQueueTest, RestartingAListedFinishedRecordKeepsItsCopyInPlace)
{
    DownloadItemPtr finished = item(QStringLiteral("finished"), DownloadItemStateCompleted);
    DownloadItemPtr other = item(QStringLiteral("other"), DownloadItemStateCompleted);
    // Before the restart the list is other, finished.
    delegate.downloadsList = { other, finished };

    controller.startDownloadOfItem(finished);
    ASSERT_EQ(delegate.downloadsList.size(), 3);
    // After the restart the list is finished, other, copy. The restarted record moves to the
    // front, and the Completed copy fills its former place, which is now index 2.
    EXPECT_EQ(delegate.downloadsList.at(0), finished);
    EXPECT_EQ(finished->currentState, DownloadItemStateDownloading);
    EXPECT_EQ(delegate.downloadsList.at(1), other);
    const DownloadItemPtr copy = delegate.downloadsList.at(2);
    EXPECT_NE(copy, finished);
    EXPECT_EQ(copy->resourceTitle, finished->resourceTitle);
    EXPECT_EQ(copy->currentState, DownloadItemStateCompleted);
}

TEST_F(DownloadQueueTest, AQueuedRecordAskedForAgainIsStartedWithoutACopy)
{
    // With no slots filled, a record in either waiting state that is asked for again starts on the
    // spot.
    for (const int state : { DownloadItemStateQueued, DownloadItemStateQueuedForResume }) {
        SCOPED_TRACE(state);
        delegate.downloadsList.clear();
        DownloadItemPtr waiting = item(QStringLiteral("waiting%1").arg(state), state);
        givePackage(waiting);
        delegate.downloadsList.append(waiting);

        controller.startDownloadOfItem(waiting);
        controller.startDownloadOfNextItem();
        // The list still holds only the one record, so no copy was added.
        EXPECT_EQ(delegate.downloadsList, QList<DownloadItemPtr> { waiting });
    }
    delegate.downloadsList.clear();
    DownloadItemPtr queued = item(QStringLiteral("queued"), DownloadItemStateQueued);
    delegate.downloadsList.append(queued);
    controller.startDownloadOfItem(queued);
    EXPECT_EQ(queued->currentState.load(), DownloadItemStateDownloading);
    EXPECT_EQ(delegate.downloadsList, QList<DownloadItemPtr> { queued });
}

TEST_F(DownloadQueueTest, ARecordIsListedOnceWhateverPathStartsIt)
{
    DownloadItemPtr refreshing = item(QStringLiteral("refreshing"));
    // While its address is being refreshed, a start lists the record but leaves it NotStarted.
    refreshing->updatingLink = true;
    controller.startDownloadOfItem(refreshing);
    EXPECT_EQ(refreshing->currentState, DownloadItemStateNotStarted);
    EXPECT_EQ(delegate.downloadsList, QList<DownloadItemPtr> { refreshing });

    fillSlots();
    DownloadItemPtr suspended = item(QStringLiteral("suspended"), DownloadItemStateSuspended);
    delegate.downloadsList.append(suspended);
    // With all slots full, both records now queue, and each must still appear once.
    controller.startDownloadOfItem(suspended);
    controller.startDownloadOfItem(refreshing);
    EXPECT_EQ(delegate.downloadsList.count(suspended), 1);
    EXPECT_EQ(delegate.downloadsList.count(refreshing), 1);
    EXPECT_EQ(delegate.downloadsList.first(), refreshing);
    // Seven entries: refreshing, the five active records and suspended.
    EXPECT_EQ(delegate.downloadsList.size(), 7);
}

TEST_F(DownloadQueueTest, RelaunchNotificationStartsTheRecordAgainFromNothing)
{
    DownloadItemPtr record = item(QStringLiteral("relaunched"), DownloadItemStateSuspended);
    givePackage(record);
    const QString package = record->pathToPackageOfDownload;
    record->partReceivedBytes = 1234;
    delegate.downloadsList = { item(QStringLiteral("newer"), DownloadItemStateCompleted), record };

    // Handled after posting, so the test waits for the record to start instead of checking at
    // once.
    NotificationCenter::defaultCenter().post(QStringLiteral("RelaunchingItemDownloads"), record);
    ASSERT_TRUE(waitUntil([&] { return record->currentState == DownloadItemStateDownloading; }));
    // The old package is removed and the byte count is reset, so the download starts over.
    EXPECT_FALSE(QFileInfo::exists(package));
    EXPECT_EQ(record->partReceivedBytes, 0);
    // Moved from the second place to the front, not added a second time.
    EXPECT_EQ(delegate.downloadsList.first(), record);
    EXPECT_EQ(delegate.downloadsList.count(record), 1);
}

TEST_F(DownloadQueueTest, SavedRecordIsFinishedOnTheMainThreadAndTheNextOneStarts)
{
    const QList<DownloadItemPtr> active = fillSlots();
    DownloadItemPtr waiting = item(QStringLiteral("waiting"));
    controller.startDownloadOfItem(waiting);
    ASSERT_EQ(waiting->currentState, DownloadItemStateQueued);

    const DownloadItemPtr done = active.first();
    givePackage(done);
    // A second copy of the same title: the notice names this copy's own file.
    done->pathToSavedFile = QDir(done->pathToPackageOfDownload).filePath(QStringLiteral("active01.mp4"));
    QFile file(done->pathToSavedFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Ten bytes, matching both totals below, so the file counts as complete.
    file.write("0123456789");
    file.close();
    done->totalExpectedBytes = 10;
    done->receivedBytes = 10;
    // Leftover progress that the completion must clear.
    done->partReceivedBytes = 5;
    done->numOfSegment = 3;
    done->savedUpData = "left";
    done->currentState = DownloadItemStateCompleted;

    // Called from another thread. The test then waits for the work done on the main thread, which
    // frees the slot and starts the waiting record.
    std::thread saver([&] { controller.resourceDataWasSaved(done); });
    saver.join();
    ASSERT_TRUE(waitUntil([&] { return waiting->currentState == DownloadItemStateDownloading; }));
    EXPECT_EQ(done->receivedBytes, 0);
    EXPECT_EQ(done->partReceivedBytes, 0);
    EXPECT_EQ(done->numOfSegment, 0u);
    EXPECT_TRUE(done->savedUpData.isEmpty());
    EXPECT_TRUE(done->fileWasDeleted);

    // Persisted, and the user is told where the file is.
    bool persisted = false;
    // An empty list stands in when nothing is stored.
    for (const QVariant& entry : RWUserDefaults::downloadsList().value_or(QVariantList()))
        persisted |= entry.toMap().value(QStringLiteral("ResourceTitle")).toString() == done->resourceTitle;
    EXPECT_TRUE(persisted);
    ASSERT_EQ(notifier->notices.size(), 1);
    // The notice names this copy's own file, "active01.mp4", in curly quotes.
    EXPECT_TRUE(notifier->notices.first().body.contains(QStringLiteral("“active01.mp4”")));
    EXPECT_TRUE(QFileInfo::exists(done->getPathToSavedFileForItem()));
}

TEST_F(DownloadQueueTest, OneResourceGoesIntoAPageFolderThatTheTitleCannotEscape)
{
    struct Case
    {
        QString pageTitle;
        QString folderName;
    };
    const QString longTitle(140, QLatin1Char('x'));
    // A plain title is kept as the folder name. The climbing and slash titles are checked only for
    // staying inside the downloads folder. 140 x's are cut to 127 and followed by "...", which
    // makes 130 characters.
    const Case cases[] = {
        { QStringLiteral("My Page"), QStringLiteral("My Page") },
        { QStringLiteral("../../etc"), QString() },
        { QStringLiteral("a/b"), QString() },
        { longTitle, QString(127, QLatin1Char('x')) + QStringLiteral("...") },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.pageTitle));
        page->pageTitle = c.pageTitle;
        // Preset to true so the check shows that each start resets it.
        page->alertAboutDeleteAlreadyShown = true;
        DownloadItemPtr record = item(QStringLiteral("one%1").arg(n++));
        controller.downloadingOneResource(record);
        EXPECT_EQ(record->currentState, DownloadItemStateDownloading);
        EXPECT_FALSE(page->alertAboutDeleteAlreadyShown);
        EXPECT_TRUE(Utility::isPathInside(page->loadingFolderPath, downloadsFolder))
            << qPrintable(page->loadingFolderPath);
        EXPECT_TRUE(QFileInfo(page->loadingFolderPath).isDir());
        if (!c.folderName.isEmpty()) {
            EXPECT_EQ(QFileInfo(page->loadingFolderPath).fileName(), c.folderName);
        }
    }
}

TEST_F(DownloadQueueTest, FolderPanelReplacesTheDownloadsFolderOnlyWhenConfirmed)
{
    // With the ask-where-to-save option on, each one-resource start opens the folder panel.
    setPreferences({ { RWUserDefaults::kAskWhereSaveFileKey, true } });
    const QString chosen = dir.filePath(QStringLiteral("Chosen"));
    ASSERT_TRUE(QDir().mkpath(chosen));

    // The scripted panel answer; the page folder "Page" is then made inside the chosen folder.
    alerts->chosenFolder = chosen;
    controller.downloadingOneResource(item(QStringLiteral("chosen")));
    EXPECT_EQ(page->loadingFolderPath, QDir(chosen).filePath(QStringLiteral("Page")));
    // The panel opens at the configured downloads folder.
    EXPECT_EQ(alerts->folderPanelStart, QStringList({ downloadsFolder }));

    alerts->chosenFolder.clear(); // cancelled
    controller.downloadingOneResource(item(QStringLiteral("cancelled")));
    // A cancelled panel falls back to the configured downloads folder.
    EXPECT_EQ(page->loadingFolderPath, QDir(downloadsFolder).filePath(QStringLiteral("Page")));

    // A record without a page (read back from the stored list) was placed once already: it starts in the downloads
    // folder without a panel.
    alerts->folderPanelStart.clear();
    // Built without a page, as a record read back from the stored list is.
    DownloadItemPtr orphan = DownloadItem::create();
    orphan->resourceUrl = QStringLiteral("http://media.example.org/orphan.mp4");
    orphan->rtmpInfo.insert(QStringLiteral("app"), QStringLiteral("live"));
    controller.downloadingOneResource(orphan);
    EXPECT_EQ(orphan->currentState, DownloadItemStateDownloading);
    EXPECT_TRUE(delegate.downloadsList.contains(orphan));
    EXPECT_EQ(orphan->getPathToFolderOfDownloads(), downloadsFolder);
    EXPECT_TRUE(alerts->folderPanelStart.isEmpty());
}

TEST_F(DownloadQueueTest, AStartRefusedForWantOfSpaceLeavesNothingAndSaysToStartAgain)
{
    // The disk has room for nothing.
    FreeSpace::setProbeForTesting([](const QString&) { return std::optional<qint64>(0); });
    // Restores the real free-space probe when the test ends, even if an assertion returns early.
    const auto realProbe = qScopeGuard([] { FreeSpace::setProbeForTesting({}); });
    page->pageTitle = QStringLiteral("Fresh Page");
    const QString pageFolder = QDir(downloadsFolder).filePath(QStringLiteral("Fresh Page"));
    const auto start = [&](const char* how) {
        DownloadItemPtr record = item(QString::fromLatin1(how));
        // 1000 expected bytes against 0 free bytes, so the start is refused.
        record->totalExpectedBytes = 1000;
        // Runs the same refusal through both entry points: one resource, and several resources.
        if (QByteArray(how) == "one")
            controller.downloadingOneResource(record);
        else
            controller.downloadingMultipleResources({ record }, page, 0);
        return record;
    };
    for (const char* how : { "one", "many" }) {
        SCOPED_TRACE(how);
        alerts->asked.clear();
        const DownloadItemPtr record = start(how);
        EXPECT_EQ(record->currentState.load(), DownloadItemStateNotStarted);
        EXPECT_FALSE(delegate.downloadsList.contains(record));
        // Nothing is listed to resume: the alert must not ask for that, and no empty folder is left.
        ASSERT_EQ(alerts->asked.size(), 1);
        EXPECT_EQ(alerts->asked.first().message, Localizer::localizedStringForKey("alertNoFreeSpaceMessage"));
        EXPECT_FALSE(alerts->asked.first().informativeText.contains(QLatin1String("resume")))
            << qPrintable(alerts->asked.first().informativeText);
        EXPECT_TRUE(alerts->asked.first().informativeText.contains(QLatin1String("start the download again")))
            << qPrintable(alerts->asked.first().informativeText);
        // A refused start leaves no page folder behind.
        EXPECT_FALSE(QFileInfo::exists(pageFolder));
    }

    // With room again, the same start goes ahead into the page folder.
    FreeSpace::setProbeForTesting({});
    const DownloadItemPtr record = start("one");
    EXPECT_EQ(record->currentState.load(), DownloadItemStateDownloading);
    EXPECT_EQ(page->loadingFolderPath, pageFolder);
    EXPECT_TRUE(QFileInfo(pageFolder).isDir());
}

TEST_F(DownloadQueueTest, SeveralResourcesStartInOrderAndExpiredOnesAreRefreshedFirst)
{
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    page->pageTitle = QStringLiteral("Many");
    DownloadItemPtr a = item(QStringLiteral("a"));
    DownloadItemPtr expired = item(QStringLiteral("expired"));
    makeExpired(expired, server);
    DownloadItemPtr b = item(QStringLiteral("b"));
    // Set beforehand so the check shows that the start clears it.
    a->isDirectDownload = true;

    controller.downloadingMultipleResources({ a, expired, b }, page, 0);
    EXPECT_EQ(page->loadingFolderPath, QDir(downloadsFolder).filePath(QStringLiteral("Many")));
    EXPECT_EQ(a->currentState, DownloadItemStateDownloading);
    EXPECT_EQ(b->currentState, DownloadItemStateDownloading);
    EXPECT_FALSE(a->isDirectDownload);
    // The expired record is refreshed instead of started, while a and b both start.
    EXPECT_TRUE(expired->updatingLink);
    // Listed order after the start: b, a, expired.
    EXPECT_EQ(titles(), (QStringList { "b.mp4", "a.mp4", "expired.mp4" }));
    waitUntil([&] { return !expired->updatingLink; });
}

// Every way of starting a record asked again for one that already downloads, waits in the queue or waits to
// resume: against real transfers that stay open (each answer sends its first bytes and then nothing), none of
// them opens a second transfer, restarts from nothing or makes a second package, and five transfers at most run.
// The user moves on while a record waits for a slot, and its page goes: the record keeps the page's folder, for the
// package it is stored with at a quit and for the package its start makes, never the downloads folder's root.
TEST_F(DownloadQueueTest, ARecordWaitingForASlotKeepsItsPageFolderWhenThePageGoes)
{
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    // A 64 KiB body that stalls after 1024 bytes, so this record's transfer stays open once it
    // starts.
    Reply reply = Reply::ok(QByteArray(64 * 1024, 'x'), "video/mp4");
    reply.stallAfter = 1024;
    server.route("/media/waiting.mp4", reply);
    const QList<DownloadItemPtr> active = fillSlots();
    const DownloadItemPtr waiting = item(QStringLiteral("waiting"), DownloadItemStateNotStarted, false);
    // Cancels the record's connections when the test ends, so the stalled transfer does not
    // outlive the server.
    const auto cancel = qScopeGuard([&] { waiting->cancelingAnyConnections(); });
    waiting->resourceUrl = server.url(QStringLiteral("/media/waiting.mp4")).toString();
    controller.downloadingOneResource(waiting);
    ASSERT_EQ(waiting->currentState.load(), DownloadItemStateQueued);
    const QString pageFolder = QDir(downloadsFolder).filePath(QStringLiteral("Page"));

    // The fixture's page was its last owner: once reset, the weak pointer expires.
    const std::weak_ptr<DownloadRootItem> left = page;
    page.reset();
    ASSERT_TRUE(left.expired());
    const QString stored
        = waiting->dictionaryRepresentation().value(QStringLiteral("PathToPackageOfDownload")).toString();
    // The package stored for the record still lies in the page folder "Page", although the page is
    // gone.
    EXPECT_EQ(QFileInfo(stored).path(), pageFolder) << qPrintable(stored);

    active.at(0)->currentState = DownloadItemStateCompleted;
    controller.startDownloadOfNextItem();
    ASSERT_EQ(waiting->currentState.load(), DownloadItemStateDownloading);
    EXPECT_EQ(QFileInfo(waiting->pathToPackageOfDownload).path(), pageFolder)
        << qPrintable(waiting->pathToPackageOfDownload);
    EXPECT_TRUE(waiting->ownsPackage());
    // Only the page folder exists below the downloads folder, with no package at its root.
    EXPECT_EQ(entriesOf(downloadsFolder), QSet<QString> { QStringLiteral("Page") });
}

TEST_F(DownloadQueueTest, ARecordDownloadingQueuedOrWaitingIsNeverStartedTwice)
{
    // Each reply holds a 256 KiB body, sends 64 KiB and then stalls. The resuming record already
    // has 1000 bytes on disk.
    constexpr qint64 kBody = 256 * 1024;
    constexpr qint64 kSent = 64 * 1024;
    constexpr qint64 kOnDisk = 1000;
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    QList<DownloadItemPtr> records;
    const auto cancelAll = qScopeGuard([&] {
        for (const DownloadItemPtr& record : records)
            record->cancelingAnyConnections();
    });
    // Each record gets its own stalling route, so the GET requests can be counted per title.
    const auto transfer = [&](const QString& title, int state) {
        Reply reply = Reply::ok(QByteArray(kBody, 'x'), "video/mp4");
        reply.stallAfter = kSent;
        server.route("/media/" + title.toLatin1() + ".mp4", reply);
        DownloadItemPtr record = item(title, state, false);
        record->resourceUrl = server.url(QStringLiteral("/media/%1.mp4").arg(title)).toString();
        records.append(record);
        return record;
    };
    const auto gets = [&](const QString& title) {
        QList<Request> found;
        for (const Request& request : server.requests())
            if (request.method == "GET" && request.path == "/media/" + title.toLatin1() + ".mp4")
                found.append(request);
        return found;
    };
    // Counts the connection objects that are set and running, across all five connection kinds of
    // every record.
    const auto runningTransfers = [&] {
        int running = 0;
        for (const DownloadItemPtr& record : records)
            for (const auto* connection :
                { &record->connectForDownload, &record->connectForDownloadSound, &record->connectForDownloadAudio,
                    &record->connectForDownloadSegment, &record->connectForDownloadSoundSegment })
                running += *connection && (*connection)->isRunning();
        return running;
    };
    // Start Downloads resumes every suspended record: it is asked only while no other record is suspended.
    const auto askAgainEverywhere = [&](const DownloadItemPtr& record, bool startDownloads) {
        controller.downloadingOneResource(record);
        controller.startDownloadOfItem(record);
        controller.downloadingMultipleResources({ record }, page, 0);
        if (startDownloads)
            delegate.menuStartDownloads();
        // Runs the work posted to the main queue, so any start deferred by these calls would show
        // before the checks.
        drainMainQueue();
    };

    QList<DownloadItemPtr> active;
    for (int i = 0; i < 5; ++i) {
        active.append(transfer(QStringLiteral("active%1").arg(i), DownloadItemStateNotStarted));
        controller.startDownloadOfItem(active.last());
    }
    // All five active records have reached the server before anything else is started.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 5; }));
    const DownloadItemPtr queued = transfer(QStringLiteral("queued"), DownloadItemStateNotStarted);
    controller.startDownloadOfItem(queued);
    const DownloadItemPtr waiting = transfer(QStringLiteral("waiting"), DownloadItemStateSuspended);
    givePackage(waiting);
    waiting->pathToSavedFile = QDir(waiting->pathToPackageOfDownload).filePath(QStringLiteral("waiting.mp4"));
    {
        QFile part(waiting->pathToSavedFile);
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        ASSERT_EQ(part.write(QByteArray(kOnDisk, 'x')), kOnDisk);
    }
    // With 1000 bytes written and counted, its resume must ask for the range that begins at byte
    // 1000.
    waiting->partReceivedBytes = kOnDisk;
    controller.startDownloadOfItem(waiting);
    ASSERT_EQ(queued->currentState.load(), DownloadItemStateQueued);
    ASSERT_EQ(waiting->currentState.load(), DownloadItemStateQueuedForResume);
    // The queue order before the records are asked for again.
    const QStringList order = titles();

    // Checks that nothing new happened: the same request count and package count, five running
    // transfers and five active records.
    const auto expectNothingChanged = [&](int requests, int packages) {
        EXPECT_EQ(server.requests().size(), requests);
        EXPECT_EQ(packagesBelow(downloadsFolder).size(), packages)
            << qPrintable(packagesBelow(downloadsFolder).join('\n'));
        EXPECT_EQ(runningTransfers(), 5);
        EXPECT_EQ(delegate.currentlyNumberOfActive(), 5u);
    };
    for (const DownloadItemPtr& record : { active.first(), queued, waiting }) {
        SCOPED_TRACE(qPrintable(record->resourceTitle));
        const int state = record->currentState.load();
        const QString package = record->pathToPackageOfDownload;
        askAgainEverywhere(record, true);
        EXPECT_EQ(record->currentState.load(), state);
        EXPECT_EQ(record->pathToPackageOfDownload, package);
        // Five requests, and six packages: one for each active record plus the waiting record's.
        // The queued record has none yet.
        expectNothingChanged(5, 6);
    }
    // Asked again, the waiting records keep their places in the queue.
    EXPECT_EQ(titles(), order);

    // A slot frees as the row's Suspend frees it: the oldest waiting record starts, once.
    const auto suspendAsTheRowDoes = [&](const DownloadItemPtr& record) {
        controller.suspendDownloadForItem(record);
        record->currentState = DownloadItemStateSuspended;
        controller.startDownloadOfNextItem();
    };
    suspendAsTheRowDoes(active.at(1));
    // The queued record is the oldest waiting one, so it starts. Its file reaches the stall point,
    // 65536 bytes.
    ASSERT_TRUE(waitUntil([&] { return sizeOfFileOnDisk(queued->pathToSavedFile) == kSent; }));
    ASSERT_EQ(queued->currentState.load(), DownloadItemStateDownloading);
    ASSERT_EQ(waiting->currentState.load(), DownloadItemStateQueuedForResume);
    const QString queuedPackage = queued->pathToPackageOfDownload;
    askAgainEverywhere(queued, false);
    EXPECT_EQ(queued->currentState.load(), DownloadItemStateDownloading);
    EXPECT_EQ(queued->pathToPackageOfDownload, queuedPackage);
    EXPECT_EQ(gets(QStringLiteral("queued")).size(), 1);
    // Its start adds one request and one package: six requests and seven packages.
    expectNothingChanged(6, 7);

    // The next slot goes to the record waiting to resume: it goes on from its bytes, once.
    suspendAsTheRowDoes(active.at(2));
    ASSERT_TRUE(waitUntil([&] { return gets(QStringLiteral("waiting")).size() == 1; }));
    // The resume asks for the bytes from 1000 onward.
    EXPECT_EQ(gets(QStringLiteral("waiting")).first().header("Range"), "bytes=" + QByteArray::number(kOnDisk) + "-");
    // 1000 bytes on disk plus 65536 new ones gives 66536.
    ASSERT_TRUE(waitUntil([&] { return sizeOfFileOnDisk(waiting->pathToSavedFile) == kOnDisk + kSent; }));
    askAgainEverywhere(waiting, false);
    EXPECT_EQ(waiting->currentState.load(), DownloadItemStateDownloading);
    EXPECT_EQ(gets(QStringLiteral("waiting")).size(), 1);
    // One more request, but still seven packages, because the resumed record reuses its own.
    expectNothingChanged(7, 7);

    // What the user does next: the record started from the queue is suspended and resumed from its bytes, in its
    // own package.
    suspendAsTheRowDoes(queued);
    // The suspension has finished only when no suspension is still in progress and the state reads
    // Suspended.
    ASSERT_TRUE(waitUntil([&] {
        return controller.suspensionsInProgress.isEmpty() && queued->currentState.load() == DownloadItemStateSuspended;
    }));
    controller.startDownloadOfItem(queued);
    ASSERT_TRUE(waitUntil([&] { return gets(QStringLiteral("queued")).size() == 2; }));
    // It resumes from its 65536 bytes, in the same package, with no new package made.
    EXPECT_EQ(gets(QStringLiteral("queued")).last().header("Range"), "bytes=" + QByteArray::number(kSent) + "-");
    EXPECT_EQ(queued->pathToPackageOfDownload, queuedPackage);
    EXPECT_EQ(packagesBelow(downloadsFolder).size(), 7);
    // Active records 0, 3 and 4, plus the resumed waiting record and the queued record, make five
    // running transfers.
    EXPECT_EQ(runningTransfers(), 5);
}

} // namespace

// The folder chosen for a download at its click, through the real engine and delegate against the test server: it
// stays the record's while the record waits for a slot, whatever is chosen for a later download of the same page,
// through "Download all", a quit and relaunch and a download again; a chosen folder that is gone is asked about.

#include "QueueTestFixture.h"

#include "model/Localizer.h"
#include "support/FileChecks.h"
#include "support/TestHttpServer.h"

#include <QFileInfo>
#include <QTemporaryDir>

using namespace rw;
using namespace rw::test;

namespace {

constexpr int kTransferDeadlineMs = 60000;

class ChosenFoldersTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(server.start());
        delegate.attachEngine(&controller, &linkSearch);
        setPreferences({ { RWUserDefaults::kAskWhereSaveFileKey, true } });
        Reply stalled = Reply::ok(QByteArray(256 * 1024, 's'));
        stalled.stallAfter = 1024;
        server.route("/stall", stalled);
        otherPage = DownloadRootItem::create();
        otherPage->pageTitle = QStringLiteral("Other");
        otherPage->pageUrl = QStringLiteral("https://pages.example.org/other");
        otherPage->loadingFolderPath = QDir(downloadsFolder).filePath(QStringLiteral("Other"));
        ASSERT_TRUE(QDir().mkpath(otherPage->loadingFolderPath));
    }
    void TearDown() override
    {
        EngineFixture::TearDown();
        server.stop();
    }

    // A record of the page, served whole from its own address.
    DownloadItemPtr media(const QString& title)
    {
        const DownloadItemPtr record = item(title, DownloadItemStateNotStarted, false);
        const QByteArray path = "/media/" + title.toUtf8() + ".mp4";
        server.route(path, Reply::ok(bodyOf(title)));
        record->resourceUrl = server.url(QString::fromLatin1(path)).toString();
        return record;
    }
    static QByteArray bodyOf(const QString& title) { return randomBytes(96 * 1024, qHash(title)); }

    // Five downloads of another page that stall: every slot is taken until releaseSlots().
    void occupySlots()
    {
        for (quint64 i = 0; i < DownloadEngine::MaxActiveDownloads; ++i) {
            const DownloadItemPtr record = DownloadItem::create();
            record->parent = otherPage;
            record->resourceTitle = QStringLiteral("Busy%1.mp4").arg(i);
            record->resourceType = QStringLiteral("mp4");
            record->mimeType = QStringLiteral("video/mp4");
            record->resourceUrl = server.url(QStringLiteral("/stall")).toString();
            otherPage->allResources.append(record);
            controller.startDownloadOfItem(record);
            busy.append(record);
        }
        ASSERT_EQ(delegate.currentlyNumberOfActive(), quint64(DownloadEngine::MaxActiveDownloads));
    }
    void releaseSlots()
    {
        for (const DownloadItemPtr& record : std::as_const(busy))
            controller.suspendDownloadForItem(record);
    }

    // Asks for record as a click on its Download button does, choosing folder in the panel.
    void clickDownload(const DownloadItemPtr& record, const QString& folder)
    {
        alerts->chosenFolder = folder;
        controller.downloadingOneResource(record);
    }

    bool waitForState(const DownloadItemPtr& record, int state)
    {
        return waitUntil([&] { return record->currentState.load() == state; }, kTransferDeadlineMs);
    }

    // Stores the list and reads it back, as a quit and the next launch do; the busy downloads are stopped and left
    // out.
    void relaunch()
    {
        QVariantList records;
        for (const DownloadItemPtr& record : std::as_const(delegate.downloadsList))
            if (!busy.contains(record))
                records.append(record->dictionaryRepresentation());
        for (const DownloadItemPtr& record : std::as_const(busy))
            record->cancelingAnyConnections();
        busy.clear();
        RWUserDefaults::setDownloadsList(records);
        delegate.downloadsList.clear();
        delegate.createDownloadsListAfterLaunch();
    }

    TestHttpServer server;
    DownloadRootItemPtr otherPage;
    QList<DownloadItemPtr> busy;
    QTemporaryDir chosenX;
    QTemporaryDir chosenY;
};

// "Always ask": download A of the page is asked for into X while five run, then B of the same page into Y. Each
// downloads into its own choice once a slot frees; a quit and relaunch while both wait changes nothing (X and Y lie
// outside the downloads folder), and A downloaded again after a second relaunch goes to X again.
TEST_F(ChosenFoldersTest, AWaitingDownloadKeepsTheFolderChosenAtItsClick)
{
    for (const bool relaunchWhileWaiting : { false, true }) {
        SCOPED_TRACE(relaunchWhileWaiting ? "relaunched while they wait" : "in one run");
        const QString titleA = relaunchWhileWaiting ? QStringLiteral("A2") : QStringLiteral("A1");
        const QString titleB = relaunchWhileWaiting ? QStringLiteral("B2") : QStringLiteral("B1");
        occupySlots();
        DownloadItemPtr a = media(titleA);
        DownloadItemPtr b = media(titleB);
        clickDownload(a, chosenX.path());
        clickDownload(b, chosenY.path());
        ASSERT_EQ(a->currentState.load(), DownloadItemStateQueued);
        ASSERT_EQ(b->currentState.load(), DownloadItemStateQueued);
        const QString folderX = QDir(chosenX.path()).filePath(QStringLiteral("Page"));
        const QString folderY = QDir(chosenY.path()).filePath(QStringLiteral("Page"));

        if (relaunchWhileWaiting) {
            relaunch();
            a = listed(titleA);
            b = listed(titleB);
            ASSERT_TRUE(a && b);
            delegate.restoreStateOfDownloadsAfterLaunch(false);
            delegate.startQueuedDownloadsAtLaunch();
        } else {
            releaseSlots();
        }
        ASSERT_TRUE(waitForState(a, DownloadItemStateCompleted)) << "state " << a->currentState.load();
        ASSERT_TRUE(waitForState(b, DownloadItemStateCompleted)) << "state " << b->currentState.load();
        EXPECT_EQ(a->pathToSavedFile, QDir(folderX).filePath(titleA + QStringLiteral(".mp4")));
        EXPECT_EQ(b->pathToSavedFile, QDir(folderY).filePath(titleB + QStringLiteral(".mp4")));
        EXPECT_EQ(readAll(a->pathToSavedFile), bodyOf(titleA));
        EXPECT_EQ(readAll(b->pathToSavedFile), bodyOf(titleB));
        EXPECT_FALSE(QFileInfo::exists(QDir(folderY).filePath(titleA + QStringLiteral(".mp4"))));

        // Quit, relaunch twice, then download A again: it goes to X, beside the first copy.
        relaunch();
        relaunch();
        const DownloadItemPtr again = listed(titleA);
        ASSERT_TRUE(again);
        controller.startDownloadOfItem(again);
        ASSERT_TRUE(waitForState(again, DownloadItemStateCompleted)) << "state " << again->currentState.load();
        EXPECT_EQ(again->pathToSavedFile, QDir(folderX).filePath(titleA + QStringLiteral("1.mp4")));
        EXPECT_EQ(readAll(again->pathToSavedFile), bodyOf(titleA));
        EXPECT_TRUE(alerts->asked.isEmpty()) << alerts->messages().join('|').toStdString();
        EXPECT_TRUE(packagesBelow(chosenX.path()).isEmpty() && packagesBelow(chosenY.path()).isEmpty());
        delegate.downloadsList.clear();
    }
}

// "Download all" of the same page afterwards takes the default folder for what it starts, and leaves the waiting
// download in the folder chosen for it.
TEST_F(ChosenFoldersTest, DownloadAllLeavesAWaitingDownloadInItsChosenFolder)
{
    occupySlots();
    const DownloadItemPtr a = media(QStringLiteral("A"));
    const DownloadItemPtr c = media(QStringLiteral("C"));
    clickDownload(a, chosenX.path());
    ASSERT_EQ(a->currentState.load(), DownloadItemStateQueued);
    controller.downloadingMultipleResources({ c, a }, page, 1);
    releaseSlots();
    ASSERT_TRUE(waitForState(a, DownloadItemStateCompleted)) << "state " << a->currentState.load();
    ASSERT_TRUE(waitForState(c, DownloadItemStateCompleted)) << "state " << c->currentState.load();
    EXPECT_EQ(a->pathToSavedFile, QDir(chosenX.path()).filePath(QStringLiteral("Page/A.mp4")));
    EXPECT_EQ(c->pathToSavedFile, QDir(downloadsFolder).filePath(QStringLiteral("Page/C.mp4")));
    EXPECT_EQ(readAll(a->pathToSavedFile), bodyOf(QStringLiteral("A")));
}

// A waiting download whose chosen folder is gone when it is to start (a disk taken away between two runs) is never
// put anywhere else without asking: No leaves it suspended with nothing made, Resume asks again, and Yes downloads it
// into its page's folder in the downloads folder.
TEST_F(ChosenFoldersTest, AChosenFolderThatIsGoneIsAskedAboutNeverReplaced)
{
    QTemporaryDir disk;
    const QString chosen = QDir(disk.path()).filePath(QStringLiteral("Disk"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    occupySlots();
    DownloadItemPtr a = media(QStringLiteral("A"));
    clickDownload(a, chosen);
    ASSERT_EQ(a->currentState.load(), DownloadItemStateQueued);
    relaunch();
    a = listed(QStringLiteral("A"));
    ASSERT_TRUE(a);
    ASSERT_TRUE(QDir(chosen).removeRecursively());

    alerts->asked.clear();
    alerts->answers = { Alerts::Answer { Alerts::SecondButton, false } };
    delegate.restoreStateOfDownloadsAfterLaunch(false);
    delegate.startQueuedDownloadsAtLaunch();
    ASSERT_TRUE(waitUntil([&] { return !alerts->asked.isEmpty(); }));
    drainMainQueue();
    EXPECT_EQ(alerts->asked.first().informativeText,
        Localizer::formattedStringForKey(QStringLiteral("alertChosenFolderGoneInfo"),
            { QStringLiteral("A.mp4"), QDir(chosen).filePath(QStringLiteral("Page")) }));
    EXPECT_EQ(a->currentState.load(), DownloadItemStateSuspended);
    EXPECT_FALSE(QFileInfo::exists(chosen)) << "nothing is made where the disk was";
    EXPECT_TRUE(packagesBelow(page->loadingFolderPath).isEmpty());

    // Resume asks again; Yes downloads it into the downloads folder.
    alerts->asked.clear();
    alerts->answers = { Alerts::Answer { Alerts::FirstButton, false } };
    controller.startDownloadOfItem(a);
    ASSERT_TRUE(waitForState(a, DownloadItemStateCompleted))
        << "state " << a->currentState.load() << " " << alerts->messages().join('|').toStdString();
    EXPECT_EQ(alerts->asked.size(), 1);
    EXPECT_EQ(a->pathToSavedFile, QDir(downloadsFolder).filePath(QStringLiteral("Page/A.mp4")));
    EXPECT_EQ(readAll(a->pathToSavedFile), bodyOf(QStringLiteral("A")));
    EXPECT_FALSE(QFileInfo::exists(chosen));

    // Quit and relaunch, then download it again: into the folder it went to, without a question.
    relaunch();
    alerts->asked.clear();
    const DownloadItemPtr again = listed(QStringLiteral("A"));
    ASSERT_TRUE(again);
    controller.startDownloadOfItem(again);
    ASSERT_TRUE(waitForState(again, DownloadItemStateCompleted)) << "state " << again->currentState.load();
    EXPECT_EQ(again->pathToSavedFile, QDir(downloadsFolder).filePath(QStringLiteral("Page/A1.mp4")));
    EXPECT_TRUE(alerts->asked.isEmpty()) << alerts->messages().join('|').toStdString();
}

} // namespace

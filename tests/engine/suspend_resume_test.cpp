// Suspend and resume of real transfers from the test server.
#include "QueueTestFixture.h"

#include "engine/SegmentChain.h"
#include "model/Localizer.h"
#include "platform/OperationQueue.h"
#include "support/PackageFixtures.h"
#include "support/TestHttpServer.h"

#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <semaphore>

using namespace rw;
using namespace rw::test;

namespace {

// Fixture that serves a 3 MiB random body at /file.mp4 from a local test server, so suspend and
// resume run against real HTTP transfers that write to real files.
class SuspendResumeTest : public EngineFixture
{
protected:
    // Seed 7 makes the body the same on every run, so readAll(...) == body checks every byte of a
    // resumed file against the exact payload the server sent.
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(server.start());
        body.resize(3 * 1024 * 1024);
        QRandomGenerator generator(7);
        for (qsizetype i = 0; i < body.size(); ++i)
            body[i] = char(generator.bounded(256));
        // The first transfer stalls after 1 MiB, so it can be suspended in the middle; later ones answer whole.
        const QByteArray bytes = body;
        // The handler copies the body into the lambda and reads firstTransfer through this; it
        // runs for every request, so the flag decides which GET stalls.
        server.route("/file.mp4", [bytes, this](const Request& request) {
            Reply reply = Reply::ok(bytes, "video/mp4");
            // exchange(false) returns true for only one GET and clears the flag in the same step;
            // requests with other methods leave the flag as it is.
            if (request.method == "GET" && firstTransfer.exchange(false))
                reply.stallAfter = 1024 * 1024;
            return reply;
        });
    }

    // The engine fixture is torn down first, so the server is still answering while the base
    // TearDown runs.
    void TearDown() override
    {
        EngineFixture::TearDown();
        server.stop();
    }

    // Builds a not-started record whose resource address is this fixture's /file.mp4 on the test
    // server.
    DownloadItemPtr wholeFileItem(const QString& title)
    {
        DownloadItemPtr record = item(title, DownloadItemStateNotStarted, false);
        record->resourceUrl = server.url(QStringLiteral("/file.mp4")).toString();
        return record;
    }

    // Starts the record and waits until part of it is on disk.
    void downloadPart(const DownloadItemPtr& record)
    {
        controller.startDownloadOfItem(record);
        // Waits for the Downloading state, a saved path and at least 512 KiB on disk; the first
        // GET stalls at 1 MiB, so the record is caught mid-transfer.
        ASSERT_TRUE(waitUntil([&] {
            return record->currentState.load() == DownloadItemStateDownloading && !record->pathToSavedFile.isEmpty()
                && sizeOfFileOnDisk(record->pathToSavedFile) >= 512 * 1024;
        }));
    }

    // Keeps only GETs from the server's log, in order, so a count of 2 means the first transfer
    // plus exactly one resumed transfer.
    QList<Request> gets() const
    {
        QList<Request> list;
        for (const Request& request : server.requests())
            if (request.method == "GET")
                list << request;
        return list;
    }

    // Needs both the Suspended state and an empty suspensionsInProgress, so a record whose writer
    // queue is still draining does not yet count as suspended.
    bool suspended(const DownloadItemPtr& record) const
    {
        return record->currentState.load() == DownloadItemStateSuspended && controller.suspensionsInProgress.isEmpty();
    }

    // Complete only when the state says so and the saved file exists with the full 3 MiB size.
    bool completed(const DownloadItemPtr& record) const
    {
        return record->currentState.load() == DownloadItemStateCompleted && QFileInfo::exists(record->pathToSavedFile)
            && QFileInfo(record->pathToSavedFile).size() == body.size();
    }

    TestHttpServer server;
    QByteArray body;
    // Atomic because the server handler reads it on the server's thread while tests reset it on
    // the test thread.
    std::atomic<bool> firstTransfer { true };
};

// A blocked writer keeps the suspension pending; a resume asked for in that window must not start
// a new GET until the writer is released.
TEST_F(SuspendResumeTest, SuspendWaitsForTheWriterAndResumeAsksForExactlyTheRest)
{
    DownloadItemPtr record = wholeFileItem(QStringLiteral("Movie"));
    downloadPart(record);

    // A write is under way when the pause comes.
    auto writing = std::make_shared<std::binary_semaphore>(0);
    ASSERT_TRUE(record->queueOfSavingResource);
    // The semaphore starts at 0, so this operation blocks the record's saving queue until
    // release() below.
    record->queueOfSavingResource->addOperation([writing] { writing->acquire(); });
    controller.suspendDownloadForItem(record);
    // Asked for while the writer still runs: it waits for the pause to be complete.
    controller.resumeDownloadForItem(record);
    // After the main queue drains, the resume still has not changed the state or sent a request,
    // because the pause has not finished.
    drainMainQueue();
    EXPECT_EQ(record->currentState.load(), DownloadItemStateDownloading);
    EXPECT_EQ(gets().size(), 1);

    writing->release();
    ASSERT_TRUE(waitUntil([&] { return gets().size() == 2; }));
    const QByteArray range = gets().at(1).header("Range");
    // The header has the form "bytes=N-"; mid(6, size - 7) drops the 6-character prefix and the
    // trailing '-', e.g. "bytes=524288-" gives 524288.
    const qint64 offset = range.mid(6, range.size() - 7).toLongLong();
    EXPECT_TRUE(range.startsWith("bytes=") && range.endsWith('-')) << range.constData();
    // At least 512 KiB, because downloadPart only returned once that much was on disk.
    EXPECT_GE(offset, 512 * 1024);

    // 30 s covers the remaining bytes of the 3 MiB file.
    ASSERT_TRUE(waitUntil([&] { return completed(record); }, 30000)) << "state " << record->currentState.load();
    EXPECT_EQ(readAll(record->pathToSavedFile), body);
}

// A record started again while its pause is still draining, with no free slot, must keep its
// queued state after the drain ends.
TEST_F(SuspendResumeTest, ARecordQueuedWhileItsPauseDrainsStaysQueued)
{
    DownloadItemPtr record = wholeFileItem(QStringLiteral("Requeued"));
    downloadPart(record);
    auto writing = std::make_shared<std::binary_semaphore>(0);
    record->queueOfSavingResource->addOperation([writing] { writing->acquire(); });
    controller.suspendDownloadForItem(record);

    // Every slot is taken when the user asks for the record again: it is queued while its writer still runs.
    for (int i = 0; i < 5; ++i) {
        // These records are created in the Downloading state and added to the delegate's list, so
        // they fill the slots the controller counts.
        DownloadItemPtr busy = item(QStringLiteral("busy%1").arg(i), DownloadItemStateDownloading);
        delegate.downloadsList.append(busy);
    }
    controller.startDownloadOfItem(record);
    const int queued = record->currentState.load();
    // Either queued state is accepted; the test only requires that the state does not change
    // afterwards.
    ASSERT_TRUE(queued == DownloadItemStateQueued || queued == DownloadItemStateQueuedForResume) << queued;

    writing->release();
    // Waits for the suspension to finish, then drains the main queue so any callback it posted has
    // run before the state is compared.
    ASSERT_TRUE(waitUntil([&] { return controller.suspensionsInProgress.isEmpty(); }));
    drainMainQueue();
    EXPECT_EQ(record->currentState.load(), queued);
}

// A second pause of an already suspended record must finish even though its saving queue is
// suspended and holds work.
TEST_F(SuspendResumeTest, SecondSuspendDoesNotWaitOnTheSuspendedQueue)
{
    DownloadItemPtr record = wholeFileItem(QStringLiteral("Twice"));
    downloadPart(record);
    controller.suspendDownloadForItem(record);
    ASSERT_TRUE(waitUntil([&] { return suspended(record); }));
    const QString file = record->pathToSavedFile;
    // After the pause the part counter equals the bytes on disk and the running counter is reset
    // to 0.
    EXPECT_EQ(record->partReceivedBytes.load(), sizeOfFileOnDisk(file));
    EXPECT_EQ(record->receivedBytes.load(), 0);
    ASSERT_TRUE(record->queueOfSavingResource && record->queueOfSavingResource->isSuspended());

    // Something left in the suspended queue must neither block the second pause nor run after the resume.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    // This operation goes into a queue that is already suspended; ran stays false only if it is
    // never executed, even after the resume.
    record->queueOfSavingResource->addOperation([ran] { ran->store(true); });
    controller.suspendDownloadForItem(record);
    ASSERT_TRUE(waitUntil([&] { return suspended(record); }));

    const qint64 onDisk = sizeOfFileOnDisk(file);
    controller.resumeDownloadForItem(record);
    ASSERT_TRUE(waitUntil([&] { return completed(record); }, 30000));
    // The resume asks for exactly what is missing: with 600000 bytes on disk, the header is
    // "bytes=600000-".
    EXPECT_EQ(gets().at(1).header("Range"), "bytes=" + QByteArray::number(onDisk) + "-");
    EXPECT_EQ(readAll(record->pathToSavedFile), body);
    EXPECT_FALSE(ran->load());
}

// The record is serialized and read back into a new engine, which has none of the first
// controller's in-memory state.
TEST_F(SuspendResumeTest, ResumesInAFreshEngineFromThePersistedRecord)
{
    DownloadItemPtr record = wholeFileItem(QStringLiteral("Persisted"));
    downloadPart(record);
    controller.suspendDownloadForItem(record);
    ASSERT_TRUE(waitUntil([&] { return suspended(record); }));
    const qint64 onDisk = sizeOfFileOnDisk(record->pathToSavedFile);
    // A counter that disagrees with the disk must not decide the offset.
    record->partReceivedBytes = onDisk + 4096;
    const QVariantMap stored = record->dictionaryRepresentation();

    DownloadEngine fresh;
    DownloadItemPtr restored = DownloadItem::itemFromDictionaryRepresentation(stored);
    // The restored record replaces the delegate's list, so the fresh engine sees only this record.
    delegate.downloadsList = { restored };
    fresh.resumeDownloadForItem(restored);

    ASSERT_TRUE(waitUntil([&] { return gets().size() == 2; }));
    EXPECT_EQ(gets().at(1).header("Range"), "bytes=" + QByteArray::number(onDisk) + "-");
    ASSERT_TRUE(waitUntil([&] { return completed(restored); }, 30000)) << "state " << restored->currentState.load();
    EXPECT_EQ(readAll(restored->pathToSavedFile), body);
}

TEST_F(SuspendResumeTest, DeletedPackageAsksWhetherToDownloadAnew)
{
    // Both alert answers run against the same server, so firstTransfer and the GET count are reset
    // or sampled at the start of each pass.
    for (const int answer : { Alerts::FirstButton, Alerts::SecondButton }) {
        firstTransfer = true;
        // GETs from earlier passes are counted here, so indexes below are relative to this pass.
        const qsizetype before = gets().size();
        DownloadItemPtr record = wholeFileItem(QStringLiteral("Deleted%1").arg(answer));
        downloadPart(record);
        controller.suspendDownloadForItem(record);
        ASSERT_TRUE(waitUntil([&] { return suspended(record); }));
        // Removing the package deletes the partial file, so the resume finds nothing to continue.
        ASSERT_TRUE(QDir(record->pathToPackageOfDownload).removeRecursively());

        alerts->asked.clear();
        alerts->answers = { Alerts::Answer { answer, false } };
        // From here on every GET is answered in full, so a fresh download runs to the end.
        firstTransfer = false;
        controller.resumeDownloadForItem(record);
        ASSERT_TRUE(waitUntil([&] { return !alerts->asked.isEmpty(); }));
        EXPECT_EQ(alerts->asked.first().message,
            Localizer::localizedStringForKey(QStringLiteral("alertFileNotFoundMessage")));
        EXPECT_EQ(alerts->asked.first().informativeText,
            Localizer::localizedStringForKey(QStringLiteral("alertFileNotFoundNeedReloadInfo")));

        if (answer == Alerts::FirstButton) {
            // A fresh download from the first byte, listed once.
            ASSERT_TRUE(waitUntil([&] { return completed(record); }, 30000)) << "state " << record->currentState.load();
            EXPECT_EQ(readAll(record->pathToSavedFile), body);
            // The GET after this pass's first one carries no Range header, so it starts from byte
            // 0.
            EXPECT_TRUE(gets().at(before + 1).header("Range").isEmpty());
            // The fresh download reuses the record rather than adding it to the list a second
            // time.
            EXPECT_EQ(delegate.downloadsList.count(record), 1);
        } else {
            // With the second answer nothing restarts: the record stays suspended and no GET is
            // added.
            drainMainQueue();
            EXPECT_EQ(record->currentState.load(), DownloadItemStateSuspended);
            EXPECT_EQ(gets().size(), before + 1);
        }
    }
}

// A record left mid-conversion whose video input is missing must fail with an alert, and the retry
// must clean up only inside its package.
TEST_F(SuspendResumeTest, InterruptedConversionWithoutItsInputReportsTheFileGone)
{
    DownloadItemPtr record = item(QStringLiteral("Convert"), DownloadItemStateConversionInterrupted, false);
    record->itag = 137;
    record->videoWasSaved = true;
    record->soundWasSaved = true;
    // The package folder lives in the page's loading folder; all three stream paths below sit
    // inside it.
    ASSERT_TRUE(giveOwnPackage(*record, QDir(page->loadingFolderPath).filePath(QStringLiteral("Convert.mp4.rw"))));
    record->pathToFileDashVideo = QDir(record->pathToPackageOfDownload).filePath(QStringLiteral("Convert"));
    record->pathToFileDashSound = QDir(record->pathToPackageOfDownload).filePath(QStringLiteral("Convert.m4a"));
    record->pathToSavedFile = QDir(record->pathToPackageOfDownload).filePath(QStringLiteral("Convert.mp4"));
    // The sound, partial output of the interrupted run, and a file outside the package that a record points to.
    const QString outside = dir.filePath(QStringLiteral("keep.mp4"));
    // Empty files are created for the sound, the partial output and an outside file; the video
    // input is left missing on purpose.
    for (const QString& path : { record->pathToFileDashSound, record->pathToSavedFile, outside }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    delegate.downloadsList.prepend(record);

    controller.resumeDownloadForItem(record);
    ASSERT_TRUE(waitUntil([&] { return !alerts->asked.isEmpty(); }));
    EXPECT_EQ(
        alerts->asked.first().message, Localizer::localizedStringForKey(QStringLiteral("alertFileNotExistMessage")));
    // Stopped by the failure, ready to fetch the lost video again; the sound on disk stays saved.
    EXPECT_EQ(record->currentState.load(), DownloadItemStateStoppedByError);
    // Only the missing stream loses its saved flag, so a later run fetches the video again and
    // keeps the sound.
    EXPECT_FALSE(record->videoWasSaved.load());
    EXPECT_TRUE(record->soundWasSaved.load());
    EXPECT_TRUE(QFileInfo::exists(record->pathToSavedFile));

    // With its input back, the partial output goes; a path outside the package is never touched.
    QFile input(record->pathToFileDashVideo);
    ASSERT_TRUE(input.open(QIODevice::WriteOnly));
    input.close();
    // The temporary folder path is pointed at the outside file, so the cleanup's handling of a
    // path outside the package can be checked.
    record->pathTemporaryFolder = outside;
    controller.resumeConvertingForItem(record);
    // The partial output inside the package is removed, while the outside file remains.
    EXPECT_FALSE(QFileInfo::exists(record->pathToSavedFile));
    EXPECT_TRUE(QFileInfo::exists(outside));
}

} // namespace

/*
 * Tests the download engine's connection handling against a local TestHttpServer.
 * RecordingController subclasses DownloadEngine and counts, per item, the steps the handling
 * passes on (ending, saved, chain steps, merges) instead of running them. ConnectionsTest builds a
 * temporary folder, the server, a defaults store, the delegate, recording alerts and a link search
 * wired to a do-nothing engine, and tears them down in reverse. A typical test routes a reply,
 * builds an item with newItem, opens a connection and waits for a count or a suspension. It then
 * calls settle so queued writes and main-queue work finish before the bytes and counts are
 * checked.
 */
#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "engine/DownloadEngine.h"
#include "engine/DownloadRequestTimeout.h"
#include "engine/HttpStatusText.h"
#include "extraction/LinkResolver.h"
#include "extraction/LinkSearch.h"
#include "model/DownloadItem.h"
#include "model/Localizer.h"
#include "model/RWUserDefaults.h"
#include "platform/Alerts.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"
#include "platform/Reachability.h"
#include "platform/UrlConnection.h"
#include "platform/UserDefaults.h"
#include "support/FakeAlerts.h"
#include "support/TestHttpServer.h"
#include "support/Wait.h"

#include "../extraction/FakeLinkResolver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTemporaryDir>

using namespace rw;
using rw::test::RecordingAlerts;
using rw::test::Reply;
using rw::test::TestHttpServer;
using rw::test::waitUntil;

namespace {

// Produces bytes that depend only on the seed, so two calls with the same seed give the same body.
// Each byte is the low 8 bits of one 32-bit draw.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    // Uninitialized skips the zero fill, since the loop overwrites every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.generate() & 0xff);
    return bytes;
}

// Returns "<missing>" when the file can't be opened, so a missing file never compares equal to an
// expected empty file.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The ASSERT_TRUE only returns from this helper, not from the calling test. Truncate drops earlier
// content, so empty bytes leave an empty file.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A reply whose transfer is held open rather than finished, with stallAfter taken from after. The
// BufferingFollowsTheMultiplier comment relies on after 0 announcing the length and sending
// nothing.
Reply stalling(QByteArray body = QByteArray(1000, 's'), qint64 after = 0)
{
    Reply reply = Reply::ok(std::move(body));
    reply.stallAfter = after;
    return reply;
}
// The body is sent with no Content-Length, so its length is unknown until the transfer ends.
Reply closeDelimited(QByteArray body)
{
    Reply reply = Reply::ok(std::move(body));
    reply.noContentLength = true;
    return reply;
}
Reply chunked(QByteArray body)
{
    Reply reply = Reply::ok(std::move(body));
    reply.chunked = true;
    return reply;
}
Reply ignoringRange(QByteArray body)
{
    Reply reply = Reply::ok(std::move(body));
    reply.ignoreRange = true;
    return reply;
}
Reply dropping(QByteArray body, qint64 after)
{
    Reply reply = Reply::ok(std::move(body));
    reply.dropAfter = after;
    return reply;
}

// Stands in for the link refresh's engine calls: the refresh of these tests never finds a new address.
class IdleEngine : public DownloadEngineControl
{
public:
    // All three calls do nothing, so a link refresh never suspends, resumes or relaunches an item
    // through this engine.
    void suspendDownloadForItem(const std::shared_ptr<DownloadItem>&) override { }
    void resumeDownloadForItem(const std::shared_ptr<DownloadItem>&) override { }
    void launchingDownloadOfResource(const std::shared_ptr<DownloadItem>&) override { }
};

// The controller with the neighbouring steps (suspension, completion, chain steps) recorded instead of run,
// so each test sees exactly what the connection handling decided.
class RecordingController : public DownloadEngine
{
public:
    // Per-item tallies, all zero until the first call for that item.
    struct Counts
    {
        int ending = 0;
        int saved = 0;
        int chainSteps = 0;
        int soundChainSteps = 0;
        int merges = 0;
    };

    // Marks the item Suspended unless it already stopped by error. This keeps offline and timeout
    // stops tellable from ordinary suspensions in the tests.
    void suspendDownloadForItem(const std::shared_ptr<DownloadItem>& item) override
    {
        suspended.append(item);
        item->cancelingAnyConnections();
        if (item->currentState != DownloadItemStateStoppedByError)
            item->currentState = DownloadItemStateSuspended;
    }
    void endingSavingOrConvertingResource(const std::shared_ptr<DownloadItem>& item) override
    {
        // Each count is bumped under the same mutex that counts() takes, so a polling read sees
        // whole updates.
        QMutexLocker lock(&mutex);
        ++countsFor(item).ending;
    }
    void resourceDataWasSaved(const std::shared_ptr<DownloadItem>& item) override
    {
        QMutexLocker lock(&mutex);
        ++countsFor(item).saved;
    }
    void conversionOfVideoForItem(const std::shared_ptr<DownloadItem>& item) override
    {
        QMutexLocker lock(&mutex);
        ++countsFor(item).merges;
    }
    void startDownloadOfNextSegmentForItem(const std::shared_ptr<DownloadItem>& item) override
    {
        // Snapshots the segment file at the moment the chain moves on, before the lock. Tests
        // compare it with the body to prove every write of the segment landed first.
        segmentFileAtChainStep = fileBytes(item->pathToCurrentSegment);
        QMutexLocker lock(&mutex);
        ++countsFor(item).chainSteps;
    }
    void startDownloadOfNextSoundSegmentForItem(const std::shared_ptr<DownloadItem>& item) override
    {
        QMutexLocker lock(&mutex);
        ++countsFor(item).soundChainSteps;
    }
    // Tests treat this as the number of writes, since each write reports progress once.
    void incrementOfProgressInFinderForItem(const std::shared_ptr<DownloadItem>&) override { ++writes; }
    void incrementOfProgressAllDownloads() override { }
    void removeOfProgressInFinderForItem(const std::shared_ptr<DownloadItem>&) override { }

    // Returns a copy taken under the lock. An item seen for the first time gets a zeroed entry.
    Counts counts(const std::shared_ptr<DownloadItem>& item)
    {
        QMutexLocker lock(&mutex);
        return countsFor(item);
    }

    QList<std::shared_ptr<DownloadItem>> suspended;
    QByteArray segmentFileAtChainStep;
    int writes = 0;

private:
    // Keyed by raw pointer. map::operator[] inserts a default Counts for a new item.
    Counts& countsFor(const std::shared_ptr<DownloadItem>& item) { return m_counts[item.get()]; }
    QMutex mutex;
    std::map<const DownloadItem*, Counts> m_counts;
};

class ConnectionsTest : public ::testing::Test
{
protected:
    // Order matters: the folder must be valid before the store's file path is taken from it, and
    // the store is installed before the delegate is built. Link refreshes go through linkSearch,
    // whose engine is the do-nothing IdleEngine, and the fake site answers its lookups.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(server.start());
        store = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("defaults.json")));
        RWUserDefaults::useStore(store.get());
        delegate = std::make_unique<AppDelegate>();
        Alerts::install(alerts);
        linkSearch.engine = &idleEngine;
        controller.linkRefresher = &linkSearch;
        site = rw::test::installFakeSite();
    }
    // Cancels every listed item's connections and abandons any pending link updater before the
    // server stops and the delegate goes. It also resets the offline, timeout and resolver
    // overrides so they don't carry into the next test.
    void TearDown() override
    {
        for (const auto& item : delegate->downloadsList)
            item->cancelingAnyConnections();
        if (linkSearch.youtubeLinkUpdater)
            linkSearch.youtubeLinkUpdater->abandon();
        Reachability::setForcedOfflineForTesting(false);
        DownloadRequestTimeout::setSecondsForTesting(0);
        setLinkResolverFactory({});
        server.stop();
        Alerts::install(nullptr);
        delegate.reset();
        RWUserDefaults::useStore(nullptr);
    }

    // A video record downloading into its own package, listed in the downloads list.
    std::shared_ptr<DownloadItem> newItem(const QString& path, const QString& name = QStringLiteral("clip"))
    {
        // Example: name "clip" gives the package "<folder>/clip.mp4.rw" and the saved file
        // "<package>/clip.mp4". That file is created empty, the total is unknown (-1) and the
        // state is Downloading. Prepending to downloadsList lets TearDown reach the item.
        auto item = DownloadItem::create();
        item->resourceUrl = server.url(path).toString();
        item->resourceTitle = name + QStringLiteral(".mp4");
        item->resourceType = QStringLiteral("mp4");
        item->mimeType = QStringLiteral("video/mp4");
        item->filter = QStringLiteral("video");
        item->setPackage(folder.filePath(name + QStringLiteral(".mp4.rw")));
        QDir().mkpath(item->pathToPackageOfDownload);
        item->pathToSavedFile = item->pathToPackageOfDownload + QStringLiteral("/") + name + QStringLiteral(".mp4");
        writeFile(item->pathToSavedFile, {});
        item->totalExpectedBytes = -1;
        item->currentState = DownloadItemStateDownloading;
        delegate->downloadsList.prepend(item);
        return item;
    }

    // With rangeFrom 1000 the request carries "Range: bytes=1000-". A null result from
    // openDownloadConnection is passed through unchanged.
    std::shared_ptr<UrlConnection> open(
        const std::shared_ptr<DownloadItem>& item, StreamRole role, std::optional<qint64> rangeFrom = std::nullopt)
    {
        UrlRequest request(QUrl(item->resourceUrl));
        if (rangeFrom)
            request.setHeader("Range", "bytes=" + QByteArray::number(*rangeFrom) + "-");
        return controller.openDownloadConnection(item, role, request);
    }

    bool waitForSaved(const std::shared_ptr<DownloadItem>& item)
    {
        // Completion is judged by the saved count, and the result is waitUntil's, false when the
        // condition never held.
        return waitUntil([&] { return controller.counts(item).saved > 0; });
    }

    // Lets whatever the saving queues and the main queue still hold run out.
    void settle(const std::shared_ptr<DownloadItem>& item)
    {
        // The saving queues are drained first, because their writes may post main-queue work.
        for (const auto& queue :
            { item->queueOfSavingResource, item->queueOfSavingAudio, item->queueOfSavingVideoSegments })
            if (queue)
                queue->waitUntilAllOperationsAreFinished();
        bool done = false;
        // The inner task is only queued when the outer one runs. So done turns true after
        // everything queued ahead of the outer task, and anything those tasks posted meanwhile,
        // has run.
        dispatchToMain([&done] { dispatchToMain([&done] { done = true; }); });
        waitUntil([&done] { return done; });
    }

    // Declared first, so it is destroyed last, after every member that may write into it.
    QTemporaryDir folder;
    TestHttpServer server;
    std::unique_ptr<UserDefaults> store;
    std::unique_ptr<AppDelegate> delegate;
    // Installed as the global alerts in SetUp. Tests clear and read its requests to count alerts.
    std::shared_ptr<RecordingAlerts> alerts = std::make_shared<RecordingAlerts>();
    IdleEngine idleEngine;
    RecordingController controller;
    LinkSearch linkSearch;
    std::shared_ptr<rw::test::FakeSite> site;
};

// ---------------------------------------------------------------- opening

TEST_F(ConnectionsTest, OpensOnlyHttpAddressesAndBindsTheConnectionToItsStream)
{
    auto item = newItem(QStringLiteral("/a"));
    // Non-http schemes, a malformed string and an empty one must all be refused without binding a
    // connection.
    for (const char* address : { "ftp://host/file", "file:///etc/passwd", "not an address", "" }) {
        EXPECT_EQ(controller.openDownloadConnection(item, StreamRole::Video, UrlRequest(QUrl(address))), nullptr)
            << address;
    }
    EXPECT_EQ(item->connectForDownload, nullptr);

    // A stalling reply keeps the connection open, so the binding can still be checked.
    server.route("/a", stalling());
    // The Audio role binds the audio slot and leaves the video slot empty.
    const auto connection = open(item, StreamRole::Audio);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(item->connectForDownloadAudio, connection);
    EXPECT_EQ(item->connectForDownload, nullptr);
}

TEST_F(ConnectionsTest, CallbacksOfAReplacedConnectionAreIgnored)
{
    server.route("/stall", stalling());
    auto item = newItem(QStringLiteral("/stall"));
    const auto old = open(item, StreamRole::Video);
    // The second open for the same role replaces the first. Callbacks that still carry the old
    // pointer must then change nothing.
    const auto current = open(item, StreamRole::Video);
    ASSERT_NE(old, current);
    // A saving queue exists, so a wrongly accepted write would have somewhere to run, and settle
    // waits on it.
    item->queueOfSavingResource = OperationQueue::create();

    controller.connectionDidReceiveData(item, StreamRole::Video, old.get(), QByteArray("stale"));
    controller.connectionDidFailWithError(item, StreamRole::Video, old.get(), Error(kUrlErrorDomain, -1001));
    controller.connectionDidFinishLoading(item, StreamRole::Video, old.get());
    settle(item);
    EXPECT_TRUE(controller.suspended.isEmpty());
    EXPECT_EQ(controller.counts(item).saved, 0);
    EXPECT_EQ(fileBytes(item->pathToSavedFile), QByteArray());
    EXPECT_EQ(item->receivedBytes.load(), 0);
}

// ---------------------------------------------------------------- whole files

TEST_F(ConnectionsTest, WholeFileArrivesByteExactAndCompletesOnce)
{
    // With and without a stated length: a body of unknown length completes when the transfer finishes.
    const QByteArray body = randomBytes(3 * 1024 * 1024 + 17, 1);
    server.route("/len", Reply::ok(body));
    server.route("/close", closeDelimited(body));
    server.route("/chunked", chunked(body));
    for (const QString path : { "/len", "/close", "/chunked" }) {
        auto item = newItem(path, path.mid(1));
        ASSERT_NE(open(item, StreamRole::Video), nullptr);
        ASSERT_TRUE(waitForSaved(item)) << path.toStdString();
        settle(item);
        EXPECT_EQ(fileBytes(item->pathToSavedFile), body) << path.toStdString();
        // The total started at -1 in newItem. It must equal the body size after completion even
        // when no length was announced.
        EXPECT_EQ(item->totalExpectedBytes.load(), body.size()) << path.toStdString();
        EXPECT_EQ(controller.counts(item).ending, 1) << path.toStdString();
        EXPECT_EQ(controller.counts(item).saved, 1) << path.toStdString();
        EXPECT_TRUE(controller.suspended.isEmpty());
    }
}

TEST_F(ConnectionsTest, AudioOfUnknownLengthCompletesOnce)
{
    const QByteArray body = randomBytes(200000, 2);
    server.route("/audio", chunked(body));
    auto item = newItem(QStringLiteral("/audio"), QStringLiteral("song"));
    item->mimeType = QStringLiteral("audio/mp4");
    item->filter = QStringLiteral("audio");
    item->resourceType = QStringLiteral("m4a");
    item->pathToSavedAudioFile = item->pathToSavedFile;
    ASSERT_NE(open(item, StreamRole::Audio), nullptr);
    ASSERT_TRUE(waitForSaved(item));
    settle(item);
    EXPECT_EQ(fileBytes(item->pathToSavedAudioFile), body);
    EXPECT_EQ(controller.counts(item).saved, 1);
}

TEST_F(ConnectionsTest, BufferingFollowsTheMultiplier)
{
    // Fed directly, so the chunking is known: chunks of 128 KiB. The server announces the length and then
    // sends nothing.
    const QByteArray chunk = randomBytes(128 * 1024, 3);
    // Worked example for 0.3: 0.3 MiB is about 314573 bytes. Two chunks (262144) stay below it and
    // three (393216) reach it, so 100 chunks give 33 writes of three chunks plus one write of the
    // last chunk at the finish, 34 in all.
    struct Case
    {
        double multiplier;
        int chunks;
        int writes; // each write reports progress once; the finish writes the rest of the buffer, or nothing
    };
    // 0.3 MiB: a write every third chunk (33), the last chunk at the finish. 0 for a file announced small
    // (3.75 MiB): every chunk; the empty finisher behind the write that completed the file touches nothing
    // (the result may already have left its package). 0 for a larger one, whose size was unknown when the
    // multiplier was set: writes of at least 256 KiB, so every third chunk as well.
    for (const Case& c : { Case { 0.3, 100, 34 }, Case { 0.0, 30, 30 }, Case { 0.0, 100, 34 } }) {
        const QString path = QStringLiteral("/stall%1").arg(c.chunks);
        server.route(path.toLatin1(), stalling(chunk.repeated(c.chunks), 0));
        auto item = newItem(path, QStringLiteral("m%1-%2").arg(c.multiplier).arg(c.chunks));
        item->multiplier = c.multiplier;
        const auto connection = open(item, StreamRole::Video);
        // The saving queue appears once the response is handled, so the announced length can be
        // checked next.
        ASSERT_TRUE(waitUntil([&] { return item->queueOfSavingResource != nullptr; }));
        EXPECT_EQ(item->totalExpectedBytes.load(), c.chunks * chunk.size());
        // Reset per case, because the controller and its tally are shared across cases.
        controller.writes = 0;
        for (int i = 0; i < c.chunks; ++i)
            controller.connectionDidReceiveData(item, StreamRole::Video, connection.get(), chunk);
        controller.connectionDidFinishLoading(item, StreamRole::Video, connection.get());
        ASSERT_TRUE(waitForSaved(item));
        settle(item);
        EXPECT_EQ(controller.writes, c.writes) << c.multiplier << " " << c.chunks;
        EXPECT_EQ(fileBytes(item->pathToSavedFile).size(), c.chunks * chunk.size());
        EXPECT_EQ(controller.counts(item).saved, 1);
    }
}

// ---------------------------------------------------------------- resumed transfers

TEST_F(ConnectionsTest, ResumeContinuesAt206AndRestartsWhenTheRangeIsIgnored)
{
    // "/honour" is expected to continue at 206 from byte 1000. "/ignore" sends the whole body at
    // 200, so the result only matches the body if the engine restarts the file instead of
    // appending.
    const QByteArray body = randomBytes(500000, 4);
    server.route("/honour", Reply::ok(body));
    server.route("/ignore", ignoringRange(body));
    for (const QString path : { "/honour", "/ignore" }) {
        auto item = newItem(path, path.mid(1));
        // What an earlier run left: the first 1000 bytes, and for the server that ignores ranges a file that
        // would be corrupt if the whole body were appended to it.
        writeFile(item->pathToSavedFile, body.left(1000));
        item->partReceivedBytes = 1000;
        item->totalExpectedBytes = body.size();
        item->queueOfSavingResource = OperationQueue::create();
        ASSERT_NE(open(item, StreamRole::Video, 1000), nullptr);
        ASSERT_TRUE(waitForSaved(item)) << path.toStdString();
        settle(item);
        EXPECT_EQ(fileBytes(item->pathToSavedFile), body) << path.toStdString();
        // 500000 in both cases however the bytes were split between the earlier run and this one.
        EXPECT_EQ(item->partReceivedBytes.load() + item->receivedBytes.load(), body.size());
        EXPECT_EQ(controller.counts(item).saved, 1);
    }
}

TEST_F(ConnectionsTest, A416AfterTheWholeFileCompletesTheStream)
{
    const QByteArray body = randomBytes(70000, 5);
    server.route("/done", Reply::ok(body));
    auto item = newItem(QStringLiteral("/done"));
    writeFile(item->pathToSavedFile, body);
    item->partReceivedBytes = body.size();
    item->totalExpectedBytes = body.size();
    // Asks from byte 70000 of a 70000-byte body that is already whole on disk. The stream must
    // complete without a suspension.
    ASSERT_NE(open(item, StreamRole::Video, body.size()), nullptr);
    ASSERT_TRUE(waitForSaved(item));
    settle(item);
    EXPECT_EQ(fileBytes(item->pathToSavedFile), body);
    EXPECT_EQ(controller.counts(item).saved, 1);
    EXPECT_TRUE(controller.suspended.isEmpty());
}

TEST_F(ConnectionsTest, A416ShortOfTheFileAndA206FromTheWrongOffsetFail)
{
    const QByteArray body = randomBytes(70000, 6);
    server.route("/short", Reply::ok(body));
    // Answers 206 with a Content-Range starting at 0 whatever offset was asked for.
    server.route("/wrong", [body](const rw::test::Request&) {
        Reply reply = Reply::withStatus(206, body);
        reply.headers.append(std::pair<QByteArray, QByteArray>("Content-Range", "bytes 0-69999/70000"));
        return reply;
    });
    struct Case
    {
        QString path;
        qint64 onDisk;
        qint64 rangeFrom;
    };
    // The 416 one asks past the end although the file is short (the server holds more than was asked for).
    for (const Case& c : { Case { "/short", 1000, 80000 }, Case { "/wrong", 1000, 1000 } }) {
        auto item = newItem(c.path, c.path.mid(1));
        item->isDirectDownload = true;
        writeFile(item->pathToSavedFile, body.left(c.onDisk));
        item->partReceivedBytes = c.onDisk;
        item->queueOfSavingResource = OperationQueue::create();
        alerts->requests.clear();
        ASSERT_NE(open(item, StreamRole::Video, c.rangeFrom), nullptr);
        ASSERT_TRUE(waitUntil([&] { return controller.suspended.contains(item); })) << c.path.toStdString();
        settle(item);
        EXPECT_EQ(fileBytes(item->pathToSavedFile), body.left(c.onDisk)) << c.path.toStdString();
        EXPECT_EQ(controller.counts(item).saved, 0);
        EXPECT_EQ(alerts->requests.size(), 1);
    }
}

// ---------------------------------------------------------------- failures

TEST_F(ConnectionsTest, ErrorStatusSuspendsAndAlertsOnlyForDirectDownloads)
{
    server.route("/forbidden", Reply::withStatus(403, "<html>forbidden</html>"));
    // "/missing" is not routed: 404.
    struct Case
    {
        QString path;
        bool direct;
        QString reason;
    };
    for (const Case& c : { Case { "/forbidden", false, "forbidden" }, Case { "/forbidden", true, "forbidden" },
             Case { "/missing", false, "not found" }, Case { "/missing", true, "not found" } }) {
        // The name includes the direct flag, so each case has its own package.
        auto item = newItem(c.path, QStringLiteral("%1%2").arg(c.path.mid(1)).arg(c.direct));
        item->isDirectDownload = c.direct;
        alerts->requests.clear();
        ASSERT_NE(open(item, StreamRole::Video), nullptr);
        ASSERT_TRUE(waitUntil([&] { return controller.suspended.contains(item); })) << c.path.toStdString();
        settle(item);
        EXPECT_EQ(item->currentState.load(), DownloadItemStateSuspended);
        EXPECT_EQ(fileBytes(item->pathToSavedFile), QByteArray()) << "the error page must not be saved";
        ASSERT_EQ(alerts->requests.size(), c.direct ? 1 : 0) << c.path.toStdString();
        if (c.direct) {
            // The reasons match HttpStatusText's phrases for 403 and 404, checked in the last
            // test.
            EXPECT_TRUE(alerts->requests[0].informativeText.contains(c.reason)) << c.path.toStdString();
        }
    }
}

TEST_F(ConnectionsTest, OtherSuccessAndRedirectStatusesAreFailures)
{
    // Only the expected success statuses may save. 201, 204 and 300 must each suspend with nothing
    // saved.
    for (int status : { 201, 204, 300 }) {
        const QByteArray path = "/s" + QByteArray::number(status);
        server.route(path, Reply::withStatus(status));
        auto item = newItem(QString::fromLatin1(path), QString::fromLatin1(path.mid(1)));
        ASSERT_NE(open(item, StreamRole::Video), nullptr);
        ASSERT_TRUE(waitUntil([&] { return controller.suspended.contains(item); })) << status;
        EXPECT_EQ(controller.counts(item).saved, 0) << status;
    }
    // httpStatusCode holds the last status seen, here 300 from the final case.
    EXPECT_EQ(controller.httpStatusCode, 300u);
}

TEST_F(ConnectionsTest, ADroppedConnectionStopsOnlyItsOwnDownload)
{
    const QByteArray body = randomBytes(400000, 7);
    const QByteArray large = randomBytes(6 * 1024 * 1024, 9);
    // The server cuts this 400000-byte body after 100000 bytes, while the 6 MiB download keeps
    // running.
    server.route("/drop", dropping(body, 100000));
    server.route("/fine", Reply::ok(large));
    auto other = newItem(QStringLiteral("/fine"), QStringLiteral("other"));
    auto dropped = newItem(QStringLiteral("/drop"), QStringLiteral("dropped"));
    // The other download is under way when the server drops the first one.
    ASSERT_NE(open(other, StreamRole::Video), nullptr);
    ASSERT_TRUE(waitUntil([&] { return other->receivedBytes.load() > 0; }));
    ASSERT_NE(open(dropped, StreamRole::Video), nullptr);
    ASSERT_TRUE(waitUntil([&] { return controller.suspended.contains(dropped); }));
    ASSERT_TRUE(waitForSaved(other));
    settle(other);
    EXPECT_EQ(fileBytes(other->pathToSavedFile), large);
    EXPECT_FALSE(controller.suspended.contains(other));
    EXPECT_EQ(dropped->currentState.load(), DownloadItemStateSuspended);
    EXPECT_EQ(controller.counts(dropped).saved, 0) << "a cut body is never a complete file";
    // A dropped connection gets the connection-failed alert, not the not-connected one.
    EXPECT_FALSE(controller.alertNotConnectedAlreadyShown);
    ASSERT_EQ(alerts->requests.size(), 1);
    EXPECT_EQ(alerts->requests[0].message, Localizer::localizedStringForKey("alertConnectionDidFailMessage"));
}

TEST_F(ConnectionsTest, TheMachineGoingOfflineStopsEveryDownloadWithOneAlert)
{
    server.route("/stall", stalling());
    server.route("/drop", dropping(QByteArray(1000, 'x'), 10));
    QList<std::shared_ptr<DownloadItem>> running;
    for (int i = 0; i < 3; ++i) {
        running.append(newItem(QStringLiteral("/stall"), QStringLiteral("r%1").arg(i)));
        ASSERT_NE(open(running.last(), StreamRole::Video), nullptr);
    }
    auto waiting = newItem(QStringLiteral("/stall"), QStringLiteral("waiting"));
    waiting->currentState = DownloadItemStateQueued;
    auto first = newItem(QStringLiteral("/drop"), QStringLiteral("first"));
    auto second = newItem(QStringLiteral("/drop"), QStringLiteral("second"));
    // All three stalling requests have reached the server before the machine goes offline.
    ASSERT_TRUE(server.waitForRequests(3));
    Reachability::setForcedOfflineForTesting(true);
    ASSERT_NE(open(first, StreamRole::Video), nullptr);
    ASSERT_NE(open(second, StreamRole::Video), nullptr);

    ASSERT_TRUE(
        waitUntil([&] { return controller.suspended.contains(first) && controller.suspended.contains(second); }));
    for (const auto& item : running + QList { first, second }) {
        // StoppedByError survives the recorded suspension, because RecordingController only sets
        // Suspended over other states.
        EXPECT_EQ(item->currentState.load(), DownloadItemStateStoppedByError);
        EXPECT_TRUE(controller.suspended.contains(item));
    }
    // A queued item that never opened a connection is left alone.
    EXPECT_EQ(waiting->currentState.load(), DownloadItemStateQueued);
    ASSERT_EQ(alerts->requests.size(), 1);
    EXPECT_EQ(alerts->requests[0].message, Localizer::localizedStringForKey("alertNetworkAvailableMessage"));
}

TEST_F(ConnectionsTest, AFirstSiteAddressThatTimesOutIsRefreshedTwiceThenSuspended)
{
    // A 1-second timeout, with the reply stalling after 10 bytes, makes each attempt time out
    // quickly.
    DownloadRequestTimeout::setSecondsForTesting(1);
    server.route("/videoplayback", stalling(QByteArray(1000, 'v'), 10));
    auto item = newItem(QStringLiteral("/videoplayback"));
    item->pageUrl = QStringLiteral("https://www.youtube.com/watch?v=abc123");
    // The page address makes the item a first-site direct link, which is what enables the refresh
    // path.
    ASSERT_TRUE(item->youtubeDirectLinkVideo());

    // Each refresh is answered by opening the stream again, as the resume on a fresh address would.
    const QString package = item->pathToPackageOfDownload;
    for (qint64 restart = 1; restart <= 2; ++restart) {
        ASSERT_NE(open(item, StreamRole::Video), nullptr);
        // Each timeout bumps countForbiddenRestart, 1 then 2, stops the item by error and asks the
        // fake site for a fresh address, with no alert yet.
        ASSERT_TRUE(waitUntil([&] { return item->countForbiddenRestart.load() == restart; })) << restart;
        EXPECT_EQ(item->currentState.load(), DownloadItemStateStoppedByError);
        EXPECT_EQ(item->pathToPackageOfDownload, package) << "a restart keeps the package and its bytes";
        EXPECT_EQ(controller.suspended.size(), restart) << "the writers drain before the fresh address";
        EXPECT_TRUE(alerts->requests.isEmpty());
        ASSERT_TRUE(waitUntil([&] { return site->calledVideos().size() == restart; }));
        // The restored address and state stand in for the resume on a fresh address.
        item->resourceUrl = server.url(QStringLiteral("/videoplayback")).toString();
        item->currentState = DownloadItemStateDownloading;
    }
    ASSERT_NE(open(item, StreamRole::Video), nullptr);
    // The third timeout gives no further refresh. It ends in the third suspension, a count of 3
    // and one connection-failed alert.
    ASSERT_TRUE(waitUntil([&] { return controller.suspended.size() == 3; }));
    EXPECT_EQ(item->countForbiddenRestart.load(), 3);
    ASSERT_EQ(alerts->requests.size(), 1);
    EXPECT_EQ(alerts->requests[0].message, Localizer::localizedStringForKey("alertConnectionDidFailMessage"));
}

// ---------------------------------------------------------------- segments

TEST_F(ConnectionsTest, ASegmentOfUnknownLengthRunsTheChainOnceAfterItsWrites)
{
    const QByteArray body = randomBytes(300000, 8);
    server.route("/seg-len", Reply::ok(body));
    server.route("/seg-chunked", chunked(body));
    for (const QString path : { "/seg-len", "/seg-chunked" }) {
        auto item = newItem(path, path.mid(1));
        // The segment's bytes go to their own file, which must hold exactly the body when the
        // chain step snapshots it.
        item->pathToCurrentSegment = item->pathToPackageOfDownload + QStringLiteral("/0_seg.m4v");
        writeFile(item->pathToCurrentSegment, {});
        ASSERT_NE(open(item, StreamRole::Segment), nullptr);
        ASSERT_TRUE(waitUntil([&] { return controller.counts(item).chainSteps > 0; })) << path.toStdString();
        settle(item);
        EXPECT_EQ(controller.counts(item).chainSteps, 1) << path.toStdString();
        EXPECT_EQ(controller.segmentFileAtChainStep, body) << path.toStdString();
        // partReceivedBytes ends at 300000, the segment's size, with a stated length and chunked
        // alike.
        EXPECT_EQ(item->partReceivedBytes.load(), body.size()) << path.toStdString();
    }
}

TEST_F(ConnectionsTest, ARestartedSegmentIsFetchedAgainIntoAnEmptiedFileBehindTheFailedWrites)
{
    const QByteArray body = randomBytes(200000, 11);
    server.route("/seg1", Reply::ok(body));
    auto item = newItem(QStringLiteral("/seg0"));
    item->loadSegments = true;
    // numOfSegment 1 selects "/seg1". "/seg0" is never routed and must never be requested.
    item->urlOfSegments = { server.url("/seg0").toString(), server.url("/seg1").toString() };
    item->numOfSegment = 1;
    item->pathToCurrentSegment = item->pathToPackageOfDownload + QStringLiteral("/1_seg.m4v");
    writeFile(item->pathToCurrentSegment, "partial");
    // A write of the failed attempt is still queued when the failure is reported.
    item->queueOfSavingVideoSegments = OperationQueue::create();
    // The gate holds the queued write until the test releases it, standing in for a slow write of
    // the failed attempt.
    QSemaphore gate;
    const QString segmentFile = item->pathToCurrentSegment;
    item->queueOfSavingVideoSegments->addOperation([&gate, segmentFile] {
        gate.acquire();
        QFile file(segmentFile);
        if (file.open(QIODevice::Append))
            file.write("late bytes of the failed attempt");
    });

    const Error lost(kUrlErrorDomain, UrlErrorNetworkConnectionLost, QStringLiteral("connection lost"));
    // The restart must wait for the segment queue. While the gate is held, no request may reach
    // the server.
    controller.restartDownloadForItem(item, StreamRole::Segment, lost);
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests().isEmpty()) << "fetched again before the failed writes are on disk";
    gate.release();

    ASSERT_TRUE(waitUntil([&] { return controller.counts(item).chainSteps == 1; }));
    // The file holds exactly the body, so both "partial" and the late bytes were discarded after
    // the held write landed.
    EXPECT_EQ(controller.segmentFileAtChainStep, body);
    EXPECT_EQ(item->numOfSegment.load(), 1u);
    // One restart is counted, and the same segment index is fetched once more.
    EXPECT_EQ(item->countSegRestart.load(), 1);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().path, QByteArray("/seg1"));
    EXPECT_TRUE(controller.suspended.isEmpty());
}

// ---------------------------------------------------------------- texts

TEST(HttpStatusText, StandardReasonPhrases)
{
    // Known statuses map to their standard phrases. 499 and 599, which are not listed, fall back
    // to "client error" and "server error" by their hundreds.
    const QList<std::pair<int, QString>> cases { { 400, "bad request" }, { 403, "forbidden" }, { 404, "not found" },
        { 416, "requested range not satisfiable" }, { 500, "internal server error" }, { 503, "service unavailable" },
        { 499, "client error" }, { 599, "server error" } };
    for (const auto& [status, phrase] : cases)
        EXPECT_EQ(HttpStatusText::localizedStringForStatusCode(status), phrase) << status;
}

} // namespace

/*
 * Runs downloads through the engine against a local test server, or nginx when it is installed,
 * and checks what ends up on disk. HeldAnswers blocks each server answer on its handler thread
 * until the test releases that path, so a test can see how many requests the engine has open at
 * once. The fixture's TearDown releases every held answer before the engine fixture is torn down.
 * The tests cover a whole file arriving byte for byte, five concurrent slots with a sixth record
 * queued, separate video and sound streams merged into one file, and a 64 MB file from nginx.
 */
#include "QueueTestFixture.h"

#include "model/Utility.h"
#include "support/FileChecks.h"
#include "support/MediaFixtures.h"
#include "support/NginxServer.h"
#include "support/TestHttpServer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <condition_variable>
#include <mutex>
#include <set>

using namespace rw;
using namespace rw::test;

namespace {

// Deadline for each waitForCompletion; the shorter waits use waitUntil's own default.
constexpr int kTransferDeadlineMs = 60000;

// Answers held open until the test lets them go, counting how many are in flight at once.
class HeldAnswers
{
public:
    // Runs on the server's handler thread, holding the answer until release() names its path or
    // releaseAll() is called. Paths go into a set, so a second request for the same path does not
    // raise arrived().
    Reply answer(const Request& request, const QByteArray& body)
    {
        std::unique_lock lock(m_mutex);
        ++m_inFlight;
        m_maxInFlight = std::max(m_maxInFlight, m_inFlight);
        m_arrived.insert(request.path);
        // The predicate form re-checks after spurious wakeups, and the lock is released while
        // waiting so release() and the getters can take it.
        m_changed.wait(lock, [&] { return m_releaseAll || m_released.count(request.path) > 0; });
        // Lowered only after release, so m_maxInFlight keeps the peak: five answers held at once
        // leave it at 5.
        --m_inFlight;
        return Reply::ok(body);
    }
    // notify_all wakes every waiting answer; only those whose path is now released, or all of them
    // after releaseAll, go on.
    void release(const QByteArray& path)
    {
        std::lock_guard lock(m_mutex);
        m_released.insert(path);
        m_changed.notify_all();
    }
    // The flag is never cleared, so answers arriving later return at once.
    void releaseAll()
    {
        std::lock_guard lock(m_mutex);
        m_releaseAll = true;
        m_changed.notify_all();
    }
    int arrived() const
    {
        std::lock_guard lock(m_mutex);
        return int(m_arrived.size());
    }
    bool hasArrived(const QByteArray& path) const
    {
        std::lock_guard lock(m_mutex);
        return m_arrived.count(path) > 0;
    }
    int maxInFlight() const
    {
        std::lock_guard lock(m_mutex);
        return m_maxInFlight;
    }

private:
    // Mutable so the const getters can lock it.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<QByteArray> m_arrived;
    std::set<QByteArray> m_released;
    bool m_releaseAll = false;
    int m_inFlight = 0;
    int m_maxInFlight = 0;
};

class EngineEndToEndTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(server.start());
    }
    void TearDown() override
    {
        // Lets any still-blocked answer return before the engine fixture goes away, so no handler
        // thread stays parked on the condition variable.
        held.releaseAll();
        EngineFixture::TearDown();
    }

    DownloadItemPtr download(const QString& title, const QUrl& address)
    {
        DownloadItemPtr record = item(title, DownloadItemStateNotStarted, false);
        record->resourceUrl = address.toString();
        // The record starts with no expected size (-1).
        record->totalExpectedBytes = -1;
        return record;
    }

    // The record is finished: completed, moved out of its package and announced.
    bool waitForCompletion(const DownloadItemPtr& record, int notices)
    {
        // Both conditions are needed because completion and the notice are separate steps. notices
        // counts announcements across all records, so 6 means all six records of a test were
        // announced.
        return waitUntil(
            [&] { return record->currentState == DownloadItemStateCompleted && notifier->notices.size() >= notices; },
            kTransferDeadlineMs);
    }

    HeldAnswers held;
    TestHttpServer server;
};

TEST_F(EngineEndToEndTest, WholeFileArrivesByteForByteInThePageFolder)
{
    // The 17 extra bytes make the size no whole number of megabytes, so losing the odd tail would
    // show in the comparison.
    const QByteArray body = randomBytes(3 * 1024 * 1024 + 17, 7);
    server.route("/file.bin", Reply::ok(body));
    DownloadItemPtr record = download(QStringLiteral("Whole"), server.url(QStringLiteral("/file.bin")));
    record->resourceTitle = QStringLiteral("Whole.bin");
    record->resourceType = QStringLiteral("bin");

    controller.downloadingOneResource(record);
    // Read right after the start and before completion, so the test can later check that the
    // package was removed once the file was moved out.
    const QString package = record->pathToPackageOfDownload;
    ASSERT_TRUE(waitForCompletion(record, 1));

    EXPECT_EQ(record->getPathToSavedFileForItem(), QDir(page->loadingFolderPath).filePath(QStringLiteral("Whole.bin")));
    EXPECT_TRUE(readAll(record->getPathToSavedFileForItem()) == body);
    EXPECT_FALSE(QFileInfo::exists(package));
    EXPECT_EQ(delegate.downloadsList.first(), record);
}

TEST_F(EngineEndToEndTest, SixRecordsShareFiveSlotsAndTheSixthStartsWhenOneEnds)
{
    QList<DownloadItemPtr> records;
    for (int i = 0; i < 6; ++i) {
        // Each record gets its own path so HeldAnswers can hold and release them one by one.
        const QByteArray path = QByteArray("/held/") + QByteArray::number(i);
        const QByteArray body = randomBytes(64 * 1024, quint32(i));
        // The body is captured by value because the lambda outlives this loop iteration.
        server.route(path, [this, body](const Request& request) { return held.answer(request, body); });
        records.append(download(QStringLiteral("held%1").arg(i), server.url(QString::fromLatin1(path))));
        controller.startDownloadOfItem(records.last());
    }
    // Only five requests reach the server; the sixth record stays queued, with five counted
    // active.
    ASSERT_TRUE(waitUntil([&] { return held.arrived() == 5; }));
    EXPECT_EQ(records.last()->currentState, DownloadItemStateQueued);
    EXPECT_EQ(delegate.currentlyNumberOfActive(), 5u);

    // Freeing record 2's slot is what lets the sixth record's request reach the server.
    held.release("/held/2");
    ASSERT_TRUE(waitForCompletion(records.at(2), 1));
    ASSERT_TRUE(waitUntil([&] { return held.hasArrived("/held/5"); }));
    EXPECT_EQ(records.last()->currentState, DownloadItemStateDownloading);

    held.releaseAll();
    for (const auto& record : records)
        EXPECT_TRUE(waitForCompletion(record, 6));
    // A peak of exactly 5 shows the engine never had more than five transfers open at once.
    EXPECT_EQ(held.maxInFlight(), 5);
}

TEST_F(EngineEndToEndTest, DashVideoAndSoundAreMergedIntoOneFile)
{
    QTemporaryDir media;
    const MediaFixture fixture = makeSeparateMp4(media.path());
    ASSERT_TRUE(fixture.ok()) << qPrintable(fixture.error);
    server.route("/videoplayback-video", Reply::fromFile(fixture.path(0), "video/mp4"));
    server.route("/videoplayback-sound", Reply::fromFile(fixture.path(1), "audio/mp4"));

    DownloadItemPtr container = item(QStringLiteral("container"), DownloadItemStateNotStarted, false);
    // The container of this type groups the video and sound records in linksDownloadingVideos.
    container->resourceType = DownloadItem::kVideoLinksType;
    DownloadItemPtr video = download(QStringLiteral("Clip"), server.url(QStringLiteral("/videoplayback-video")));
    video->parent = container;
    video->itag = 137;
    DownloadItemPtr sound = DownloadItem::create();
    sound->parent = container;
    sound->mimeType = QStringLiteral("audio/mp4");
    sound->resourceType = QStringLiteral("m4a");
    sound->itag = 140;
    sound->resourceUrl = server.url(QStringLiteral("/videoplayback-sound")).toString();
    // The sound record's expected size is taken from its fixture file.
    sound->totalExpectedBytes = QFileInfo(fixture.path(1)).size();
    container->linksDownloadingVideos = { video, sound };

    // Only the video record is started; the audio stream in the result shows the sound record was
    // fetched and merged through the container.
    controller.startDownloadOfItem(video);
    ASSERT_TRUE(waitForCompletion(video, 1));
    const QString result = video->getPathToSavedFileForItem();
    EXPECT_TRUE(Utility::isPathInside(result, page->loadingFolderPath)) << qPrintable(result);
    const QJsonArray streams = probe(result).value(QStringLiteral("streams")).toArray();
    QStringList kinds;
    for (const auto& stream : streams)
        kinds << stream.toObject().value(QStringLiteral("codec_type")).toString();
    // Sorting makes the check independent of the order in which the streams appear in the file.
    kinds.sort();
    EXPECT_EQ(kinds, (QStringList { "audio", "video" }));
}

TEST_F(EngineEndToEndTest, LargeFileFromNginxMatchesItsSource)
{
    if (!NginxServer::isAvailable())
        GTEST_SKIP() << "nginx is not installed";
    QTemporaryDir root;
    const QString source = QDir(root.path()).filePath(QStringLiteral("large.bin"));
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Sixty-four chunks of 1 MB, each seeded by its index, give the 64 MB source compared
        // below.
        for (int chunk = 0; chunk < 64; ++chunk)
            ASSERT_EQ(file.write(randomBytes(1024 * 1024, quint32(chunk))), 1024 * 1024);
    }
    NginxServer nginx(root.path());
    ASSERT_TRUE(nginx.start()) << qPrintable(nginx.errorString());

    DownloadItemPtr record = download(QStringLiteral("Large"), nginx.url(QStringLiteral("/large.bin")));
    record->resourceTitle = QStringLiteral("Large.bin");
    record->resourceType = QStringLiteral("bin");
    controller.downloadingOneResource(record);
    ASSERT_TRUE(waitForCompletion(record, 1));
    EXPECT_EQ(QFileInfo(record->getPathToSavedFileForItem()).size(), 64 * 1024 * 1024);
    // The size check alone would miss corrupted bytes; the digest compares the content.
    EXPECT_EQ(fileDigest(record->getPathToSavedFileForItem()), fileDigest(source));
}

} // namespace

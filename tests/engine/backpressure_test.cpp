#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "engine/DownloadEngine.h"
#include "engine/SavingBackpressure.h"
#include "model/DownloadItem.h"
#include "model/RWUserDefaults.h"
#include "platform/OperationQueue.h"
#include "platform/UrlConnection.h"
#include "platform/UserDefaults.h"
#include "support/TestHttpServer.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "engine/FileSink.h"
#include <atomic>

#include <future>

using namespace rw;
using rw::test::Reply;
using rw::test::TestHttpServer;
using rw::test::waitUntil;

namespace {

constexpr qint64 kBodyBytes = 64 * 1024 * 1024;
// The most one write can carry beyond the mark: a gathered buffer plus the chunk that carried it over.
constexpr qint64 kLargestWrite = 256 * 1024 + UrlConnection::kReadBufferSize;

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / qsizetype(sizeof(quint32)));
    return bytes;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A disk that does not keep up: every write waits until the gate opens. Installed before the download starts,
// so no write can finish early and drain the stream behind the test's back.
class SavingGate : public FileSink
{
public:
    SavingGate()
        : m_real(FileSink::standard())
        , m_opened(m_promise.get_future().share())
    {
    }
    ~SavingGate() override { open(); }
    Result append(const QString& path, const QByteArray& bytes) override
    {
        m_opened.wait();
        return m_real->append(path, bytes);
    }
    void open()
    {
        if (!m_isOpen.exchange(true))
            m_promise.set_value();
    }

private:
    std::shared_ptr<FileSink> m_real;
    std::promise<void> m_promise;
    std::shared_future<void> m_opened;
    std::atomic<bool> m_isOpen { false };
};

// Installs a closed gate as the shared sink for the life of a test section.
struct InstalledGate
{
    InstalledGate()
        : gate(std::make_shared<SavingGate>())
    {
        FileSink::setStandardForTesting(gate);
    }
    ~InstalledGate()
    {
        gate->open();
        FileSink::setStandardForTesting(nullptr);
    }
    void open() { gate->open(); }
    std::shared_ptr<SavingGate> gate;
};

// Completion is only counted: what follows a saved file is not this test's concern.
class CountingController : public DownloadEngine
{
public:
    void endingSavingOrConvertingResource(const std::shared_ptr<DownloadItem>&) override { }
    void resourceDataWasSaved(const std::shared_ptr<DownloadItem>&) override { ++saved; }
    void incrementOfProgressInFinderForItem(const std::shared_ptr<DownloadItem>&) override { }
    void incrementOfProgressAllDownloads() override { }
    void removeOfProgressInFinderForItem(const std::shared_ptr<DownloadItem>&) override { }
    std::atomic<int> saved { 0 };
};

class Backpressure : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(server.start());
        store = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("defaults.json")));
        RWUserDefaults::useStore(store.get());
        delegate = std::make_unique<AppDelegate>();
        server.route("/drain", Reply::ok("x"));
    }
    void TearDown() override
    {
        if (item)
            item->cancelingAnyConnections();
        server.stop();
        delegate.reset();
        RWUserDefaults::useStore(nullptr);
    }

    // A video of unknown size (multiplier 0) downloading into its own package, as a click starts it.
    void startDownload(const QByteArray& path)
    {
        item = DownloadItem::create();
        item->resourceUrl = server.url(QString::fromLatin1(path)).toString();
        item->resourceTitle = QStringLiteral("big.mp4");
        item->resourceType = QStringLiteral("mp4");
        item->mimeType = QStringLiteral("video/mp4");
        item->setPackage(folder.filePath(QStringLiteral("big.mp4.rw")));
        QDir().mkpath(item->pathToPackageOfDownload);
        item->pathToSavedFile = item->pathToPackageOfDownload + QStringLiteral("/big.mp4");
        QFile(item->pathToSavedFile).open(QIODevice::WriteOnly);
        item->totalExpectedBytes = -1;
        item->currentState = DownloadItemStateDownloading;
        delegate->downloadsList.prepend(item);
        connection = controller.openDownloadConnection(item, StreamRole::Video, UrlRequest(QUrl(item->resourceUrl)));
        ASSERT_NE(connection, nullptr);
    }

    // Another whole transfer gives the paused one every chance to go on reading if it would.
    void drainWithAnotherTransfer()
    {
        bool ended = false;
        UrlConnection::Callbacks callbacks;
        callbacks.didFinishLoading = [&ended] { ended = true; };
        callbacks.didFailWithError = [&ended](const Error&) { ended = true; };
        const auto other = UrlConnection::start(UrlRequest(server.url(QStringLiteral("/drain"))), callbacks);
        ASSERT_TRUE(waitUntil([&ended] { return ended; }));
    }

    QTemporaryDir folder;
    TestHttpServer server;
    std::unique_ptr<UserDefaults> store;
    std::unique_ptr<AppDelegate> delegate;
    CountingController controller;
    std::shared_ptr<DownloadItem> item;
    std::shared_ptr<UrlConnection> connection;
};

TEST_F(Backpressure, ASlowDiskHoldsTheDownloadAtTheMarkAndThenSavesEveryByte)
{
    const QByteArray body = randomBytes(kBodyBytes);
    Reply chunked = Reply::ok(body);
    chunked.chunked = true;
    server.route("/length", Reply::ok(body));
    server.route("/chunked", chunked);
    for (const QByteArray path : { "/length", "/chunked" }) {
        InstalledGate gate;
        startDownload(path);

        ASSERT_TRUE(waitUntil([&] { return connection->isReadingPaused(); })) << path.data();
        drainWithAnotherTransfer();
        EXPECT_TRUE(connection->isReadingPaused()) << path.data();
        // Qt bounds what it reads ahead only for bodies of known length (its read-buffer limit is skipped for
        // chunked bodies) and only softly (one more socket read may land on a full buffer), so the held bytes
        // are checked where the bound exists, with that slack.
        if (path == "/length") {
            EXPECT_LE(item->unsavedBytes.load(),
                SavingBackpressure::kHighWaterBytes + kLargestWrite + 2 * UrlConnection::kReadBufferSize)
                << path.data();
            // The server was really held back, not read into memory somewhere else.
            EXPECT_LT(item->receivedBytes.load() + item->savedUpData.size(), kBodyBytes / 2) << path.data();
        }

        gate.open();
        ASSERT_TRUE(waitUntil([&] { return controller.saved.load() > 0; }, 60000)) << path.data();
        item->queueOfSavingResource->waitUntilAllOperationsAreFinished();
        EXPECT_EQ(controller.saved.load(), 1) << path.data();
        EXPECT_TRUE(fileBytes(item->pathToSavedFile) == body) << path.data();
        EXPECT_EQ(item->unsavedBytes.load(), 0) << path.data();
        EXPECT_FALSE(connection->isRunning()) << path.data();
        controller.saved = 0;
        QFile::remove(item->pathToSavedFile);
    }
}

TEST_F(Backpressure, WritesDiscardedWithTheirQueueGiveTheirBytesBack)
{
    // A stopped download drops its queue with writes still waiting: a later transfer of the record must not
    // find its stream full of bytes that no longer exist.
    server.route("/length", Reply::ok(randomBytes(kBodyBytes)));
    InstalledGate gate;
    startDownload("/length");
    ASSERT_TRUE(waitUntil([&] { return connection->isReadingPaused(); }));
    EXPECT_GT(item->unsavedBytes.load(), SavingBackpressure::kHighWaterBytes);

    item->cancelingAnyConnections();
    item->queueOfSavingResource.reset();
    gate.open();
    EXPECT_TRUE(waitUntil([&] { return item->unsavedBytes.load() == 0; }));
}

} // namespace

// Segment chains and size probes, against the test server with real media.
#include "QueueTestFixture.h"

#include "engine/SegmentChain.h"
#include "platform/UrlConnection.h"
#include "support/MediaFixtures.h"
#include "support/TestHttpServer.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <atomic>

using namespace rw;
using namespace rw::test;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Collects warning lines, where the engine's log lines go.
class LogCapture
{
public:
    LogCapture()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    QStringList linesContaining(const QString& text) const { return lines().filter(text); }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        if (LogCapture* capture = s_current) {
            QMutexLocker lock(&capture->m_mutex);
            capture->m_lines.append(message);
        }
    }
    static inline LogCapture* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

class SegmentsTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(media.isValid());
    }

    void TearDown() override
    {
        EngineFixture::TearDown();
        server.stop();
    }

    // A segmented record whose address is a first-site direct one, so dropped segments are fetched again.
    DownloadItemPtr segmentedItem(const QString& title, const QStringList& addresses)
    {
        DownloadItemPtr record = item(title, DownloadItemStateNotStarted, false);
        record->resourceType = QStringLiteral("ts");
        record->resourceTitle = title + QStringLiteral(".ts");
        record->mimeType = QStringLiteral("video/mp2t");
        record->resourceUrl = server.url(QStringLiteral("/videoplayback/list.m3u8")).toString();
        record->urlOfSegments = addresses;
        record->loadSegments = true;
        return record;
    }

    // Routes the files as /seg/<n>; returns their addresses.
    QStringList serveSegments(const QStringList& files)
    {
        QStringList addresses;
        for (int i = 0; i < files.size(); ++i) {
            const QByteArray path = "/seg/" + QByteArray::number(i);
            server.route(path, Reply::fromFile(files.at(i), "video/mp2t"));
            addresses << server.url(QString::fromLatin1(path)).toString();
        }
        return addresses;
    }

    static QByteArray concatenation(const QStringList& files)
    {
        QByteArray all;
        for (const QString& file : files)
            all += readAll(file);
        return all;
    }

    bool finished(const DownloadItemPtr& record) const
    {
        return record->currentState.load() == DownloadItemStateCompleted && !record->pathToSavedFile.isEmpty()
            && QFileInfo::exists(record->pathToSavedFile) && !QFileInfo::exists(record->pathToPackageOfDownload);
    }

    TestHttpServer server;
    QTemporaryDir media;
    LogCapture log;
};

// ---------------------------------------------------------------- chains end to end

TEST_F(SegmentsTest, FortySegmentsWithOneDroppedOnceAreMergedByteExact)
{
    const MediaFixture hls = makeHlsSegments(media.path(), 40);
    ASSERT_TRUE(hls.ok()) << hls.error.toStdString();
    const QStringList files = hls.paths.mid(1);
    ASSERT_EQ(files.size(), 40);
    QStringList addresses = serveSegments(files);

    // Segment 7 drops its connection half-way the first time it is asked for.
    const QByteArray seventh = readAll(files.at(7));
    auto asked = std::make_shared<std::atomic<int>>(0);
    server.route("/seg/7", [seventh, asked](const Request& request) {
        Reply reply = Reply::ok(seventh, "video/mp2t");
        if (request.method == "GET" && asked->fetch_add(1) == 0)
            reply.dropAfter = seventh.size() / 2;
        return reply;
    });

    DownloadItemPtr record = segmentedItem(QStringLiteral("Forty"), addresses);
    controller.startDownloadOfItem(record);
    ASSERT_TRUE(waitUntil([&] { return finished(record); }, 60000)) << "state " << record->currentState.load();

    const QByteArray expected = concatenation(files);
    EXPECT_EQ(readAll(record->pathToSavedFile), expected);
    EXPECT_EQ(asked->load(), 2);
    EXPECT_EQ(log.linesContaining(QStringLiteral("Restart video segment 7 download (attempt 1 of 3)...")).size(), 1);
    // The merged stream plays: it is the same transport stream the segments make.
    const QJsonObject probed = probe(record->pathToSavedFile);
    EXPECT_GT(probed.value("format").toObject().value("duration").toString().toDouble(), 35.0);
}

TEST_F(SegmentsTest, FourFailuresOfOneSegmentStopTheDownloadResumablyAtThatSegment)
{
    QTemporaryDir data;
    QStringList files;
    for (int i = 0; i < 4; ++i) {
        const QString path = data.filePath(QStringLiteral("part%1").arg(i));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(50000 + i * 1000, char('a' + i)));
        files << path;
    }
    const QStringList addresses = serveSegments(files);
    const QByteArray third = readAll(files.at(2));
    auto broken = std::make_shared<std::atomic<bool>>(true);
    auto asked = std::make_shared<std::atomic<int>>(0);
    server.route("/seg/2", [third, broken, asked](const Request& request) {
        if (request.method == "GET")
            asked->fetch_add(1);
        Reply reply = Reply::ok(third);
        if (broken->load())
            reply.dropAfter = 1000;
        return reply;
    });

    DownloadItemPtr record = segmentedItem(QStringLiteral("Broken"), addresses);
    controller.startDownloadOfItem(record);
    ASSERT_TRUE(waitUntil([&] {
        return record->currentState.load() == DownloadItemStateStoppedByError
            && controller.suspensionsInProgress.isEmpty();
    }));

    const QStringList restarts = log.linesContaining(QStringLiteral("Restart video segment 2 download"));
    EXPECT_EQ(restarts,
        QStringList({ "Restart video segment 2 download (attempt 1 of 3)...",
            "Restart video segment 2 download (attempt 2 of 3)...",
            "Restart video segment 2 download (attempt 3 of 3)..." }));
    EXPECT_EQ(asked->load(), 4);
    // Nothing of the failed attempts reached the merged file, and the download is not reported complete.
    EXPECT_EQ(readAll(record->pathToFileDashVideo), readAll(files.at(0)) + readAll(files.at(1)));
    EXPECT_EQ(record->numOfSegment.load(), 2u);

    // The server recovers: the resumed download fetches segment 2 whole and finishes.
    broken->store(false);
    controller.resumeDownloadForItem(record);
    ASSERT_TRUE(waitUntil([&] { return finished(record); }));
    EXPECT_EQ(readAll(record->pathToSavedFile), concatenation(files));
}

TEST_F(SegmentsTest, LateChainStepOfAStoppedDownloadChangesNothing)
{
    const QString package = QDir(page->loadingFolderPath).filePath(QStringLiteral("Late.ts.rw"));
    ASSERT_TRUE(QDir().mkpath(package));
    DownloadItemPtr record
        = segmentedItem(QStringLiteral("Late"), { server.url("/seg/0").toString(), server.url("/seg/1").toString() });
    record->pathToPackageOfDownload = package;
    record->pathToFileDashVideo = QDir(package).filePath(QStringLiteral("mergedVideoSegments.m4v"));
    record->pathToCurrentSegment = QDir(package).filePath(QStringLiteral("0_seg.m4v"));
    for (const QString& path : { record->pathToFileDashVideo, record->pathToCurrentSegment }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("partial");
    }

    for (int state : { DownloadItemStateSuspended, DownloadItemStateStoppedByError, DownloadItemStateCompleted }) {
        record->currentState = state;
        controller.startDownloadOfNextSegmentForItem(record);
        EXPECT_EQ(record->numOfSegment.load(), 0u) << state;
        EXPECT_EQ(readAll(record->pathToFileDashVideo), QByteArray("partial")) << state;
        EXPECT_TRUE(QFileInfo::exists(record->pathToCurrentSegment)) << state;
        EXPECT_FALSE(record->connectForDownloadSegment) << state;
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SegmentsTest, MissingMergedFileIsReportedAndTheSegmentKept)
{
    const QString package = QDir(page->loadingFolderPath).filePath(QStringLiteral("Gone.ts.rw"));
    ASSERT_TRUE(QDir().mkpath(package));
    DownloadItemPtr record
        = segmentedItem(QStringLiteral("Gone"), { server.url("/seg/0").toString(), server.url("/seg/1").toString() });
    record->pathToPackageOfDownload = package;
    record->pathToFileDashVideo = QDir(package).filePath(QStringLiteral("mergedVideoSegments.m4v"));
    record->pathToCurrentSegment = QDir(package).filePath(QStringLiteral("0_seg.m4v"));
    QFile segment(record->pathToCurrentSegment);
    ASSERT_TRUE(segment.open(QIODevice::WriteOnly));
    segment.write("whole segment");
    segment.close();
    record->currentState = DownloadItemStateDownloading;
    delegate.downloadsList.prepend(record);

    controller.startDownloadOfNextSegmentForItem(record);

    EXPECT_EQ(log.linesContaining(QStringLiteral("The file of merging video not finding  for writing.")).size(), 1);
    EXPECT_TRUE(waitUntil([&] { return record->currentState.load() == DownloadItemStateStoppedByError; }));
    EXPECT_EQ(record->numOfSegment.load(), 0u);
    EXPECT_EQ(readAll(record->pathToCurrentSegment), QByteArray("whole segment"));
    EXPECT_TRUE(server.requests().isEmpty());
}

// ---------------------------------------------------------------- size probes

TEST_F(SegmentsTest, SizeProbesSumOnlyTheLengthsAnswered)
{
    struct Case
    {
        const char* name;
        QList<Reply> replies;
        qint64 expectedTotal;
    };
    Reply noLength = Reply::ok(QByteArray(300, 'x'));
    noLength.noContentLength = true;
    const QList<Case> cases = {
        { "every length",
            { Reply::ok(QByteArray(100, 'x')), Reply::ok(QByteArray(200, 'x')), Reply::ok(QByteArray(7, 'x')) }, 307 },
        { "one without length", { Reply::ok(QByteArray(100, 'x')), noLength, Reply::ok(QByteArray(7, 'x')) }, 107 },
        { "one failing", { Reply::withStatus(404), Reply::ok(QByteArray(200, 'x')) }, 200 },
        { "no length at all", { noLength, Reply::withStatus(500) }, -1 },
    };
    int round = 0;
    for (const Case& test : cases) {
        QStringList addresses;
        for (int i = 0; i < test.replies.size(); ++i) {
            const QByteArray path = "/probe/" + QByteArray::number(round) + "/" + QByteArray::number(i);
            server.route(path, test.replies.at(i));
            addresses << server.url(QString::fromLatin1(path)).toString();
        }
        // One that is not a web address counts as answered and adds nothing.
        addresses << QStringLiteral("file:///etc/passwd");
        ++round;
        const qsizetype before = server.requests().size();
        DownloadItemPtr record = segmentedItem(QString::fromLatin1(test.name), addresses);
        record->currentState = DownloadItemStateDownloading;
        delegate.downloadsList.prepend(record);

        controller.summarySizeOfSegmentsForItem(record);
        ASSERT_TRUE(waitUntil([&] { return controller.sizeProbeGenerations.isEmpty(); })) << test.name;
        EXPECT_EQ(record->totalExpectedBytes.load(), test.expectedTotal) << test.name;
        // The probe only sizes: the state is the transfers' business.
        EXPECT_EQ(record->currentState.load(), DownloadItemStateDownloading) << test.name;
        const QList<Request> requests = server.requests().mid(before);
        ASSERT_EQ(requests.size(), test.replies.size()) << test.name;
        for (const Request& request : requests)
            EXPECT_EQ(request.method, QByteArray("HEAD")) << test.name;
        delegate.downloadsList.removeAll(record);
    }
}

TEST_F(SegmentsTest, SizeProbeSkipsARecordRemovedMeanwhile)
{
    QStringList addresses;
    for (int i = 0; i < 5; ++i) {
        const QByteArray path = "/probe/" + QByteArray::number(i);
        server.route(path, Reply::ok(QByteArray(100, 'x')));
        addresses << server.url(QString::fromLatin1(path)).toString();
    }
    DownloadItemPtr record = segmentedItem(QStringLiteral("Removed"), addresses);
    record->currentState = DownloadItemStateDownloading;
    record->totalExpectedBytes = 4242;
    delegate.downloadsList.prepend(record);

    controller.summarySizeOfSegmentsForItem(record);
    // Removed before the first answer arrives.
    delegate.downloadsList.removeAll(record);
    record->currentState = DownloadItemStateSuspended;

    ASSERT_TRUE(waitUntil([&] { return controller.sizeProbeGenerations.isEmpty(); }));
    EXPECT_EQ(record->totalExpectedBytes.load(), 4242);
    EXPECT_EQ(record->currentState.load(), DownloadItemStateSuspended);
    EXPECT_LT(server.requests().size(), 5);
}

TEST_F(SegmentsTest, SoundSizeProbeSetsBothSizesOnlyFromALength)
{
    Reply noLength = Reply::ok(QByteArray(300, 'x'));
    noLength.noContentLength = true;
    server.route("/sound/known", Reply::ok(QByteArray(12345, 's')));
    server.route("/sound/unknown", noLength);

    for (const auto& [path, expected] :
        { std::pair { "/sound/known", qint64(12345) }, std::pair { "/sound/unknown", qint64(-7) } }) {
        DownloadItemPtr video = item(QStringLiteral("Video"), DownloadItemStateDownloading, false);
        DownloadItemPtr sound = DownloadItem::create();
        sound->resourceUrl = server.url(QString::fromLatin1(path)).toString();
        sound->totalExpectedBytes = -7;
        video->totalExpectedBytesOfSound = -7;
        const qsizetype before = server.requests().size();

        controller.sizeOfSound(sound, video);
        ASSERT_TRUE(server.waitForRequests(int(before) + 1)) << path;
        ASSERT_TRUE(waitUntil([&] { return sound->totalExpectedBytes.load() == expected; })) << path;
        drainMainQueue();
        EXPECT_EQ(sound->totalExpectedBytes.load(), expected) << path;
        EXPECT_EQ(video->totalExpectedBytesOfSound.load(), expected) << path;
        EXPECT_EQ(server.requests().last().method, QByteArray("HEAD"));
    }
}

} // namespace

// Segment chains and size probes, against the test server with real media.
#include "QueueTestFixture.h"

#include "engine/DownloadRequestTimeout.h"
#include "engine/SegmentChain.h"
#include "platform/UrlConnection.h"
#include "support/Gate.h"
#include "support/MediaFixtures.h"
#include "support/TestHttpServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

using namespace rw;
using namespace rw::test;

namespace {

// Collects warning lines, where the engine's log lines go.
class LogCapture
{
public:
    // Sets itself as the one current capture before installing the handler, so messages that
    // arrive during installation already have somewhere to go. The previous handler is kept so it
    // can be restored later.
    LogCapture()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    // Restores the handler saved at construction, then clears the static pointer. Only one capture
    // can be live at a time, because s_current holds a single instance.
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    // Returns a copy taken under the lock, since the handler can append from whichever thread
    // logs.
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    // Does a substring match over that copy. The tests compare its size to count how often a
    // restart message was logged.
    QStringList linesContaining(const QString& text) const { return lines().filter(text); }

private:
    // Keeps every message whatever its type and never calls the previous handler, so captured
    // lines are not printed while a capture is live.
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        if (LogCapture* capture = s_current) {
            QMutexLocker lock(&capture->m_mutex);
            capture->m_lines.append(message);
        }
    }
    // Static because qInstallMessageHandler takes a plain function pointer that carries no user
    // data to find the instance.
    static inline LogCapture* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

// Real DASH segments of one short clip: per stream its initialisation segment, then its media segments.
struct DashSegments
{
    QStringList video;
    QStringList sound;
    QString error;
};

// Runs ffmpeg to write a four-second DASH clip with one-second segments into the folder, then
// collects paths for each stream. Each list starts with the init segment, followed by the chunk
// files sorted by name, so the zero-padded numbers come out in order. An empty error means the
// caller may use both lists.
DashSegments makeDashSegments(const QString& folder)
{
    DashSegments dash;
    dash.error = runFfmpeg({ "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=4", "-f", "lavfi", "-i",
        "sine=frequency=440:duration=4", "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-g", "25", "-c:a", "aac",
        "-f", "dash", "-seg_duration", "1", "-use_template", "1", "-use_timeline", "0", "-init_seg_name",
        "init-$RepresentationID$.m4s", "-media_seg_name", "chunk-$RepresentationID$-$Number%05d$.m4s",
        "-adaptation_sets", "id=0,streams=v id=1,streams=a", QDir(folder).filePath("clip.mpd") });
    const QDir dir(folder);
    // Representation ids 0 and 1 follow the map order on the command line: the video stream first,
    // the audio stream second.
    for (const auto& [list, id] : { std::pair { &dash.video, "0" }, std::pair { &dash.sound, "1" } }) {
        *list << dir.filePath(QStringLiteral("init-%1.m4s").arg(id));
        for (const QString& chunk :
            dir.entryList({ QStringLiteral("chunk-%1-*.m4s").arg(id) }, QDir::Files, QDir::Name))
            *list << dir.filePath(chunk);
    }
    // A failed run keeps ffmpeg's own message. A run that reported success but left fewer than
    // three entries in a stream (init plus two chunks) gets this one instead.
    if (dash.error.isEmpty() && (dash.video.size() < 3 || dash.sound.size() < 3))
        dash.error = QStringLiteral("ffmpeg made too few segments");
    return dash;
}

class SegmentsTest : public EngineFixture
{
protected:
    // The server and the temporary media folder must both be usable before any test routes files
    // through them.
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(media.isValid());
    }

    // Resets the process-wide time-out and the converter override from the environment, which
    // would otherwise carry over into later tests.
    void TearDown() override
    {
        EngineFixture::TearDown();
        server.stop();
        DownloadRequestTimeout::setSecondsForTesting(0);
        qunsetenv("REELWRIGHT_FFMPEG");
    }

    // A segmented record of an ordinary site (not a first-site direct address).
    DownloadItemPtr segmentedItem(const QString& title, const QStringList& addresses)
    {
        // These fields make the record one stream of transport-stream segments; the first test
        // asserts that such a record is not taken as a direct address.
        DownloadItemPtr record = item(title, DownloadItemStateNotStarted, false);
        record->resourceType = QStringLiteral("ts");
        record->resourceTitle = title + QStringLiteral(".ts");
        record->mimeType = QStringLiteral("video/mp2t");
        record->resourceUrl = server.url(QStringLiteral("/streams/list.m3u8")).toString();
        record->urlOfSegments = addresses;
        record->loadSegments = true;
        return record;
    }

    // Routes the files as /seg/<n>; returns their addresses.
    QStringList serveSegments(const QStringList& files)
    {
        // Route i serves the i-th file, so address order matches file order. A segment number in a
        // log line is therefore an index into files.
        QStringList addresses;
        for (int i = 0; i < files.size(); ++i) {
            const QByteArray path = "/seg/" + QByteArray::number(i);
            server.route(path, Reply::fromFile(files.at(i), "video/mp2t"));
            addresses << server.url(QString::fromLatin1(path)).toString();
        }
        return addresses;
    }

    // Builds the expected merge result: every file in list order, byte for byte.
    static QByteArray concatenation(const QStringList& files)
    {
        QByteArray all;
        for (const QString& file : files)
            all += readAll(file);
        return all;
    }

    // The Completed state is not enough on its own. The saved file must exist and the package path
    // must be gone, so a record still sitting in its working package does not count.
    bool finished(const DownloadItemPtr& record) const
    {
        return record->currentState.load() == DownloadItemStateCompleted && !record->pathToSavedFile.isEmpty()
            && QFileInfo::exists(record->pathToSavedFile) && !QFileInfo::exists(record->pathToPackageOfDownload);
    }

    TestHttpServer server;
    QTemporaryDir media;
    // Built with the fixture, so it captures everything logged from SetUp to TearDown. Members are
    // destroyed in reverse order, so the handler is uninstalled before the media folder and the
    // server go.
    LogCapture log;
};

// ---------------------------------------------------------------- chains end to end

TEST_F(SegmentsTest, SegmentsThatFailOnceAreFetchedAgainAndMergedByteExact)
{
    // Only the paths after the first are served as segments; the assert pins the count at 40.
    const MediaFixture hls = makeHlsSegments(media.path(), 40);
    ASSERT_TRUE(hls.ok()) << hls.error.toStdString();
    const QStringList files = hls.paths.mid(1);
    ASSERT_EQ(files.size(), 40);
    QStringList addresses = serveSegments(files);
    // A one-second time-out makes the stalled segment 20 fail quickly instead of holding up the
    // test.
    DownloadRequestTimeout::setSecondsForTesting(1);

    // Each of these segments fails the first time it is asked for, each in its own way.
    const std::map<int, std::function<Reply(const QByteArray&)>> faults = {
        { 7,
            [](const QByteArray& body) { // cut short of its announced length
                Reply reply = Reply::ok(body, "video/mp2t");
                // Half the body is sent and the connection is cut, so the transfer ends short of
                // its announced length.
                reply.dropAfter = body.size() / 2;
                return reply;
            } },
        { 12, [](const QByteArray&) { return Reply::withStatus(503); } },
        { 20,
            [](const QByteArray& body) { // stalls past the time-out
                Reply reply = Reply::ok(body, "video/mp2t");
                // The reply stops partway through. With the one-second time-out set above, that
                // attempt is abandoned.
                reply.stallAfter = 100;
                return reply;
            } },
    };
    // The counters are shared with route handlers that the server may call on its own thread,
    // hence shared_ptr and atomic.
    std::map<int, std::shared_ptr<std::atomic<int>>> asked;
    for (const auto& [segment, fault] : faults) {
        const QByteArray body = readAll(files.at(segment));
        auto count = asked[segment] = std::make_shared<std::atomic<int>>(0);
        // Replaces the plain route set by serveSegments for the same path. Because of
        // short-circuit evaluation, only GETs are counted, so a size-probing HEAD neither uses up
        // the fault nor shifts the count.
        server.route("/seg/" + QByteArray::number(segment), [body, count, fault = fault](const Request& request) {
            if (request.method == "GET" && count->fetch_add(1) == 0)
                return fault(body);
            return Reply::ok(body, "video/mp2t");
        });
    }

    DownloadItemPtr record = segmentedItem(QStringLiteral("Forty"), addresses);
    // Makes sure the record goes down the segment chain rather than the direct-address path.
    ASSERT_FALSE(record->youtubeDirectLinkVideo());
    controller.startDownloadOfItem(record);
    // The 60-second limit leaves room for three restarts, one of which waits out the time-out.
    ASSERT_TRUE(waitUntil([&] { return finished(record); }, 60000)) << "state " << record->currentState.load();

    EXPECT_EQ(readAll(record->pathToSavedFile), concatenation(files));
    // Exactly three restart lines, one for each faulty segment, shows that no healthy segment was
    // restarted.
    EXPECT_EQ(log.linesContaining(QStringLiteral("Restart video segment")).size(), faults.size());
    for (const auto& [segment, count] : asked) {
        // Two GETs per faulty segment, the broken first answer plus one good retry, so each fault
        // costs exactly one retry.
        EXPECT_EQ(count->load(), 2) << segment;
        EXPECT_EQ(
            log.linesContaining(QStringLiteral("Restart video segment %1 download (attempt 1 of 3)...").arg(segment))
                .size(),
            1)
            << segment;
    }
    // The merged stream plays: it is the same transport stream the segments make.
    const QJsonObject probed = probe(record->pathToSavedFile);
    // The duration check shows the merge kept nearly the whole clip decodable; a truncated or
    // misordered merge would probe short or fail.
    EXPECT_GT(probed.value("format").toObject().value("duration").toString().toDouble(), 35.0);
}

// Runs twice, once with video finishing last and once with sound finishing last. Each pass checks
// that the merge waits for both streams and runs exactly once.
TEST_F(SegmentsTest, SegmentedDashStreamsAreMergedOnceByWhicheverEndsLast)
{
    const DashSegments dash = makeDashSegments(media.path());
    ASSERT_TRUE(dash.error.isEmpty()) << dash.error.toStdString();
    // The converter's runs are counted on their way to the real one.
    const QString runs = media.filePath(QStringLiteral("runs.log"));
    // A shell wrapper appends "run" to runs.log and then execs the real ffmpeg with the same
    // arguments. Setting it as the converter through the environment turns each log line into one
    // converter run.
    const QString wrapper = media.filePath(QStringLiteral("ffmpeg-counting"));
    {
        QFile script(wrapper);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho run >> '%1'\nexec '%2' \"$@\"\n")
                         .arg(runs, QStandardPaths::findExecutable(QStringLiteral("ffmpeg")))
                         .toUtf8());
        // The owner execute bit is needed to run the script as a program.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    qputenv("REELWRIGHT_FFMPEG", QFile::encodeName(wrapper));

    for (const bool videoLast : { true, false }) {
        SCOPED_TRACE(videoLast ? "video ends last" : "sound ends last");
        // A fresh log for each pass, so the one-run check counts only this pass.
        QFile::remove(runs);
        // Distinct prefixes keep the routes of the two passes apart on the one server.
        const QByteArray prefix = videoLast ? "/a" : "/b";
        // The last segment of one stream is held until the other stream is in; a sound segment drops once.
        auto gate = std::make_shared<Gate>();
        // Releases the gate whenever the pass ends, including through a failed ASSERT, so a held
        // server handler cannot block teardown.
        const std::shared_ptr<void> openAtExit(nullptr, [gate](void*) { gate->release(); });
        // Registers one route per file under prefix plus folder plus index. The last file of the
        // held stream waits on the gate, and sound segment 1 cuts off after a third of its body on
        // its first GET only.
        auto route = [&](const QByteArray& folder, const QStringList& files, bool held) {
            QStringList addresses;
            for (int i = 0; i < files.size(); ++i) {
                const QByteArray path = prefix + folder + QByteArray::number(i);
                const QByteArray body = readAll(files.at(i));
                const bool holds = held && i == files.size() - 1;
                const bool drops = folder == "/s/" && i == 1;
                auto asked = std::make_shared<std::atomic<int>>(0);
                server.route(path, [body, holds, drops, gate, asked](const Request& request) {
                    Reply reply = Reply::ok(body);
                    // Non-GET requests are answered in full at once, so the gate and the drop
                    // affect only real fetches.
                    if (request.method != "GET")
                        return reply;
                    if (holds)
                        gate->wait();
                    if (drops && asked->fetch_add(1) == 0)
                        reply.dropAfter = body.size() / 3;
                    return reply;
                });
                addresses << server.url(QString::fromLatin1(path)).toString();
            }
            return addresses;
        };
        DownloadItemPtr record = item(QStringLiteral("Dash%1").arg(videoLast), DownloadItemStateNotStarted, false);
        record->itag = 137;
        record->loadSegments = true;
        record->urlOfSegments = route("/v/", dash.video, videoLast);
        record->urlOfSoundSegments = route("/s/", dash.sound, !videoLast);
        // The sound item address is the first sound segment, the init segment.
        record->urlSoundItem = record->urlOfSoundSegments.first();
        record->resourceUrl = server.url(QString::fromLatin1(prefix + "/v/list.mpd")).toString();
        // Together these fields must make the record a segmented two-stream one, which the assert
        // confirms before starting.
        ASSERT_TRUE(record->youtubeSegmentedDashVideo());

        controller.startDownloadOfItem(record);
        // firstDone belongs to the stream that is not held, so it can finish while the other
        // stream waits on the gate.
        std::atomic<bool>& firstDone = videoLast ? record->soundWasSaved : record->videoWasSaved;
        std::atomic<bool>& lastDone = videoLast ? record->videoWasSaved : record->soundWasSaved;
        ASSERT_TRUE(waitUntil([&] { return firstDone.load(); }, 60000));
        // Lets queued main-thread work run, so a merge that would start too early gets its chance
        // before the checks below.
        drainMainQueue();
        EXPECT_FALSE(lastDone.load());
        EXPECT_FALSE(QFileInfo::exists(runs)) << "a merge started before both streams were in";
        // Opening the gate lets the held last segment arrive; only then may the single merge run.
        gate->release();

        ASSERT_TRUE(waitUntil([&] { return finished(record); }, 60000)) << "state " << record->currentState.load();
        // Exactly one line means one converter run, even though both streams reported being saved.
        EXPECT_EQ(readAll(runs), QByteArray("run\n"));
        QStringList kinds;
        for (const auto& stream : probe(record->pathToSavedFile).value(QStringLiteral("streams")).toArray())
            kinds << stream.toObject().value(QStringLiteral("codec_type")).toString();
        // Sorted so the order of streams in the container does not matter.
        kinds.sort();
        EXPECT_EQ(kinds, (QStringList { "audio", "video" }));
    }
    // Two lines, one per pass, because sound segment 1 drops once in each pass and is fetched
    // whole on the retry.
    EXPECT_EQ(log.linesContaining(QStringLiteral("Restart sound segment 1 download (attempt 1 of 3)...")).size(), 2);
}

TEST_F(SegmentsTest, FourFailuresOfOneSegmentStopTheDownloadResumablyAtThatSegment)
{
    QTemporaryDir data;
    QStringList files;
    for (int i = 0; i < 4; ++i) {
        const QString path = data.filePath(QStringLiteral("part%1").arg(i));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Sizes of 50000, 51000, 52000 and 53000 bytes, filled with 'a' to 'd', so a misplaced,
        // repeated or truncated part changes the merged bytes.
        file.write(QByteArray(50000 + i * 1000, char('a' + i)));
        files << path;
    }
    const QStringList addresses = serveSegments(files);
    const QByteArray third = readAll(files.at(2));
    auto broken = std::make_shared<std::atomic<bool>>(true);
    auto asked = std::make_shared<std::atomic<int>>(0);
    // Segment 2 cuts off after 1000 bytes for as long as broken is set; every GET is counted,
    // including the retries.
    server.route("/seg/2", [third, broken, asked](const Request& request) {
        if (request.method == "GET")
            asked->fetch_add(1);
        Reply reply = Reply::ok(third);
        if (broken->load())
            reply.dropAfter = 1000;
        return reply;
    });

    // Every slot is taken, and a record waits for one.
    for (int i = 0; i < 4; ++i)
        delegate.downloadsList.append(item(QStringLiteral("busy%1").arg(i), DownloadItemStateDownloading));
    DownloadItemPtr waiting = item(QStringLiteral("waiting"), DownloadItemStateQueued);
    delegate.downloadsList.append(waiting);

    DownloadItemPtr record = segmentedItem(QStringLiteral("Broken"), addresses);
    controller.startDownloadOfItem(record);
    // The explicit start puts the record into downloading at once, even with the busy records in
    // the list.
    ASSERT_EQ(record->currentState.load(), DownloadItemStateDownloading);
    // Also waits for the suspension to finish, so slot handover and the alert have settled before
    // they are checked.
    ASSERT_TRUE(waitUntil([&] {
        return record->currentState.load() == DownloadItemStateStoppedByError
            && controller.suspensionsInProgress.isEmpty();
    }));
    EXPECT_EQ(waiting->currentState.load(), DownloadItemStateDownloading) << "the stopped download kept its slot";
    // One alert for the failure, not one per attempt.
    EXPECT_EQ(alerts->asked.size(), 1);

    const QStringList restarts = log.linesContaining(QStringLiteral("Restart video segment 2 download"));
    // Three restarts are logged before giving up, numbered 1 to 3.
    EXPECT_EQ(restarts,
        QStringList({ "Restart video segment 2 download (attempt 1 of 3)...",
            "Restart video segment 2 download (attempt 2 of 3)...",
            "Restart video segment 2 download (attempt 3 of 3)..." }));
    // Four GETs: the first try plus three restarts.
    EXPECT_EQ(asked->load(), 4);
    // Nothing of the failed attempts reached the merged file, and the download is not reported complete.
    EXPECT_EQ(readAll(record->pathToFileDashVideo), readAll(files.at(0)) + readAll(files.at(1)));
    // The counter stays at 2, so the resumed download starts again at the segment that failed.
    EXPECT_EQ(record->numOfSegment.load(), 2u);

    // The server recovers: the resumed download fetches segment 2 whole and finishes.
    broken->store(false);
    controller.resumeDownloadForItem(record);
    ASSERT_TRUE(waitUntil([&] { return finished(record); }));
    EXPECT_EQ(readAll(record->pathToSavedFile), concatenation(files));
}

// The stored record names a merged file outside its package. Resuming must still produce the right
// result and leave that outside file untouched.
TEST_F(SegmentsTest, ResumeMergesOnlyIntoItsOwnPackage)
{
    // A record read back from the downloads list names a merged file outside its package.
    QTemporaryDir data;
    QStringList files;
    for (int i = 0; i < 2; ++i) {
        const QString path = data.filePath(QStringLiteral("part%1").arg(i));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(20000, char('a' + i)));
        files << path;
    }
    // dir is the fixture's folder, outside the package created below.
    const QString elsewhere = dir.filePath(QStringLiteral("notes.txt"));
    QFile notes(elsewhere);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("keep");
    notes.close();

    const QString package = QDir(page->loadingFolderPath).filePath(QStringLiteral("Stored.ts.rw"));
    ASSERT_TRUE(QDir().mkpath(package));
    DownloadItemPtr record = segmentedItem(QStringLiteral("Stored"), serveSegments(files));
    record->setPackage(package);
    record->pathToSavedFile = QDir(package).filePath(QStringLiteral("Stored.ts"));
    // The stored merge path points at the outside notes file.
    record->pathToFileDashVideo = elsewhere;
    record->currentState = DownloadItemStateStoppedByError;
    // Listed and stopped by error, as a record read back from the downloads list would be.
    delegate.downloadsList.prepend(record);

    controller.resumeDownloadForItem(record);
    ASSERT_TRUE(waitUntil([&] { return finished(record); })) << "state " << record->currentState.load();
    EXPECT_EQ(readAll(record->pathToSavedFile), concatenation(files));
    EXPECT_EQ(readAll(elsewhere), QByteArray("keep"));
}

// The mime type names neither video nor audio, yet the segments must still be fetched and merged
// as the record's one stream.
TEST_F(SegmentsTest, SegmentsOfAStreamTypedNeitherVideoNorAudioAreSaved)
{
    // The type comes from the site; one that names neither video nor audio is still the record's one stream.
    QTemporaryDir data;
    QStringList files;
    for (int i = 0; i < 2; ++i) {
        const QString path = data.filePath(QStringLiteral("part%1").arg(i));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(30000, char('k' + i)));
        files << path;
    }
    DownloadItemPtr record = segmentedItem(QStringLiteral("Typed"), serveSegments(files));
    record->mimeType = QStringLiteral("application/vnd.apple.mpegurl");
    controller.startDownloadOfItem(record);
    ASSERT_TRUE(waitUntil([&] { return finished(record); })) << "state " << record->currentState.load();
    EXPECT_EQ(readAll(record->pathToSavedFile), concatenation(files));
}

// For each stopped or finished state, a late call to fetch the next segment must leave the
// counter, the merged file, the current segment file and the connection untouched, and send no
// request.
TEST_F(SegmentsTest, LateChainStepOfAStoppedDownloadChangesNothing)
{
    const QString package = QDir(page->loadingFolderPath).filePath(QStringLiteral("Late.ts.rw"));
    ASSERT_TRUE(QDir().mkpath(package));
    DownloadItemPtr record
        = segmentedItem(QStringLiteral("Late"), { server.url("/seg/0").toString(), server.url("/seg/1").toString() });
    record->setPackage(package);
    record->pathToFileDashVideo = QDir(package).filePath(QStringLiteral("mergedVideoSegments.m4v"));
    record->pathToCurrentSegment = QDir(package).filePath(QStringLiteral("0_seg.m4v"));
    // Both files hold "partial", so any truncation, append or deletion would show.
    for (const QString& path : { record->pathToFileDashVideo, record->pathToCurrentSegment }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("partial");
    }

    // The same record is reused across states, so each check also covers the calls made before it.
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

// The merged file is never created, so the finished segment has nowhere to go. The engine logs
// once, stops with an error, keeps the counter and the segment file, and asks for nothing more.
TEST_F(SegmentsTest, MissingMergedFileIsReportedAndTheSegmentKept)
{
    const QString package = QDir(page->loadingFolderPath).filePath(QStringLiteral("Gone.ts.rw"));
    ASSERT_TRUE(QDir().mkpath(package));
    DownloadItemPtr record
        = segmentedItem(QStringLiteral("Gone"), { server.url("/seg/0").toString(), server.url("/seg/1").toString() });
    record->setPackage(package);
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
    // Waited for rather than checked at once, since the state change may arrive after the call
    // returns.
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
    // The body is sent without a Content-Length header, so this reply gives no length.
    Reply noLength = Reply::ok(QByteArray(300, 'x'));
    noLength.noContentLength = true;
    // Worked totals: 100+200+7 makes 307. Leaving out the reply without a length gives 107, and a
    // 404 adds nothing, so 200. When no reply gives a length at all, the total is -1.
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
            // The round number in the path keeps one case's routes from answering another case's
            // requests.
            const QByteArray path = "/probe/" + QByteArray::number(round) + "/" + QByteArray::number(i);
            server.route(path, test.replies.at(i));
            addresses << server.url(QString::fromLatin1(path)).toString();
        }
        // One that is not a web address counts as answered and adds nothing.
        addresses << QStringLiteral("file:///etc/passwd");
        ++round;
        // Only requests after this mark belong to this case.
        const qsizetype before = server.requests().size();
        DownloadItemPtr record = segmentedItem(QString::fromLatin1(test.name), addresses);
        record->currentState = DownloadItemStateDownloading;
        delegate.downloadsList.prepend(record);

        controller.summarySizeOfSegmentsForItem(record);
        // An empty generation map means the probe has ended.
        ASSERT_TRUE(waitUntil([&] { return controller.sizeProbeGenerations.isEmpty(); })) << test.name;
        EXPECT_EQ(record->totalExpectedBytes.load(), test.expectedTotal) << test.name;
        // The probe only sizes: the state is the transfers' business.
        EXPECT_EQ(record->currentState.load(), DownloadItemStateDownloading) << test.name;
        const QList<Request> requests = server.requests().mid(before);
        // One request per web address, and every one a HEAD, so the probe never downloads a body.
        ASSERT_EQ(requests.size(), test.replies.size()) << test.name;
        for (const Request& request : requests)
            EXPECT_EQ(request.method, QByteArray("HEAD")) << test.name;
        delegate.downloadsList.removeAll(record);
    }
}

// The record is removed before any answer arrives. The probe then ends without touching the size
// or the state, and stops before asking all five addresses.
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
    // The value 4242 is a marker: any write by the probe would change it.
    record->totalExpectedBytes = 4242;
    delegate.downloadsList.prepend(record);

    controller.summarySizeOfSegmentsForItem(record);
    // Removed before the first answer arrives.
    delegate.downloadsList.removeAll(record);
    // The state changes too, so a probe that wrote a state back would show up here.
    record->currentState = DownloadItemStateSuspended;

    ASSERT_TRUE(waitUntil([&] { return controller.sizeProbeGenerations.isEmpty(); }));
    EXPECT_EQ(record->totalExpectedBytes.load(), 4242);
    EXPECT_EQ(record->currentState.load(), DownloadItemStateSuspended);
    // Fewer than five requests shows the probe noticed the removal and stopped early.
    EXPECT_LT(server.requests().size(), 5);
}

// A sound probe that gets a length copies it into both the sound record and the video's sound
// total. Without a length, both stay at -7.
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
        // Waiting for the request is what proves the probe ran. In the unknown case the size wait
        // below passes at once, because -7 is already set.
        ASSERT_TRUE(server.waitForRequests(int(before) + 1)) << path;
        ASSERT_TRUE(waitUntil([&] { return sound->totalExpectedBytes.load() == expected; })) << path;
        // Lets any main-thread update to the video record finish before its copy of the size is
        // checked.
        drainMainQueue();
        EXPECT_EQ(sound->totalExpectedBytes.load(), expected) << path;
        EXPECT_EQ(video->totalExpectedBytesOfSound.load(), expected) << path;
        EXPECT_EQ(server.requests().last().method, QByteArray("HEAD"));
    }
}

} // namespace

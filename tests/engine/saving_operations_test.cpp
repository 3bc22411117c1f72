/*
 * Tests the operations that append downloaded bytes to an item's files on a background queue and
 * then report follow-up steps to a saving delegate. Each fixture test builds items inside a
 * temporary package directory, queues operations through make and save, waits for the queue and
 * then drains the main thread, so delegate calls dispatched there are recorded before any check.
 * RecordingController stores each delegate call with the thread it arrived on. LimitedSink and
 * FailingSink replace real writes to simulate a filling disk or a given errno. The last two tests
 * call the standard POSIX sink directly.
 */
#include <gtest/gtest.h>

#include "engine/FileSink.h"
#include "engine/OperationOfSavingAudioData.h"
#include "engine/OperationOfSavingSegmentsData.h"
#include "engine/OperationOfSavingSoundData.h"
#include "engine/OperationOfSavingSoundSegmentsData.h"
#include "engine/OperationOfSavingVideoData.h"
#include "engine/SavingDelegate.h"
#include "model/DownloadItem.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <latch>
#include <optional>

#include <sys/mount.h>
#include <unistd.h>

using namespace rw;

namespace {

// Upper bound in milliseconds for the main-thread marker in flushMainThread; a stalled event loop
// fails the assertion instead of hanging the test.
constexpr int kDeadlineMs = 10000;

// Records every follow-up call with the thread it arrived on.
class RecordingController : public SavingDelegate
{
public:
    // One recorded delegate call. item is null for the all-downloads progress call, and for a
    // free-space report that did not carry exactly one item.
    struct Call
    {
        QString name;
        DownloadItemPtr item;
        bool onMainThread = false;
    };

    // Returns a copy taken under the lock, so callers can iterate while worker threads keep
    // appending.
    QList<Call> calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    int count(const QString& name) const
    {
        QMutexLocker lock(&m_mutex);
        // Matches names exactly as record stores them, so a misspelled name counts zero rather
        // than failing.
        return int(std::count_if(m_calls.begin(), m_calls.end(), [&](const Call& c) { return c.name == name; }));
    }
    // Goes through calls() so the lock is held only while copying, not while building the list.
    QStringList names() const
    {
        QStringList list;
        for (const Call& call : calls())
            list << call.name;
        return list;
    }
    // Every call of that name arrived on the main thread (true) or on a worker (false).
    bool allOnMainThread(const QString& name, bool main) const
    {
        // Returns true when no call of that name exists, so tests pair it with a count to prove
        // the call happened.
        for (const Call& call : calls())
            if (call.name == name && call.onMainThread != main)
                return false;
        return true;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_calls.clear();
    }

    void incrementOfProgressAllDownloads() override { record("incrementOfProgressAllDownloads", nullptr); }
    void incrementOfProgressInFinderForItem(const DownloadItemPtr& item) override
    {
        record("incrementOfProgressInFinderForItem", item);
    }
    void removeOfProgressInFinderForItem(const DownloadItemPtr& item) override
    {
        record("removeOfProgressInFinderForItem", item);
    }
    void deviceNotConfiguredOnSaving(const DownloadItemPtr& item) override
    {
        record("deviceNotConfiguredOnSaving", item);
    }
    void fileProbablyWasDeletedOnSaving(const DownloadItemPtr& item) override
    {
        record("fileProbablyWasDeletedOnSaving", item);
    }
    void notEnoughFreeSpaceOnSaving(const QList<DownloadItemPtr>& items) override
    {
        // Only a one-item list keeps its item; tests that compare call.item with their item
        // therefore also check that exactly one item was reported.
        record("notEnoughFreeSpaceOnSaving", items.size() == 1 ? items.first() : nullptr);
    }
    void startDownloadOfNextSegmentForItem(const DownloadItemPtr& item) override
    {
        record("startDownloadOfNextSegmentForItem", item);
    }
    void startDownloadOfNextSoundSegmentForItem(const DownloadItemPtr& item) override
    {
        record("startDownloadOfNextSoundSegmentForItem", item);
    }
    void endingSavingOrConvertingResource(const DownloadItemPtr& item) override
    {
        record("endingSavingOrConvertingResource", item);
    }
    void resourceDataWasSaved(const DownloadItemPtr& item) override { record("resourceDataWasSaved", item); }
    void conversionOfVideoForItem(const DownloadItemPtr& item) override { record("conversionOfVideoForItem", item); }
    void conversionOfAudioForItem(const DownloadItemPtr& item) override { record("conversionOfAudioForItem", item); }

private:
    // isMainThread is evaluated on the thread that makes the delegate call, which is what
    // allOnMainThread later checks.
    void record(const char* name, const DownloadItemPtr& item)
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append({ QString::fromLatin1(name), item, isMainThread() });
    }

    // Mutable so the const readers can lock it.
    mutable QMutex m_mutex;
    QList<Call> m_calls;
};

// A disk that takes `capacity` bytes in all and then fails with `error`, writing real bytes up to there.
class LimitedSink : public FileSink
{
public:
    LimitedSink(qint64 capacity, int error)
        : m_left(capacity)
        , m_error(error)
    {
    }
    // Trace with capacity 768 KiB and four 300 KiB chunks: the first two are written whole,
    // leaving 168 KiB; the third writes 168 KiB and gets m_error because take < size; the fourth
    // takes 0 bytes and also gets m_error. The remaining capacity drops by what was actually
    // written, not by take.
    Result append(const QString& path, const QByteArray& bytes) override
    {
        const qint64 take = std::min<qint64>(m_left, bytes.size());
        Result result = FileSink::standard()->append(path, bytes.left(take));
        // A file the standard sink cannot open returns its own result unchanged, so a missing file
        // reports that error rather than m_error.
        if (!result.opened)
            return result;
        m_left -= result.written;
        if (take < bytes.size())
            result.error = m_error;
        return result;
    }
    // Adds capacity after a failure so a test can show that regained space does not resume the
    // stream.
    void grow(qint64 bytes) { m_left += bytes; }

private:
    qint64 m_left;
    int m_error;
};

// A sink whose open or write fails with a given errno.
class FailingSink : public FileSink
{
public:
    FailingSink(bool opens, int error)
        : m_opens(opens)
        , m_error(error)
    {
    }
    // Touches no file; every call returns the same opened flag and errno, whatever path and bytes
    // it gets.
    Result append(const QString&, const QByteArray&) override
    {
        Result result;
        result.opened = m_opens;
        result.error = m_error;
        return result;
    }

private:
    bool m_opens;
    int m_error;
};

// The "<missing>" marker lets a comparison with "" tell an empty file apart from one that does not
// exist.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Lets what worker threads queued to the main thread run: the marker is queued after them (FIFO).
void flushMainThread()
{
    // Read and written only on the main thread: the lambda runs there and qWaitFor spins this
    // thread's event loop until it does.
    bool done = false;
    dispatchToMain([&done] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kDeadlineMs));
}

// Chooses which operation subclass make builds and which received counter it bumps first.
enum class Writer { Video, Sound, Audio, Segments, SoundSegments };

class SavingOperations : public ::testing::Test
{
protected:
    // The package directory must exist before any factory creates files in it; every item file
    // lives under it.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        package = dir.filePath(QStringLiteral("Title.mp4.rw"));
        ASSERT_TRUE(QDir().mkpath(package));
    }

    // Names are numbered so that records made in one test never share a file.
    QString emptyFile(const QString& name)
    {
        // For example the first call with "Title.mp4" gives package/1-Title.mp4. The counter is
        // not reset when a test wipes and recreates the package, so recreated files get fresh
        // names.
        const QString path = package + QStringLiteral("/%1-%2").arg(++fileNumber).arg(name);
        QFile file(path);
        // Opening for writing creates the empty file that the sinks later append to, since the
        // standard sink never creates one.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    // Only pathToSavedFile is set among the stream paths, so a plain video write has a single
    // possible target.
    DownloadItemPtr plainVideo()
    {
        auto item = DownloadItem::create();
        item->mimeType = QStringLiteral("video/mp4");
        item->resourceType = QStringLiteral("mp4");
        item->itag = 18;
        item->setPackage(package);
        item->pathToSavedFile = emptyFile(QStringLiteral("Title.mp4"));
        return item;
    }
    // Adds separate video and sound files and a different itag from plainVideo's; the writers send
    // these to the DASH paths instead of pathToSavedFile.
    DownloadItemPtr dashVideo()
    {
        auto item = plainVideo();
        item->itag = 137;
        item->pathToFileDashVideo = emptyFile(QStringLiteral("Title"));
        item->pathToFileDashSound = emptyFile(QStringLiteral("Title.m4a"));
        return item;
    }
    // Both audio paths are created so the first test can see which one the writer picks; the cases
    // show the choice depends on type, itag and address.
    DownloadItemPtr audio(const QString& type, quint64 itag, const QString& address = {})
    {
        auto item = DownloadItem::create();
        item->mimeType = QStringLiteral("audio/mp4");
        item->filter = QStringLiteral("audio");
        item->resourceType = type;
        item->itag = itag;
        item->resourceUrl = address;
        item->setPackage(package);
        item->pathToSavedAudioFile = emptyFile(QStringLiteral("Title.") + type);
        item->pathToFileDashAudio = emptyFile(QStringLiteral("Title"));
        return item;
    }
    // Starts from a DASH item and adds three current-segment files; mimeType decides whether a
    // segment write goes to the video or the audio segment file.
    DownloadItemPtr segmented(const QString& mimeType)
    {
        auto item = dashVideo();
        item->mimeType = mimeType;
        item->pathToCurrentSegment = emptyFile(QStringLiteral("0_seg.m4v"));
        item->pathToCurrentSegmentAudio = emptyFile(QStringLiteral("0_seg.m4a"));
        item->pathToCurrentSegmentSound = emptyFile(QStringLiteral("0_seg_sound.m4a"));
        return item;
    }

    // Made and queued the way the connection code does: whole-file bytes are counted as handed over first.
    std::shared_ptr<OperationOfSavingData> make(
        Writer writer, const DownloadItemPtr& item, const QByteArray& data, bool last = false)
    {
        // Segment writers get no pre-count here; the segment test sees their received counters
        // rise only through the operations themselves.
        std::shared_ptr<OperationOfSavingData> op;
        switch (writer) {
        case Writer::Video:
            // Counted before the operation runs; the cancel and failure tests show the operation
            // takes these bytes back when they never reach the file.
            item->receivedBytes += data.size();
            op = std::make_shared<OperationOfSavingVideoData>(data, item, &controller);
            break;
        case Writer::Sound:
            item->receivedBytesOfSound += data.size();
            op = std::make_shared<OperationOfSavingSoundData>(data, item, &controller);
            break;
        case Writer::Audio:
            item->receivedBytes += data.size();
            op = std::make_shared<OperationOfSavingAudioData>(data, item, &controller);
            break;
        case Writer::Segments:
            op = std::make_shared<OperationOfSavingSegmentsData>(data, item, &controller);
            break;
        case Writer::SoundSegments:
            op = std::make_shared<OperationOfSavingSoundSegmentsData>(data, item, &controller);
            break;
        }
        // Marks the final operation of a stream, which starts the completion steps checked in the
        // later tests.
        op->setLastOperation(last);
        // Without a test sink the operation keeps its own default sink and writes real files.
        if (sink)
            op->setFileSink(sink);
        return op;
    }

    void save(Writer writer, const DownloadItemPtr& item, const QList<QByteArray>& chunks, bool lastIsFinal = false)
    {
        // Only the final chunk can carry the last flag, and only when lastIsFinal is set.
        for (int i = 0; i < chunks.size(); ++i)
            queue->addOperation(make(writer, item, chunks.at(i), lastIsFinal && i == chunks.size() - 1));
        finish();
    }

    void finish()
    {
        // Waiting for the queue first means every main-thread dispatch has already been queued, so
        // the marker flushed next runs after all of them.
        queue->waitUntilAllOperationsAreFinished();
        flushMainThread();
    }

    QTemporaryDir dir;
    QString package;
    int fileNumber = 0;
    RecordingController controller;
    std::shared_ptr<FileSink> sink;
    std::shared_ptr<OperationQueue> queue = OperationQueue::create(QStringLiteral("saving"));
};

// --- where each writer appends -------------------------------------------------------------------------

TEST_F(SavingOperations, EachWriterAppendsToItsStreamFileOnly)
{
    // target points at the path member the writer is expected to fill.
    struct Case
    {
        const char* name;
        Writer writer;
        std::function<DownloadItemPtr()> makeItem;
        QString DownloadItem::*target;
    };
    const QList<Case> cases = {
        { "plain video", Writer::Video, [&] { return plainVideo(); }, &DownloadItem::pathToSavedFile },
        { "DASH video", Writer::Video, [&] { return dashVideo(); }, &DownloadItem::pathToFileDashVideo },
        { "DASH sound", Writer::Sound, [&] { return dashVideo(); }, &DownloadItem::pathToFileDashSound },
        { "audio to become mp3", Writer::Audio, [&] { return audio("mp3", 140); }, &DownloadItem::pathToFileDashAudio },
        { "mp3 from a direct first-site address", Writer::Audio,
            [&] { return audio("mp3", 0, "https://r1.example.com/videoplayback?id=1"); },
            &DownloadItem::pathToFileDashAudio },
        { "plain audio", Writer::Audio, [&] { return audio("m4a", 0); }, &DownloadItem::pathToSavedAudioFile },
        { "video segment", Writer::Segments, [&] { return segmented("video/mp4"); },
            &DownloadItem::pathToCurrentSegment },
        { "audio segment", Writer::Segments, [&] { return segmented("audio/mp4"); },
            &DownloadItem::pathToCurrentSegmentAudio },
        { "sound segment", Writer::SoundSegments, [&] { return segmented("video/mp4"); },
            &DownloadItem::pathToCurrentSegmentSound },
    };
    // Every stream path an item can carry; the loop below checks that only the target one received
    // bytes.
    const QList<QString DownloadItem::*> allFiles = { &DownloadItem::pathToSavedFile,
        &DownloadItem::pathToFileDashVideo, &DownloadItem::pathToFileDashSound, &DownloadItem::pathToFileDashAudio,
        &DownloadItem::pathToSavedAudioFile, &DownloadItem::pathToCurrentSegment,
        &DownloadItem::pathToCurrentSegmentAudio, &DownloadItem::pathToCurrentSegmentSound };

    int updates = 0;
    // Counts only notifications whose object is a DownloadItem; the observer is keyed by this and
    // removed after the loop.
    NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("UpdateDataForItemInDownloadList"), nullptr,
        [&](const Notification& n) { updates += n.objectAs<DownloadItem>() ? 1 : 0; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Wiping the package between cases means no file from an earlier case is left over.
        QDir(package).removeRecursively();
        QDir().mkpath(package);
        controller.clear();
        updates = 0;
        const DownloadItemPtr item = c.makeItem();
        // Large expected sizes keep two 3-byte chunks from completing a segment, so only the plain
        // write path is exercised.
        item->expectedBytes = item->expectedBytesOfSound = 1000;

        // No last flag, so no completion step runs and only writes and progress calls are checked.
        save(c.writer, item, { "abc", "def" });

        for (QString DownloadItem::*file : allFiles) {
            const QString path = (*item).*file;
            if (path.isEmpty())
                continue;
            // Every other existing path must read back empty, not "<missing>", so the writer
            // neither wrote to nor removed the other files.
            EXPECT_EQ(readFile(path), path == (*item).*(c.target) ? "abcdef" : "") << path.toStdString();
        }
        // Every write updates the list row, the toolbar and the package progress, on the main thread.
        EXPECT_EQ(updates, 2);
        EXPECT_EQ(controller.count("incrementOfProgressAllDownloads"), 2);
        EXPECT_EQ(controller.count("incrementOfProgressInFinderForItem"), 2);
        EXPECT_TRUE(controller.allOnMainThread("incrementOfProgressInFinderForItem", true));
    }
    NotificationCenter::defaultCenter().removeObserver(this);
}

// --- what follows the last write of a stream -----------------------------------------------------------

TEST_F(SavingOperations, LastWriteOfAWholeFileStartsWhatFollowsTheStream)
{
    struct Case
    {
        const char* name;
        Writer writer;
        std::function<DownloadItemPtr()> makeItem;
        // Each name is a call recorded off the main thread, compared as an ordered list.
        QStringList workerCalls; // in order, on the saving thread
        bool removesFinderProgress;
    };
    const QList<Case> cases = {
        { "plain video", Writer::Video, [&] { return plainVideo(); },
            { "endingSavingOrConvertingResource", "resourceDataWasSaved" }, true },
        { "DASH video before its sound", Writer::Video, [&] { return dashVideo(); }, {}, true },
        { "DASH sound before its video", Writer::Sound, [&] { return dashVideo(); }, {}, false },
        { "audio to become mp3", Writer::Audio, [&] { return audio("mp3", 140); }, { "conversionOfAudioForItem" },
            true },
        { "plain audio", Writer::Audio, [&] { return audio("m4a", 0); },
            { "endingSavingOrConvertingResource", "resourceDataWasSaved" }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller.clear();
        const DownloadItemPtr item = c.makeItem();

        // The last flag on "def" makes the final operation run the completion for the stream.
        save(c.writer, item, { "abc", "def" }, true);

        QStringList workerCalls;
        for (const auto& call : controller.calls())
            if (!call.onMainThread)
                workerCalls << call.name;
        EXPECT_EQ(workerCalls, c.workerCalls);
        // The DASH sound stream ending first removes no Finder progress, while each other case
        // removes it once.
        EXPECT_EQ(controller.count("removeOfProgressInFinderForItem"), c.removesFinderProgress ? 1 : 0);
        EXPECT_TRUE(controller.allOnMainThread("removeOfProgressInFinderForItem", true));
    }
}

TEST_F(SavingOperations, DashMergeStartsWithTheLastOfItsTwoStreams)
{
    // Runs both orders, since the merge must start with whichever stream ends second.
    for (const bool soundFirst : { true, false }) {
        SCOPED_TRACE(soundFirst ? "sound first" : "video first");
        controller.clear();
        const DownloadItemPtr item = dashVideo();
        const Writer first = soundFirst ? Writer::Sound : Writer::Video;
        const Writer second = soundFirst ? Writer::Video : Writer::Sound;

        // The first stream alone only sets its saved flag and starts no merge.
        save(first, item, { "one" }, true);
        EXPECT_EQ(controller.count("conversionOfVideoForItem"), 0);
        EXPECT_TRUE(soundFirst ? item->soundWasSaved.load() : item->videoWasSaved.load());

        // The second stream finds the other's flag already set and starts the merge on the saving
        // thread, without reporting the resource as saved.
        save(second, item, { "two" }, true);
        EXPECT_EQ(controller.count("conversionOfVideoForItem"), 1);
        EXPECT_TRUE(controller.allOnMainThread("conversionOfVideoForItem", false));
        EXPECT_EQ(controller.count("resourceDataWasSaved"), 0);
    }
}

TEST_F(SavingOperations, DashMergeStartsExactlyOnceWhenBothStreamsFinishTogether)
{
    // The interleaving in which each stream sees the other's flag: the video has set its flag but not yet
    // looked at the sound's when the sound finishes.
    const DownloadItemPtr interleaved = dashVideo();
    // Sets the video flag by hand to reproduce the interleaving deterministically before the
    // threaded rounds.
    interleaved->videoWasSaved = true;
    save(Writer::Sound, interleaved, { "s" }, true);
    save(Writer::Video, interleaved, { "v" }, true);
    ASSERT_EQ(controller.count("conversionOfVideoForItem"), 1);

    // Two queues so the two last writes run on different threads at once.
    auto videoQueue = OperationQueue::create(QStringLiteral("video"));
    auto soundQueue = OperationQueue::create(QStringLiteral("sound"));
    for (int round = 0; round < 100; ++round) {
        controller.clear();
        const DownloadItemPtr item = dashVideo();
        // Both queues wait at one gate, so the two last writes run at the same moment.
        auto gate = std::make_shared<std::latch>(2);
        // A latch of 2: each queue's first operation blocks until the other arrives, so the writes
        // queued behind them start together. The 100 rounds vary the interleaving.
        videoQueue->addOperation([gate] { gate->arrive_and_wait(); });
        soundQueue->addOperation([gate] { gate->arrive_and_wait(); });
        videoQueue->addOperation(make(Writer::Video, item, "v", true));
        soundQueue->addOperation(make(Writer::Sound, item, "s", true));
        videoQueue->waitUntilAllOperationsAreFinished();
        soundQueue->waitUntilAllOperationsAreFinished();

        ASSERT_EQ(controller.count("conversionOfVideoForItem"), 1) << "round " << round;
    }
    // Drains the main-thread calls queued by every round before the fixture is torn down.
    flushMainThread();
}

// Expected counts: the video and the audio each report saved once, the DASH item merges once, and
// each of the three items removes its Finder progress once.
TEST_F(SavingOperations, StreamCompletesOnceWhateverFinishersFollow)
{
    // Plain video: a last write and two finishers without data queued behind it.
    const DownloadItemPtr video = plainVideo();
    queue->addOperation(make(Writer::Video, video, "abc", true));
    queue->addOperation(make(Writer::Video, video, {}, true));
    queue->addOperation(make(Writer::Video, video, {}, true));
    // Audio: every operation without data completes at once.
    const DownloadItemPtr sound = audio("m4a", 0);
    queue->addOperation(make(Writer::Audio, sound, "abc", true));
    queue->addOperation(make(Writer::Audio, sound, {}));
    // DASH: once merged, the both-streams-saved finisher must not merge again.
    const DownloadItemPtr dash = dashVideo();
    queue->addOperation(make(Writer::Sound, dash, "s", true));
    queue->addOperation(make(Writer::Video, dash, "v", true));
    queue->addOperation(make(Writer::Video, dash, {}, true));
    finish();

    EXPECT_EQ(readFile(video->pathToSavedFile), "abc");
    EXPECT_EQ(controller.count("resourceDataWasSaved"), 2);
    EXPECT_EQ(controller.count("endingSavingOrConvertingResource"), 2);
    EXPECT_EQ(controller.count("conversionOfVideoForItem"), 1);
    EXPECT_EQ(controller.count("removeOfProgressInFinderForItem"), 3);
}

TEST_F(SavingOperations, FinisherWithoutDataCompletesAfterTheWritesBeforeIt)
{
    const DownloadItemPtr item = plainVideo();
    // The empty third chunk is the last operation; it still counts as a progress step, giving
    // three increments.
    save(Writer::Video, item, { "abc", "def", {} }, true);

    EXPECT_EQ(readFile(item->pathToSavedFile), "abcdef");
    EXPECT_EQ(controller.count("resourceDataWasSaved"), 1);
    EXPECT_EQ(controller.count("incrementOfProgressAllDownloads"), 3);
}

TEST_F(SavingOperations, CancelledOperationsWriteNothingExceptTheFinishersThatMustRun)
{
    // A cancelled write of data does nothing, and its bytes no longer count as handed over.
    const DownloadItemPtr video = plainVideo();
    // make has already added 3 to receivedBytes; running the cancelled write must bring it back to
    // 0 and clear its data.
    auto write = make(Writer::Video, video, "abc", true);
    write->cancel();
    // main runs directly on the test thread instead of through the queue.
    write->main();
    EXPECT_EQ(readFile(video->pathToSavedFile), "");
    EXPECT_EQ(video->receivedBytes.load(), 0);
    EXPECT_TRUE(write->data().isEmpty());

    // A cancelled finisher of a DASH video whose streams are both on disk still hands on to the merge,
    auto dash = dashVideo();
    dash->videoWasSaved = true;
    dash->soundWasSaved = true;
    auto merge = make(Writer::Video, dash, {}, true);
    merge->cancel();
    merge->main();
    // and a cancelled audio operation without data still completes the audio.
    auto sound = audio("m4a", 0);
    auto complete = make(Writer::Audio, sound, {});
    complete->cancel();
    complete->main();
    // Lets any call dispatched to the main thread by the direct main() runs be recorded before the
    // checks.
    flushMainThread();

    EXPECT_EQ(controller.count("conversionOfVideoForItem"), 1);
    EXPECT_EQ(controller.count("resourceDataWasSaved"), 1);
    // The audio completion's call is recorded last.
    EXPECT_EQ(controller.calls().last().item, sound);
}

// --- segments ------------------------------------------------------------------------------------------

TEST_F(SavingOperations, SegmentIsHandedToTheChainOnceWhenItsExpectedSizeIsReached)
{
    // Member pointers pick the counters: video and audio segments share the main counters, sound
    // segments use the sound ones.
    struct Case
    {
        const char* name;
        Writer writer;
        QString mimeType;
        std::atomic<qint64> DownloadItem::*received;
        std::atomic<qint64> DownloadItem::*expected;
        std::atomic<qint64> DownloadItem::*part;
        const char* chainStep;
    };
    const QList<Case> cases = {
        { "video", Writer::Segments, "video/mp4", &DownloadItem::receivedBytes, &DownloadItem::expectedBytes,
            &DownloadItem::partReceivedBytes, "startDownloadOfNextSegmentForItem" },
        { "audio", Writer::Segments, "audio/mp4", &DownloadItem::receivedBytes, &DownloadItem::expectedBytes,
            &DownloadItem::partReceivedBytes, "startDownloadOfNextSegmentForItem" },
        { "sound", Writer::SoundSegments, "video/mp4", &DownloadItem::receivedBytesOfSound,
            &DownloadItem::expectedBytesOfSound, &DownloadItem::partReceivedBytesOfSound,
            "startDownloadOfNextSoundSegmentForItem" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller.clear();
        const DownloadItemPtr item = segmented(c.mimeType);
        ((*item).*(c.expected)) = 10;
        ((*item).*(c.part)) = 100; // earlier segments

        // With expected 10, eight bytes stay below the size, so no chain step yet and received
        // reads 8.
        save(c.writer, item, { "1234", "5678" });
        EXPECT_EQ(controller.count(c.chainStep), 0);
        EXPECT_EQ(((*item).*(c.received)).load(), 8);

        // The write that carries the segment over its size completes it; a surplus chunk does not again.
        save(c.writer, item, { "9abc", "late" });
        // Trace: "9abc" brings the segment to 12 of 10 bytes and hands it on once; "late" is still
        // written and counted, so received reads 16, but it starts no second chain step.
        EXPECT_EQ(controller.count(c.chainStep), 1);
        EXPECT_TRUE(controller.allOnMainThread(c.chainStep, true));
        // part gains the 12 bytes of the completed segment on top of the earlier 100; the late
        // chunk is not added.
        EXPECT_EQ(((*item).*(c.part)).load(), 112);
        EXPECT_EQ(((*item).*(c.received)).load(), 16);
        EXPECT_EQ(controller.count("resourceDataWasSaved") + controller.count("conversionOfVideoForItem"), 0);
    }
}

TEST_F(SavingOperations, SegmentOfUnknownLengthIsNeverCompletedByAWrite)
{
    // Both zero and -1 are treated as an unknown length, so writes only append.
    for (const qint64 expected : { qint64(0), qint64(-1) }) {
        const DownloadItemPtr item = segmented("video/mp4");
        item->expectedBytes = expected;
        save(Writer::Segments, item, { "abc", "def" });
        EXPECT_EQ(readFile(item->pathToCurrentSegment), "abcdef");
    }
    EXPECT_EQ(controller.count("startDownloadOfNextSegmentForItem"), 0);
}

TEST_F(SavingOperations, LateBytesOfAMergedSegmentAreDroppedQuietly)
{
    const DownloadItemPtr item = segmented("video/mp4");
    item->expectedBytes = 100;
    // With the segment file gone nothing is written; the checks below show that no counter moves
    // and no delegate call is made, not even progress.
    QFile::remove(item->pathToCurrentSegment); // the chain step has merged and removed it

    save(Writer::Segments, item, { "late" });

    EXPECT_FALSE(QFile::exists(item->pathToCurrentSegment));
    EXPECT_EQ(item->receivedBytes.load(), 0);
    EXPECT_EQ(controller.calls().size(), 0);
}

// --- failures ------------------------------------------------------------------------------------------

TEST_F(SavingOperations, DeletedPackageIsReportedOnceAndNothingIsWrittenAfterwards)
{
    struct Case
    {
        const char* name;
        Writer writer;
        std::function<DownloadItemPtr()> makeItem;
        QString DownloadItem::*target;
    };
    const QList<Case> cases = {
        { "video", Writer::Video, [&] { return plainVideo(); }, &DownloadItem::pathToSavedFile },
        { "sound", Writer::Sound, [&] { return dashVideo(); }, &DownloadItem::pathToFileDashSound },
        { "audio", Writer::Audio, [&] { return audio("m4a", 0); }, &DownloadItem::pathToSavedAudioFile },
        { "segment", Writer::Segments, [&] { return segmented("video/mp4"); }, &DownloadItem::pathToCurrentSegment },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh package per case, so the removal below takes the current case's files with it.
        QDir(package).removeRecursively();
        QDir().mkpath(package);
        controller.clear();
        const DownloadItemPtr item = c.makeItem();
        // Large enough that the segment case never reaches its size during this test.
        item->expectedBytes = 1000;

        save(c.writer, item, { "abc" });
        // The next save's first write finds its file gone; "ghi" and "jkl" then must not write or
        // report again.
        ASSERT_TRUE(QDir(package).removeRecursively());
        save(c.writer, item, { "def", "ghi", "jkl" }, true);

        EXPECT_EQ(controller.count("fileProbablyWasDeletedOnSaving"), 1);
        EXPECT_TRUE(controller.allOnMainThread("fileProbablyWasDeletedOnSaving", true));
        EXPECT_TRUE(item->fileWasDeleted.load());
        EXPECT_EQ(controller.count("resourceDataWasSaved") + controller.count("conversionOfVideoForItem"), 0);
        // The counters hold only what reached the file.
        EXPECT_EQ(item->receivedBytes.load() + item->receivedBytesOfSound.load(), 3);

        // Even when the file is back, the stream does not go on after the gap.
        QDir().mkpath(package);
        QFile restored((*item).*(c.target));
        ASSERT_TRUE(restored.open(QIODevice::WriteOnly));
        restored.close();
        save(c.writer, item, { "mno" }, true);
        // The restored file stays empty: once fileWasDeleted is set, later writes for this record
        // are skipped.
        EXPECT_EQ(readFile((*item).*(c.target)), "");
        EXPECT_EQ(controller.count("fileProbablyWasDeletedOnSaving"), 1);
        EXPECT_EQ(controller.count("resourceDataWasSaved"), 0);
    }
}

// A small real file system when the test may mount one; it is gone with the object.
class SmallDisk
{
public:
    explicit SmallDisk(const QString& mountPoint)
        : m_path(mountPoint)
    {
        // Mounting needs root and an existing mount point; otherwise m_mounted stays false and the
        // test falls back to LimitedSink.
        if (::geteuid() != 0 || !QDir().mkpath(mountPoint))
            return;
        // A tmpfs limited to 1 MiB, so writes past that fail with the file system's own error.
        m_mounted = ::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=1m") == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }

private:
    QString m_path;
    bool m_mounted = false;
};

// Both branches leave about 768 KiB of room: 1 MiB less a 256 KiB filler on the real disk, or a
// LimitedSink of that capacity. Four 300 KiB chunks need 1200 KiB, so a write fails part way.
TEST_F(SavingOperations, FullDiskIsReportedOnceAndTheFileEndsAtTheFailure)
{
    const QString mountPoint = dir.filePath(QStringLiteral("disk"));
    SmallDisk disk(mountPoint);
    const DownloadItemPtr item = plainVideo();
    QString filler;
    std::shared_ptr<LimitedSink> limited;
    if (disk.mounted()) {
        item->pathToSavedFile = mountPoint + QStringLiteral("/Title.mp4");
        filler = mountPoint + QStringLiteral("/filler");
        QFile target(item->pathToSavedFile);
        ASSERT_TRUE(target.open(QIODevice::WriteOnly));
        target.close();
        QFile fill(filler);
        ASSERT_TRUE(fill.open(QIODevice::WriteOnly));
        // The filler is closed when fill leaves the block, before the saves start.
        fill.write(QByteArray(256 * 1024, 'f'));
    } else {
        limited = std::make_shared<LimitedSink>(768 * 1024, ENOSPC);
        sink = limited;
    }

    const QByteArray chunk(300 * 1024, 'x');
    save(Writer::Video, item, { chunk, chunk, chunk, chunk }, true);

    EXPECT_EQ(controller.count("notEnoughFreeSpaceOnSaving"), 1);
    EXPECT_EQ(controller.count("resourceDataWasSaved"), 0);
    const qint64 size = QFileInfo(item->pathToSavedFile).size();
    // The file keeps at least the first full chunk and never all four.
    EXPECT_LT(size, 4 * chunk.size());
    EXPECT_GE(size, chunk.size());
    // Bytes pre-counted by make for writes that never reached the file are taken back, so the
    // counter equals the size on disk.
    EXPECT_EQ(item->receivedBytes.load(), size);
    for (const auto& call : controller.calls()) {
        if (call.name == QLatin1String("notEnoughFreeSpaceOnSaving")) {
            EXPECT_EQ(call.item, item);
        }
    }

    // Space comes back, but a write after the failure would leave a hole in the file.
    if (disk.mounted())
        QFile::remove(filler);
    else
        limited->grow(1 << 20);
    // Freed space must not resume the stream: "more" after the gap is not written and no second
    // report is made.
    save(Writer::Video, item, { "more" }, true);
    EXPECT_EQ(QFileInfo(item->pathToSavedFile).size(), size);
    EXPECT_EQ(controller.count("notEnoughFreeSpaceOnSaving"), 1);
}

TEST_F(SavingOperations, FailuresAreClassifiedByTheirErrors)
{
    struct Case
    {
        const char* name;
        bool opens;
        int error;
        // report is the only delegate call expected; opens false makes the sink fail at open
        // rather than at write.
        const char* report; // nullptr: nothing is reported
        bool deviceGone;
        bool fileGone;
    };
    // The errors fall into device loss, lack of space, a missing file, and a permission error that
    // is reported to no one.
    const QList<Case> cases = {
        { "I/O error", true, EIO, "deviceNotConfiguredOnSaving", true, true },
        { "device vanished on open", false, ENXIO, "deviceNotConfiguredOnSaving", true, true },
        { "no device", true, ENODEV, "deviceNotConfiguredOnSaving", true, true },
        { "disk full", true, ENOSPC, "notEnoughFreeSpaceOnSaving", false, false },
        { "quota", true, EDQUOT, "notEnoughFreeSpaceOnSaving", false, false },
        { "file gone", false, ENOENT, "fileProbablyWasDeletedOnSaving", false, true },
        { "folder replaced by a file", false, ENOTDIR, "fileProbablyWasDeletedOnSaving", false, true },
        { "permission", true, EACCES, nullptr, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller.clear();
        sink = std::make_shared<FailingSink>(c.opens, c.error);
        const DownloadItemPtr item = plainVideo();

        save(Writer::Video, item, { "abc", "def" }, true);

        const QStringList reports = controller.names();
        // names() holds every recorded call, so this also proves that failed writes make no
        // progress calls.
        EXPECT_EQ(reports, c.report ? QStringList { c.report } : QStringList {});
        EXPECT_EQ(item->deviceWasDeleted.load(), c.deviceGone);
        EXPECT_EQ(item->fileWasDeleted.load(), c.fileGone);
        // savingFailed is set for every error, the unreported permission case included.
        EXPECT_TRUE(item->savingFailed.load());
        EXPECT_EQ(item->receivedBytes.load(), 0);
    }
}

TEST_F(SavingOperations, ResetRecordSavesAndReportsAfresh)
{
    const DownloadItemPtr item = plainVideo();
    // Removing the file makes the first write fail with ENOENT and report a deleted file.
    QFile::remove(item->pathToSavedFile);
    save(Writer::Video, item, { "abc" }, true);
    ASSERT_EQ(controller.count("fileProbablyWasDeletedOnSaving"), 1);

    // Clears the failure state so the next save writes again; without it the record would stay
    // marked as failed.
    item->restoreInactiveState();
    ASSERT_TRUE(QDir().mkpath(package));
    item->pathToSavedFile = emptyFile(QStringLiteral("Again.mp4"));
    save(Writer::Video, item, { "abc" }, true);
    EXPECT_EQ(readFile(item->pathToSavedFile), "abc");
    EXPECT_EQ(controller.count("resourceDataWasSaved"), 1);

    item->restoreInactiveState();
    item->pathToSavedFile = package + QStringLiteral("/gone.mp4");
    save(Writer::Video, item, { "abc" }, true);
    // A new failure after the reset is reported afresh, bringing the count to two.
    EXPECT_EQ(controller.count("fileProbablyWasDeletedOnSaving"), 2);
}

TEST_F(SavingOperations, QueuedCallsAreDroppedWhenTheControllerObjectIsGone)
{
    // The controller is also a QObject, so the operation can tie its main-thread calls to the
    // object's lifetime.
    struct ObjectController : QObject, RecordingController
    {
    };
    auto object = std::make_unique<ObjectController>();
    const DownloadItemPtr item = plainVideo();
    auto op = std::make_shared<OperationOfSavingVideoData>("abc", item, object.get());
    queue->addOperation(op);
    queue->waitUntilAllOperationsAreFinished();
    // The operation has finished but the main thread has not yet run its queued delegate calls.
    EXPECT_EQ(object->calls().size(), 0); // still queued to the main thread
    object.reset();
    flushMainThread(); // would crash on the destroyed controller
    EXPECT_EQ(readFile(item->pathToSavedFile), "abc");
}

// --- the POSIX sink ------------------------------------------------------------------------------------

TEST(FileSink, AppendsToAnExistingFileAndNeverCreatesOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file"));
    const auto sink = FileSink::standard();

    // The sink opens only existing files, so the missing path gives ENOENT and the file is still
    // absent afterwards.
    FileSink::Result missing = sink->append(path, "abc");
    EXPECT_FALSE(missing.opened);
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_FALSE(QFile::exists(path));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("12");
    file.close();
    // A 3 MiB buffer: written must equal all 3145728 bytes, and fileSize adds the two existing
    // bytes, giving 3145730.
    const QByteArray big(3 << 20, 'z');
    FileSink::Result appended = sink->append(path, big);
    EXPECT_TRUE(appended.ok());
    EXPECT_EQ(appended.written, big.size());
    EXPECT_EQ(appended.fileSize, big.size() + 2);
    EXPECT_EQ(readFile(path), "12" + big);
}

TEST(FileSink, ErrorsMapToTheSavingReasonTexts)
{
    // Pairs each errno with the reason text FileSink::reasonForError must return; related errors
    // share one text.
    const QList<std::pair<int, QString>> cases = {
        { ENOSPC, "No space left on device" },
        { EDQUOT, "No space left on device" },
        { ENOENT, "File not found on system" },
        { ENOTDIR, "File not found on system" },
        { ENXIO, "Device not configured" },
        { ENODEV, "Device not configured" },
        { EIO, "Device not configured" },
    };
    for (const auto& [error, reason] : cases)
        EXPECT_EQ(FileSink::reasonForError(error), reason) << error;
    // An error with no listed mapping still returns some non-empty text.
    EXPECT_FALSE(FileSink::reasonForError(EACCES).isEmpty());
}

} // namespace

/*
 * Tests the engine's handling of ffmpeg: reading durations and times from the converter's text,
 * choosing a bit rate by picture height, and whole conversion runs that merge DASH videos or make
 * tagged mp3s. The ConverterTest fixture builds short media once per suite. For each test it adds
 * a temporary defaults store, an AppDelegate with a silent notifier, a local HTTP server that
 * serves a preview picture, and recorded alerts. Records come from dashVideo or audioTrack, go to
 * DownloadEngine's conversion entry points, and are watched through their atomic state until they
 * complete or are interrupted. Many tests set REELWRIGHT_FFMPEG to a shell script that logs each
 * argument list, so exact command lines and chosen failures can be checked.
 */
#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "app/UserNotifier.h"
#include "engine/DownloadEngine.h"
#include "engine/FfmpegProgressParser.h"
#include "engine/OperationOfSavingSoundData.h"
#include "model/DownloadFileName.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/Localizer.h"
#include "model/RWUserDefaults.h"
#include "platform/Alerts.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/UserDefaults.h"
#include "support/FakeAlerts.h"
#include "support/LogCapture.h"
#include "support/MediaFixtures.h"
#include "support/PackageFixtures.h"
#include "support/TestHttpServer.h"
#include "support/Wait.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <optional>
#include <thread>

using namespace rw;
using rw::test::giveOwnPackage;
using rw::test::MediaFixture;

namespace {

// Shared limit in milliseconds for every wait in these tests; a wait that runs out makes its
// assertion fail instead of hanging the suite.
constexpr int kDeadlineMs = 60000;

// --------------------------------------------------------------------------------------------- parsing

struct MarkedCase
{
    // Raw converter text; the two numbers after it are what the static duration and time readers
    // must return for it, with 0 where no readable marker is found.
    const char* text;
    double duration;
    double time;
};

// Each row goes through both static readers, so a line with one marker also checks that the other
// reader returns 0. A negative time such as -00:00:00.02 comes back as -0.02 here, unlike the
// streaming parser, which holds it at 0.
TEST(FfmpegProgressParser, ReadsDurationAndTimeAsSeconds)
{
    const MarkedCase cases[] = {
        { "  Duration: 00:01:02.50, start: 0.000000, bitrate: 120 kb/s", 62.5, 0 },
        { "Duration: 00:03:25.48, start: 0", 205.48, 0 }, // marker at the very start
        { "Duration: 01:00:00.00", 3600, 0 }, // no end marker
        { "  Duration: N/A, bitrate: N/A", 0, 0 },
        { "frame=  10 fps=0.0 q=-1.0 size=  1kB time=00:00:31.25 bitrate= 1.0kbits/s speed=62x", 0, 31.25 },
        { "time=00:01:02.50 bitrate=N/A", 0, 62.5 }, // marker at the very start
        { "size=N/A time=N/A bitrate=N/A", 0, 0 },
        { "size=0kB time=-00:00:00.02 bitrate=N/A", 0, -0.02 },
        { "no markers at all", 0, 0 },
        { "", 0, 0 },
    };
    for (const MarkedCase& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_DOUBLE_EQ(DownloadEngine::getDuration(text), c.duration) << c.text;
        EXPECT_DOUBLE_EQ(DownloadEngine::getConvertionTime(text), c.time) << c.text;
    }
}

TEST(FfmpegProgressParser, FollowsChunkedOutputOfARun)
{
    // The parser gets chunks as they would arrive from the converter's error stream. It returns a
    // percentage only when a complete time line follows a known duration; otherwise it returns an
    // empty optional.
    FfmpegProgressParser parser(FfmpegProgressParser::Reader::Video);
    // A time before any duration shows nothing.
    EXPECT_FALSE(parser.feed("size=0kB time=00:00:01.00 bitrate=N/A\r"));
    // The duration marker is split between this chunk ("Dura") and the next ("tion"), so header
    // text must be gathered across feeds before it is searched.
    EXPECT_FALSE(parser.feed("Input #0, mov, from 'v.mp4':\n  Dura"));
    EXPECT_FALSE(parser.feed("tion: 00:00:10.00, start: 0.000000\n  Stream #0:0: Video: h264\n"));
    EXPECT_DOUBLE_EQ(parser.duration(), 10.0);
    // A line split across chunks is read once it is complete; of two lines in one chunk the newest counts.
    EXPECT_FALSE(parser.feed("frame=1 time=00:00:0"));
    // Worked number: this chunk completes the time 00:00:02.50, and against the 10 s duration that
    // gives 2.5 / 10 = 25 percent.
    EXPECT_EQ(parser.feed("2.50 bitrate=1k\r"), std::optional<double>(25.0));
    // Two complete lines arrive in one chunk; the later 4 s gives 40, and the 3 s line gives no
    // separate value.
    EXPECT_EQ(parser.feed("time=00:00:03.00 bitrate=1k\rtime=00:00:04.00 bitrate=1k\r"), std::optional<double>(40.0));
    // Out-of-range times are limited; an unreadable time changes nothing.
    EXPECT_EQ(parser.feed("time=00:00:30.00 bitrate=1k\r"), std::optional<double>(100.0));
    EXPECT_EQ(parser.feed("time=-00:00:00.05 bitrate=1k\r"), std::optional<double>(0.0));
    // An N/A time gives no value, so a bar keeps whatever it showed last.
    EXPECT_FALSE(parser.feed("time=N/A bitrate=N/A\r"));
    // Text without a final line break is read at the end of the run.
    EXPECT_FALSE(parser.feed("time=00:00:05.00 bitrate=1k"));
    // finish reads the unterminated "00:00:05.00" line left by the previous feed: 5 / 10 = 50.
    EXPECT_EQ(parser.finish(), std::optional<double>(50.0));
}

TEST(FfmpegProgressParser, UnknownDurationOrHalfHeaderShowsNothing)
{
    // A duration of N/A leaves the duration unknown, so later times yield no percentage at all.
    FfmpegProgressParser unknown(FfmpegProgressParser::Reader::Video);
    unknown.feed("Input #0, mp3:\n  Duration: N/A, bitrate: N/A\n  Stream #0:0: Audio: mp3\n");
    EXPECT_FALSE(unknown.feed("time=00:00:05.00 bitrate=1k\r"));

    // The mp3 extraction takes the duration only once the first stream is described.
    FfmpegProgressParser audio(FfmpegProgressParser::Reader::Audio);
    // The audio reader holds the header's duration back until a Stream line follows, so after this
    // chunk it still reports 0, and 4 only after the next one.
    audio.feed("Input #0, mov:\n  Duration: 00:00:04.00, start: 0\n");
    EXPECT_DOUBLE_EQ(audio.duration(), 0.0);
    audio.feed("  Stream #0:0(und): Audio: aac\n");
    EXPECT_DOUBLE_EQ(audio.duration(), 4.0);

    // A multi-byte character split between chunks is decoded whole.
    FfmpegProgressParser text(FfmpegProgressParser::Reader::Video);
    const QByteArray title = QStringLiteral("Input #0, from 'caf\u00e9.mp4':\n").toUtf8();
    text.feed(title.left(title.size() - 3));
    text.feed(title.mid(title.size() - 3));
    EXPECT_TRUE(text.header().contains(QStringLiteral("caf\u00e9")));
}

TEST(ConverterRuns, BitRateFollowsPictureHeight)
{
    // Each pair is a height and its expected rate. The pairs 719/720, 1079/1080, 1439/1440 and
    // 2159/2160 pin each step on both sides, and 4320 shows that the top rate stays 50. The
    // 2160-line rate shows up again as "-b:v 50M" in the exact argument lists below.
    const std::pair<quint64, double> cases[] = { { 0, 2 }, { 719, 2 }, { 720, 5 }, { 1079, 5 }, { 1080, 10 },
        { 1439, 10 }, { 1440, 20 }, { 2159, 20 }, { 2160, 50 }, { 4320, 50 } };
    for (const auto& [height, rate] : cases)
        EXPECT_EQ(DownloadEngine::bitrateDependingOnResolution(height), rate) << height;
}

// --------------------------------------------------------------------------------------------- runs

class SilentNotifier final : public UserNotifier
{
public:
    // Calls back at once with the identifier 1, so code that waits for a shown notice can go on
    // without a desktop notification.
    void notify(const Notice&, std::function<void(quint32)> shown) override { shown(1); }
    // Ignores the request and never calls the callback.
    void revealFile(const QString&, std::function<void()>) override { }
};

// Returns the first stream in ffprobe's JSON whose codec_type matches, or an empty object. Lookups
// on an empty object give empty strings and zeros, so a missing stream fails the caller's EXPECT
// instead of crashing.
QJsonObject streamOfType(const QJsonObject& probe, const QString& type)
{
    for (const QJsonValue& value : probe.value("streams").toArray())
        if (value.toObject().value("codec_type").toString() == type)
            return value.toObject();
    return {};
}

// ffprobe gives format.duration as a string, so it is read as text and converted; a missing field
// gives 0.
double probedDuration(const QJsonObject& probe)
{
    return probe.value("format").toObject().value("duration").toString().toDouble();
}

// A 480 x 360 picture: a red band of 60 pixels on each side of a blue square.
QByteArray bandedPreviewJpeg()
{
    // RGB32 with no alpha, filled red, so every pixel outside the blue square is red.
    QImage picture(480, 360, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // The temporary QPainter is destroyed at the end of this statement, which ends the painting
    // before the image is saved.
    QPainter(&picture).fillRect(60, 0, 360, 360, Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Saved as JPEG at quality 95. Compression shifts colours a little, so the cover check
    // compares channels with thresholds, not exact values.
    picture.save(&buffer, "JPEG", 95);
    return bytes;
}

// The media are static, built once per suite and only read. Each record gets copies of them in its
// own package, so a test can break or consume a record's streams without touching the shared
// files.
class ConverterTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Allocated on the heap so the folder lives across every test of the suite;
        // TearDownTestSuite deletes it.
        media = new QTemporaryDir;
        mp4 = test::makeSeparateMp4(media->path(), 2.0);
        const QString webmFolder = media->filePath("webm");
        QDir().mkpath(webmFolder);
        webm = test::makeSeparateWebm(webmFolder, 2.0);
    }
    static void TearDownTestSuite()
    {
        delete media;
        media = nullptr;
    }

    void SetUp() override
    {
        // If building the media failed, every test stops here and shows mp4.error; the webm pair
        // is checked only by the tests that need it.
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(mp4.ok()) << qPrintable(mp4.error);
        store = std::make_unique<UserDefaults>(dir.filePath("defaults.json"));
        // RWUserDefaults reads and writes this per-test store until TearDown unsets it, so saved
        // settings do not carry over between tests.
        RWUserDefaults::useStore(store.get());
        delegate = std::make_unique<AppDelegate>();
        delegate->setUserNotifier(std::make_shared<SilentNotifier>());
        // The converter's journal is created empty here. The mp3 test later reads it and expects
        // the run's date line at its very start.
        delegate->pathToLogFile = dir.filePath("ffmpegout.log");
        QFile journal(delegate->pathToLogFile);
        ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
        downloads = dir.filePath("downloads");
        QDir().mkpath(downloads);
        ASSERT_TRUE(server.start());
        // Only the hqdefault picture is served. audioTrack's preview URL names default.jpg, and
        // the cover test checks that the single request made was for hqdefault.jpg.
        server.route("/vi/abc/hqdefault.jpg", test::Reply::ok(bandedPreviewJpeg(), "image/jpeg"));
        // Alerts are recorded in the shared alerts object instead of being shown, so tests can
        // count them and read their texts.
        Alerts::install(alerts);
    }

    void TearDown() override
    {
        // Clears the converter override so the next test starts with the default lookup.
        qunsetenv("REELWRIGHT_FFMPEG");
        // Queued completions run before the delegate goes.
        QThreadPool::globalInstance()->waitForDone(kDeadlineMs);
        QCoreApplication::processEvents();
        delegate.reset();
        Alerts::install(nullptr);
        // Unset after the delegate is gone, so nothing still running can reach a freed store.
        RWUserDefaults::useStore(nullptr);
        server.stop();
    }

    // A finished DASH video whose two streams wait in its package.
    DownloadItemPtr dashVideo(const QString& type, quint64 resolution, quint64 itag, const MediaFixture& streams)
    {
        // The page is appended to tree because the item refers to it weakly; without that, the
        // page would be freed when this method returns.
        auto page = DownloadRootItem::create();
        page->pageUrl = "https://www.youtube.com/watch?v=abc";
        page->pageTitle = "Page";
        page->loadingFolderPath = downloads;
        auto item = DownloadItem::create();
        item->parent = page;
        tree << page;
        item->resourceTitle = "Clip";
        item->resourceType = type;
        item->mimeType = "video/" + type;
        item->filter = "video";
        item->resolution = resolution;
        item->itag = itag;
        // Every stream, temporary and result path set below lies inside the package given here,
        // the folder the merge tests expect to vanish once the result has been moved out to
        // downloads.
        giveOwnPackage(*item, QDir(downloads).filePath("Clip." + type + ".rw"));
        item->pathToFileDashVideo = QDir(item->pathToPackageOfDownload).filePath("Clip");
        item->pathToFileDashSound = QDir(item->pathToPackageOfDownload).filePath("Clip.m4a");
        item->pathToSavedFile = QDir(item->pathToPackageOfDownload).filePath("Clip." + type);
        // Index 0 of a fixture is the video stream and index 1 the sound. Both are copied into the
        // package under the record's own names.
        QFile::copy(streams.path(0), item->pathToFileDashVideo);
        QFile::copy(streams.path(1), item->pathToFileDashSound);
        // Both streams are marked saved and the state is Downloading. With soundWasSaved false,
        // IncompleteInputs shows that the entry point starts nothing.
        item->videoWasSaved = true;
        item->soundWasSaved = true;
        item->currentState = DownloadItemStateDownloading;
        delegate->downloadsList.prepend(item);
        return item;
    }

    // A finished first-site audio stream that is to become a tagged mp3; its page is a playlist.
    DownloadItemPtr audioTrack()
    {
        auto page = DownloadRootItem::create();
        // A playlist page: its title becomes the album tag and the cover's metadata title in the
        // tagging run.
        page->pageUrl = "https://www.youtube.com/playlist?list=PL0123456789";
        page->pageTitle = "Road Songs";
        page->loadingFolderPath = downloads;
        auto container = DownloadItem::create();
        container->parent = page;
        // The preview URL is on the container, the track's parent; the test server only answers
        // the hqdefault variant of this path.
        container->previewUrl = server.url("/vi/abc/default.jpg").toString();
        auto item = DownloadItem::create();
        item->parent = container;
        tree << page << container;
        item->resourceTitle = "Track One";
        item->resourceType = "mp3";
        item->mimeType = "audio/mp4";
        item->filter = "audio";
        item->itag = 140;
        const QDir package(QDir(downloads).filePath("Track One.mp3.rw"));
        QDir(package).removeRecursively(); // an earlier track of the same test left its package there
        giveOwnPackage(*item, package.path());
        // The raw input, the plain mp3, the tagged copy and the cover. The exact argument lists
        // show that the first run reads the raw input, and the second reads the plain mp3 and the
        // cover and writes the tagged copy.
        item->pathToFileDashAudio = package.filePath("Track One");
        item->pathToSavedAudioFile = package.filePath("Track One.mp3");
        item->pathToAudioFileWithCover = package.filePath("(cover)Track One.mp3");
        item->pathToCoverImage = package.filePath("Track One.jpg");
        // The sound stream of the mp4 fixture serves as the downloaded audio.
        QFile::copy(mp4.path(1), item->pathToFileDashAudio);
        item->currentState = DownloadItemStateDownloading;
        delegate->downloadsList.prepend(item);
        return item;
    }

    // A stand-in for ffmpeg: logs its arguments (one per line, then "--") and runs body.
    void useFakeFfmpeg(const QString& body)
    {
        // The script appends each argument on its own line to argumentsLog and then a "--" line
        // before body runs, so a run that later fails or is killed has still logged its arguments.
        argumentsLog = dir.filePath("arguments.log");
        const QString path = dir.filePath("fake-ffmpeg");
        QFile script(path);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The paths sit inside single quotes in the script. body is pasted as shell code, so it
        // may use $$, traps, exit and the positional parameters.
        script.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '%1'\n"
                                    "echo -- >> '%1'\n%2\n")
                         .arg(argumentsLog, body)
                         .toUtf8());
        script.close();
        // Owner execute permission lets the engine start the script directly, with /bin/sh picked
        // by its first line.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The engine runs the program named by this variable; TearDown clears it.
        qputenv("REELWRIGHT_FFMPEG", QFile::encodeName(path));
    }

    QList<QStringList> loggedRuns() const
    {
        QFile file(argumentsLog);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Starts with one open run, and each "--" closes the current run and opens the next. For
        // the log a, --, b, -- this gives [[a], [b], []], and dropping the trailing empty run
        // leaves [[a], [b]]. An empty file also ends as an empty list, and so does a missing one
        // through the early return.
        QList<QStringList> runs { {} };
        for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
            if (line == "--")
                runs.append(QStringList());
            else
                runs.last().append(line);
        }
        runs.removeLast();
        return runs;
    }

    bool waitForState(const DownloadItemPtr& item, int state)
    {
        // qWaitFor processes events while it polls, so completions queued to the main thread can
        // run; it returns false after kDeadlineMs.
        return QTest::qWaitFor([&] { return item->currentState.load() == state; }, kDeadlineMs);
    }
    // Waits until the child left the delegate's task list (the run is over).
    bool waitForNoTasks()
    {
        return QTest::qWaitFor(
            [&] {
                // Entries may be null; only a non-null entry counts as a running child.
                for (const auto& task : delegate->tasksExtractions)
                    if (task)
                        return false;
                return true;
            },
            kDeadlineMs);
    }

    // Shared by every test of the suite and set in SetUpTestSuite.
    static inline QTemporaryDir* media = nullptr;
    static inline MediaFixture mp4;
    static inline MediaFixture webm;

    // New for each test: the defaults file, the journal, the downloads folder, the script and its
    // argument log all live here.
    QTemporaryDir dir;
    QString downloads;
    QString argumentsLog;
    QList<std::shared_ptr<ModelNode>> tree; // records hold their parents weakly
    std::unique_ptr<UserDefaults> store;
    // The engine under test; its conversion entry points hand their work to background threads.
    DownloadEngine controller;
    std::unique_ptr<AppDelegate> delegate;
    test::TestHttpServer server;
    std::shared_ptr<test::RecordingAlerts> alerts = std::make_shared<test::RecordingAlerts>();
};

// Replaces the contents of a stream file with bytes no converter can read.
void breakStream(const QString& path)
{
    // Truncating first leaves exactly 4096 "x" bytes whatever the file held, so the record's paths
    // stay valid and only their contents become unreadable.
    QFile broken(path);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write(QByteArray(4096, 'x'));
}

// One merge run with the real converter: the record's type, height and itag, which fixture pair to
// copy, and what ffprobe must find in the result.
struct MergeCase
{
    const char* type;
    quint64 resolution;
    quint64 itag;
    bool webmInputs;
    const char* resultSuffix;
    const char* container; // a part of ffprobe's format_name
    const char* videoCodec;
    const char* audioCodec;
};

TEST_F(ConverterTest, MergesStreamsWithTheRealConverter)
{
    // mkv copies both streams into matroska. mp4 keeps h264 for itag 393 and re-encodes to mpeg4
    // for 394. webm at 1080 lines keeps vp9 and opus. webm at 1081 lines ends as an mp4 with mpeg4
    // and aac, made in two runs through a temporary webm.
    const MergeCase cases[] = {
        { "mkv", 720, 0, false, "mkv", "matroska", "h264", "aac" },
        { "mp4", 1080, 393, false, "mp4", "mp4", "h264", "aac" },
        { "mp4", 1080, 394, false, "mp4", "mp4", "mpeg4", "aac" },
        { "webm", 1080, 248, true, "webm", "webm", "vp9", "opus" },
        { "webm", 1081, 271, true, "mp4", "mp4", "mpeg4", "aac" },
    };
    ASSERT_TRUE(webm.ok()) << qPrintable(webm.error);
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 at %2 lines, itag %3").arg(c.type).arg(c.resolution).arg(c.itag).toStdString());
        const DownloadItemPtr item = dashVideo(c.type, c.resolution, c.itag, c.webmInputs ? webm : mp4);
        const QString package = item->pathToPackageOfDownload;
        controller.conversionOfVideoForItem(item);
        ASSERT_TRUE(waitForState(item, DownloadItemStateCompleted));
        // The completion moves the result out of the package.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(package); }, kDeadlineMs));

        // The suffix can differ from the type: the 1081-line webm record is saved as Clip.mp4.
        const QString result = QDir(downloads).filePath(QStringLiteral("Clip.%1").arg(c.resultSuffix));
        EXPECT_EQ(item->pathToSavedFile, result);
        const QJsonObject probe = test::probe(result);
        ASSERT_FALSE(probe.isEmpty());
        EXPECT_TRUE(probe.value("format").toObject().value("format_name").toString().contains(c.container));
        EXPECT_EQ(streamOfType(probe, "video").value("codec_name").toString(), c.videoCodec);
        EXPECT_EQ(streamOfType(probe, "audio").value("codec_name").toString(), c.audioCodec);
        // The fixtures are 2 s long; 0.1 s of tolerance covers the rounding of the containers.
        EXPECT_NEAR(probedDuration(probe), 2.0, 0.1);
        // Only the two-run case sets pathTemporaryFolder, inside the package under "video" and
        // ending in .webm; a single run leaves it empty.
        if (c.resolution == 1081) {
            EXPECT_TRUE(item->pathTemporaryFolder.startsWith(package + "/video"));
            EXPECT_TRUE(item->pathTemporaryFolder.endsWith(".webm"));
        } else {
            EXPECT_TRUE(item->pathTemporaryFolder.isEmpty());
        }
        // The result is removed, so the next row, which also uses the title Clip, finds no earlier
        // file in downloads.
        EXPECT_TRUE(waitForNoTasks());
        QFile::remove(result);
    }
}

TEST_F(ConverterTest, PassesTheExactArgumentLists)
{
    // The script exits 0 without writing anything, and the record still reaches Completed; here
    // only the logged arguments matter.
    useFakeFfmpeg("exit 0");
    const DownloadItemPtr mkv = dashVideo("mkv", 720, 0, mp4);
    controller.conversionOfVideoForItem(mkv);
    ASSERT_TRUE(waitForState(mkv, DownloadItemStateCompleted));
    const QString V = mkv->pathToFileDashVideo, S = mkv->pathToFileDashSound;
    const QString package = mkv->pathToPackageOfDownload;
    ASSERT_EQ(loggedRuns().size(), 1);
    // A plain stream copy into matroska, written inside the package as Clip.mkv.
    EXPECT_EQ(loggedRuns().at(0),
        QStringList({ "-i", V, "-i", S, "-vcodec", "copy", "-q:v", "0", "-acodec", "copy", "-q:a", "0", "-f",
            "matroska", package + "/Clip.mkv" }));
    ASSERT_TRUE(waitForNoTasks());

    // The log is removed between records so that loggedRuns holds only the next record's runs.
    QFile::remove(argumentsLog);
    const DownloadItemPtr mp4item = dashVideo("mp4", 1080, 394, mp4);
    // The inputs are passed in explicitly here, and the arguments show them used as given.
    controller.conversionOfVideoForItem(mp4item, mp4item->pathToFileDashVideo, mp4item->pathToFileDashSound);
    ASSERT_TRUE(waitForState(mp4item, DownloadItemStateCompleted));
    ASSERT_EQ(loggedRuns().size(), 1);
    // A re-encode to mpeg4 with yuv420p, 4 threads and quality 3, with no explicit output format.
    EXPECT_EQ(loggedRuns().at(0),
        QStringList({ "-i", mp4item->pathToFileDashVideo, "-i", mp4item->pathToFileDashSound, "-c:v", "mpeg4",
            "-pix_fmt", "yuv420p", "-threads", "4", "-q:v", "3", "-strict", "experimental",
            mp4item->pathToPackageOfDownload + "/Clip.mp4" }));
    ASSERT_TRUE(waitForNoTasks());

    QFile::remove(argumentsLog);
    // webm at 2160 lines takes two runs: a stream copy into the temporary file, then a re-encode
    // of it to mp4 at the 2160-line rate from bitrateDependingOnResolution, written as 50M.
    const DownloadItemPtr uhd = dashVideo("webm", 2160, 313, mp4);
    const QString uhdPackage = uhd->pathToPackageOfDownload;
    controller.conversionOfVideoForItem(uhd);
    ASSERT_TRUE(waitForState(uhd, DownloadItemStateCompleted));
    const QString tmp = uhd->pathTemporaryFolder;
    ASSERT_EQ(loggedRuns().size(), 2);
    EXPECT_EQ(loggedRuns().at(0),
        QStringList({ "-i", uhd->pathToFileDashVideo, "-i", uhd->pathToFileDashSound, "-vcodec", "copy", "-acodec",
            "copy", tmp }));
    EXPECT_EQ(loggedRuns().at(1),
        QStringList({ "-i", tmp, "-c:v", "mpeg4", "-pix_fmt", "yuv420p", "-threads", "4", "-q:v", "3", "-b:v", "50M",
            "-c:a", "aac", "-strict", "-2", "-q:a", "0", "-f", "mp4", uhdPackage + "/Clip.mp4" }));
    ASSERT_TRUE(waitForNoTasks());

    QFile::remove(argumentsLog);
    // The first run writes the mp3 to "-", standard output, at 256k stereo. The second copies it
    // and the cover into the tagged file without re-encoding, with the playlist title as album and
    // the track title as title.
    const DownloadItemPtr track = audioTrack();
    const QString trackPackage = track->pathToPackageOfDownload;
    controller.conversionOfAudioForItem(track);
    ASSERT_TRUE(waitForState(track, DownloadItemStateCompleted));
    ASSERT_EQ(loggedRuns().size(), 2);
    EXPECT_EQ(loggedRuns().at(0),
        QStringList({ "-i", trackPackage + "/Track One", "-acodec", "libmp3lame", "-ac", "2", "-ab", "256k", "-f",
            "mp3", "-" }));
    EXPECT_EQ(loggedRuns().at(1),
        QStringList({ "-i", trackPackage + "/Track One.mp3", "-i", trackPackage + "/Track One.jpg", "-c", "copy",
            "-map", "0", "-map", "1", "-metadata:s:v", "title=Road Songs", "-metadata:s:v", "comment=Cover (Front)",
            "-metadata", "album=Road Songs", "-metadata", "title=Track One", trackPackage + "/(cover)Track One.mp3" }));
}

TEST_F(ConverterTest, ExtractsTaggedMp3WithSquareCover)
{
    const DownloadItemPtr track = audioTrack();
    const QString package = track->pathToPackageOfDownload;
    const QString cover = track->pathToCoverImage;
    // The cover is kept aside before the completion removes the package.
    QImage savedCover;
    // The observer listens only for this record's updates. It loads the cover once, on the first
    // update after the file appears.
    NotificationCenter::defaultCenter().addObserver(
        this, "UpdateDataForItemInDownloadList", track.get(), [&](const Notification&) {
            if (savedCover.isNull() && QFileInfo::exists(cover))
                savedCover.load(cover);
        });
    controller.conversionOfAudioForItem(track);
    ASSERT_TRUE(waitForState(track, DownloadItemStateCompleted));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(package); }, kDeadlineMs));
    // Removed before the locals captured by reference leave scope.
    NotificationCenter::defaultCenter().removeObserver(this);

    // The tagged file is the result, under the plain name.
    const QString result = QDir(downloads).filePath("Track One.mp3");
    EXPECT_EQ(track->pathToSavedAudioFile, result);
    const QJsonObject probe = test::probe(result);
    ASSERT_FALSE(probe.isEmpty());
    EXPECT_EQ(probe.value("format").toObject().value("format_name").toString(), "mp3");
    EXPECT_NEAR(probedDuration(probe), 2.0, 0.1);
    const QJsonObject tags = probe.value("format").toObject().value("tags").toObject();
    EXPECT_EQ(tags.value("album").toString(), "Road Songs");
    EXPECT_EQ(tags.value("title").toString(), "Track One");
    const QJsonObject picture = streamOfType(probe, "video");
    // 200 × 200 with attached_pic 1: the cover is embedded as a picture, not as a video track.
    EXPECT_EQ(picture.value("width").toInt(), 200);
    EXPECT_EQ(picture.value("height").toInt(), 200);
    EXPECT_EQ(picture.value("disposition").toObject().value("attached_pic").toInt(), 1);

    // The preview's centred square is blue: the red side bands are cut away.
    ASSERT_FALSE(savedCover.isNull());
    // Worked numbers: the 480 × 360 preview has red bands at x 0–59 and 420–479. The centred 360 ×
    // 360 square is all blue and is scaled to 200 × 200, so points 2 px in from each edge must be
    // blue. A cover that kept the whole width would show red at its corners.
    for (const QPoint corner : { QPoint(2, 2), QPoint(197, 2), QPoint(2, 197), QPoint(197, 197) }) {
        const QColor color = savedCover.pixelColor(corner);
        EXPECT_GT(color.blue(), 200) << corner.x() << "," << corner.y();
        EXPECT_LT(color.red(), 60) << corner.x() << "," << corner.y();
    }
    // Exactly one request: the engine asked for the hqdefault picture even though the container's
    // preview URL names default.jpg.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().at(0).path, "/vi/abc/hqdefault.jpg");

    // The journal got the run's date line and the extraction's own diagnostics.
    QFile journal(delegate->pathToLogFile);
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    const QByteArray logged = journal.readAll();
    // The date stands on a line of its own, in the process log's style, before the converter's output.
    static const QRegularExpression dateLine(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\n"));
    // Anchored to the start of the journal, which SetUp created empty, so the date must be the
    // first thing written.
    EXPECT_TRUE(dateLine.match(QString::fromUtf8(logged)).hasMatch()) << logged.left(200).toStdString();
    EXPECT_TRUE(logged.contains("Duration:"));
}

TEST_F(ConverterTest, FailedRunsLeaveAResumableRecordAndFreeTheSlot)
{
    // Three endings of the script: a plain error status, status 255, and SIGKILL of the script's
    // own shell, which leaves no exit status.
    const struct
    {
        const char* name;
        const char* body;
    } failures[] = {
        { "exit 1", "exit 1" },
        { "exit 255", "exit 255" },
        { "killed", "kill -9 $$" },
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        // Each pass uses the same script for the video and the audio record.
        useFakeFfmpeg(failure.body);
        const DownloadItemPtr video = dashVideo("mp4", 720, 136, mp4);
        controller.conversionOfVideoForItem(video);
        // Interrupted, not removed: the streams stay for a resume, and the child leaves the task
        // list.
        ASSERT_TRUE(waitForState(video, DownloadItemStateConversionInterrupted));
        EXPECT_TRUE(QFileInfo::exists(video->pathToFileDashVideo));
        EXPECT_TRUE(QFileInfo::exists(video->pathToFileDashSound));
        EXPECT_TRUE(waitForNoTasks());

        const DownloadItemPtr track = audioTrack();
        controller.conversionOfAudioForItem(track);
        ASSERT_TRUE(waitForState(track, DownloadItemStateConversionInterrupted));
        EXPECT_TRUE(QFileInfo::exists(track->pathToFileDashAudio));
        EXPECT_TRUE(waitForNoTasks());
        // Records and packages are cleared so that the next pass reuses the same titles in an
        // empty downloads folder.
        delegate->downloadsList.clear();
        QDir(downloads).removeRecursively();
        QDir().mkpath(downloads);
    }

    // A converter that cannot be started at all; the freed slot goes to the record waiting in the queue.
    qputenv("REELWRIGHT_FFMPEG", QFile::encodeName(dir.filePath("no-such-ffmpeg")));
    // One queued record behind four downloading ones and the video about to fail. The queued
    // record leaves its state only once the failed conversion gives up its place.
    auto waiting = DownloadItem::create();
    waiting->resourceTitle = "Waiting";
    waiting->currentState = DownloadItemStateQueued;
    delegate->downloadsList.append(waiting);
    for (int i = 0; i < 4; ++i) {
        auto busy = DownloadItem::create();
        busy->currentState = DownloadItemStateDownloading;
        delegate->downloadsList.prepend(busy);
    }
    const DownloadItemPtr video = dashVideo("mkv", 720, 0, mp4);
    controller.conversionOfVideoForItem(video);
    ASSERT_TRUE(waitForState(video, DownloadItemStateConversionInterrupted));
    EXPECT_TRUE(QTest::qWaitFor([&] { return waiting->currentState.load() != DownloadItemStateQueued; }, kDeadlineMs));
    // The identifier goes back to 0, the value of a record with no child.
    EXPECT_EQ(video->taskIdentifier.load(), 0);
}

TEST_F(ConverterTest, AFailedRunLogsTheConvertersLastErrorLines)
{
    // Captures the log lines written while this test runs.
    test::LogCapture log;
    const DownloadItemPtr video = dashVideo("mp4", 720, 136, mp4);
    // A second copy of the same title: every line names its own, numbered file.
    video->pathToSavedFile = QDir(video->pathToPackageOfDownload).filePath("Clip1.mp4");
    breakStream(video->pathToFileDashVideo);
    controller.conversionOfVideoForItem(video);
    ASSERT_TRUE(waitForState(video, DownloadItemStateConversionInterrupted));
    EXPECT_TRUE(waitForNoTasks());

    const QStringList lines = log.lines();
    // The status line carries the exit code as its sixth space-separated word. In "The converter
    // ended with status 1 …", section 5 is "1", and the completion line must repeat that number.
    const auto failure = std::find_if(lines.cbegin(), lines.cend(),
        [](const QString& line) { return line.startsWith(QLatin1String("The converter ended with status ")); });
    ASSERT_NE(failure, lines.cend()) << log.text().toStdString();
    // ffmpeg's own words about the broken input, not its banner or progress.
    EXPECT_TRUE(failure->contains(QLatin1String("for Clip1.mp4; its last lines:\n"))) << failure->toStdString();
    EXPECT_TRUE(
        lines.contains(QStringLiteral("The task of conversion video completed completed with error(#%1) for Clip1.mp4.")
                           .arg(failure->section(QLatin1Char(' '), 5, 5))))
        << log.text().toStdString();
    EXPECT_TRUE(failure->contains(QLatin1String("Invalid data found when processing input"))) << failure->toStdString();
    EXPECT_FALSE(failure->contains(QLatin1String("frame="))) << failure->toStdString();
    EXPECT_FALSE(failure->contains(QLatin1String("libavutil"))) << failure->toStdString();
}

TEST_F(ConverterTest, AFailedConversionIsToldOnceWithTheFileAndTheConvertersLastLine)
{
    // Each case says how to build the record, which of its files to break, the name the user sees,
    // and which entry point converts it.
    struct Case
    {
        const char* name;
        std::function<DownloadItemPtr()> record;
        std::function<QString(const DownloadItem&)> input;
        QString fileName;
        std::function<void(const DownloadItemPtr&)> convert;
    };
    const Case cases[] = {
        { "merge", [&] { return dashVideo("mp4", 720, 136, mp4); },
            [](const DownloadItem& item) { return item.pathToFileDashVideo; }, QStringLiteral("Clip.mp4"),
            [&](const DownloadItemPtr& item) { controller.conversionOfVideoForItem(item); } },
        { "mp3 extraction", [&] { return audioTrack(); },
            [](const DownloadItem& item) { return item.pathToFileDashAudio; }, QStringLiteral("Track One.mp3"),
            [&](const DownloadItemPtr& item) { controller.conversionOfAudioForItem(item); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts->requests.clear();
        const DownloadItemPtr item = c.record();
        const QString input = c.input(*item);
        // A good copy of the input is kept aside before it is broken, so the last attempt can put
        // it back.
        const QString good = dir.filePath("good-stream");
        QFile::remove(good);
        ASSERT_TRUE(QFile::copy(input, good));
        breakStream(input);

        c.convert(item);
        ASSERT_TRUE(waitForState(item, DownloadItemStateConversionInterrupted));
        ASSERT_TRUE(waitForNoTasks());
        // Wait for the first alert, then process events so that a second alert would have time to
        // arrive; the count must still be 1.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts->requests.isEmpty(); }, kDeadlineMs));
        QCoreApplication::processEvents();
        ASSERT_EQ(alerts->requests.size(), 1);
        const Alerts::Request told = alerts->requests.first();
        EXPECT_EQ(told.message, Localizer::localizedStringForKey("alertConversionFailedMessage"));
        // The file by the name the user knows, and ffmpeg's own last words about it.
        EXPECT_TRUE(told.informativeText.contains(QStringLiteral("\u201c%1\u201d").arg(c.fileName)))
            << qPrintable(told.informativeText);
        EXPECT_TRUE(told.informativeText.endsWith(QStringLiteral("Invalid data found when processing input")))
            << qPrintable(told.informativeText);
        EXPECT_TRUE(item->conversionFailed.load());
        EXPECT_TRUE(QFileInfo::exists(input)) << "the inputs stay for another try";

        // Resumed, it fails the same way and says so again.
        controller.resumeConvertingForItem(item);
        // Same informative text: the reason is read again from this run's output.
        ASSERT_TRUE(QTest::qWaitFor([&] { return alerts->requests.size() == 2; }, kDeadlineMs));
        EXPECT_EQ(alerts->requests.last().informativeText, told.informativeText);
        EXPECT_EQ(item->currentState.load(), DownloadItemStateConversionInterrupted);

        // With a readable input the next try completes, and nothing more is said.
        ASSERT_TRUE(QFile::remove(input));
        ASSERT_TRUE(QFile::copy(good, input));
        controller.resumeConvertingForItem(item);
        ASSERT_TRUE(waitForState(item, DownloadItemStateCompleted));
        ASSERT_TRUE(waitForNoTasks());
        QCoreApplication::processEvents();
        // Still 2: success adds no alert, and conversionFailed is cleared.
        EXPECT_EQ(alerts->requests.size(), 2);
        EXPECT_FALSE(item->conversionFailed.load());
    }
}

TEST_F(ConverterTest, TheReasonGivenIsTheConvertersErrorNotItsClosingLines)
{
    // Sound that an mp4 cannot hold: ffmpeg names the fault, then goes on with its summary of the streams.
    const QString wav = dir.filePath("sound.wav");
    // A 1 s sine tone as 16-bit PCM in wav; runFfmpeg returns an empty string when the run
    // succeeds.
    ASSERT_EQ(test::runFfmpeg({ "-f", "lavfi", "-i", "sine=d=1", "-c:a", "pcm_s16le", wav }), QString());
    const DownloadItemPtr video = dashVideo("mp4", 720, 136, mp4);
    ASSERT_TRUE(QFile::remove(video->pathToFileDashSound));
    // The sound stream is replaced by the wav, which the mp4 merge cannot write.
    ASSERT_TRUE(QFile::copy(wav, video->pathToFileDashSound));

    controller.conversionOfVideoForItem(video);
    ASSERT_TRUE(waitForState(video, DownloadItemStateConversionInterrupted));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts->requests.isEmpty(); }, kDeadlineMs));
    // The reason must be the header error, even though ffmpeg prints its stream summary after it.
    EXPECT_TRUE(alerts->requests.first().informativeText.endsWith(
        QStringLiteral(": Could not write header for output file #0 (incorrect codec parameters ?): Invalid argument")))
        << qPrintable(alerts->requests.first().informativeText);

    // A converter killed from outside leaves no words of its own: the alert says where to look instead.
    alerts->requests.clear();
    // The only line printed is the help prompt, which is not taken as a reason; the alert must end
    // with the localized fallback text.
    useFakeFfmpeg("echo 'Press [q] to stop, [?] for help' >&2\nkill -9 $$");
    const DownloadItemPtr killed = dashVideo("mkv", 720, 0, mp4);
    controller.conversionOfVideoForItem(killed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts->requests.isEmpty(); }, kDeadlineMs));
    EXPECT_TRUE(
        alerts->requests.first().informativeText.endsWith(Localizer::localizedStringForKey("conversionFailedNoReason")))
        << qPrintable(alerts->requests.first().informativeText);
}

// No converter to run: the alert says which program is missing and what provides it, never that it gave no
// reason; the record stays resumable with its inputs, shown as a failed conversion.
TEST_F(ConverterTest, AMissingConverterIsNamedInTheAlert)
{
    const QByteArray path = qgetenv("PATH");
    // The guard restores PATH even when an assertion returns early from the test.
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });
    const QString emptyFolder = dir.filePath("no-programs");
    ASSERT_TRUE(QDir().mkpath(emptyFolder));
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
    };
    // Two ways to have no converter: no override with an empty search path, or an override that
    // names a file that does not exist.
    const Case cases[] = {
        { "none on the search path",
            [&] {
                qunsetenv("REELWRIGHT_FFMPEG");
                qputenv("PATH", QFile::encodeName(emptyFolder));
            } },
        { "the configured one is gone",
            [&] { qputenv("REELWRIGHT_FFMPEG", QFile::encodeName(dir.filePath("no-such-ffmpeg"))); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        alerts->requests.clear();
        test::LogCapture log;
        const DownloadItemPtr video = dashVideo("mkv", 720, 0, mp4);
        controller.conversionOfVideoForItem(video);
        ASSERT_TRUE(waitForState(video, DownloadItemStateConversionInterrupted));
        // The log names the record whose conversion could not run.
        EXPECT_TRUE(log.lines().contains(QStringLiteral("The converter executable was not found; %1 is not converted")
                                             .arg(shownFileNameOfItem(*video))))
            << log.text().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts->requests.isEmpty(); }, kDeadlineMs));
        EXPECT_TRUE(
            alerts->requests.first().informativeText.endsWith(Localizer::localizedStringForKey("converterNotFound")))
            << qPrintable(alerts->requests.first().informativeText);
        EXPECT_TRUE(video->conversionFailed.load());
        EXPECT_TRUE(QFileInfo::exists(video->pathToFileDashVideo));
        // Restored inside the loop as well, so the second case runs with the normal search path.
        qputenv("PATH", path);
        ASSERT_TRUE(waitForNoTasks());
        delegate->downloadsList.clear();
        QDir(downloads).removeRecursively();
        QDir().mkpath(downloads);
    }
    qunsetenv("REELWRIGHT_FFMPEG");
    // The localized text itself must name ffmpeg.
    EXPECT_TRUE(Localizer::localizedStringForKey("converterNotFound").contains(QLatin1String("ffmpeg")));
}

TEST_F(ConverterTest, AConversionStoppedOnPurposeIsNotReportedAsFailed)
{
    // The script loops until it gets a signal and exits with 255 on TERM, a status that would
    // otherwise count as a failed run.
    useFakeFfmpeg("trap 'exit 255' TERM\nwhile :; do sleep 0.05; done");

    // The record is removed from the list while it converts.
    const DownloadItemPtr removed = dashVideo("mkv", 720, 0, mp4);
    // A nonzero taskIdentifier shows that the child was started and registered.
    controller.conversionOfVideoForItem(removed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return removed->taskIdentifier.load() != 0; }, kDeadlineMs));
    // Stops the child, then puts the record back into an inactive state.
    delegate->terminateTaskForDownloadItem(removed);
    removed->restoreInactiveState();
    ASSERT_TRUE(waitForNoTasks());

    // The application quits while another one converts.
    const DownloadItemPtr quitting = dashVideo("mkv", 720, 0, mp4);
    controller.conversionOfVideoForItem(quitting);
    ASSERT_TRUE(QTest::qWaitFor([&] { return quitting->taskIdentifier.load() != 0; }, kDeadlineMs));
    // Stops every converter child. Conversions stay refused until allowConverterChildren, which is
    // called below so that later tests can convert again.
    DownloadEngine::stopAllConverterChildren();
    ASSERT_TRUE(waitForNoTasks());
    QThreadPool::globalInstance()->waitForDone(kDeadlineMs);
    QCoreApplication::processEvents();
    DownloadEngine::allowConverterChildren();

    EXPECT_TRUE(alerts->requests.isEmpty());
    EXPECT_FALSE(removed->conversionFailed.load());
    EXPECT_FALSE(quitting->conversionFailed.load());
}

TEST_F(ConverterTest, InterruptedMergeRunsAgainWhenTheRecordIsStartedAgain)
{
    // The saving operation that finished the second stream claimed the merge; the run was interrupted.
    useFakeFfmpeg("for last; do :; done\nprintf 'half a file' > \"$last\"\nexit 1");
    const DownloadItemPtr video = dashVideo("mp4", 720, 137, mp4);
    // Marks the merge as already claimed, as a saving operation that finished the second stream
    // would.
    video->mergeWasClaimed = true;
    controller.conversionOfVideoForItem(video);
    ASSERT_TRUE(waitForState(video, DownloadItemStateConversionInterrupted));
    ASSERT_TRUE(waitForNoTasks());

    // Started again with the real converter: the partial output goes and the merge runs to completion.
    qunsetenv("REELWRIGHT_FFMPEG");
    controller.startDownloadOfItem(video);
    ASSERT_TRUE(waitForState(video, DownloadItemStateCompleted));
    const QString result = video->getPathToSavedFileForItem();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(result); }, kDeadlineMs)) << qPrintable(result);
    QStringList kinds;
    for (const auto& stream : test::probe(result).value("streams").toArray())
        kinds << stream.toObject().value("codec_type").toString();
    kinds.sort();
    EXPECT_EQ(kinds, (QStringList { "audio", "video" }));
}

TEST_F(ConverterTest, FailedSecondPassKeepsTheIntermediateFile)
{
    // The merge succeeds and writes its output; the transcoding (the run with a bit rate) is stopped.
    useFakeFfmpeg("for last; do :; done\n"
                  "case \" $* \" in *' -b:v '*) exit 255;; esac\n"
                  "echo merged > \"$last\"");
    // Only the second run has -b:v, as the exact argument lists show, so the merge writes "merged"
    // to the temporary file and the transcoding exits 255. The mp4 pair is used if the webm
    // fixture could not be made, since the script never reads the streams.
    const DownloadItemPtr item = dashVideo("webm", 1440, 271, webm.ok() ? webm : mp4);
    controller.conversionOfVideoForItem(item);
    ASSERT_TRUE(waitForState(item, DownloadItemStateConversionInterrupted));
    EXPECT_EQ(loggedRuns().size(), 2);
    // The first run's intermediate file stays for a later try.
    EXPECT_TRUE(QFileInfo::exists(item->pathTemporaryFolder));
    EXPECT_TRUE(item->pathToSavedFile.endsWith("/Clip.mp4"));
}

TEST_F(ConverterTest, FailedTaggingCompletesWithThePlainMp3)
{
    // The extraction writes an mp3 to standard output; the tagging leaves half a file and fails.
    useFakeFfmpeg("for last; do :; done\n"
                  "case \" $* \" in *' libmp3lame '*) printf 'ID3-plain-mp3'; exit 0;; esac\n"
                  "printf 'partial' > \"$last\"; exit 1");
    // Runs with libmp3lame are the extraction, which prints to standard output. Every other run is
    // the tagging, which writes "partial" and fails.
    const DownloadItemPtr track = audioTrack();
    controller.conversionOfAudioForItem(track);
    ASSERT_TRUE(waitForState(track, DownloadItemStateCompleted));
    const QString result = QDir(downloads).filePath("Track One.mp3");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(result); }, kDeadlineMs));
    EXPECT_EQ(track->pathToSavedAudioFile, result);
    QFile file(result);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The result holds exactly what the extraction printed, so the partial tagged file was not
    // used.
    EXPECT_EQ(file.readAll(), "ID3-plain-mp3");
    EXPECT_FALSE(QFileInfo::exists(QDir(downloads).filePath("(cover)Track One.mp3")));
}

TEST_F(ConverterTest, ShowsProgressOfBothPassesOnOneBar)
{
    // Half of a 10 s input in each run.
    useFakeFfmpeg(
        "printf 'time=00:00:01.00 bitrate=N/A\\r' >&2\n"
        "printf 'Input #0, webm:\\n  Duration: 00:00:10.00, start: 0.000\\n  Stream #0:0: Video: vp9\\n' >&2\n"
        "printf 'frame=5 time=00:00:05.00 bitrate=1.0kbits/s\\r' >&2\n"
        "exit 0");
    // Each run prints a time before the header, which is ignored, then a 10 s duration with a
    // Stream line, then 5 s. A webm of 1081 lines takes two runs, both shown on one bar.
    const DownloadItemPtr item = dashVideo("webm", 1081, 271, mp4);
    QList<double> shown;
    NotificationCenter::defaultCenter().addObserver(
        this, "UpdateDataForItemInDownloadList", item.get(), [&](const Notification&) {
            if (item->currentState.load() == DownloadItemStateConvertingVideo)
                shown.append(item->percentOfConvert.load());
        });
    controller.conversionOfVideoForItem(item);
    ASSERT_TRUE(waitForState(item, DownloadItemStateCompleted));
    NotificationCenter::defaultCenter().removeObserver(this);
    // The expected 10 and 60 fit a bar where the first run fills a fifth and the second the rest:
    // 0.2 × 50 = 10, then 20 + 0.8 × 50 = 60.
    EXPECT_TRUE(shown.contains(10.0)) << shown.size();
    EXPECT_TRUE(shown.contains(60.0)) << shown.size();
    // While the state is ConvertingVideo, only 0 and the two computed values may appear.
    for (double value : shown)
        EXPECT_TRUE(value == 0.0 || value == 10.0 || value == 60.0) << value;
}

TEST_F(ConverterTest, RunningChildIsRegisteredAndCanBeStopped)
{
    useFakeFfmpeg("trap 'exit 255' TERM\nwhile :; do sleep 0.05; done");
    const DownloadItemPtr item = dashVideo("mkv", 720, 0, mp4);
    controller.conversionOfVideoForItem(item);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->taskIdentifier.load() != 0; }, kDeadlineMs));
    // Exactly one registered child, and its process id equals the taskIdentifier stored on the
    // record.
    ASSERT_EQ(delegate->tasksExtractions.size(), 1);
    EXPECT_EQ(delegate->tasksExtractions.at(0)->processId(), item->taskIdentifier.load());
    EXPECT_EQ(item->currentState.load(), DownloadItemStateConvertingVideo);

    // Stopping the child interrupts the record but keeps its streams and clears its identifier.
    delegate->terminateTaskForDownloadItem(item);
    ASSERT_TRUE(waitForState(item, DownloadItemStateConversionInterrupted));
    EXPECT_TRUE(waitForNoTasks());
    EXPECT_EQ(item->taskIdentifier.load(), 0);
    EXPECT_TRUE(QFileInfo::exists(item->pathToFileDashVideo));
}

TEST_F(ConverterTest, IncompleteInputsStartNothingAndMissingPathsFailTheConversion)
{
    // None of these records may reach the script: one still waits for its sound, one has no result
    // path, and one audio track has no input path.
    useFakeFfmpeg("exit 0");
    const DownloadItemPtr waiting = dashVideo("mkv", 720, 0, mp4);
    waiting->soundWasSaved = false;
    const DownloadItemPtr pathless = dashVideo("mkv", 720, 0, mp4);
    pathless->pathToSavedFile.clear();
    const DownloadItemPtr track = audioTrack();
    track->pathToFileDashAudio.clear();
    auto queued = DownloadItem::create();
    queued->resourceTitle = "Queued";
    queued->currentState = DownloadItemStateQueued;
    delegate->downloadsList.append(queued);
    // Two busy records and the queued one watch whether a failed record frees its place.
    for (int i = 0; i < 2; ++i) {
        auto busy = DownloadItem::create();
        busy->currentState = DownloadItemStateDownloading;
        delegate->downloadsList.prepend(busy);
    }
    controller.conversionOfVideoForItem(waiting);
    controller.conversionOfVideoForItem(pathless);
    controller.conversionOfAudioForItem(track);
    // The entry points hand their work to background threads; let them run out.
    QThreadPool::globalInstance()->waitForDone(kDeadlineMs);
    // A record whose paths are missing can never convert: it fails like any failed run and frees its slot.
    ASSERT_TRUE(waitForState(pathless, DownloadItemStateConversionInterrupted));
    ASSERT_TRUE(waitForState(track, DownloadItemStateConversionInterrupted));
    // The record that failed for lack of paths never claimed the merge.
    EXPECT_FALSE(pathless->mergeWasClaimed.load());
    EXPECT_TRUE(QTest::qWaitFor([&] { return queued->currentState.load() != DownloadItemStateQueued; }, kDeadlineMs));
    // No run reached the script at all.
    EXPECT_TRUE(loggedRuns().isEmpty());
    // Still waiting for its sound: nothing has failed yet.
    EXPECT_EQ(waiting->currentState.load(), DownloadItemStateDownloading);
}

TEST_F(ConverterTest, QuitStopsAMergeThatASavingQueueStartedAndDoesNotWaitForIt)
{
    // The converter records its process id and then runs until it is stopped.
    const QString pidFile = dir.filePath("converter.pid");
    // exec replaces the shell with sleep, so the written pid is the process that keeps running and
    // that the test later checks or kills.
    useFakeFfmpeg(QStringLiteral("echo $$ > '%1'\nexec sleep 600").arg(pidFile));
    const DownloadItemPtr video = dashVideo("mkv", 720, 137, mp4);
    video->soundWasSaved = false;
    // A real saving queue for the sound, on whose thread the last write runs.
    video->queueOfSavingSound = OperationQueue::create("sound");

    // The sound's last write completes its stream on the saving queue, which starts the merge.
    auto write = std::make_shared<OperationOfSavingSoundData>(QByteArray(), video, &controller);
    write->setLastOperation(true);
    video->queueOfSavingSound->addOperation(write);
    // Quit comes right after, before the main thread has seen anything of the merge.
    const auto readPid = [&] {
        // Returns 0 while the file is missing or holds no number yet.
        QFile file(pidFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Busy-waits up to 30 s without processing events, so the main thread has seen nothing of the
    // merge when quit comes.
    while (readPid() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    const qint64 pid = readPid();
    ASSERT_GT(pid, 0);

    // Should quit wait for the converter, the watchdog ends it so that the test can report it.
    std::atomic<bool> quitReturned { false };
    std::atomic<bool> watchdogFired { false };
    // If quit has not returned within 20 s, the watchdog kills the converter so that a waiting
    // quit can return and the test can report it.
    std::thread watchdog([&] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!quitReturned && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        if (!quitReturned) {
            watchdogFired = true;
            ::kill(pid_t(pid), SIGKILL);
        }
    });
    // The quit path under test: saving the downloads list.
    delegate->serializeDownloadsListInUserDefaults();
    quitReturned = true;
    watchdog.join();
    EXPECT_FALSE(watchdogFired) << "quit waited for the converter to end";
    // kill with signal 0 only tests whether the process exists, and it fails once the process is
    // gone.
    EXPECT_TRUE(rw::test::waitUntil([&] { return ::kill(pid_t(pid), 0) != 0; }, kDeadlineMs))
        << "the converter was stopped";
    EXPECT_TRUE(QFileInfo::exists(video->pathToFileDashVideo));
    EXPECT_TRUE(QFileInfo::exists(video->pathToFileDashSound));
    // Stopping children on quit leaves conversions refused; this allows them again for the tests
    // that follow.
    DownloadEngine::allowConverterChildren();
}

TEST_F(ConverterTest, WritesNothingOutsideThePackageOfARecord)
{
    // Paths of a record read back from the downloads list may name any file of the user's.
    useFakeFfmpeg("for last; do :; done\n"
                  "case \" $* \" in *' libmp3lame '*) printf 'plain-mp3'; exit 0;; esac\n"
                  "printf 'written' > \"$last\"");
    // The extraction prints a plain mp3; any other run writes "written" to its last argument.
    const QString elsewhere = dir.filePath("elsewhere");
    QDir().mkpath(elsewhere);
    // Creates a file holding "keep" outside every package and returns its path.
    const auto precious = [&](const QString& name) {
        const QString path = QDir(elsewhere).filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("keep");
        return path;
    };
    const auto contents = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    const DownloadItemPtr video = dashVideo("mkv", 720, 0, mp4);
    // A result path outside the package: the conversion is interrupted and the file is never
    // created.
    video->pathToSavedFile = QDir(elsewhere).filePath("Clip.mkv");
    controller.conversionOfVideoForItem(video);
    ASSERT_TRUE(waitForState(video, DownloadItemStateConversionInterrupted));
    EXPECT_FALSE(QFileInfo::exists(video->pathToSavedFile));

    const DownloadItemPtr track = audioTrack();
    // The plain mp3 would overwrite notes.txt. The conversion is interrupted before any run, so
    // loggedRuns stays empty.
    track->pathToSavedAudioFile = precious("notes.txt");
    controller.conversionOfAudioForItem(track);
    ASSERT_TRUE(waitForState(track, DownloadItemStateConversionInterrupted));
    EXPECT_EQ(contents(track->pathToSavedAudioFile), "keep");
    EXPECT_TRUE(loggedRuns().isEmpty());

    // The mp3 itself is made; a cover or a tagged copy that would land outside is skipped, and the plain mp3
    // is the result.
    for (QString DownloadItem::*field : { &DownloadItem::pathToCoverImage, &DownloadItem::pathToAudioFileWithCover }) {
        // Each pass points one of the two tagging paths outside the package. That step is skipped,
        // the file keeps "keep", and the record still completes with the plain mp3.
        const DownloadItemPtr tagged = audioTrack();
        (*tagged).*field = precious("cover.jpg");
        controller.conversionOfAudioForItem(tagged);
        ASSERT_TRUE(waitForState(tagged, DownloadItemStateCompleted));
        EXPECT_EQ(contents((*tagged).*field), "keep");
        QDir(downloads).removeRecursively();
        QDir().mkpath(downloads);
    }
}

} // namespace

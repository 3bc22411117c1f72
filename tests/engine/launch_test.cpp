/*
 * Tests what one launch of a download record sets up. It checks the package folder the record gets
 * inside the page folder and how those folders are numbered. It also checks the empty target files
 * made for whole, audio, DASH and segmented downloads, the connections that are opened, and how a
 * record gives up its slot when no connection can be made. The fixture runs a local HTTP server
 * whose routes send their headers and then hold the connection open. Each test therefore inspects
 * the record right after launchingDownloadOfResource or startDownloadOfItem returns, with every
 * transfer still running.
 */
#include "QueueTestFixture.h"

#include "model/Localizer.h"
#include "model/Utility.h"
#include "support/TestHttpServer.h"

#include <QFileInfo>

using namespace rw;
using namespace rw::test;

namespace {

// Adds a local HTTP server to EngineFixture; as a member it lives exactly as long as each test.
class DownloadLaunchTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first, so the page folder and controller exist before any
        // route is added.
        EngineFixture::SetUp();
        ASSERT_TRUE(server.start());
        // Transfers stay open: the tests look at what the launch set up, not at finished downloads.
        Reply stalled = Reply::ok(QByteArray(4096, 'v'));
        // The tests use stallAfter as the number of body bytes sent before the reply stops
        // sending; 0 means only headers are sent, so no launched download ever finishes.
        stalled.stallAfter = 0;
        server.route("/stall", stalled);
        // DASH sound connections use the same stalling reply, so they stay open too.
        server.route("/sound", stalled);
    }

    // A whole-file record of the page served by the stalling route.
    DownloadItemPtr media(const QString& title, const QString& type = QStringLiteral("mp4"))
    {
        // The record starts NotStarted. Its title and type are combined, so media("Clip") gives
        // resourceTitle "Clip.mp4" and resourceType "mp4".
        DownloadItemPtr record = item(title, DownloadItemStateNotStarted, false);
        record->resourceTitle = QStringLiteral("%1.%2").arg(title, type);
        record->resourceType = type;
        record->resourceUrl = server.url(QStringLiteral("/stall")).toString();
        return record;
    }

    // Only the last path component is compared, so expectations such as "Title1.mp4.rw" do not
    // depend on the temporary folder.
    QString packageName(const DownloadItemPtr& record) const
    {
        return QFileInfo(record->pathToPackageOfDownload).fileName();
    }

    // A launch creates its target files before any byte arrives. This is false for a missing path
    // or a directory.
    static bool isEmptyFile(const QString& path) { return QFileInfo(path).isFile() && QFileInfo(path).size() == 0; }

    // Counts the requests the server recorded whose method and path both match; each true
    // comparison adds one.
    int requestsFor(const QByteArray& method, const QByteArray& path) const
    {
        int n = 0;
        for (const Request& request : server.requests())
            n += request.method == method && request.path == path;
        return n;
    }

    TestHttpServer server;
};

// Repeated launches of one title get packages numbered Title, Title1, Title2. A finished
// "Done.mp4" already in the folder pushes "Done" straight to "Done1".
TEST_F(DownloadLaunchTest, PackagesOfOneFolderAreNumberedAndNeverReused)
{
    // A finished file of the same name already lies in the folder.
    QFile finished(QDir(page->loadingFolderPath).filePath(QStringLiteral("Done.mp4")));
    // Only the file's name matters, so an empty file is enough.
    ASSERT_TRUE(finished.open(QIODevice::WriteOnly));
    finished.close();

    struct Case
    {
        QString title;
        QString package;
    };
    // Each launched record keeps its package, because its transfer stalls. The next launch of the
    // same title therefore sees that package as taken and takes the next number.
    const Case cases[] = {
        { QStringLiteral("Title"), QStringLiteral("Title.mp4.rw") },
        { QStringLiteral("Title"), QStringLiteral("Title1.mp4.rw") },
        { QStringLiteral("Title"), QStringLiteral("Title2.mp4.rw") },
        { QStringLiteral("Done"), QStringLiteral("Done1.mp4.rw") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.package));
        DownloadItemPtr record = media(c.title);
        controller.launchingDownloadOfResource(record);
        EXPECT_EQ(record->currentState, DownloadItemStateDownloading);
        EXPECT_EQ(packageName(record), c.package);
        // The target is named after the package, up to its first dot.
        EXPECT_EQ(record->pathToSavedFile,
            QDir(record->pathToPackageOfDownload).filePath(c.package.section('.', 0, 0) + ".mp4"));
        EXPECT_TRUE(isEmptyFile(record->pathToSavedFile));
        EXPECT_TRUE(record->connectForDownload);
    }
    // Each of the four launches sends one request to the stalling route; waiting confirms that all
    // four connections reached the server.
    EXPECT_TRUE(server.waitForRequests(4));

    // A persisted package path whose folder still exists: the record gets a new, numbered one.
    DownloadItemPtr relaunched = media(QStringLiteral("Again"));
    relaunched->setPackage(QDir(page->loadingFolderPath).filePath(QStringLiteral("Again.mp4.rw")));
    // Creating the folder on disk makes the persisted name occupied. The launch must therefore
    // pick "Again1" instead of reusing "Again.mp4.rw".
    ASSERT_TRUE(QDir().mkpath(relaunched->pathToPackageOfDownload));
    controller.launchingDownloadOfResource(relaunched);
    EXPECT_EQ(packageName(relaunched), QStringLiteral("Again1.mp4.rw"));
}

TEST_F(DownloadLaunchTest, AudioFilesFollowTheInnerBaseOfTheCleanedTitle)
{
    // The cleaner turns the title's dot into "_": the inner base is the whole title, not "a".
    DownloadItemPtr record = media(QStringLiteral("a.b"), QStringLiteral("mp3"));
    // A filter of "audio", an audio mimeType and itag 140 make the launch lay out the audio paths
    // checked below, not the video ones.
    record->filter = QStringLiteral("audio");
    record->mimeType = QStringLiteral("audio/mp4");
    record->itag = 140;
    controller.launchingDownloadOfResource(record);

    // "a.b" is cleaned to "a_b", and then the type and ".rw" are added.
    ASSERT_EQ(packageName(record), QStringLiteral("a_b.mp3.rw"));
    const QDir package(record->pathToPackageOfDownload);
    EXPECT_EQ(record->pathToSavedAudioFile, package.filePath(QStringLiteral("a_b.mp3")));
    // The copy that carries the cover image has the same base with a "(cover)" prefix, and the
    // image itself is "a_b.jpg".
    EXPECT_EQ(record->pathToAudioFileWithCover, package.filePath(QStringLiteral("(cover)a_b.mp3")));
    EXPECT_EQ(record->pathToCoverImage, package.filePath(QStringLiteral("a_b.jpg")));
    // The stream that becomes the mp3 is written apart from it, where the writer appends.
    EXPECT_EQ(record->pathToFileDashAudio, package.filePath(QStringLiteral("a_b")));
    // The stream file already exists and is empty when the launch returns.
    EXPECT_TRUE(isEmptyFile(record->pathToFileDashAudio));
    EXPECT_TRUE(record->connectForDownloadAudio);
}

TEST_F(DownloadLaunchTest, HostileTitlesAndTypesStayInsideThePackage)
{
    // The titles cover relative climbing, an absolute path, a bare "..", a mixed path, and 300 "é"
    // characters. Those come to 600 bytes in UTF-8, which exceeds the 255-byte file-name limit
    // checked below.
    const QStringList titles { QStringLiteral("../../escape"), QStringLiteral("/etc/passwd"), QStringLiteral(".."),
        QStringLiteral("a/../../b"), QString(300, QChar(0x00e9)) };
    for (const QString& title : titles) {
        SCOPED_TRACE(qPrintable(title));
        DownloadItemPtr record = media(QStringLiteral("x"));
        record->resourceTitle = title + QStringLiteral(".mp4");
        // The type also tries to climb out of the package, so cleaning must cover the extension as
        // well as the base name.
        record->resourceType = QStringLiteral("mp4/../../..");
        record->mimeType = QStringLiteral("video/mp4");
        record->itag = 137; // a DASH video: three files
        // Gives the DASH sound connection an address on the stalling server, so all three files of
        // the DASH layout are created.
        record->urlSoundItem = server.url(QStringLiteral("/sound")).toString();
        controller.launchingDownloadOfResource(record);

        ASSERT_EQ(record->currentState, DownloadItemStateDownloading);
        // The package must stay under the page folder, and each file must stay under the package.
        EXPECT_TRUE(Utility::isPathInside(record->pathToPackageOfDownload, page->loadingFolderPath));
        EXPECT_TRUE(QFileInfo(record->pathToPackageOfDownload).isDir());
        for (const QString& path :
            { record->pathToSavedFile, record->pathToFileDashVideo, record->pathToFileDashSound }) {
            EXPECT_TRUE(Utility::isPathInside(path, record->pathToPackageOfDownload)) << qPrintable(path);
            // 255 bytes is the usual upper limit for one file name on common file systems.
            EXPECT_LE(QFileInfo(path).fileName().toUtf8().size(), 255);
        }
        // The DASH video stream is written to its own file, separate from the final merged file.
        EXPECT_NE(record->pathToFileDashVideo, record->pathToSavedFile);
        EXPECT_TRUE(isEmptyFile(record->pathToFileDashVideo));
        EXPECT_TRUE(isEmptyFile(record->pathToFileDashSound));
    }
    // Nothing was created outside the page folder.
    EXPECT_EQ(QDir(downloadsFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { "Page" });
}

TEST_F(DownloadLaunchTest, DashVideoOpensItsSoundAndProbesAnUnknownSoundSize)
{
    // This route serves 777 bytes. A HEAD request gets its answer straight away, while a GET
    // stalls after the headers, so the sound's length reaches the record by either answer.
    server.route("/sound-head", [](const Request& request) {
        Reply reply = Reply::ok(QByteArray(777, 's'));
        if (request.method == "GET")
            reply.stallAfter = 0;
        return reply;
    });
    // The container of type kVideoLinksType lists both streams. The launch finds the video's sound
    // sibling through the shared parent.
    DownloadItemPtr container = item(QStringLiteral("container"), DownloadItemStateNotStarted, false);
    container->resourceType = DownloadItem::kVideoLinksType;
    DownloadItemPtr video = media(QStringLiteral("Clip"));
    video->parent = container;
    video->itag = 137;
    // This is preset to true so the check below shows that the launch clears it.
    video->videoWasSaved = true;
    DownloadItemPtr sound = DownloadItem::create();
    sound->parent = container;
    sound->mimeType = QStringLiteral("audio/mp4");
    sound->itag = 140;
    sound->resourceUrl = server.url(QStringLiteral("/sound-head")).toString();
    // A size of zero marks the sound's length as unknown. That is what sends the HEAD probe
    // counted at the end.
    sound->totalExpectedBytes = 0;
    container->linksDownloadingVideos = { video, sound };

    controller.launchingDownloadOfResource(video);
    ASSERT_EQ(video->currentState, DownloadItemStateDownloading);
    // The video record takes over its sibling's sound address.
    EXPECT_EQ(video->urlSoundItem, sound->resourceUrl);
    EXPECT_FALSE(video->videoWasSaved);
    EXPECT_FALSE(video->soundWasSaved);
    EXPECT_TRUE(video->connectForDownload);
    EXPECT_TRUE(video->connectForDownloadSound);
    const QDir package(video->pathToPackageOfDownload);
    // The video stream uses the bare base name "Clip", and its sound uses "Clip.m4a" in the same
    // package.
    EXPECT_EQ(video->pathToFileDashVideo, package.filePath(QStringLiteral("Clip")));
    EXPECT_EQ(video->pathToFileDashSound, package.filePath(QStringLiteral("Clip.m4a")));
    // The sound's own answer also carries its length to the video record, and it may come before the
    // probe's: only the probe sizes the sound record, so its answer is what to wait for.
    EXPECT_TRUE(waitUntil([&] { return sound->totalExpectedBytes == 777; }));
    EXPECT_EQ(video->totalExpectedBytesOfSound, 777);
    // Exactly one HEAD request reaches the server, so the probe is not repeated.
    EXPECT_EQ(requestsFor("HEAD", "/sound-head"), 1);
}

TEST_F(DownloadLaunchTest, SegmentedDashVideoCountsTheProbedSizeOfItsSound)
{
    // Each segment route sends its size in answer to HEAD and stalls on GET: video 100 bytes,
    // sound 30 plus 12.
    for (const auto& [path, size] : { std::pair { "/v0", 100 }, std::pair { "/s0", 30 }, std::pair { "/s1", 12 } }) {
        server.route(path, [size](const Request& request) {
            Reply reply = Reply::ok(QByteArray(size, 's'));
            if (request.method == "GET")
                reply.stallAfter = 0;
            return reply;
        });
    }
    DownloadItemPtr container = item(QStringLiteral("container"), DownloadItemStateNotStarted, false);
    container->resourceType = DownloadItem::kVideoLinksType;
    DownloadItemPtr video = media(QStringLiteral("Segmented"));
    video->parent = container;
    video->itag = 137;
    video->loadSegments = true;
    video->urlOfSegments = { server.url(QStringLiteral("/v0")).toString() };
    DownloadItemPtr sound = DownloadItem::create();
    sound->parent = container;
    sound->mimeType = QStringLiteral("audio/mp4");
    sound->itag = 140;
    sound->urlOfSegments
        = { server.url(QStringLiteral("/s0")).toString(), server.url(QStringLiteral("/s1")).toString() };
    // -1 also stands for an unknown size here, so the sound's segments are probed.
    sound->totalExpectedBytes = -1;
    container->linksDownloadingVideos = { video, sound };
    delegate.downloadsList.append(video);

    controller.launchingDownloadOfResource(video);
    ASSERT_EQ(video->currentState, DownloadItemStateDownloading);
    // The sound's size is the sum of its probed segments: 30 + 12 = 42.
    ASSERT_TRUE(waitUntil([&] { return sound->totalExpectedBytes == 42; }));
    ASSERT_TRUE(waitUntil([&] { return video->totalExpectedBytes == 100; }));
    EXPECT_EQ(video->totalExpectedBytesOfSound, 42);
    // The whole expected size adds the video and its sound: 100 + 42 = 142.
    EXPECT_EQ(video->wholeExpectedBytesForItem(), 142);
}

TEST_F(DownloadLaunchTest, PredictedPackageOfAQueuedRecordIsTheOneTheLaunchCreates)
{
    // A finished download of the same title already lies in the page folder.
    QFile finished(QDir(page->loadingFolderPath).filePath(QStringLiteral("Clip.mp4")));
    ASSERT_TRUE(finished.open(QIODevice::WriteOnly));
    finished.close();
    DownloadItemPtr record = media(QStringLiteral("Clip"));
    record->currentState = DownloadItemStateQueued;
    // For a queued record, dictionaryRepresentation already names the package a launch would
    // create. Because "Clip.mp4" exists, that is "Clip1.mp4.rw", and the launch must create
    // exactly that path.
    const QString predicted
        = record->dictionaryRepresentation().value(QStringLiteral("PathToPackageOfDownload")).toString();

    controller.launchingDownloadOfResource(record);
    EXPECT_EQ(record->pathToPackageOfDownload, predicted);
    EXPECT_EQ(packageName(record), QStringLiteral("Clip1.mp4.rw"));
}

// Two queued copies of one title read back from the stored list, both with the package they expected: the one
// that starts first while the other still names that package takes the next number of the title, as a launch
// numbers every copy, never a number glued to the expected one ("Clip11").
TEST_F(DownloadLaunchTest, QueuedCopiesStoredWithOnePackageGetTheTitlesNextNumbers)
{
    QFile finished(QDir(page->loadingFolderPath).filePath(QStringLiteral("Clip.mp4")));
    ASSERT_TRUE(finished.open(QIODevice::WriteOnly));
    finished.close();
    DownloadItemPtr first = media(QStringLiteral("Clip"));
    DownloadItemPtr second = media(QStringLiteral("Clip"));
    for (const DownloadItemPtr& record : { first, second }) {
        record->currentState = DownloadItemStateQueued;
        delegate.downloadsList.append(record);
    }
    // Both copies predict "Clip1.mp4.rw", because "Clip.mp4" is taken; the assertion below pins
    // that down.
    const QString expected
        = first->dictionaryRepresentation().value(QStringLiteral("PathToPackageOfDownload")).toString();
    ASSERT_EQ(QFileInfo(expected).fileName(), QStringLiteral("Clip1.mp4.rw"));
    // Both records are given the same package name, as two copies read back from the stored list
    // would have.
    first->setPackage(expected);
    second->setPackage(expected);

    controller.launchingDownloadOfResource(first);
    controller.launchingDownloadOfResource(second);
    // The first copy launches while the second still names "Clip1", so it takes "Clip2". The
    // second then keeps "Clip1", which is now free for it.
    EXPECT_EQ(packageName(first), QStringLiteral("Clip2.mp4.rw"));
    EXPECT_EQ(packageName(second), QStringLiteral("Clip1.mp4.rw"));
    // After both launches, each record owns its package, and the two packages are different.
    EXPECT_TRUE(first->ownsPackage());
    EXPECT_TRUE(second->ownsPackage());
}

TEST_F(DownloadLaunchTest, SegmentedVideoStartsWithItsFirstSegmentFile)
{
    // Sizes answer HEAD at once; the segments themselves stay in transfer.
    for (const auto& [path, size] : { std::pair { "/seg0", 100 }, std::pair { "/seg1", 50 } }) {
        server.route(path, [size](const Request& request) {
            Reply reply = Reply::ok(QByteArray(size, 's'));
            if (request.method == "GET")
                reply.stallAfter = 0;
            return reply;
        });
    }
    // Listed in downloadsList before launch, as the segmented records in these tests are.
    DownloadItemPtr record = media(QStringLiteral("Segmented"));
    delegate.downloadsList.append(record);
    record->loadSegments = true;
    record->urlOfSegments
        = { server.url(QStringLiteral("/seg0")).toString(), server.url(QStringLiteral("/seg1")).toString() };
    record->numOfSegment = 7; // left from an earlier run: a launch starts from the first segment
    // Restart counter from an earlier run; the launch resets it to 0.
    record->countSegRestart = 2;
    controller.launchingDownloadOfResource(record);

    ASSERT_EQ(record->currentState, DownloadItemStateDownloading);
    const QDir package(record->pathToPackageOfDownload);
    // Segments are appended to one merged file. The current segment file is numbered from the
    // first segment, "0_seg", which shows that numOfSegment was not kept at 7.
    EXPECT_EQ(record->pathToFileDashVideo, package.filePath(QStringLiteral("mergedVideoSegments.m4v")));
    EXPECT_EQ(record->pathToCurrentSegment, package.filePath(QStringLiteral("0_seg.m4v")));
    EXPECT_EQ(record->countSegRestart, 0);
    EXPECT_TRUE(record->connectForDownloadSegment);
    // The total comes from the HEAD probes of both segments: 100 + 50 = 150.
    EXPECT_TRUE(waitUntil([&] { return record->totalExpectedBytes == 150; }));
}

TEST_F(DownloadLaunchTest, RelaunchOfAFinishedRecordClearsItsSavingGuards)
{
    DownloadItemPtr record = media(QStringLiteral("Finished"));
    // The guards and the byte count are preset so the checks below show that the launch resets
    // each of them.
    record->currentState = DownloadItemStateCompleted;
    record->videoSavingCompleted = true;
    record->savingFailed = true;
    record->fileWasDeleted = true;
    record->partReceivedBytes = 999;
    controller.launchingDownloadOfResource(record);
    EXPECT_FALSE(record->videoSavingCompleted);
    EXPECT_FALSE(record->savingFailed);
    EXPECT_FALSE(record->fileWasDeleted);
    EXPECT_EQ(record->partReceivedBytes, 0);
}

TEST_F(DownloadLaunchTest, RecordWhoseConnectionCannotBeMadeGivesItsSlotToTheNext)
{
    QList<DownloadItemPtr> active;
    // Four records take four of the five slots, so the broken record takes the last one and the
    // queued record can start only when that slot frees.
    for (int i = 0; i < 4; ++i) {
        active.append(item(QStringLiteral("active%1").arg(i)));
        controller.startDownloadOfItem(active.last());
    }
    struct Case
    {
        const char* address;
    };
    // None of these addresses yields an HTTP connection: another scheme, an empty string, and a
    // script scheme.
    for (const Case c : { Case { "ftp://127.0.0.1/file.mp4" }, Case { "" }, Case { "javascript:alert(1)" } }) {
        SCOPED_TRACE(c.address);
        DownloadItemPtr waiting = item(QStringLiteral("waiting"));
        DownloadItemPtr broken = media(QStringLiteral("broken"));
        broken->resourceUrl = QString::fromLatin1(c.address);
        delegate.downloadsList.append(waiting);
        // Queued and listed, this record is the one waiting for the slot the broken record gives
        // up.
        waiting->currentState = DownloadItemStateQueued;

        controller.startDownloadOfItem(broken);
        EXPECT_EQ(broken->currentState, DownloadItemStateStoppedByError);
        EXPECT_FALSE(broken->connectForDownload);
        // The slot is handed on after the start call has returned, so the test waits for the
        // waiting record to start instead of checking at once.
        EXPECT_TRUE(waitUntil([&] { return waiting->currentState == DownloadItemStateDownloading; }));
        // Marking the record Completed brings the active count back to four, so the next case's
        // broken record again gets the fifth slot.
        waiting->currentState = DownloadItemStateCompleted;
    }

    // A DASH video whose sound cannot be fetched does not leave its video running alone.
    DownloadItemPtr dash = media(QStringLiteral("NoSound"));
    dash->itag = 137;
    // The video address itself works. Only the sound fails, yet both connections must end up
    // empty.
    dash->urlSoundItem = QStringLiteral("ftp://127.0.0.1/sound.m4a");
    controller.startDownloadOfItem(dash);
    EXPECT_EQ(dash->currentState, DownloadItemStateStoppedByError);
    EXPECT_FALSE(dash->connectForDownload);
    EXPECT_FALSE(dash->connectForDownloadSound);
}

TEST_F(DownloadLaunchTest, AFailureAlertNamesTheRecordsOwnFile)
{
    // A first copy of the format is finished, so the second one is saved numbered.
    QFile finished(QDir(page->loadingFolderPath).filePath(QStringLiteral("Clip(360p).mp4")));
    ASSERT_TRUE(finished.open(QIODevice::WriteOnly));
    finished.close();
    Reply dropped = Reply::ok(QByteArray(100000, 'v'));
    // The tests use dropAfter to close the connection after 1000 of the 100000 bytes, so the
    // transfer fails and raises the alert.
    dropped.dropAfter = 1000;
    server.route("/drop", dropped);
    DownloadItemPtr record = media(QStringLiteral("Clip(360p)"));
    record->resourceUrl = server.url(QStringLiteral("/drop")).toString();

    controller.startDownloadOfItem(record);
    // "Clip(360p).mp4" is taken, so the package becomes "Clip(360p)1.mp4.rw", and its base up to
    // the first dot names the saved file.
    ASSERT_EQ(QFileInfo(record->pathToSavedFile).fileName(), QStringLiteral("Clip(360p)1.mp4"));
    ASSERT_TRUE(waitUntil([&] { return !alerts->asked.isEmpty(); }));
    EXPECT_EQ(alerts->asked.first().message, Localizer::localizedStringForKey("alertConnectionDidFailMessage"));
    // The informative text must begin with this record's numbered file name in curly quotes, not
    // the name of the first copy.
    EXPECT_TRUE(alerts->asked.first().informativeText.startsWith(QStringLiteral("\u201cClip(360p)1.mp4\u201d")))
        << qPrintable(alerts->asked.first().informativeText);
}

} // namespace

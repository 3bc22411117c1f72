/*
 * Tests how a download record turns into a stored dictionary through dictionaryRepresentation, and
 * back through itemFromDictionaryRepresentation, including a full trip through the preferences
 * store file. A fixture builds a page root holding one container, and the container holds a DASH
 * video child and its sound child. Helpers add further container children or captured resources
 * that hang directly under the page, and put the video into a suspended, segmented state. The
 * tests check several rules: which keys are written for each state and each place in the tree,
 * what a restore drops or resets, how titles fall back, when a package path is predicted, and how
 * wrongly typed or out-of-range values are refused. RWUserDefaults is pointed at a store with
 * useStore and must be set back to nullptr before that store is destroyed.
 */
#include <gtest/gtest.h>

#include <limits>

#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/RWUserDefaults.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>

using rw::DownloadItem;
using rw::DownloadItemPtr;
using rw::DownloadRootItem;
using rw::DownloadRootItemPtr;

namespace {

// Fixed addresses shared by the fixture and the tests; later checks compare stored keys such as
// SoundItemURL and UrlOfOriginPage against these exact strings.
const QString kPageUrl = QStringLiteral("https://www.youtube.com/watch?v=abc123");
const QString kVideoUrl = QStringLiteral("https://r1.googlevideo.com/videoplayback?itag=137&expire=1900000000");
const QString kSoundUrl = QStringLiteral("https://r1.googlevideo.com/videoplayback?itag=140&expire=1900000000");
const QString kPreviewUrl = QStringLiteral("https://i.ytimg.com/vi/abc123/hqdefault.jpg");

// Keys that only describe a download in progress.
const QStringList kProgressKeys {
    QStringLiteral("ResourceFilter"),
    QStringLiteral("PartReceivedBytes"),
    QStringLiteral("ReceivedBytes"),
    QStringLiteral("RTMPInformationDictionary"),
    QStringLiteral("RTMPResumedDownload"),
    QStringLiteral("RTMPCurrentTimestamp"),
    QStringLiteral("PathToFileDashVideo"),
    QStringLiteral("PathToFileDashSound"),
    QStringLiteral("VideoWasSaved"),
    QStringLiteral("SoundWasSaved"),
    QStringLiteral("PathToFileDashAudio"),
    QStringLiteral("PathToFileWithCover"),
    QStringLiteral("PathToCoverImage"),
    QStringLiteral("ThumbnailURL"),
    QStringLiteral("UrlOfSegments"),
    QStringLiteral("NumOfSegment"),
    QStringLiteral("UrlOfSoundSegments"),
    QStringLiteral("NumOfSoundSegment"),
    QStringLiteral("AllExpectedBytesOfSound"),
    QStringLiteral("SoundItemURL"),
    QStringLiteral("PartReceivedBytesOfSound"),
    QStringLiteral("ReceivedBytesOfSound"),
};

// Builds count distinct addresses that differ by stem and index; for example stem "v" with count 4
// gives four addresses ending in /v/sq/0 through /v/sq/3, and a count of zero or less gives an
// empty list.
QStringList segmentList(const QString& stem, int count)
{
    QStringList segments;
    for (int i = 0; i < count; ++i)
        segments.append(QStringLiteral("https://r1.googlevideo.com/%1/sq/%2").arg(stem).arg(i));
    return segments;
}

// A first-site page with one container offering a DASH video and the sound that goes with it, downloading
// into a temporary folder.
class DownloadRecordTest : public ::testing::Test
{
protected:
    // Links every level both ways: each item's parent points up, and each parent lists its
    // children. The records written by the tests therefore see a page, and for video and sound
    // also a container, above them.
    void SetUp() override
    {
        // Stops SetUp if the temporary folder could not be made, because loadingFolderPath and
        // every package path in the tests are built from it.
        ASSERT_TRUE(dir.isValid());
        page = DownloadRootItem::create();
        page->pageUrl = kPageUrl;
        page->pageTitle = QStringLiteral("Cats");
        page->loadingFolderPath = dir.path();

        container = DownloadItem::create();
        container->resourceType = DownloadItem::kVideoLinksType;
        container->previewUrl = kPreviewUrl;
        container->parent = page;
        page->allResources.append(container);

        video = child(QStringLiteral("video/mp4; codecs=\"avc1.640028\""), 137, kVideoUrl);
        video->resourceTitle = QStringLiteral("Cats.mp4");
        video->resourceType = QStringLiteral("mp4");
        video->resolution = 1080;
        video->fps = 30;
        video->duration = 61;
        // 5'000'000'000 lies above the 32-bit range, so the store-file test can show that a byte
        // count of this size comes back unchanged.
        video->totalExpectedBytes = 5'000'000'000LL;

        sound = child(QStringLiteral("audio/mp4; codecs=\"mp4a.40.2\""), 140, kSoundUrl);
        sound->resourceTitle = QStringLiteral("Cats.m4a");
        sound->resourceType = QStringLiteral("m4a");
    }

    // Adds a stream under the container with the given mime type, itag and address; children are
    // appended to linksDownloadingVideos in call order, so the video comes before the sound.
    DownloadItemPtr child(const QString& mimeType, quint64 itag, const QString& address)
    {
        DownloadItemPtr item = DownloadItem::create();
        item->mimeType = mimeType;
        item->itag = itag;
        item->resourceUrl = address;
        item->parent = container;
        container->linksDownloadingVideos.append(item);
        return item;
    }

    // A resource the advanced mode captured: it hangs directly under the page.
    DownloadItemPtr captured(const QString& mimeType, const QString& address)
    {
        DownloadItemPtr item = DownloadItem::create();
        item->mimeType = mimeType;
        item->resourceUrl = address;
        item->resourceTitle = QStringLiteral("clip.mp4");
        item->resourceType = QStringLiteral("mp4");
        // The parent is the page, not the container; the tests use this placement to show that
        // such records write no segments, DASH files or subtitle tracks.
        item->parent = page;
        page->allResources.append(item);
        return item;
    }

    // A suspended segmented DASH download half way through.
    void makeVideoSuspendedWithSegments()
    {
        video->currentState = rw::DownloadItemStateSuspended;
        video->filter = QStringLiteral("video");
        video->partReceivedBytes = 4096;
        video->receivedBytes = 1'000'000;
        // Four segments with numOfSegment set to 2 give the half-finished position that the
        // restore tests expect to read back as 2.
        video->urlOfSegments = segmentList(QStringLiteral("v"), 4);
        video->numOfSegment = 2;
        video->pathToFileDashVideo = dir.filePath(QStringLiteral("Cats.mp4.rw/Cats"));
        // The sound's DASH file path is set on the video record, which carries both halves of the
        // pair; the sound item itself gets no DASH path here.
        video->pathToFileDashSound = dir.filePath(QStringLiteral("Cats.mp4.rw/Cats.m4a"));
        // Package set without a token; the restore tests compare only the path afterwards.
        video->setPackage(dir.filePath(QStringLiteral("Cats.mp4.rw")));
        video->videoWasSaved = true;
        video->totalExpectedBytesOfSound = 900'000;
        video->partReceivedBytesOfSound = 512;
        video->receivedBytesOfSound = 300'000;
        // Sound segments are set on the sibling only, so the video's own urlOfSoundSegments stays
        // empty; DashVideoTakesSoundAddressAndSegmentsFromItsSibling relies on this.
        sound->urlOfSegments = segmentList(QStringLiteral("a"), 3);
    }

    // QTemporaryDir removes the folder and everything created in it when the fixture is destroyed,
    // so files from one test do not reach the next.
    QTemporaryDir dir;
    DownloadRootItemPtr page;
    DownloadItemPtr container;
    DownloadItemPtr video;
    DownloadItemPtr sound;
};

} // namespace

TEST_F(DownloadRecordTest, CompletedRecordCarriesNoProgress)
{
    // The in-progress dictionary is checked first for progress keys, so their later absence comes
    // from the completed state and not from keys that were never written.
    makeVideoSuspendedWithSegments();
    const QVariantMap inProgress = video->dictionaryRepresentation();
    for (const char* key : { "ResourceFilter", "UrlOfSegments", "SoundItemURL", "ReceivedBytesOfSound" })
        ASSERT_TRUE(inProgress.contains(QString::fromLatin1(key))) << key;

    video->currentState = rw::DownloadItemStateCompleted;
    // A captured RTMP record is added because only it writes the RTMP keys; the video never does.
    DownloadItemPtr rtmp = captured(QStringLiteral("video/x-flv"), QStringLiteral("https://cdn.example.com/p.swf"));
    rtmp->rtmpInfo = QVariantMap { { QStringLiteral("playPath"), QStringLiteral("mp4:clip") } };
    rtmp->currentState = rw::DownloadItemStateCompleted;
    for (const DownloadItemPtr& item : { video, rtmp }) {
        const QVariantMap completed = item->dictionaryRepresentation();
        // The stored integer for the completed state is pinned at 9 for both records.
        EXPECT_EQ(completed.value(QStringLiteral("CurrentStateForDownloadItem")).toInt(), 9);
        for (const QString& key : kProgressKeys)
            EXPECT_FALSE(completed.contains(key)) << qPrintable(key);
    }

    // A completed dictionary that still holds progress (an older or edited file) restores without it.
    QVariantMap stale = inProgress;
    // The stale dictionary is the in-progress one forced to the completed state, with the RTMP
    // keys added, so one restore must drop every kind of progress at once.
    stale.insert(QStringLiteral("CurrentStateForDownloadItem"), 9);
    stale.insert(QStringLiteral("RTMPInformationDictionary"), rtmp->rtmpInfo);
    stale.insert(QStringLiteral("RTMPResumedDownload"), true);
    stale.insert(QStringLiteral("RTMPCurrentTimestamp"), 77);
    const DownloadItemPtr restored = DownloadItem::itemFromDictionaryRepresentation(stale);
    EXPECT_EQ(restored->currentState, rw::DownloadItemStateCompleted);
    EXPECT_EQ(restored->filter, QString());
    EXPECT_EQ(restored->receivedBytes, 0);
    EXPECT_EQ(restored->partReceivedBytes, 0);
    EXPECT_TRUE(restored->urlOfSegments.isEmpty());
    EXPECT_TRUE(restored->urlOfSoundSegments.isEmpty());
    EXPECT_EQ(restored->numOfSegment, 0u);
    EXPECT_EQ(restored->pathToFileDashVideo, QString());
    EXPECT_FALSE(restored->videoWasSaved);
    EXPECT_EQ(restored->receivedBytesOfSound, 0);
    EXPECT_EQ(restored->partReceivedBytesOfSound, 0);
    EXPECT_TRUE(restored->rtmpInfo.isEmpty());
    EXPECT_FALSE(restored->needResumeDownload);
    EXPECT_EQ(restored->currentTimestamp, 0u);
    // Fields that are not progress survive: the itag and the package path are read back even
    // though the state is completed.
    EXPECT_EQ(restored->itag, 137u);
    EXPECT_EQ(restored->pathToPackageOfDownload, video->pathToPackageOfDownload);
}

TEST_F(DownloadRecordTest, OnlyAQueuedRecordGetsAPredictedPackage)
{
    // One row per case; a fresh temporary folder is made for each row, so a file created for one
    // case cannot change the prediction for the next.
    struct Case
    {
        const char* name;
        int state;
        QString title;
        QString existingFile; // created in the download folder first
        QString expected; // file name of the package inside the folder; empty: no key
    };
    // Only Queued writes a predicted package. "Cats.mp4" in an empty folder gives Cats.mp4.rw. If
    // either Cats.mp4.rw or a bare Cats.mp4 already exists, the prediction becomes Cats1.mp4.rw,
    // with the number placed before the extension. For the unsafe title, the expected name turns
    // each ".." into "__" and each '/' and ':' into a space, keeps the original space and the
    // extension's dot, and gives "__ __ etc x  y.mp4.rw".
    const Case cases[] = {
        { "queued", rw::DownloadItemStateQueued, QStringLiteral("Cats.mp4"), {}, QStringLiteral("Cats.mp4.rw") },
        { "queued, package name taken", rw::DownloadItemStateQueued, QStringLiteral("Cats.mp4"),
            QStringLiteral("Cats.mp4.rw"), QStringLiteral("Cats1.mp4.rw") },
        // A finished "Cats.mp4" takes the name as the launch sees it: the prediction must agree with it.
        { "queued, only the bare name taken", rw::DownloadItemStateQueued, QStringLiteral("Cats.mp4"),
            QStringLiteral("Cats.mp4"), QStringLiteral("Cats1.mp4.rw") },
        { "queued, unsafe title", rw::DownloadItemStateQueued, QStringLiteral("../../etc/x: y.mp4"), {},
            QStringLiteral("__ __ etc x  y.mp4.rw") },
        { "not started", rw::DownloadItemStateNotStarted, QStringLiteral("Cats.mp4"), {}, {} },
        { "downloading", rw::DownloadItemStateDownloading, QStringLiteral("Cats.mp4"), {}, {} },
        { "suspended", rw::DownloadItemStateSuspended, QStringLiteral("Cats.mp4"), {}, {} },
        { "queued for resume", rw::DownloadItemStateQueuedForResume, QStringLiteral("Cats.mp4"), {}, {} },
        { "completed", rw::DownloadItemStateCompleted, QStringLiteral("Cats.mp4"), {}, {} },
    };
    const QString key = QStringLiteral("PathToPackageOfDownload");
    for (const Case& c : cases) {
        QTemporaryDir folder;
        // The prediction is based on the page's loadingFolderPath, so it must point at this case's
        // folder.
        page->loadingFolderPath = folder.path();
        if (!c.existingFile.isEmpty()) {
            // Opening for writing is enough to create an empty file; it is closed when file leaves
            // the block.
            QFile file(folder.filePath(c.existingFile));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        video->resourceTitle = c.title;
        video->currentState = c.state;

        // The prediction exists only in the written dictionary; the check below confirms that the
        // item's own package path stays empty.
        const QVariantMap record = video->dictionaryRepresentation();
        if (c.expected.isEmpty())
            EXPECT_FALSE(record.contains(key)) << c.name;
        else
            EXPECT_EQ(record.value(key).toString(), folder.filePath(c.expected)) << c.name;
        EXPECT_TRUE(video->pathToPackageOfDownload.isEmpty()) << c.name << ": writing must not change the record";
        // A predicted package is nobody's yet: it is stored without a token, so it is never taken as owned.
        EXPECT_FALSE(record.contains(QStringLiteral("PackageToken"))) << c.name;
    }

    // An existing package is kept as it is, with the token of the record that made it.
    video->currentState = rw::DownloadItemStateQueued;
    // An existing package is written as stored even in Queued, and its token survives the round
    // trip.
    video->setPackage(QStringLiteral("/somewhere/Cats.mp4.rw"), QStringLiteral("0f1e2d3c-token"));
    const QVariantMap stored = video->dictionaryRepresentation();
    EXPECT_EQ(stored.value(key).toString(), QStringLiteral("/somewhere/Cats.mp4.rw"));
    EXPECT_EQ(DownloadItem::itemFromDictionaryRepresentation(stored)->packageToken, video->packageToken);

    // A record without a page is launched into the downloads folder of the preferences, so its package is
    // predicted there, never as a relative path.
    const DownloadItemPtr orphan = DownloadItem::create();
    orphan->resourceTitle = QStringLiteral("Cats.mp4");
    orphan->resourceType = QStringLiteral("mp4");
    orphan->currentState = rw::DownloadItemStateQueued;
    const QString predicted = orphan->dictionaryRepresentation().value(key).toString();
    // The orphan has no page, so the expected folder is the downloads folder from the preferences;
    // QDir::filePath joins the file name onto it.
    EXPECT_EQ(predicted, QDir(rw::RWUserDefaults::pathToDownloadsFolder()).filePath(QStringLiteral("Cats.mp4.rw")));
    EXPECT_TRUE(QDir::isAbsolutePath(predicted)) << predicted.toStdString();
}

TEST_F(DownloadRecordTest, TitlesFallBackToThePage)
{
    struct Case
    {
        const char* name;
        QString resourceTitle;
        QString pageTitle;
        QString pageUrl;
        QString expectedPageTitle; // empty: no key
        QString expectedResourceTitle; // empty: no key
    };
    // The fallback traced: without a resource title, ResourceTitle takes the page title "Cats".
    // With no page title either, PageTitle becomes the page address while ResourceTitle is left
    // out, because the address is never used as a resource title. With nothing at all, no title
    // key and no UrlOfOriginPage is written.
    const Case cases[] = {
        { "own titles", QStringLiteral("Clip.mp4"), QStringLiteral("Cats"), kPageUrl, QStringLiteral("Cats"),
            QStringLiteral("Clip.mp4") },
        { "no resource title", {}, QStringLiteral("Cats"), kPageUrl, QStringLiteral("Cats"), QStringLiteral("Cats") },
        { "no page title", {}, {}, kPageUrl, kPageUrl, {} },
        { "nothing at all", {}, {}, {}, {}, {} },
    };
    for (const Case& c : cases) {
        video->resourceTitle = c.resourceTitle;
        page->pageTitle = c.pageTitle;
        page->pageUrl = c.pageUrl;
        const QVariantMap record = video->dictionaryRepresentation();
        EXPECT_EQ(record.value(QStringLiteral("PageTitle")).toString(), c.expectedPageTitle) << c.name;
        // Presence is checked on its own because value().toString() on a missing key also gives an
        // empty string.
        EXPECT_EQ(record.contains(QStringLiteral("PageTitle")), !c.expectedPageTitle.isEmpty()) << c.name;
        EXPECT_EQ(record.value(QStringLiteral("ResourceTitle")).toString(), c.expectedResourceTitle) << c.name;
        EXPECT_EQ(record.contains(QStringLiteral("ResourceTitle")), !c.expectedResourceTitle.isEmpty()) << c.name;
        EXPECT_EQ(record.contains(QStringLiteral("UrlOfOriginPage")), !c.pageUrl.isEmpty()) << c.name;
    }
}

TEST_F(DownloadRecordTest, CapturedVideoKeepsNoSegmentsOrDashFiles)
{
    const DownloadItemPtr item
        = captured(QStringLiteral("video/mp4"), QStringLiteral("https://cdn.example.com/clip.mp4"));
    // The item has segments, a DASH path and a suspended state, so it would write the segment keys
    // if its placement allowed them.
    item->currentState = rw::DownloadItemStateSuspended;
    item->urlOfSegments = segmentList(QStringLiteral("c"), 3);
    item->pathToFileDashVideo = dir.filePath(QStringLiteral("clip"));
    item->receivedBytes = 77;

    const QVariantMap record = item->dictionaryRepresentation();
    EXPECT_EQ(record.value(QStringLiteral("ReceivedBytes")).toLongLong(), 77);
    EXPECT_EQ(record.value(QStringLiteral("UrlOfOriginPage")).toString(), kPageUrl);
    // These fields are set in memory but not written, because the record hangs directly under the
    // page rather than under a container.
    for (const char* key : { "UrlOfSegments", "NumOfSegment", "PathToFileDashVideo", "VideoWasSaved" })
        EXPECT_FALSE(record.contains(QString::fromLatin1(key))) << key;
}

TEST_F(DownloadRecordTest, DashVideoTakesSoundAddressAndSegmentsFromItsSibling)
{
    makeVideoSuspendedWithSegments();
    // Preconditions: the video holds no sound address or sound segments of its own, so whatever is
    // written must come from the sound sibling.
    ASSERT_TRUE(video->urlSoundItem.isEmpty());
    ASSERT_TRUE(video->urlOfSoundSegments.isEmpty());

    const QVariantMap record = video->dictionaryRepresentation();
    EXPECT_EQ(record.value(QStringLiteral("SoundItemURL")).toString(), kSoundUrl);
    EXPECT_EQ(record.value(QStringLiteral("UrlOfSoundSegments")).toStringList(), sound->urlOfSegments);
    // Writing also copies the sibling's segments into the video item in memory, unlike the package
    // prediction, which leaves the item unchanged.
    EXPECT_EQ(video->urlOfSoundSegments, sound->urlOfSegments);
    // 900'000 is the totalExpectedBytesOfSound set on the video in makeVideoSuspendedWithSegments.
    EXPECT_EQ(record.value(QStringLiteral("AllExpectedBytesOfSound")).toLongLong(), 900'000);

    const DownloadItemPtr restored = DownloadItem::itemFromDictionaryRepresentation(record);
    EXPECT_EQ(restored->urlSoundItem, kSoundUrl);
    EXPECT_EQ(restored->urlOfSegments, video->urlOfSegments);
    EXPECT_EQ(restored->numOfSegment, 2u);
    EXPECT_EQ(restored->urlOfSoundSegments, sound->urlOfSegments);
    EXPECT_EQ(restored->receivedBytesOfSound, 300'000);
    EXPECT_EQ(restored->partReceivedBytesOfSound, 512);
    // videoWasSaved was set true in the helper; soundWasSaved was never set, so it restores false.
    EXPECT_TRUE(restored->videoWasSaved);
    EXPECT_FALSE(restored->soundWasSaved);

    // The record's own sound address wins over the sibling's.
    video->urlSoundItem = QStringLiteral("https://r2.googlevideo.com/videoplayback?itag=251");
    EXPECT_EQ(video->dictionaryRepresentation().value(QStringLiteral("SoundItemURL")).toString(), video->urlSoundItem);
}

TEST_F(DownloadRecordTest, SubtitleTracksComeOnlyFromAContainer)
{
    const QVariantMap manual { { QStringLiteral("en"),
        QStringLiteral("https://www.youtube.com/api/timedtext?lang=en") } };
    const QVariantMap automatic { { QStringLiteral("a.de"),
        QStringLiteral("https://www.youtube.com/api/timedtext?a=de") } };
    const QString manualKey = QStringLiteral("SubtitleTracks");
    const QString automaticKey = QStringLiteral("AutomaticSubtitleTracks");

    // Nothing is set on the container yet, so neither track key is written.
    QVariantMap record = video->dictionaryRepresentation();
    EXPECT_FALSE(record.contains(manualKey));
    EXPECT_FALSE(record.contains(automaticKey));

    // Manual tracks alone produce only the manual key; the automatic key appears only once
    // automaticCaptions is filled.
    container->subtitleTracks = manual;
    record = video->dictionaryRepresentation();
    EXPECT_EQ(record.value(manualKey).toMap(), manual);
    EXPECT_FALSE(record.contains(automaticKey));

    container->automaticCaptions = automatic;
    record = video->dictionaryRepresentation();
    // The restore reads both maps back into the item's own fields.
    const DownloadItemPtr restored = DownloadItem::itemFromDictionaryRepresentation(record);
    EXPECT_EQ(restored->subtitleTracks, manual);
    EXPECT_EQ(restored->automaticCaptions, automatic);

    // A record of its own (directly under the page) never carries tracks, even its own.
    const DownloadItemPtr item = captured(QStringLiteral("video/mp4"), QStringLiteral("https://cdn.example.com/a.mp4"));
    // The captured item's own field is filled, yet nothing is written, because it has no container
    // above it.
    item->subtitleTracks = manual;
    EXPECT_FALSE(item->dictionaryRepresentation().contains(manualKey));
}

TEST_F(DownloadRecordTest, RestoredRecordIsWrittenFromItsOwnFields)
{
    container->subtitleTracks = QVariantMap { { QStringLiteral("en"), QStringLiteral("https://t/en") } };
    const QVariantMap first = video->dictionaryRepresentation();
    ASSERT_EQ(first.value(QStringLiteral("PageTitle")).toString(), QStringLiteral("Cats"));

    const DownloadItemPtr restored = DownloadItem::itemFromDictionaryRepresentation(first);
    // The restored item's parent is an expired weak pointer: it has no page, so every later write
    // must work from the item's own fields.
    EXPECT_TRUE(restored->parent.expired());
    EXPECT_EQ(restored->pageTitle, QStringLiteral("Cats"));

    // Without a page it keeps its own page title: a list stored twice still knows its page by name.
    const QVariantMap second = restored->dictionaryRepresentation();
    EXPECT_EQ(second.value(QStringLiteral("PageTitle")).toString(), QStringLiteral("Cats"));
    EXPECT_EQ(second.value(QStringLiteral("ResourceTitle")).toString(), QStringLiteral("Cats.mp4"));
    EXPECT_EQ(second.value(QStringLiteral("UrlOfOriginPage")).toString(), kPageUrl);
    // The restored item holds the tracks read from first, but writes none without a container,
    // following the same rule as captured records.
    EXPECT_FALSE(second.contains(QStringLiteral("SubtitleTracks")));

    // Without its own title there is nothing to fall back to; without a page title either, the page is named by its
    // address.
    restored->resourceTitle.clear();
    // An empty resource title falls back to the page title only through a page, and this item has
    // none, so the key is left out.
    EXPECT_FALSE(restored->dictionaryRepresentation().contains(QStringLiteral("ResourceTitle")));
    restored->pageTitle.clear();
    // With both titles cleared, PageTitle falls back to the address kept in the item's own fields.
    EXPECT_EQ(restored->dictionaryRepresentation().value(QStringLiteral("PageTitle")).toString(), kPageUrl);
}

// The row of a conversion that failed by itself keeps saying so after a restart; nothing else carries the mark.
TEST_F(DownloadRecordTest, AFailedConversionIsRememberedOnlyWhileItWaitsToRunAgain)
{
    // Only the first row keeps the flag: the state must be ConversionInterrupted and the flag must
    // be set; a failed flag in Suspended is dropped on restore.
    const struct
    {
        int state;
        bool failed;
        bool remembered;
    } cases[] = {
        { rw::DownloadItemStateConversionInterrupted, true, true },
        { rw::DownloadItemStateConversionInterrupted, false, false },
        { rw::DownloadItemStateSuspended, true, false },
    };
    for (const auto& c : cases) {
        // Failures are labelled with the state number, so a failing row can be told apart from the
        // others.
        SCOPED_TRACE(c.state);
        video->currentState = c.state;
        video->conversionFailed = c.failed;
        const DownloadItemPtr restored
            = DownloadItem::itemFromDictionaryRepresentation(video->dictionaryRepresentation());
        // conversionFailed is read with load(), so it is an atomic-like value and not a plain
        // bool.
        EXPECT_EQ(restored->conversionFailed.load(), c.remembered);
    }
}

TEST_F(DownloadRecordTest, DownloadsListSurvivesTheStoreFile)
{
    makeVideoSuspendedWithSegments();
    container->subtitleTracks = QVariantMap { { QStringLiteral("en"), QStringLiteral("https://t/en") } };

    // Five records cover different paths: a suspended DASH video, a downloading sound with a
    // cover, a suspended RTMP capture, a completed capture and a queued child.
    sound->currentState = rw::DownloadItemStateDownloading;
    sound->pathToFileDashAudio = dir.filePath(QStringLiteral("Cats.m4a.rw/Cats.m4a"));
    sound->pathToCoverImage = dir.filePath(QStringLiteral("Cats.m4a.rw/cover.jpg"));
    sound->totalExpectedBytes = 900'000;
    sound->receivedBytes = 10;

    const DownloadItemPtr rtmp
        = captured(QStringLiteral("video/x-flv"), QStringLiteral("https://cdn.example.com/p.swf"));
    rtmp->currentState = rw::DownloadItemStateSuspended;
    rtmp->rtmpInfo = QVariantMap { { QStringLiteral("playPath"), QStringLiteral("mp4:clip") },
        { QStringLiteral("port"), 1935 }, { QStringLiteral("live"), false } };
    rtmp->needResumeDownload = true;
    // 4'000'000'000 is above the signed 32-bit range but fits in an unsigned 32-bit value; the
    // spot check below expects it back exactly.
    rtmp->currentTimestamp = 4'000'000'000u;

    const DownloadItemPtr done
        = captured(QStringLiteral("video/mp4"), QStringLiteral("https://cdn.example.com/done.mp4"));
    done->currentState = rw::DownloadItemStateCompleted;
    done->pathToSavedFile = dir.filePath(QStringLiteral("done.mp4"));
    done->totalExpectedBytes = 123;

    // A second container child in Queued gets a predicted package in the fixture folder, checked
    // at the end as Cats.webm.rw.
    const DownloadItemPtr queued = child(QStringLiteral("video/webm"), 248, kVideoUrl + QStringLiteral("&q=1"));
    queued->resourceTitle = QStringLiteral("Cats.webm");
    queued->resourceType = QStringLiteral("webm");
    queued->currentState = rw::DownloadItemStateQueued;

    QVariantList stored;
    for (const DownloadItemPtr& item : { video, sound, rtmp, done, queued })
        stored.append(item->dictionaryRepresentation());
    // The sound is downloading, so its record carries ThumbnailURL, taken from the container's
    // preview address.
    EXPECT_EQ(stored.at(1).toMap().value(QStringLiteral("ThumbnailURL")).toString(), kPreviewUrl);

    const QString file = dir.filePath(QStringLiteral("defaults.json"));
    {
        // The store lives only inside this block; useStore is set back to nullptr before
        // synchronize and before store is destroyed, so RWUserDefaults never keeps a pointer to a
        // dead store.
        rw::UserDefaults store(file);
        rw::RWUserDefaults::useStore(&store);
        rw::RWUserDefaults::setDownloadsList(stored);
        rw::RWUserDefaults::useStore(nullptr);
        ASSERT_TRUE(store.synchronize());
    }
    // A second store over the same file reads only what synchronize wrote to disk.
    rw::UserDefaults reopened(file);
    rw::RWUserDefaults::useStore(&reopened);
    // An empty optional would mean no list was found; the assertions below stop the test in that
    // case or on a size mismatch.
    const std::optional<QVariantList> loaded = rw::RWUserDefaults::downloadsList();
    rw::RWUserDefaults::useStore(nullptr);
    ASSERT_TRUE(loaded.has_value());
    ASSERT_EQ(loaded->size(), stored.size());

    for (qsizetype i = 0; i < stored.size(); ++i) {
        const QVariantMap original = stored.at(i).toMap();
        const QVariantMap reloaded = loaded->at(i).toMap();
        // QVariantMap keys come back sorted, so equal key lists show that the file neither lost
        // nor added a key.
        EXPECT_EQ(reloaded.keys(), original.keys()) << "record " << i;
        const DownloadItemPtr fromMemory = DownloadItem::itemFromDictionaryRepresentation(original);
        const DownloadItemPtr fromFile = DownloadItem::itemFromDictionaryRepresentation(reloaded);
        // Each dictionary is compared after passing through itemFromDictionaryRepresentation and
        // being written again, so only what the item actually reads has to match.
        EXPECT_EQ(fromFile->dictionaryRepresentation(), fromMemory->dictionaryRepresentation()) << "record " << i;
        EXPECT_EQ(fromFile->pageTitle, fromMemory->pageTitle) << "record " << i;
        EXPECT_EQ(fromFile->subtitleTracks, fromMemory->subtitleTracks) << "record " << i;
    }

    // Spot checks that the comparison above compared real values.
    const DownloadItemPtr restoredVideo = DownloadItem::itemFromDictionaryRepresentation(loaded->at(0).toMap());
    EXPECT_EQ(restoredVideo->totalExpectedBytes, 5'000'000'000LL);
    EXPECT_EQ(restoredVideo->urlOfSegments.size(), 4);
    EXPECT_EQ(restoredVideo->subtitleTracks.size(), 1);
    const DownloadItemPtr restoredSound = DownloadItem::itemFromDictionaryRepresentation(loaded->at(1).toMap());
    EXPECT_EQ(restoredSound->previewUrl, kPreviewUrl);
    EXPECT_EQ(restoredSound->pathToCoverImage, sound->pathToCoverImage);
    const DownloadItemPtr restoredRtmp = DownloadItem::itemFromDictionaryRepresentation(loaded->at(2).toMap());
    EXPECT_EQ(restoredRtmp->currentTimestamp, 4'000'000'000u);
    EXPECT_TRUE(restoredRtmp->needResumeDownload);
    EXPECT_EQ(restoredRtmp->rtmpInfo.value(QStringLiteral("port")).toInt(), 1935);
    const DownloadItemPtr restoredQueued = DownloadItem::itemFromDictionaryRepresentation(loaded->at(4).toMap());
    // The predicted package that was written for the queued record is read back as its stored
    // package path.
    EXPECT_EQ(restoredQueued->pathToPackageOfDownload, dir.filePath(QStringLiteral("Cats.webm.rw")));
}

// A stored package path is kept whatever it names: whether the record may use the folder is decided by what the
// folder is when it is asked (a folder that is no package is refused truthfully, never taken for a lost one).
TEST_F(DownloadRecordTest, StoredPathsAreTakenOnlyWhenAbsolute)
{
    struct Case
    {
        const char* key;
        QString stored;
        std::function<QString(const DownloadItem&)> read;
        bool taken;
    };
    // Each case names the field to read back, so a single loop can cover both path keys.
    const auto package = [](const DownloadItem& r) { return r.pathToPackageOfDownload; };
    const auto saved = [](const DownloadItem& r) { return r.pathToSavedFile; };
    // Absolute paths are kept whatever they name, even a home folder; relative ones such as
    // "Cats.mp4.rw" or "../Cats.mp4" restore as empty.
    const Case cases[] = {
        { "PathToPackageOfDownload", QStringLiteral("/downloads/Cats.mp4.rw"), package, true },
        { "PathToPackageOfDownload", QStringLiteral("/home/user"), package, true },
        { "PathToPackageOfDownload", QStringLiteral("Cats.mp4.rw"), package, false },
        { "PathToToSavedFile", QStringLiteral("/downloads/Cats.mp4"), saved, true },
        { "PathToToSavedFile", QStringLiteral("../Cats.mp4"), saved, false },
    };
    for (const Case& c : cases) {
        // A minimal record: a state, a mime type and the one path key under test.
        QVariantMap record { { QStringLiteral("CurrentStateForDownloadItem"), 5 },
            { QStringLiteral("ResourceMimeType"), QStringLiteral("video/mp4") } };
        record.insert(QString::fromLatin1(c.key), c.stored);
        const DownloadItemPtr restored = DownloadItem::itemFromDictionaryRepresentation(record);
        // The expected value is either the stored string unchanged or an empty string, never a
        // resolved or rewritten path.
        EXPECT_EQ(c.read(*restored), c.taken ? c.stored : QString()) << c.key << " " << qPrintable(c.stored);
    }
}

TEST_F(DownloadRecordTest, ValuesOfTheWrongTypeReadAsMissing)
{
    makeVideoSuspendedWithSegments();
    const QVariantMap valid = video->dictionaryRepresentation();

    struct Case
    {
        const char* key;
        QVariant value;
        std::function<bool(const DownloadItem&)> holds;
        QVariantMap alsoStored = {}; // puts the record on another reading path
    };
    const QVariantMap rtmpInfo { { QStringLiteral("playPath"), QStringLiteral("mp4:x") } };
    // Worked outcomes: the string "137" gives itag 0, since no text-to-number conversion happens.
    // A resolution of -720 gives 0, while 720.0 is whole and reads as 720. A duration of 61.5
    // gives 0. A state of 1e12 gives 0, but the segments are still read. A bool mime type leaves
    // mimeType empty and the segments unread. A list containing a non-string entry is dropped
    // whole, while a tracks map drops only the entry that is not a string.
    const Case cases[] = {
        { "ResourceTag", QStringLiteral("137"), [](const DownloadItem& r) { return r.itag == 0; } },
        { "ResourceResolution", -720, [](const DownloadItem& r) { return r.resolution == 0; } },
        { "ResourceResolution", 720.0, [](const DownloadItem& r) { return r.resolution == 720; } },
        { "ResourceDuration", 61.5, [](const DownloadItem& r) { return r.duration == 0; } },
        { "AllExpectedBytes", QVariantList { 1 }, [](const DownloadItem& r) { return r.totalExpectedBytes == 0; } },
        { "CurrentStateForDownloadItem", 1e12,
            [](const DownloadItem& r) { return r.currentState == 0 && r.urlOfSegments.size() == 4; } },
        { "ResourceURL", QVariantMap {}, [](const DownloadItem& r) { return r.resourceUrl.isEmpty(); } },
        { "ResourceTitle", 5, [](const DownloadItem& r) { return r.resourceTitle.isEmpty(); } },
        { "ResourceMimeType", true,
            [](const DownloadItem& r) { return r.mimeType.isEmpty() && r.urlOfSegments.isEmpty(); } },
        { "UrlOfSegments", 5,
            [](const DownloadItem& r) {
                // A segment list of the wrong type also takes the segment index and the sound
                // segments with it, because both only make sense alongside it.
                return r.urlOfSegments.isEmpty() && r.numOfSegment == 0 && r.urlOfSoundSegments.isEmpty();
            } },
        { "UrlOfSegments", QVariantList { QStringLiteral("https://a/0"), 1 },
            [](const DownloadItem& r) { return r.urlOfSegments.isEmpty(); } },
        { "NumOfSegment", -3,
            [](const DownloadItem& r) { return r.numOfSegment == 0 && r.urlOfSegments.size() == 4; } },
        { "VideoWasSaved", QStringLiteral("yes"), [](const DownloadItem& r) { return !r.videoWasSaved; } },
        { "SubtitleTracks", QStringLiteral("en"), [](const DownloadItem& r) { return r.subtitleTracks.isEmpty(); } },
        { "SubtitleTracks",
            QVariantMap { { QStringLiteral("en"), QStringLiteral("https://t/en") }, { QStringLiteral("de"), 3 } },
            [](const DownloadItem& r) { return r.subtitleTracks.keys() == QStringList { QStringLiteral("en") }; } },
        { "RTMPInformationDictionary", QStringLiteral("rtmp://x"),
            [](const DownloadItem& r) { return r.rtmpInfo.isEmpty() && r.urlOfSegments.size() == 4; } },
        // Byte counts are added up: one no file can have would overflow the sums, so it reads as missing.
        { "ReceivedBytes", std::numeric_limits<qint64>::max(),
            [](const DownloadItem& r) { return r.receivedBytes == 0 && r.receivedByteForItemCurrently() >= 0; } },
        { "PartReceivedBytes", std::numeric_limits<qint64>::min(),
            [](const DownloadItem& r) { return r.partReceivedBytes == 0; } },
        { "AllExpectedBytes", std::numeric_limits<qint64>::max(),
            [](const DownloadItem& r) { return r.totalExpectedBytes == 0; } },
        { "AllExpectedBytesOfSound", 9.0e18, [](const DownloadItem& r) { return r.totalExpectedBytesOfSound == 0; } },
        { "AllExpectedBytes", -1, [](const DownloadItem& r) { return r.totalExpectedBytes == -1; } },
        { "ReceivedBytes", qint64(1) << 40, [](const DownloadItem& r) { return r.receivedBytes == qint64(1) << 40; } },
        { "RTMPCurrentTimestamp", 5'000'000'000LL,
            [](const DownloadItem& r) { return r.currentTimestamp == 0 && !r.rtmpInfo.isEmpty(); },
            { { QStringLiteral("RTMPInformationDictionary"), rtmpInfo } } },
    };
    // Each case starts from the valid dictionary of the suspended video and changes just one key,
    // so every other field is expected to restore as before.
    for (const Case& c : cases) {
        QVariantMap record = valid;
        // alsoStored goes in first and the key under test second, so the tested value wins if both
        // hold the same key; the RTMP dictionary sends the timestamp case down the RTMP reading
        // path, where 5'000'000'000 does not fit an unsigned 32-bit value and reads as 0.
        record.insert(c.alsoStored);
        record.insert(QString::fromLatin1(c.key), c.value);
        const DownloadItemPtr restored = DownloadItem::itemFromDictionaryRepresentation(record);
        EXPECT_TRUE(c.holds(*restored)) << c.key << " = " << qPrintable(c.value.toString());
        // Everything else of the record is still there.
        EXPECT_EQ(restored->pathToPackageOfDownload, video->pathToPackageOfDownload) << c.key;
    }
}

namespace {

// The downloads folder typed by hand as "~/Videos": a package inside the home folder's Videos lies in it,
// wherever the program was started from.
TEST(DownloadRecordPackage, AHandEditedHomeDownloadsFolderHoldsItsPackages)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // HOME is saved and then pointed at the temporary folder, so "~" in the preferences expands
    // inside it; restore puts the old value back.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    rw::UserDefaults store(home.filePath(QStringLiteral("defaults.json")));
    rw::RWUserDefaults::useStore(&store);
    const auto restore = [&] {
        rw::RWUserDefaults::useStore(nullptr);
        qputenv("HOME", oldHome);
    };
    // The downloads folder is stored exactly as typed, with a leading tilde.
    rw::RWUserDefaults::setCurrentUserPreferences(
        QVariantMap { { QStringLiteral("PathToDownloadsFolder"), QStringLiteral("~/Videos") } });

    const DownloadItemPtr record = DownloadItem::create();
    // A package nested one folder deeper than Videos still counts as lying in the downloads
    // folder.
    record->setPackage(home.filePath(QStringLiteral("Videos/Cats/Cats.mp4.rw")));
    EXPECT_TRUE(record->packageLiesInDownloadsFolder());
    // A sibling folder of Videos under the same home does not count as lying in it.
    record->setPackage(home.filePath(QStringLiteral("Elsewhere/Cats.mp4.rw")));
    EXPECT_FALSE(record->packageLiesInDownloadsFolder());
    // Sets the store back to nullptr and restores HOME before store and home are destroyed at the
    // end of the test.
    restore();
}

} // namespace

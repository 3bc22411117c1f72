/*
 * Checks DownloadItem and the site predicates it relies on: host recognition, the sound format
 * chosen for a video, expiry of direct links, and classification by mime type and itag. It also
 * covers byte counting, the size multiplier, copying, reset and ownership of download packages,
 * and stopping saving queues and connections by kind of record. Titles and folders found through
 * the parent chain are checked as well. Tree builds the usual shape of a page root, one
 * video-links container and its formats. The reset cases run in a temporary downloads folder and
 * install a preferences store only while they run, removing it before they end.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <optional>

#include "model/DownloadItem.h"
#include "model/DownloadPackage.h"
#include "model/DownloadRootItem.h"
#include "model/RWUserDefaults.h"
#include "model/VideoSites.h"
#include "platform/OperationQueue.h"
#include "platform/UrlConnection.h"
#include "platform/UserDefaults.h"
#include "support/PackageFixtures.h"
#include "support/TestHttpServer.h"
#include "support/Wait.h"

using namespace rw;
using rw::test::giveOwnPackage;
using rw::test::waitUntil;

namespace {

// Links are set by hand in both directions: each child's parent points up, and the parent's list
// holds the child, which is where lookups of the page and of sibling formats go.
struct Tree
{
    DownloadRootItemPtr page = DownloadRootItem::create();
    DownloadItemPtr container = DownloadItem::create();

    Tree()
    {
        // A site watch address, so the container counts as a site link until a case changes it.
        page->pageUrl = QStringLiteral("https://www.youtube.com/watch?v=abc");
        page->pageTitle = QStringLiteral("Page title");
        container->resourceType = DownloadItem::kVideoLinksType;
        container->parent = page;
        page->allResources.append(container);
    }

    // Adds a format as the container's last child; resourceType is its file type, mp4 unless
    // given.
    DownloadItemPtr addFormat(const QString& mime, quint64 itag, const QString& type = QStringLiteral("mp4"))
    {
        auto format = DownloadItem::create();
        format->mimeType = mime;
        format->itag = itag;
        format->resourceType = type;
        format->parent = container;
        container->linksDownloadingVideos.append(format);
        return format;
    }
};

} // namespace

// Matching compares whole labels from the right. Subdomains, any letter case and a trailing root
// dot pass. A longer label ending in the name, a suffix added after it, and an empty host or
// domain fail.
TEST(VideoSites, HostsMatchByLabelSuffixOnly)
{
    struct Case
    {
        const char* host;
        const char* domain;
        bool matches;
    };
    const Case cases[] = {
        { "youtube.com", "youtube.com", true },
        { "m.youtube.com", "youtube.com", true },
        { "WWW.YouTube.COM.", "youtube.com", true },
        { "notyoutube.com", "youtube.com", false },
        { "youtube.com.evil.net", "youtube.com", false },
        { "", "youtube.com", false },
        { "youtube.com", "", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(hostMatchesDomain(QString::fromUtf8(c.host), QString::fromUtf8(c.domain)), c.matches) << c.host;
}

TEST(VideoSites, SitesAreRecognisedByHostNotByAddressText)
{
    // Each predicate parses the host out of the address, so a scheme-less address still counts,
    // while the site's name in a query or at the front of another host does not.
    EXPECT_TRUE(isFirstSiteAddress(QStringLiteral("https://youtu.be/abc")));
    EXPECT_TRUE(isFirstSiteAddress(QStringLiteral("https://www.youtube-nocookie.com/embed/abc")));
    EXPECT_TRUE(isFirstSiteAddress(QStringLiteral("youtube.com/watch?v=abc")));
    EXPECT_FALSE(isFirstSiteAddress(QStringLiteral("https://evil.net/?u=youtube.com")));
    EXPECT_FALSE(isFirstSiteAddress(QStringLiteral("https://youtube.com.evil.net/watch")));
    EXPECT_TRUE(isSecondSiteAddress(QStringLiteral("https://player.vimeo.com/video/1")));
    EXPECT_FALSE(isSecondSiteAddress(QStringLiteral("https://notvimeo.com/1")));
    EXPECT_TRUE(isThirdSiteAddress(QStringLiteral("https://dai.ly/x7")));
    EXPECT_TRUE(isThirdSiteAddress(QStringLiteral("https://www.dailymotion.com/video/x7")));
    EXPECT_TRUE(isFurtherVideoHostVideosAddress(QStringLiteral("https://www.facebook.com/someone/videos/123/")));
    EXPECT_FALSE(isFurtherVideoHostVideosAddress(QStringLiteral("https://www.facebook.com/someone/photos/1")));
    EXPECT_FALSE(isFurtherVideoHostVideosAddress(QStringLiteral("https://cdn.example.com/videos/1.mp4")));
}

TEST(DownloadItem, IsYoutubeLinkNeedsAContainerOnTheFirstSitesHost)
{
    Tree tree;
    // The container's own pageUrl is empty here, so the root page's address decides.
    EXPECT_TRUE(tree.container->isYoutubeLink());

    tree.page->pageUrl = QStringLiteral("https://example.com/?v=youtube.com");
    EXPECT_FALSE(tree.container->isYoutubeLink());

    tree.container->pageUrl = QStringLiteral("https://m.youtube.com/watch?v=x"); // own pageUrl wins
    EXPECT_TRUE(tree.container->isYoutubeLink());

    auto format = tree.addFormat(QStringLiteral("video/mp4"), 22);
    EXPECT_FALSE(format->isYoutubeLink()) << "a format is not a container";
}

TEST(DownloadItem, SoundItemChoice)
{
    struct Sibling
    {
        const char* mime;
        quint64 itag;
    };
    struct Case
    {
        const char* name;
        const char* mime;
        quint64 itag;
        const char* type;
        QList<Sibling> siblings;
        std::optional<quint64> expected;
    };
    // Four audio siblings in two subtypes, plus a video that must never be picked. Within each
    // subtype the higher itag wins, whatever its place in the list.
    const QList<Sibling> usual { { "audio/mp4", 139 }, { "audio/mp4", 140 }, { "audio/webm", 251 },
        { "audio/webm", 250 }, { "video/webm", 400 } };
    // The video's subtype chooses the sound subtype, except that itag 394 and up, in an mp4 or mkv
    // file type, takes webm sound. A case with no mime type, no subtype or no sibling of the
    // chosen subtype gets none.
    const Case cases[] = {
        { "mp4 video takes the highest mp4 sound", "video/mp4", 137, "mp4", usual, 140 },
        { "itag 394 and up in mp4 takes webm sound", "video/mp4", 399, "mp4", usual, 251 },
        { "itag 394 and up in mkv takes webm sound", "video/mp4", 394, "mkv", usual, 251 },
        { "itag 393 keeps its own subtype", "video/mp4", 393, "mp4", usual, 140 },
        { "webm video takes webm sound", "video/webm", 248, "webm", usual, 251 },
        { "parameters of the type are ignored", "video/mp4; codecs=\"avc1\"", 137, "mp4",
            { { "audio/mp4; codecs=\"mp4a.40.2\"", 140 } }, 140 },
        { "no mime type", "", 137, "mp4", usual, std::nullopt },
        { "no subtype", "video", 137, "mp4", usual, std::nullopt },
        { "no matching siblings", "video/mp4", 137, "mp4", { { "audio/webm", 251 } }, std::nullopt },
        { "no siblings", "video/mp4", 137, "mp4", {}, std::nullopt },
    };
    for (const Case& c : cases) {
        Tree tree;
        // Siblings go in before the video, so the video is the container's last child.
        for (const Sibling& s : c.siblings)
            tree.addFormat(QString::fromUtf8(s.mime), s.itag);
        auto video = tree.addFormat(QString::fromUtf8(c.mime), c.itag, QString::fromUtf8(c.type));
        const DownloadItemPtr sound = video->getSoundItem();
        if (c.expected) {
            ASSERT_TRUE(sound) << c.name;
            EXPECT_EQ(sound->itag.load(), *c.expected) << c.name;
            EXPECT_TRUE(sound->mimeType.startsWith(QLatin1String("audio"))) << c.name;
        } else {
            EXPECT_FALSE(sound) << c.name;
        }
    }

    auto orphan = DownloadItem::create();
    orphan->mimeType = QStringLiteral("video/mp4");
    orphan->itag = 137;
    EXPECT_FALSE(orphan->getSoundItem()) << "a record without a container has no siblings";
}

TEST(DownloadItem, DirectLinkExpiry)
{
    // A fixed now keeps each case independent of the clock; expiry is judged only for addresses on
    // the direct-link host.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    struct Case
    {
        const char* url;
        bool expired;
    };
    // Traced against now: expire 1700000100 lies after it, so not expired, while 1699999999 lies
    // before it. 1700000000.5 is read with its fraction and lies just after. A zero is no time at
    // all, so the search goes on to an /expire/N/ path piece.
    const Case cases[] = {
        { "https://r1.googlevideo.com/videoplayback?id=1&expire=1700000100&itag=22", false },
        { "https://r1.googlevideo.com/videoplayback?id=1&expire=1699999999&itag=22", true },
        { "https://r1.googlevideo.com/videoplayback?expire=1700000000.5", false },
        // expire=0 falls through to the path pattern
        { "https://r1.googlevideo.com/videoplayback/expire/1700000500/id/1?expire=0", false },
        { "https://r1.googlevideo.com/videoplayback?expire=0&id=1", true },
        { "https://r1.googlevideo.com/videoplayback/id/1/expire/1700000500/sig/x", false },
        // the last path match wins
        { "https://r1.googlevideo.com/videoplayback/expire/1700000500/a/expire/1/b", true },
        // no expiry information at all counts as expired
        { "https://r1.googlevideo.com/videoplayback?id=1&itag=22", true },
        // an unreadable piece is skipped and the search goes on
        { "https://r1.googlevideo.com/videoplayback?expire=soon&expire=1700000100", false },
        // not a direct link: never expired
        { "https://example.com/video.mp4?expire=1", false },
        { "", false },
    };
    for (const Case& c : cases) {
        DownloadItem item;
        item.resourceUrl = QString::fromUtf8(c.url);
        EXPECT_EQ(item.youtubeLinkExpiryDate(now), c.expired) << c.url;
    }

    // The value needs more than 32 bits; narrowed to 32 bits it would wrap to 1215752191, a time
    // already past, so the case also checks that the value is read wide.
    DownloadItem farFuture;
    farFuture.resourceUrl = QStringLiteral("https://r1.googlevideo.com/videoplayback?expire=99999999999");
    EXPECT_FALSE(farFuture.youtubeLinkExpiryDate()) << "the current clock is used without an argument";
}

TEST(DownloadItem, ThreeDimensionalAndDashClassification)
{
    struct Case
    {
        const char* mime;
        quint64 itag;
        bool is3D;
        bool dashVideo;
        bool dashSound;
    };
    // The boundaries the cases pin: 3D is mp4 video with itag 82 to 85, or webm video with 100 to
    // 102. DASH video holds at 121 and 137 but not at 120, and DASH sound holds for audio at 140
    // but not at 120. An audio type or an empty mime never counts as video here.
    const Case cases[] = {
        { "video/mp4", 82, true, false, false },
        { "video/mp4", 85, true, false, false },
        { "video/mp4", 86, false, false, false },
        { "video/mp4", 99, false, false, false },
        { "video/webm", 100, true, false, false },
        { "video/webm", 102, true, false, false },
        { "video/webm", 103, false, false, false },
        { "audio/mp4", 82, false, false, false },
        { "video/mp4", 120, false, false, false },
        { "video/mp4", 121, false, true, false },
        { "video/mp4", 137, false, true, false },
        { "audio/mp4", 140, false, false, true },
        { "audio/mp4", 120, false, false, false },
        { "", 137, false, false, false },
    };
    for (const Case& c : cases) {
        DownloadItem item;
        item.mimeType = QString::fromUtf8(c.mime);
        item.itag = c.itag;
        EXPECT_EQ(item.youtubeVideo3D(), c.is3D) << c.mime << " " << c.itag;
        EXPECT_EQ(item.youtubeDashVideo(), c.dashVideo) << c.mime << " " << c.itag;
        EXPECT_EQ(item.youtubeDashSound(), c.dashSound) << c.mime << " " << c.itag;
    }

    DownloadItem segmented;
    segmented.mimeType = QStringLiteral("video/mp4");
    segmented.itag = 121;
    // Segmented DASH video needs both a DASH video itag and a non-empty segment list.
    EXPECT_FALSE(segmented.youtubeSegmentedDashVideo()) << "no segment list";
    segmented.urlOfSegments = { QStringLiteral("https://example.com/seg1") };
    EXPECT_TRUE(segmented.youtubeSegmentedDashVideo());
    segmented.itag = 120;
    EXPECT_FALSE(segmented.youtubeSegmentedDashVideo());
}

TEST(DownloadItem, ByteAccounting)
{
    struct Case
    {
        const char* name;
        const char* mime;
        quint64 itag;
        bool segments;
        bool loadSegments;
        qint64 whole;
        qint64 received;
    };
    // Every record carries the same counters: total 1000 + sound 100; received 10, part 20,
    // sound received 1, sound part 2.
    const Case cases[] = {
        { "progressive", "video/mp4", 22, false, false, 1000, 30 },
        { "DASH video", "video/mp4", 137, false, false, 1100, 33 },
        { "DASH sound alone", "audio/mp4", 140, false, false, 1000, 30 },
        { "segmented, not DASH", "video/mp4", 22, true, true, 1000, 20 },
        { "segmented DASH ignores receivedBytes", "video/mp4", 137, true, true, 1100, 22 },
        { "loading segments without a segment list", "video/mp4", 137, false, true, 1100, 20 },
    };
    // Traced with those counters: a progressive record counts total 1000 and received 10 + 20 =
    // 30. DASH video adds the sound, giving 1100 and 10 + 20 + 1 + 2 = 33, while a DASH sound
    // record ignores the sound counters. Loading segments counts only part bytes, 20, plus 2 of
    // sound for segmented DASH. Without a segment list the sound part is left out, giving 20.
    for (const Case& c : cases) {
        DownloadItem item;
        item.mimeType = QString::fromUtf8(c.mime);
        item.itag = c.itag;
        if (c.segments)
            item.urlOfSegments = { QStringLiteral("https://example.com/seg1") };
        item.loadSegments = c.loadSegments;
        item.totalExpectedBytes = 1000;
        item.totalExpectedBytesOfSound = 100;
        item.receivedBytes = 10;
        item.partReceivedBytes = 20;
        item.receivedBytesOfSound = 1;
        item.partReceivedBytesOfSound = 2;
        EXPECT_EQ(item.wholeExpectedBytesForItem(), c.whole) << c.name;
        EXPECT_EQ(item.receivedByteForItemCurrently(), c.received) << c.name;
    }
}

TEST(DownloadItem, MultiplierBands)
{
    constexpr qint64 MiB = 1048576;
    // Upper bounds are inclusive: 10 MiB gives 0.1 and one byte more gives 0.3. Zero and negative
    // totals give 0, and anything above 900 MiB gives 1.8.
    const std::pair<qint64, double> cases[] = {
        { -1, 0.0 },
        { 0, 0.0 },
        { 5 * MiB, 0.0 },
        { 5 * MiB + 1, 0.1 },
        { 10 * MiB, 0.1 },
        { 10 * MiB + 1, 0.3 },
        { 50 * MiB, 0.3 },
        { 50 * MiB + 1, 0.7 },
        { 100 * MiB, 0.7 },
        { 100 * MiB + 1, 1.1 },
        { 300 * MiB, 1.1 },
        { 300 * MiB + 1, 1.2 },
        { 600 * MiB, 1.2 },
        { 600 * MiB + 1, 1.5 },
        { 900 * MiB, 1.5 },
        { 900 * MiB + 1, 1.8 },
        { 64 * 1024 * MiB, 1.8 },
    };
    for (const auto& [total, expected] : cases) {
        DownloadItem item;
        // Starting from 9.0 shows that each band, zero included, overwrites the multiplier.
        item.multiplier = 9.0;
        item.totalExpectedBytes = total;
        item.calculateMultiplier();
        EXPECT_DOUBLE_EQ(item.multiplier.load(), expected) << total;
    }
}

TEST(DownloadItem, CopyTakesStringsAndCoreNumbersOnly)
{
    Tree tree;
    auto format = tree.addFormat(QStringLiteral("video/mp4"), 137);
    format->resourceUrl = QStringLiteral("https://example.com/v.mp4");
    format->resourceTitle = QStringLiteral("Title.mp4");
    format->setPackage(QStringLiteral("/tmp/Title.mp4.rw"));
    format->urlSoundItem = QStringLiteral("https://example.com/a.m4a");
    format->totalExpectedBytes = 111;
    format->expectedBytes = 22;
    format->partReceivedBytes = 33;
    format->receivedBytes = 44;
    format->currentState = DownloadItemStateSuspended;
    format->resolution = 1080;
    format->duration = 61;
    format->fps = 30;
    format->audioBitrate = 128;
    format->multiplier = 0.7;
    format->savedSize = 5;
    format->countForbiddenRestart = 2;
    format->videoWasSaved = true;
    format->loadSegments = true;
    format->urlOfSegments = { QStringLiteral("s1") };
    format->urlOfSoundSegments = { QStringLiteral("s2") };
    format->subtitleTracks.insert(QStringLiteral("en"), QStringLiteral("https://example.com/en"));
    format->automaticCaptions.insert(QStringLiteral("de"), QStringLiteral("https://example.com/de"));
    format->linksDownloadingVideos.append(DownloadItem::create());
    format->swfComponents.append(DownloadItem::create());
    format->savedUpData = "buffered";
    format->queueOfSavingResource = OperationQueue::create();

    // The copy is a new record under the same container. Strings, the package path, state and the
    // core size and stream numbers come over. Bitrate, multiplier, counters of saves and restarts,
    // flags, segment lists, tracks, child lists, buffers and the saving queue start empty.
    const DownloadItemPtr copy = format->copy();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), format.get());
    EXPECT_EQ(copy->parent.lock(), tree.container) << "the parent is shared";
    EXPECT_EQ(copy->mimeType, format->mimeType);
    EXPECT_EQ(copy->resourceType, format->resourceType);
    EXPECT_EQ(copy->resourceUrl, format->resourceUrl);
    EXPECT_EQ(copy->resourceTitle, format->resourceTitle);
    EXPECT_EQ(copy->pathToPackageOfDownload, format->pathToPackageOfDownload);
    EXPECT_EQ(copy->urlSoundItem, format->urlSoundItem);
    EXPECT_EQ(copy->totalExpectedBytes.load(), 111);
    EXPECT_EQ(copy->expectedBytes.load(), 22);
    EXPECT_EQ(copy->partReceivedBytes.load(), 33);
    EXPECT_EQ(copy->receivedBytes.load(), 44);
    EXPECT_EQ(copy->currentState.load(), DownloadItemStateSuspended);
    EXPECT_EQ(copy->resolution.load(), 1080u);
    EXPECT_EQ(copy->duration.load(), 61u);
    EXPECT_EQ(copy->itag.load(), 137u);
    EXPECT_EQ(copy->fps.load(), 30u);

    EXPECT_EQ(copy->audioBitrate.load(), 0u);
    EXPECT_EQ(copy->multiplier.load(), 0.0);
    EXPECT_EQ(copy->savedSize.load(), 0);
    EXPECT_EQ(copy->countForbiddenRestart.load(), 0);
    EXPECT_FALSE(copy->videoWasSaved.load());
    EXPECT_FALSE(copy->loadSegments.load());
    EXPECT_TRUE(copy->urlOfSegments.isEmpty());
    EXPECT_TRUE(copy->urlOfSoundSegments.isEmpty());
    EXPECT_TRUE(copy->subtitleTracks.isEmpty());
    EXPECT_TRUE(copy->automaticCaptions.isEmpty());
    EXPECT_TRUE(copy->linksDownloadingVideos.isEmpty());
    EXPECT_TRUE(copy->swfComponents.isEmpty());
    EXPECT_TRUE(copy->savedUpData.isEmpty());
    EXPECT_FALSE(copy->queueOfSavingResource);

    // QString copies share data until one is written, so this shows the copy's title detaches from
    // the original.
    copy->resourceTitle = QStringLiteral("Changed.mp3");
    EXPECT_EQ(format->resourceTitle, QStringLiteral("Title.mp4")) << "strings are independent";
}

class DownloadItemReset : public ::testing::Test
{
protected:
    // Each case runs in a fresh temporary folder whose Downloads folder is the page's loading
    // folder, with the record under that page.
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        downloads = temp.path() + QStringLiteral("/Downloads");
        ASSERT_TRUE(QDir().mkpath(downloads));
        page->loadingFolderPath = downloads;
        item->parent = page;
    }

    // The file inside shows afterwards whether a reset deleted the folder.
    QString makeFolder(const QString& path)
    {
        EXPECT_TRUE(QDir().mkpath(path));
        QFile file(path + QStringLiteral("/part.mp4"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("bytes");
        return path;
    }

    QTemporaryDir temp;
    QString downloads;
    DownloadRootItemPtr page = DownloadRootItem::create();
    DownloadItemPtr item = DownloadItem::create();
};

TEST_F(DownloadItemReset, ClearsProgressPathsAndBuffers)
{
    item->currentState = DownloadItemStateStoppedByError;
    // A package path that does not exist; the reset must still clear it.
    item->setPackage(downloads + QStringLiteral("/Missing.mp4.rw"));
    item->pathToSavedFile = QStringLiteral("a");
    item->pathToSavedAudioFile = QStringLiteral("b");
    item->pathToFileDashVideo = QStringLiteral("c");
    item->pathToFileDashSound = QStringLiteral("d");
    item->pathToCurrentSegment = QStringLiteral("e");
    item->pathToCurrentSegmentSound = QStringLiteral("f");
    item->loadSegments = true;
    item->numOfSegment = 3;
    item->numOfSoundSegment = 4;
    item->countSegRestart = 5;
    item->countSegOfSoundRestart = 6;
    item->expectedBytes = 7;
    item->expectedBytesOfSound = 8;
    item->receivedBytes = 9;
    item->receivedBytesOfSound = 10;
    item->partReceivedBytes = 11;
    item->partReceivedBytesOfSound = 12;
    item->totalExpectedBytes = 500;
    item->savedUpData = "x";
    item->savedUpDataOfSound = "y";
    item->savedUpDataOfAudio = "z";
    item->percentOfConvert = 50.0;
    item->soundWasSaved = true;
    item->videoWasSaved = true;
    item->countForbiddenRestart = 3;

    // The false argument keeps refused restarts. State returns to not started, and paths, segment
    // numbers, byte counters except the total, buffers, conversion percent and the saved flags are
    // cleared.
    item->restoreInactiveStateWithCounterReset(false);
    EXPECT_EQ(item->countForbiddenRestart.load(), 3) << "NO keeps the count of refused restarts";
    EXPECT_EQ(item->currentState.load(), DownloadItemStateNotStarted);
    for (const QString* path : std::initializer_list<const QString*> { &item->pathToPackageOfDownload,
             &item->pathToSavedFile, &item->pathToSavedAudioFile, &item->pathToFileDashVideo,
             &item->pathToFileDashSound, &item->pathToCurrentSegment, &item->pathToCurrentSegmentSound })
        EXPECT_TRUE(path->isEmpty());
    EXPECT_FALSE(item->loadSegments.load());
    for (const auto* counter : { &item->countSegRestart, &item->countSegOfSoundRestart, &item->expectedBytes,
             &item->expectedBytesOfSound, &item->receivedBytes, &item->receivedBytesOfSound, &item->partReceivedBytes,
             &item->partReceivedBytesOfSound })
        EXPECT_EQ(counter->load(), 0);
    EXPECT_EQ(item->numOfSegment.load(), 0u);
    EXPECT_EQ(item->numOfSoundSegment.load(), 0u);
    EXPECT_EQ(item->totalExpectedBytes.load(), 500) << "the size of the resource stays known";
    EXPECT_TRUE(item->savedUpData.isEmpty());
    EXPECT_TRUE(item->savedUpDataOfSound.isEmpty());
    EXPECT_TRUE(item->savedUpDataOfAudio.isEmpty());
    EXPECT_EQ(item->percentOfConvert.load(), 0.0);
    EXPECT_FALSE(item->soundWasSaved.load());
    EXPECT_FALSE(item->videoWasSaved.load());

    item->restoreInactiveState();
    EXPECT_EQ(item->countForbiddenRestart.load(), 0);
}

// The one rule for packages: a record owns (resumes into, and a reset deletes) the package it made, wherever the
// user chose to put it; anything else, an unmarked package of a list stored before packages were marked included,
// is neither written into nor deleted.
TEST_F(DownloadItemReset, OnlyThePackageTheRecordMadeIsItsOwn)
{
    UserDefaults store(temp.filePath(QStringLiteral("defaults.json")));
    // Restored cases have no page, so their downloads folder comes from this store, which is
    // removed at the end.
    RWUserDefaults::useStore(&store);
    RWUserDefaults::setCurrentUserPreferences(QVariantMap { { RWUserDefaults::kPathToDownloadsFolderKey, downloads } });
    const QString chosen = temp.path() + QStringLiteral("/Chosen");
    enum Kind { Own, Unmarked, Others };
    struct Case
    {
        const char* name;
        QString package;
        Kind kind;
        bool restored; // read back from the stored list: no page
        bool owns;
    };
    // Own packages are marked through giveOwnPackage, and Unmarked ones are only recorded. For
    // Others, DownloadPackage::create first makes a package, and this record then only records its
    // path.
    const QList<Case> cases {
        { "made by the record, in its page folder", downloads + QStringLiteral("/A.mp4.rw"), Own, false, true },
        { "made by the record in a folder the user chose, restored", chosen + QStringLiteral("/B.mp4.rw"), Own, true,
            true },
        { "stored before markers, in the downloads folder", downloads + QStringLiteral("/Page/C.mp4.rw"), Unmarked,
            true, false },
        { "stored before markers, elsewhere", chosen + QStringLiteral("/D.mp4.rw"), Unmarked, true, false },
        { "made by another record at a path this one only predicted", downloads + QStringLiteral("/E.mp4.rw"), Others,
            true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The parent is cleared first, so a restored case never inherits the page of the case
        // before.
        item->parent.reset();
        if (!c.restored)
            item->parent = page;
        if (c.kind == Own) {
            ASSERT_TRUE(giveOwnPackage(*item, c.package));
        } else {
            if (c.kind == Others) {
                ASSERT_TRUE(DownloadPackage::create(c.package));
            }
            item->setPackage(c.package);
        }
        // The folder and its file are made for each kind, so a kept package can be told from a
        // deleted one.
        makeFolder(c.package);

        EXPECT_EQ(item->ownsPackage(), c.owns);
        item->restoreInactiveState();
        // Only an owned package is deleted, while the package path and token are cleared either
        // way.
        EXPECT_EQ(QFileInfo::exists(c.package), !c.owns);
        if (!c.owns) {
            EXPECT_TRUE(QFileInfo::exists(c.package + QStringLiteral("/part.mp4")));
        }
        EXPECT_TRUE(item->pathToPackageOfDownload.isEmpty());
        EXPECT_TRUE(item->packageToken.isEmpty());
    }
    RWUserDefaults::useStore(nullptr);
}

TEST_F(DownloadItemReset, LeavesEverythingElseAlone)
{
    const QString outside = temp.path() + QStringLiteral("/Elsewhere");
    struct Case
    {
        const char* name;
        QString folder; // created with a file inside
        QString recorded; // what the record holds
    };
    // This record made none of these folders as a package: a plain folder, a package outside
    // downloads, a path that climbs out through .., and the downloads folder itself.
    const QList<Case> cases {
        { "a folder without .rw", downloads + QStringLiteral("/Photos"), downloads + QStringLiteral("/Photos") },
        { "a package outside the downloads folder", outside + QStringLiteral("/Title.mp4.rw"),
            outside + QStringLiteral("/Title.mp4.rw") },
        { "a path climbing out of the downloads folder", outside + QStringLiteral("/Other.mp4.rw"),
            downloads + QStringLiteral("/../Elsewhere/Other.mp4.rw") },
        { "the downloads folder itself", downloads, downloads },
    };
    for (const Case& c : cases) {
        makeFolder(c.folder);
        item->setPackage(c.recorded);
        item->restoreInactiveState();
        EXPECT_TRUE(QFileInfo::exists(c.folder + QStringLiteral("/part.mp4"))) << c.name;
        EXPECT_TRUE(item->pathToPackageOfDownload.isEmpty()) << c.name;
    }

    // A link named like a package must not take its target with it, even a package the record made.
    const QString target = outside + QStringLiteral("/Target.mp4.rw");
    ASSERT_TRUE(giveOwnPackage(*item, target));
    makeFolder(target);
    const QString link = downloads + QStringLiteral("/Link.mp4.rw");
    // The link lies in the downloads folder and points at a package this record owns; ownership is
    // judged for the link, not its target.
    ASSERT_TRUE(QFile::link(target, link));
    item->setPackage(link);
    EXPECT_FALSE(item->ownsPackage());
    item->restoreInactiveState();
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/part.mp4")));
}

TEST(DownloadItem, StoppingSavingTakesTheQueuesAtOnce)
{
    struct Case
    {
        const char* mime;
        quint64 itag;
        QList<std::shared_ptr<OperationQueue> DownloadItem::*> stopped;
        QList<std::shared_ptr<OperationQueue> DownloadItem::*> kept;
    };
    // The kinds, per the cases: an audio record stops its audio and audio-segment queues. A
    // progressive video (itag 22) stops its resource and video-segment queues, and a DASH video
    // (itag 137) also stops the sound and sound-segment queues. The rest belong to other kinds and
    // stay.
    const Case cases[] = {
        { "audio/mp4", 140, { &DownloadItem::queueOfSavingAudio, &DownloadItem::queueOfSavingAudioSegments },
            { &DownloadItem::queueOfSavingResource, &DownloadItem::queueOfSavingSound } },
        { "video/mp4", 22, { &DownloadItem::queueOfSavingResource, &DownloadItem::queueOfSavingVideoSegments },
            { &DownloadItem::queueOfSavingSound, &DownloadItem::queueOfSavingSoundSegments,
                &DownloadItem::queueOfSavingAudio } },
        { "video/mp4", 137,
            { &DownloadItem::queueOfSavingResource, &DownloadItem::queueOfSavingVideoSegments,
                &DownloadItem::queueOfSavingSound, &DownloadItem::queueOfSavingSoundSegments },
            { &DownloadItem::queueOfSavingAudio } },
    };
    for (const Case& c : cases) {
        DownloadItem item;
        item.mimeType = QString::fromUtf8(c.mime);
        item.itag = c.itag;
        // Holds the operations after their queues are dropped, so their end can still be observed.
        QList<std::shared_ptr<Operation>> stoppedWork;
        std::atomic<bool> release { false };
        for (auto member : c.stopped) {
            (item.*member) = OperationQueue::create();
            // Each operation spins until it sees its cancellation or release is set, so it is
            // still running when the queues are stopped.
            stoppedWork.append((item.*member)->addOperation([&release](const Operation& op) {
                while (!op.isCancelled() && !release.load())
                    QThread::yieldCurrentThread();
            }));
        }
        for (auto member : c.kept)
            (item.*member) = OperationQueue::create();

        item.stoppingSavingOperation();
        for (auto member : c.stopped)
            EXPECT_FALSE(item.*member) << c.mime << " " << c.itag << ": cleared before returning";
        for (auto member : c.kept)
            EXPECT_TRUE(item.*member) << c.mime << " " << c.itag << ": not this record's kind of stream";

        // A restart right away installs new queues; the pending cancellation must not reach them.
        QList<std::shared_ptr<Operation>> newWork;
        for (auto member : c.stopped) {
            (item.*member) = OperationQueue::create();
            newWork.append((item.*member)->addOperation([](const Operation&) {}));
        }
        // The old operations must end cancelled and finished after new queues have taken their
        // places. This shows cancellation goes to the queues that were stopped, not to whatever
        // the members hold later.
        const bool cancelled = waitUntil([&] {
            for (const auto& op : stoppedWork) {
                if (!op->isCancelled() || !op->isFinished())
                    return false;
            }
            return true;
        });
        // Released only after the wait, so a missed cancellation still lets the spinning
        // operations finish instead of holding worker threads.
        release = true;
        EXPECT_TRUE(cancelled) << c.mime << " " << c.itag;
        EXPECT_TRUE(waitUntil([&] {
            for (const auto& op : newWork) {
                if (!op->isFinished())
                    return false;
            }
            return true;
        }));
        for (const auto& op : newWork)
            EXPECT_FALSE(op->isCancelled()) << c.mime << " " << c.itag;
    }
}

TEST(DownloadItem, CancelingConnectionsByKindOfRecord)
{
    using Slot = std::shared_ptr<UrlConnection> DownloadItem::*;
    // outcomes holds one entry per slot in this order: download, sound, audio, segment, sound
    // segment, subtitle info.
    const QList<Slot> fields { &DownloadItem::connectForDownload, &DownloadItem::connectForDownloadSound,
        &DownloadItem::connectForDownloadAudio, &DownloadItem::connectForDownloadSegment,
        &DownloadItem::connectForDownloadSoundSegment, &DownloadItem::connectGetInfoSubTrack };
    enum Outcome { Running, CancelledKept, CancelledCleared };
    struct Case
    {
        const char* name;
        const char* mime;
        const char* type;
        quint64 itag;
        bool rtmp;
        bool withSegment;
        QList<Outcome> outcomes; // in the order of fields
    };
    // Per the cases, a video record cancels and clears its download and segment connections, and a
    // DASH video also its sound ones. An audio record cancels but keeps its segment connection if
    // it has one, else its audio connection. In each non-RTMP case the subtitle-info connection is
    // cancelled and kept, and the RTMP record cancels nothing.
    const Case cases[] = {
        { "progressive video", "video/mp4", "mp4", 22, false, true,
            { CancelledCleared, Running, Running, CancelledCleared, Running, CancelledKept } },
        { "DASH video", "video/mp4", "mp4", 137, false, true,
            { CancelledCleared, CancelledCleared, Running, CancelledCleared, CancelledCleared, CancelledKept } },
        { "webm video is no audio record", "video/webm", "webm", 22, false, true,
            { CancelledCleared, Running, Running, CancelledCleared, Running, CancelledKept } },
        { "audio with a segment", "audio/mp4", "m4a", 140, false, true,
            { Running, Running, Running, CancelledKept, Running, CancelledKept } },
        { "audio without a segment", "", "mp3", 0, false, false,
            { Running, Running, CancelledKept, Running, Running, CancelledKept } },
        { "RTMP stream", "video/mp4", "flv", 0, true, true, { Running, Running, Running, Running, Running, Running } },
    };

    test::TestHttpServer server;
    // The route sends 16 of 4096 bytes and then stalls, so the connections stay running until
    // something cancels them.
    test::Reply stalled = test::Reply::ok(QByteArray(4096, 'x'));
    stalled.stallAfter = 16;
    server.route("/stall", stalled);
    ASSERT_TRUE(server.start());

    // Not reset between cases: waitForRequests is given the running total of connections opened so
    // far.
    int started = 0;
    for (const Case& c : cases) {
        DownloadItem item;
        item.mimeType = QString::fromUtf8(c.mime);
        item.resourceType = QString::fromUtf8(c.type);
        item.itag = c.itag;
        if (c.rtmp)
            item.rtmpInfo.insert(QStringLiteral("app"), QStringLiteral("live"));
        std::atomic<int> callbacksAfterCancel { 0 };
        bool cancelled = false;
        QList<std::shared_ptr<UrlConnection>> connections;
        for (Slot field : fields) {
            if (field == &DownloadItem::connectForDownloadSegment && !c.withSegment) {
                // A null entry keeps connections aligned with fields.
                connections.append(nullptr);
                continue;
            }
            UrlConnection::Callbacks callbacks;
            callbacks.didFinishLoading = [&] { callbacksAfterCancel += cancelled ? 1 : 0; };
            callbacks.didFailWithError = [&](const Error&) { callbacksAfterCancel += cancelled ? 1 : 0; };
            (item.*field) = UrlConnection::start(UrlRequest(server.url(QStringLiteral("/stall"))), callbacks);
            connections.append(item.*field);
            ++started;
        }
        // Waiting until the server has seen the requests means each connection is under way before
        // it is cancelled.
        ASSERT_TRUE(server.waitForRequests(started)) << c.name;

        item.cancelingAnyConnections();
        cancelled = true;
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (!connections.at(i))
                continue;
            const Outcome outcome = c.outcomes.at(i);
            EXPECT_EQ(connections.at(i)->isRunning(), outcome == Running) << c.name << " field " << i;
            // CancelledCleared means the member was set to null; CancelledKept leaves it holding
            // the cancelled connection.
            EXPECT_EQ(item.*(fields.at(i)) == nullptr, outcome == CancelledCleared) << c.name << " field " << i;
        }
        // Cancelling the ones left running ends their stalled requests before the next case.
        for (const auto& connection : connections) {
            if (connection)
                connection->cancel();
        }
        // Delivers anything already queued, so late callbacks are counted before the check.
        QCoreApplication::processEvents();
        EXPECT_EQ(callbacksAfterCancel.load(), 0) << c.name;
    }
    server.stop();
}

TEST(DownloadItem, PutResourceTitle)
{
    struct Case
    {
        const char* name;
        const char* extension;
        const char* pageTitle;
        const char* resourceUrl;
        bool rtmp;
        const char* title;
        const char* suggested;
    };
    // Per the cases, ordinary media with a page title gets the page title plus the name's
    // extension, or the given extension if the name has none. A transport-stream, flv or image
    // name, an RTMP record and a further video host's address keep the name. suggestedName keeps
    // the name, and an empty name becomes unknown.
    const Case cases[] = {
        { "clip.mp4", "", "Page", "https://cdn.example.com/clip.mp4", false, "Page.mp4", "clip.mp4" },
        { "clip", "m4a", "Page", "https://cdn.example.com/clip", false, "Page.m4a", "clip" },
        { "clip.mp4", "", "", "https://cdn.example.com/clip.mp4", false, "clip.mp4", "clip.mp4" },
        { "clip.ts", "", "Page", "https://cdn.example.com/clip.ts", false, "clip.ts", "clip.ts" },
        { "clip.flv", "", "Page", "https://cdn.example.com/clip.flv", false, "clip.flv", "clip.flv" },
        { "image.jpg", "", "Page", "https://cdn.example.com/image.jpg", false, "image.jpg", "image.jpg" },
        { "clip.mp4", "", "Page", "rtmp://stream.example.com/live", true, "clip.mp4", "clip.mp4" },
        { "clip.mp4", "", "Page", "https://www.facebook.com/someone/videos/123", false, "clip.mp4", "clip.mp4" },
        { "", "", "Page", "https://cdn.example.com/x", false, "unknown", "unknown" },
        { "", "mp4", "Page", "https://cdn.example.com/x", false, "Page.mp4", "unknown" },
    };
    for (const Case& c : cases) {
        auto page = DownloadRootItem::create();
        page->pageTitle = QString::fromUtf8(c.pageTitle);
        auto item = DownloadItem::create();
        item->parent = page;
        item->resourceUrl = QString::fromUtf8(c.resourceUrl);
        if (c.rtmp)
            item->rtmpInfo.insert(QStringLiteral("app"), QStringLiteral("live"));
        item->putResourceTitle(QString::fromUtf8(c.name), QString::fromUtf8(c.extension));
        EXPECT_EQ(item->resourceTitle, QString::fromUtf8(c.title)) << c.name << " " << c.resourceUrl;
        EXPECT_EQ(item->suggestedName, QString::fromUtf8(c.suggested)) << c.name << " " << c.resourceUrl;
    }
}

TEST(DownloadItem, TitlesAndFoldersFollowTheTree)
{
    Tree tree;
    tree.page->loadingFolderPath = QStringLiteral("/home/u/Downloads/Reelwright");
    auto format = tree.addFormat(QStringLiteral("video/mp4"), 22);
    // Set on the format to show the getters read the root page rather than the record itself.
    format->pageTitle = QStringLiteral("own title, never consulted");

    // A format reaches the page through its container, two parent links up.
    EXPECT_EQ(format->getRootItem(), tree.page);
    EXPECT_EQ(tree.container->getRootItem(), tree.page);
    EXPECT_EQ(format->getPageUrl(), tree.page->pageUrl);
    EXPECT_EQ(format->getPageTitle(), QStringLiteral("Page title"));
    EXPECT_EQ(format->getPathToFolderOfDownloads(), tree.page->loadingFolderPath);

    // A Flash component sits three levels down; the page is out of reach.
    auto component = DownloadItem::create();
    component->parent = format;
    EXPECT_FALSE(component->getRootItem());

    // A restored record finds its folder through its package, but only through one that lies in the
    // downloads folder of the preferences; otherwise that downloads folder is its folder. A reset (a restart
    // from nothing) removes the package but keeps its folder.
    QTemporaryDir temp;
    UserDefaults store(temp.filePath(QStringLiteral("defaults.json")));
    RWUserDefaults::useStore(&store);
    const QString downloads = temp.filePath(QStringLiteral("Videos"));
    RWUserDefaults::setCurrentUserPreferences(QVariantMap { { RWUserDefaults::kPathToDownloadsFolderKey, downloads } });
    // A record with no parent has no page address, and its folder is the downloads folder of the
    // preferences until a package says otherwise.
    DownloadItem restored;
    EXPECT_TRUE(restored.getPageUrl().isEmpty());
    EXPECT_EQ(restored.getPathToFolderOfDownloads(), downloads);
    restored.setPackage(downloads + QStringLiteral("/Page/Title.mp4.rw"));
    // The folder is the package's parent directory when the package lies under the downloads
    // folder.
    EXPECT_EQ(restored.getPathToFolderOfDownloads(), downloads + QStringLiteral("/Page"));
    restored.restoreInactiveState();
    EXPECT_TRUE(restored.pathToPackageOfDownload.isEmpty());
    EXPECT_EQ(restored.getPathToFolderOfDownloads(), downloads + QStringLiteral("/Page"));
    DownloadItem outside;
    outside.setPackage(QStringLiteral("/home/u/Thesis.rw"));
    EXPECT_EQ(outside.getPathToFolderOfDownloads(), downloads);
    outside.restoreInactiveState();
    EXPECT_EQ(outside.getPathToFolderOfDownloads(), downloads);
    // Its own package, wherever the user chose to save, names its folder, also after a reset.
    DownloadItem chosen;
    const QString chosenFolder = temp.filePath(QStringLiteral("Chosen/Page"));
    ASSERT_TRUE(giveOwnPackage(chosen, chosenFolder + QStringLiteral("/Title.mp4.rw")));
    EXPECT_EQ(chosen.getPathToFolderOfDownloads(), chosenFolder);
    chosen.restoreInactiveState();
    EXPECT_EQ(chosen.getPathToFolderOfDownloads(), chosenFolder);
    RWUserDefaults::useStore(nullptr);

    restored.pathToSavedFile = QStringLiteral("/v.mp4");
    EXPECT_EQ(restored.getPathToSavedFileForItem(), QStringLiteral("/v.mp4"));
    // The saved audio file, once set, is preferred over the saved video file.
    restored.pathToSavedAudioFile = QStringLiteral("/v.mp3");
    EXPECT_EQ(restored.getPathToSavedFileForItem(), QStringLiteral("/v.mp3"));
}

TEST(DownloadItem, ResourceTitleFallbacks)
{
    struct Case
    {
        const char* name;
        bool withPage;
        const char* pageTitle;
        const char* resourceTitle;
        const char* resourceUrl;
        const char* expected;
    };
    // The fallback order starts with the record's own title without its last extension
    // (Clip.final.mp4 gives Clip.final), except a name that is only an extension. Next come the
    // page title, then the last path piece of the address without extension or query, then
    // unknown.
    const Case cases[] = {
        { "own title without extension", true, "Page", "Clip.final.mp4", "https://e.com/a.mp4", "Clip.final" },
        { "restored record keeps its name", false, "", "Saved title.mp4", "", "Saved title" },
        { "a hidden-file-like name keeps its dot", false, "", ".mp4", "", ".mp4" },
        { "page title next", true, "Page", "", "https://e.com/a.mp4", "Page" },
        { "then the address", true, "", "", "https://e.com/dir/video.webm?x=1", "video" },
        { "address without a page", false, "", "", "https://e.com/dir/video.webm", "video" },
        { "unknown last", true, "", "", "", "unknown" },
        { "unknown without anything", false, "", "", "", "unknown" },
    };
    for (const Case& c : cases) {
        auto page = DownloadRootItem::create();
        page->pageTitle = QString::fromUtf8(c.pageTitle);
        auto item = DownloadItem::create();
        if (c.withPage)
            item->parent = page;
        item->resourceTitle = QString::fromUtf8(c.resourceTitle);
        item->resourceUrl = QString::fromUtf8(c.resourceUrl);
        EXPECT_EQ(item->getResourceTitle(), QString::fromUtf8(c.expected)) << c.name;
    }
}

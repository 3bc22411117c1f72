/*
 * Tests LinkSearch, which turns extracted media links into download entries under a container,
 * runs searches on the first, second and third sites, handles their progress reports, and
 * refreshes the links of existing download items. The fixture installs a fresh user-defaults store
 * and fake services, views and engine that only record what the controller asks of them, along
 * with a fake link site. Each test drives the controller, waits with waitUntil for background
 * work, and then inspects the recorded calls, the notifications received and the entries built.
 * drainMainQueue flushes work queued for the main thread before a test asserts that something did
 * not happen. TearDown abandons both extractors and clears each global that SetUp or a test
 * installed.
 */
#include "extraction/LinkSearch.h"

#include "extraction/GenericExtractor.h"

#include "extraction/YoutubeExtractor.h"
#include "model/ApplicationServices.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/ListOfProcessedURLs.h"
#include "model/RWUserDefaults.h"
#include "platform/Alerts.h"
#include "platform/HostMap.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include "FakeLinkResolver.h"
#include "support/FakeAlerts.h"
#include "support/LogCapture.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <condition_variable>
#include <mutex>
#include <semaphore>

using namespace rw;
using rw::test::RecordingAlerts;
using rw::test::Reply;
using rw::test::TestHttpServer;
using rw::test::waitUntil;

namespace {

// The single-video page most tests use; newContainer pairs it with the video ID "abc123", which is
// the same ID as in its query.
const QString kWatch = QStringLiteral("https://www.youtube.com/watch?v=abc123");

// Application services that do nothing except record what the controller asks for. Error alerts
// and interrupted pages are kept for later assertions, both confirmation overloads answer 1000,
// and the active-download count is whatever a test stores in active.
class FakeServices : public ApplicationServices
{
public:
    DownloadsList& downloads() override { return list; }
    // SingleVideoSearchListsTheVideoAndOpensItsView checks that this string reaches the fake
    // site's cookies.
    QString cookieString() const override { return QStringLiteral("SID=secret"); }
    QString journalPath() const override { return {}; }
    quint64 currentlyNumberOfActive() const override { return active; }
    void cancelOfConnectionAndSavingForItem(const std::shared_ptr<DownloadItem>&) override { }
    void terminateTaskForDownloadItem(const std::shared_ptr<DownloadItem>&) override { }
    void registerConverterTask(QProcess*) override { }
    void unregisterConverterTask(QProcess*) override { }
    void appendSavedItemInUserDefaults(const std::shared_ptr<DownloadItem>&) override { }
    void updateDownloadsListInUserDefaults() override { }
    // Besides recording the page, this sets the page's state to idle. That is why
    // LostNetworkAlertsOncePerPageAndInterruptsIt sees PlaylistProcessingIdle after the controller
    // interrupts a playlist.
    void interruptOfProcessingPlaylistOrLinkForRoot(const std::shared_ptr<DownloadRootItem>& page) override
    {
        interrupted.append(page);
        page->stateProcessingPlaylist = PlaylistProcessingIdle;
    }
    void deliverNoticeWithInfo(const QVariantMap&) override { }
    int showAlertConfirmation(const QString&, const QString&, const QString&, const QString&) override { return 1000; }
    int showAlertConfirmation(const QString&, const QString&) override { return 1000; }
    // Each alert is stored as a two-element list of message and info; tests compare the first
    // element with the expected message.
    void showAlertAboutError(const QString& message, const QString& info) override
    {
        errorAlerts.append({ message, info });
    }
    // Sizes become plain digits, so any size text the controller builds does not depend on locale
    // or units.
    QString stringFromSize(qint64 size) const override { return QString::number(size); }

    DownloadsList list;
    // Read back through currentlyNumberOfActive; the refresh cases set it to choose between
    // resuming, launching and queueing.
    quint64 active = 0;
    QList<QStringList> errorAlerts;
    QList<std::shared_ptr<DownloadRootItem>> interrupted;
};

// Window callbacks that only record. Three of them also append the request ID they were given to
// requests, in call order, so a test can check which request each answer named.
class FakeViews : public MainWindowViews
{
public:
    void loadingReqestedUrl(const QString& address, quint64 request) override
    {
        opened.append(address);
        requests.append(request);
    }
    void goToViewForLoadingSpecificVideo(const std::shared_ptr<DownloadItem>& container, quint64 request) override
    {
        shownVideos.append(container);
        requests.append(request);
    }
    // Tests set viewType to ViewTypeAdvanced to make the controller take its advanced-view path;
    // otherwise it stays at ViewTypeStart.
    int decideTypeCurrentView() const override { return viewType; }
    void defineArrayOfFilteredResourcesWithRoot(const std::shared_ptr<DownloadRootItem>& page) override
    {
        filteredPages.append(page);
    }
    void refreshTableForDownloadItem(const std::shared_ptr<ModelNode>& node) override { refreshedRows.append(node); }
    void videoPageGaveNoLinks(const QString& page, quint64 request) override
    {
        gaveNothing.append(page);
        requests.append(request);
    }

    int viewType = ViewTypeStart;
    QStringList opened;
    QStringList gaveNothing;
    QList<quint64> requests; // the request each answer named
    QList<std::shared_ptr<DownloadItem>> shownVideos;
    QList<std::shared_ptr<DownloadRootItem>> filteredPages;
    QList<std::shared_ptr<ModelNode>> refreshedRows;
};

// Download engine whose methods each append one word to calls. The refresh tests compare that
// sequence, for example { "scan" } when only the queue scan ran.
class FakeEngine : public DownloadEngineControl
{
public:
    void suspendDownloadForItem(const std::shared_ptr<DownloadItem>&) override
    {
        calls.append(QStringLiteral("suspend"));
    }
    void resumeDownloadForItem(const std::shared_ptr<DownloadItem>&) override
    {
        calls.append(QStringLiteral("resume"));
    }
    void launchingDownloadOfResource(const std::shared_ptr<DownloadItem>&) override
    {
        calls.append(QStringLiteral("launch"));
    }
    void startDownloadOfNextItem() override { calls.append(QStringLiteral("scan")); }
    QStringList calls;
};

// A first-site link; a stated length keeps the builder from probing anything.
MediaLink ytLink(qint64 itag, const QString& format, const QString& mimeType, qint64 resolution, qint64 fps = 30,
    const QString& url = {})
{
    MediaLink link;
    link.itag = itag;
    link.format = format;
    // A codecs parameter is appended so that EntriesAreTitledSizedAndWired can check that entries
    // keep only the part before ';'.
    link.mimeType = mimeType + QStringLiteral("; codecs=\"x\"");
    link.resolution = resolution;
    link.fps = fps;
    // Without an explicit URL, the link states its length as 1000 plus the itag. For example, itag
    // 137 gives clen=1137, which the test expects as the entry's total size without any network
    // probe.
    link.url = !url.isEmpty() ? url
                              : QStringLiteral("https://r1.googlevideo.com/videoplayback?itag=%1&clen=%2&expire=1")
                                    .arg(itag)
                                    .arg(1000 + itag);
    return link;
}

MediaLink mp4(qint64 itag, qint64 resolution, qint64 fps = 30)
{
    // Wrapper for a video link with mp4 format and a video/mp4 MIME type.
    return ytLink(itag, QStringLiteral("mp4"), QStringLiteral("video/mp4"), resolution, fps);
}
MediaLink webm(qint64 itag, qint64 resolution, qint64 fps = 30)
{
    // Wrapper for a video link with webm format and a video/webm MIME type.
    return ytLink(itag, QStringLiteral("webm"), QStringLiteral("video/webm"), resolution, fps);
}
MediaLink sound(qint64 itag, const QString& format = QStringLiteral("m4a"))
{
    // Sound links have resolution and fps 0. Only the format "webm" gets audio/webm; any other
    // format, including the default m4a, gets audio/mp4.
    return ytLink(itag, format,
        format == QLatin1String("webm") ? QStringLiteral("audio/webm") : QStringLiteral("audio/mp4"), 0, 0);
}

QStringList entries(const std::shared_ptr<DownloadItem>& container)
{
    // Lists the container's entries as "resourceType/itag" keys in list order, for example
    // "mp3/18" followed by "mp4/18".
    QStringList out;
    for (const auto& item : container->linksDownloadingVideos)
        out.append(QStringLiteral("%1/%2").arg(item->resourceType).arg(item->itag.load()));
    return out;
}

std::shared_ptr<DownloadItem> entry(const std::shared_ptr<DownloadItem>& container, const QString& key)
{
    // Returns the first entry with the key, or nullptr if there is none. When keys repeat, such as
    // two "mp4/18", only the first entry can be reached.
    for (const auto& item : container->linksDownloadingVideos) {
        if (QStringLiteral("%1/%2").arg(item->resourceType).arg(item->itag.load()) == key)
            return item;
    }
    return nullptr;
}

// Runs everything already queued on the main thread (and what that queues in turn, one round deep).
void drainMainQueue()
{
    bool done = false;
    // The outer task runs after everything already queued and then queues the inner task, so done
    // becomes true only after that earlier work and whatever it queued ahead of the inner task.
    dispatchToMain([&done] { dispatchToMain([&done] { done = true; }); });
    waitUntil([&done] { return done; });
}

VideoLinksProgress progressOf(const QString& pageUrl, qint64 total, qint64 current, qint64 skipped)
{
    // Builds a report for pageUrl: totalOfUrls pages in all, the report at page current, and
    // skipped pages without links. For example, progressOf(url, 3, 2, 1) means page 2 of 3 with
    // one skipped so far.
    VideoLinksProgress progress;
    progress.pageUrl = pageUrl;
    progress.totalOfUrls = total;
    progress.currentUrlsNum = current;
    progress.skippedUrlsNum = skipped;
    return progress;
}

// Each test gets a new fixture, so the fakes, the store folder and the controller never carry
// state from one test into the next.
class LinkSearchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The shared list of processed pages is cleared first; otherwise a page listed by an
        // earlier test would count as already extracted and skip the search.
        ListOfProcessedURLs::sharedInstance().listOfPagesURLs.clear();
        ASSERT_TRUE(folder.isValid());
        // The defaults file lives in the temporary folder, so every test reads and writes its own
        // store.
        store = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("defaults.json")));
        RWUserDefaults::useStore(store.get());
        ApplicationServices::install(&services);
        Alerts::install(alerts);
        // The views and engine are wired in before any search starts, because the controller
        // reports through these pointers.
        controller.views = &views;
        controller.engine = &engine;
        // The returned fake site is kept so tests can load answers into it and read which
        // addresses it was asked for.
        site = test::installFakeSite();
        // These three observers count table reloads, collect each item whose data changed, and
        // collect every "received" value from the loading-bar notifications.
        NotificationCenter::defaultCenter().addObserver(
            this, QStringLiteral("ReloadTableInAdvancedMode"), nullptr, [this](const Notification&) { ++reloads; });
        NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("ChangeDataForDownloadItem"), nullptr,
            [this](const Notification& note) { changed.append(note.objectAs<DownloadItem>()); });
        NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("ChangingProgressViewOfLoading"), nullptr,
            [this](const Notification& note) { progressReports.append(note.userInfo.value("received").toLongLong()); });
    }
    void TearDown() override
    {
        // Both extractors are abandoned before the fakes they report to are destroyed with the
        // fixture; either may be null if no search or refresh ran.
        for (const auto& extractor : { controller.youtubeExtractor, controller.youtubeLinkUpdater })
            if (extractor)
                extractor->abandon();
        NotificationCenter::defaultCenter().removeObserver(this);
        setLinkResolverFactory({});
        Alerts::install(nullptr);
        ApplicationServices::install(nullptr);
        RWUserDefaults::useStore(nullptr);
        // An empty string clears any host redirect a test set for its local server.
        HostMap::setForTesting(QString());
        ListOfProcessedURLs::sharedInstance().listOfPagesURLs.clear();
    }

    std::shared_ptr<DownloadItem> newContainer(const QString& title = QStringLiteral("Clip"))
    {
        // The container is built through createVideoDownloadItem, the same call the search path
        // uses, so its title is cleaned in the same way.
        VideoGeneralInfo info;
        info.title = title;
        info.videoID = QStringLiteral("abc123");
        return controller.createVideoDownloadItem(kWatch, info);
    }

    // QTemporaryDir deletes itself and the defaults file when the fixture is destroyed.
    QTemporaryDir folder;
    std::unique_ptr<UserDefaults> store;
    FakeServices services;
    FakeViews views;
    FakeEngine engine;
    std::shared_ptr<RecordingAlerts> alerts = std::make_shared<RecordingAlerts>();
    std::shared_ptr<test::FakeSite> site;
    // Declared after the fakes, so by C++ member order the controller is destroyed before the
    // services, views and engine it points to.
    LinkSearch controller;
    int reloads = 0;
    QList<std::shared_ptr<DownloadItem>> changed;
    QList<qint64> progressReports;
};

// ---------------------------------------------------------------------------------------------------------
// Building the offered entries

struct OrderCase
{
    // Shown by SCOPED_TRACE when a case fails.
    const char* name;
    QList<MediaLink> links;
    // The keys entries() should return, in order.
    QStringList expected;
};

TEST_F(LinkSearchTest, OfferedEntriesFollowTheCompanionAndDuplicateRules)
{
    // Tracing the first case: mp4 18 at 360 lines gives an mp3 companion and then its mp4. mp4 264
    // at 1440 stands alone. webm 271 at 1440 gives mkv/271 before webm/271, and sound 140 gives
    // m4a/140. In the second case, the later mp4 264 removes webm/271 but keeps mkv/271.
    const OrderCase cases[] = {
        { "companions before their sources", { mp4(18, 360), mp4(264, 1440), webm(271, 1440), sound(140) },
            { "mp3/18", "mp4/18", "mp4/264", "mkv/271", "webm/271", "m4a/140" } },
        { "a later mp4 removes the listed webm of equal resolution and fps, its mkv stays",
            { mp4(18, 360), webm(271, 1440), mp4(264, 1440), sound(140) },
            { "mp3/18", "mp4/18", "mkv/271", "mp4/264", "m4a/140" } },
        { "webm below itag 249 is never offered",
            { webm(243, 360), sound(171, "webm"), sound(249, "webm"), webm(248, 1080) }, { "webm/249" } },
        { "mkv needs more than 1080 lines", { webm(303, 1080, 60) }, { "webm/303" } },
        { "equal mp4: the higher itag second is dropped", { mp4(22, 720), mp4(136, 720) }, { "mp4/22" } },
        { "equal mp4: the higher itag first, both stay", { mp4(136, 720), mp4(22, 720) }, { "mp4/136", "mp4/22" } },
        { "other fps is no duplicate", { mp4(22, 720, 30), mp4(298, 720, 60) }, { "mp4/22", "mp4/298" } },
        { "exactly one mp3 companion", { mp4(18, 360), mp4(18, 360) }, { "mp3/18", "mp4/18", "mp4/18" } },
        { "an mp4 of 394 or more adds no mkv beside a listed mkv of its resolution",
            { webm(271, 1440), mp4(400, 1440) }, { "mkv/271", "mp4/400" } },
        { "an mp4 of 394 or more gets its own mkv", { mp4(400, 1440) }, { "mkv/400", "mp4/400" } },
    };
    // Each case uses a new container, so entries from earlier cases never count as duplicates.
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto container = newContainer();
        controller.addedDownloadsLinks(c.links, container);
        EXPECT_EQ(entries(container), c.expected);
    }
}

TEST_F(LinkSearchTest, EntriesAreTitledSizedAndWired)
{
    VideoGeneralInfo info;
    info.title = QStringLiteral("Talk: a/b, c.d %1");
    info.videoID = QStringLiteral("abc123");
    const auto container = controller.createVideoDownloadItem(kWatch, info);
    // By this expectation, ':', '/' and ',' become spaces and '.' becomes '_'. So "Talk: a/b, c.d"
    // turns into "Talk  a b  c_d", and "%1" stays literal.
    EXPECT_EQ(container->pageTitle, QStringLiteral("Talk  a b  c_d %1"));
    EXPECT_TRUE(container->isVideoLinks());

    MediaLink segmentedSound = sound(251, QStringLiteral("webm"));
    segmentedSound.segments
        = QStringList { QStringLiteral("https://s.example/a0"), QStringLiteral("https://s.example/a1") };
    MediaLink segmentedVideo = webm(272, 2160, 60);
    segmentedVideo.url += QStringLiteral("&x=1"); // clen is still stated, so nothing is probed
    segmentedVideo.segments = QStringList { QStringLiteral("https://s.example/v0") };
    // Six links go in, but eight entries are expected, because mp4 18 adds an mp3 companion and
    // webm 272 at 2160 lines adds an mkv.
    controller.addedDownloadsLinks(
        { mp4(18, 360), mp4(137, 1080, 60), mp4(84, 720), sound(140), segmentedVideo, segmentedSound }, container);

    const QString title = container->pageTitle;
    struct Expected
    {
        const char* key;
        QString resourceTitle;
        QString filter;
        quint64 audioBitrate;
    };
    // Note the expected spacing: "(360p)" follows the title directly, while the other resolution
    // suffixes begin with a space.
    const Expected expected[] = {
        { "mp3/18", title + ".mp3", "audio", 256 },
        { "mp4/18", title + "(360p).mp4", "video", 0 },
        { "mp4/137", title + " (1080p 60fps).mp4", "video", 0 },
        { "mp4/84", title + " (720p 3D).mp4", "video", 0 },
        { "m4a/140", title + ".m4a", "audio", 128 },
        { "mkv/272", title + " (2160p 60fps).mkv", "video", 0 },
        { "webm/272", title + " (2160p 60fps).webm", "video", 0 },
        { "webm/251", title + ".webm", "audio", 160 },
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.key);
        const auto item = entry(container, QString::fromLatin1(e.key));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->resourceTitle, e.resourceTitle);
        EXPECT_EQ(item->filter, e.filter);
        EXPECT_EQ(item->audioBitrate.load(), e.audioBitrate);
        EXPECT_EQ(item->pageUrl, kWatch);
        EXPECT_FALSE(item->mimeType.contains(QLatin1Char(';')));
    }

    const auto video137 = entry(container, QStringLiteral("mp4/137"));
    // 1137 is the clen that ytLink wrote into the URL for itag 137, so both the total and the
    // expected size come from the URL.
    EXPECT_EQ(video137->totalExpectedBytes.load(), 1137);
    EXPECT_EQ(video137->expectedBytes.load(), 1137);
    EXPECT_EQ(video137->fps.load(), 60u);
    // The DASH video carries its sound: the mp4 sound for mp4, the webm sound (segments too) for webm.
    EXPECT_EQ(video137->urlSoundItem, sound(140).url);
    // 1140 is the clen of sound(140), which the video takes as the size of its sound.
    EXPECT_EQ(video137->totalExpectedBytesOfSound.load(), 1140);
    const auto video272 = entry(container, QStringLiteral("webm/272"));
    EXPECT_EQ(video272->urlSoundItem, segmentedSound.url);
    EXPECT_EQ(video272->urlOfSoundSegments, segmentedSound.segments);
    // The mkv companion carries the segments of the webm video it was built from.
    EXPECT_EQ(entry(container, QStringLiteral("mkv/272"))->urlOfSegments, segmentedVideo.segments);

    // The share of the loading bar grows to 100 with the links.
    ASSERT_FALSE(progressReports.isEmpty());
    EXPECT_EQ(progressReports.last(), 100);
    // A sorted sequence means the reported share never moved backwards while links were added.
    EXPECT_TRUE(std::is_sorted(progressReports.cbegin(), progressReports.cend()));
}

TEST_F(LinkSearchTest, AudioBitRatesFollowTheItag)
{
    // Each pair gives an input itag and the expected bitrate. Itag 256 expects 0.
    const std::pair<qint64, quint64> table[]
        = { { 139, 48 }, { 249, 50 }, { 250, 70 }, { 140, 128 }, { 171, 128 }, { 251, 160 }, { 141, 256 }, { 256, 0 } };
    for (const auto& [itag, bitrate] : table) {
        SCOPED_TRACE(itag);
        const auto container = newContainer();
        controller.addedDownloadsLinks({ sound(itag) }, container);
        // A sound link makes exactly one entry, with no companion, so first() is the sound itself.
        ASSERT_EQ(container->linksDownloadingVideos.size(), 1);
        EXPECT_EQ(container->linksDownloadingVideos.first()->audioBitrate.load(), bitrate);
    }
}

TEST_F(LinkSearchTest, SizesWithoutLengthArriveLaterOffTheMainThread)
{
    // A local HTTP server serves the segments and the progressive stream that have no stated
    // length.
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    std::mutex mutex;
    std::condition_variable released;
    // Set under the mutex by the test to let the /seg/0 handler answer.
    bool open = false;
    // The first segment's answer waits for the test: a probe on the main thread would hold the builder here.
    server.route("/seg/0", [&](const test::Request&) {
        std::unique_lock lock(mutex);
        // The wait is capped at ten seconds, so a failing test cannot hold the server thread
        // forever.
        released.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
        return Reply::ok(QByteArray(100, 'a'));
    });
    for (const char* path : { "/seg/1", "/seg/2", "/seg/3" })
        server.route(path, Reply::ok(QByteArray(1000, 'b')));
    // The progressive stream is 4000 bytes; its probed size is expected on both the mp4 and the
    // mp3 entry.
    server.route("/progressive/18", Reply::ok(QByteArray(4000, 'c')));

    MediaLink segmented = webm(271, 1440);
    // No route is added for this URL and it states no clen, so the video's size has to come from
    // its four segments.
    segmented.url = server.url(QStringLiteral("/stream/271")).toString();
    for (int i = 0; i < 4; ++i)
        segmented.segments.append(server.url(QStringLiteral("/seg/%1").arg(i)).toString());
    MediaLink progressive = mp4(18, 360);
    progressive.url = server.url(QStringLiteral("/progressive/18")).toString();
    const auto container = newContainer();
    // This call returns while /seg/0 is still held; the -1 checks below show that building the
    // entries did not wait for the sizes.
    controller.addedDownloadsLinks({ progressive, segmented, sound(251, QStringLiteral("webm")) }, container);

    const auto video = entry(container, QStringLiteral("webm/271"));
    const auto mkv = entry(container, QStringLiteral("mkv/271"));
    const auto mp3 = entry(container, QStringLiteral("mp3/18"));
    const auto video18 = entry(container, QStringLiteral("mp4/18"));
    ASSERT_TRUE(video && mkv && mp3 && video18);
    // -1 is the size of an entry whose length is not yet known.
    EXPECT_EQ(video->totalExpectedBytes.load(), -1);
    EXPECT_EQ(mkv->totalExpectedBytes.load(), -1);
    {
        std::lock_guard lock(mutex);
        open = true;
    }
    released.notify_all();

    // After the release, the size is the sum of the segments: 100 + 3 × 1000 = 3100.
    ASSERT_TRUE(waitUntil([&] { return video->totalExpectedBytes.load() != -1; }));
    EXPECT_EQ(video->totalExpectedBytes.load(), 100 + 3 * 1000);
    EXPECT_EQ(video->expectedBytes.load(), video->totalExpectedBytes.load());
    EXPECT_EQ(mkv->totalExpectedBytes.load(), video->totalExpectedBytes.load());
    // Filling in the size posted ChangeDataForDownloadItem for the video.
    EXPECT_TRUE(changed.contains(video));
    // The progressive stream is probed by HEAD; its mp3 companion takes the same size.
    ASSERT_TRUE(waitUntil([&] { return mp3->totalExpectedBytes.load() != -1; }));
    EXPECT_EQ(video18->totalExpectedBytes.load(), 4000);
    EXPECT_EQ(mp3->totalExpectedBytes.load(), 4000);
    // The webm sound still has its stated clen: 1000 + 251 = 1251.
    EXPECT_EQ(video->totalExpectedBytesOfSound.load(), 1251);
    server.stop();
}

// ---------------------------------------------------------------------------------------------------------
// First-site search and its report handler

TEST_F(LinkSearchTest, SingleVideoSearchListsTheVideoAndOpensItsView)
{
    // The fake site answers the watch page with a resolved title and two links.
    site->videos.insert(kWatch, test::resolvedPage(QStringLiteral("Clip"), { mp4(18, 360), sound(140) }));
    // The answer names the window's request the search was started for, even when another began meanwhile.
    controller.requestId = 7;
    controller.searchLinksForDownloadingFromYoutube(kWatch, ExtractionModeSimple);
    controller.requestId = 8;
    ASSERT_TRUE(waitUntil([&] { return !views.shownVideos.isEmpty(); }));
    // Only 7 was recorded, although requestId was 8 by the time the answer arrived.
    EXPECT_EQ(views.requests, QList<quint64> { 7 });

    const auto page = ListOfProcessedURLs::sharedInstance().fetchRootItemByURL(kWatch);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->allResources.size(), 1);
    const auto container = page->allResources.first();
    EXPECT_EQ(views.shownVideos.first(), container);
    EXPECT_EQ(container->videoID, QStringLiteral("abc123"));
    EXPECT_EQ(container->pageUrl, kWatch);
    EXPECT_EQ(page->pageTitle, QStringLiteral("Clip"));
    // Two links give three entries: the mp3 companion, the mp4 and the m4a.
    EXPECT_EQ(entries(container), QStringList({ "mp3/18", "mp4/18", "m4a/140" }));
    EXPECT_TRUE(site->cookies().contains(QStringLiteral("SID=secret")));
    // The page gave links, so nothing was sent to the web view.
    EXPECT_TRUE(views.opened.isEmpty());

    // A page already listed is not extracted again.
    controller.searchLinksForDownloadingFromYoutube(kWatch, ExtractionModeSimple);
    // The second search would dispatch its work to the main thread, so the queue is drained before
    // the call count is checked.
    drainMainQueue();
    EXPECT_EQ(site->calledVideos().size(), 1);
}

TEST_F(LinkSearchTest, PlaylistWhoseLastEntryFailsStillEndsWithTheSkippedAlert)
{
    const QString playlist = QStringLiteral("https://www.youtube.com/playlist?list=PL1");
    views.viewType = ViewTypeAdvanced;
    // Ten watch pages. Page 4 is refused with an error, page 9 has no answer at all, and the other
    // eight resolve to one mp4 each.
    PlaylistLinks links { playlist, {} };
    for (int i = 0; i < 10; ++i) {
        const QString address = QStringLiteral("https://www.youtube.com/watch?v=vid%1").arg(i);
        links.urls.append(address);
        ExtractionResult refused;
        refused.error = QVariantMap { { "description", "Private video" }, { "reason", "" } };
        if (i == 4)
            site->videos.insert(address, refused);
        else if (i != 9) // the last one gives nothing at all
            site->videos.insert(address, test::resolvedPage(QStringLiteral("Video %1").arg(i), { mp4(18, 360) }));
    }
    site->playlists.insert(playlist, links);
    // The playlist's root item is created before the search, as the window does when it loads the
    // page.
    GenericExtractor::fetchDownloadRootItem(playlist);

    controller.searchLinksForDownloadingFromYoutube(playlist, ExtractionModeAdvanced);
    // The skipped-videos alert comes only after the last page, so seeing it means the playlist has
    // finished.
    ASSERT_TRUE(waitUntil([&] { return !alerts->requests.isEmpty(); }));
    drainMainQueue();

    const auto page = ListOfProcessedURLs::sharedInstance().fetchRootItemByURL(playlist);
    EXPECT_EQ(page->stateProcessingPlaylist.load(), PlaylistProcessingIdle);
    // The counter reaches 10 even though the last page failed.
    EXPECT_EQ(page->numberOfCurrentLinkInPlaylist.load(), 10u);
    // 10 pages minus the refused one and the unanswered one leave 8 resources, and they stay in
    // playlist order.
    EXPECT_EQ(page->allResources.size(), 8);
    EXPECT_EQ(page->allResources.first()->pageUrl, QStringLiteral("https://www.youtube.com/watch?v=vid0"));
    ASSERT_EQ(alerts->requests.size(), 1);
    EXPECT_EQ(alerts->requests.first().message, QStringLiteral("Some videos can't be downloaded"));
    EXPECT_EQ(alerts->requests.first().informativeText,
        QStringLiteral("2 of 10 videos have no download links and were skipped."));
    EXPECT_TRUE(views.opened.isEmpty());
}

TEST_F(LinkSearchTest, ANilAnswerEndsThePageLoadingBarOfASingleVideoOnly)
{
    const auto single = GenericExtractor::fetchDownloadRootItem(kWatch);
    // Neither a report nor an error: the controller sees a nil answer.
    controller.handleYoutubeLinksProgress(single, ExtractionModeSimple, std::nullopt, std::nullopt);
    // The single video's loading bar is completed with one report of 100.
    EXPECT_EQ(progressReports, QList<qint64> { 100 });

    const auto playlist
        = GenericExtractor::fetchDownloadRootItem(QStringLiteral("https://www.youtube.com/playlist?list=PL9"));
    playlist->asPlaylist = true;
    controller.handleYoutubeLinksProgress(playlist, ExtractionModeAdvanced, std::nullopt, std::nullopt);
    // The playlist's nil answer adds no report, so the list still holds only the single video's
    // 100.
    EXPECT_EQ(progressReports, QList<qint64> { 100 });
    EXPECT_TRUE(views.opened.isEmpty());
}

TEST_F(LinkSearchTest, ReportsThatChangeNothing)
{
    const auto page = GenericExtractor::fetchDownloadRootItem(kWatch);
    // A canceled report that still carries links for the page.
    VideoLinksProgress canceled = progressOf(kWatch, 1, 1, 0);
    canceled.isCanceled = true;
    canceled.videoLinks = QMap<QString, ExtractionResult> { { kWatch, test::resolvedPage("Clip", { mp4(18, 360) }) } };
    canceled.lastAddedURL = kWatch;
    controller.handleYoutubeLinksProgress(page, ExtractionModeSimple, canceled, std::nullopt);
    // After that come a report with no progress and no error, and then a default-built report. The
    // checks below show that none of the three added resources or views.
    controller.handleYoutubeLinksProgress(page, ExtractionModeSimple, std::nullopt, std::nullopt);
    controller.handleYoutubeLinksProgress(page, ExtractionModeSimple, VideoLinksProgress {}, std::nullopt);

    // A page without links opens in the web view, except the one the user entered last: the advanced view
    // already shows it, and the one-video view that waits for it is told that nothing came.
    controller.lastEnteredUrl = kWatch;
    // In advanced mode, a report for the last-entered page with one skipped URL out of one calls
    // nothing on the views.
    controller.handleYoutubeLinksProgress(page, ExtractionModeAdvanced, progressOf(kWatch, 1, 1, 1), std::nullopt);
    drainMainQueue();
    EXPECT_TRUE(views.gaveNothing.isEmpty());
    // The same report in simple mode tells the waiting one-video view that nothing came, and so
    // does the offline report below; that gives the two entries in gaveNothing.
    controller.handleYoutubeLinksProgress(page, ExtractionModeSimple, progressOf(kWatch, 1, 1, 1), std::nullopt);
    VideoLinksProgress offline;
    offline.pageUrl = kWatch;
    offline.networkUnavailable = true;
    controller.handleYoutubeLinksProgress(page, ExtractionModeSimple, offline, std::nullopt);
    drainMainQueue();
    EXPECT_EQ(views.gaveNothing, QStringList({ kWatch, kWatch }));
    EXPECT_TRUE(page->allResources.isEmpty());
    EXPECT_TRUE(views.opened.isEmpty());
    EXPECT_TRUE(views.shownVideos.isEmpty());
    EXPECT_EQ(reloads, 0);

    // Once a different page is the last entered, the same empty report opens kWatch in the web
    // view.
    controller.lastEnteredUrl = QStringLiteral("https://example.com/");
    controller.handleYoutubeLinksProgress(page, ExtractionModeSimple, progressOf(kWatch, 1, 1, 1), std::nullopt);
    drainMainQueue();
    EXPECT_EQ(views.opened, QStringList({ kWatch }));
}

TEST_F(LinkSearchTest, ErrorsOpenASingleVideoOnceAndOnlyCountAPlaylistEntry)
{
    // The error carries the site's description and reason, which are both expected in the log line
    // below.
    const Error refused(kLoadingErrorDomain, -1,
        QVariantMap { { "description", "Private video" }, { "reason", "Sign in if you've been granted access" } });
    const auto single = GenericExtractor::fetchDownloadRootItem(kWatch);
    test::LogCapture log;
    // An error for a single video opens its page in the web view once.
    controller.handleYoutubeLinksProgress(single, ExtractionModeSimple, progressOf(kWatch, 1, 1, 1), refused);
    drainMainQueue();
    EXPECT_EQ(views.opened, QStringList({ kWatch }));
    // The log says why the video went to the web view, in the site's words.
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("The site refused %1: Private video (Sign in if you've been granted access)").arg(kWatch)))
        << log.text().toStdString();

    const QString playlistUrl = QStringLiteral("https://www.youtube.com/playlist?list=PL2");
    const auto playlist = GenericExtractor::fetchDownloadRootItem(playlistUrl);
    playlist->asPlaylist = true;
    playlist->stateProcessingPlaylist = PlaylistProcessingReceivingLinks;
    // Page 2 of 3 fails: the counts are copied from the report, but nothing else is opened, the
    // playlist keeps receiving links, and no alert appears.
    controller.handleYoutubeLinksProgress(playlist, ExtractionModeAdvanced, progressOf(playlistUrl, 3, 2, 1), refused);
    drainMainQueue();
    EXPECT_EQ(views.opened.size(), 1);
    EXPECT_EQ(playlist->numberOfLinksInPlaylist.load(), 3u);
    EXPECT_EQ(playlist->numberOfCurrentLinkInPlaylist.load(), 2u);
    EXPECT_EQ(playlist->stateProcessingPlaylist.load(), PlaylistProcessingReceivingLinks);
    EXPECT_TRUE(alerts->requests.isEmpty());

    // The last page also fails, with 2 skipped, so the playlist goes idle and the alert begins "2
    // of 3".
    controller.handleYoutubeLinksProgress(playlist, ExtractionModeAdvanced, progressOf(playlistUrl, 3, 3, 2), refused);
    drainMainQueue();
    EXPECT_EQ(playlist->stateProcessingPlaylist.load(), PlaylistProcessingIdle);
    ASSERT_EQ(alerts->requests.size(), 1);
    EXPECT_TRUE(alerts->requests.first().informativeText.startsWith(QStringLiteral("2 of 3")));
}

TEST_F(LinkSearchTest, LostNetworkAlertsOncePerPageAndInterruptsIt)
{
    views.viewType = ViewTypeAdvanced;
    const QString playlistUrl = QStringLiteral("https://www.youtube.com/playlist?list=PL3");
    const auto playlist = GenericExtractor::fetchDownloadRootItem(playlistUrl);
    playlist->asPlaylist = true;
    playlist->stateProcessingPlaylist = PlaylistProcessingReceivingLinks;
    // Page 2 of 5 with nothing skipped, marked as network-unavailable.
    VideoLinksProgress lost = progressOf(playlistUrl, 5, 2, 0);
    lost.networkUnavailable = true;
    // The report repeats the video already listed before the loss.
    const QString first = QStringLiteral("https://www.youtube.com/watch?v=vid0");
    ExtractionResult resolved = test::resolvedPage("Video 0", { mp4(18, 360) });
    resolved.generalInfo->videoID = QStringLiteral("vid0");
    lost.videoLinks = QMap<QString, ExtractionResult> { { first, resolved } };
    lost.lastAddedURL = first;

    // The identical report arrives twice. One error alert, one filtered-page call and one
    // refreshed row show that the second copy changed nothing.
    controller.handleYoutubeLinksProgress(playlist, ExtractionModeAdvanced, lost, std::nullopt);
    controller.handleYoutubeLinksProgress(playlist, ExtractionModeAdvanced, lost, std::nullopt);
    drainMainQueue();
    ASSERT_EQ(services.errorAlerts.size(), 1);
    EXPECT_EQ(services.errorAlerts.first().first(), QStringLiteral("No Internet connection"));
    EXPECT_EQ(views.filteredPages, QList<std::shared_ptr<DownloadRootItem>>({ playlist }));
    EXPECT_EQ(views.refreshedRows.size(), 1);
    EXPECT_FALSE(services.interrupted.isEmpty());
    EXPECT_EQ(playlist->stateProcessingPlaylist.load(), PlaylistProcessingIdle);
}

// ---------------------------------------------------------------------------------------------------------
// Second- and third-site searches

QByteArray vimeoPlayerPage(const QByteArray& files)
{
    // Builds a second-site player page whose script holds a config object. The files argument
    // becomes request.files, so "{}" gives a config with no streams.
    const QByteArray config = R"({"video":{"id":76979871,"title":"Waves","duration":62,"thumbs":{}},)"
                              R"("request":{"files":)"
        + files + "}}";
    return "<html><body><script>(function(document, player) { var config = " + config
        + "; if (!config.request) { return; } })(document, player);</script></body></html>";
}

TEST_F(LinkSearchTest, SecondSiteSearchOpensThePageUnlessItGivesLinks)
{
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    // Requests to the second site's player host go to the local server.
    HostMap::setForTesting(QStringLiteral("player.vimeo.com=") + server.hostMapTarget());
    const QByteArray local = server.url(QStringLiteral("/v")).toString().toUtf8();
    // Three pages: one that fails with 404, one whose config lists no files, and one with two
    // progressive streams. Only the 360p mp4 stream is served.
    server.route("/video/1", Reply::withStatus(404, "gone"));
    server.route("/video/2", Reply::ok(vimeoPlayerPage("{}"), "text/html"));
    server.route("/video/3",
        Reply::ok(vimeoPlayerPage(R"({"progressive":[{"url":")" + local
                      + R"(/360.mp4","quality":"360p","fps":25,"mime":"video/mp4"},{"url":")" + local
                      + R"(/1080.webm","quality":"1080p","fps":30,"mime":"video/webm"}]})"),
            "text/html"));
    server.route("/v/360.mp4", Reply::ok(QByteArray(3000, 'v')));

    // Both pages without links open in the web view and leave their record without resources.
    for (const char* path : { "/video/1", "/video/2" }) {
        const QString page = QStringLiteral("https://player.vimeo.com") + QLatin1String(path);
        SCOPED_TRACE(path);
        controller.searchLinksForDownloadingFromVimeo(page, ExtractionModeSimple);
        ASSERT_TRUE(waitUntil([&] { return views.opened.contains(page); }));
        EXPECT_TRUE(ListOfProcessedURLs::sharedInstance().fetchRootItemByURL(page)->allResources.isEmpty());
    }

    const QString page = QStringLiteral("https://player.vimeo.com/video/3");
    controller.searchLinksForDownloadingFromVimeo(page, ExtractionModeSimple);
    ASSERT_TRUE(waitUntil([&] { return !views.shownVideos.isEmpty(); }));
    const auto record = ListOfProcessedURLs::sharedInstance().fetchRootItemByURL(page);
    ASSERT_EQ(record->allResources.size(), 1);
    const auto container = record->allResources.first();
    EXPECT_EQ(views.shownVideos.first(), container);
    EXPECT_EQ(record->pageTitle, QStringLiteral("Waves"));
    // The site's webm is never offered; the mp4's size comes from its HEAD probe.
    ASSERT_EQ(container->linksDownloadingVideos.size(), 1);
    const auto child = container->linksDownloadingVideos.first();
    EXPECT_EQ(child->resourceTitle, QStringLiteral("Waves(360p).mp4"));
    ASSERT_TRUE(waitUntil([&] { return child->totalExpectedBytes.load() == 3000; }));
    // The two opens are the two failing pages; the page with links was not opened.
    EXPECT_EQ(views.opened.size(), 2);

    // Opened again with a place in it or a trailing "/", it is the same page: its video is listed once and its
    // site is not asked again.
    const qsizetype asked = server.requests().size();
    for (const char* again : { "#t=30", "/" }) {
        SCOPED_TRACE(again);
        controller.searchLinksForDownloadingFromVimeo(page + QLatin1String(again), ExtractionModeSimple);
        // The address with a fragment and the one with a trailing slash both find the same record.
        EXPECT_EQ(ListOfProcessedURLs::sharedInstance().fetchRootItemByURL(page + QLatin1String(again)), record);
    }
    EXPECT_EQ(record->allResources.size(), 1);
    EXPECT_EQ(server.requests().size(), asked);
    server.stop();
}

TEST_F(LinkSearchTest, ThirdSiteReportsOfOnePageShareOneContainer)
{
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    // Requests to the third site's host go to the local server.
    HostMap::setForTesting(QStringLiteral("www.dailymotion.com=") + server.hostMapTarget());
    const QByteArray local = server.url(QStringLiteral("/cdn")).toString().toUtf8();
    // The embed page lists two HLS playlists under "auto". Each playlist, routed below, names one
    // stream with a progressive URI.
    server.route("/embed/video/x7abc",
        Reply::ok("<html><body><script>var config = "
                  R"({"context":{},"metadata":{"id":"x7abc","title":"Waves","qualities":{"auto":[)"
                  R"({"type":"application/x-mpegURL","url":")"
                + local + R"(/a.m3u8"},{"type":"application/x-mpegURL","url":")" + local + R"(/b.m3u8"}]}}};)"
                + "\n</script></body></html>",
            "text/html"));
    server.route("/cdn/a.m3u8",
        Reply::ok("#EXTM3U\n#EXT-X-STREAM-INF:NAME=\"380\",PROGRESSIVE-URI=\"" + local + "/380.mp4\"\n" + local
            + "/380.m3u8\n"));
    server.route("/cdn/b.m3u8",
        Reply::ok("#EXTM3U\n#EXT-X-STREAM-INF:NAME=\"720\",PROGRESSIVE-URI=\"" + local + "/720.mp4\"\n" + local
            + "/720.m3u8\n"));

    const QString page = QStringLiteral("https://www.dailymotion.com/video/x7abc");
    controller.searchLinksForDownloadingFromDailymotion(page, ExtractionModeAdvanced);
    const auto record = ListOfProcessedURLs::sharedInstance().fetchRootItemByURL(page);
    // The search is finished once one container holds both streams, one from each playlist.
    ASSERT_TRUE(waitUntil([&] {
        return record && record->allResources.size() == 1
            && record->allResources.first()->linksDownloadingVideos.size() == 2;
    }));
    // The queue is drained so a late answer would have had its chance to add a second container or
    // open the web view.
    drainMainQueue();
    EXPECT_EQ(record->allResources.size(), 1);
    EXPECT_EQ(record->pageTitle, QStringLiteral("Waves"));
    // The site answers once, after its playlists: the page never flips through the web view.
    EXPECT_TRUE(views.opened.isEmpty());
    server.stop();
}

TEST_F(LinkSearchTest, EveryPlayerEmbeddedInAPageIsListed)
{
    const QString blog = QStringLiteral("https://blog.example.org/post");
    const auto page = GenericExtractor::fetchDownloadRootItem(blog);
    ASSERT_TRUE(page);
    const QStringList players { QStringLiteral("embedded001"), QStringLiteral("embedded002") };
    // Starts at 0, so acquire in the first player's answer blocks until release is called below.
    auto held = std::make_shared<std::binary_semaphore>(0);
    {
        std::lock_guard lock(site->mutex);
        for (const QString& id : players) {
            // The link library may be asked with the player's address or the video's watch address.
            const ExtractionResult answer = test::resolvedPage(id, { mp4(18, 360) });
            site->videos.insert(QStringLiteral("https://www.youtube.com/embed/") + id, answer);
            site->videos.insert(QStringLiteral("https://www.youtube.com/watch?v=") + id, answer);
        }
        // The first player's answer is held until the second player's search has started.
        site->beforeVideoAnswer = [held](const QString& address) {
            if (address.contains(QLatin1String("embedded001")))
                held->acquire();
        };
    }
    const auto asked = [&](const QString& id) {
        const QStringList calls = site->calledVideos();
        return std::any_of(calls.cbegin(), calls.cend(), [&](const QString& call) { return call.contains(id); });
    };
    // The third argument names the blog page the player belongs to, so both answers go into that
    // page's record.
    controller.searchLinksForDownloadingFromYoutube(
        QStringLiteral("https://www.youtube.com/embed/") + players[0], ExtractionModeAdvanced, blog);
    ASSERT_TRUE(waitUntil([&] { return asked(players[0]); }));
    controller.searchLinksForDownloadingFromYoutube(
        QStringLiteral("https://www.youtube.com/embed/") + players[1], ExtractionModeAdvanced, blog);
    ASSERT_TRUE(waitUntil([&] { return asked(players[1]); }));
    // The first answer is released only after the second search has reached the site, so the two
    // searches overlap.
    held->release();

    ASSERT_TRUE(waitUntil([&] { return page->allResources.size() == 2; })) << page->allResources.size();
    // Once both searches end, the controller keeps no open search for the page.
    EXPECT_TRUE(waitUntil([&] { return controller.youtubeSearchesOfPage.isEmpty(); }));
}

// ---------------------------------------------------------------------------------------------------------
// Link refresh

struct RefreshCase
{
    const char* name;
    bool siteAnswers;
    // The item's state before the refresh; stateAfter is the state expected afterwards.
    int state;
    // The active-download count that the fake services report during this case.
    quint64 active;
    QStringList engineCalls;
    int stateAfter;
};

TEST_F(LinkSearchTest, RefreshedItemsAreSuspendedResumedQueuedOrLaunched)
{
    // Busy and free cases differ only in active (5 against 4), so the test expects the controller
    // to treat 5 as busy and 4 as free.
    const RefreshCase cases[] = {
        { "no links: suspend", false, DownloadItemStateNotStarted, 0, { "suspend" }, DownloadItemStateNotStarted },
        { "downloading: resume", true, DownloadItemStateDownloading, 9, { "resume" }, DownloadItemStateDownloading },
        // A queued record is waiting for this answer: the queue scan runs again to start it.
        { "busy, new: queued", true, DownloadItemStateNotStarted, 5, { "scan" }, DownloadItemStateQueued },
        { "busy, failed: queued for resume", true, DownloadItemStateStoppedByError, 5, { "scan" },
            DownloadItemStateQueuedForResume },
        { "queued: scan", true, DownloadItemStateQueued, 2, { "scan" }, DownloadItemStateQueued },
        { "free, failed: resume", true, DownloadItemStateStoppedByError, 4, { "resume" },
            DownloadItemStateStoppedByError },
        { "free, new: launch", true, DownloadItemStateNotStarted, 4, { "launch" }, DownloadItemStateNotStarted },
    };
    int n = 0;
    for (const RefreshCase& c : cases) {
        SCOPED_TRACE(c.name);
        // n is incremented here, so the first case uses page ref0 and a fresh URL ending in n=1,
        // and each case gets its own page.
        const QString page = QStringLiteral("https://www.youtube.com/watch?v=ref%1").arg(n++);
        // The r2 host marks a refreshed URL; the item starts on r1.
        const QString freshUrl
            = QStringLiteral("https://r2.googlevideo.com/videoplayback?itag=22&clen=9&expire=4102444800&n=%1").arg(n);
        if (c.siteAnswers) {
            std::lock_guard lock(site->mutex);
            site->videos.insert(
                page, test::resolvedPage("Clip", { ytLink(22, "mp4", "video/mp4", 720, 30, freshUrl) }));
        }
        // The item has no container and points at an r1 URL for itag 22 with the same MIME type as
        // the fresh link.
        auto item = DownloadItem::create();
        item->pageUrl = page;
        item->itag = 22;
        item->mimeType = QStringLiteral("video/mp4");
        item->resourceUrl = QStringLiteral("https://r1.googlevideo.com/videoplayback?itag=22&expire=1");
        item->currentState = c.state;
        services.active = c.active;
        engine.calls.clear();
        changed.clear();

        controller.startUpdatingYoutubeLink(item);
        // updatingLink is already set when the call returns, before any answer arrives.
        EXPECT_TRUE(item->updatingLink.load());
        // The flag is cleared once the refresh has finished, whether or not the site answered.
        ASSERT_TRUE(waitUntil([&] { return !item->updatingLink.load(); }));
        EXPECT_EQ(engine.calls, c.engineCalls);
        EXPECT_EQ(item->currentState.load(), c.stateAfter);
        // The URL moves to the r2 host only when the site had an answer for the page.
        EXPECT_EQ(item->resourceUrl.contains(QLatin1String("r2.")), c.siteAnswers);
        EXPECT_TRUE(changed.contains(item));
    }
}

TEST_F(LinkSearchTest, RefreshOfASetGoesInIndexOrderAndSurvivesANewSearch)
{
    // Three items are in the downloads list, and the site has no answer for any of their pages.
    for (int i = 0; i < 3; ++i) {
        auto item = DownloadItem::create();
        item->pageUrl = QStringLiteral("https://www.youtube.com/watch?v=set%1").arg(i);
        services.list.append(item);
    }
    // Index 7 is past the end of the three-item list; the two suspends show that only indexes 0
    // and 2 led to a refresh.
    controller.startUpdatingSetOfYoutubeLinks({ 2, 0, 7 });
    // A search started meanwhile replaces the search extractor, not the one refreshing links.
    controller.searchLinksForDownloadingFromYoutube(kWatch, ExtractionModeSimple);
    ASSERT_TRUE(waitUntil([&] { return engine.calls.size() == 2; }));
    EXPECT_EQ(engine.calls, QStringList({ "suspend", "suspend" }));
    const QStringList calls = site->calledVideos();
    // Item 0's page is asked before item 2's, although the set listed 2 first.
    EXPECT_LT(calls.indexOf(services.list.at(0)->pageUrl), calls.indexOf(services.list.at(2)->pageUrl));
    // Item 1 was not in the set, so its page is never asked.
    EXPECT_FALSE(calls.contains(services.list.at(1)->pageUrl));
}

} // namespace

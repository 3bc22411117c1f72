/*
 * Tests the operations that resolve YouTube links: per-page progress reports from
 * OperationReceivingLinksOfVideo, OperationReceivingLinksOfPlaylist, and refreshing an item's
 * expired links through updateVideoURLsForItem. A fake site from test::installFakeSite scripts an
 * answer per address and records which addresses, cookies and log files each resolver received.
 * Each test adds operations to an OperationQueue, waits for it to finish, then calls
 * QCoreApplication::sendPostedEvents so completion calls queued for the main thread reach the
 * extractor's block, which records whether it ran there. The processed-URL list, forced-offline
 * reachability and the resolver factory are process-wide, so SetUp and TearDown reset them.
 */
#include "extraction/OperationOfUpdatingLink.h"
#include "extraction/OperationReceivingLinksOfPlaylist.h"
#include "extraction/OperationReceivingLinksOfVideo.h"
#include "extraction/YoutubeExtractor.h"

#include "FakeLinkResolver.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/ListOfProcessedURLs.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"
#include "platform/Paths.h"
#include "platform/Reachability.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace rw {
namespace {

using test::FakeSite;
using test::resolvedPage;

// Passed to every operation; tests compare it with the cookies the fake site recorded.
const QString kCookie = QStringLiteral("SID=s3cr3t;LOGIN_INFO=abc;");
// Used as the page address for list runs and as the playlist address.
const QString kPlaylist = QStringLiteral("https://www.youtube.com/playlist?list=PL9");

// One entry per call of the extractor's block; onMainThread is captured at call time.
struct Answer
{
    std::optional<VideoLinksProgress> progress;
    std::optional<PlaylistLinks> playlist;
    std::optional<Error> error;
    bool onMainThread = false;
};

// format is the mime subtype without parameters, e.g. "video/mp4; codecs=\"x\"" gives section
// after '/' "mp4; codecs=\"x\"", then before ';' "mp4".
MediaLink link(qint64 itag, const char* mimeType, const QString& url, const QStringList& segments = {})
{
    MediaLink result;
    result.itag = itag;
    result.mimeType = QString::fromLatin1(mimeType);
    result.format = result.mimeType.section('/', 1).section(';', 0, 0);
    result.url = url;
    result.segments = segments;
    return result;
}

// A scripted site, an extractor whose block collects every answer, and a queue to run operations on.
class LinkOperations : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Cleared so page records left by earlier tests cannot be found by this one.
        ListOfProcessedURLs::sharedInstance().listOfPagesURLs.clear();
        Reachability::setForcedOfflineForTesting(false);
        // Installed before the extractor is created, since the extractor and its operations
        // resolve links through it.
        site = test::installFakeSite();
        // A search address that starts nothing of its own: the block is stored and the tests add operations.
        extractor = YoutubeExtractor::create(QStringLiteral("https://www.youtube.com/results?q=x"), {}, kCookie, 2);
        extractor->extractVideoURLsWithCompletionBlock(
            [this](const auto& progress, const auto& playlist, const auto& error) {
                answers.append(Answer { progress, playlist, error, isMainThread() });
            });
        answers.clear(); // the search address itself is answered with nothing at once
    }

    // Abandons first so nothing still queued reaches the block of a fixture being destroyed, then
    // drains the queue and posted events before resetting shared state.
    void TearDown() override
    {
        extractor->abandon();
        queue->waitUntilAllOperationsAreFinished();
        QCoreApplication::sendPostedEvents();
        Reachability::setForcedOfflineForTesting(false);
        ListOfProcessedURLs::sharedInstance().listOfPagesURLs.clear();
        // Resets the link resolver factory to empty so later tests do not resolve through this
        // test's fake site.
        setLinkResolverFactory({});
    }

    // Runs the operation to its end and delivers what it queued for the main thread.
    void run(const std::shared_ptr<Operation>& operation)
    {
        queue->addOperation(operation);
        queue->waitUntilAllOperationsAreFinished();
        // Block calls are posted to the main thread; without this the answers list would still be
        // empty after the queue finishes.
        QCoreApplication::sendPostedEvents();
    }

    // An empty page argument leaves the operation to pick its own page address; later tests show
    // it is then the first URL.
    std::shared_ptr<OperationReceivingLinksOfVideo> videoRun(const QStringList& urls, const QString& page = {})
    {
        return std::make_shared<OperationReceivingLinksOfVideo>(urls, page, kCookie, extractor);
    }

    // Also checks that every answer arrived on the main thread and carried progress, then returns
    // the progress values in order.
    QList<VideoLinksProgress> reports() const
    {
        QList<VideoLinksProgress> list;
        for (const Answer& answer : answers) {
            EXPECT_TRUE(answer.onMainThread);
            EXPECT_TRUE(answer.progress.has_value());
            if (answer.progress)
                list.append(*answer.progress);
        }
        return list;
    }

    std::shared_ptr<FakeSite> site;
    std::shared_ptr<YoutubeExtractor> extractor;
    // LinkRefresh replaces this with the extractor's refresh queue, so TearDown waits on whichever
    // queue was used last.
    std::shared_ptr<OperationQueue> queue = OperationQueue::create();
    QList<Answer> answers;
};

// ---------------------------------------------------------------------------------------------------------
// Video links

TEST_F(LinkOperations, ReportsAfterEachPageAndCountsPagesWithoutLinks)
{
    const QStringList urls { "https://www.youtube.com/watch?v=a1&list=PL9&index=1",
        "https://www.youtube.com/watch?v=b2&list=PL9&index=2", "https://www.youtube.com/watch?v=c3&list=PL9&index=3" };
    // urls[1] has no scripted answer, so that page yields no links and is counted as skipped.
    site->videos.insert(urls[0], resolvedPage("A"));
    site->videos.insert(urls[2], resolvedPage("C"));

    run(videoRun(urls, kPlaylist));

    const QList<VideoLinksProgress> list = reports();
    ASSERT_EQ(list.size(), 3);
    // Traced per report: after page 1 one handled, none skipped, one result; page 2 has no answer,
    // so handled 2, skipped 1 and lastAddedURL stays urls[0]; page 3 brings handled 3 and two
    // results.
    const qint64 handled[] = { 1, 2, 3 };
    const qint64 skipped[] = { 0, 1, 1 };
    const QString lastAdded[] = { urls[0], urls[0], urls[2] };
    const qsizetype resolved[] = { 1, 1, 2 };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(answers[i].error);
        EXPECT_EQ(list[i].pageUrl, kPlaylist);
        EXPECT_TRUE(list[i].isPlaylistPart);
        EXPECT_EQ(list[i].totalOfUrls, 3);
        EXPECT_EQ(list[i].currentUrlsNum, handled[i]);
        EXPECT_EQ(list[i].skippedUrlsNum, skipped[i]);
        EXPECT_EQ(list[i].lastAddedURL, lastAdded[i]);
        // Each report is the state at its own moment, not a view of the run's later progress.
        ASSERT_TRUE(list[i].videoLinks);
        EXPECT_EQ(list[i].videoLinks->size(), resolved[i]);
        EXPECT_FALSE(list[i].isCanceled || list[i].networkUnavailable);
    }
    // Inside a list the id stops where the list begins, so duplicates and subtitles find the video.
    EXPECT_EQ(list[2].lastAddedResult()->generalInfo->videoID, QStringLiteral("c3"));
    EXPECT_EQ(list[2].videoLinks->value(urls[0]).generalInfo->videoID, QStringLiteral("a1"));
    // Every address is asked, including the one without an answer.
    EXPECT_EQ(site->calledVideos(), urls);
    EXPECT_EQ(site->cookies(), QStringList { kCookie });
}

TEST_F(LinkOperations, RefusedPageIsReportedWithTheLibrarysErrorAndTheRunGoesOn)
{
    // The private page fails first; the second must still be asked and reported.
    const QStringList urls { "https://www.youtube.com/watch?v=priv", "https://www.youtube.com/watch?v=ok" };
    ExtractionResult refused;
    refused.error = QVariantMap { { "description", "Video unavailable" }, { "reason", "This video is private" } };
    site->videos.insert(urls[0], refused);
    site->videos.insert(urls[1], resolvedPage("Fine"));

    run(videoRun(urls));

    ASSERT_EQ(answers.size(), 2);
    ASSERT_TRUE(answers[0].error);
    EXPECT_EQ(answers[0].error->domain, QStringLiteral("ReelwrightLoadingEror"));
    EXPECT_EQ(answers[0].error->code, -1);
    // The error's userInfo is the site's error map unchanged, with the domain and code -1 set by
    // the operation.
    EXPECT_EQ(answers[0].error->userInfo, refused.error);
    // A refused page adds no links and counts as skipped.
    EXPECT_FALSE(answers[0].progress->videoLinks);
    EXPECT_EQ(answers[0].progress->skippedUrlsNum, 1);
    EXPECT_FALSE(answers[1].error);
    EXPECT_EQ(answers[1].progress->lastAddedURL, urls[1]);
}

TEST_F(LinkOperations, SingleAddressesAreAskedInStandardForm)
{
    // Outside a list each address is brought to the watch form; one naming no video counts as skipped, so
    // the counts still reach the total.
    const QStringList urls { "https://youtu.be/xyz_1", "https://www.youtube.com/feed/trending" };
    // Only the watch form is scripted, so a result for the youtu.be address proves it was
    // rewritten before asking.
    site->videos.insert(QStringLiteral("https://www.youtube.com/watch?v=xyz_1"), resolvedPage("X"));

    run(videoRun(urls));

    const QList<VideoLinksProgress> list = reports();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].pageUrl, urls[0]);
    EXPECT_FALSE(list[0].isPlaylistPart);
    EXPECT_EQ(list[0].lastAddedURL, QStringLiteral("https://www.youtube.com/watch?v=xyz_1"));
    EXPECT_EQ(list[0].lastAddedResult()->generalInfo->videoID, QStringLiteral("xyz_1"));
    EXPECT_EQ(list[1].currentUrlsNum, 2);
    EXPECT_EQ(list[1].skippedUrlsNum, 1);
    // The trending address is never asked, yet its report still counts it as handled and skipped.
    EXPECT_EQ(site->calledVideos(), QStringList { "https://www.youtube.com/watch?v=xyz_1" });
}

TEST_F(LinkOperations, CancelledRunKeepsWhatWasResolvedAndStops)
{
    const QStringList urls { "https://www.youtube.com/watch?v=a", "https://www.youtube.com/watch?v=b",
        "https://www.youtube.com/watch?v=c" };
    for (const QString& url : urls)
        site->videos.insert(url, resolvedPage(url));
    auto operation = videoRun(urls);
    // Cancels while the second page is being answered; that page still completes, and the run
    // stops before the third.
    site->beforeVideoAnswer = [operation, second = urls[1]](const QString& address) {
        if (address == second)
            operation->cancel();
    };

    run(operation);

    const QList<VideoLinksProgress> list = reports();
    ASSERT_EQ(list.size(), 3);
    // The report for the page in progress is not marked cancelled; a separate third report carries
    // the cancellation with two handled pages and both their results.
    EXPECT_FALSE(list[1].isCanceled);
    EXPECT_TRUE(list[2].isCanceled);
    EXPECT_EQ(list[2].currentUrlsNum, 2);
    ASSERT_TRUE(list[2].videoLinks);
    EXPECT_EQ(list[2].videoLinks->keys(), urls.mid(0, 2));
    EXPECT_FALSE(answers[2].error);
    EXPECT_EQ(site->calledVideos(), urls.mid(0, 2));
}

TEST_F(LinkOperations, LostNetworkStopsTheRunWithAReport)
{
    const QStringList urls { "https://www.youtube.com/watch?v=a", "https://www.youtube.com/watch?v=b" };
    for (const QString& url : urls)
        site->videos.insert(url, resolvedPage(url));
    // The hook runs during the first page's answer, so page a still resolves and the run notices
    // offline before page b.
    site->beforeVideoAnswer = [](const QString&) { Reachability::setForcedOfflineForTesting(true); };

    run(videoRun(urls));

    const QList<VideoLinksProgress> list = reports();
    ASSERT_EQ(list.size(), 2);
    EXPECT_TRUE(list[1].networkUnavailable);
    EXPECT_EQ(list[1].lastAddedURL, urls[0]);
    EXPECT_EQ(list[1].videoLinks->keys(), urls.mid(0, 1));
    EXPECT_EQ(site->calledVideos(), urls.mid(0, 1));

    // Offline from the start: one report naming only the page.
    answers.clear();
    run(videoRun(urls));
    ASSERT_EQ(answers.size(), 1);
    const QVariantMap map = answers[0].progress->toVariantMap();
    // The offline-from-start report holds only pageUrl and networkUnavailable; with no page given,
    // pageUrl is the first URL.
    EXPECT_EQ(map, (QVariantMap { { "pageUrl", urls[0] }, { "networkUnavailable", true } }));
}

TEST_F(LinkOperations, EmptyListSendsNothing)
{
    auto operation = videoRun({});
    // With no URLs there is no first address to fall back on, so pageUrl is empty.
    EXPECT_EQ(operation->pageUrl(), QString());
    run(operation);
    EXPECT_TRUE(answers.isEmpty());
    EXPECT_TRUE(site->calledVideos().isEmpty());
}

TEST_F(LinkOperations, ReportKeysAreTheStoredNames)
{
    const QString url = QStringLiteral("https://www.youtube.com/watch?v=a&list=PL9");
    site->videos.insert(url, resolvedPage("A", { link(18, "video/mp4", "https://r.example/videoplayback?itag=18") }));
    run(videoRun({ url }));
    ASSERT_EQ(answers.size(), 1);
    const QVariantMap map = answers[0].progress->toVariantMap();
    // QVariantMap keys come sorted; only set fields appear, so isCanceled and networkUnavailable
    // are absent from a normal report.
    EXPECT_EQ(QStringList(map.keys()),
        QStringList({ "currentUrlsNum", "isPlaylistPart", "lastAddedURL", "pageUrl", "skippedUrlsNum", "totalOfUrls",
            "videoLinks" }));
    // videoLinks is keyed by each page address, here the list URL as given.
    const QVariantMap result = map.value("videoLinks").toMap().value(url).toMap();
    EXPECT_EQ(result.value("generalInfo").toMap().value("videoID"), QStringLiteral("a"));
    EXPECT_EQ(result.value("links").toList().size(), 1);
}

// ---------------------------------------------------------------------------------------------------------
// Playlists

TEST_F(LinkOperations, PlaylistWithoutAnswerEndsLikeAnEmptyOne)
{
    // The record starts in the requested state so the test can see the operation return it to
    // idle.
    const auto record = ListOfProcessedURLs::sharedInstance().addDownloadRootItemWithUrl(kPlaylist, {});
    record->stateProcessingPlaylist = PlaylistProcessingRequested;

    // The site has no scripted playlist, so the answer is an empty list rather than an error.
    run(std::make_shared<OperationReceivingLinksOfPlaylist>(kPlaylist, kCookie, extractor));

    EXPECT_EQ(site->calledPlaylists(), QStringList { kPlaylist });
    EXPECT_EQ(site->cookies(), QStringList { kCookie });
    EXPECT_EQ(record->stateProcessingPlaylist.load(), PlaylistProcessingIdle);
    ASSERT_EQ(answers.size(), 1);
    ASSERT_TRUE(answers[0].playlist);
    EXPECT_EQ(answers[0].playlist->playlistUrl, kPlaylist);
    EXPECT_TRUE(answers[0].playlist->urls.isEmpty());
}

// Signature failures and refused pages are explained only in the link library's log: every resolver an
// operation makes writes to the application's log file.
TEST_F(LinkOperations, EveryResolverLogsToTheApplicationsLogFile)
{
    // By default resolvers log to the application's log file; the test points them elsewhere to
    // see that each resolver is given the setting.
    EXPECT_EQ(linkResolverLogFile(), Paths::logFile());
    const QString logFile = QStringLiteral("/tmp/reelwright-test/links.log");
    setLinkResolverLogFile(logFile);

    run(videoRun({ "https://www.youtube.com/watch?v=a" }));
    // Three resolvers are made in all: the video run, this playlist run and the refresh below,
    // hence three recorded log files.
    run(std::make_shared<OperationReceivingLinksOfPlaylist>(kPlaylist, kCookie, extractor));
    auto item = DownloadItem::create();
    item->pageUrl = QStringLiteral("https://www.youtube.com/watch?v=a");
    extractor->updateVideoURLsForItem(item, [](const auto&, const auto&) {});
    extractor->queueOfUpdatingLinks()->waitUntilAllOperationsAreFinished();
    QCoreApplication::sendPostedEvents();
    // Restored before the assertions so a failure cannot leave the test path in place.
    setLinkResolverLogFile(Paths::logFile());

    // Two video requests: the video run and the refresh.
    EXPECT_EQ(site->calledVideos().size(), 2);
    EXPECT_EQ(site->logFiles(), QStringList(3, logFile));
}

TEST_F(LinkOperations, InterruptedPlaylistStartsNothing)
{
    const auto record = ListOfProcessedURLs::sharedInstance().addDownloadRootItemWithUrl(kPlaylist, {});
    record->stateProcessingPlaylist = PlaylistProcessingRequested;
    site->playlists.insert(kPlaylist, PlaylistLinks { kPlaylist, { "https://www.youtube.com/watch?v=a&list=PL9" } });
    auto operation = std::make_shared<OperationReceivingLinksOfPlaylist>(kPlaylist, QString(), extractor);
    // Cancels while the playlist is being answered, so its one URL must start no video run.
    site->beforePlaylistAnswer = [operation](const QString&) { operation->cancel(); };

    run(operation);

    EXPECT_TRUE(answers.isEmpty());
    // No receiving queue is created for the record, and its state stays requested rather than
    // returning to idle.
    EXPECT_EQ(record->queueReceiveLinks, nullptr);
    EXPECT_EQ(record->stateProcessingPlaylist.load(), PlaylistProcessingRequested);
    // An empty cookie still reaches the site, recorded as an empty string.
    EXPECT_EQ(site->cookies(), QStringList { QString() });
}

// ---------------------------------------------------------------------------------------------------------
// Refreshing expired links

class LinkRefresh : public LinkOperations
{
protected:
    void SetUp() override
    {
        LinkOperations::SetUp();
        // A container of the video-links type makes the refresh ask the container's page kPage
        // instead of the item's own page; the last test removes the container to see the other
        // path.
        container->pageUrl = kPage;
        container->resourceType = DownloadItem::kVideoLinksType;
        item->parent = container;
        item->pageUrl = QStringLiteral("https://www.youtube.com/watch?v=item-own-page");
        item->itag = 137;
        item->mimeType = QStringLiteral("video/mp4; codecs=\"avc1.640028\"");
        // Old addresses carry itag 137 and 140 so the refreshed values can be told apart and the
        // sound stream matched by itag.
        item->resourceUrl = QStringLiteral("https://old.example/videoplayback?itag=137&expire=1");
        item->urlOfSegments = QStringList { "https://old.example/v/0", "https://old.example/v/1" };
        item->urlSoundItem = QStringLiteral("https://old.example/videoplayback?itag=140&expire=1");
        item->urlOfSoundSegments = QStringList { "https://old.example/a/0" };

        ExtractionResult page = resolvedPage("Video");
        // The page offers two video formats and three sound streams (mp4 140 and 141, webm 251),
        // so the format and sound choice are both tested.
        page.links = QList<MediaLink> {
            link(248, "video/webm; codecs=\"vp9\"", "new-248"),
            link(137, "video/mp4; codecs=\"avc1.640028\"", "new-137", { "new-v0", "new-v1", "new-v2" }),
            link(140, "audio/mp4; codecs=\"mp4a.40.2\"", "new-140", { "new-a0" }),
            link(141, "audio/mp4; codecs=\"mp4a.40.2\"", "new-141"),
            link(251, "audio/webm; codecs=\"opus\"", "new-251"),
        };
        site->videos.insert(kPage, page);
    }

    // Each call makes a fresh extractor with the given cookie and stores its refresh queue in
    // queue so TearDown also waits on it; ASSERT_NE returns only from this helper, so callers
    // check updates themselves.
    void refresh(const QString& cookie = kCookie)
    {
        updates.clear();
        extractor = YoutubeExtractor::create({}, {}, cookie, 0);
        extractor->updateVideoURLsForItem(item, [this](const auto& updated, const auto& error) {
            updates.append({ updated, error });
            EXPECT_TRUE(isMainThread());
        });
        queue = extractor->queueOfUpdatingLinks();
        ASSERT_NE(queue, nullptr);
        queue->waitUntilAllOperationsAreFinished();
        QCoreApplication::sendPostedEvents();
    }

    const QString kPage = QStringLiteral("https://www.youtube.com/watch?v=vid");
    std::shared_ptr<DownloadItem> container = DownloadItem::create();
    std::shared_ptr<DownloadItem> item = DownloadItem::create();
    QList<std::pair<std::shared_ptr<DownloadItem>, std::optional<Error>>> updates;
};

TEST_F(LinkRefresh, RenewsTheFormatAndKeepsTheSoundStreamItHad)
{
    refresh();

    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(updates[0].first, item);
    EXPECT_FALSE(updates[0].second);
    // The item keeps itag 137 and gets that link's address and three segments.
    EXPECT_EQ(item->resourceUrl, QStringLiteral("new-137"));
    EXPECT_EQ(item->urlOfSegments, QStringList({ "new-v0", "new-v1", "new-v2" }));
    // The old sound address named itag 140, which the page still offers, so 140 is kept rather
    // than 141.
    EXPECT_EQ(item->urlSoundItem, QStringLiteral("new-140"));
    EXPECT_EQ(item->urlOfSoundSegments, QStringList { "new-a0" });
    EXPECT_EQ(site->calledVideos(), QStringList { kPage });
    EXPECT_EQ(site->cookies(), QStringList({ "", kCookie }));
    // A failed refresh is explained in the application's log, so the refresh logs like every other run.
    EXPECT_EQ(site->logFiles(), QStringList { linkResolverLogFile() });
}

TEST_F(LinkRefresh, ChoosesTheSoundStreamOfTheVideosContainer)
{
    struct Case
    {
        const char* name;
        quint64 itag;
        QString mimeType;
        QString previousSound;
        QString expectedSound;
    };
    // Traced: mp4 with no or unknown previous sound gets new-141, webm gets new-251, a previous
    // itag=140 is kept even for webm wherever itag sits in its query, and an audio mime type
    // changes nothing.
    const Case cases[] = {
        // A webm sound stream of higher itag does not suit an mp4 video.
        { "Mp4WithoutPreviousSound", 137, "video/mp4", "", "new-141" },
        { "Mp4PreviousSoundGone", 137, "video/mp4", "https://old.example/videoplayback?itag=139", "new-141" },
        { "WebmWithoutPreviousSound", 248, "video/webm", "", "new-251" },
        { "WebmKeepsItsMp4Sound", 248, "video/webm", "https://old.example/videoplayback?expire=1&itag=140", "new-140" },
        // Not a DASH video: there is no sound stream to renew.
        { "ProgressiveUntouched", 137, "audio/mp4", "kept", "kept" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        item->itag = c.itag;
        item->mimeType = c.mimeType;
        item->urlSoundItem = c.previousSound;
        refresh();
        ASSERT_EQ(updates.size(), 1);
        EXPECT_FALSE(updates[0].second);
        EXPECT_EQ(item->urlSoundItem, c.expectedSound);
    }
}

TEST_F(LinkRefresh, FailsAndChangesNothingWithoutTheItemsFormat)
{
    ExtractionResult refused;
    refused.error = QVariantMap { { "description", "Video unavailable" }, { "reason", "" } };
    ExtractionResult otherFormatsOnly = resolvedPage("Video", { link(22, "video/mp4", "new-22") });
    // Four failing answers: formats other than 137, no links at all, a refused page, and no
    // scripted answer.
    const std::optional<ExtractionResult> siteAnswers[]
        = { otherFormatsOnly, resolvedPage("Video"), refused, std::nullopt };

    for (const auto& answer : siteAnswers) {
        // Removed first so the nullopt case leaves no answer for kPage.
        site->videos.remove(kPage);
        if (answer)
            site->videos.insert(kPage, *answer);
        const auto before = item->copy();
        const QString soundBefore = item->urlSoundItem;
        const QStringList soundSegmentsBefore = item->urlOfSoundSegments;
        refresh();

        ASSERT_EQ(updates.size(), 1);
        ASSERT_TRUE(updates[0].second);
        EXPECT_EQ(updates[0].second->domain, QStringLiteral("UpdatingVideoUrlError"));
        EXPECT_EQ(updates[0].second->code, 1);
        // The description names the container's page, the address that was asked.
        EXPECT_EQ(updates[0].second->userInfo.value("NSLocalizedDescription"),
            QStringLiteral("Failed update links for video on page https://www.youtube.com/watch?v=vid."));
        EXPECT_EQ(item->resourceUrl, before->resourceUrl);
        EXPECT_EQ(item->urlOfSegments, QStringList({ "https://old.example/v/0", "https://old.example/v/1" }));
        EXPECT_EQ(item->urlSoundItem, soundBefore);
        EXPECT_EQ(item->urlOfSoundSegments, soundSegmentsBefore);
    }
}

TEST_F(LinkRefresh, AsksForTheItemsOwnPageWithoutContainerAndSendsNoEmptyCookie)
{
    // Without a container the refresh asks the item's own page, scripted here with the same links.
    item->parent.reset();
    site->videos.insert(item->pageUrl, site->videos.value(kPage));
    refresh(QString());

    ASSERT_EQ(updates.size(), 1);
    EXPECT_FALSE(updates[0].second);
    EXPECT_EQ(site->calledVideos(), QStringList { item->pageUrl });
    EXPECT_EQ(site->cookies(), QStringList { "" });
}

} // namespace
} // namespace rw

/*
 * Checks YoutubeExtractor's static address rules (video ids, the standard watch form, playlist and
 * channel kinds), its itag height table, how extractVideoURLsWithCompletionBlock dispatches work
 * onto the queues of a page record in ListOfProcessedURLs, how a playlist answer is handled, and
 * the size estimate for segmented streams. Dispatch tests run against a fake site from
 * installFakeSite that records which addresses and cookies it was asked for and answers from its
 * videos and playlists maps. Completion answers and the names of posted notifications are
 * collected in fixture lists; TearDown abandons each extractor, waits on every page queue and
 * delivers posted events so no work spills into the next test. The segmented size tests serve
 * segments from a local server and run the estimate on a worker thread.
 */
#include "extraction/YoutubeExtractor.h"

#include "FakeLinkResolver.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/ListOfProcessedURLs.h"
#include "model/VideoSites.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"

#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>

namespace rw {
namespace {

using test::FakeSite;
using test::Reply;
using test::TestHttpServer;
using test::waitUntil;

// ---------------------------------------------------------------------------------------------------------
// Video ids and the standard form

struct IdCase
{
    // name becomes the gtest parameter name, so it must stay a valid identifier; an empty id means
    // no id is expected.
    const char* name;
    QString address;
    QString id;
};

class VideoIdFromUrl : public ::testing::TestWithParam<IdCase>
{
};

TEST_P(VideoIdFromUrl, TakesOnlyWellFormedIdsOfTheSite)
{
    EXPECT_EQ(YoutubeExtractor::extractVideoIdFromURL(GetParam().address), GetParam().id);
    // For these cases both functions agree: a video is named exactly when an id is extracted; the
    // scheme-less address further down is where they differ.
    EXPECT_EQ(YoutubeExtractor::urlIncludesVideoID(GetParam().address), !GetParam().id.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(YoutubeExtractor, VideoIdFromUrl,
    ::testing::Values(IdCase { "Watch", "https://www.youtube.com/watch?v=dQw4w9WgXcQ", "dQw4w9WgXcQ" },
        // The list that follows the id is not part of it.
        IdCase { "WatchInsideList", "https://www.youtube.com/watch?v=ab_C-12&list=PL123&index=2", "ab_C-12" },
        IdCase { "LastVWins", "https://m.youtube.com/watch?feature=x&v=first&v=second", "second" },
        IdCase { "WatchWithoutV", "https://www.youtube.com/watch?list=PL123", "" },
        IdCase { "VideoInfo", "https://www.youtube.com/get_video_info?video_id=abc123&el=embedded", "abc123" },
        IdCase { "ApiVideoInfoAnyCase", "https://www.youtube.com/API_Video_Info?video_id=xyz", "xyz" },
        IdCase { "ShortHost", "https://youtu.be/dQw4w9WgXcQ", "dQw4w9WgXcQ" },
        IdCase { "Embed", "https://www.youtube.com/embed/dQw4w9WgXcQ?autoplay=1", "dQw4w9WgXcQ" },
        IdCase { "NoCookieEmbed", "https://www.youtube-nocookie.com/embed/abcDEF", "abcDEF" },
        IdCase { "OtherHostEmbed", "https://player.example.com/embed/abc123", "" },
        IdCase { "OtherHostWatch", "https://www.youtube.com.evil.net/watch?v=abc123", "" },
        IdCase { "LookalikeHost", "https://notyoutube.com/embed/abc123", "" },
        IdCase { "OtherHostShortPath", "https://example.com/youtu.be/abc", "" },
        IdCase { "IdWithQuote", "https://www.youtube.com/watch?v=abc%22%3B%20rm", "" },
        IdCase { "IdWithDots", "https://youtu.be/..", "" },
        IdCase { "IdWithSpaceEncoded", "https://www.youtube.com/embed/a%20b", "" },
        IdCase { "ChannelPage", "https://www.youtube.com/channel/UC123", "" }, IdCase { "Empty", "", "" },
        IdCase { "Shorts", "https://www.youtube.com/shorts/dQw4w9WgXcQ?feature=share", "dQw4w9WgXcQ" },
        IdCase { "Live", "https://m.youtube.com/live/dQw4w9WgXcQ", "dQw4w9WgXcQ" },
        IdCase { "HandleLiveTab", "https://www.youtube.com/@someone/live", "" },
        IdCase { "ShortsOfOtherHost", "https://example.com/shorts/dQw4w9WgXcQ", "" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(YoutubeExtractor, StandardFormKeepsWatchAddressesAndRebuildsOthers)
{
    const QString watch = QStringLiteral("https://m.youtube.com/watch?v=abc&t=10");
    EXPECT_EQ(YoutubeExtractor::convertLinkToStandardView(watch), watch);
    EXPECT_EQ(YoutubeExtractor::convertLinkToStandardView(QStringLiteral("https://youtu.be/abc_9")),
        QStringLiteral("https://www.youtube.com/watch?v=abc_9"));
    EXPECT_EQ(YoutubeExtractor::convertLinkToStandardView(QStringLiteral("https://www.youtube.com/embed/XyZ")),
        QStringLiteral("https://www.youtube.com/watch?v=XyZ"));
    EXPECT_EQ(YoutubeExtractor::convertLinkToStandardView(QStringLiteral("https://youtu.be/a%2Fb")), QString());
    EXPECT_EQ(YoutubeExtractor::convertLinkToStandardView(QStringLiteral("https://www.youtube.com/feed")), QString());
    EXPECT_EQ(YoutubeExtractor::convertLinkToStandardView(QString()), QString());

    // An address typed without a scheme still names its video, but has no host of its own.
    EXPECT_EQ(
        YoutubeExtractor::extractVideoIdFromURL(QStringLiteral("youtube.com/watch?v=abc")), QStringLiteral("abc"));
    // The id is read from the query, but with no scheme the address has no host, so the host check
    // that urlIncludesVideoID makes fails.
    EXPECT_FALSE(YoutubeExtractor::urlIncludesVideoID(QStringLiteral("youtube.com/watch?v=abc")));
}

// ---------------------------------------------------------------------------------------------------------
// Playlist and channel addresses

struct ListCase
{
    const char* name;
    QString address;
    // Each flag is the expected answer of one classifier; the last two checks of the test derive
    // their expectations from these flags.
    bool playlistId;
    bool playlistPage;
    bool videosTab;
    bool mainTab;
};

class PlaylistAndChannel : public ::testing::TestWithParam<ListCase>
{
};

TEST_P(PlaylistAndChannel, ClassifiesTheAddress)
{
    const ListCase& c = GetParam();
    EXPECT_EQ(YoutubeExtractor::urlIncludesPlaylistID(c.address), c.playlistId);
    EXPECT_EQ(YoutubeExtractor::isPlaylistOfYoutubeChannel(c.address), c.playlistPage);
    EXPECT_EQ(YoutubeExtractor::videosTabOfYoutubeChannel(c.address), c.videosTab);
    EXPECT_EQ(YoutubeExtractor::mainTabOfYoutubeChannel(c.address), c.mainTab);
    // A list part is a list parameter on any page other than the playlist page itself.
    EXPECT_EQ(YoutubeExtractor::urlIsPlaylistPart(c.address), c.playlistId && !c.playlistPage);
    EXPECT_EQ(YoutubeExtractor::isPlaylistOrAllChannelVideos(c.address), c.playlistPage || c.videosTab || c.mainTab);
}

INSTANTIATE_TEST_SUITE_P(YoutubeExtractor, PlaylistAndChannel,
    ::testing::Values(
        ListCase { "PlaylistPage", "https://www.youtube.com/playlist?list=PL1", true, true, false, false },
        ListCase { "WatchInList", "https://www.youtube.com/watch?v=a&list=PL1", true, false, false, false },
        ListCase { "EmptyListValue", "https://www.youtube.com/watch?v=a&list=", true, false, false, false },
        ListCase { "ListLookalikeKey", "https://www.youtube.com/watch?v=a&playlist=PL1", false, false, false, false },
        ListCase { "VideosTab", "https://www.youtube.com/channel/UC1/videos", false, false, true, false },
        ListCase { "UserVideosTab", "https://www.youtube.com/user/someone/videos", false, false, true, false },
        ListCase { "ChannelRoot", "https://www.youtube.com/channel/UC1", false, false, false, true },
        ListCase { "CustomChannelRoot", "https://www.youtube.com/c/Someone", false, false, false, true },
        ListCase { "ChannelFeatured", "https://www.youtube.com/channel/UC1/featured", false, false, false, true },
        ListCase { "ChannelAbout", "https://www.youtube.com/channel/UC1/about", false, false, false, false },
        ListCase { "ChannelPlaylists", "https://www.youtube.com/c/Someone/playlists", false, false, false, false },
        ListCase { "ChannelCommunity", "https://www.youtube.com/user/x/community", false, false, false, false },
        ListCase { "OtherHostPlaylist", "https://youtube.com.evil.net/playlist?list=PL1", true, false, false, false },
        ListCase { "OtherHostChannel", "https://example.com/channel/UC1/videos", false, false, false, false },
        ListCase { "WatchPage", "https://www.youtube.com/watch?v=a", false, false, false, false },
        ListCase { "Handle", "https://www.youtube.com/@someone", false, false, false, true },
        ListCase { "HandleVideosTab", "https://www.youtube.com/@someone/videos", false, false, true, false },
        ListCase { "HandleAbout", "https://www.youtube.com/@someone/about", false, false, false, false },
        ListCase { "BareAt", "https://www.youtube.com/@", false, false, false, false }),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------------
// Resolution by itag

TEST(YoutubeExtractor, ResolutionIsTheLargerOfTextAndItagTable)
{
    struct Case
    {
        QString text;
        quint64 itag;
        quint64 height;
    };
    // The height is the larger of the number in the text and the itag table, but the table is used
    // only when text is given or the itag is below 121: "1440p" with 22 gives 1440 over the
    // table's 720, "360" with 137 gives 1080, yet empty text with 137 gives 0; negative text adds
    // nothing, so "-5" with 17 gives the table's 144.
    const Case cases[] = {
        { "720p", 22, 720 },
        { "", 140, 0 },
        { "1080p", 9999, 1080 },
        { "1440p", 22, 1440 },
        { "", 22, 720 }, // a progressive itag below 121 still takes the table
        { "", 137, 0 }, // an adaptive itag without text has no height
        { "360", 137, 1080 },
        { "hd", 37, 1080 },
        { "", 9999, 0 },
        { "-5", 17, 144 },
        // The link library states a format's quality label, so a vertical 1080p video is 1080, not 1920.
        { "1080", 137, 1080 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(YoutubeExtractor::resolutionFromString(c.text, c.itag), c.height)
            << c.text.toStdString() << " " << c.itag;
}

TEST(YoutubeExtractor, ItagTableSpotChecks)
{
    const std::pair<quint64, quint64> known[]
        = { { 5, 240 }, { 38, 3072 }, { 92, 240 }, { 151, 72 }, { 140, 0 }, { 251, 0 }, { 264, 1440 }, { 315, 2160 } };
    // Some known itags map to a height of 0, which differs from an unknown itag that gives no
    // value at all.
    for (const auto& [itag, height] : known)
        EXPECT_EQ(YoutubeExtractor::heightForItag(itag), std::optional<quint64>(height)) << itag;
    for (quint64 unknown : { 0ULL, 121ULL, 394ULL, 400ULL })
        EXPECT_FALSE(YoutubeExtractor::heightForItag(unknown).has_value()) << unknown;
}

// ---------------------------------------------------------------------------------------------------------
// Dispatch by address kind and mode

// Page records, a scripted site and observed notifications; every extractor made here is abandoned and its
// queues drained before the next test.
class YoutubeExtractorDispatch : public ::testing::Test
{
protected:
    // Each observer is registered with this as its key, so the one removeObserver call in TearDown
    // drops both.
    void SetUp() override
    {
        ListOfProcessedURLs::sharedInstance().listOfPagesURLs.clear();
        site = test::installFakeSite();
        for (const char* name : { "ReloadTableInAdvancedMode", "ChangingProgressViewOfLoading" }) {
            NotificationCenter::defaultCenter().addObserver(
                this, QLatin1String(name), nullptr, [this](const Notification& n) { posted.append(n.name); });
        }
    }

    void TearDown() override
    {
        // Observers go first and extractors are abandoned before the queues drain, so work
        // finishing during the drain neither posts into this fixture nor adds answers.
        NotificationCenter::defaultCenter().removeObserver(this);
        for (const auto& extractor : extractors)
            extractor->abandon();
        for (const auto& page : ListOfProcessedURLs::sharedInstance().listOfPagesURLs) {
            for (const auto& queue : { page->queueReceivePlaylist, page->queueReceiveLinks }) {
                if (queue)
                    queue->waitUntilAllOperationsAreFinished();
            }
        }
        // Delivers events that worker threads posted to the main thread before the records are
        // cleared and the resolver factory is reset.
        QCoreApplication::sendPostedEvents();
        ListOfProcessedURLs::sharedInstance().listOfPagesURLs.clear();
        setLinkResolverFactory({});
    }

    // Each extractor is kept so TearDown can abandon it; the fixed cookie string is what the video
    // cases later expect the fake site to have received.
    std::shared_ptr<YoutubeExtractor> make(const QString& address, const QString& page, int mode)
    {
        auto extractor = YoutubeExtractor::create(address, page, QStringLiteral("SID=1;LOGIN_INFO=2;"), mode);
        extractors.push_back(extractor);
        return extractor;
    }

    std::shared_ptr<DownloadRootItem> addPage(const QString& address)
    {
        return ListOfProcessedURLs::sharedInstance().addDownloadRootItemWithUrl(address, QString());
    }

    struct Answer
    {
        std::optional<VideoLinksProgress> progress;
        std::optional<PlaylistLinks> playlist;
        std::optional<Error> error;
    };

    // The callback captures this, so it must not run after the fixture is gone, which the drain in
    // TearDown prevents.
    YoutubeCompletionBlock collector()
    {
        return [this](const auto& progress, const auto& playlist, const auto& error) {
            answers.append(Answer { progress, playlist, error });
        };
    }

    std::shared_ptr<FakeSite> site;
    std::vector<std::shared_ptr<YoutubeExtractor>> extractors;
    QList<Answer> answers;
    QStringList posted;
};

// Video and Embedded start the links queue (Embedded also marks the record as embedded), Playlist
// starts the playlist queue, Nothing starts neither.
enum class Started { Video, Embedded, Playlist, Nothing };

struct DispatchCase
{
    const char* name;
    QString address;
    QString embeddingPage;
    int mode;
    Started started;
    QString resolverAddress; // what the resolver is asked for
    // Whether ChangingProgressViewOfLoading was posted before extractVideoURLsWithCompletionBlock
    // returned.
    bool progressReported;
};

class DispatchByKind : public YoutubeExtractorDispatch, public ::testing::WithParamInterface<DispatchCase>
{
};

TEST_P(DispatchByKind, StartsTheMatchingWork)
{
    const DispatchCase& c = GetParam();
    // An embedded player is recorded under the page that embeds it, so the record is looked up by
    // that page when one is given.
    const auto record = addPage(c.embeddingPage.isEmpty() ? c.address : c.embeddingPage);
    make(c.address, c.embeddingPage, c.mode)->extractVideoURLsWithCompletionBlock(collector());

    // The decision and the record's state are made before the call returns.
    EXPECT_EQ(record->queueReceiveLinks != nullptr, c.started == Started::Video || c.started == Started::Embedded);
    EXPECT_EQ(record->queueReceivePlaylist != nullptr, c.started == Started::Playlist);
    EXPECT_EQ(record->asPlaylist.load(), c.started == Started::Playlist);
    EXPECT_EQ(record->asEmbedded.load(), c.started == Started::Embedded);
    const int expectedState = c.started == Started::Playlist ? PlaylistProcessingRequested
        : c.started == Started::Embedded                     ? PlaylistProcessingEmbeddedPlayer
                                                             : PlaylistProcessingIdle;
    EXPECT_EQ(record->stateProcessingPlaylist.load(), expectedState);
    EXPECT_EQ(posted.contains(QStringLiteral("ChangingProgressViewOfLoading")), c.progressReported);
    // An address of the site that starts nothing is answered with nothing before the call returns.
    if (c.started == Started::Nothing && isFirstSiteAddress(c.address)) {
        ASSERT_EQ(answers.size(), 1);
        EXPECT_FALSE(answers[0].progress || answers[0].playlist || answers[0].error);
    } else {
        EXPECT_TRUE(answers.isEmpty());
    }
    EXPECT_EQ(posted.contains(QStringLiteral("ReloadTableInAdvancedMode")),
        c.started == Started::Playlist || c.started == Started::Embedded);

    // Playlists reach the resolver in the address as given; videos and embedded players reach it
    // in the standard watch form, as the cases below show.
    if (c.started == Started::Playlist) {
        ASSERT_TRUE(waitUntil([&] { return !site->calledPlaylists().isEmpty(); }));
        EXPECT_EQ(site->calledPlaylists(), QStringList { c.resolverAddress });
    } else if (c.started != Started::Nothing) {
        ASSERT_TRUE(waitUntil([&] { return !site->calledVideos().isEmpty(); }));
        EXPECT_EQ(site->calledVideos(), QStringList { c.resolverAddress });
        EXPECT_EQ(site->cookies(), QStringList { QStringLiteral("SID=1;LOGIN_INFO=2;") });
    }
}

INSTANTIATE_TEST_SUITE_P(YoutubeExtractor, DispatchByKind,
    ::testing::Values(DispatchCase { "WatchInListSimpleModeIsOneVideo", "https://www.youtube.com/watch?v=abc&list=PL1",
                          "", 1, Started::Video, "https://www.youtube.com/watch?v=abc&list=PL1", true },
        DispatchCase { "WatchInListAdvancedModeIsPlaylist", "https://www.youtube.com/watch?v=abc&list=PL1", "", 2,
            Started::Playlist, "https://www.youtube.com/watch?v=abc&list=PL1", true },
        DispatchCase { "WatchInListUnknownModeAnswersNothing", "https://www.youtube.com/watch?v=abc&list=PL1", "", 0,
            Started::Nothing, "", false },
        DispatchCase { "PlaylistPageInSimpleMode", "https://www.youtube.com/playlist?list=PL1", "", 1,
            Started::Playlist, "https://www.youtube.com/playlist?list=PL1", true },
        DispatchCase { "ChannelVideosTab", "https://www.youtube.com/channel/UC1/videos", "", 1, Started::Playlist,
            "https://www.youtube.com/channel/UC1/videos", true },
        DispatchCase { "ChannelMainTab", "https://www.youtube.com/user/someone", "", 2, Started::Playlist,
            "https://www.youtube.com/user/someone", true },
        DispatchCase { "ChannelAboutAnswersNothing", "https://www.youtube.com/c/someone/about", "", 1, Started::Nothing,
            "", false },
        DispatchCase { "SearchAnswersNothing", "https://www.youtube.com/results?search_query=x", "", 1,
            Started::Nothing, "", false },
        DispatchCase { "Watch", "https://www.youtube.com/watch?v=abc", "", 1, Started::Video,
            "https://www.youtube.com/watch?v=abc", true },
        DispatchCase { "EmbeddedPlayerAskedInStandardForm", "https://www.youtube-nocookie.com/embed/abc",
            "https://blog.example.org/post", 2, Started::Embedded, "https://www.youtube.com/watch?v=abc", true },
        DispatchCase { "EmbedWithoutPageIsOneVideo", "https://www.youtube.com/embed/abc", "", 1, Started::Video,
            "https://www.youtube.com/watch?v=abc", true },
        DispatchCase { "ShortLinkIsOneVideo", "https://youtu.be/dQw4w9WgXcQ", "", 1, Started::Video,
            "https://www.youtube.com/watch?v=dQw4w9WgXcQ", true },
        DispatchCase { "ShortsIsOneVideo", "https://www.youtube.com/shorts/dQw4w9WgXcQ", "", 2, Started::Video,
            "https://www.youtube.com/watch?v=dQw4w9WgXcQ", true },
        DispatchCase { "LiveIsOneVideo", "https://www.youtube.com/live/dQw4w9WgXcQ", "", 1, Started::Video,
            "https://www.youtube.com/watch?v=dQw4w9WgXcQ", true },
        DispatchCase { "HandleIsAChannel", "https://www.youtube.com/@someone", "", 1, Started::Playlist,
            "https://www.youtube.com/@someone", true },
        DispatchCase { "HandleVideosTabIsAChannel", "https://www.youtube.com/@someone/videos", "", 2, Started::Playlist,
            "https://www.youtube.com/@someone/videos", true },
        DispatchCase { "ShortLinkInListAdvancedModeIsPlaylist", "https://youtu.be/dQw4w9WgXcQ?list=PL1", "", 2,
            Started::Playlist, "https://youtu.be/dQw4w9WgXcQ?list=PL1", true },
        DispatchCase {
            "OtherHostIsIgnored", "https://www.youtube.com.evil.net/watch?v=abc", "", 1, Started::Nothing, "", false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(YoutubeExtractorDispatch, HomePageAnswersAtOnceWithNothing)
{
    // With or without the trailing slash the home page gets one answer of three empty values
    // before the call returns, and nothing is posted.
    for (const QString address : { "https://www.youtube.com/", "https://www.youtube.com" }) {
        answers.clear();
        make(address, {}, 1)->extractVideoURLsWithCompletionBlock(collector());
        ASSERT_EQ(answers.size(), 1) << address.toStdString();
        EXPECT_FALSE(answers[0].progress || answers[0].playlist || answers[0].error);
    }
    EXPECT_TRUE(posted.isEmpty());
}

// The embedding page was never added as a record, so no record exists to run an embedded
// extraction and no reload is posted.
TEST_F(YoutubeExtractorDispatch, EmbeddedPlayerWithoutListedPageStartsNothing)
{
    make(QStringLiteral("https://www.youtube.com/embed/abc"), QStringLiteral("https://blog.example.org/a"), 2)
        ->extractVideoURLsWithCompletionBlock(collector());
    EXPECT_FALSE(posted.contains(QStringLiteral("ReloadTableInAdvancedMode")));
    EXPECT_TRUE(ListOfProcessedURLs::sharedInstance().listOfPagesURLs.isEmpty());
    // Nothing will report later, so the answer comes at once.
    ASSERT_EQ(answers.size(), 1);
    EXPECT_FALSE(answers[0].progress || answers[0].playlist || answers[0].error);
}

// ---------------------------------------------------------------------------------------------------------
// The playlist's answer

TEST_F(YoutubeExtractorDispatch, PlaylistWithVideosStartsTheirLinksAndKeepsARunningLinksQueue)
{
    const QString list = QStringLiteral("https://www.youtube.com/playlist?list=PL1");
    const auto record = addPage(list);
    // The record is set up as if a playlist request were in flight, with a links queue already
    // running to show that the answer reuses it rather than replacing it.
    record->stateProcessingPlaylist = PlaylistProcessingRequested;
    record->queueReceivePlaylist = OperationQueue::create();
    const auto runningQueue = OperationQueue::create();
    record->queueReceiveLinks = runningQueue;
    const QStringList urls { "https://www.youtube.com/watch?v=v1", "https://www.youtube.com/watch?v=v2" };
    // Only v2 has a page in the fake site, yet the resolver is asked for both addresses in list
    // order.
    site->videos.insert(urls[1], test::resolvedPage(QStringLiteral("Second")));

    // An address that starts nothing by itself, so only the answer below is at work.
    const auto extractor = make(QStringLiteral("https://www.youtube.com/results?q=x"), {}, 2);
    extractor->extractVideoURLsWithCompletionBlock(collector());
    posted.clear();
    answers.clear(); // the address itself was answered with nothing at once
    extractor->playlistLinksCompletelyDefined(PlaylistLinks { list, urls }, list);

    EXPECT_EQ(record->stateProcessingPlaylist.load(), PlaylistProcessingReceivingLinks);
    EXPECT_EQ(record->queueReceivePlaylist, nullptr);
    EXPECT_EQ(record->queueReceiveLinks, runningQueue);
    EXPECT_TRUE(posted.contains(QStringLiteral("ReloadTableInAdvancedMode")));
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(site->calledVideos(), urls);
    // The second answer is about v2, under the list's address, and marks itself as part of a
    // playlist.
    ASSERT_TRUE(answers[1].progress);
    EXPECT_EQ(answers[1].progress->pageUrl, list);
    EXPECT_EQ(answers[1].progress->lastAddedURL, urls[1]);
    EXPECT_TRUE(answers[1].progress->isPlaylistPart);
}

TEST_F(YoutubeExtractorDispatch, EmptyOrMissingPlaylistEndsThePageAndAnswersWithTheList)
{
    const QString list = QStringLiteral("https://www.youtube.com/playlist?list=PL1");
    // An empty list and a missing answer are handled the same way.
    const std::optional<PlaylistLinks> answersOfSite[] = { PlaylistLinks { list, {} }, std::nullopt };
    for (const auto& siteAnswer : answersOfSite) {
        ListOfProcessedURLs::sharedInstance().listOfPagesURLs.clear();
        const auto record = addPage(list);
        record->stateProcessingPlaylist = PlaylistProcessingRequested;
        record->queueReceivePlaylist = OperationQueue::create();
        answers.clear();
        posted.clear();
        const auto extractor = make(QStringLiteral("https://www.youtube.com/results?q=x"), {}, 2);
        extractor->extractVideoURLsWithCompletionBlock(collector());
        answers.clear(); // the address itself was answered with nothing at once
        extractor->playlistLinksCompletelyDefined(siteAnswer, list);

        // Both queues are cleared and the state returns to Idle, and the single answer carries a
        // playlist with the list's address and no urls, even when the site gave none.
        EXPECT_EQ(record->stateProcessingPlaylist.load(), PlaylistProcessingIdle);
        EXPECT_EQ(record->queueReceivePlaylist, nullptr);
        EXPECT_EQ(record->queueReceiveLinks, nullptr);
        EXPECT_TRUE(posted.contains(QStringLiteral("ReloadTableInAdvancedMode")));
        ASSERT_EQ(answers.size(), 1);
        EXPECT_FALSE(answers[0].progress || answers[0].error);
        ASSERT_TRUE(answers[0].playlist);
        EXPECT_EQ(answers[0].playlist->playlistUrl, list);
        EXPECT_TRUE(answers[0].playlist->urls.isEmpty());
    }
}

TEST_F(YoutubeExtractorDispatch, ChannelTabRunsFromPlaylistToVideoReports)
{
    const QString channel = QStringLiteral("https://www.youtube.com/channel/UC1/videos");
    const auto record = addPage(channel);
    // A channel page carries no list: its videos are asked for in the standard form.
    site->playlists.insert(channel, PlaylistLinks { channel, { "https://youtu.be/one", "https://youtu.be/two" } });
    site->videos.insert(QStringLiteral("https://www.youtube.com/watch?v=one"), test::resolvedPage("One"));
    site->videos.insert(QStringLiteral("https://www.youtube.com/watch?v=two"), test::resolvedPage("Two"));

    make(channel, {}, 2)->extractVideoURLsWithCompletionBlock(collector());
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 2; }));

    EXPECT_EQ(record->stateProcessingPlaylist.load(), PlaylistProcessingReceivingLinks);
    const VideoLinksProgress& last = *answers[1].progress;
    EXPECT_EQ(last.pageUrl, channel);
    EXPECT_FALSE(last.isPlaylistPart);
    // After both videos the last report counts two current and no skipped addresses, and its links
    // are keyed by the standard addresses in list order.
    EXPECT_EQ(last.currentUrlsNum, 2);
    EXPECT_EQ(last.skippedUrlsNum, 0);
    ASSERT_TRUE(last.videoLinks);
    EXPECT_EQ(last.videoLinks->keys(),
        QStringList({ "https://www.youtube.com/watch?v=one", "https://www.youtube.com/watch?v=two" }));
    EXPECT_EQ(last.lastAddedResult()->generalInfo->videoID, QStringLiteral("two"));
}

TEST_F(YoutubeExtractorDispatch, AbandonedExtractorReportsNothingMore)
{
    const QString address = QStringLiteral("https://www.youtube.com/watch?v=abc");
    addPage(address);
    site->videos.insert(address, test::resolvedPage(QStringLiteral("A")));
    std::atomic<bool> resolving { false };
    std::atomic<bool> release { false };
    // Holds the resolver's worker inside its answer until release is set, so abandon happens while
    // a resolution is under way.
    site->beforeVideoAnswer = [&](const QString&) {
        resolving = true;
        while (!release)
            QThread::yieldCurrentThread();
    };
    const auto extractor = make(address, {}, 1);
    extractor->extractVideoURLsWithCompletionBlock(collector());
    ASSERT_TRUE(waitUntil([&] { return resolving.load(); }));
    extractor->abandon();
    release = true;
    // Waiting on the record's links queue and then delivering posted events gives a late report
    // every chance to arrive before answers is checked.
    ListOfProcessedURLs::sharedInstance()
        .fetchRootItemByURL(address)
        ->queueReceiveLinks->waitUntilAllOperationsAreFinished();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(answers.isEmpty());
}

// ---------------------------------------------------------------------------------------------------------
// Size estimate of segmented streams

class SegmentedSize : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }

    // Segment i answers with sizes[i] bytes; a negative size answers without a length.
    std::shared_ptr<DownloadItem> segmentedItem(const QList<qint64>& sizes)
    {
        auto item = DownloadItem::create();
        item->mimeType = QStringLiteral("video/mp4");
        item->itag = 137;
        for (int i = 0; i < sizes.size(); ++i) {
            const QByteArray path = "/seg/" + QByteArray::number(i);
            // A body of at least one byte is served even for a negative size, which only turns off
            // the length header.
            Reply reply = Reply::ok(QByteArray(std::max<qint64>(sizes[i], 1), 'x'));
            reply.noContentLength = sizes[i] < 0;
            server.route(path, reply);
            item->urlOfSegments.append(server.url(QString::fromLatin1(path)).toString());
        }
        return item;
    }

    // Runs the estimate on a worker thread, as the link conversion does.
    qint64 estimateOffMainThread(const std::shared_ptr<DownloadItem>& item)
    {
        // The worker writes these locals by reference, so the wait below must end before they
        // leave scope.
        std::atomic<bool> done { false };
        std::atomic<qint64> size { 0 };
        dispatchToBackground([&] {
            size = YoutubeExtractor::expectedSizeForItem(item);
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done.load(); }, 30000));
        return size;
    }

    TestHttpServer server;
};

TEST_F(SegmentedSize, CountsTheFirstSegmentOnceAndTheSampleForTheRest)
{
    // The first segment counts once and a sampled segment stands for all the rest: 100 + 2 × 200 =
    // 500, from two HEAD requests and never a download.
    EXPECT_EQ(estimateOffMainThread(segmentedItem({ 100, 200, 300 })), 100 + 2 * 200);
    EXPECT_EQ(server.requests().size(), 2);
    for (const auto& request : server.requests())
        EXPECT_EQ(request.method, "HEAD");
    EXPECT_EQ(server.requests().at(1).path, "/seg/1");
}

TEST_F(SegmentedSize, LongListsSampleTheThirdSegment)
{
    // With ten segments the sample is the third one: 50 + 9 × 1000 = 9050, and the other sizes are
    // never asked for.
    EXPECT_EQ(estimateOffMainThread(segmentedItem({ 50, 7, 1000, 7, 7, 7, 7, 7, 7, 7 })), 50 + 9 * 1000);
    EXPECT_EQ(server.requests().at(1).path, "/seg/2");
}

TEST_F(SegmentedSize, UnknownLengthOrFailedProbeGivesNoEstimate)
{
    // A missing length on either probed segment gives -1, as does a probe of a path the server has
    // no route for.
    EXPECT_EQ(estimateOffMainThread(segmentedItem({ 100, -1, 300 })), -1);
    EXPECT_EQ(estimateOffMainThread(segmentedItem({ -1, 200, 300 })), -1);

    auto missing = segmentedItem({ 100, 200 });
    missing->urlOfSegments[1] = server.url(QStringLiteral("/gone")).toString();
    EXPECT_EQ(estimateOffMainThread(missing), -1);
}

TEST_F(SegmentedSize, RefusesToBlockTheMainThread)
{
    // Called on the main thread the estimate returns -1 without making any request.
    EXPECT_EQ(YoutubeExtractor::expectedSizeForItem(segmentedItem({ 100, 200 })), -1);
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
} // namespace rw

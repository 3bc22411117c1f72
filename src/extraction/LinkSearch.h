#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "extraction/LinkSearchPorts.h"
#include "extraction/YoutubeExtractor.h"
#include "platform/Error.h"

namespace rw {

class DownloadItem;
class DownloadRootItem;
class DailymotionExtractor;
class VimeoExtractor;

// ExtractionMode (how an extraction was started: simple opens the one-video view, advanced reloads the
// advanced list) is the first-site extractor's, declared in extraction/YoutubeExtractor.h.

// The link search: runs the site extractors for a page, turns their results into download records with
// every offered format, refreshes expired first-site links and fetches subtitle track lists.
// It reaches the window through MainWindowViews and the download engine through DownloadEngineControl
// (either may be null in a headless run); it is the engine's ExpiredLinkRefresher. Main thread.
// It is a QObject (a context for queued calls) without its own meta-object.
class LinkSearch : public QObject, public ExpiredLinkRefresher
{
public:
    explicit LinkSearch(QObject* parent = nullptr);
    ~LinkSearch() override;

    MainWindowViews* views = nullptr; // the window and its content views; null in headless runs
    DownloadEngineControl* engine = nullptr; // the download engine (tests give a fake)
    // The address the window treats as current; a failed single-video search opens its page only when the
    // user has not gone elsewhere meanwhile.
    QString lastEnteredUrl;
    // The window's navigation request the searches started now answer: every result names it, and the window
    // drops one whose request is no longer current.
    quint64 requestId = 0;
    // The filled share (0..100) of the page-loading bar, followed from "ChangingProgressViewOfLoading";
    // building the offered formats continues it.
    double loadingProgressPercent = 0.0;

    // ---------------------------------------------------------------- extractors
    std::shared_ptr<VimeoExtractor> vimeoExtractor;
    std::shared_ptr<DailymotionExtractor> dailymotionExtractor;
    std::shared_ptr<YoutubeExtractor> youtubeExtractor; // the latest first-site search
    // The first-site searches of the current page that have not answered yet: a page with several embedded
    // players starts one search per player, and each keeps its extractor until it has answered.
    QList<std::shared_ptr<YoutubeExtractor>> youtubeSearchesOfPage;
    // Link refreshes run on their own extractor, so a new search never swallows the answer of a refresh
    // and leaves its download waiting.
    std::shared_ptr<YoutubeExtractor> youtubeLinkUpdater;

    // ---------------------------------------------------------------- searches
    // Second- and third-site searches: a failed extraction or one without links opens the page instead.
    void searchLinksForDownloadingFromVimeo(const QString& page, int mode);
    void searchLinksForDownloadingFromDailymotion(const QString& page, int mode);
    // First-site search; embeddingPage is the page holding the player, "" when the address was entered.
    void searchLinksForDownloadingFromYoutube(const QString& address, int mode);
    void searchLinksForDownloadingFromYoutube(const QString& address, int mode, const QString& embeddingPage);
    // The first-site report handler, for each report of a search started for page.
    void handleYoutubeLinksProgress(const std::shared_ptr<DownloadRootItem>& page, int mode,
        const std::optional<VideoLinksProgress>& progress, const std::optional<Error>& error, quint64 request = 0);

    std::shared_ptr<DownloadItem> createVideoDownloadItem(
        const QString& page, const std::optional<VideoGeneralInfo>& info);
    void addedDownloadsLinks(const QList<MediaLink>& links, const std::shared_ptr<DownloadItem>& container);
    void showAlertAboutSkippedLinks(qint64 skipped, qint64 processed);
    // The network alert, once per page.
    void showAlertAboutLostNetworkForPage(const std::shared_ptr<DownloadRootItem>& page);
    // The one-video search of the page asked for ended with nothing to show. Main thread.
    void tellViewsNothingCame(const QString& pageUrl, int mode, quint64 request = 0);
    // The request the searches ran for was left: the searches still running stop and report no more.
    void abandonSearches();

    // ---------------------------------------------------------------- link refresh
    // Refreshes expired links of listed downloads (indexes into the downloads list), then starts or resumes them.
    void startUpdatingSetOfYoutubeLinks(const QList<qsizetype>& indexes) override;
    void startUpdatingYoutubeLink(const std::shared_ptr<DownloadItem>& item) override;

    // ---------------------------------------------------------------- subtitles
    // A real list names a few hundred languages; tracks past this many are ignored.
    static constexpr qsizetype kMaxSubtitleTracks = 1000;

    // Requests the container's subtitle track list; the answer fills its subtitleTracks.
    void requestOfDownloaditemSubtitleTrack(const std::shared_ptr<DownloadItem>& container);
    // Reads the list received in the container's dataSubTrack on a worker and records its tracks on the main
    // thread, then lets connectGetInfoSubTrack go. Malformed XML, or a list past 1 MiB, records nothing.
    void parseSubtitleTrackList(const std::shared_ptr<DownloadItem>& container);
};

} // namespace rw

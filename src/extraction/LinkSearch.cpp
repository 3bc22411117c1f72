/*
 * Turns the links that site extractors find on a page into DownloadItem trees, and refreshes the
 * addresses of first-site downloads. Each search gives its extractor a completion callback guarded
 * by a QPointer, so a destroyed LinkSearch ignores late answers. A result becomes one container
 * item per video, whose children are its formats, and the container is appended to the page's root
 * item. addedDownloadsLinks builds the children, adds mp3 and mkv companions, drops duplicates and
 * starts size estimates that fill sizes in later. Views are reached on the main thread with the
 * request id captured when the search started, and answerLinkRefresh decides whether a refreshed
 * item resumes, starts or waits in the queue.
 */
#include "extraction/LinkSearch.h"

#include "extraction/DailymotionExtractor.h"
#include "extraction/GenericExtractor.h"
#include "extraction/VimeoExtractor.h"
#include "extraction/YoutubeExtractor.h"
#include "model/ApplicationServices.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/ListOfProcessedURLs.h"
#include "model/Localizer.h"
#include "model/NotificationNames.h"
#include "model/PageIdentity.h"
#include "model/RWUserDefaults.h"
#include "model/Utility.h"
#include "model/VideoSites.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"

#include <QDebug>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace rw {

namespace {

// Filters are compared by value against each item's filter; the duplicate check in
// addedDownloadsLinks skips every entry whose filter is the audio one.
const QString kVideoFilter = QStringLiteral("video");
const QString kAudioFilter = QStringLiteral("audio");

using ItemList = QList<std::shared_ptr<DownloadItem>>;

void postReloadTableInAdvancedMode()
{
    NotificationCenter::defaultCenter().post(Notifications::ReloadTableInAdvancedMode);
}

bool advancedViewIsShown(const LinkSearch& search)
{
    // Gives false when no views are attached, so callers need not check views themselves.
    return search.views && search.views->decideTypeCurrentView() == ViewTypeAdvanced;
}

// Opens a page in the web view once what is already queued on the main thread has run, for the window's request
// the search answers.
void openPageLater(LinkSearch& search, const QString& address, quint64 request)
{
    // The QPointer lets the queued call see that the search was destroyed before it ran, and then
    // do nothing.
    const QPointer<LinkSearch> self(&search);
    dispatchToMain(&search, [self, address, request] {
        if (self && self->views)
            self->views->loadingReqestedUrl(address, request);
    });
}

void goToVideoLater(LinkSearch& search, const std::shared_ptr<DownloadItem>& container, quint64 request)
{
    if (!container)
        return;
    const QPointer<LinkSearch> self(&search);
    // The container is captured as a shared pointer, so it stays alive until the queued call has
    // run.
    dispatchToMain(&search, [self, container, request] {
        if (self && self->views)
            self->views->goToViewForLoadingSpecificVideo(container, request);
    });
}

// Known itags give a bitrate; any other itag gives 0, which addedDownloadsLinks reads as no
// bitrate to set.
quint64 audioBitrateForItag(quint64 itag)
{
    switch (itag) {
    case 139:
        return 48;
    case 249:
        return 50;
    case 250:
        return 70;
    case 140:
    case 171:
        return 128;
    case 251:
        return 160;
    case 141:
        return 256;
    default:
        return 0;
    }
}

// The byte count a first-site link states in its "clen=" query part, if any.
std::optional<qint64> statedContentLength(const QUrl& url)
{
    // Each '&' part is tested on its own, so only a part starting exactly with clen= counts:
    // "itag=18&clen=1234" gives 1234, while a negative or non-numeric value is passed over and the
    // scan goes on to later parts.
    const QStringList parts = url.query(QUrl::FullyEncoded).split(QLatin1Char('&'));
    for (const QString& part : parts) {
        if (!part.startsWith(QLatin1String("clen=")))
            continue;
        bool ok = false;
        const qint64 value = part.mid(5).toLongLong(&ok);
        if (ok && value >= 0)
            return value;
    }
    return std::nullopt;
}

QString replacedExtension(const QString& title, const QString& extension)
{
    // A dot at index 0 is not taken as an extension: ".hidden" becomes ".hidden.mkv",
    // "clip(2160p).webm" becomes "clip(2160p).mkv", and a title with no dot just gets ".mkv"
    // appended.
    const qsizetype dot = title.lastIndexOf(QLatin1Char('.'));
    return (dot > 0 ? title.left(dot) : title) + QLatin1Char('.') + extension;
}

// A DASH video is downloaded with its sound: the sound entry's address, segments and size travel with it.
void wireDashSound(const ItemList& entries)
{
    // Run again after each size estimate, because a sound entry's size may only become known then;
    // each run copies the sound's values as they stand at that moment.
    for (const auto& entry : entries) {
        if (!entry || !entry->youtubeDashVideo())
            continue;
        const std::shared_ptr<DownloadItem> sound = entry->getSoundItem();
        if (!sound)
            continue;
        entry->urlSoundItem = sound->resourceUrl;
        // Segment addresses are copied only for a segmented DASH video; other DASH videos keep
        // their own list of segments as it is.
        if (entry->youtubeSegmentedDashVideo())
            entry->urlOfSoundSegments = sound->urlOfSegments;
        entry->totalExpectedBytesOfSound = sound->totalExpectedBytes.load();
    }
}

// Fills the size of a child and of the companions copied from it once an estimate is known, unless something
// else (a started download) has stated the size meanwhile.
void applyEstimatedSize(
    const std::weak_ptr<DownloadItem>& weakContainer, const QList<std::weak_ptr<DownloadItem>>& targets, qint64 size)
{
    // A negative size leaves every target at -1, the value addedDownloadsLinks uses for an unknown
    // size.
    if (size < 0)
        return;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    for (const auto& weakTarget : targets) {
        const std::shared_ptr<DownloadItem> target = weakTarget.lock();
        // Only targets still at -1 are written; a target released meanwhile, or one whose size was
        // already stated, is skipped.
        if (!target || target->totalExpectedBytes.load() != -1)
            continue;
        target->expectedBytes = size;
        target->totalExpectedBytes = size;
        // The multiplier is recalculated after the size changes, so it always matches the new
        // expected bytes.
        target->calculateMultiplier();
        center.post(Notifications::ChangeDataForDownloadItem, target);
    }
    if (const std::shared_ptr<DownloadItem> container = weakContainer.lock())
        wireDashSound(container->linksDownloadingVideos);
}

// Starts the size estimate of a first-site child whose link states no length. A segmented stream is probed
// by blocking HEAD requests, so it runs on the thread pool against a copy of the fields the estimate reads.
void estimateSizeLater(const std::shared_ptr<DownloadItem>& container, const std::shared_ptr<DownloadItem>& child,
    const ItemList& companions)
{
    // The child is always first in targets, which is why the non-segmented path passes
    // targets.mid(1): the probe there fills the child itself.
    QList<std::weak_ptr<DownloadItem>> targets { child };
    for (const auto& companion : companions)
        targets.append(companion);
    const std::weak_ptr<DownloadItem> weakContainer = container;

    if (!child->youtubeSegmentedDashVideo()) {
        const std::weak_ptr<DownloadItem> weakChild = child;
        // The probe writes into the child; the callback then copies the child's size to the
        // companions. When the child is gone, the DASH sound is still rewired so the other videos
        // pick up sound sizes.
        GenericExtractor::detectExpectedSizeForItem(child, [weakContainer, weakChild, targets] {
            if (const std::shared_ptr<DownloadItem> probed = weakChild.lock())
                applyEstimatedSize(weakContainer, targets.mid(1), probed->totalExpectedBytes.load());
            else if (const std::shared_ptr<DownloadItem> container = weakContainer.lock())
                wireDashSound(container->linksDownloadingVideos);
        });
        return;
    }

    // The snapshot carries only the mime type, itag and segment addresses, so the background
    // thread never touches the live item; its result is applied back on the main thread.
    auto snapshot = DownloadItem::create();
    snapshot->mimeType = child->mimeType;
    snapshot->itag = child->itag.load();
    snapshot->urlOfSegments = child->urlOfSegments;
    dispatchToBackground([snapshot, weakContainer, targets] {
        const qint64 size = YoutubeExtractor::expectedSizeForItem(snapshot);
        // The estimate is sent back to the main thread before any item is written, so
        // applyEstimatedSize always runs there.
        dispatchToMain([weakContainer, targets, size] { applyEstimatedSize(weakContainer, targets, size); });
    });
}

// Second- and third-site reports, on the main thread.
void handleOtherSiteResult(LinkSearch& search, const std::shared_ptr<DownloadRootItem>& page,
    const QString& searchedPage, int mode, bool thirdSite, quint64 request,
    const std::optional<ExtractionResult>& result, const std::optional<Error>& error)
{
    // A result that names its own page address wins over the searched one; otherwise the searched
    // address is used.
    const QString pageUrl = result && !result->pageUrl.isEmpty() ? result->pageUrl : searchedPage;
    // An error or an empty result falls back to opening the page in the web view.
    if (error || !result) {
        openPageLater(search, pageUrl, request);
        return;
    }

    // The third site reports again when its HLS step adds links: the page keeps one container, rebuilt.
    std::shared_ptr<DownloadItem> container = page->getVideoLinksItemForPage(pageUrl);
    const bool listed = container != nullptr;
    if (listed) {
        // Clearing keeps the container already in the page's allResources; only a newly made
        // container is appended further down.
        container->linksDownloadingVideos.clear();
    } else {
        container = search.createVideoDownloadItem(pageUrl, result->generalInfo);
        container->parent = page;
    }
    if (page->pageTitle.isEmpty() && !container->pageTitle.isEmpty())
        page->pageTitle = container->pageTitle;

    // A result without a link list is treated as an empty one.
    const QList<MediaLink> links = result->links.value_or(QList<MediaLink>());
    if (links.isEmpty()) {
        // With no links, the third site's title is given to the page even when the page already
        // had one, and then the page opens in the web view.
        if (thirdSite && !container->pageTitle.isEmpty())
            page->pageTitle = container->pageTitle;
        openPageLater(search, pageUrl, request);
        return;
    }
    search.addedDownloadsLinks(links, container);
    // Only a new container is appended, so a report that rebuilds a listed one never lists it
    // twice.
    if (!listed)
        page->allResources.append(container);
    // Any other mode gets neither a table reload nor a change of view.
    if (mode == ExtractionModeAdvanced)
        postReloadTableInAdvancedMode();
    else if (mode == ExtractionModeSimple)
        goToVideoLater(search, container, request);
}

template <class Extractor>
void startOtherSiteSearch(LinkSearch& search, const std::shared_ptr<Extractor>& extractor, const QString& searchedPage,
    int mode, bool thirdSite)
{
    const std::shared_ptr<DownloadRootItem> page = GenericExtractor::fetchDownloadRootItem(searchedPage);
    // No root item, or a page that already holds a container for this address, means no search
    // starts.
    if (!page || page->getVideoLinksItemForPage(searchedPage))
        return;
    const QPointer<LinkSearch> self(&search);
    // The request id is read now, so the answer goes to the window request that was current when
    // the search started, even if requestId changes meanwhile.
    const quint64 request = search.requestId;
    extractor->extractVideoURLsWithCompletionBlock(
        [self, page, searchedPage, mode, thirdSite, request](
            const std::optional<ExtractionResult>& result, const std::optional<Error>& error) {
            if (self)
                handleOtherSiteResult(*self, page, searchedPage, mode, thirdSite, request, result, error);
        });
}

// The page a first-site extractor works for.
std::shared_ptr<DownloadRootItem> pageOfYoutubeExtractor(const YoutubeExtractor& extractor)
{
    // An extractor with no page address falls back to its ytUrl for the lookup.
    const QString address = extractor.pageUrl().isEmpty() ? extractor.ytUrl() : extractor.pageUrl();
    return ListOfProcessedURLs::sharedInstance().fetchRootItemByURL(address);
}

void finishPlaylist(LinkSearch& search, const std::shared_ptr<DownloadRootItem>& page, qint64 skipped)
{
    // The page is marked idle before the alert; the alert itself appears only when skipped is
    // positive.
    page->stateProcessingPlaylist = PlaylistProcessingIdle;
    // The playlist's total count is passed to the alert as the number processed.
    search.showAlertAboutSkippedLinks(skipped, static_cast<qint64>(page->numberOfLinksInPlaylist.load()));
    postReloadTableInAdvancedMode();
}

void answerLinkRefresh(LinkSearch& search, const std::shared_ptr<DownloadItem>& item, const std::optional<Error>& error)
{
    if (!item)
        return;
    // Cleared on every answer, error or not, so the list stops showing the refresh in progress.
    item->updatingLink = false;
    DownloadEngineControl* engine = search.engine;
    if (error) {
        if (engine)
            engine->suspendDownloadForItem(item);
    } else {
        // A DASH video whose sound address is still empty takes it from its sound item, if one
        // exists.
        if (item->youtubeDashVideo() && item->urlSoundItem.isEmpty()) {
            if (const std::shared_ptr<DownloadItem> sound = item->getSoundItem())
                item->urlSoundItem = sound->resourceUrl;
        }
        ApplicationServices* services = ApplicationServices::instance();
        const quint64 active = services ? services->currentlyNumberOfActive() : 0;
        // A downloading item resumes at once whatever the load; others resume or start only while
        // at most four downloads are active. With five active, StoppedByError becomes
        // QueuedForResume and NotStarted becomes Queued.
        if (item->currentState == DownloadItemStateDownloading) {
            if (engine)
                engine->resumeDownloadForItem(item);
        } else if (active > 4) {
            if (item->currentState == DownloadItemStateStoppedByError)
                item->currentState = DownloadItemStateQueuedForResume;
            else if (item->currentState == DownloadItemStateNotStarted)
                item->currentState = DownloadItemStateQueued;
        } else {
            if (item->currentState == DownloadItemStateStoppedByError && engine)
                engine->resumeDownloadForItem(item);
            if (item->currentState == DownloadItemStateNotStarted && engine)
                engine->launchingDownloadOfResource(item);
        }
        // Read again because the branches above may have changed the state, for example to Queued.
        const int state = item->currentState.load();
        if (state == DownloadItemStateQueued || state == DownloadItemStateQueuedForResume) {
            if (item->youtubeLinkExpiryDate()) {
                // A fresh address that counts as expired already would send the queue scan straight back
                // here, for ever: the record stops with an error instead.
                qWarning().noquote()
                    << QStringLiteral("The refreshed address of %1 has already expired.").arg(item->resourceTitle);
                item->currentState = DownloadItemStateStoppedByError;
            }
            // The queue scan stopped at this record to refresh it; nothing else would run it again.
            if (engine)
                engine->startDownloadOfNextItem();
        }
    }
    // Both notifications carry the item and are posted for errors as well, so the list always
    // redraws the record.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.post(Notifications::ChangeDataForDownloadItem, item);
    center.post(Notifications::UpdateDataForItemInDownloadList, item);
}

} // namespace

LinkSearch::LinkSearch(QObject* parent)
    : QObject(parent)
{
    // The page-loading bar is filled by whoever loads: the window, the engine and the searches themselves.
    NotificationCenter::defaultCenter().addObserver(
        this, Notifications::ChangingProgressViewOfLoading, nullptr, [this](const Notification& note) {
            // A note whose counts give no percent leaves the previous value in place.
            if (const std::optional<double> percent
                = Utility::loadingPercent(note.userInfo.value(QStringLiteral("received")).toLongLong(),
                    note.userInfo.value(QStringLiteral("expected")).toLongLong()))
                loadingProgressPercent = *percent;
        });
}

LinkSearch::~LinkSearch()
{
    // Removing the observer keeps the center from calling the lambda that captures this after the
    // object is gone.
    NotificationCenter::defaultCenter().removeObserver(this);
}

// ---------------------------------------------------------------- searches

void LinkSearch::searchLinksForDownloadingFromVimeo(const QString& page, int mode)
{
    // Only one search of this site is kept; the previous one is abandoned before the new one
    // replaces it.
    if (vimeoExtractor)
        vimeoExtractor->abandon();
    vimeoExtractor = VimeoExtractor::create(page);
    startOtherSiteSearch(*this, vimeoExtractor, page, mode, false);
}

void LinkSearch::searchLinksForDownloadingFromDailymotion(const QString& page, int mode)
{
    if (dailymotionExtractor)
        dailymotionExtractor->abandon();
    dailymotionExtractor = DailymotionExtractor::create(page);
    // true marks the third site, whose report with no links still hands its title to the page.
    startOtherSiteSearch(*this, dailymotionExtractor, page, mode, true);
}

void LinkSearch::searchLinksForDownloadingFromYoutube(const QString& address, int mode)
{
    // An empty embedding page makes the root item be looked up from the address itself.
    searchLinksForDownloadingFromYoutube(address, mode, QString());
}

void LinkSearch::searchLinksForDownloadingFromYoutube(const QString& address, int mode, const QString& embeddingPage)
{
    // With an embedding page, the root item is the page that embeds the player, not the video's
    // own address.
    const std::shared_ptr<DownloadRootItem> page = embeddingPage.isEmpty()
        ? GenericExtractor::fetchDownloadRootItem(address)
        : ListOfProcessedURLs::sharedInstance().fetchRootItemByURL(embeddingPage);

    // Searches of the same page run side by side (one per embedded player). A search of another page means
    // the user moved on: the searches still running for the previous page are abandoned.
    const bool samePage = youtubeExtractor && page && pageOfYoutubeExtractor(*youtubeExtractor) == page;
    if (youtubeExtractor && !samePage) {
        const std::shared_ptr<DownloadRootItem> previousPage = pageOfYoutubeExtractor(*youtubeExtractor);
        for (const auto& search : std::as_const(youtubeSearchesOfPage))
            search->abandon();
        youtubeSearchesOfPage.clear();
        // The current extractor is abandoned after the page's searches, since it may be one of
        // them.
        youtubeExtractor->abandon();
        // The replaced extractor reports no more, so a page it was still filling would never leave its
        // processing state: it is interrupted like a page the user stops.
        if (previousPage && previousPage != page && previousPage->stateProcessingPlaylist != PlaylistProcessingIdle
            && previousPage->stateProcessingPlaylist != PlaylistProcessingStoppedByUser) {
            if (ApplicationServices* services = ApplicationServices::instance())
                services->interruptOfProcessingPlaylistOrLinkForRoot(previousPage);
        }
    }
    ApplicationServices* services = ApplicationServices::instance();
    // Without application services the search runs with no cookies.
    const QString cookies = services ? services->cookieString() : QString();
    // The extractor is stored as the current one even when no search follows, so the next call
    // compares pages against it.
    const std::shared_ptr<YoutubeExtractor> extractor = YoutubeExtractor::create(address, embeddingPage, cookies, mode);
    youtubeExtractor = extractor;

    // A missing root item, or a page already listing this address, ends here after the extractor
    // is stored.
    if (!page || page->getVideoLinksItemForPage(address))
        return;
    youtubeSearchesOfPage.append(extractor);
    // Reset so that a loss of network during this search can raise its alert once more.
    page->alertNotConnectedAlreadyShown = false;
    const QPointer<LinkSearch> self(this);
    const std::weak_ptr<YoutubeExtractor> weakExtractor = extractor;
    const quint64 request = requestId;
    extractor->extractVideoURLsWithCompletionBlock(
        [self, page, mode, weakExtractor, request](const std::optional<VideoLinksProgress>& progress,
            const std::optional<PlaylistLinks>&, const std::optional<Error>& error) {
            if (!self)
                return;
            // A single video answers once; a playlist when its last entry is in or on an error.
            const bool answered = error || (progress && progress->isCanceled) || !page->asPlaylist
                || (progress && progress->totalOfUrls && progress->currentUrlsNum
                    && *progress->currentUrlsNum >= *progress->totalOfUrls);
            if (answered) {
                if (const auto done = weakExtractor.lock())
                    self->youtubeSearchesOfPage.removeAll(done);
            }
            // Every report reaches the handler, whether or not it ends the search.
            self->handleYoutubeLinksProgress(page, mode, progress, error, request);
        });
}

void LinkSearch::handleYoutubeLinksProgress(const std::shared_ptr<DownloadRootItem>& page, int mode,
    const std::optional<VideoLinksProgress>& progress, const std::optional<Error>& error, quint64 request)
{
    // A canceled report changes nothing at all, not even the counts.
    if (!page || (progress && progress->isCanceled))
        return;
    const bool playlist = page->asPlaylist;

    const auto takeCounts = [&page, &progress] {
        if (!progress)
            return;
        if (progress->totalOfUrls)
            page->numberOfLinksInPlaylist = static_cast<quint64>(std::max<qint64>(0, *progress->totalOfUrls));
        if (progress->currentUrlsNum)
            page->numberOfCurrentLinkInPlaylist = static_cast<quint64>(std::max<qint64>(0, *progress->currentUrlsNum));
    };
    // Checked before any early exit: a playlist whose last entry is skipped or already listed still ends.
    const bool playlistComplete = playlist && progress && progress->totalOfUrls && progress->currentUrlsNum
        && *progress->totalOfUrls > 0 && *progress->currentUrlsNum == *progress->totalOfUrls;
    const qint64 skipped = progress ? progress->skippedUrlsNum.value_or(0) : 0;

    if (error) {
        // The site's own words say why it refused the video (login required, private, unplayable).
        const QString reason = error->userInfo.value(QStringLiteral("reason")).toString().simplified();
        qInfo().noquote() << QStringLiteral("The site refused %1%2: %3%4")
                                 .arg(playlist ? QStringLiteral("an entry of ") : QString(), page->pageUrl,
                                     error->localizedDescription().simplified(),
                                     reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason));
        // An entry's error does not stop a playlist, which ends only at its last entry; a single
        // video opens the page in the web view instead.
        if (playlist) {
            takeCounts();
            if (playlistComplete)
                finishPlaylist(*this, page, skipped);
        } else {
            openPageLater(*this, page->pageUrl, request);
        }
        return;
    }
    if (!progress) {
        // Nothing to list for this address: the page-loading bar that routing started ends here.
        if (!playlist)
            Utility::notifyOnQuantityOfReceivedData(100, 100);
        return;
    }

    // A single video read without the network gives nothing; the window says so.
    if (progress->networkUnavailable && !playlist) {
        const QPointer<LinkSearch> self(this);
        dispatchToMain(this, [self, pageUrl = page->pageUrl, mode, request] {
            if (self)
                self->tellViewsNothingCame(pageUrl, mode, request);
        });
        return;
    }
    // A report after the loss of the network repeats the videos already listed; the page's run is over.
    if (progress->networkUnavailable && playlist) {
        // The alert is raised once per page; the page then leaves its processing state through the
        // services or, without them, is set idle.
        showAlertAboutLostNetworkForPage(page);
        if (ApplicationServices* services = ApplicationServices::instance())
            services->interruptOfProcessingPlaylistOrLinkForRoot(page);
        else
            page->stateProcessingPlaylist = PlaylistProcessingIdle;
        postReloadTableInAdvancedMode();
        return;
    }
    // A report with no counts and no links carries nothing to take.
    if (!progress->totalOfUrls && !progress->currentUrlsNum && !progress->videoLinks)
        return;
    takeCounts();

    const std::optional<ExtractionResult> result = progress->videoLinks ? progress->lastAddedResult() : std::nullopt;
    if (!result) {
        // A playlist report without a new video only updates counts and may end the playlist.
        if (playlist) {
            if (playlistComplete)
                finishPlaylist(*this, page, skipped);
            return;
        }
        const QPointer<LinkSearch> self(this);
        const QString pageUrl = progress->pageUrl;
        dispatchToMain(this, [self, pageUrl, mode, request] {
            // When the address differs from what the user last entered, it is loaded in the web
            // view; otherwise the one-video view is told that nothing came.
            if (self && self->views && !isSamePage(self->lastEnteredUrl, pageUrl))
                self->views->loadingReqestedUrl(pageUrl, request);
            else if (self)
                self->tellViewsNothingCame(pageUrl, mode, request);
        });
        return;
    }

    // The video ID decides duplicates; an empty ID never counts as listed, so such a result always
    // gets a new container.
    const QString videoID = result->generalInfo ? result->generalInfo->videoID : QString();
    const bool listed = !videoID.isEmpty()
        && std::any_of(page->allResources.cbegin(), page->allResources.cend(),
            [&videoID](const std::shared_ptr<DownloadItem>& item) { return item && item->videoID == videoID; });
    if (listed) {
        if (playlistComplete)
            finishPlaylist(*this, page, skipped);
        // The video asked for is on the page already (under another address of it): it is shown, or the window
        // would wait for it for ever.
        else if (!playlist && mode == ExtractionModeSimple) {
            for (const auto& item : std::as_const(page->allResources)) {
                if (item && item->videoID == videoID) {
                    goToVideoLater(*this, item, request);
                    break;
                }
            }
        }
        return;
    }

    const std::shared_ptr<DownloadItem> container = createVideoDownloadItem(progress->pageUrl, result->generalInfo);
    container->parent = page;
    // Entries of a playlist or an embedding page get the video's own watch address when the ID is
    // known, else the address the extractor added last.
    if (page->asPlaylist || page->asEmbedded) {
        container->pageUrl = !videoID.isEmpty() ? QStringLiteral("https://www.youtube.com/watch?v=%1").arg(videoID)
                                                : progress->lastAddedURL;
    }
    if (page->pageTitle.isEmpty() && !container->pageTitle.isEmpty())
        page->pageTitle = container->pageTitle;
    container->isPlaylistPart = progress->isPlaylistPart;
    addedDownloadsLinks(result->links.value_or(QList<MediaLink>()), container);
    page->allResources.append(container);

    // Subtitles are requested from the main thread after the container is listed, and only while
    // the search still exists.
    if (RWUserDefaults::downloadSubtitles()) {
        const QPointer<LinkSearch> self(this);
        dispatchToMain(this, [self, container] {
            if (self)
                self->requestOfDownloaditemSubtitleTrack(container);
        });
    }
    // Once a video is listed, the loading bar is shown full and the stored percent agrees.
    Utility::notifyOnQuantityOfReceivedData(100, 100);
    loadingProgressPercent = 100.0;

    // In the advanced view a playlist only reloads the table, never moving the window to one
    // video.
    if (playlist && advancedViewIsShown(*this)) {
        if (playlistComplete)
            finishPlaylist(*this, page, skipped);
        postReloadTableInAdvancedMode();
        return;
    }
    // A playlist shown outside the advanced view still has to end.
    if (playlistComplete)
        finishPlaylist(*this, page, skipped);
    if (mode == ExtractionModeAdvanced)
        postReloadTableInAdvancedMode();
    else if (mode == ExtractionModeSimple)
        goToVideoLater(*this, page->getYoutubeDownloadItem(), request);
}

// ---------------------------------------------------------------- items

std::shared_ptr<DownloadItem> LinkSearch::createVideoDownloadItem(
    const QString& page, const std::optional<VideoGeneralInfo>& info)
{
    // The title is stripped of symbols invalid in file paths, since titles of children later name
    // the files.
    auto container = DownloadItem::create();
    container->pageUrl = page;
    if (info) {
        container->pageTitle = Utility::removeInvalidSymbolsInFilePath(info->title);
        container->videoID = info->videoID;
        // A negative duration is stored as 0.
        container->duration = static_cast<quint64>(std::max<qint64>(0, info->duration));
        container->previewUrl = info->preview;
        for (auto it = info->automaticCaptions.cbegin(); it != info->automaticCaptions.cend(); ++it)
            container->automaticCaptions.insert(it.key(), it.value());
    }
    container->resourceType = DownloadItem::kVideoLinksType;
    container->filter = kVideoFilter;
    return container;
}

void LinkSearch::addedDownloadsLinks(const QList<MediaLink>& links, const std::shared_ptr<DownloadItem>& container)
{
    if (!container || links.isEmpty())
        return;
    ItemList& list = container->linksDownloadingVideos;
    const bool firstSite = isFirstSiteAddress(container->pageUrl);
    const QString title = container->pageTitle;

    // The rest of the bar, from the current percent to 100, is split over the links and rounded
    // up: at 40% with 4 links each step is 15, and 3 links from 0 give steps of 34, capped at 100
    // on the third.
    double progress = std::clamp(loadingProgressPercent, 0.0, 100.0);
    const double step = std::ceil((100.0 - progress) / static_cast<double>(links.size()));
    bool mp3Made = false;

    for (const MediaLink& link : links) {
        const QString type = link.format;
        // Only first-site searches move the bar; every path through the loop calls this exactly
        // once per link.
        const auto reportProgress = [&] {
            if (!firstSite)
                return;
            progress += step;
            loadingProgressPercent = std::min(progress, 100.0);
            Utility::notifyOnQuantityOfReceivedData(static_cast<qint64>(loadingProgressPercent), 100);
        };
        // webm links with an itag below 249 are never listed, for any site, but the bar still
        // advances.
        if (type == QLatin1String("webm") && link.itag < 249) {
            reportProgress();
            continue;
        }

        auto child = DownloadItem::create();
        child->parent = container;
        child->pageUrl = container->pageUrl;
        child->resourceUrl = link.url;
        child->resourceType = type;
        // Only the part before ';' is kept, so a mime type with parameters becomes its bare type.
        child->mimeType = link.mimeType.section(QLatin1Char(';'), 0, 0).trimmed();

        if (firstSite) {
            child->urlOfSegments = link.segments;
            child->itag = static_cast<quint64>(std::max<qint64>(0, link.itag));
            child->resolution = YoutubeExtractor::resolutionFromString(
                link.resolution > 0 ? QString::number(link.resolution) : QString(), child->itag.load());
            // -1 marks an unknown size; only a stated clen or a later estimate replaces it.
            child->totalExpectedBytes = -1;
            const std::optional<QUrl> url = Utility::createCorrectUrlFromString(child->resourceUrl);
            // A link whose address does not parse is dropped before any title, companion or
            // estimate is made.
            if (!url) {
                reportProgress();
                continue;
            }
            if (const std::optional<qint64> length = statedContentLength(*url)) {
                child->expectedBytes = *length;
                child->totalExpectedBytes = *length;
            }
            child->calculateMultiplier();
            // A link without a positive fps keeps whatever fps the new item starts with.
            if (link.fps > 0)
                child->fps = static_cast<quint64>(link.fps);
        } else if (link.resolution > 0) {
            child->resolution = static_cast<quint64>(link.resolution);
        }

        // The resolution is read after the site branches, which may have set it.
        const QString resolution = QString::number(child->resolution.load());
        if (child->mimeType.startsWith(QLatin1String("video"))) {
            child->filter = kVideoFilter;
            // One-pass arg() keeps a title holding "%1" as it is.
            if (child->youtubeVideo3D())
                child->resourceTitle = QStringLiteral("%1 (%2p 3D).%3").arg(title, resolution, type);
            else if (child->fps.load() < 31)
                child->resourceTitle = QStringLiteral("%1(%2p).%3").arg(title, resolution, type);
            else
                child->resourceTitle = QStringLiteral("%1 (%2p %3fps).%4")
                                           .arg(title, resolution, QString::number(child->fps.load()), type);
        } else if (child->mimeType.startsWith(QLatin1String("audio"))) {
            child->filter = kAudioFilter;
            // A bitrate of 0 from an unknown itag leaves the field untouched.
            if (const quint64 bitrate = audioBitrateForItag(child->itag.load()))
                child->audioBitrate = bitrate;
            child->resourceTitle = QStringLiteral("%1.%2").arg(title, type);
        }

        ItemList companions;
        if (firstSite) {
            // Only the first link with itag 18 gets an mp3 companion, copied from the child with
            // its audio fields set anew.
            if (!mp3Made && child->itag.load() == 18) {
                auto mp3 = child->copy();
                mp3->mimeType = QStringLiteral("audio/mpeg");
                mp3->resourceType = QStringLiteral("mp3");
                mp3->pageUrl = child->pageUrl;
                mp3->resourceTitle = QStringLiteral("%1.%2").arg(title, QStringLiteral("mp3"));
                mp3->resolution = 0;
                mp3->filter = kAudioFilter;
                mp3->audioBitrate = 256;
                mp3->multiplier = child->multiplier.load();
                list.append(mp3);
                companions.append(mp3);
                mp3Made = true;
            }
            // An mkv companion is made for video of 1081 lines or more from webm, or from mp4 with
            // itag 394 or above; an mp4 source adds none when an mkv of that resolution is listed,
            // while webm always adds one.
            const bool mkvSource
                = type == QLatin1String("webm") || (type == QLatin1String("mp4") && child->itag.load() >= 394);
            if (child->filter == kVideoFilter && child->resolution.load() >= 1081 && mkvSource) {
                const bool mkvListed = std::any_of(list.cbegin(), list.cend(), [&child](const auto& entry) {
                    return entry->resourceType == QLatin1String("mkv")
                        && entry->resolution.load() == child->resolution.load();
                });
                if (!(type == QLatin1String("mp4") && mkvListed)) {
                    auto mkv = child->copy();
                    mkv->resourceType = QStringLiteral("mkv");
                    mkv->pageUrl = child->pageUrl;
                    mkv->resourceTitle = replacedExtension(child->resourceTitle, QStringLiteral("mkv"));
                    mkv->multiplier = child->multiplier.load();
                    // The merge downloads the same stream, segments included.
                    mkv->urlOfSegments = child->urlOfSegments;
                    list.append(mkv);
                    companions.append(mkv);
                }
            }
        }

        // Among non-audio entries with the same resolution and fps, a child of the same type but a
        // higher itag is not added, and an mp4 child removes a webm entry; the scan stops at the
        // first entry that meets either rule.
        bool added = true;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const std::shared_ptr<DownloadItem>& entry = list.at(i);
            if (entry->filter == kAudioFilter || entry->resolution.load() != child->resolution.load()
                || entry->fps.load() != child->fps.load())
                continue;
            if (entry->resourceType == child->resourceType && child->itag.load() > entry->itag.load()) {
                added = false;
                break;
            }
            if (child->resourceType == QLatin1String("mp4") && entry->resourceType == QLatin1String("webm")) {
                // For example, with a webm entry already listed, an mp4 child of the same
                // resolution and fps removes it and is appended in its place.
                list.removeAt(i);
                break;
            }
        }
        if (added)
            list.append(child);

        // A first-site child of unknown size is estimated even when not added, because its
        // companions share the estimate; other sites estimate only the children they list.
        if (firstSite) {
            if (child->totalExpectedBytes.load() == -1)
                estimateSizeLater(container, child, companions);
        } else if (added) {
            GenericExtractor::detectExpectedSizeForItem(child);
        }
        reportProgress();
    }

    // Run once all links are in, so each DASH video finds its sound entry even when the sound came
    // after it.
    if (firstSite)
        wireDashSound(list);
}

// The web view already shows a page of the advanced mode; the one-video view would wait for ever.
void LinkSearch::tellViewsNothingCame(const QString& pageUrl, int mode, quint64 request)
{
    // Nothing happens in the advanced mode or without views.
    if (mode == ExtractionModeSimple && views)
        views->videoPageGaveNoLinks(pageUrl, request);
}

void LinkSearch::abandonSearches()
{
    // Searches of the current page are abandoned first, then each stored extractor of the three
    // sites.
    for (const auto& search : std::as_const(youtubeSearchesOfPage))
        search->abandon();
    youtubeSearchesOfPage.clear();
    // Each extractor is viewed through the GenericExtractor pointer type; an empty pointer is
    // skipped.
    for (const std::shared_ptr<GenericExtractor>& extractor :
        { std::shared_ptr<GenericExtractor>(youtubeExtractor), std::shared_ptr<GenericExtractor>(vimeoExtractor),
            std::shared_ptr<GenericExtractor>(dailymotionExtractor) }) {
        if (extractor)
            extractor->abandon();
    }
}

// ---------------------------------------------------------------- alerts

void LinkSearch::showAlertAboutSkippedLinks(qint64 skipped, qint64 processed)
{
    // Nothing is shown when no link was skipped.
    if (skipped <= 0)
        return;
    // The counts are captured by value, so the queued alert needs nothing from the search.
    dispatchToMain(this, [skipped, processed] {
        Utility::showWarningAlert(Localizer::localizedStringForKey(QStringLiteral("alertLinksNotAvailableMessage")),
            Localizer::formattedStringForKey(QStringLiteral("alertLinksNotAvailableInfo"),
                { QString::number(skipped), QString::number(processed) }));
    });
}

void LinkSearch::showAlertAboutLostNetworkForPage(const std::shared_ptr<DownloadRootItem>& page)
{
    if (!page)
        return;
    const QPointer<LinkSearch> self(this);
    dispatchToMain(this, [self, page] {
        // The flag is tested and set on the main thread, so reports of one page raise one alert
        // until a new search resets it.
        if (!self || page->alertNotConnectedAlreadyShown)
            return;
        page->alertNotConnectedAlreadyShown = true;
        if (ApplicationServices* services = ApplicationServices::instance()) {
            services->showAlertAboutError(
                Localizer::localizedStringForKey(QStringLiteral("alertNetworkAvailableMessage")),
                Localizer::localizedStringForKey(QStringLiteral("alertNetworkAvailableInfo")));
        }
        // In the advanced view, the page's filtered rows and table are refreshed so they show what
        // was listed before the loss.
        if (advancedViewIsShown(*self)) {
            self->views->defineArrayOfFilteredResourcesWithRoot(page);
            self->views->refreshTableForDownloadItem(page);
        }
    });
}

// ---------------------------------------------------------------- link refresh

void LinkSearch::startUpdatingSetOfYoutubeLinks(const QList<qsizetype>& indexes)
{
    ApplicationServices* services = ApplicationServices::instance();
    if (!services)
        return;
    // Indexes are sorted and deduplicated, so each item is refreshed once; indexes out of range
    // and null entries are skipped.
    QList<qsizetype> ordered = indexes;
    std::sort(ordered.begin(), ordered.end());
    ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());
    // Items are taken first: the notifications of each refresh may let observers rearrange the list.
    const ItemList& downloads = services->downloads();
    ItemList items;
    for (const qsizetype index : ordered) {
        if (index >= 0 && index < downloads.size() && downloads.at(index))
            items.append(downloads.at(index));
    }
    for (const auto& item : items)
        startUpdatingYoutubeLink(item);
}

void LinkSearch::startUpdatingYoutubeLink(const std::shared_ptr<DownloadItem>& item)
{
    if (!item)
        return;
    // The flag stays set until answerLinkRefresh clears it.
    item->updatingLink = true;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // These two notifications carry no item, unlike the ones answerLinkRefresh posts with the
    // item.
    center.post(Notifications::ChangeDataForDownloadItem);
    center.post(Notifications::UpdateDataForItemInDownloadList);

    // The refresh signs in with the cookies of the moment; a replaced updater still answers what it has started.
    ApplicationServices* services = ApplicationServices::instance();
    const QString cookies = services ? services->cookieString() : QString();
    // A new updater is made only when none exists or the cookie string has changed since it was
    // made.
    if (!youtubeLinkUpdater || youtubeLinkUpdater->ytCookies() != cookies)
        youtubeLinkUpdater = YoutubeExtractor::create(QString(), QString(), cookies, 0);
    const QPointer<LinkSearch> self(this);
    youtubeLinkUpdater->updateVideoURLsForItem(
        item, [self](const std::shared_ptr<DownloadItem>& answered, const std::optional<Error>& error) {
            // The answer goes through answerLinkRefresh only while the search still exists.
            if (self)
                answerLinkRefresh(*self, answered, error);
        });
}

} // namespace rw

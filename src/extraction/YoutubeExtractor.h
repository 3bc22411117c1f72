#pragma once

#include "extraction/GenericExtractor.h"
#include "extraction/VideoLinksProgress.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace rw {

class DownloadItem;
class Operation;
class OperationQueue;

// How a search result is shown.
enum ExtractionMode : int {
    ExtractionModeSimple = 1, // the one-video view
    ExtractionModeAdvanced = 2, // the advanced table
};

// Reports of the first site's extractor, on the main thread. Exactly one of the first two is set for a run's
// reports: progress for each resolved (or skipped) page, playlistLinks when a playlist turned out empty.
// The home page answers with neither and no error.
using YoutubeCompletionBlock = std::function<void(const std::optional<VideoLinksProgress>& progress,
    const std::optional<PlaylistLinks>& playlistLinks, const std::optional<Error>& error)>;

// Answer of a link refresh, on the main thread: the item, and an error when nothing was changed.
using LinkUpdateCompletionBlock
    = std::function<void(const std::shared_ptr<DownloadItem>& item, const std::optional<Error>& error)>;

// The first site's extractor. It classifies an address (video, video inside a list, embedded player,
// playlist, channel tab), sets the page record's playlist state and queues the background operation that
// asks the link resolver. It also refreshes the expired links of listed downloads, and offers the class
// utilities by which the rest of the system recognises the site's addresses.
//
// Created, used and released on the main thread. Every operation holds its extractor, so dropping the
// handle lets running work report to the stored blocks. abandon() cancels the operations this extractor
// started and silences every later report.
class YoutubeExtractor : public GenericExtractor
{
public:
    // nil cookies are "". The embedding page is "" when the address was entered directly.
    static std::shared_ptr<YoutubeExtractor> create(
        const QString& ytUrl, const QString& pageUrl, const QString& cookies, int mode);
    // An extractor for link refreshes only.
    static std::shared_ptr<YoutubeExtractor> create() { return create({}, {}, {}, 0); }

    const QString& ytUrl() const { return m_ytUrl; }
    const QString& pageUrl() const { return m_pageUrl; }
    const QString& ytCookies() const { return m_ytCookies; }
    int mode() const { return m_mode; }

    // Stores the block and starts the work matching the address; returns at once. An address of the site
    // that starts nothing (the home page, a search, a channel's about tab, a page without a listed record)
    // is answered with nothing before returning. Short links, shorts, live and embed addresses without an
    // embedding page are single videos; "/@handle" is a channel. This replaces the family's ExtractionResult
    // block, which this site never calls.
    void extractVideoURLsWithCompletionBlock(YoutubeCompletionBlock completionBlock);
    void abandon() override;

    // Each answers whether an operation was started (false without a listed page record).
    bool startLoadVideo(const QString& address, const QString& cookie);
    bool startLoadPlaylist(const QString& address, const QString& cookie);
    bool startLoadEmbedUrl(const QString& address, const QString& page, const QString& cookie);

    // The playlist operation's answer, on the main thread. Nothing from the resolver counts as an empty
    // playlist of requestedUrl (the address the operation asked for).
    void playlistLinksCompletelyDefined(const std::optional<PlaylistLinks>& links, const QString& requestedUrl);

    // Refreshes the item's links on queueOfUpdatingLinks with this extractor's cookies; the answer goes to
    // the block stored last.
    void updateVideoURLsForItem(const std::shared_ptr<DownloadItem>& item, LinkUpdateCompletionBlock block);
    void startUpdatingLinkForItem(const std::shared_ptr<DownloadItem>& item);
    std::shared_ptr<OperationQueue> queueOfUpdatingLinks() const { return m_queueOfUpdatingLinks; }

    // Main-thread delivery of the operations' results; nothing happens once the extractor was abandoned.
    void deliverProgress(const VideoLinksProgress& progress, const std::optional<Error>& error) const;
    void deliverLinkUpdate(const std::shared_ptr<DownloadItem>& item, const std::optional<Error>& error) const;

    // --- class utilities ---
    // The video id of an address, "" when it names none. Ids are taken only from the site's own hosts and
    // only when they consist of letters, digits, "_" and "-".
    static QString extractVideoIdFromURL(const QString& address);
    // "https://www.youtube.com/watch?v=<id>", a watch address unchanged, or "" without an id.
    static QString convertLinkToStandardView(const QString& address);
    static bool urlIncludesVideoID(const QString& address);
    static bool urlIncludesPlaylistID(const QString& address);
    static bool urlIsPlaylistPart(const QString& address);
    static bool isPlaylistOfYoutubeChannel(const QString& address);
    static bool videosTabOfYoutubeChannel(const QString& address);
    static bool mainTabOfYoutubeChannel(const QString& address);
    static bool isPlaylistOrAllChannelVideos(const QString& address);
    // Picture height of a link from its "resolution" text and its itag.
    static quint64 resolutionFromString(const QString& resolution, quint64 itag);
    // The table height of an itag (0 for sound-only formats), nothing for an unknown itag.
    static std::optional<quint64> heightForItag(quint64 itag);
    // Estimated size of an item in bytes, -1 when unknown. A segmented stream is estimated from two HEAD
    // probes (blocking: never call this on the main thread for such an item, it returns -1 there); any other
    // item gets an asynchronous size probe and -1. The item must not change while this runs.
    static qint64 expectedSizeForItem(const std::shared_ptr<DownloadItem>& item);

private:
    YoutubeExtractor(const QString& ytUrl, const QString& pageUrl, const QString& cookies, int mode);
    std::shared_ptr<YoutubeExtractor> sharedSelf();
    void track(const std::shared_ptr<Operation>& operation);

    QString m_ytUrl;
    QString m_pageUrl;
    QString m_ytCookies;
    int m_mode = 0;
    YoutubeCompletionBlock m_youtubeCompletionBlock;
    LinkUpdateCompletionBlock m_completionBlockOfUpdate;
    std::shared_ptr<OperationQueue> m_queueOfUpdatingLinks;
    // What abandon() has to cancel; finished operations simply expire.
    QList<std::weak_ptr<Operation>> m_operations;
};

} // namespace rw

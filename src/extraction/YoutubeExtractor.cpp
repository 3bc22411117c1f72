/*
 * Classifies an address of the site and starts the matching background operation on a page
 * record's queue. The operation handles a single video, a video seen through an embedding page, or
 * a playlist or channel tab. For a playlist or tab, the links that playlistLinksCompletelyDefined
 * receives are then queued as videos. Operations report back through deliverProgress and
 * deliverLinkUpdate, which copy the stored block before calling it and stay silent once abandon()
 * has run. track() keeps weak handles so abandon() can cancel whatever is still running. The
 * static utilities parse addresses leniently, compare the last encoded path component, look up
 * picture heights in the itag table and estimate segmented stream sizes with blocking HEAD probes.
 */
#include "extraction/YoutubeExtractor.h"

#include "extraction/OperationOfUpdatingLink.h"
#include "extraction/OperationReceivingLinksOfPlaylist.h"
#include "extraction/OperationReceivingLinksOfVideo.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/ListOfProcessedURLs.h"
#include "model/NotificationNames.h"
#include "model/Utility.h"
#include "model/VideoSites.h"
#include "platform/BlockingHttp.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"

#include <QRegularExpression>
#include <QUrl>
#include <QtDebug>

#include <algorithm>
#include <utility>

namespace rw {

namespace {

const QString kSiteDomain = QStringLiteral("youtube.com");
const QString kNoCookieDomain = QStringLiteral("youtube-nocookie.com");
const QString kShortHost = QStringLiteral("youtu.be");

// A HEAD probe of a segment may wait this long for the server, as any other request of the site.
constexpr int kSegmentProbeTimeoutSeconds = 240;

// itag -> picture height; 0 marks sound-only formats.
constexpr std::pair<quint64, quint64> kItagHeights[] = {
    { 5, 240 },
    { 6, 270 },
    { 17, 144 },
    { 18, 360 },
    { 22, 720 },
    { 34, 360 },
    { 35, 480 },
    { 36, 240 },
    { 37, 1080 },
    { 38, 3072 },
    { 43, 360 },
    { 44, 480 },
    { 45, 720 },
    { 46, 1080 },
    { 82, 360 },
    { 83, 240 },
    { 84, 720 },
    { 85, 1080 },
    { 100, 360 },
    { 101, 480 },
    { 102, 720 },
    { 92, 240 },
    { 93, 360 },
    { 94, 480 },
    { 95, 720 },
    { 96, 1080 },
    { 132, 240 },
    { 151, 72 },
    { 133, 240 },
    { 134, 360 },
    { 135, 480 },
    { 136, 720 },
    { 137, 1080 },
    { 138, 2160 },
    { 139, 0 },
    { 140, 0 },
    { 141, 0 },
    { 160, 144 },
    { 167, 360 },
    { 168, 480 },
    { 169, 720 },
    { 170, 1080 },
    { 171, 0 },
    { 172, 0 },
    { 218, 480 },
    { 219, 480 },
    { 242, 240 },
    { 243, 360 },
    { 244, 480 },
    { 245, 480 },
    { 246, 480 },
    { 247, 720 },
    { 248, 1080 },
    { 249, 0 },
    { 250, 0 },
    { 251, 0 },
    { 264, 1440 },
    { 266, 2160 },
    { 271, 1440 },
    { 272, 2160 },
    { 278, 144 },
    { 298, 720 },
    { 299, 1080 },
    { 302, 720 },
    { 303, 1080 },
    { 308, 1440 },
    { 313, 2160 },
    { 315, 2160 },
};

// An address as a browser reads it: without a scheme it is taken as http.
QUrl parseAddress(const QString& address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return {};
    QUrl url(trimmed);
    if (url.isValid() && url.host().isEmpty() && !trimmed.contains(QLatin1String("://")))
        url = QUrl(QLatin1String("http://") + trimmed);
    return url.isValid() ? url : QUrl();
}

// The last component of a path the way the site's addresses are compared: trailing slashes do not count,
// the root path is "/" and an empty path is "".
QString lastPathComponent(const QString& path)
{
    if (path.isEmpty())
        return {};
    QString trimmed = path;
    // Only trailing slashes are chopped, and one character is always kept: "/watch/" becomes
    // "/watch" and then "watch", while "//" shrinks to "/" and is returned as the root.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    // The part after the last "/": "/a/b" gives "b".
    return trimmed.section(QLatin1Char('/'), -1);
}

// Encoded, so an escaped "/" cannot split a component in two.
QString lastPathComponent(const QUrl& url)
{
    return lastPathComponent(url.path(QUrl::FullyEncoded));
}

QStringList queryParts(const QUrl& url)
{
    return url.query(QUrl::FullyEncoded).split(QLatin1Char('&'));
}

bool isSiteHost(const QUrl& url)
{
    return hostMatchesDomain(url.host(), kSiteDomain);
}

// The value of the last query part beginning with prefix: the text after its first "=" up to the next "=".
QString lastValueOfPartsBeginningWith(const QUrl& url, const QString& prefix)
{
    QString value;
    // Later matches overwrite earlier ones, so "v=abc&v=def" gives "def"; a part "v=a=b" gives "a"
    // because section stops at the second "=".
    for (const QString& part : queryParts(url)) {
        if (part.startsWith(prefix))
            value = part.section(QLatin1Char('='), 1, 1);
    }
    return value;
}

bool isWellFormedVideoId(const QString& id)
{
    // Anchored at both ends and requiring at least one character, so an empty id fails as well.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return pattern.match(id).hasMatch();
}

// "/channel/<id>", "/user/<name>", "/c/<name>" and "/@handle", with any tab after them.
bool channelPath(const QUrl& url)
{
    const QString path = url.path();
    // "/@" alone is not a channel, because the handle must have at least one character after "@".
    return path.startsWith(QLatin1String("/channel")) || path.startsWith(QLatin1String("/user"))
        || path.startsWith(QLatin1String("/c/")) || (path.startsWith(QLatin1String("/@")) && path.size() > 2);
}

// The number at the start of a text ("720p" -> 720); 0 without one or for a negative number.
qint64 leadingNumber(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*([+-]?\\d+)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    // The sign is allowed by the pattern, so "-5" matches, but it is mapped to 0. A number too
    // large for qint64 makes ok false and also yields 0. For example, " 1080p60" gives 1080.
    const qint64 value = match.captured(1).toLongLong(&ok);
    return ok && value > 0 ? value : 0;
}

// The expected length of a HEAD answer, or nothing when the probe failed or the server named no length.
std::optional<qint64> probedLength(const QString& address)
{
    const std::optional<QUrl> url = Utility::createCorrectUrlFromString(address);
    if (!url)
        return std::nullopt;
    // A HEAD request asks only for headers, so the segment body is not downloaded; each probe
    // blocks the calling thread until the answer or the timeout.
    UrlRequest request(*url, "HEAD");
    request.timeoutSeconds = kSegmentProbeTimeoutSeconds;
    const BlockingHttp::Result result = BlockingHttp::perform(request);
    if (!result.ok() || result.response.expectedContentLength < 0)
        return std::nullopt;
    return result.response.expectedContentLength;
}

} // namespace

std::shared_ptr<YoutubeExtractor> YoutubeExtractor::create(
    const QString& ytUrl, const QString& pageUrl, const QString& cookies, int mode)
{
    // The constructor is private, so std::make_shared cannot reach it. Shared ownership from the
    // start is what sharedSelf() relies on when handing the extractor to operations.
    return std::shared_ptr<YoutubeExtractor>(new YoutubeExtractor(ytUrl, pageUrl, cookies, mode));
}

YoutubeExtractor::YoutubeExtractor(const QString& ytUrl, const QString& pageUrl, const QString& cookies, int mode)
    : m_ytUrl(ytUrl)
    , m_pageUrl(pageUrl)
    , m_ytCookies(cookies.isNull() ? QStringLiteral("") : cookies)
    , m_mode(mode)
{
}

std::shared_ptr<YoutubeExtractor> YoutubeExtractor::sharedSelf()
{
    // Each operation receives this shared handle, which keeps the extractor alive until the
    // operation drops it.
    return std::static_pointer_cast<YoutubeExtractor>(shared_from_this());
}

void YoutubeExtractor::track(const std::shared_ptr<Operation>& operation)
{
    // Expired entries are pruned on every insert, so the list holds only operations that may still
    // be running.
    m_operations.removeIf([](const std::weak_ptr<Operation>& entry) { return entry.expired(); });
    m_operations.append(operation);
}

void YoutubeExtractor::abandon()
{
    // The base is abandoned first, so a report triggered by a cancellation below already finds the
    // extractor abandoned and the blocks cleared.
    GenericExtractor::abandon();
    m_youtubeCompletionBlock = nullptr;
    m_completionBlockOfUpdate = nullptr;
    for (const std::weak_ptr<Operation>& entry : std::as_const(m_operations)) {
        if (const std::shared_ptr<Operation> operation = entry.lock())
            operation->cancel();
    }
    m_operations.clear();
}

void YoutubeExtractor::extractVideoURLsWithCompletionBlock(YoutubeCompletionBlock completionBlock)
{
    m_youtubeCompletionBlock = std::move(completionBlock);

    const QUrl url(m_ytUrl);
    // Addresses that are invalid or not of this site return here without ever calling the block.
    if (!url.isValid() || !isFirstSiteUrl(url))
        return;

    const QString last = lastPathComponent(url);
    // An address that names nothing to resolve is answered at once with nothing, as the home page (also an
    // address without a path) always was: every address either starts work or answers, so the caller never
    // waits for a report that cannot come.
    const auto answerNothing = [this] {
        if (!isAbandoned() && m_youtubeCompletionBlock) {
            const YoutubeCompletionBlock block = m_youtubeCompletionBlock;
            block(std::nullopt, std::nullopt, std::nullopt);
        }
    };
    if (last == QLatin1String("/") || last.isEmpty()) {
        answerNothing();
        return;
    }

    bool started = false;
    // With a "list=" part, a channel's playlist page always loads the playlist. Advanced mode
    // loads the whole list, and simple mode loads only the video. Any other mode, such as the 0 of
    // a refresh-only extractor, starts nothing and is answered with nothing below.
    if (urlIncludesPlaylistID(m_ytUrl)) {
        if (isPlaylistOfYoutubeChannel(m_ytUrl))
            started = startLoadPlaylist(m_ytUrl, m_ytCookies);
        else if (m_mode == ExtractionModeAdvanced)
            started = startLoadPlaylist(m_ytUrl, m_ytCookies);
        else if (m_mode == ExtractionModeSimple)
            started = startLoadVideo(m_ytUrl, m_ytCookies);
    } else if (videosTabOfYoutubeChannel(m_ytUrl) || mainTabOfYoutubeChannel(m_ytUrl)) {
        started = startLoadPlaylist(m_ytUrl, m_ytCookies);
    } else if (last == QLatin1String("watch")) {
        started = startLoadVideo(m_ytUrl, m_ytCookies);
    } else if (!m_pageUrl.isEmpty()) {
        // The embedding page decides this branch: an embedded player found on another page is
        // resolved through that page's record rather than its own.
        started = startLoadEmbedUrl(m_ytUrl, m_pageUrl, m_ytCookies);
    } else if (!extractVideoIdFromURL(m_ytUrl).isEmpty()) {
        // Short links, shorts, live and embed addresses opened by themselves name one video.
        started = startLoadVideo(m_ytUrl, m_ytCookies);
    }
    if (!started) {
        answerNothing();
        return;
    }
    // Reached only when an operation was queued; the early answers above skip this notification.
    Utility::notifyOnQuantityOfReceivedData(30, 100);
}

bool YoutubeExtractor::startLoadVideo(const QString& address, const QString& cookie)
{
    // A record must already be listed for the address; without one nothing is queued and the
    // caller answers with nothing.
    const std::shared_ptr<DownloadRootItem> page = ListOfProcessedURLs::sharedInstance().fetchRootItemByURL(address);
    if (!page)
        return false;
    // A running operation of the dropped queue finishes on its own; only the new one is served from now on.
    page->queueReceiveLinks = OperationQueue::create(QStringLiteral("com.reelwright.ReceiveLinksQueue"));
    auto operation
        = std::make_shared<OperationReceivingLinksOfVideo>(QStringList { address }, QString(), cookie, sharedSelf());
    track(operation);
    page->queueReceiveLinks->addOperation(operation);
    return true;
}

bool YoutubeExtractor::startLoadEmbedUrl(const QString& address, const QString& page, const QString& cookie)
{
    // The record is looked up by the embedding page, not by the player address, so the state and
    // notification apply to the page the user listed.
    const std::shared_ptr<DownloadRootItem> record = ListOfProcessedURLs::sharedInstance().fetchRootItemByURL(page);
    if (!record)
        return false;
    record->asEmbedded = true;
    record->stateProcessingPlaylist = PlaylistProcessingEmbeddedPlayer;
    // The table is told to reload before the operation is queued, so it shows the embedded-player
    // state while links are resolved.
    NotificationCenter::defaultCenter().post(Notifications::ReloadTableInAdvancedMode);
    record->queueReceiveLinks = OperationQueue::create(QStringLiteral("com.reelwright.ReceiveLinksQueue"));
    auto operation
        = std::make_shared<OperationReceivingLinksOfVideo>(QStringList { address }, page, cookie, sharedSelf());
    track(operation);
    record->queueReceiveLinks->addOperation(operation);
    return true;
}

bool YoutubeExtractor::startLoadPlaylist(const QString& address, const QString& cookie)
{
    const std::shared_ptr<DownloadRootItem> page = ListOfProcessedURLs::sharedInstance().fetchRootItemByURL(address);
    if (!page)
        return false;
    page->asPlaylist = true;
    page->stateProcessingPlaylist = PlaylistProcessingRequested;
    NotificationCenter::defaultCenter().post(Notifications::ReloadTableInAdvancedMode);
    page->queueReceivePlaylist = OperationQueue::create(QStringLiteral("com.reelwright.ReceivePlaylistQueue"));
    // The operation asks for the record's stored page address rather than the address passed in.
    auto operation = std::make_shared<OperationReceivingLinksOfPlaylist>(page->pageUrl, cookie, sharedSelf());
    track(operation);
    page->queueReceivePlaylist->addOperation(operation);
    return true;
}

void YoutubeExtractor::playlistLinksCompletelyDefined(
    const std::optional<PlaylistLinks>& links, const QString& requestedUrl)
{
    if (isAbandoned())
        return;
    ListOfProcessedURLs& list = ListOfProcessedURLs::sharedInstance();
    std::shared_ptr<DownloadRootItem> page;
    // A resolved playlist address is tried first; the requested address is used only when the
    // first lookup finds no record.
    if (links)
        page = list.fetchRootItemByURL(links->playlistUrl);
    // The resolver may spell the playlist's address its own way; the record is the one that was asked for.
    if (!page)
        page = list.fetchRootItemByURL(requestedUrl);

    // No answer becomes an empty playlist of the requested address, so it takes the empty branch
    // below and the caller still hears about it.
    PlaylistLinks answer = links.value_or(PlaylistLinks { requestedUrl, {} });
    if (answer.playlistUrl.isEmpty())
        answer.playlistUrl = requestedUrl;

    // A non-empty list is not reported here: its links go to a video operation, whose per-page
    // results later arrive through deliverProgress. Without a record, nothing is queued and
    // nothing is reported.
    if (!answer.urls.isEmpty()) {
        if (page) {
            page->stateProcessingPlaylist = PlaylistProcessingReceivingLinks;
            NotificationCenter::defaultCenter().post(Notifications::ReloadTableInAdvancedMode);
            // Unlike startLoadVideo, an existing links queue is reused, so its pending operations
            // are not detached.
            if (!page->queueReceiveLinks)
                page->queueReceiveLinks = OperationQueue::create(QStringLiteral("com.reelwright.ReceiveLinksQueue"));
            auto operation = std::make_shared<OperationReceivingLinksOfVideo>(
                answer.urls, page->pageUrl, m_ytCookies, sharedSelf());
            track(operation);
            page->queueReceiveLinks->addOperation(operation);
        }
    } else {
        // An empty playlist ends processing: the record returns to idle and the caller gets
        // playlistLinks instead of progress.
        if (page)
            page->stateProcessingPlaylist = PlaylistProcessingIdle;
        NotificationCenter::defaultCenter().post(Notifications::ReloadTableInAdvancedMode);
        if (m_youtubeCompletionBlock) {
            const YoutubeCompletionBlock block = m_youtubeCompletionBlock;
            block(std::nullopt, answer, std::nullopt);
        }
    }
    if (page)
        page->queueReceivePlaylist = nullptr;
}

void YoutubeExtractor::updateVideoURLsForItem(
    const std::shared_ptr<DownloadItem>& item, LinkUpdateCompletionBlock block)
{
    // Replaces any earlier block, so refreshes still pending from earlier calls report to this
    // latest block.
    m_completionBlockOfUpdate = std::move(block);
    startUpdatingLinkForItem(item);
}

void YoutubeExtractor::startUpdatingLinkForItem(const std::shared_ptr<DownloadItem>& item)
{
    // A null item is ignored, and no answer is delivered for it.
    if (!item)
        return;
    // Created lazily and kept for the extractor's lifetime, so every refresh runs on the same
    // queue.
    if (!m_queueOfUpdatingLinks)
        m_queueOfUpdatingLinks = OperationQueue::create(QStringLiteral("com.reelwright.UpdatingLinksQueue"));
    auto operation = std::make_shared<OperationOfUpdatingLink>(item, sharedSelf(), m_ytCookies);
    track(operation);
    m_queueOfUpdatingLinks->addOperation(operation);
}

void YoutubeExtractor::deliverProgress(const VideoLinksProgress& progress, const std::optional<Error>& error) const
{
    if (isAbandoned() || !m_youtubeCompletionBlock)
        return;
    // The block may replace or abandon this extractor; a copy keeps the running call intact.
    const YoutubeCompletionBlock block = m_youtubeCompletionBlock;
    block(progress, std::nullopt, error);
}

void YoutubeExtractor::deliverLinkUpdate(
    const std::shared_ptr<DownloadItem>& item, const std::optional<Error>& error) const
{
    if (isAbandoned() || !m_completionBlockOfUpdate)
        return;
    // Copied for the same reason as in deliverProgress: the block may replace or abandon this
    // extractor while it runs.
    const LinkUpdateCompletionBlock block = m_completionBlockOfUpdate;
    block(item, error);
}

// --- class utilities ---

QString YoutubeExtractor::extractVideoIdFromURL(const QString& address)
{
    const QUrl url = parseAddress(address);
    if (url.isEmpty())
        return {};
    const QString host = url.host();
    const bool longHost = hostMatchesDomain(host, kSiteDomain) || hostMatchesDomain(host, kNoCookieDomain);
    const QString last = lastPathComponent(url);

    const QStringList parts = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString id;
    // The checks run in order, so a watch address takes its id from the query even if its path
    // also contains "/embed".
    if (longHost && last == QLatin1String("watch")) {
        id = lastValueOfPartsBeginningWith(url, QStringLiteral("v="));
    } else if (longHost
        && (last.compare(QLatin1String("get_video_info"), Qt::CaseInsensitive) == 0
            || last.compare(QLatin1String("api_video_info"), Qt::CaseInsensitive) == 0)) {
        // The prefix has no "=", so the value is the text after the first "=" of the last part
        // starting with "video_id".
        id = lastValueOfPartsBeginningWith(url, QStringLiteral("video_id"));
    } else if (hostMatchesDomain(host, kShortHost)) {
        // A short link carries the id as its path, such as "youtu.be/abc123" giving "abc123".
        id = last;
    } else if (longHost && url.path().contains(QLatin1String("/embed"), Qt::CaseInsensitive)) {
        id = last;
    } else if (longHost && parts.size() == 2
        && (parts[0] == QLatin1String("shorts") || parts[0] == QLatin1String("live"))) {
        id = parts[1];
    }
    // The id ends up in addresses and file names: anything but the site's id alphabet is not an id.
    return isWellFormedVideoId(id) ? id : QString();
}

QString YoutubeExtractor::convertLinkToStandardView(const QString& address)
{
    if (address.isEmpty())
        return {};
    // Any address whose last component is "watch" is returned as given, without checking its host
    // or id.
    if (lastPathComponent(parseAddress(address)) == QLatin1String("watch"))
        return address;
    const QString id = extractVideoIdFromURL(address);
    if (id.isEmpty())
        return {};
    return QStringLiteral("https://www.youtube.com/watch?v=%1").arg(id);
}

bool YoutubeExtractor::urlIncludesVideoID(const QString& address)
{
    const QUrl url(address);
    // Unlike extractVideoIdFromURL, the address is parsed strictly and must carry a host itself,
    // so scheme-less "youtu.be/abc" answers false.
    return url.isValid() && !url.host().isEmpty() && !extractVideoIdFromURL(address).isEmpty();
}

bool YoutubeExtractor::urlIncludesPlaylistID(const QString& address)
{
    const QUrl url(address);
    if (!url.isValid() || !url.hasQuery())
        return false;
    const QStringList parts = queryParts(url);
    // Any part starting with "list=" counts, even one with an empty value.
    return std::any_of(
        parts.begin(), parts.end(), [](const QString& part) { return part.startsWith(QLatin1String("list=")); });
}

bool YoutubeExtractor::urlIsPlaylistPart(const QString& address)
{
    return urlIncludesPlaylistID(address) && !isPlaylistOfYoutubeChannel(address);
}

bool YoutubeExtractor::isPlaylistOfYoutubeChannel(const QString& address)
{
    const QUrl url(address);
    return url.isValid() && isSiteHost(url) && lastPathComponent(url) == QLatin1String("playlist");
}

bool YoutubeExtractor::videosTabOfYoutubeChannel(const QString& address)
{
    const QUrl url(address);
    return url.isValid() && isSiteHost(url) && channelPath(url) && lastPathComponent(url) == QLatin1String("videos");
}

bool YoutubeExtractor::mainTabOfYoutubeChannel(const QString& address)
{
    const QUrl url(address);
    if (!url.isValid() || !isSiteHost(url) || !channelPath(url))
        return false;
    static const QStringList otherTabs { QStringLiteral("videos"), QStringLiteral("playlists"),
        QStringLiteral("community"), QStringLiteral("channels"), QStringLiteral("about") };
    // Any other last component counts as the main tab: "/@name" gives "@name" and "/@name/shorts"
    // gives "shorts", both main.
    return !otherTabs.contains(lastPathComponent(url));
}

bool YoutubeExtractor::isPlaylistOrAllChannelVideos(const QString& address)
{
    return isPlaylistOfYoutubeChannel(address) || mainTabOfYoutubeChannel(address)
        || videosTabOfYoutubeChannel(address);
}

std::optional<quint64> YoutubeExtractor::heightForItag(quint64 itag)
{
    // A linear search, because the table is not ordered by itag (100 to 102 come before 92).
    for (const auto& [tag, height] : kItagHeights) {
        if (tag == itag)
            return height;
    }
    return std::nullopt;
}

quint64 YoutubeExtractor::resolutionFromString(const QString& resolution, quint64 itag)
{
    // For itags from 121 up, an empty text gives 0 without consulting the table.
    if (itag >= 121 && resolution.isEmpty())
        return 0;
    const quint64 stated = static_cast<quint64>(leadingNumber(resolution));
    if (const std::optional<quint64> height = heightForItag(itag))
        return std::max(*height, stated);
    return stated;
}

qint64 YoutubeExtractor::expectedSizeForItem(const std::shared_ptr<DownloadItem>& item)
{
    if (!item)
        return -1;
    if (!item->youtubeSegmentedDashVideo()) {
        // The asynchronous probe runs on the main thread, and the caller gets -1 at once either
        // way.
        if (isMainThread())
            GenericExtractor::detectExpectedSizeForItem(item);
        else
            dispatchToMain([item] { GenericExtractor::detectExpectedSizeForItem(item); });
        return -1;
    }
    if (isMainThread()) {
        // Each probe may block for up to the probe timeout, which would freeze the main thread.
        qWarning("expectedSizeForItem: a segmented stream is not probed on the main thread");
        return -1;
    }

    // A copy of the segment addresses is used for both probes.
    const QStringList segments = item->urlOfSegments;
    const std::optional<qint64> first = probedLength(segments.first());
    if (!first)
        return -1;
    if (segments.size() == 1)
        return *first;
    // The first segment is often a short header; a later one stands for the typical segment.
    const qsizetype sampleIndex = segments.size() > 3 ? 2 : 1;
    const std::optional<qint64> sample = probedLength(segments.at(sampleIndex));
    if (!sample)
        return -1;
    // For example, five segments with a first length of 1000 and a sampled length of 50000
    // estimate 1000 + 4 × 50000 = 201000 bytes.
    return *first + (segments.size() - 1) * *sample;
}

} // namespace rw

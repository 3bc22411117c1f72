/*
 * Refreshes the expired stream addresses of one download record. The constructor takes a snapshot
 * of the record's facts on the main thread. `main` then runs on a worker: it asks a resolver for
 * every link of the page, picks the link with the record's own itag and, for DASH video, a sound
 * link. It posts the outcome to the main thread, where the new addresses are written and the
 * extractor is told, unless the extractor was abandoned meanwhile. `factsOfItem`,
 * `refreshFromLinks` and `applyRefresh` are static and use no operation state.
 */
#include "extraction/OperationOfUpdatingLink.h"

#include "extraction/LinkResolver.h"
#include "extraction/YoutubeExtractor.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "platform/MainThread.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace rw {

namespace {

// The itag named in the query of a stream address, 0 when none.
quint64 itagOfAddress(const QString& address)
{
    if (address.isEmpty())
        return 0;
    bool ok = false;
    // A missing or non-numeric value fails `toULongLong`, so the result is 0: "…&itag=137&…" gives
    // 137, "itag=abc" gives 0.
    const quint64 itag = QUrlQuery(QUrl(address)).queryItemValue(QStringLiteral("itag")).toULongLong(&ok);
    return ok ? itag : 0;
}

// The sound stream a DASH video is merged with: the one it had before when the site still offers it, else the
// highest itag of the video's own container.
std::optional<MediaLink> soundLinkFor(const OperationOfUpdatingLink::ItemFacts& facts, const QList<MediaLink>& mp4Sound,
    const QList<MediaLink>& otherSound)
{
    // A previous itag of 0 means no earlier sound address, so the search falls through to the
    // fallback; when there is one, the mp4 sound list is searched before the others.
    if (const quint64 previous = itagOfAddress(facts.urlSoundItem)) {
        for (const QList<MediaLink>* list : { &mp4Sound, &otherSound }) {
            for (const MediaLink& link : *list) {
                if (link.itag > 0 && static_cast<quint64>(link.itag) == previous)
                    return link;
            }
        }
    }
    // The fallback follows the video's container: mp4 video takes mp4 sound, webm video takes the
    // non-mp4 sound, and any other type gets no sound.
    QList<MediaLink> candidates;
    if (facts.mimeType.contains(QLatin1String("mp4")))
        candidates = mp4Sound;
    else if (facts.mimeType.contains(QLatin1String("webm")))
        candidates = otherSound;
    if (candidates.isEmpty())
        return std::nullopt;
    // `max_element` keeps the first of equal itags; with sound itags 139 and 140 it picks 140.
    return *std::max_element(
        candidates.cbegin(), candidates.cend(), [](const MediaLink& a, const MediaLink& b) { return a.itag < b.itag; });
}

} // namespace

// The facts are read here on the main thread, so the worker never touches the item; a null cookie
// becomes "".
OperationOfUpdatingLink::OperationOfUpdatingLink(
    std::shared_ptr<DownloadItem> item, std::shared_ptr<YoutubeExtractor> extractor, const QString& cookie)
    : m_item(std::move(item))
    , m_extractor(std::move(extractor))
    , m_cookie(cookie.isNull() ? QStringLiteral("") : cookie)
    , m_facts(m_item ? factsOfItem(*m_item) : ItemFacts())
{
}

OperationOfUpdatingLink::ItemFacts OperationOfUpdatingLink::factsOfItem(const DownloadItem& item)
{
    ItemFacts facts;
    // The page to re-resolve is the container's, then the root page's, then the record's own.
    if (const std::shared_ptr<DownloadItem> container = item.parentItem())
        facts.pageAddress = container->pageUrl;
    else if (const std::shared_ptr<DownloadRootItem> page = item.parentRoot())
        facts.pageAddress = page->pageUrl;
    else
        facts.pageAddress = item.pageUrl;
    if (facts.pageAddress.isNull())
        facts.pageAddress = QStringLiteral("");
    facts.itag = item.itag.load();
    facts.mimeType = item.mimeType;
    facts.dashVideo = item.youtubeDashVideo();
    facts.urlSoundItem = item.urlSoundItem;
    return facts;
}

std::optional<OperationOfUpdatingLink::Refresh> OperationOfUpdatingLink::refreshFromLinks(
    const ItemFacts& facts, const QList<MediaLink>& links)
{
    Refresh refresh;
    bool found = false;
    QList<MediaLink> mp4Sound;
    QList<MediaLink> otherSound;
    // A single pass sorts audio links into mp4 and other lists while looking for the item's itag;
    // when several links carry that itag, the last one's address wins.
    for (const MediaLink& link : links) {
        if (link.mimeType.startsWith(QLatin1String("audio"))) {
            if (link.mimeType.contains(QLatin1String("mp4")))
                mp4Sound.append(link);
            else
                otherSound.append(link);
        }
        // An item with itag 0 never matches, so it always ends in the failure path.
        if (facts.itag != 0 && link.itag > 0 && static_cast<quint64>(link.itag) == facts.itag) {
            found = true;
            refresh.resourceUrl = link.url;
            if (!link.segments.isEmpty())
                refresh.urlOfSegments = link.segments;
        }
    }
    // Without its own format the item would keep an expired address while the caller thinks it was renewed.
    if (!found)
        return std::nullopt;

    if (facts.dashVideo) {
        const std::optional<MediaLink> sound = soundLinkFor(facts, mp4Sound, otherSound);
        // For a DASH video with no sound link the empty string is set, so `applyRefresh` clears
        // the old sound address; non-DASH items leave the field unset and keep it.
        refresh.urlSoundItem = sound ? sound->url : QStringLiteral("");
        if (sound && !sound->segments.isEmpty())
            refresh.urlOfSoundSegments = sound->segments;
    }
    return refresh;
}

void OperationOfUpdatingLink::applyRefresh(DownloadItem& item, const Refresh& refresh)
{
    // The main address is always replaced; each optional field changes the item only when set.
    item.resourceUrl = refresh.resourceUrl;
    if (refresh.urlOfSegments)
        item.urlOfSegments = *refresh.urlOfSegments;
    if (refresh.urlSoundItem)
        item.urlSoundItem = *refresh.urlSoundItem;
    if (refresh.urlOfSoundSegments)
        item.urlOfSoundSegments = *refresh.urlOfSoundSegments;
}

void OperationOfUpdatingLink::main()
{
    if (!m_item)
        return;
    // Cookies are first set empty, then replaced by the operation's cookie when it has one.
    const std::unique_ptr<LinkResolver> resolver = makeLinkResolver();
    resolver->setCookies(QStringLiteral(""));
    if (!m_cookie.isEmpty())
        resolver->setCookies(m_cookie);
    // The resolver already logs to the application's log: a refresh that fails must say why there too.

    const std::optional<ExtractionResult> result = resolver->getAllLinksForVideo(m_facts.pageAddress);
    std::optional<Refresh> refresh;
    // No result, a resolver error, or an absent or empty link list all leave the refresh empty,
    // which yields the error below.
    if (result && !result->hasError() && result->links && !result->links->isEmpty())
        refresh = refreshFromLinks(m_facts, *result->links);

    std::optional<Error> error;
    if (!refresh) {
        error = Error(kUpdatingVideoUrlErrorDomain, 1,
            QStringLiteral("Failed update links for video on page %1.").arg(m_facts.pageAddress));
    }
    // The item's addresses are main-thread data: they change only where the answer is delivered.
    dispatchToMain([extractor = m_extractor, item = m_item, refresh, error] {
        // For an abandoned extractor nothing is applied and nothing is delivered.
        if (extractor->isAbandoned())
            return;
        if (refresh)
            applyRefresh(*item, *refresh);
        // Delivered on success and failure alike; the error is empty on success.
        extractor->deliverLinkUpdate(item, error);
    });
}

} // namespace rw

/*
 * Reads and serializes one progress report; both methods cope with a report that holds no links
 * yet.
 */
#include "extraction/VideoLinksProgress.h"

namespace rw {

std::optional<ExtractionResult> VideoLinksProgress::lastAddedResult() const
{
    // Before the first page gave links there is no map, so there is no last result to return.
    if (!videoLinks)
        return std::nullopt;
    // lastAddedURL may name a page missing from the map, which also gives nothing rather than a
    // default result.
    const auto found = videoLinks->constFind(lastAddedURL);
    if (found == videoLinks->constEnd())
        return std::nullopt;
    return *found;
}

QVariantMap VideoLinksProgress::toVariantMap() const
{
    QVariantMap map;
    map.insert(kPageUrl, pageUrl);
    // The links, the last address and the playlist flag are written only together, so a report
    // without links has none of the three keys.
    if (videoLinks) {
        QVariantMap links;
        for (auto it = videoLinks->cbegin(); it != videoLinks->cend(); ++it)
            links.insert(it.key(), it.value().toVariantMap());
        map.insert(kVideoLinks, links);
        map.insert(kLastAddedURL, lastAddedURL);
        map.insert(kIsPlaylistPart, isPlaylistPart);
    }
    if (totalOfUrls)
        map.insert(kTotalOfUrls, *totalOfUrls);
    if (currentUrlsNum)
        map.insert(kCurrentUrlsNum, *currentUrlsNum);
    if (skippedUrlsNum)
        map.insert(kSkippedUrlsNum, *skippedUrlsNum);
    if (isCanceled)
        map.insert(kIsCanceled, true);
    if (networkUnavailable)
        map.insert(kNetworkUnavailable, true);
    return map;
}

} // namespace rw

/*
 * Converts the extraction types into QVariantMap dictionaries for tools and logs. Optional parts,
 * and fields at their empty or zero value, are left out rather than written as empty keys.
 */
#include "fetchcore/FetchcoreTypes.h"

namespace rw {

QVariantMap VideoGeneralInfo::toVariantMap() const
{
    QVariantMap map {
        { QStringLiteral("videoID"), videoID },
        { QStringLiteral("title"), title },
        { QStringLiteral("duration"), duration },
        { QStringLiteral("preview"), preview },
    };
    // The caption map is copied entry by entry so that its values become QVariants; an empty map
    // writes no key at all.
    if (!automaticCaptions.isEmpty()) {
        QVariantMap captions;
        for (auto it = automaticCaptions.cbegin(); it != automaticCaptions.cend(); ++it)
            captions.insert(it.key(), it.value());
        map.insert(QStringLiteral("automaticCaptions"), captions);
    }
    return map;
}

QVariantMap MediaLink::toVariantMap() const
{
    // url and resolution are always written, even when empty or zero (an audio link carries
    // resolution 0).
    QVariantMap map { { QStringLiteral("url"), url }, { QStringLiteral("resolution"), resolution } };
    if (!format.isEmpty())
        map.insert(QStringLiteral("format"), format);
    if (!mimeType.isEmpty())
        map.insert(QStringLiteral("mimeType"), mimeType);
    if (fps != 0)
        map.insert(QStringLiteral("fps"), fps);
    if (itag != 0)
        map.insert(QStringLiteral("itag"), itag);
    if (!segments.isEmpty())
        map.insert(QStringLiteral("segments"), segments);
    if (!quality.isEmpty())
        map.insert(QStringLiteral("quality"), quality);
    if (!secondUrl.isEmpty())
        map.insert(QStringLiteral("secondUrl"), secondUrl);
    return map;
}

QVariantMap ExtractionResult::toVariantMap() const
{
    QVariantMap map;
    if (!pageUrl.isEmpty())
        map.insert(QStringLiteral("pageUrl"), pageUrl);
    if (hasError())
        map.insert(QStringLiteral("error"), error);
    if (generalInfo)
        map.insert(QStringLiteral("generalInfo"), generalInfo->toVariantMap());
    // links is written whenever it is set, so an empty list still appears as an empty "links"
    // entry, while an unset one writes no key.
    if (links) {
        QVariantList list;
        for (const MediaLink& link : *links)
            list.append(link.toVariantMap());
        map.insert(QStringLiteral("links"), list);
    }
    return map;
}

} // namespace rw

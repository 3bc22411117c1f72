#include "fetchcore/PlaylistWalker.h"

#include "fetchcore/SiteAddresses.h"

#include <QJsonArray>
#include <QSet>

namespace rw::fetchcore::PlaylistWalker {

namespace {

void visit(const QJsonValue& value, bool insideRichItem, PageItems& items)
{
    if (value.isArray()) {
        for (const QJsonValue& element : value.toArray())
            visit(element, insideRichItem, items);
        return;
    }
    if (!value.isObject())
        return;
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QString key = it.key();
        if (key == QLatin1String("playlistVideoRenderer") || key == QLatin1String("gridVideoRenderer")
            || (insideRichItem && key == QLatin1String("videoRenderer"))) {
            const QString id = it.value().toObject().value(QLatin1String("videoId")).toString();
            if (SiteAddresses::isValidVideoId(id))
                items.videoIds << id;
        } else if (key == QLatin1String("continuationCommand")) {
            const QString token = it.value().toObject().value(QLatin1String("token")).toString();
            if (!token.isEmpty())
                items.continuationTokens << token;
        } else {
            visit(it.value(), insideRichItem || key == QLatin1String("richItemRenderer"), items);
        }
    }
}

} // namespace

PageItems collect(const QJsonObject& data)
{
    PageItems items;
    visit(data, false, items);
    return items;
}

Walk walk(const QJsonObject& initialData, const ContinuationFetcher& fetch, int maximumPages)
{
    Walk result;
    QSet<QString> knownIds;
    QSet<QString> usedTokens;
    PageItems page = collect(initialData);
    for (;;) {
        for (const QString& id : std::as_const(page.videoIds)) {
            if (!knownIds.contains(id)) {
                knownIds.insert(id);
                result.videoIds << id;
            }
        }
        if (page.continuationTokens.isEmpty())
            return result;
        const QString token = page.continuationTokens.first();
        if (usedTokens.contains(token)) {
            result.stopReason = QStringLiteral("continuation token repeated");
            return result;
        }
        if (result.continuationPages >= maximumPages) {
            result.stopReason = QStringLiteral("page cap reached");
            return result;
        }
        usedTokens.insert(token);
        const std::optional<QJsonObject> next = fetch(token);
        if (!next) {
            result.stopReason = QStringLiteral("continuation not fetched");
            return result;
        }
        ++result.continuationPages;
        page = collect(*next);
    }
}

} // namespace rw::fetchcore::PlaylistWalker

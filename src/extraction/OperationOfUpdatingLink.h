#pragma once

#include "fetchcore/FetchcoreTypes.h"
#include "platform/OperationQueue.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace rw {

class DownloadItem;
class YoutubeExtractor;

// Fetches fresh links for a listed download whose direct links have expired. The item's fields are read
// when the operation is created and written when the answer is back on the main thread; the worker thread
// only talks to the resolver and decides.
class OperationOfUpdatingLink : public Operation
{
public:
    // What the refresh takes from the item (main thread).
    struct ItemFacts
    {
        QString pageAddress; // the parent's page, else the item's own; "" when none
        quint64 itag = 0;
        QString mimeType;
        bool dashVideo = false;
        QString urlSoundItem;
    };

    // The new addresses. Unset fields leave the item's value as it is.
    struct Refresh
    {
        QString resourceUrl;
        std::optional<QStringList> urlOfSegments;
        std::optional<QString> urlSoundItem; // DASH video only; "" when no sound link was found
        std::optional<QStringList> urlOfSoundSegments;
    };

    // Created on the main thread; cookie is the header text for the site ("" when none).
    OperationOfUpdatingLink(
        std::shared_ptr<DownloadItem> item, std::shared_ptr<YoutubeExtractor> extractor, const QString& cookie);

    void main() override;

    static ItemFacts factsOfItem(const DownloadItem& item);
    // The refresh of an item from the resolver's links; nothing when no link carries the item's itag.
    static std::optional<Refresh> refreshFromLinks(const ItemFacts& facts, const QList<MediaLink>& links);
    static void applyRefresh(DownloadItem& item, const Refresh& refresh);

private:
    std::shared_ptr<DownloadItem> m_item;
    std::shared_ptr<YoutubeExtractor> m_extractor;
    QString m_cookie;
    ItemFacts m_facts;
};

} // namespace rw

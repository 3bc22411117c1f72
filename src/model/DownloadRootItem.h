#pragma once

#include "model/ModelNode.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace rw {

class DownloadItem;
class OperationQueue;

// The page's playlist processing state.
enum PlaylistProcessingState : int {
    PlaylistProcessingIdle = 0,
    PlaylistProcessingRequested = 1,
    PlaylistProcessingReceivingLinks = 2,
    PlaylistProcessingEmbeddedPlayer = 3,
    PlaylistProcessingStoppedByUser = 4,
};

// One processed page (a video page, a playlist or channel, or a page of the browser mode).
// Lives for the whole run in ListOfProcessedURLs. Main thread only, except the atomic flags.
class DownloadRootItem : public ModelNode
{
public:
    DownloadRootItem() = default;
    static std::shared_ptr<DownloadRootItem> create() { return std::make_shared<DownloadRootItem>(); }
    std::shared_ptr<DownloadRootItem> sharedFromThis()
    {
        return std::static_pointer_cast<DownloadRootItem>(shared_from_this());
    }

    std::atomic<bool> asPlaylist { false };
    std::atomic<bool> asEmbedded { false };
    std::atomic<bool> alertAboutDeleteAlreadyShown { false };
    std::atomic<bool> alertNotConnectedAlreadyShown { false };
    std::atomic<int> stateProcessingPlaylist { PlaylistProcessingIdle };
    QString pageUrl;
    QString pageTitle;
    QString faviconUrl;
    QImage faviconImage;
    QString loadingFolderPath;
    QList<std::shared_ptr<DownloadItem>> allResources;
    std::shared_ptr<OperationQueue> queueReceivePlaylist;
    std::shared_ptr<OperationQueue> queueReceiveLinks;
    std::atomic<quint64> numberOfLinksInPlaylist { 0 };
    std::atomic<quint64> numberOfCurrentLinkInPlaylist { 0 };

    bool isYoutubePlaylistOrChannel() const;
    std::shared_ptr<DownloadItem> getYoutubeDownloadItem() const;
    QList<std::shared_ptr<DownloadItem>> getAllYoutubeDownloadItems() const;
    std::shared_ptr<DownloadItem> getVideoLinksItemForPage(const QString& address) const;
    QList<std::shared_ptr<DownloadItem>> getAllVideoLinksItems() const;
    // The first record for the address, compared without the scheme: a plain record by its resourceUrl, a
    // video-links record by its pageUrl or one of its formats' addresses. A look-up costs the same on a page of
    // ten records and of ten thousand; records appended to allResources are taken in at the next look-up, any
    // other change to the list rebuilds the index then.
    std::shared_ptr<DownloadItem> getDownloadItemByURL(const QString& address) const;

    // The favicon lookup is a synchronous page fetch; it is installed by the extraction layer and always
    // runs on a background thread. faviconUrl is set on the main thread, then done (if any) is called there.
    using FaviconLookup = std::function<QString(const QString& pageUrl)>;
    static void setFaviconLookup(FaviconLookup lookup);
    void separateFaviconUrlForPage(std::function<void()> done = {});

    // The page of any record: the argument itself when it is a page, else its parent or grandparent page.
    static std::shared_ptr<DownloadRootItem> getRootItem(const std::shared_ptr<ModelNode>& node);

private:
    void syncAddressIndex() const;
    std::shared_ptr<DownloadItem> scanForAddress(const QString& key) const;

    // The index of getDownloadItemByURL: scheme-less address -> position of the first plain record with it;
    // the positions of the video-links records, which are matched one by one. Valid for the first
    // m_indexedCount records while those are still the ones at its two ends.
    mutable QHash<QString, qsizetype> m_addressIndex;
    mutable QList<qsizetype> m_videoLinksPositions;
    mutable qsizetype m_indexedCount = 0;
    mutable const DownloadItem* m_firstIndexed = nullptr;
    mutable const DownloadItem* m_lastIndexed = nullptr;
};

using DownloadRootItemPtr = std::shared_ptr<DownloadRootItem>;

} // namespace rw

/*
 * Answers queries over a page record's list of downloads: YouTube and video-links records,
 * playlist or channel detection, the first record for an address, and the page a record belongs
 * to. Look-ups by address go through a lazily kept index that takes in appended records and is
 * rebuilt after any other change. The favicon lookup is one function shared by all pages behind a
 * mutex; each call copies it, runs it on a background thread and stores the answer on the main
 * thread.
 */
#include "model/DownloadRootItem.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QUrl>

#include "model/DownloadItem.h"
#include "model/PageIdentity.h"
#include "model/VideoSites.h"
#include "platform/MainThread.h"

namespace rw {

namespace {

// A function-local static, built on first use, so a lookup installed before any page exists still
// finds its lock.
QMutex& faviconLookupMutex()
{
    static QMutex mutex;
    return mutex;
}

DownloadRootItem::FaviconLookup& faviconLookupSlot()
{
    static DownloadRootItem::FaviconLookup lookup;
    return lookup;
}

const QLatin1String kSchemeSeparator("://");

// The part of an address the capture mode compares: what follows "://", so http and https match.
QString withoutScheme(const QString& address)
{
    const qsizetype at = address.indexOf(kSchemeSeparator);
    return at < 0 ? address : address.mid(at + kSchemeSeparator.size());
}

// The same for addresses that must have a scheme; nullopt (and a log line) when one has none.
std::optional<QString> schemeLessPart(const QString& address)
{
    const qsizetype at = address.indexOf(kSchemeSeparator);
    if (at < 0) {
        qWarning().noquote() << "Skipped a record whose address has no \"://\" while looking up a resource";
        return std::nullopt;
    }
    return address.mid(at + kSchemeSeparator.size());
}

} // namespace

bool DownloadRootItem::isYoutubePlaylistOrChannel() const
{
    // The playlist test looks at the last path segment once trailing slashes are dropped, so
    // "/playlist/" gives "playlist"; the "/channel" and "/user" prefixes are matched
    // case-sensitively; anything else falls back to the asPlaylist flag.
    const QUrl url(pageUrl);
    if (!isFirstSiteAddress(pageUrl))
        return false;
    const QString path = url.path();
    QString trimmedPath = path;
    while (trimmedPath.endsWith(QLatin1Char('/')))
        trimmedPath.chop(1);
    const QString lastComponent = trimmedPath.mid(trimmedPath.lastIndexOf(QLatin1Char('/')) + 1);
    if (lastComponent.compare(QLatin1String("playlist"), Qt::CaseInsensitive) == 0)
        return true;
    if (path.startsWith(QLatin1String("/channel")) || path.startsWith(QLatin1String("/user")))
        return true;
    return asPlaylist.load();
}

std::shared_ptr<DownloadItem> DownloadRootItem::getYoutubeDownloadItem() const
{
    for (const auto& item : allResources) {
        if (item && item->isYoutubeLink())
            return item;
    }
    return nullptr;
}

QList<std::shared_ptr<DownloadItem>> DownloadRootItem::getAllYoutubeDownloadItems() const
{
    QList<std::shared_ptr<DownloadItem>> found;
    for (const auto& item : allResources) {
        if (item && item->isYoutubeLink())
            found.append(item);
    }
    return found;
}

std::shared_ptr<DownloadItem> DownloadRootItem::getVideoLinksItemForPage(const QString& address) const
{
    if (address.isEmpty())
        return nullptr;
    const QString wanted = pageIdentity(address);
    for (const auto& item : allResources) {
        if (item && item->isVideoLinks() && pageIdentity(item->pageUrl) == wanted)
            return item;
    }
    return nullptr;
}

QList<std::shared_ptr<DownloadItem>> DownloadRootItem::getAllVideoLinksItems() const
{
    QList<std::shared_ptr<DownloadItem>> found;
    for (const auto& item : allResources) {
        if (item && item->isVideoLinks())
            found.append(item);
    }
    return found;
}

namespace {

// A non-empty container address without "://" rejects the whole record, while a format without one
// is only skipped.
bool videoLinksMatch(const DownloadItem& item, const QString& key)
{
    if (!item.pageUrl.isEmpty()) {
        // A container whose own address cannot be taken apart is skipped, its formats too.
        const std::optional<QString> page = schemeLessPart(item.pageUrl);
        if (!page)
            return false;
        if (*page == key)
            return true;
    }
    for (const auto& child : item.linksDownloadingVideos) {
        if (!child || child->resourceUrl.isEmpty())
            continue;
        const std::optional<QString> resource = schemeLessPart(child->resourceUrl);
        if (resource && *resource == key)
            return true;
    }
    return false;
}

} // namespace

void DownloadRootItem::syncAddressIndex() const
{
    const qsizetype count = allResources.size();
    // The index is still valid when the records at its first and last indexed positions are
    // unchanged and the list has not shrunk.
    const bool onlyAppended = m_indexedCount == 0
        || (count >= m_indexedCount && allResources.at(0).get() == m_firstIndexed
            && allResources.at(m_indexedCount - 1).get() == m_lastIndexed);
    if (!onlyAppended) {
        m_addressIndex.clear();
        m_videoLinksPositions.clear();
        m_indexedCount = 0;
    }
    for (qsizetype position = m_indexedCount; position < count; ++position) {
        const auto& item = allResources.at(position);
        if (!item)
            continue;
        // Positions are appended in list order, so m_videoLinksPositions stays ascending, which
        // the early break in getDownloadItemByURL relies on.
        if (item->isVideoLinks())
            m_videoLinksPositions.append(position);
        else if (const QString key = withoutScheme(item->resourceUrl); !m_addressIndex.contains(key))
            m_addressIndex.insert(key, position);
    }
    m_indexedCount = count;
    // Raw pointers are only compared, never dereferenced, so a record freed since indexing is not
    // followed.
    m_firstIndexed = count ? allResources.at(0).get() : nullptr;
    m_lastIndexed = count ? allResources.at(count - 1).get() : nullptr;
}

std::shared_ptr<DownloadItem> DownloadRootItem::getDownloadItemByURL(const QString& address) const
{
    syncAddressIndex();
    const QString key = withoutScheme(address);
    qsizetype found = -1;
    // An index hit is checked against the record at that position, because a record may have
    // changed its address after being indexed.
    if (const auto it = m_addressIndex.constFind(key); it != m_addressIndex.cend()) {
        const auto& item = allResources.at(*it);
        // A record whose address changed since it was indexed: the slow way, this once.
        if (!item || item->isVideoLinks() || withoutScheme(item->resourceUrl) != key) {
            m_indexedCount = 0;
            return scanForAddress(key);
        }
        found = *it;
    }
    // The first match wins, as in list order.
    for (const qsizetype position : std::as_const(m_videoLinksPositions)) {
        // A plain record found at position 5 with video-links records at 2 and 7 checks 2, then
        // stops at 7, so the earlier of the two kinds wins.
        if (found >= 0 && position > found)
            break;
        if (videoLinksMatch(*allResources.at(position), key))
            return allResources.at(position);
    }
    return found >= 0 ? allResources.at(found) : nullptr;
}

// Walks the whole list with the same matching rules as the index, for when an index entry proved
// stale.
std::shared_ptr<DownloadItem> DownloadRootItem::scanForAddress(const QString& key) const
{
    for (const auto& item : allResources) {
        if (!item)
            continue;
        if (item->isVideoLinks() ? videoLinksMatch(*item, key) : withoutScheme(item->resourceUrl) == key)
            return item;
    }
    return nullptr;
}

void DownloadRootItem::setFaviconLookup(FaviconLookup lookup)
{
    QMutexLocker locker(&faviconLookupMutex());
    faviconLookupSlot() = std::move(lookup);
}

void DownloadRootItem::separateFaviconUrlForPage(std::function<void()> done)
{
    // The lookup is copied under the lock and called without it, so a slow page fetch never blocks
    // setFaviconLookup.
    FaviconLookup lookup;
    {
        QMutexLocker locker(&faviconLookupMutex());
        lookup = faviconLookupSlot();
    }
    if (pageUrl.isEmpty() || !lookup) {
        // Even with nothing to look up, done is posted to the main thread rather than called here,
        // so callers see it run later in both cases.
        if (done)
            dispatchToMain(std::move(done));
        return;
    }

    // The lookup fetches the page synchronously, so it must never run on the main thread; the page record
    // stays alive through the capture until the answer is stored.
    auto self = sharedFromThis();
    const QString address = pageUrl;
    dispatchToBackground([self, lookup = std::move(lookup), address, done = std::move(done)]() mutable {
        const QString favicon = lookup(address);
        dispatchToMain([self, favicon, done = std::move(done)]() {
            self->faviconUrl = favicon;
            if (done)
                done();
        });
    });
}

// Only three levels are recognised: a page, a record directly under a page, or a record under a
// container record under a page; anything deeper gives nullptr.
std::shared_ptr<DownloadRootItem> DownloadRootItem::getRootItem(const std::shared_ptr<ModelNode>& node)
{
    if (!node)
        return nullptr;
    if (auto root = std::dynamic_pointer_cast<DownloadRootItem>(node))
        return root;
    const auto item = std::dynamic_pointer_cast<DownloadItem>(node);
    if (!item)
        return nullptr;
    const std::shared_ptr<ModelNode> up = item->parent.lock();
    if (auto root = std::dynamic_pointer_cast<DownloadRootItem>(up))
        return root;
    if (auto container = std::dynamic_pointer_cast<DownloadItem>(up))
        return std::dynamic_pointer_cast<DownloadRootItem>(container->parent.lock());
    return nullptr;
}

} // namespace rw

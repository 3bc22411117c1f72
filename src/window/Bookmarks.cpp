/*
 * Keeps the bookmark list that m_list points at in step with the store. Adding puts a new entry
 * first and writes the list, removing by page or by row writes it again, and clearing drops the
 * stored key. Entries are matched to an address through isSamePage, not by exact text.
 */
#include "window/Bookmarks.h"

#include "model/DownloadRootItem.h"
#include "model/PageIdentity.h"
#include "model/RWUserDefaults.h"
#include "window/LinkRouter.h"

#include <QtDebug>

namespace rw {

QVariantMap Bookmarks::entryAt(qsizetype row) const
{
    // A row out of range, such as -1 or count(), gives an empty map rather than failing.
    return row >= 0 && row < m_list->size() ? m_list->at(row).toMap() : QVariantMap();
}

bool Bookmarks::toggle(bool on, const QString& address, const std::shared_ptr<DownloadRootItem>& page)
{
    if (on) {
        // An empty address or a page already listed adds nothing, so toggle never brings in a
        // second entry for one page.
        if (address.isEmpty() || contains(address))
            return false;
        if (!page) {
            qInfo("No bookmark: the page has not been processed");
            return false;
        }
        if (page->pageTitle.isEmpty() || page->pageUrl.isEmpty()) {
            qInfo("No bookmark: the page has no title yet");
            return false;
        }
        // Kept encoded, as the page was opened: copied or opened again, it names exactly that page.
        m_list->prepend(QVariantMap {
            { kTitleKey, page->pageTitle },
            { kUrlKey, LinkRouter::encodedAddress(address) },
        });
        store();
        return true;
    }
    // Only the first matching entry goes; if none matches, nothing is written and false is
    // returned.
    for (qsizetype i = 0; i < m_list->size(); ++i) {
        if (isSamePage(m_list->at(i).toMap().value(kUrlKey).toString(), address)) {
            m_list->removeAt(i);
            store();
            return true;
        }
    }
    return false;
}

bool Bookmarks::contains(const QString& url) const
{
    for (const QVariant& entry : std::as_const(*m_list)) {
        if (isSamePage(entry.toMap().value(kUrlKey).toString(), url))
            return true;
    }
    return false;
}

bool Bookmarks::removeAt(qsizetype row)
{
    if (row < 0 || row >= m_list->size())
        return false;
    m_list->removeAt(row);
    // Removing the last one leaves an empty list in the store; only clearing removes the key.
    RWUserDefaults::setBookmarksList(*m_list);
    return true;
}

void Bookmarks::clear()
{
    m_list->clear();
    // std::nullopt removes the "BookmarksList" key instead of storing an empty list.
    RWUserDefaults::setBookmarksList(std::nullopt);
}

void Bookmarks::store() const
{
    // Unlike removeAt, toggling off the last entry removes the key, since an empty list is written
    // as std::nullopt.
    RWUserDefaults::setBookmarksList(m_list->isEmpty() ? std::nullopt : std::optional<QVariantList>(*m_list));
}

QString Bookmarks::standardSiteAddress(int tag)
{
    QString key;
    switch (tag) {
    case kFirstSiteTag:
        key = QStringLiteral("Youtube");
        break;
    case kSecondSiteTag:
        key = QStringLiteral("Vimeo");
        break;
    case kThirdSiteTag:
        key = QStringLiteral("Dailymotion");
        break;
    default:
        // Any other tag gives "" without reading the store.
        return {};
    }
    return RWUserDefaults::bookmarksStandard().value(key).toString();
}

} // namespace rw

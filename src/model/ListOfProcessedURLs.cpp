/*
 * Keeps the process-wide list of page records in the order they were added, so an index always
 * follows insertion order. Address lookups compare page identities rather than raw text, and index
 * lookups are bounds-checked. Adding never checks for an existing page, so a page added twice is
 * only found through its earlier entry.
 */
#include "model/ListOfProcessedURLs.h"

#include "model/DownloadRootItem.h"
#include "model/PageIdentity.h"

namespace rw {

ListOfProcessedURLs& ListOfProcessedURLs::sharedInstance()
{
    // Never destroyed: page records hold queues and images that must not be torn down after the
    // application object during exit.
    static ListOfProcessedURLs* const instance = new ListOfProcessedURLs;
    return *instance;
}

std::shared_ptr<DownloadRootItem> ListOfProcessedURLs::fetchRootItemByURL(const QString& address) const
{
    if (address.isEmpty())
        return nullptr;
    const QString wanted = pageIdentity(address);
    for (const auto& page : listOfPagesURLs) {
        if (page && pageIdentity(page->pageUrl) == wanted)
            return page;
    }
    return nullptr;
}

std::shared_ptr<DownloadRootItem> ListOfProcessedURLs::fetchRootItemByIndex(qsizetype index) const
{
    if (index < 0 || index >= listOfPagesURLs.size())
        return nullptr;
    return listOfPagesURLs.at(index);
}

std::shared_ptr<DownloadRootItem> ListOfProcessedURLs::addDownloadRootItemWithUrl(
    const QString& address, const QString& title)
{
    if (address.isEmpty())
        return nullptr;
    auto page = DownloadRootItem::create();
    page->pageUrl = address;
    // A null title becomes an empty, non-null string, so a record's title is never null.
    page->pageTitle = title.isNull() ? QStringLiteral("") : title;
    listOfPagesURLs.append(page);
    return page;
}

bool ListOfProcessedURLs::holdsAnObject(const std::shared_ptr<DownloadRootItem>& page) const
{
    // Compares by pointer: a different record for the same page address is not held.
    return page && listOfPagesURLs.contains(page);
}

} // namespace rw

#pragma once

#include <QList>
#include <QString>

#include <memory>

namespace rw {

class DownloadRootItem;

// The process-wide list of processed pages, in the order they were added. Main thread only.
class ListOfProcessedURLs
{
public:
    static ListOfProcessedURLs& sharedInstance();

    QList<std::shared_ptr<DownloadRootItem>> listOfPagesURLs;

    std::shared_ptr<DownloadRootItem> fetchRootItemByURL(const QString& address) const;
    std::shared_ptr<DownloadRootItem> fetchRootItemByIndex(qsizetype index) const;
    std::shared_ptr<DownloadRootItem> addDownloadRootItemWithUrl(const QString& address, const QString& title);
    bool holdsAnObject(const std::shared_ptr<DownloadRootItem>& page) const;
    qsizetype count() const { return listOfPagesURLs.size(); }
};

} // namespace rw

// Placeholder bodies; the real ones replace them.
#include "app/MainWindowController.h"

#include "model/DownloadItem.h"
#include "model/ModelNode.h"

namespace rw {

void MainWindowController::downloadingOneResource(const std::shared_ptr<DownloadItem>& item)
{
    (void)item;
}

void MainWindowController::downloadingMultipleResources(
    const QList<std::shared_ptr<DownloadItem>>& items, const std::shared_ptr<DownloadRootItem>& root, int filter)
{
    (void)items;
    (void)root;
    (void)filter;
}

void MainWindowController::startDownloadOfItem(const std::shared_ptr<DownloadItem>& item)
{
    (void)item;
}

void MainWindowController::restartDownloadOfItem(const std::shared_ptr<DownloadItem>& item)
{
    (void)item;
}

void MainWindowController::startDownloadOfNextItem() { }

void MainWindowController::launchingDownloadOfNextResource() { }

void MainWindowController::resourceDataWasSaved(const std::shared_ptr<DownloadItem>& item)
{
    (void)item;
}

} // namespace rw

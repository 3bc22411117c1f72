// Placeholder bodies; the real ones replace them.
#include "app/MainWindowController.h"

#include "model/DownloadItem.h"
#include "model/ModelNode.h"

namespace rw {

void MainWindowController::suspendDownloadForItem(const std::shared_ptr<DownloadItem>& item)
{
    (void)item;
}

void MainWindowController::resumeDownloadForItem(const std::shared_ptr<DownloadItem>& item)
{
    (void)item;
}

void MainWindowController::resumeConvertingForItem(const std::shared_ptr<DownloadItem>& item)
{
    (void)item;
}

} // namespace rw

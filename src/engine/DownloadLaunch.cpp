// Placeholder bodies; the real ones replace them.
#include "app/MainWindowController.h"

#include "model/DownloadItem.h"
#include "model/ModelNode.h"

namespace rw {

void MainWindowController::launchingDownloadOfResource(const std::shared_ptr<DownloadItem>& item)
{
    (void)item;
}

void MainWindowController::requestOfSoundForDownloadItem(const std::shared_ptr<DownloadItem>& item, bool segments)
{
    (void)item;
    (void)segments;
}

} // namespace rw

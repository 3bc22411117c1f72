// Placeholder bodies; the real ones replace them.
#include "app/MainWindowController.h"

#include "model/DownloadItem.h"
#include "model/ModelNode.h"

namespace rw {

void MainWindowController::startDownloadOfNextSegmentForItem(const std::shared_ptr<DownloadItem>& item)
{
    (void)item;
}

void MainWindowController::startDownloadOfNextSoundSegmentForItem(const std::shared_ptr<DownloadItem>& item)
{
    (void)item;
}

void MainWindowController::summarySizeOfSegmentsForItem(const std::shared_ptr<DownloadItem>& item)
{
    (void)item;
}

void MainWindowController::sizeOfSound(
    const std::shared_ptr<DownloadItem>& soundItem, const std::shared_ptr<DownloadItem>& videoItem)
{
    (void)soundItem;
    (void)videoItem;
}

} // namespace rw

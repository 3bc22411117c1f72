// Placeholder bodies; the real ones replace them.
#include "app/MainWindowController.h"

#include "model/DownloadItem.h"
#include "model/ModelNode.h"

namespace rw {

bool MainWindowController::haveFreeSpaceForItems(const QList<std::shared_ptr<DownloadItem>>& items, const QString& path)
{
    (void)items;
    (void)path;
    return false;
}

qint64 MainWindowController::spaceRequiredForAllDownloadsIncludingItems(
    const QList<std::shared_ptr<DownloadItem>>& items)
{
    (void)items;
    return 0;
}

qint64 MainWindowController::determineFreeSpaceOnDeviceByPath(const QString& path, std::optional<Error>* error)
{
    (void)path;
    (void)error;
    return 0;
}

void MainWindowController::deviceNotConfiguredOnSaving(const std::shared_ptr<DownloadItem>& item)
{
    (void)item;
}

void MainWindowController::notEnoughFreeSpaceOnSaving(const QList<std::shared_ptr<DownloadItem>>& items)
{
    (void)items;
}

void MainWindowController::fileProbablyWasDeletedOnSaving(const std::shared_ptr<DownloadItem>& item)
{
    (void)item;
}

QString MainWindowController::newPathToSavedFileForDownloadItem(const std::shared_ptr<DownloadItem>& item)
{
    (void)item;
    return {};
}

void MainWindowController::movingOutOfPackageOfDownloadItem(const std::shared_ptr<DownloadItem>& item)
{
    (void)item;
}

void MainWindowController::incrementOfProgressInFinderForItem(const std::shared_ptr<DownloadItem>& item)
{
    (void)item;
}

void MainWindowController::removeOfProgressInFinderForItem(const std::shared_ptr<DownloadItem>& item)
{
    (void)item;
}

void MainWindowController::incrementOfProgressAllDownloads() { }

void MainWindowController::incrementOfProgressViewOfLoading(qint64 received, qint64 expected)
{
    (void)received;
    (void)expected;
}

int MainWindowController::showInFinderDownloadItem(const std::shared_ptr<ModelNode>& node)
{
    (void)node;
    return 0;
}

} // namespace rw

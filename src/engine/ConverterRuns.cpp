// Placeholder bodies; the real ones replace them.
#include "app/MainWindowController.h"

#include "model/DownloadItem.h"
#include "model/ModelNode.h"

namespace rw {

void MainWindowController::conversionOfVideoForItem(const std::shared_ptr<DownloadItem>& item)
{
    (void)item;
}

void MainWindowController::conversionOfVideoForItem(
    const std::shared_ptr<DownloadItem>& item, const QString& videoFile, const QString& soundFile)
{
    (void)item;
    (void)videoFile;
    (void)soundFile;
}

int MainWindowController::ffmpegProcessWithArgs(
    const QStringList& arguments, const std::shared_ptr<DownloadItem>& item, int level)
{
    (void)arguments;
    (void)item;
    (void)level;
    return 0;
}

void MainWindowController::conversionOfAudioForItem(const std::shared_ptr<DownloadItem>& item)
{
    (void)item;
}

void MainWindowController::conversionOfAudioForItem(const std::shared_ptr<DownloadItem>& item, const QString& audioFile)
{
    (void)item;
    (void)audioFile;
}

void MainWindowController::addID3TagsForItem(const std::shared_ptr<DownloadItem>& item)
{
    (void)item;
}

bool MainWindowController::saveCoverImageForItem(const std::shared_ptr<DownloadItem>& item)
{
    (void)item;
    return false;
}

double MainWindowController::bitrateDependingOnResolution(quint64 height)
{
    (void)height;
    return 0;
}

double MainWindowController::getDuration(const QString& text)
{
    (void)text;
    return 0;
}

double MainWindowController::getConvertionTime(const QString& text)
{
    (void)text;
    return 0;
}

void MainWindowController::startingConvertingResource(const std::shared_ptr<DownloadItem>& item)
{
    (void)item;
}

void MainWindowController::endingSavingOrConvertingResource(const std::shared_ptr<DownloadItem>& item)
{
    (void)item;
}

} // namespace rw

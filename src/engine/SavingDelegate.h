#pragma once

#include <QList>

#include <memory>

namespace rw {

class DownloadItem;

// What the saving operations call when a write has been done, a stream is complete or a write failed. The
// download engine implements it; it outlives every saving queue it feeds (quit stops the queues first).
//
// Threads: the progress calls, the failure reports and the segment chain steps are queued to the main
// thread by the operations (without waiting). endingSavingOrConvertingResource, resourceDataWasSaved,
// conversionOfVideoForItem and conversionOfAudioForItem are called directly on the saving queue's thread:
// the conversions block that thread while the converter runs, and the completion moves its own work to the
// main thread.
class SavingDelegate
{
public:
    virtual ~SavingDelegate() = default;

    // main thread
    virtual void incrementOfProgressAllDownloads() = 0;
    virtual void incrementOfProgressInFinderForItem(const std::shared_ptr<DownloadItem>& item) = 0;
    virtual void removeOfProgressInFinderForItem(const std::shared_ptr<DownloadItem>& item) = 0;
    virtual void deviceNotConfiguredOnSaving(const std::shared_ptr<DownloadItem>& item) = 0;
    virtual void fileProbablyWasDeletedOnSaving(const std::shared_ptr<DownloadItem>& item) = 0;
    virtual void notEnoughFreeSpaceOnSaving(const QList<std::shared_ptr<DownloadItem>>& items) = 0;
    virtual void startDownloadOfNextSegmentForItem(const std::shared_ptr<DownloadItem>& item) = 0;
    virtual void startDownloadOfNextSoundSegmentForItem(const std::shared_ptr<DownloadItem>& item) = 0;

    // the saving queue's thread
    virtual void endingSavingOrConvertingResource(const std::shared_ptr<DownloadItem>& item) = 0;
    virtual void resourceDataWasSaved(const std::shared_ptr<DownloadItem>& item) = 0;
    virtual void conversionOfVideoForItem(const std::shared_ptr<DownloadItem>& item) = 0;
    virtual void conversionOfAudioForItem(const std::shared_ptr<DownloadItem>& item) = 0;
};

} // namespace rw

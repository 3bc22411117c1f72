/*
 * Appends a chunk of a DASH video's current sound segment to that segment's file and counts it in
 * the sound byte counters. The write that fills the segment queues the download of the next sound
 * segment on the main thread.
 */
#include "engine/OperationOfSavingSoundSegmentsData.h"

#include "engine/SavingDelegate.h"
#include "model/DownloadItem.h"

namespace rw {

OperationOfSavingSoundSegmentsData::OperationOfSavingSoundSegmentsData(
    QByteArray data, std::shared_ptr<DownloadItem> item, SavingDelegate* delegate)
    : OperationOfSavingData(std::move(data), std::move(item), delegate)
{
    setTargetPath(this->item()->pathToCurrentSegmentSound);
}

void OperationOfSavingSoundSegmentsData::main()
{
    const std::shared_ptr<DownloadItem> record = item();
    saveSegmentData(record->receivedBytesOfSound, record->expectedBytesOfSound, record->partReceivedBytesOfSound,
        [record](SavingDelegate& delegate) { delegate.startDownloadOfNextSoundSegmentForItem(record); });
}

} // namespace rw

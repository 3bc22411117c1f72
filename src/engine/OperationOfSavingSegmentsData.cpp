#include "engine/OperationOfSavingSegmentsData.h"

#include "engine/SavingDelegate.h"
#include "model/DownloadItem.h"

namespace rw {

OperationOfSavingSegmentsData::OperationOfSavingSegmentsData(
    QByteArray data, std::shared_ptr<DownloadItem> item, SavingDelegate* delegate)
    : OperationOfSavingData(std::move(data), std::move(item), delegate)
{
    const DownloadItem& record = *this->item();
    // The path is the one of the segment these bytes belong to: a late chunk must not land in the next one.
    // The stream is the one the chain runs: a type naming neither video nor audio is the video stream.
    if (record.mimeType.startsWith(QLatin1String("audio"), Qt::CaseInsensitive))
        setTargetPath(record.pathToCurrentSegmentAudio);
    else
        setTargetPath(record.pathToCurrentSegment);
}

void OperationOfSavingSegmentsData::main()
{
    const std::shared_ptr<DownloadItem> record = item();
    saveSegmentData(record->receivedBytes, record->expectedBytes, record->partReceivedBytes,
        [record](SavingDelegate& delegate) { delegate.startDownloadOfNextSegmentForItem(record); });
}

} // namespace rw

/*
 * Appends buffers to an item's video file. At construction it picks either the DASH video stream's
 * file or the saved file itself. When the last write completes, a DASH video marks its video as
 * saved and tries the merge. Any other item is handed straight to the delegate as ended and saved.
 */
#include "engine/OperationOfSavingVideoData.h"

#include "engine/SavingDelegate.h"
#include "model/DownloadItem.h"

namespace rw {

OperationOfSavingVideoData::OperationOfSavingVideoData(
    QByteArray data, std::shared_ptr<DownloadItem> item, SavingDelegate* delegate)
    : OperationOfSavingData(std::move(data), std::move(item), delegate)
{
    m_dashVideo = this->item()->youtubeDashVideo();
    setTargetPath(m_dashVideo ? this->item()->pathToFileDashVideo : this->item()->pathToSavedFile);
}

void OperationOfSavingVideoData::main()
{
    const std::shared_ptr<DownloadItem>& record = item();
    // A finisher for a video whose two streams are both on disk: only the merge is still to come.
    if (!hasData() && record->videoWasSaved.load() && record->soundWasSaved.load()) {
        operationOfSavingVideoCompleted();
        releaseData();
        return;
    }
    // A cancelled write, or one that arrives after completion, takes its bytes back out of
    // receivedBytes and touches no file.
    if (discardIfCancelled(record->receivedBytes)
        || discardAfterCompletion(record->receivedBytes, record->videoSavingCompleted))
        return;
    saveWholeFileData(
        record->receivedBytes, MissingFile::RaiseUnlessReported, [this] { operationOfSavingVideoCompleted(); });
}

void OperationOfSavingVideoData::operationOfSavingVideoCompleted()
{
    const std::shared_ptr<DownloadItem> record = item();
    // Only the first finisher passes. The finder progress is removed before either follow-up.
    if (record->videoSavingCompleted.exchange(true))
        return;
    runOnMain([record](SavingDelegate& delegate) { delegate.removeOfProgressInFinderForItem(record); });
    if (m_dashVideo) {
        record->videoWasSaved = true;
        startMergeWhenBothStreamsSaved();
        return;
    }
    if (SavingDelegate* delegate = savingDelegate()) {
        delegate->endingSavingOrConvertingResource(record);
        delegate->resourceDataWasSaved(record);
    }
}

} // namespace rw

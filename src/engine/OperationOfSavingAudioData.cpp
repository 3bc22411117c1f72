#include "engine/OperationOfSavingAudioData.h"

#include "engine/SavingDelegate.h"
#include "model/DownloadItem.h"

namespace rw {

OperationOfSavingAudioData::OperationOfSavingAudioData(
    QByteArray data, std::shared_ptr<DownloadItem> item, SavingDelegate* delegate)
    : OperationOfSavingData(std::move(data), std::move(item), delegate)
{
    const DownloadItem& record = *this->item();
    const bool mp3 = record.resourceType == QLatin1String("mp3");
    m_convertToMp3 = mp3 && record.itag.load() > 0;
    // The stream the converter turns into mp3 is written where the launch created its file and where the
    // converter reads it; a first-site direct address always is such a stream.
    const bool streamForMp3 = mp3 && (record.youtubeDirectLinkVideo() || record.itag.load() > 0);
    setTargetPath(streamForMp3 ? record.pathToFileDashAudio : record.pathToSavedAudioFile);
}

void OperationOfSavingAudioData::main()
{
    const std::shared_ptr<DownloadItem>& record = item();
    if (!hasData()) {
        operationOfSavingAudioCompleted();
        return;
    }
    if (discardIfCancelled(record->receivedBytes)
        || discardAfterCompletion(record->receivedBytes, record->audioSavingCompleted))
        return;
    saveWholeFileData(
        record->receivedBytes, MissingFile::RaiseUnlessReported, [this] { operationOfSavingAudioCompleted(); });
}

void OperationOfSavingAudioData::operationOfSavingAudioCompleted()
{
    const std::shared_ptr<DownloadItem> record = item();
    // A finisher after a failed write would hand on a file with a hole in it.
    if (record->savingFailed.load())
        return;
    if (record->audioSavingCompleted.exchange(true))
        return;
    runOnMain([record](SavingDelegate& delegate) { delegate.removeOfProgressInFinderForItem(record); });
    SavingDelegate* delegate = savingDelegate();
    if (!delegate)
        return;
    if (m_convertToMp3) {
        delegate->conversionOfAudioForItem(record);
        return;
    }
    delegate->endingSavingOrConvertingResource(record);
    delegate->resourceDataWasSaved(record);
}

} // namespace rw

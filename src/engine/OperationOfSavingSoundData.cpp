#include "engine/OperationOfSavingSoundData.h"

#include "model/DownloadItem.h"

namespace rw {

OperationOfSavingSoundData::OperationOfSavingSoundData(
    QByteArray data, std::shared_ptr<DownloadItem> item, SavingDelegate* controller)
    : OperationOfSavingData(std::move(data), std::move(item), controller)
{
    setTargetPath(this->item()->pathToFileDashSound);
}

void OperationOfSavingSoundData::main()
{
    const std::shared_ptr<DownloadItem>& record = item();
    try {
        if (appendWholeFileData(record->receivedBytesOfSound, MissingFile::AlwaysRaise)) {
            if (isLastOperation())
                operationOfSavingSoundCompleted();
            updateProgressDisplays();
        }
    } catch (const SavingException& exception) {
        savingFailed(exception);
    }
    releaseData();
}

void OperationOfSavingSoundData::operationOfSavingSoundCompleted()
{
    if (item()->soundSavingCompleted.exchange(true))
        return;
    item()->soundWasSaved = true;
    startMergeWhenBothStreamsSaved();
}

} // namespace rw

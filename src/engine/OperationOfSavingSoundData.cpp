/*
 * Appends buffers of a DASH video's separate sound stream to the sound file, and drops any buffer
 * that arrives after the stream has completed. The last write marks the sound as saved and starts
 * the merge once the video is saved too.
 */
#include "engine/OperationOfSavingSoundData.h"

#include "model/DownloadItem.h"

namespace rw {

OperationOfSavingSoundData::OperationOfSavingSoundData(
    QByteArray data, std::shared_ptr<DownloadItem> item, SavingDelegate* delegate)
    : OperationOfSavingData(std::move(data), std::move(item), delegate)
{
    setTargetPath(this->item()->pathToFileDashSound);
}

void OperationOfSavingSoundData::main()
{
    if (discardAfterCompletion(item()->receivedBytesOfSound, item()->soundSavingCompleted))
        return;
    saveWholeFileData(
        item()->receivedBytesOfSound, MissingFile::AlwaysRaise, [this] { operationOfSavingSoundCompleted(); });
}

void OperationOfSavingSoundData::operationOfSavingSoundCompleted()
{
    // The exchange lets only the first of several finishers go on, so this stream's follow-up runs
    // once.
    if (item()->soundSavingCompleted.exchange(true))
        return;
    item()->soundWasSaved = true;
    startMergeWhenBothStreamsSaved();
}

} // namespace rw

#pragma once

#include "engine/OperationOfSavingData.h"

namespace rw {

// Writes the file of an audio item: the stream that is still to become mp3, else the saved audio file.
class OperationOfSavingAudioData final : public OperationOfSavingData
{
public:
    OperationOfSavingAudioData(QByteArray data, std::shared_ptr<DownloadItem> item, SavingDelegate* delegate);

    void main() override;
    void operationOfSavingAudioCompleted();

private:
    bool m_convertToMp3 = false;
};

} // namespace rw

#pragma once

#include "engine/OperationOfSavingData.h"

namespace rw {

// Writes the separate sound stream of a DASH video.
class OperationOfSavingSoundData final : public OperationOfSavingData
{
public:
    OperationOfSavingSoundData(QByteArray data, std::shared_ptr<DownloadItem> item, SavingDelegate* delegate);

    void main() override;
    void operationOfSavingSoundCompleted();
};

} // namespace rw

#pragma once

#include "engine/OperationOfSavingData.h"

namespace rw {

// Writes a chunk of the sound segment being fetched of a DASH video; the write that completes the segment
// hands on to the sound chain step.
class OperationOfSavingSoundSegmentsData final : public OperationOfSavingData
{
public:
    OperationOfSavingSoundSegmentsData(QByteArray data, std::shared_ptr<DownloadItem> item, SavingDelegate* delegate);

    void main() override;
};

} // namespace rw

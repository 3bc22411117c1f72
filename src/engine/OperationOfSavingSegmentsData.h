#pragma once

#include "engine/OperationOfSavingData.h"

namespace rw {

// Writes a chunk of the segment being fetched of a video or audio-only stream; the write that completes the
// segment hands on to the chain step.
class OperationOfSavingSegmentsData final : public OperationOfSavingData
{
public:
    OperationOfSavingSegmentsData(QByteArray data, std::shared_ptr<DownloadItem> item, SavingDelegate* delegate);

    void main() override;
};

} // namespace rw

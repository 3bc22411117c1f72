#pragma once

#include "engine/OperationOfSavingData.h"

namespace rw {

// Writes the video file of an item: the separate video stream of a DASH video, else the saved file itself.
class OperationOfSavingVideoData final : public OperationOfSavingData
{
public:
    OperationOfSavingVideoData(QByteArray data, std::shared_ptr<DownloadItem> item, SavingDelegate* delegate);

    void main() override;
    void operationOfSavingVideoCompleted();

private:
    bool m_dashVideo = false;
};

} // namespace rw

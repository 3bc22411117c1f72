#pragma once

#include "platform/OperationQueue.h"

#include <QString>

#include <memory>

namespace rw {

class YoutubeExtractor;

// Expands a playlist or channel page into the addresses of its videos and hands them to the extractor.
// Always held by std::shared_ptr: the answer on the main thread still asks whether the run was cancelled.
class OperationReceivingLinksOfPlaylist : public Operation,
                                          public std::enable_shared_from_this<OperationReceivingLinksOfPlaylist>
{
public:
    OperationReceivingLinksOfPlaylist(
        const QString& playlistUrl, const QString& cookie, std::shared_ptr<YoutubeExtractor> extractor);

    void main() override;

    const QString& playlistUrl() const { return m_playlistUrl; }

private:
    std::shared_ptr<YoutubeExtractor> m_extractor;
    QString m_playlistUrl;
    QString m_cookie;
};

} // namespace rw

#pragma once

#include "platform/OperationQueue.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace rw {

class YoutubeExtractor;

// Resolves the first site's video pages one after the other and reports after each page (see
// VideoLinksProgress). Cancellation and the network are checked before each page.
class OperationReceivingLinksOfVideo : public Operation
{
public:
    // pageUrl "" means the first address is the page. Created on the main thread.
    OperationReceivingLinksOfVideo(const QStringList& urls, const QString& pageUrl, const QString& cookie,
        std::shared_ptr<YoutubeExtractor> extractor);

    void main() override;

    const QStringList& urls() const { return m_urls; }
    const QString& pageUrl() const { return m_pageUrl; }
    bool isPlaylistPart() const { return m_isPlaylistPart; }

private:
    std::shared_ptr<YoutubeExtractor> m_extractor;
    QStringList m_urls;
    QString m_pageUrl;
    QString m_cookie;
    bool m_isPlaylistPart = false;
};

} // namespace rw

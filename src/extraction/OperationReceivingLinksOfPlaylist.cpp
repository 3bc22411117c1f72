#include "extraction/OperationReceivingLinksOfPlaylist.h"

#include "extraction/LinkResolver.h"
#include "extraction/YoutubeExtractor.h"
#include "platform/MainThread.h"

namespace rw {

OperationReceivingLinksOfPlaylist::OperationReceivingLinksOfPlaylist(
    const QString& playlistUrl, const QString& cookie, std::shared_ptr<YoutubeExtractor> extractor)
    : m_extractor(std::move(extractor))
    , m_playlistUrl(playlistUrl)
    , m_cookie(cookie.isNull() ? QStringLiteral("") : cookie)
{
}

void OperationReceivingLinksOfPlaylist::main()
{
    const std::unique_ptr<LinkResolver> resolver = makeLinkResolver();
    resolver->setCookies(m_cookie);
    const std::optional<PlaylistLinks> links = resolver->getAllUrlsForPlaylist(m_playlistUrl);
    if (isCancelled())
        return;
    // The page may be interrupted while the answer waits for the main thread; then nothing more is started.
    dispatchToMain([self = shared_from_this(), links] {
        if (!self->isCancelled())
            self->m_extractor->playlistLinksCompletelyDefined(links, self->m_playlistUrl);
    });
}

} // namespace rw

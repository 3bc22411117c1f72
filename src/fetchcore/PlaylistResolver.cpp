#include "fetchcore/PlaylistResolver.h"

#include "fetchcore/InlineJsonScanner.h"
#include "fetchcore/InnertubeClient.h"
#include "fetchcore/PlaylistWalker.h"
#include "fetchcore/SiteAddresses.h"

#include <QJsonDocument>

namespace rw::fetchcore {

namespace {

QString shown(const QUrl& url)
{
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

} // namespace

PlaylistResolver::PlaylistResolver(FetchSession& session, FetchLog& log)
    : m_session(session)
    , m_log(log)
{
}

std::optional<PlaylistLinks> PlaylistResolver::resolve(const QString& address)
{
    const QUrl url(address);
    const std::optional<QUrl> listing = SiteAddresses::listingPageFor(url);
    if (!listing) {
        m_log.write(QStringLiteral("not a playlist or channel: %1").arg(shown(url)));
        return std::nullopt;
    }

    const FetchSession::Response page = m_session.get(*listing);
    if (!page.ok()) {
        if (!page.cancelled)
            m_log.write(QStringLiteral("listing %1 not loaded (%2)").arg(shown(*listing)).arg(page.describe()));
        return std::nullopt;
    }
    const std::optional<QJsonObject> data = InlineJsonScanner::initialData(page.body);
    if (!data) {
        m_log.write(QStringLiteral("listing %1 has no initial data").arg(shown(*listing)));
        return std::nullopt;
    }

    const InnertubeClient client = InnertubeClient::fromPage(page.body);
    const PlaylistWalker::ContinuationFetcher fetch = [&](const QString& token) -> std::optional<QJsonObject> {
        const FetchSession::Response answer
            = m_session.post(client.endpoint(QStringLiteral("browse")), client.browseBody(token), client.headers());
        if (!answer.ok())
            return std::nullopt;
        const QJsonDocument document = QJsonDocument::fromJson(answer.body);
        if (!document.isObject())
            return std::nullopt;
        return document.object();
    };
    const PlaylistWalker::Walk walk = PlaylistWalker::walk(*data, fetch);
    if (m_session.isCancelled())
        return std::nullopt;
    if (!walk.stopReason.isEmpty())
        m_log.write(QStringLiteral("listing %1 stopped after %2 continuations: %3")
                        .arg(shown(*listing))
                        .arg(walk.continuationPages)
                        .arg(walk.stopReason));

    PlaylistLinks links;
    links.playlistUrl = address;
    for (const QString& id : walk.videoIds)
        links.urls << SiteAddresses::watchUrl(id);
    return links;
}

} // namespace rw::fetchcore

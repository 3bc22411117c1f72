#include "fetchcore/VideoPageResolver.h"

#include "fetchcore/DashManifestParser.h"
#include "fetchcore/InlineJsonScanner.h"
#include "fetchcore/InnertubeClient.h"
#include "fetchcore/PlayerResponseParser.h"
#include "fetchcore/PlayerScriptCache.h"
#include "fetchcore/SiteAddresses.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>

#include <memory>

namespace rw::fetchcore {

namespace {

QString shown(const QUrl& url)
{
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

QString videoIdOfPage(QByteArrayView page)
{
    static const QRegularExpression pattern(QStringLiteral("\"videoId\"\\s*:\\s*\"([A-Za-z0-9_-]{11})\""));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(page.data(), page.size()));
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

VideoPageResolver::VideoPageResolver(FetchSession& session, FetchLog& log)
    : m_session(session)
    , m_log(log)
{
}

std::optional<ExtractionResult> VideoPageResolver::resolve(const QUrl& address)
{
    if (!SiteAddresses::isWebAddress(address) || !SiteAddresses::isSiteHost(address.host())) {
        m_log.write(QStringLiteral("not a page of the site: %1").arg(shown(address)));
        return std::nullopt;
    }
    // Embed, shorts and short-host addresses all name a video whose watch page has the full player response.
    QString videoId = SiteAddresses::videoIdFromAddress(address).value_or(QString());
    const QUrl pageUrl = videoId.isEmpty() ? address : QUrl(SiteAddresses::watchUrl(videoId));

    const FetchSession::Response page = m_session.get(pageUrl);
    if (page.cancelled)
        return std::nullopt;
    if (page.status == 0) {
        m_log.write(QStringLiteral("page %1 not loaded: %2").arg(shown(pageUrl), page.failure));
        return std::nullopt;
    }
    if (videoId.isEmpty())
        videoId = videoIdOfPage(page.body);

    std::optional<QJsonObject> response = InlineJsonScanner::playerResponse(page.body);
    if (!response) {
        m_log.write(QStringLiteral("page %1 (HTTP %2) has no player response").arg(shown(pageUrl)).arg(page.status));
        response = requestPlayerResponse(page.body, videoId);
        if (!response)
            return std::nullopt;
    }

    // The player script is fetched only when a format is ciphered or carries "n".
    const std::optional<QUrl> scriptUrl = playerScriptUrlOfPage(page.body);
    std::unique_ptr<PlayerScriptSolver> solver;
    const PlayerResponseParser::SolverSource solverSource = [&]() -> const SignatureSolver* {
        if (!scriptUrl) {
            m_log.write(QStringLiteral("page %1 names no player script").arg(shown(pageUrl)));
            return nullptr;
        }
        const QString scriptAddress = scriptUrl->toString(QUrl::FullyEncoded);
        std::shared_ptr<const PlayerScript> script = PlayerScriptCache::instance().scriptFor(
            scriptAddress, [this](const QString& address) { return downloadPlayerScript(address); });
        if (!script)
            return nullptr;
        solver = std::make_unique<PlayerScriptSolver>(
            std::move(script), [this](const QString& line) { m_log.write(line); });
        return solver.get();
    };

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    ParsedPlayerResponse parsed = PlayerResponseParser::parse(*response, solverSource, now);
    if (parsed.needsManifest()) {
        const QUrl manifestUrl(parsed.dashManifestUrl);
        const FetchSession::Response manifest = m_session.get(manifestUrl);
        if (manifest.cancelled)
            return std::nullopt;
        const std::optional<QList<DashRepresentation>> streams
            = manifest.ok() ? DashManifestParser::parse(manifest.body, manifestUrl) : std::nullopt;
        if (streams)
            PlayerResponseParser::completeFromManifest(parsed, *streams, now);
        else
            m_log.write(QStringLiteral("manifest %1 not read (%2)").arg(shown(manifestUrl)).arg(manifest.describe()));
    }
    PlayerResponseParser::dropIncomplete(parsed);
    for (const QString& problem : std::as_const(parsed.problems))
        m_log.write(QStringLiteral("%1: %2").arg(videoId, problem));
    return parsed.toResult();
}

std::optional<QJsonObject> VideoPageResolver::requestPlayerResponse(const QByteArray& page, const QString& videoId)
{
    if (!SiteAddresses::isValidVideoId(videoId)) {
        m_log.write(QStringLiteral("no video id for the player request"));
        return std::nullopt;
    }
    const InnertubeClient client = InnertubeClient::fromPage(page);
    const QUrl endpoint = client.endpoint(QStringLiteral("player"));
    const FetchSession::Response answer
        = m_session.post(endpoint, client.playerBody(videoId, signatureTimestampOfPage(page)), client.headers());
    if (!answer.ok()) {
        if (!answer.cancelled)
            m_log.write(QStringLiteral("player request for %1 failed (%2)").arg(videoId).arg(answer.describe()));
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(answer.body);
    const QJsonObject object = document.object();
    if (!document.isObject()
        || (!object.contains(QLatin1String("streamingData")) && !object.contains(QLatin1String("playabilityStatus")))) {
        m_log.write(QStringLiteral("player request for %1 gave no player response").arg(videoId));
        return std::nullopt;
    }
    return object;
}

std::optional<QByteArray> VideoPageResolver::downloadPlayerScript(const QString& address)
{
    const FetchSession::Response script = m_session.get(QUrl(address));
    if (!script.ok()) {
        if (!script.cancelled)
            m_log.write(
                QStringLiteral("player script %1 not loaded (%2)").arg(shown(QUrl(address))).arg(script.describe()));
        return std::nullopt;
    }
    return script.body;
}

} // namespace rw::fetchcore

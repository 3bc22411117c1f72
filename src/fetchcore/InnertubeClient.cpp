/*
 * Builds requests for the site's internal API from what a fetched page states. fromPage pulls the
 * client version, API key and visitor data out of the page text, using patterns that accept only
 * plausible characters and lengths. The endpoint, body and header methods then fold these values
 * into each request. The free functions read the player script address and the signature timestamp
 * from the same page text, for the signature-solving step.
 */
#include "fetchcore/InnertubeClient.h"

#include "fetchcore/SiteAddresses.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace rw::fetchcore {

namespace {

// The first capture of pattern in the page; pages are bytes, and what we look for is ASCII.
QString firstCapture(QByteArrayView page, const QRegularExpression& pattern)
{
    // Latin-1 maps each byte to one character, so any bytes decode without failure and ASCII
    // matches keep their positions.
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(page.data(), page.size()));
    return match.hasMatch() ? match.captured(1) : QString();
}

QJsonObject clientContext(const QString& version, const QString& visitorData)
{
    QJsonObject client { { QStringLiteral("clientName"), QStringLiteral("WEB") },
        { QStringLiteral("clientVersion"), version }, { QStringLiteral("hl"), QStringLiteral("en") },
        { QStringLiteral("gl"), QStringLiteral("US") } };
    // An absent visitorData is left out of the client object rather than sent as an empty value.
    if (!visitorData.isEmpty())
        client.insert(QStringLiteral("visitorData"), visitorData);
    return { { QStringLiteral("client"), client } };
}

} // namespace

InnertubeClient InnertubeClient::fromPage(QByteArrayView page)
{
    static const QRegularExpression version(
        QStringLiteral("\"INNERTUBE_CONTEXT_CLIENT_VERSION\"\\s*:\\s*\"([0-9][0-9.]{0,31})\""));
    static const QRegularExpression key(QStringLiteral("\"INNERTUBE_API_KEY\"\\s*:\\s*\"([A-Za-z0-9_-]{8,64})\""));
    static const QRegularExpression visitor(QStringLiteral("\"VISITOR_DATA\"\\s*:\\s*\"([A-Za-z0-9_%=-]{1,200})\""));
    InnertubeClient client;
    // The version is replaced only when the page names one, so the built-in default survives a
    // page without it; key and visitor data have no default and stay empty.
    if (const QString found = firstCapture(page, version); !found.isEmpty())
        client.m_clientVersion = found;
    client.m_apiKey = firstCapture(page, key);
    client.m_visitorData = firstCapture(page, visitor);
    return client;
}

QUrl InnertubeClient::endpoint(const QString& name) const
{
    QString address
        = SiteAddresses::kSiteOrigin + QStringLiteral("/youtubei/v1/") + name + QStringLiteral("?prettyPrint=false");
    // Without a key the address ends at the query prettyPrint=false, e.g.
    // ".../youtubei/v1/player?prettyPrint=false".
    if (!m_apiKey.isEmpty())
        address += QStringLiteral("&key=") + m_apiKey;
    return QUrl(address);
}

QByteArray InnertubeClient::playerBody(const QString& videoId, qint64 signatureTimestamp) const
{
    QJsonObject body { { QStringLiteral("context"), clientContext(m_clientVersion, m_visitorData) },
        { QStringLiteral("videoId"), videoId } };
    // A timestamp of 0 (the page stated none) leaves playbackContext out entirely.
    if (signatureTimestamp > 0) {
        body.insert(QStringLiteral("playbackContext"),
            QJsonObject { { QStringLiteral("contentPlaybackContext"),
                QJsonObject { { QStringLiteral("signatureTimestamp"), signatureTimestamp } } } });
    }
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QByteArray InnertubeClient::browseBody(const QString& continuation) const
{
    const QJsonObject body { { QStringLiteral("context"), clientContext(m_clientVersion, m_visitorData) },
        { QStringLiteral("continuation"), continuation } };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

FetchSession::HeaderList InnertubeClient::headers() const
{
    return { { "Content-Type", "application/json" }, { "Origin", SiteAddresses::kSiteOrigin.toLatin1() },
        { "X-YouTube-Client-Name", "1" }, { "X-YouTube-Client-Version", m_clientVersion.toLatin1() } };
}

std::optional<QUrl> playerScriptUrlOfPage(QByteArrayView page)
{
    static const QRegularExpression named(QStringLiteral(
        "\"(?:jsUrl|PLAYER_JS_URL)\"\\s*:\\s*\"((?:https://www\\.youtube\\.com)?/s/player/[A-Za-z0-9_./-]+?\\.js)\""));
    static const QRegularExpression anywhere(QStringLiteral("(/s/player/[A-Za-z0-9_-]+/[A-Za-z0-9_./-]*?base\\.js)"));
    QString path = firstCapture(page, named);
    if (path.isEmpty())
        path = firstCapture(page, anywhere);
    // A path holding ".." is refused so that resolving it cannot climb out of the /s/player/
    // directory.
    if (path.isEmpty() || path.contains(QLatin1String("..")))
        return std::nullopt;
    // resolved() keeps an absolute address that the named pattern allowed, and puts the site
    // origin in front of a bare "/s/player/..." path.
    return QUrl(SiteAddresses::kSiteOrigin + QLatin1Char('/')).resolved(QUrl(path));
}

qint64 signatureTimestampOfPage(QByteArrayView page)
{
    static const QRegularExpression pattern(QStringLiteral("\"(?:STS|signatureTimestamp)\"\\s*:\\s*(\\d{1,9})"));
    // toLongLong gives 0 for an empty capture, which stands for no timestamp; at most nine digits
    // keeps the value well inside qint64.
    return firstCapture(page, pattern).toLongLong();
}

} // namespace rw::fetchcore

#pragma once

#include "fetchcore/FetchSession.h"
#include "fetchcore/FetchcoreExport.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>

namespace rw::fetchcore {

// The site's internal API as its own web client calls it: the player request for a video and the browse
// request for the next part of a list. The client version and key come from the page when it names them
// (and only when they look like what they are), else from defaults the site accepts.
class FETCHCORE_EXPORT InnertubeClient
{
public:
    static InnertubeClient fromPage(QByteArrayView page);

    QUrl endpoint(const QString& name) const; // "player" or "browse"
    QByteArray playerBody(const QString& videoId, qint64 signatureTimestamp = 0) const;
    QByteArray browseBody(const QString& continuation) const;
    FetchSession::HeaderList headers() const;

    QString clientVersion() const { return m_clientVersion; }
    QString apiKey() const { return m_apiKey; }

private:
    QString m_clientVersion = QStringLiteral("2.20240726.00.00");
    QString m_apiKey;
    QString m_visitorData;
};

// The player script's address named by a page ("jsUrl", "PLAYER_JS_URL" or any "/s/player/.../base.js"),
// resolved against the site; nothing when the page names none.
FETCHCORE_EXPORT std::optional<QUrl> playerScriptUrlOfPage(QByteArrayView page);
// The signature timestamp a page states ("STS" or "signatureTimestamp"), 0 when none.
FETCHCORE_EXPORT qint64 signatureTimestampOfPage(QByteArrayView page);

} // namespace rw::fetchcore

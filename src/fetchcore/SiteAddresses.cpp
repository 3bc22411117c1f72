#include "fetchcore/SiteAddresses.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrlQuery>

namespace rw::fetchcore::SiteAddresses {

namespace {

bool hostIsOrIsUnder(const QString& host, QLatin1String domain)
{
    return host == domain || host.endsWith(QLatin1Char('.') + domain);
}

bool isShortHost(const QString& host)
{
    return hostIsOrIsUnder(host.toLower(), QLatin1String("youtu.be"));
}

QString queryValue(const QUrl& url, const QString& key)
{
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}

bool isValidListId(const QString& id)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{2,64}$"));
    return pattern.match(id).hasMatch();
}

} // namespace

bool isSiteHost(const QString& host)
{
    const QString lower = host.toLower();
    return hostIsOrIsUnder(lower, QLatin1String("youtube.com"))
        || hostIsOrIsUnder(lower, QLatin1String("youtube-nocookie.com"))
        || hostIsOrIsUnder(lower, QLatin1String("youtu.be"));
}

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

bool isValidVideoId(const QString& id)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{11}$"));
    return pattern.match(id).hasMatch();
}

std::optional<QString> videoIdFromAddress(const QUrl& url)
{
    if (!isWebAddress(url) || !isSiteHost(url.host()))
        return std::nullopt;
    const QStringList parts = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString id;
    if (isShortHost(url.host())) {
        id = parts.value(0);
    } else if (parts.value(0) == QLatin1String("watch")) {
        id = queryValue(url, QStringLiteral("v"));
    } else if (parts.size() >= 2
        && (parts[0] == QLatin1String("embed") || parts[0] == QLatin1String("shorts")
            || parts[0] == QLatin1String("live") || parts[0] == QLatin1String("v") || parts[0] == QLatin1String("e"))) {
        id = parts[1];
    }
    if (!isValidVideoId(id))
        return std::nullopt;
    return id;
}

QString watchUrl(const QString& videoId)
{
    return kSiteOrigin + QStringLiteral("/watch?v=") + videoId;
}

std::optional<QUrl> listingPageFor(const QUrl& url)
{
    if (!isWebAddress(url) || !isSiteHost(url.host()))
        return std::nullopt;
    const QString listId = queryValue(url, QStringLiteral("list"));
    if (isValidListId(listId))
        return QUrl(kSiteOrigin + QStringLiteral("/playlist?list=") + listId);

    // A channel is "/@handle" or "/channel/<id>", "/user/<name>", "/c/<name>"; any tab of it lists its
    // videos on the "/videos" tab.
    const QStringList parts = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList channel;
    if (!parts.isEmpty() && parts[0].startsWith(QLatin1Char('@')) && parts[0].size() > 1)
        channel = parts.mid(0, 1);
    else if (parts.size() >= 2
        && (parts[0] == QLatin1String("channel") || parts[0] == QLatin1String("user")
            || parts[0] == QLatin1String("c")))
        channel = parts.mid(0, 2);
    if (channel.isEmpty())
        return std::nullopt;
    QUrl listing(kSiteOrigin);
    listing.setPath(QLatin1Char('/') + channel.join(QLatin1Char('/')) + QStringLiteral("/videos"));
    return listing;
}

} // namespace rw::fetchcore::SiteAddresses

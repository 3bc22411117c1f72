/*
 * Decides which video site an address or URL belongs to by comparing its host against fixed domain
 * lists. String addresses go through parseAddress first, so each is*Address function is its is*Url
 * counterpart applied to the parsed result. Hosts are normalized, then matched by suffix in
 * hostMatchesDomain.
 */
#include "model/VideoSites.h"

#include <QStringList>

#include <initializer_list>

namespace rw {

namespace {

// Trims, lower-cases and strips every trailing dot, so "YouTube.COM.." becomes "youtube.com". Both
// the host and the domain pass through here before they are compared.
QString normalizedHost(QString host)
{
    host = host.trimmed().toLower();
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host;
}

bool hostMatchesAny(const QString& host, std::initializer_list<const char*> domains)
{
    // Stops at the first domain that matches; an empty list gives false.
    for (const char* domain : domains) {
        if (hostMatchesDomain(host, QLatin1String(domain)))
            return true;
    }
    return false;
}

QUrl parseAddress(const QString& address)
{
    const QString trimmed = address.trimmed();
    // An empty or blank address yields an invalid QUrl, whose empty host matches no site.
    if (trimmed.isEmpty())
        return {};
    QUrl url(trimmed);
    // "youtube.com/watch?v=x" parses as a relative path; read it the way a browser would.
    if (url.host().isEmpty() && !trimmed.contains(QLatin1String("://")))
        url = QUrl(QLatin1String("http://") + trimmed);
    return url;
}

} // namespace

bool hostMatchesDomain(const QString& host, const QString& domain)
{
    const QString h = normalizedHost(host);
    const QString d = normalizedHost(domain);
    if (h.isEmpty() || d.isEmpty())
        return false;
    // "m.youtube.com" passes because it ends with ".youtube.com"; "notyoutube.com" fails because
    // the dot must come before the domain.
    return h == d || h.endsWith(QLatin1Char('.') + d);
}

QString hostOfAddress(const QString& address)
{
    return normalizedHost(parseAddress(address).host());
}

bool isFirstSiteUrl(const QUrl& url)
{
    return hostMatchesAny(url.host(), { "youtube.com", "youtu.be", "youtube-nocookie.com" });
}

bool isSecondSiteUrl(const QUrl& url)
{
    return hostMatchesAny(url.host(), { "vimeo.com" });
}

bool isThirdSiteUrl(const QUrl& url)
{
    return hostMatchesAny(url.host(), { "dailymotion.com", "dai.ly" });
}

bool isFirstSiteAddress(const QString& address)
{
    return isFirstSiteUrl(parseAddress(address));
}

bool isSecondSiteAddress(const QString& address)
{
    return isSecondSiteUrl(parseAddress(address));
}

bool isThirdSiteAddress(const QString& address)
{
    return isThirdSiteUrl(parseAddress(address));
}

bool isFurtherVideoHostUrl(const QUrl& url)
{
    return hostMatchesAny(url.host(), { "facebook.com" });
}

bool isFurtherVideoHostVideosAddress(const QString& address)
{
    const QUrl url = parseAddress(address);
    if (!isFurtherVideoHostUrl(url))
        return false;
    const QString path = url.path();
    // Accepts "/videos" at the start, as a middle segment or at the end, e.g. "/page/videos/123"
    // or "/page/videos".
    return path.startsWith(QLatin1String("/videos")) || path.contains(QLatin1String("/videos/"))
        || path.endsWith(QLatin1String("/videos"));
}

} // namespace rw

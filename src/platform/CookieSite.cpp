#include "platform/CookieSite.h"

#include <QHostAddress>
#include <QNetworkCookieJar>

namespace rw::CookieSite {

namespace {

// The jar refuses a cookie whose domain is a public suffix; that test is the only public view of Qt's list.
class SuffixCheck : public QNetworkCookieJar
{
public:
    bool isPublicSuffix(const QString& domain) const
    {
        QNetworkCookie probe("n", "v");
        probe.setDomain(QLatin1Char('.') + domain);
        return !validateCookie(probe, QUrl(QStringLiteral("http://x.") + domain + QLatin1Char('/')));
    }
};

} // namespace

QString registrableDomain(const QString& host)
{
    QString lower = host.toLower();
    while (lower.endsWith(QLatin1Char('.')))
        lower.chop(1);
    if (lower.isEmpty() || !QHostAddress(lower).isNull() || !lower.contains(QLatin1Char('.')))
        return lower;
    static const SuffixCheck check;
    const QStringList labels = lower.split(QLatin1Char('.'));
    // From the shortest ending up: the first that is not a public suffix is the site.
    for (qsizetype count = 1; count <= labels.size(); ++count) {
        const QString candidate = labels.sliced(labels.size() - count).join(QLatin1Char('.'));
        if (!check.isPublicSuffix(candidate))
            return candidate;
    }
    return lower;
}

bool isSameSite(const QUrl& url, const QUrl& siteForCookies)
{
    const QString a = registrableDomain(url.host());
    return !a.isEmpty() && a == registrableDomain(siteForCookies.host());
}

QList<QNetworkCookie> sendableCookies(const QList<QNetworkCookie>& cookies, const QUrl& url, const QUrl& siteForCookies)
{
    if (siteForCookies.isEmpty() || isSameSite(url, siteForCookies))
        return cookies;
    QList<QNetworkCookie> sendable;
    for (const QNetworkCookie& cookie : cookies) {
        if (cookie.sameSitePolicy() == QNetworkCookie::SameSite::None)
            sendable.append(cookie);
    }
    return sendable;
}

} // namespace rw::CookieSite

#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <QUrl>

namespace rw::CookieSite {

// The part of a host that a site is made of: the label before its public suffix and that suffix
// ("video.example.co.uk" → "example.co.uk"); an IP address or a host without one is its own site.
QString registrableDomain(const QString& host);
// Whether a request to url is same-site for a page at siteForCookies, as browsers decide what SameSite allows.
bool isSameSite(const QUrl& url, const QUrl& siteForCookies);
// The cookies a browser would send with a request to url made by a page at siteForCookies: all of them for a
// same-site request, only SameSite=None ones for a cross-site one (a cookie that names no policy counts as Lax,
// as it does in the web view). An empty siteForCookies leaves the list as it is.
QList<QNetworkCookie> sendableCookies(
    const QList<QNetworkCookie>& cookies, const QUrl& url, const QUrl& siteForCookies);

} // namespace rw::CookieSite

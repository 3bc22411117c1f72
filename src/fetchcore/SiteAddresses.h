#pragma once

#include "fetchcore/FetchcoreExport.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace rw::fetchcore {

// Address rules of the first site, shared by the session (who gets cookies), the page resolver and the
// playlist walker. Host tests compare whole labels, so "notyoutube.com" is not the site.
namespace SiteAddresses {

inline const QString kSiteOrigin = QStringLiteral("https://www.youtube.com");

FETCHCORE_EXPORT bool isSiteHost(const QString& host);
FETCHCORE_EXPORT bool isWebAddress(const QUrl& url); // http or https with a host
// A video id as the site spells them (11 characters of [A-Za-z0-9_-]); anything else is refused so that a
// crafted id can never add parameters to an address we build.
FETCHCORE_EXPORT bool isValidVideoId(const QString& id);
// The id named by a watch, embed, shorts, live or short-host address; nothing when none or not valid.
FETCHCORE_EXPORT std::optional<QString> videoIdFromAddress(const QUrl& url);
FETCHCORE_EXPORT QString watchUrl(const QString& videoId); // "https://www.youtube.com/watch?v=<id>"
// The page that lists every video of a playlist or channel address: "/playlist?list=<id>" for anything that
// names a list, the "/videos" tab for a channel page; nothing when the address is neither.
FETCHCORE_EXPORT std::optional<QUrl> listingPageFor(const QUrl& url);

} // namespace SiteAddresses

} // namespace rw::fetchcore

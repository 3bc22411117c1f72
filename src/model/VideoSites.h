#pragma once

#include <QString>
#include <QUrl>

namespace rw {

// Which video site an address belongs to. Hosts are compared label by label from the right, so
// "m.youtube.com" is the first site while "notyoutube.com" or "youtube.com.evil.net" are not.

// host == domain, or host ends with "." + domain; case-insensitive, a trailing root dot ignored.
bool hostMatchesDomain(const QString& host, const QString& domain);

// The host of an address, lower case; an address without a scheme is read as http.
QString hostOfAddress(const QString& address);

bool isFirstSiteUrl(const QUrl& url); // youtube.com, youtu.be, youtube-nocookie.com
bool isSecondSiteUrl(const QUrl& url); // vimeo.com
bool isThirdSiteUrl(const QUrl& url); // dailymotion.com, dai.ly

bool isFirstSiteAddress(const QString& address);
bool isSecondSiteAddress(const QString& address);
bool isThirdSiteAddress(const QString& address);

// The further video host (facebook.com) whose "/videos" addresses keep the names they arrived with.
bool isFurtherVideoHostUrl(const QUrl& url);
bool isFurtherVideoHostVideosAddress(const QString& address);

} // namespace rw

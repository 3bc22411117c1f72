/*
 * Rules for captured web traffic: which addresses are ignored, which resources are filtered as
 * video, audio or flash, and what names and titles found resources get. They also give each site's
 * user agent, the navigation and new-window policies, how engine requests are classified, and
 * which cookies are mirrored as one header-style string. Every function depends only on its
 * arguments and the constants it reads; the few fixed lists are function-local statics built on
 * first use.
 */
#include "capture/CaptureRules.h"

#include "fetchcore/SiteAddresses.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/FileNameParts.h"
#include "model/PageIdentity.h"
#include "model/Utility.h"
#include "model/VideoSites.h"

#include <QRegularExpression>
#include <QWebEngineUrlRequestInfo>

namespace rw::CaptureRules {

using fetchcore::SiteAddresses::isWebAddress;

namespace {

bool isHttpScheme(const QString& scheme)
{
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
        || scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

// The extension of the last "/"-separated piece of a text, trailing "/" ignored: "" without a dot.
QString extensionOfText(const QString& text)
{
    // "clip.mp4//" is taken as "clip.mp4".
    QString trimmed = text;
    while (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return extensionOfName(trimmed);
}

QString lastPathComponent(const QString& path)
{
    // "/a/b//" gives "b", while "/" and "///" give "/". A path without a slash comes back whole.
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString pathExtensionOfAddress(const QString& address)
{
    // An invalid address gives "", the same as no extension. Only the path counts, so a query such
    // as "?x=1.mp4" adds nothing.
    const QUrl url(address);
    if (!url.isValid())
        return {};
    return extensionOfText(url.path());
}

bool isSecondOrThirdSitePage(const QString& mainFrameAddress)
{
    return isSecondSiteAddress(mainFrameAddress) || isThirdSiteAddress(mainFrameAddress);
}

const QStringList& standardAgentDomains()
{
    // The bare domains; "www." forms match through the label comparison.
    static const QStringList domains { QStringLiteral("vimeo.com"), QStringLiteral("dailymotion.com"),
        QStringLiteral("facebook.com"), QStringLiteral("metacafe.com") };
    return domains;
}

// A name from outside text as a base name "stem.extension": each part through the one cleaner, the extension kept
// short and the whole within the cleaner's limits (127 characters, 200 UTF-8 bytes).
QString cleanBaseName(const QString& name)
{
    // A dot at position 0, or none, means no extension, so ".hidden" is all stem.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A character a file name cannot hold turns into a space: none is left at either end of the stem.
    QString stem = Utility::checkNameAndCutLengthIfNeed(dot <= 0 ? name : name.left(dot)).trimmed();
    QString extension = dot <= 0 ? QString() : Utility::checkNameAndCutLengthIfNeed(name.mid(dot + 1)).left(16);
    // The extension is cut to 16 characters. A high surrogate left at the cut would be half a
    // character, so it goes too.
    if (!extension.isEmpty() && extension.back().isHighSurrogate())
        extension.chop(1);
    if (stem.isEmpty())
        stem = QStringLiteral("unknown");
    const QString tail = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    // A 130-character stem with ".mp4" makes 134 characters and is cut to 123. For multi-byte text
    // the 200-byte bound stops first, and the loop also ends if the stem empties.
    while (!stem.isEmpty() && (stem.size() + tail.size() > 127 || (stem + tail).toUtf8().size() > 200)) {
        stem.chop(1);
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
    }
    return stem + tail;
}

} // namespace

// ---------------------------------------------------------------- ignored addresses

bool illegalResponseURL(const QString& address)
{
    if (address.contains(QLatin1String("about:blank")))
        return true;
    if (address.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return true;
    if (address.contains(QLatin1String("blob:"), Qt::CaseInsensitive))
        return true;
    // Any other scheme before the first colon, such as "ftp" or "javascript", is refused. An
    // address without a colon passes this test.
    const qsizetype colon = address.indexOf(QLatin1Char(':'));
    if (colon >= 0 && !isHttpScheme(address.left(colon)))
        return true;
    if (address.contains(kDirectStreamMarker))
        return true;
    if (address.contains(kTimedTextAddress))
        return true;
    const QUrl url(address);
    // Only an address that parses is tested against the manifest host.
    return url.isValid() && hostMatchesDomain(url.host(), kStreamManifestHost);
}

bool urlIsYoutubeDirectLink(const QString& address)
{
    return address.contains(kDirectStreamMarker);
}

bool urlRepresentSpecificPages(const QString& address)
{
    return isFirstSiteAddress(address) && !urlIsYoutubeDirectLink(address);
}

bool isF4Vfragments(const QString& address)
{
    // The pattern is compiled once. It matches anywhere in any case, for example "…/Seg1-Frag12".
    static const QRegularExpression pattern(
        QStringLiteral("Seg[0-9]+-Frag[0-9]+"), QRegularExpression::CaseInsensitiveOption);
    return !address.isEmpty() && pattern.match(address).hasMatch();
}

bool isSignOutAddress(const QUrl& url)
{
    return isWebAddress(url) && url.host().compare(kAccountsHost, Qt::CaseInsensitive) == 0
        && url.path().startsWith(kSignOutPath);
}

bool isEmbeddedFirstSitePlayer(const QString& resourceAddress, const QString& pageAddress)
{
    const QUrl url(resourceAddress);
    // True only for a first-site resource seen on a page of another site.
    if (!isWebAddress(url) || !isFirstSiteUrl(url) || isFirstSiteAddress(pageAddress))
        return false;
    const QString path = url.path();
    // This is a plain prefix test, so "/embedded" counts as well as "/embed/x".
    for (const char* prefix : { "/embed", "/get_video_info", "/api_video_info" }) {
        if (path.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- classification

QString defineFilterForResource(const QString& address, const QString& mainFrameAddress)
{
    // Both kinds of fragment get the empty filter, which is no filter.
    if (isF4Vfragments(address))
        return {};
    if (extensionOfText(address).compare(QLatin1String("m4s"), Qt::CaseInsensitive) == 0)
        return {};
    const QString extension = pathExtensionOfAddress(address).toLower();
    // flv and ts are tested before the extension lists. They are video except on second- or
    // third-site pages, where changeFilterForVideoFragments also clears such filters.
    if (extension == QLatin1String("flv") || extension == QLatin1String("ts"))
        return isSecondOrThirdSitePage(mainFrameAddress) ? QString() : QStringLiteral("video");
    if (extension.isEmpty())
        return {};
    // Audio first: an extension both lists name (webm) counts as audio.
    if (Utility::isSupportedAudio(extension))
        return QStringLiteral("audio");
    if (Utility::isSupportedVideo(extension))
        return QStringLiteral("video");
    if (Utility::isSupportedFlash(extension))
        return QStringLiteral("flash");
    return {};
}

void changeFilterForVideoFragments(DownloadItem& item, const QString& mainFrameAddress)
{
    // Other pages keep every filter. On these pages flv, ts, m4s and F4V fragments lose theirs.
    if (!isSecondOrThirdSitePage(mainFrameAddress))
        return;
    const QString extension = pathExtensionOfAddress(item.resourceUrl).toLower();
    if (extension == QLatin1String("flv") || extension == QLatin1String("ts") || extension == QLatin1String("m4s")
        || isF4Vfragments(item.resourceUrl))
        item.filter = QString();
}

void setFilterForYoutubeDownloadItems(const std::shared_ptr<DownloadRootItem>& page, int scopeFilter)
{
    if (!page)
        return;
    for (const auto& item : page->getAllYoutubeDownloadItems()) {
        // 3 gives audio and 1 or 2 give video. Any other value leaves each item's filter as it
        // was.
        if (scopeFilter == 3)
            item->filter = QStringLiteral("audio");
        else if (scopeFilter == 1 || scopeFilter == 2)
            item->filter = QStringLiteral("video");
    }
}

// ---------------------------------------------------------------- names

QString pageRecordAddress(const QString& address)
{
    // A fragment only points into the document: "page#section" is the page itself.
    const qsizetype hash = address.indexOf(QLatin1Char('#'));
    return hash < 0 ? address : address.left(hash);
}

QString pageDisplayTitle(const QString& title, const QString& pageAddress)
{
    if (!title.isEmpty())
        return title;
    const QUrl url(pageAddress);
    return lastPathComponent(url.isValid() ? url.path() : pageAddress);
}

QString pageTitleFromWebView(const QString& title, const QString& pageAddress)
{
    // A direct stream link's title is the marker text itself.
    if (urlIsYoutubeDirectLink(pageAddress))
        return kDirectStreamMarker;
    const QUrl url(pageAddress);
    const QString file = lastPathComponent(url.path());
    // Only a page whose last path piece has a supported file-type extension goes on. Others take
    // pageDisplayTitle's result.
    if (!url.isValid() || !Utility::isSupportedFileTypes(extensionOfText(file)))
        return pageDisplayTitle(title, pageAddress);
    // The web view's stand-in is the address without its scheme; a title of the document's own (an HTML answer at a
    // media address) stands.
    const QUrl named = QUrl::fromUserInput(title);
    const bool standIn
        = title.isEmpty() || (named.host().compare(url.host(), Qt::CaseInsensitive) == 0 && named.path() == url.path());
    return standIn ? nameWithoutExtension(file) : title;
}

QString resourceName(const QUrl& url, const QString& mimeType, const QString& suggestedFilename)
{
    // An address ending in "/" names a folder, not the file: the offered name stands in.
    const QString path = url.path();
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty())
        name = suggestedFilename;
    if (extensionOfText(name).isEmpty()) {
        QString extension = extensionOfText(suggestedFilename);
        if (extension.isEmpty()) {
            // "video/mp4" gives "mp4" and "application/x-shockwave-flash" gives "swf".
            // "application/json" falls through to "unknown".
            const qsizetype slash = mimeType.indexOf(QLatin1Char('/'));
            if (!mimeType.startsWith(QLatin1String("application")) && slash >= 0)
                extension = mimeType.mid(slash + 1);
            else if (mimeType.startsWith(QLatin1String("application"))
                && mimeType.endsWith(QLatin1String("x-shockwave-flash")))
                extension = QStringLiteral("swf");
            else if (mimeType.startsWith(QLatin1String("video")) && mimeType.endsWith(QLatin1String("x-f4f")))
                extension = QStringLiteral("f4f");
            else
                extension = QStringLiteral("unknown");
        }
        name = name + QLatin1Char('.') + extension;
    }
    return cleanBaseName(name);
}

QString titleForResource(const QString& address, const QString& pageUrl, const QString& pageTitle, const QString& name)
{
    // The cases below are tried in order; the first that fits decides.
    const QString extension = pathExtensionOfAddress(address);
    QString title;
    const auto repaired = Utility::createCorrectUrlFromString(address);
    // The page itself is its document, "index.html", unless it is a stream opened as the page.
    if (isSamePage(address, pageUrl) && !Utility::isSupportedFileTypes(extension) && !urlIsYoutubeDirectLink(address)) {
        title = extension.isEmpty() ? QStringLiteral("index.html") : lastPathComponent(QUrl(address).path());
    } else if (repaired && (repaired->path() == QLatin1String("/") || repaired->path().isEmpty())) {
        // A repaired address with an empty or root path is a site's front page.
        title = QStringLiteral("index.html");
    } else if (!name.isEmpty() && name != address && (!repaired || name != repaired->host())) {
        // A name counts only when it is not the address or its host echoed back.
        title = name;
    } else {
        title = QStringLiteral("unknown");
        // F4V fragments get the suggested name plus ".f4f" unless it already has that extension.
        // The on2 and iflv test comes after and wins, naming by the page title.
        if (isF4Vfragments(address)) {
            const QString suggested = Utility::suggestedFilenameForUrl(address);
            if (extensionOfText(suggested).compare(QLatin1String("f4f"), Qt::CaseInsensitive) != 0)
                title = suggested + QStringLiteral(".f4f");
        }
        if (extension.compare(QLatin1String("on2"), Qt::CaseInsensitive) == 0
            || extension.compare(QLatin1String("iflv"), Qt::CaseInsensitive) == 0)
            title = pageTitle + QStringLiteral(".flv");
    }
    return cleanBaseName(title);
}

std::optional<QString> unwrapElementAddress(const QString& src, const QUrl& frameUrl)
{
    // A relative src resolves against the frame's address. A result that is not a web address
    // gives nothing.
    const QUrl resolved = frameUrl.resolved(QUrl(src));
    if (!isWebAddress(resolved))
        return std::nullopt;
    const QString text = resolved.toString(QUrl::FullyEncoded);
    // An address carried inside another one's query ("…?u=http://cdn/x.mp4") is the one the page plays. The
    // outer address's own "http://" is its scheme, not a wrapped address.
    const qsizetype schemeEnd = text.indexOf(QLatin1String("://")) + 3;
    const qsizetype inner = text.indexOf(QLatin1String("http://"), schemeEnd);
    if (inner < 0)
        return text;
    const qsizetype next = text.indexOf(QLatin1String("http://"), inner + 7);
    const QString wrapped = text.mid(inner, next < 0 ? -1 : next - inner);
    const QUrl wrappedUrl(wrapped, QUrl::StrictMode);
    // A wrapped text that fails the strict parse or is not a web address leaves the outer address.
    if (isWebAddress(wrappedUrl))
        return wrappedUrl.toString(QUrl::FullyEncoded);
    return text;
}

// ---------------------------------------------------------------- user agent

bool needStandardNameUserAgent(const QUrl& url)
{
    const QString host = url.host();
    for (const QString& domain : standardAgentDomains()) {
        if (hostMatchesDomain(host, domain))
            return true;
    }
    return false;
}

QString userAgentForUrl(const QUrl& url, const QString& engineAgent, const QString& version)
{
    // The listed sites get an empty agent rather than the engine's.
    if (needStandardNameUserAgent(url))
        return {};
    QString agent = engineAgent;
    // The version is added only once: "9.1" appends " Version/9.1" unless some "Version/" is
    // already there.
    if (!version.isEmpty() && !agent.contains(QLatin1String("Version/")))
        agent += QStringLiteral(" Version/%1").arg(version);
    // An engine agent holding "AppleWebKit/537.36 (KHTML…" gives the build "537.36", and "
    // Safari/537.36" is appended. An agent without that token gets no Safari part.
    const qsizetype webKit = engineAgent.indexOf(QLatin1String("AppleWebKit/"));
    if (webKit >= 0 && !agent.contains(QLatin1String("Safari/"))) {
        const qsizetype start = webKit + 12;
        const qsizetype blank = engineAgent.indexOf(QLatin1Char(' '), start);
        const QString build = engineAgent.mid(start, blank < 0 ? -1 : blank - start);
        if (!build.isEmpty())
            agent += QStringLiteral(" Safari/%1").arg(build);
    }
    return agent;
}

// ---------------------------------------------------------------- policies

bool acceptNavigation(const QUrl& url)
{
    const QString host = url.host();
    // Addresses without a host, such as "about:blank" or a local file, are refused.
    if (host.isEmpty())
        return false;
    if (host.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0)
        return false;
    if (!isFirstSiteUrl(url))
        return true;
    // On the first site, only an address whose last path piece is "embed" is refused.
    return lastPathComponent(url.path()) != QLatin1String("embed");
}

NewWindowDecision newWindowPolicy(const QUrl& requested, const QString& mainFrameAddress, bool blockPopUps)
{
    const bool withoutRequest
        = requested.isEmpty() || requested.toString().compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0;
    // A window asked for with an address loads in this view when that is a web address; any other
    // is refused.
    if (!withoutRequest)
        return isWebAddress(requested) ? NewWindowDecision::LoadInSameView : NewWindowDecision::Refuse;
    // A window opened without an address shows nothing here; it is only let through where pop-ups are allowed.
    const QUrl page(mainFrameAddress);
    const bool firstSite = page.isValid() && hostMatchesDomain(page.host(), QStringLiteral("www.youtube.com"));
    return firstSite || !blockPopUps ? NewWindowDecision::LoadInSameView : NewWindowDecision::Refuse;
}

bool isMediaExtension(const QString& extension)
{
    // Beyond the downloadable file types: stream playlists and pieces, and sound containers the lists lack.
    static const QStringList streams { QStringLiteral("m3u8"), QStringLiteral("m3u"), QStringLiteral("mpd"),
        QStringLiteral("f4m"), QStringLiteral("f4f"), QStringLiteral("m4s"), QStringLiteral("ogg"),
        QStringLiteral("oga"), QStringLiteral("wav"), QStringLiteral("aac"), QStringLiteral("flac"),
        QStringLiteral("mka") };
    return Utility::isSupportedFileTypes(extension) || streams.contains(extension, Qt::CaseInsensitive);
}

RequestKind classifyRequest(const QUrl& url, int type)
{
    // Three steps: types that are never media whatever their address, then the address itself,
    // then the rest by type.
    switch (type) {
    case QWebEngineUrlRequestInfo::ResourceTypeStylesheet:
    case QWebEngineUrlRequestInfo::ResourceTypeScript: // "ts" is a script's extension too
    case QWebEngineUrlRequestInfo::ResourceTypeImage:
    case QWebEngineUrlRequestInfo::ResourceTypeFontResource:
    case QWebEngineUrlRequestInfo::ResourceTypePing:
    case QWebEngineUrlRequestInfo::ResourceTypeFavicon:
    case QWebEngineUrlRequestInfo::ResourceTypeCspReport:
    case QWebEngineUrlRequestInfo::ResourceTypeWorker:
    case QWebEngineUrlRequestInfo::ResourceTypeSharedWorker:
    case QWebEngineUrlRequestInfo::ResourceTypeServiceWorker:
    case QWebEngineUrlRequestInfo::ResourceTypeWebSocket:
        return RequestKind::Ignored;
    default:
        break;
    }
    // A media extension or F4V fragment makes any type left media, such as an XHR for "…/a.m3u8".
    if (isF4Vfragments(url.toString()) || isMediaExtension(pathExtensionOfAddress(url.toString())))
        return RequestKind::Media;
    switch (type) {
    case QWebEngineUrlRequestInfo::ResourceTypeMedia:
    case QWebEngineUrlRequestInfo::ResourceTypeObject:
    case QWebEngineUrlRequestInfo::ResourceTypePluginResource:
        return RequestKind::Media;
    // These generic types go on to the address test below. Any type not listed is ignored.
    case QWebEngineUrlRequestInfo::ResourceTypeXhr:
    case QWebEngineUrlRequestInfo::ResourceTypeSubResource:
    case QWebEngineUrlRequestInfo::ResourceTypeUnknown:
    case QWebEngineUrlRequestInfo::ResourceTypePrefetch:
    case QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadMainFrame:
    case QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadSubFrame:
        break;
    default:
        return RequestKind::Ignored;
    }
    // An extension that names something else (json, html, js, png...) is not worth asking about.
    return pathExtensionOfAddress(url.toString()).isEmpty() ? RequestKind::AskTheServer : RequestKind::Ignored;
}

bool isMediaContentType(const QString& mimeType)
{
    // Case and surrounding blanks do not matter, so " Video/MP4 " counts.
    const QString type = mimeType.trimmed().toLower();
    if (type.startsWith(QLatin1String("video/")) || type.startsWith(QLatin1String("audio/")))
        return true;
    static const QStringList others { QStringLiteral("application/octet-stream"),
        QStringLiteral("application/x-shockwave-flash"), QStringLiteral("application/vnd.apple.mpegurl"),
        QStringLiteral("application/x-mpegurl"), QStringLiteral("application/dash+xml"),
        QStringLiteral("application/f4m+xml"), QStringLiteral("application/f4m") };
    return others.contains(type);
}

// ---------------------------------------------------------------- cookies

bool isMirrorableCookie(const QNetworkCookie& cookie)
{
    // These characters would end or split the "name=value;" text that videoSiteCookieString
    // builds. Cookies holding them are left out, and so are nameless ones.
    static const QByteArray forbidden = QByteArrayLiteral(";\r\n");
    for (const char c : forbidden) {
        if (cookie.name().contains(c) || cookie.value().contains(c))
            return false;
    }
    return !cookie.name().isEmpty();
}

bool isFirstSiteCookie(const QNetworkCookie& cookie)
{
    QString domain = cookie.domain();
    while (domain.startsWith(QLatin1Char('.')))
        domain.remove(0, 1);
    return isFirstSiteUrl(QUrl(QStringLiteral("https://") + domain + QLatin1Char('/')));
}

QString videoSiteCookieString(const QList<QNetworkCookie>& cookies, const QUrl& pageUrl)
{
    QString result;
    // Pages off the first site get an empty string.
    if (!isFirstSiteUrl(pageUrl))
        return result;
    for (const QNetworkCookie& cookie : cookies) {
        if (!isMirrorableCookie(cookie) || !isFirstSiteCookie(cookie))
            continue;
        QString domain = cookie.domain();
        // A leading dot makes a domain cookie, which fits through hostMatchesDomain. Without one
        // the cookie is host-only and needs the exact host.
        const bool hostOnly = !domain.startsWith(QLatin1Char('.'));
        while (domain.startsWith(QLatin1Char('.')))
            domain.remove(0, 1);
        const bool hostFits = hostOnly ? pageUrl.host().compare(domain, Qt::CaseInsensitive) == 0
                                       : hostMatchesDomain(pageUrl.host(), domain);
        // Secure cookies go only to https pages.
        if (!hostFits || (cookie.isSecure() && pageUrl.scheme() != QLatin1String("https")))
            continue;
        // An empty cookie path fits any page; otherwise the page path must start with it.
        if (!cookie.path().isEmpty() && !pageUrl.path().startsWith(cookie.path()))
            continue;
        // The result reads "a=1;b=2;", each pair ended by a semicolon.
        result += QStringLiteral("%1=%2;").arg(QString::fromUtf8(cookie.name()), QString::fromUtf8(cookie.value()));
    }
    return result;
}

} // namespace rw::CaptureRules

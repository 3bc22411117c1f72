#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace rw {

class DownloadItem;
class DownloadRootItem;

// What one captured response or document element says about a resource.
struct ResourceInfo
{
    QString url; // absolute address
    QString name; // a clean base name, never a path
    QString type; // MIME type of a response, the extension of a document element, "" for the page itself
    qint64 length = -1; // expected length, -1 when unknown
};

// The rules of the browser mode: what it never captures, how it classifies what it does, the user agent and
// the policies of the web view. Plain functions of their inputs, so the web view only feeds them.
namespace CaptureRules {

// Site words. Every host test parses the address and compares labels from the right.
inline const QString kDirectStreamMarker = QStringLiteral("videoplayback");
inline const QString kAccountsHost = QStringLiteral("accounts.google.com");
inline const QString kSignOutPath = QStringLiteral("/accounts/ClearSID");
inline const QString kTimedTextAddress = QStringLiteral("video.google.com/timedtext");
inline const QString kStreamManifestHost = QStringLiteral("manifest.googlevideo.com");
// The version the user agent names after "Version/"; configured here rather than read from another browser.
inline const QString kBrowserVersion = QStringLiteral("17.0");

// --- addresses the capture ignores ---
bool illegalResponseURL(const QString& address);
bool urlIsYoutubeDirectLink(const QString& address);
// A page of the first video site that is not a direct stream.
bool urlRepresentSpecificPages(const QString& address);
bool isF4Vfragments(const QString& address);
// The first site's sign-out address: the accounts host, a path under "/accounts/ClearSID".
bool isSignOutAddress(const QUrl& url);
// The first site's player embedded in a page of another site: handed to the link search, never captured.
bool isEmbeddedFirstSitePlayer(const QString& resourceAddress, const QString& pageAddress);

// --- classification ---
// "video", "audio", "flash" or "" for an address seen under the page at mainFrameAddress.
QString defineFilterForResource(const QString& address, const QString& mainFrameAddress);
// Under pages of the second and third sites, stream pieces (flv, ts, m4s, F4V fragments) lose their word.
void changeFilterForVideoFragments(DownloadItem& item, const QString& mainFrameAddress);
// The word of a page's video-links items follows the filter bar (Audio: "audio", All or Video: "video").
void setFilterForYoutubeDownloadItems(const std::shared_ptr<DownloadRootItem>& page, int scopeFilter);

// --- names ---
// The address a page record keeps for the page shown at this address: without its fragment, which only points
// into the document and is never sent, and otherwise as given (a trailing "/" names what the server is asked for).
// Whether two addresses are one page is pageIdentity's to say, never a comparison of these.
QString pageRecordAddress(const QString& address);
// The title a page shows: its own, else the last component of its address.
QString pageDisplayTitle(const QString& title, const QString& pageAddress);
// The title a page record takes from the one the web view gives its document. A media file or a direct stream
// opened as the page has no title of its own (the web view stands its address in): it is named after the file,
// without the extension, or the direct stream's marker. Any other page: its display title.
QString pageTitleFromWebView(const QString& title, const QString& pageAddress);
// The name of a response: the last path component, else the offered name; given an extension from the offered
// name or the MIME type when it has none. Always a clean base name.
QString resourceName(const QUrl& url, const QString& mimeType, const QString& suggestedFilename);
// The title a captured record gets, from its address, the page record and the name the capture found.
QString titleForResource(const QString& address, const QString& pageUrl, const QString& pageTitle, const QString& name);
// The address a document element's "src" stands for: an http(s) address resolved against the frame, or the
// http address wrapped inside its query. Anything that is not http(s) gives nothing.
std::optional<QString> unwrapElementAddress(const QString& src, const QUrl& frameUrl);

// --- user agent ---
bool needStandardNameUserAgent(const QUrl& url);
// The agent the web view presents for url: "" (the engine's own) for the standard-agent hosts, else the engine's
// agent extended with " Version/<version>" and " Safari/<build>", leaving out what it already names.
QString userAgentForUrl(const QUrl& url, const QString& engineAgent, const QString& version = kBrowserVersion);

// --- policies ---
// Whether the web view may load a navigation as a page of its own.
bool acceptNavigation(const QUrl& url);
enum class NewWindowDecision { LoadInSameView, Refuse };
// A page asked for a new window showing requested (empty or about:blank when it gave none).
NewWindowDecision newWindowPolicy(const QUrl& requested, const QString& mainFrameAddress, bool blockPopUps);
// What the capture makes of a GET request the web view made, before any answer is seen: media by its kind (a
// media element, a plug-in's object) or by its address's extension is listed; a request of a kind that is never
// media (the page's images, style, scripts, fonts, frames, pings) or whose extension names a file that is not is
// ignored; anything else (a script's fetch of an address without a telling extension) is media only when the
// answer says so.
enum class RequestKind { Media, AskTheServer, Ignored };
RequestKind classifyRequest(const QUrl& url, int webEngineResourceType);
// An extension of media: the downloadable file types, stream playlists and pieces, other sound containers.
bool isMediaExtension(const QString& extension);
// An answer's content type that makes a resource media: video, audio, Flash, stream playlists, or plain bytes.
bool isMediaContentType(const QString& mimeType);

// --- cookies ---
// A cookie that can be copied between stores: its name and value hold no ";", CR or LF.
bool isMirrorableCookie(const QNetworkCookie& cookie);
// "name=value;" for each first-site cookie valid for pageUrl, in store order, nothing between entries.
QString videoSiteCookieString(const QList<QNetworkCookie>& cookies, const QUrl& pageUrl);
// Whether a cookie belongs to the first video site (what a sign-out wipes).
bool isFirstSiteCookie(const QNetworkCookie& cookie);

} // namespace CaptureRules
} // namespace rw

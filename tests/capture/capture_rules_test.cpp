/*
 * Checks the capture rules as plain functions over addresses, page addresses, cookies and request
 * types, plus the split-view geometry helpers, each through a table of cases with the expected
 * result beside the input. The rules decide which responses are ignored, how a resource is
 * classified and named, what title a record or page gets, which user agent and cookies go with a
 * request, whether a navigation or pop-up proceeds, and which requests count as media. Many cases
 * check that a site's name inside a path, a query or a longer host does not count as that site.
 * The layout cases trace pane sizes from a stored divider position and subview frames under each
 * resize behaviour.
 */
#include <gtest/gtest.h>

#include "capture/AdvancedSplitLayout.h"
#include "capture/CaptureRules.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "platform/CookieSite.h"
#include "support/PrintQString.h"

#include <QNetworkCookie>
#include <QWebEngineUrlRequestInfo>

using namespace rw;
using namespace rw::CaptureRules;

namespace {

// One address, paired with whether illegalResponseURL should reject it.
struct AddressCase
{
    const char* address;
    bool expected;
};

TEST(CaptureRules, IgnoredAddresses)
{
    // about, data, blob, file, ftp and javascript addresses are rejected, the scheme test ignores
    // case, and the listed Google video hosts are rejected even over https.
    const AddressCase cases[] = {
        { "about:blank", true },
        { "data:video/mp4;base64,AAAA", true },
        { "blob:https://site.example/6f1c", true },
        { "file:///etc/passwd", true },
        { "ftp://host/a.mp4", true },
        { "javascript:void(0)", true },
        { "https://r1.googlevideo.com/videoplayback?id=1", true },
        { "https://manifest.googlevideo.com/api/manifest/hls", true },
        { "https://video.google.com/timedtext?lang=en", true },
        { "https://cdn.example/a.mp4", false },
        { "HTTP://cdn.example/a.mp4", false },
        // No ":" at all skips the scheme test.
        { "cdn.example/a.mp4", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(illegalResponseURL(QString::fromLatin1(c.address)), c.expected) << c.address;
}

struct FilterCase
{
    const char* address;
    const char* page;
    const char* word;
};

TEST(CaptureRules, Classification)
{
    // Extensions match without regard to case and the query is ignored. Fragment files (.m4s and
    // Seg-Frag names) get no word, and .flv and .ts lose theirs under vimeo and dailymotion pages,
    // but not when vimeo.com appears only in a page's query.
    const FilterCase cases[] = {
        { "https://cdn.example/x.webm", "https://blog.example/", "audio" }, // listed as audio and video: audio first
        { "https://cdn.example/a.mp4?t=1", "https://blog.example/", "video" },
        { "https://cdn.example/a.MP3", "https://blog.example/", "audio" },
        { "https://cdn.example/player.swf", "https://blog.example/", "flash" },
        { "https://cdn.example/a.m4s", "https://blog.example/", "" },
        { "https://cdn.example/a.m4s?x", "https://blog.example/", "" },
        { "https://cdn.example/a.html", "https://blog.example/", "" },
        { "https://cdn.example/noextension", "https://blog.example/", "" },
        { "https://cdn.example/v1Seg12-Frag3.f4v", "https://blog.example/", "" },
        { "https://cdn.example/v1seg12-frag3", "https://blog.example/", "" },
        { "https://cdn.example/a.flv", "https://blog.example/", "video" },
        { "https://cdn.example/a.ts", "https://blog.example/", "video" },
        { "https://cdn.example/a.flv", "https://www.dailymotion.com/video/x", "" },
        { "https://cdn.example/a.ts", "https://player.vimeo.com/video/1", "" },
        // A query naming the site is not the site.
        { "https://cdn.example/a.flv", "https://blog.example/?ref=vimeo.com", "video" },
        { "not a url at all", "https://blog.example/", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(defineFilterForResource(QString::fromLatin1(c.address), QString::fromLatin1(c.page)),
            QString::fromLatin1(c.word))
            << c.address << " under " << c.page;
}

// Each item starts as "video". changeFilterForVideoFragments clears the word for fragment files
// under the vimeo and dailymotion pages, keeps it for a plain .mp4 there, and leaves a .ts on any
// other page as it was.
TEST(CaptureRules, FragmentRuleOnlyUnderSecondAndThirdSites)
{
    const struct
    {
        const char* address;
        const char* page;
        const char* after;
    } cases[] = {
        { "https://cdn.example/a.m4s", "https://vimeo.com/1", "" },
        { "https://cdn.example/a.ts", "https://www.dailymotion.com/video/x", "" },
        { "https://cdn.example/Seg1-Frag2", "https://vimeo.com/1", "" },
        { "https://cdn.example/a.mp4", "https://vimeo.com/1", "video" },
        { "https://cdn.example/a.ts", "https://blog.example/", "video" },
    };
    for (const auto& c : cases) {
        // A fresh item for each case, so one case's filter cannot carry over to the next.
        DownloadItem item;
        item.resourceUrl = QString::fromLatin1(c.address);
        item.filter = QStringLiteral("video");
        changeFilterForVideoFragments(item, QString::fromLatin1(c.page));
        EXPECT_EQ(item.filter, QString::fromLatin1(c.after)) << c.address << " under " << c.page;
    }
}

TEST(CaptureRules, FirstSiteTestsReadTheParsedHost)
{
    // The watch page counts as a specific page; a media path on the same host, the name inside a
    // query, and a longer host that ends elsewhere do not.
    EXPECT_TRUE(urlRepresentSpecificPages(QStringLiteral("https://www.youtube.com/watch?v=1")));
    EXPECT_FALSE(urlRepresentSpecificPages(QStringLiteral("https://www.youtube.com/videoplayback?x")));
    EXPECT_FALSE(urlRepresentSpecificPages(QStringLiteral("https://evil.example/?u=youtube.com")));
    EXPECT_FALSE(urlRepresentSpecificPages(QStringLiteral("https://youtube.com.evil.example/watch")));

    // An embed or get_video_info address on the site's host, loaded from another site's page, is
    // an embedded player; the same address on the site's own page is not, and neither is the host
    // name placed in another site's path.
    EXPECT_TRUE(isEmbeddedFirstSitePlayer(
        QStringLiteral("https://www.youtube.com/embed/abc"), QStringLiteral("https://blog.example/post")));
    EXPECT_TRUE(isEmbeddedFirstSitePlayer(
        QStringLiteral("https://www.youtube.com/get_video_info?v=1"), QStringLiteral("https://blog.example/")));
    EXPECT_FALSE(isEmbeddedFirstSitePlayer(
        QStringLiteral("https://www.youtube.com/embed/abc"), QStringLiteral("https://www.youtube.com/watch?v=1")));
    EXPECT_FALSE(isEmbeddedFirstSitePlayer(
        QStringLiteral("https://evil.example/youtube.com/embed/abc"), QStringLiteral("https://blog.example/")));
}

TEST(CaptureRules, SignOutIsTheAccountsHostAndPathOnly)
{
    // Only the accounts host with the ClearSID path is a sign-out, whatever its query; the same
    // text inside another site's path or query is not.
    EXPECT_TRUE(isSignOutAddress(QUrl(QStringLiteral("https://accounts.google.com/accounts/ClearSID?x=1"))));
    EXPECT_FALSE(isSignOutAddress(QUrl(QStringLiteral("https://evil.example/accounts.google.com/accounts/ClearSID"))));
    EXPECT_FALSE(isSignOutAddress(QUrl(QStringLiteral("https://evil.example/?accounts.google.com/accounts/ClearSID"))));
    EXPECT_FALSE(isSignOutAddress(QUrl(QStringLiteral("https://accounts.google.com/signin"))));

    // The cookies differ only by domain: the site's dot-prefixed domain makes a first-site cookie
    // and another domain does not.
    QNetworkCookie site("SID", "1");
    site.setDomain(QStringLiteral(".youtube.com"));
    QNetworkCookie other("SID", "2");
    other.setDomain(QStringLiteral("blog.example"));
    EXPECT_TRUE(isFirstSiteCookie(site));
    EXPECT_FALSE(isFirstSiteCookie(other));
}

TEST(CaptureRules, NamesOfResponses)
{
    // Worked: an empty last path segment takes the suggested "movie" and the extension for
    // video/mp4, giving movie.mp4; with no MIME type, "stream" from the URL takes .webm from the
    // suggested name; shockwave-flash maps to .swf and octet-stream to .unknown.
    const struct
    {
        const char* url;
        const char* mime;
        const char* suggested;
        const char* name;
    } cases[] = {
        { "https://cdn.example/clip.mp4", "video/mp4", "", "clip.mp4" },
        { "https://cdn.example/dir/", "video/mp4", "movie", "movie.mp4" },
        { "https://cdn.example/stream", "", "Talk.webm", "stream.webm" },
        { "https://cdn.example/stream", "video/mp4; codecs=x", "", "stream.mp4; codecs=x" },
        { "https://cdn.example/stream", "application/x-shockwave-flash", "", "stream.swf" },
        { "https://cdn.example/stream", "application/octet-stream", "", "stream.unknown" },
        // Offered names are outside text: no path survives.
        { "https://cdn.example/", "video/mp4", "../../.bashrc", nullptr },
        { "https://cdn.example/", "", "a\nb/c.mp4", nullptr },
        // A character a file name cannot hold leaves no space at either end of the name.
        { "https://cdn.example/", "", "?bad:name?.bin", "bad name.bin" },
    };
    for (const auto& c : cases) {
        const QString name = resourceName(
            QUrl(QString::fromLatin1(c.url)), QString::fromLatin1(c.mime), QString::fromLatin1(c.suggested));
        // Every name, including those with no fixed expectation, must hold no slash, no newline
        // and no leading dot, so it cannot act as a path or a hidden file.
        EXPECT_FALSE(name.contains(QLatin1Char('/'))) << c.url;
        EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << c.url;
        EXPECT_FALSE(name.contains(QLatin1Char('\n'))) << c.url;
        // A null expected name marks cases checked only by the three rules above.
        if (c.name) {
            EXPECT_EQ(name, QString::fromLatin1(c.name)) << c.url;
        }
    }
    // A 400-character path segment is cut to at most 127 characters.
    EXPECT_LE(
        resourceName(QUrl(QStringLiteral("https://x/") + QString(400, QLatin1Char('a')) + ".mp4"), {}, {}).size(), 127);
}

TEST(CaptureRules, TitlesOfCapturedRecords)
{
    // All records share one page address and the page title "My Page", which appears only when
    // nothing else gives a name.
    const QString page = QStringLiteral("https://blog.example/post");
    // The page itself and any site root, with or without the slash, are titled index.html. An
    // empty name, or one equal to the host, gives unknown. An .ON2 address with no name takes the
    // page title plus .flv, and a fragment address takes its last segment plus .f4f.
    const struct
    {
        QString address;
        QString name;
        QString title;
    } cases[] = {
        { page, QStringLiteral("Post"), QStringLiteral("index.html") },
        { QStringLiteral("https://blog.example/page.php"), QStringLiteral("x"), QStringLiteral("x") },
        { QStringLiteral("https://blog.example/"), QStringLiteral("Home"), QStringLiteral("index.html") },
        { QStringLiteral("https://blog.example"), QStringLiteral("x"), QStringLiteral("index.html") },
        { QStringLiteral("https://cdn.example/a.mp4"), QStringLiteral("a.mp4"), QStringLiteral("a.mp4") },
        { QStringLiteral("https://cdn.example/a.mp4"), QString(), QStringLiteral("unknown") },
        { QStringLiteral("https://cdn.example/a.mp4"), QStringLiteral("cdn.example"), QStringLiteral("unknown") },
        { QStringLiteral("https://cdn.example/clip.ON2"), QString(), QStringLiteral("My Page.flv") },
        { QStringLiteral("https://cdn.example/v/Seg1-Frag2"), QString(), QStringLiteral("Seg1-Frag2.f4f") },
        { QStringLiteral("https://cdn.example/a.mp4"), QStringLiteral("../evil"), QString() },
    };
    for (const auto& c : cases) {
        const QString title = titleForResource(c.address, page, QStringLiteral("My Page"), c.name);
        EXPECT_FALSE(title.contains(QLatin1Char('/'))) << c.address.toStdString();
        EXPECT_FALSE(title.startsWith(QLatin1Char('.'))) << c.address.toStdString();
        // An empty expected title, as for "../evil", leaves only the slash and leading-dot checks.
        if (!c.title.isEmpty()) {
            EXPECT_EQ(title, c.title) << c.address.toStdString() << " named " << c.name.toStdString();
        }
    }
}

TEST(CaptureRules, TitlesOfPagesFromTheWebView)
{
    const struct
    {
        const char* address;
        const char* webView;
        const char* title;
    } cases[] = {
        // A media file or stream opened as the page: the web view's stand-in, its address, names nothing.
        { "http://127.0.0.1:8080/media/direct-clip.mp4", "127.0.0.1:8080/media/direct-clip.mp4", "direct-clip" },
        { "https://cdn.example/a/b.webm", "https://cdn.example/a/b.webm", "b" },
        { "http://[::1]:8080/media/clip.mp4", "[::1]:8080/media/clip.mp4", "clip" },
        { "http://cdn.example/media/clip.mp4", "", "clip" },
        { "http://cdn.example/v/videoplayback?id=7&itag=18", "cdn.example/v/videoplayback?id=7&itag=18",
            "videoplayback" },
        // A title of the document's own stands, as does any other page's stand-in.
        { "http://cdn.example/media/clip.mp4", "A real page", "A real page" },
        { "http://blog.example/post.html", "blog.example/post.html", "blog.example/post.html" },
        { "http://blog.example/post.html", "", "post.html" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pageTitleFromWebView(QString::fromLatin1(c.webView), QString::fromLatin1(c.address)),
            QString::fromLatin1(c.title))
            << c.address << " titled " << c.webView;
    }
}

TEST(CaptureRules, ElementAddressesStayAbsoluteWebAddresses)
{
    // Relative sources resolve against the frame, so media/a.mp4 under /posts/1 becomes
    // /posts/media/a.mp4. A file= query value is lifted out of a player address, and data, blob,
    // file and javascript sources give nullopt.
    const QUrl frame(QStringLiteral("https://blog.example/posts/1"));
    const struct
    {
        const char* src;
        std::optional<QString> captured;
    } cases[] = {
        { "media/a.mp4", QStringLiteral("https://blog.example/posts/media/a.mp4") },
        { "http://cdn.example/a.mp4", QStringLiteral("http://cdn.example/a.mp4") },
        { "https://player.example/p?file=http://cdn.example/b.mp4", QStringLiteral("http://cdn.example/b.mp4") },
        { "https://player.example/p?file=http://cdn.example/b.mp4&alt=http://x.example/c.mp4",
            QStringLiteral("http://cdn.example/b.mp4&alt=") },
        { "data:video/mp4;base64,AAAA", std::nullopt },
        { "blob:https://blog.example/1", std::nullopt },
        { "file:///home/user/a.mp4", std::nullopt },
        { "javascript:alert(1)", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(unwrapElementAddress(QString::fromLatin1(c.src), frame), c.captured) << c.src;
}

TEST(CaptureRules, UserAgent)
{
    const QString chromium = QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                                            "QtWebEngine/6.4.2 Chrome/102.0.5005.177 Safari/537.36");
    const QString plain = QStringLiteral("Mozilla/5.0 (X11) AppleWebKit/605.1.15 (KHTML, like Gecko)");
    // vimeo and dailymotion get an empty agent. Other sites get the engine's agent plus "
    // Version/<version>", with " Safari/" and the AppleWebKit version added when the engine string
    // lacks Safari/; an empty version drops the Version part. vimeo.com.evil.example is treated
    // like any other site.
    const struct
    {
        QString url;
        QString engine;
        QString version;
        QString agent;
    } cases[] = {
        { QStringLiteral("https://vimeo.com/1"), chromium, QStringLiteral("17.0"), QString() },
        { QStringLiteral("https://www.dailymotion.com/x"), chromium, QStringLiteral("17.0"), QString() },
        { QStringLiteral("https://blog.example/"), chromium, QStringLiteral("17.0"),
            chromium + QStringLiteral(" Version/17.0") },
        { QStringLiteral("https://blog.example/"), plain, QStringLiteral("17.0"),
            plain + QStringLiteral(" Version/17.0 Safari/605.1.15") },
        { QStringLiteral("https://blog.example/"), QStringLiteral("Agent AppleWebKit/1.2"), QStringLiteral("17.0"),
            QStringLiteral("Agent AppleWebKit/1.2 Version/17.0 Safari/1.2") },
        { QStringLiteral("https://blog.example/"), plain, QString(), plain + QStringLiteral(" Safari/605.1.15") },
        // A site whose name merely starts like a standard-agent host is any other site.
        { QStringLiteral("https://vimeo.com.evil.example/"), QStringLiteral("A"), QStringLiteral("17.0"),
            QStringLiteral("A Version/17.0") },
    };
    for (const auto& c : cases) {
        const QString agent = userAgentForUrl(QUrl(c.url), c.engine, c.version);
        EXPECT_EQ(agent, c.agent) << c.url.toStdString();
        // Whatever the case, the agent must not carry "(null)" and must not name Safari or Version
        // twice.
        EXPECT_FALSE(agent.contains(QLatin1String("(null)")));
        EXPECT_LE(agent.count(QLatin1String("Safari/")), 1);
        EXPECT_LE(agent.count(QLatin1String("Version/")), 1);
    }
}

TEST(CaptureRules, NavigationAndPopUps)
{
    // Ordinary pages and the site's watch page are accepted; its embed path and data or about
    // addresses are refused.
    const struct
    {
        const char* url;
        bool accept;
    } navigations[] = {
        { "https://blog.example/a", true },
        { "https://www.youtube.com/watch?v=1", true },
        { "https://www.youtube.com/embed", false },
        { "data:text/html,hi", false },
        { "about:blank", false },
    };
    for (const auto& n : navigations)
        EXPECT_EQ(acceptNavigation(QUrl(QString::fromLatin1(n.url))), n.accept) << n.url;

    using D = NewWindowDecision;
    const QString blog = QStringLiteral("https://blog.example/");
    const QString site = QStringLiteral("https://www.youtube.com/watch?v=1");
    // With blocking on, another web page opens in the same view, while an empty or about:blank
    // request is refused unless the current page is the site's own. javascript and file requests
    // are refused even with blocking off.
    const struct
    {
        QString requested;
        QString page;
        bool block;
        D decision;
    } windows[] = {
        { QStringLiteral("https://other.example/"), blog, true, D::LoadInSameView },
        { QStringLiteral("javascript:alert(1)"), blog, false, D::Refuse },
        { QStringLiteral("file:///etc/passwd"), blog, false, D::Refuse },
        { QString(), blog, true, D::Refuse },
        { QStringLiteral("about:blank"), blog, true, D::Refuse },
        { QString(), blog, false, D::LoadInSameView },
        { QString(), site, true, D::LoadInSameView },
    };
    for (const auto& w : windows)
        EXPECT_EQ(newWindowPolicy(QUrl(w.requested), w.page, w.block), w.decision)
            << w.requested.toStdString() << " on " << w.page.toStdString();
}

TEST(CaptureRules, OnlyMediaRequestsAreTakenUp)
{
    using K = RequestKind;
    using T = QWebEngineUrlRequestInfo::ResourceType;
    // A Media resource type always counts. An XHR counts when its path names a media extension in
    // any case, a playlist or a fragment; it asks the server when the path has no extension and is
    // ignored for other extensions. Images, scripts, favicons, subframes and pings are ignored
    // even when the path has a media extension.
    const struct
    {
        const char* url;
        T type;
        K kind;
    } requests[] = {
        { "http://a.example/v", QWebEngineUrlRequestInfo::ResourceTypeMedia, K::Media },
        { "http://a.example/clip.MP4?x=1", QWebEngineUrlRequestInfo::ResourceTypeXhr, K::Media },
        { "http://a.example/live/index.m3u8", QWebEngineUrlRequestInfo::ResourceTypeXhr, K::Media },
        { "http://a.example/v/Seg1-Frag2", QWebEngineUrlRequestInfo::ResourceTypeXhr, K::Media },
        { "http://a.example/get?id=7", QWebEngineUrlRequestInfo::ResourceTypeXhr, K::AskTheServer },
        { "http://a.example/api/delete?id=1", QWebEngineUrlRequestInfo::ResourceTypeXhr, K::AskTheServer },
        { "http://a.example/api/list.json", QWebEngineUrlRequestInfo::ResourceTypeXhr, K::Ignored },
        { "http://a.example/favicon.ico", QWebEngineUrlRequestInfo::ResourceTypeFavicon, K::Ignored },
        { "http://a.example/poster.mp4", QWebEngineUrlRequestInfo::ResourceTypeImage, K::Ignored },
        { "http://a.example/app.ts", QWebEngineUrlRequestInfo::ResourceTypeScript, K::Ignored },
        { "http://a.example/frame", QWebEngineUrlRequestInfo::ResourceTypeSubFrame, K::Ignored },
        { "http://a.example/beacon", QWebEngineUrlRequestInfo::ResourceTypePing, K::Ignored },
    };
    for (const auto& r : requests)
        EXPECT_EQ(classifyRequest(QUrl(QString::fromLatin1(r.url)), r.type), r.kind) << r.url;

    // Media content types include audio and video, octet-stream and the HLS and DASH types,
    // matched without regard to case; empty, HTML, JSON and image types are not media.
    for (const char* type : { "video/mp4", "audio/mpeg", "application/octet-stream", "application/vnd.apple.mpegurl",
             "Application/Dash+XML" })
        EXPECT_TRUE(isMediaContentType(QString::fromLatin1(type))) << type;
    for (const char* type : { "", "text/html", "application/json", "image/png" })
        EXPECT_FALSE(isMediaContentType(QString::fromLatin1(type))) << type;
}

TEST(CookieSite, CrossSiteRequestsCarryOnlySameSiteNoneCookies)
{
    EXPECT_EQ(CookieSite::registrableDomain(QStringLiteral("Video.Example.co.uk")), QStringLiteral("example.co.uk"));
    EXPECT_EQ(CookieSite::registrableDomain(QStringLiteral("cdn.example.com")), QStringLiteral("example.com"));
    EXPECT_EQ(CookieSite::registrableDomain(QStringLiteral("127.0.0.1")), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(CookieSite::isSameSite(
        QUrl(QStringLiteral("https://cdn.example.com/a")), QUrl(QStringLiteral("http://www.example.com/"))));
    EXPECT_FALSE(
        CookieSite::isSameSite(QUrl(QStringLiteral("https://a.co.uk/")), QUrl(QStringLiteral("https://b.co.uk/"))));
    EXPECT_FALSE(
        CookieSite::isSameSite(QUrl(QStringLiteral("http://localhost/")), QUrl(QStringLiteral("http://127.0.0.1/"))));

    // Builds a cookie with a given SameSite policy; one cookie for each of the four policies goes
    // into the jar.
    auto cookie = [](const char* name, QNetworkCookie::SameSite policy) {
        QNetworkCookie c(name, "1");
        c.setSameSitePolicy(policy);
        return c;
    };
    const QList<QNetworkCookie> jar { cookie("strict", QNetworkCookie::SameSite::Strict),
        cookie("lax", QNetworkCookie::SameSite::Lax), cookie("unsaid", QNetworkCookie::SameSite::Default),
        cookie("none", QNetworkCookie::SameSite::None) };
    const QUrl media(QStringLiteral("http://localhost/x.mp4"));
    // Same-site requests and requests with no initiating page get the whole jar; a cross-site
    // request gets only the SameSite=None cookie.
    EXPECT_EQ(CookieSite::sendableCookies(jar, media, QUrl(QStringLiteral("http://localhost/page"))).size(), 4);
    EXPECT_EQ(CookieSite::sendableCookies(jar, media, QUrl()).size(), 4);
    const auto crossSite = CookieSite::sendableCookies(jar, media, QUrl(QStringLiteral("http://127.0.0.1/page")));
    ASSERT_EQ(crossSite.size(), 1);
    EXPECT_EQ(crossSite.first().name(), QByteArray("none"));
}

TEST(CaptureRules, CookieString)
{
    auto cookie = [](const char* name, const char* value, const char* domain, const char* path = "/") {
        QNetworkCookie c(name, value);
        c.setDomain(QString::fromLatin1(domain));
        c.setPath(QString::fromLatin1(path));
        return c;
    };
    QNetworkCookie secure = cookie("SECURE", "s", ".youtube.com");
    secure.setSecure(true);
    // Of the youtube cookies, BAD and CRLF are dropped for a semicolon or line break in their
    // values, DEEP because its /account path does not cover /watch, and SECURE unless the address
    // is https; OTHER belongs to another domain.
    const QList<QNetworkCookie> store { cookie("PREF", "f1", ".youtube.com"), cookie("OTHER", "o", ".blog.example"),
        cookie("LOGIN_INFO", "abc", ".youtube.com"), cookie("BAD", "a;b", ".youtube.com"),
        cookie("CRLF", "a\r\nSet-Cookie: x", ".youtube.com"), cookie("DEEP", "d", ".youtube.com", "/account"), secure };
    // Pairs are written as name=value, each followed by a semicolon, in store order.
    EXPECT_EQ(videoSiteCookieString(store, QUrl(QStringLiteral("https://www.youtube.com/watch?v=1"))),
        QStringLiteral("PREF=f1;LOGIN_INFO=abc;SECURE=s;"));
    EXPECT_EQ(videoSiteCookieString(store, QUrl(QStringLiteral("http://www.youtube.com/watch?v=1"))),
        QStringLiteral("PREF=f1;LOGIN_INFO=abc;"));
    // A site named only in the query gives an empty string.
    EXPECT_EQ(videoSiteCookieString(store, QUrl(QStringLiteral("https://blog.example/?youtube.com"))), QString());
    // isMirrorableCookie refuses a newline in the value and a semicolon in the name.
    EXPECT_FALSE(isMirrorableCookie(cookie("A", "x\ny", ".blog.example")));
    EXPECT_FALSE(isMirrorableCookie(cookie("A;B", "x", ".blog.example")));
    EXPECT_TRUE(isMirrorableCookie(cookie("A", "x", ".blog.example")));
}

TEST(CaptureRules, VideoLinksItemsFollowTheFilterBar)
{
    // A page root holding one video-links item; setFilterForYoutubeDownloadItems rewrites that
    // item's filter from the filter-bar index.
    auto page = DownloadRootItem::create();
    auto links = DownloadItem::create();
    links->resourceType = DownloadItem::kVideoLinksType;
    links->pageUrl = QStringLiteral("https://www.youtube.com/watch?v=1");
    links->parent = page;
    page->allResources.append(links);
    const struct
    {
        int filter;
        const char* word;
    } steps[] = { { 3, "audio" }, { 4, "audio" }, { 1, "video" }, { 2, "video" } };
    for (const auto& s : steps) {
        setFilterForYoutubeDownloadItems(page, s.filter);
        EXPECT_EQ(links->filter, QString::fromLatin1(s.word)) << s.filter;
    }
    setFilterForYoutubeDownloadItems(nullptr, 3); // nothing to do, nothing breaks
}

TEST(AdvancedSplitLayout, PanesFromTheStoredPosition)
{
    using namespace rw::AdvancedSplitLayout;
    // The area is 1000 by 800 with a 1-pixel divider, and each pane keeps at least 95 pixels. The
    // stored value is the height minus the lower pane's height, so stored 500 gives a lower pane
    // of 300 and an upper of 499. Zero gives the default lower 200 and stores 600; values beyond
    // either limit are clamped for display but stored as given, so 2000 shows 704 over 95 yet
    // stays 2000.
    const struct
    {
        int height;
        double stored;
        int upper;
        int lower;
        double store;
    } cases[] = {
        { 800, 0, 599, 200, 600 },
        { 800, 760, 704, 95, 760 },
        { 800, 500, 499, 300, 500 },
        { 800, 2000, 704, 95, 2000 },
        { 800, 50, 95, 704, 50 },
    };
    for (const auto& c : cases) {
        const PaneFrames frames = framesForStoredPosition(1000, c.height, 1, c.stored);
        EXPECT_EQ(frames.upper.height(), c.upper) << c.stored;
        EXPECT_EQ(frames.lower.height(), c.lower) << c.stored;
        EXPECT_EQ(frames.storedPosition, c.store);
        EXPECT_EQ(frames.lower.top(), frames.upper.height() + 1) << "lower pane follows the upper and the divider";
        EXPECT_EQ(frames.upper.width(), 1000);
        // The round trip is checked only where neither pane sits at its 95-pixel minimum, since a
        // clamped pane no longer matches its stored value.
        if (frames.lower.height() > 95 && frames.upper.height() > 95) {
            EXPECT_EQ(positionToStore(c.height, frames.lower.height(), false), c.store) << "stored back unchanged";
        }
    }
    // The divider is held between 95 and 704, which is 800 minus 95 minus the divider.
    EXPECT_EQ(constrainedDividerPosition(10, 800, 1), 95);
    EXPECT_EQ(constrainedDividerPosition(790, 800, 1), 704);
    EXPECT_EQ(constrainedDividerPosition(400, 800, 1), 400);

    // positionToStore gives the height minus the lower pane's height: 800 - 200 = 600.
    EXPECT_EQ(positionToStore(800, 200, false), 600);
}

// The split-view layout under each resize behaviour, with two and three subviews, side by side and stacked.
TEST(AdvancedSplitLayout, SubviewsTakeTheirSizeUnderEachBehaviour)
{
    using namespace rw::AdvancedSplitLayout;
    using Rects = QList<QRect>;
    const Rects sideBySide { QRect(0, 0, 200, 300), QRect(201, 0, 300, 300) };
    // The second subview starts 10 pixels below the first's bottom edge.
    const Rects stacked { QRect(0, 0, 500, 250), QRect(0, 260, 500, 100) };
    const Rects threeSideBySide { QRect(0, 0, 200, 280), QRect(201, 0, 300, 280), QRect(502, 0, 100, 280) };
    const Rects threeStacked { QRect(0, 0, 500, 100), QRect(0, 101, 500, 200), QRect(0, 302, 500, 150) };
    // Worked: side by side at 600 wide with the second kept at 300, the first gets 600 - 1 - 300 =
    // 299 and the second starts at 300. A minimum of 350 for the second pushes the first down to
    // 249, and a first minimum of 350 shrinks the second to 249. Heights always fill the new 400.
    const struct
    {
        const char* what;
        QSize size;
        bool sideBySide;
        Rects subviews;
        QList<int> minimums;
        quint32 behaviour;
        Rects expected;
    } cases[] = {
        // Two side by side, 600 x 400 (the subviews were 501 wide and 300 high).
        { "second keeps its width", { 600, 400 }, true, sideBySide, {}, SecondKeepsItsExtent,
            { QRect(0, 0, 299, 400), QRect(300, 0, 300, 400) } },
        { "first keeps its width", { 600, 400 }, true, sideBySide, {}, FirstKeepsItsExtent,
            { QRect(0, 0, 200, 400), QRect(201, 0, 399, 400) } },
        { "second grows to its minimum", { 600, 400 }, true, sideBySide, { 100, 350 }, SecondKeepsItsExtent,
            { QRect(0, 0, 249, 400), QRect(250, 0, 350, 400) } },
        { "first kept at its minimum", { 600, 400 }, true, sideBySide, { 350 }, SecondKeepsItsExtent,
            { QRect(0, 0, 350, 400), QRect(351, 0, 249, 400) } },
        { "first grows to its minimum", { 600, 400 }, true, sideBySide, { 250 }, FirstKeepsItsExtent,
            { QRect(0, 0, 250, 400), QRect(251, 0, 349, 400) } },
        { "another behaviour keeps widths and origins", { 600, 400 }, true, sideBySide, {}, MiddleTakesTheChange,
            { QRect(0, 0, 200, 400), QRect(201, 0, 300, 400) } },
        { "no layout", { 600, 400 }, true, sideBySide, {}, NoLayout, sideBySide },
        // Two stacked, 600 x 400 (the subviews were 500 wide, the second 10 below the first).
        { "lower keeps its height", { 600, 400 }, false, stacked, {}, SecondKeepsItsExtent,
            { QRect(0, 0, 600, 299), QRect(0, 300, 600, 100) } },
        { "upper keeps its height", { 600, 400 }, false, stacked, {}, FirstKeepsItsExtent,
            { QRect(0, 0, 600, 250), QRect(0, 251, 600, 149) } },
        { "upper kept at its minimum", { 600, 400 }, false, stacked, { 350 }, SecondKeepsItsExtent,
            { QRect(0, 0, 600, 350), QRect(0, 351, 600, 49) } },
        { "lower kept at its minimum", { 600, 400 }, false, stacked, { -1, 200 }, FirstKeepsItsExtent,
            { QRect(0, 0, 600, 199), QRect(0, 200, 600, 200) } },
        { "a minimum larger than the view", { 600, 400 }, false, stacked, { 500 }, SecondKeepsItsExtent,
            { QRect(0, 0, 600, 399), QRect(0, 400, 600, 0) } },
        { "another behaviour keeps the heights", { 600, 400 }, false, stacked, {}, FirstTwoKeepTheirWidths,
            { QRect(0, 0, 600, 250), QRect(0, 251, 600, 100) } },
        { "no layout stacked", { 600, 400 }, false, stacked, {}, NoLayout, stacked },
        // Three side by side, 900 x 300: the third takes what the first two leave.
        { "three side by side", { 900, 300 }, true, threeSideBySide, {}, FirstTwoKeepTheirWidths,
            { QRect(0, 0, 200, 300), QRect(201, 0, 300, 300), QRect(502, 0, 398, 300) } },
        { "three side by side, another behaviour", { 900, 300 }, true, threeSideBySide, {}, SecondKeepsItsExtent,
            threeSideBySide },
        // Three stacked, 500 wide: the middle takes the change, then the first, then the last.
        { "three stacked, taller", { 500, 600 }, false, threeStacked, {}, MiddleTakesTheChange,
            { QRect(0, 0, 500, 100), QRect(0, 101, 500, 348), QRect(0, 450, 500, 150) } },
        { "three stacked, the middle at its minimum", { 500, 300 }, false, threeStacked, { 30, 100 },
            MiddleTakesTheChange, { QRect(0, 0, 500, 48), QRect(0, 49, 500, 100), QRect(0, 150, 500, 150) } },
        { "three stacked, the first at its minimum too", { 500, 300 }, false, threeStacked, { 80, 100 },
            MiddleTakesTheChange, { QRect(0, 0, 500, 80), QRect(0, 81, 500, 100), QRect(0, 182, 500, 118) } },
        { "three stacked, another behaviour", { 500, 600 }, false, threeStacked, {}, FirstKeepsItsExtent,
            threeStacked },
        // Only two or three subviews are laid out.
        { "one subview", { 500, 600 }, false, { QRect(0, 0, 10, 10) }, {}, FirstKeepsItsExtent,
            { QRect(0, 0, 10, 10) } },
        { "four subviews", { 900, 300 }, true, threeSideBySide + Rects { QRect(610, 0, 5, 5) }, {},
            FirstTwoKeepTheirWidths, threeSideBySide + Rects { QRect(610, 0, 5, 5) } },
    };
    // Worked for three stacked at 300 high: the last keeps 150 and the dividers take 2, so the
    // middle would get 48; its minimum of 100 holds it there and the first shrinks to 48. With a
    // first minimum of 80 the first stays 80 and the last gives way to 118. A minimum of -1 means
    // none. One or four subviews, and three under behaviours other than the two shown, come back
    // unchanged.
    for (const auto& c : cases) {
        SplitGeometry split;
        split.size = c.size;
        split.sideBySide = c.sideBySide;
        // With a 1-pixel divider the stacked pair's 10-pixel gap closes: the kept lower 100 starts
        // at 300, just under an upper of 299.
        split.dividerThickness = 1;
        split.subviews = c.subviews;
        split.minimumExtents = c.minimums;
        EXPECT_EQ(resizeSubviews(split, c.behaviour), c.expected) << c.what;
    }
}

} // namespace

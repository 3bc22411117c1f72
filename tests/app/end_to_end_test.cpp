// The real program on a private X display, driven as a person would: a second launch hands its address to the
// running one, and closing the window while a download runs asks first.
#include "model/DownloadItem.h"
#include "model/RWUserDefaults.h"
#include "platform/UserDefaults.h"
#include "support/DesktopSession.h"
#include "support/FileChecks.h"
#include "support/PackageFixtures.h"
#include "support/TestHttpServer.h"
#include "support/Wait.h"
#include "window/LinkRouter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include <unistd.h>

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPoint>
#include <QRegularExpression>
#include <QSet>

using namespace rw;
using namespace rw::test;

namespace {

class EndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desktop.start()) << qPrintable(desktop.failure());
        ASSERT_TRUE(server.start());
    }

    // A download as an earlier run left it: served at /<file>, its package in the downloads folder holding the
    // bytes already on disk, stored in the list with the choice to restore without asking. Returns the package.
    QString storeEarlierDownload(const RunningApp& app, const QString& file, const QByteArray& mimeType, int state,
        const QByteArray& onDisk, qint64 total) const
    {
        const QString package = QDir(app.downloadsFolder()).filePath(file + QStringLiteral(".rw"));
        auto item = DownloadItem::create();
        EXPECT_TRUE(giveOwnPackage(*item, package));
        item->resourceTitle = QFileInfo(file).completeBaseName();
        item->resourceType = QFileInfo(file).suffix();
        item->mimeType = QString::fromLatin1(mimeType);
        item->resourceUrl = server.url(QLatin1Char('/') + file).toString();
        item->currentState = state;
        item->pathToSavedFile = QDir(package).filePath(file);
        item->totalExpectedBytes = total;
        QFile part(item->pathToSavedFile);
        if (part.open(QIODevice::WriteOnly))
            part.write(onDisk);
        part.close();
        QDir().mkpath(QFileInfo(app.defaultsPath()).path());
        UserDefaults store(app.defaultsPath());
        store.setValue(RWUserDefaults::kDownloadsListKey, QVariantList { item->dictionaryRepresentation() });
        store.setValue(RWUserDefaults::kRememberChoiceForRestoringDownloadsKey, true);
        store.synchronize();
        return package;
    }

    void closeWindow(const RunningApp& app) const
    {
        desktop.xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), app.windowId() });
        desktop.xdotool({ QStringLiteral("key"), QStringLiteral("alt+F4") });
    }

    void key(const QString& keys) const { desktop.xdotool({ QStringLiteral("key"), keys }); }

    int requestsFor(const QByteArray& path, const QByteArray& method = "GET") const
    {
        return server.requestCount(path, method);
    }

    static QVariant stored(const RunningApp& app, const QString& key)
    {
        return UserDefaults(app.defaultsPath()).value(key);
    }

    static QStringList storedUrls(const RunningApp& app, const QString& key)
    {
        QStringList urls;
        for (const QVariant& entry : stored(app, key).toList())
            urls << entry.toMap().value(QStringLiteral("url")).toString();
        return urls;
    }

    // Where the window's content starts on the screen now.
    QPoint windowOrigin() const { return desktop.activeWindowOrigin(); }

    // A finished file of the downloads folder (outside any package) named by the pattern and holding exactly these
    // bytes; "" while there is none.
    static QString finishedFile(const RunningApp& app, const QString& pattern, const QByteArray& bytes)
    {
        return app.finishedFile(pattern, bytes);
    }

    // The browser mode's outline rows, top to bottom, in window coordinates: bands of text in the title column of
    // the resource pane (the filters sit in the middle of their bar, the column titles at its left end).
    QList<int> outlineRows(const QPoint& origin, const QString& shot) const
    {
        QList<int> centres;
        const QImage screen(desktop.screenshot(shot));
        int top = -1;
        for (int y = origin.y() + 250; y < std::min(screen.height(), origin.y() + 680); ++y) {
            bool text = false;
            for (int x = origin.x() + 60; x < origin.x() + 260 && !text; ++x)
                text = screen.pixelColor(x, y).lightness() < 110;
            if (text && top < 0)
                top = y;
            if (!text && top >= 0) {
                centres.append((top + y - 1) / 2 - origin.y());
                top = -1;
            }
        }
        return centres;
    }

    DesktopSession desktop;
    TestHttpServer server;
};

TEST_F(EndToEnd, HistoryAndBookmarksSurviveARestart)
{
    const QList<std::pair<QByteArray, QByteArray>> pages { { "/one", "First page" }, { "/two", "Second page" },
        { "/three", "Third page" } };
    for (const auto& [path, title] : pages)
        server.route(path,
            Reply::ok("<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1></body></html>",
                "text/html; charset=utf-8"));
    const auto address = [&](const char* path) { return server.url(QString::fromLatin1(path)).toString(); };

    RunningApp app(desktop);
    ASSERT_TRUE(app.start());
    // The window came up without the OpenGL driver: only the web view needs it, and it is opened with that view.
    static const QRegularExpression openGLDriver(QStringLiteral("libGLX_[a-z]+\\.so|_dri\\.so|libLLVM"));
    EXPECT_FALSE(app.loadedLibraries().contains(openGLDriver)) << qPrintable(app.loadedLibraries());
    for (const char* path : { "/one", "/two", "/three" }) {
        desktop.typeAddress(address(path));
        ASSERT_TRUE(waitUntil(
            [&] { return storedUrls(app, RWUserDefaults::kRecentlyVisitedListKey).value(0) == address(path); }, 30000))
            << path << qPrintable(app.log());
    }
    desktop.screenshot(QStringLiteral("history-1-three-pages"));
    // The web view's module, and Qt WebEngine with it, was opened after the application object: WebEngine
    // complains unless the program asked for shared GL contexts before that.
    EXPECT_FALSE(app.log().contains(QStringLiteral("initialized from a plugin"))) << qPrintable(app.log());
    EXPECT_FALSE(app.log().contains(QStringLiteral("AA_ShareOpenGLContexts"))) << qPrintable(app.log());
    EXPECT_TRUE(app.loadedLibraries().contains(openGLDriver)) << qPrintable(app.loadedLibraries());
    // Newest first, each under the title its page gave.
    EXPECT_EQ(storedUrls(app, RWUserDefaults::kRecentlyVisitedListKey),
        QStringList({ address("/three"), address("/two"), address("/one") }));
    EXPECT_EQ(
        stored(app, RWUserDefaults::kRecentlyVisitedListKey).toList().value(0).toMap().value(QStringLiteral("title")),
        QStringLiteral("Third page"));

    // Back twice and forward once with the desktop's keys: each step loads its page from the site again.
    key(QStringLiteral("alt+Left"));
    ASSERT_TRUE(waitUntil([&] { return requestsFor("/two") >= 2; }, 30000)) << "back did not reach the second page";
    desktop.screenshot(QStringLiteral("history-2-back"));
    key(QStringLiteral("alt+Left"));
    ASSERT_TRUE(waitUntil([&] { return requestsFor("/one") >= 2; }, 30000)) << "back did not reach the first page";
    desktop.screenshot(QStringLiteral("history-3-back-again"));
    key(QStringLiteral("alt+Right"));
    ASSERT_TRUE(waitUntil([&] { return requestsFor("/two") >= 3; }, 30000)) << "forward did not reach the second page";
    EXPECT_EQ(requestsFor("/three"), 1) << "forward went one page too far";
    desktop.screenshot(QStringLiteral("history-4-forward"));

    // The second page is on screen: bookmark it with the browsers' key, then quit.
    key(QStringLiteral("ctrl+d"));
    ASSERT_TRUE(waitUntil(
        [&] { return storedUrls(app, RWUserDefaults::kBookmarksListKey) == QStringList { address("/two") }; }, 20000))
        << "the page was not bookmarked";
    key(QStringLiteral("ctrl+q"));
    ASSERT_EQ(app.waitForExit(), 0);
    const QStringList visited = storedUrls(app, RWUserDefaults::kRecentlyVisitedListKey);
    EXPECT_EQ(QSet<QString>(visited.cbegin(), visited.cend()),
        QSet<QString>({ address("/one"), address("/two"), address("/three") }));
    EXPECT_EQ(visited.size(), 3);

    // A new run starts with the same history and bookmarks, and keeps them.
    ASSERT_TRUE(app.start());
    desktop.screenshot(QStringLiteral("history-5-restarted-start-view"));
    key(QStringLiteral("ctrl+q"));
    ASSERT_EQ(app.waitForExit(), 0);
    EXPECT_EQ(storedUrls(app, RWUserDefaults::kRecentlyVisitedListKey), visited);
    EXPECT_EQ(stored(app, RWUserDefaults::kBookmarksListKey).toList().value(0).toMap().value(QStringLiteral("title")),
        QStringLiteral("Second page"));
}

TEST_F(EndToEnd, OpeningThePackageOfASuspendedDownloadResumesIt)
{
    QByteArray body(3 * 1024 * 1024 + 517, Qt::Uninitialized);
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char((i * 131 + i / 4096) & 0xff);
    server.route("/Title.mp4", Reply::ok(body, "video/mp4"));

    RunningApp app(desktop);
    // As left by an earlier run: suspended a third of the way, the part on disk inside its package.
    const QString package = storeEarlierDownload(app, QStringLiteral("Title.mp4"), "video/mp4",
        DownloadItemStateSuspended, body.left(body.size() / 3), body.size());
    ASSERT_TRUE(app.start());
    desktop.screenshot(QStringLiteral("package-1-suspended"));
    EXPECT_EQ(server.requests().size(), 0) << "a suspended download started by itself";

    // What the file manager runs when the user opens the folder.
    EXPECT_EQ(app.runAnother({ package + QLatin1Char('/') }), 0);
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Resuming the download of the opened folder"))) << qPrintable(app.log());
    const auto finished = [&] { return !finishedFile(app, QStringLiteral("Title*.mp4"), body).isEmpty(); };
    EXPECT_TRUE(waitUntil(finished, 60000)) << qPrintable(app.log());
    desktop.screenshot(QStringLiteral("package-2-resumed"));
    // It went on from the part on disk.
    bool ranged = false;
    for (const Request& request : server.requests())
        ranged = ranged || request.header("Range").startsWith("bytes=" + QByteArray::number(body.size() / 3) + "-");
    EXPECT_TRUE(ranged);
}

TEST_F(EndToEnd, ADownloadKilledHalfwayResumesAtTheNextLaunchFromTheBytesOnDisk)
{
    QByteArray body(4 * 1024 * 1024 + 311, Qt::Uninitialized);
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char((i * 7 + i / 1021) & 0xff);
    // The first run's answer stops at half, so the run is killed in the middle of its download; later
    // answers are whole.
    std::atomic<int> answers { 0 };
    server.route("/clip.mp4", [&](const Request&) {
        Reply reply = Reply::ok(body, "video/mp4");
        if (answers++ == 0)
            reply.stallAfter = body.size() / 2;
        return reply;
    });

    RunningApp app(desktop);
    const QString package = storeEarlierDownload(
        app, QStringLiteral("clip.mp4"), "video/mp4", DownloadItemStateDownloading, {}, body.size());
    const QString part = QDir(package).filePath(QStringLiteral("clip.mp4"));
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(part).size() == body.size() / 2; }, 30000))
        << QFileInfo(part).size() << qPrintable(app.log());
    desktop.screenshot(QStringLiteral("killed-1-halfway"));
    app.killHard();

    ASSERT_TRUE(app.start());
    const auto finished = [&] { return !finishedFile(app, QStringLiteral("clip*.mp4"), body).isEmpty(); };
    EXPECT_TRUE(waitUntil(finished, 60000)) << qPrintable(app.log());
    desktop.screenshot(QStringLiteral("killed-2-resumed"));
    // The second run asked only for what was missing, and left one file and no package behind.
    ASSERT_GE(server.requests().size(), 2);
    EXPECT_EQ(server.requests().last().header("Range"), "bytes=" + QByteArray::number(body.size() / 2) + "-");
    EXPECT_TRUE(waitUntil([&] { return packagesBelow(app.downloadsFolder()).isEmpty(); }));
}

TEST_F(EndToEnd, ASecondLaunchHandsItsAddressToTheRunningProgram)
{
    server.route("/watch", Reply::withStatus(404));
    RunningApp app(desktop);
    app.environment.insert(
        QStringLiteral("REELWRIGHT_HOST_MAP"), QStringLiteral("www.youtube.com=") + server.hostMapTarget());
    ASSERT_TRUE(app.start());
    desktop.screenshot(QStringLiteral("forward-1-running"));

    const QString watch = QStringLiteral("https://www.youtube.com/watch?v=abcdefghijk");
    EXPECT_EQ(app.runAnother({ QStringLiteral("reelwright://") + watch }), 0);
    EXPECT_TRUE(app.isRunning());

    // The running program routed it to the first site's extraction, which asked the site for the page.
    ASSERT_TRUE(app.waitForLog(QStringLiteral("URL event received")));
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const Request& request : server.requests())
                if (request.path.startsWith("/watch") && request.path.contains("v=abcdefghijk"))
                    return true;
            return false;
        },
        30000))
        << qPrintable(app.log());
    // The page gives no video: the window asks whether its server answers before it shows the page instead.
    ASSERT_TRUE(waitUntil([&] { return requestsFor("/watch?v=abcdefghijk", "HEAD") == 1; }, 30000))
        << qPrintable(app.log());
    desktop.screenshot(QStringLiteral("forward-2-routed"));
    // Only one program ever started. (The window's surface is made anew as the web view first opens, so it is
    // looked for until it is back.)
    EXPECT_EQ(app.log().count(QStringLiteral(" starting")), 1);
    EXPECT_TRUE(waitUntil([&] { return desktop.visibleWindowsTitled(QStringLiteral("^Reelwright$")) == 1; }, 10000));
}

TEST_F(EndToEnd, AnAddressFromTheCommandLineIsAskedForExactlyAsGiven)
{
    RunningApp app(desktop);
    app.environment.insert(
        QStringLiteral("REELWRIGHT_HOST_MAP"), QStringLiteral("pages.example=") + server.hostMapTarget());
    ASSERT_TRUE(app.start());

    // Escapes stay what they were, the fragment is no part of the path, and the query keeps its parameters.
    const QByteArray target = "/a%20b?u=http%3A%2F%2Fx.com%2F%3Fa%3D1%26b%3D2";
    EXPECT_EQ(app.runAnother(
                  { QStringLiteral("http://pages.example") + QString::fromLatin1(target) + QStringLiteral("#intro") }),
        0);
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Open-contents event received")));
    // The running program asks whether the host answers before it loads the page.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const Request& request : server.requests())
                if (request.path.startsWith("/a"))
                    return true;
            return false;
        },
        30000))
        << qPrintable(app.log());
    for (const Request& request : server.requests()) {
        if (request.path.startsWith("/a")) {
            EXPECT_EQ(request.path, target);
        }
    }

    // Pasted without its scheme, the address is still one: made "http://" as the field makes it, and asked of
    // its own host.
    EXPECT_EQ(app.runAnother({ QStringLiteral("pages.example/pasted?v=1") }), 0);
    ASSERT_TRUE(waitUntil([&] { return requestsFor("/pasted?v=1", "HEAD") == 1; }, 30000)) << qPrintable(app.log());
    EXPECT_EQ(app.log().count(QStringLiteral("Open-contents event received")), 2);
}

// The web view's traffic goes through a local proxy that keeps every request: an address whose host cannot be found
// reaches nobody, however its scheme is written or left out, while a word typed as it is is still a search.
TEST_F(EndToEnd, AnAddressIsNeverSentToTheSearchSite)
{
    server.route(
        "/page", Reply::ok("<html><head><title>Local page</title></head><body>here</body></html>", "text/html"));
    TestHttpServer proxy; // answers nothing: it only keeps what the web view asked for
    ASSERT_TRUE(proxy.start());
    RunningApp app(desktop);
    app.environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
        app.environment.value(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS")) + QStringLiteral(" --proxy-server=http://")
            + proxy.hostMapTarget());
    ASSERT_TRUE(app.start());
    const auto proxied = [&](const QByteArray& text) {
        for (const Request& request : proxy.requests())
            if ((request.method + ' ' + request.path + ' ' + request.header("Host")).contains(text))
                return true;
        return false;
    };

    // The web view is up, with the proxy, on a page of our own (the loopback is never proxied).
    desktop.typeAddress(server.url(QStringLiteral("/page")).toString());
    ASSERT_TRUE(waitUntil([&] { return requestsFor("/page") == 1; }, 30000)) << qPrintable(app.log());

    const QString addresses[] = {
        QStringLiteral("https://files.intranet.invalid/private/report.mp4?token=SECRET123"),
        QStringLiteral("https:/files.intranet.invalid/private/report.mp4?token=SECRET123"), // one slash
        QStringLiteral("files.intranet.invalid/private/report.mp4?token=SECRET456"), // no scheme, as pasted
    };
    const QString notReached = QStringLiteral("A page could not be reached");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(addresses[i].toStdString());
        desktop.typeAddress(addresses[i]);
        ASSERT_TRUE(waitUntil([&] { return app.log().count(notReached) == i + 1; }, 30000)) << qPrintable(app.log());
        ASSERT_TRUE(waitUntil([&] { return desktop.visibleWindowsTitled(QStringLiteral("^Reelwright$")) >= 2; }, 20000))
            << "no alert";
        desktop.screenshot(QStringLiteral("scheme-1-not-reached-%1").arg(i));
        key(QStringLiteral("Return"));
        ASSERT_TRUE(
            waitUntil([&] { return desktop.visibleWindowsTitled(QStringLiteral("^Reelwright$")) == 1; }, 20000));
    }
    const QByteArray searchSite = LinkRouter::kSearchSiteHost.toLatin1();
    EXPECT_FALSE(proxied(searchSite));

    // A word typed as it is still becomes the search it always was: the proxy is asked for the search site.
    desktop.typeAddress(QStringLiteral("catvideos"));
    ASSERT_TRUE(waitUntil([&] { return proxied(searchSite); }, 30000)) << qPrintable(app.log());
    desktop.screenshot(QStringLiteral("scheme-2-typed-word-searched"));
    for (const Request& request : proxy.requests()) {
        const QByteArray line = request.method + ' ' + request.path + ' ' + request.header("Host");
        EXPECT_FALSE(line.contains("intranet")) << line.constData();
        EXPECT_FALSE(line.contains("SECRET")) << line.constData();
    }
    EXPECT_FALSE(app.log().contains(QStringLiteral("SECRET")));
}

// A page that cannot be reached leaves the window as it was: the page on screen stays (no start view, no error page
// of the web engine), Return in the field asks again, Back and Forward walk on from the page on screen, and Home
// still leaves every page for Forward.
TEST_F(EndToEnd, AFailedRequestLeavesThePageOnScreenAndTheHistory)
{
    for (const char* name : { "one", "two", "three" })
        server.route(QByteArray("/") + name,
            Reply::ok(QByteArray("<html><head><title>Page ") + name + "</title></head><body><h1>" + name
                    + "</h1></body></html>",
                "text/html; charset=utf-8"));
    RunningApp app(desktop);
    ASSERT_TRUE(app.start());
    for (const char* name : { "one", "two", "three" }) {
        // Each page in the history, titled, before the next is typed.
        const QString address = server.url(QStringLiteral("/") + QLatin1String(name)).toString();
        desktop.typeAddress(address);
        ASSERT_TRUE(waitUntil(
            [&] { return storedUrls(app, RWUserDefaults::kRecentlyVisitedListKey).value(0) == address; }, 30000))
            << name << qPrintable(app.log());
    }
    key(QStringLiteral("alt+Left"));
    ASSERT_TRUE(waitUntil(
        [&] {
            return requestsFor("/two") == 2
                && storedUrls(app, RWUserDefaults::kRecentlyVisitedListKey).value(0).endsWith(QLatin1String("/two"));
        },
        30000))
        << qPrintable(app.log());

    const QString notReached = QStringLiteral("A page could not be reached");
    const auto failsWithAnAlert = [&](int count, const QString& screen) {
        if (!waitUntil([&] { return app.log().count(notReached) == count; }, 30000))
            return false;
        if (!waitUntil([&] { return desktop.visibleWindowsTitled(QStringLiteral("^Reelwright$")) >= 2; }, 20000))
            return false;
        desktop.screenshot(screen + QStringLiteral("-alert"));
        key(QStringLiteral("Return"));
        const bool closed
            = waitUntil([&] { return desktop.visibleWindowsTitled(QStringLiteral("^Reelwright$")) == 1; }, 20000);
        desktop.screenshot(screen);
        return closed;
    };
    desktop.typeAddress(QStringLiteral("http://nowhere.invalid/page"));
    ASSERT_TRUE(failsWithAnAlert(1, QStringLiteral("failed-1-not-reached"))) << qPrintable(app.log());
    // Return in the field, which kept the text, asks again.
    key(QStringLiteral("ctrl+l"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(failsWithAnAlert(2, QStringLiteral("failed-2-asked-again"))) << qPrintable(app.log());

    // Page two stayed on screen: Back leads to the page before it, Forward to two and then to the page ahead.
    EXPECT_EQ(requestsFor("/two"), 2);
    EXPECT_EQ(storedUrls(app, RWUserDefaults::kRecentlyVisitedListKey).size(), 3);
    key(QStringLiteral("alt+Left"));
    ASSERT_TRUE(waitUntil([&] { return requestsFor("/one") == 2; }, 30000)) << "back did not go on from the page";
    desktop.screenshot(QStringLiteral("failed-3-back"));
    key(QStringLiteral("alt+Right"));
    ASSERT_TRUE(waitUntil([&] { return requestsFor("/two") == 3; }, 30000)) << "forward was lost";
    key(QStringLiteral("alt+Right"));
    ASSERT_TRUE(waitUntil([&] { return requestsFor("/three") == 2; }, 30000)) << "forward was lost";

    // Home, then Forward walks the pages again from the first.
    key(QStringLiteral("alt+Home"));
    key(QStringLiteral("alt+Right"));
    ASSERT_TRUE(waitUntil([&] { return requestsFor("/one") == 3; }, 30000)) << qPrintable(app.log());
    desktop.screenshot(QStringLiteral("failed-4-home-forward"));
    EXPECT_EQ(requestsFor("/two"), 3);
    key(QStringLiteral("ctrl+q"));
    ASSERT_EQ(app.waitForExit(), 0);
}

// As root with nothing turning the web view's sandbox off, the engine would end the whole program when the web
// view first opens: the program turns it off itself, says so in its log, and captures the page's media.
TEST_F(EndToEnd, AsRootTheWebViewOpensAndListsThePagesMedia)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    server.route("/page",
        Reply::ok("<html><head><title>Local page</title></head><body><video src=\"/clip.mp4\"></video></body></html>",
            "text/html"));
    server.route("/clip.mp4", Reply::ok(QByteArray(4096, 'v'), "video/mp4"));
    RunningApp app(desktop);
    app.environment.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    ASSERT_TRUE(app.start({ QStringLiteral("reelwright://") + server.url(QStringLiteral("/page")).toString() }));

    // The capture listed the video and asked the server for its size (a HEAD the page itself never sends).
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const Request& request : server.requests())
                if (request.method == "HEAD" && request.path == "/clip.mp4")
                    return true;
            return !app.isRunning();
        },
        60000))
        << qPrintable(app.log());
    desktop.screenshot(QStringLiteral("root-web-view"));
    EXPECT_TRUE(app.isRunning()) << qPrintable(app.log());
    EXPECT_EQ(app.log().count(QStringLiteral("the web view's sandbox is turned off")), 1);
    EXPECT_FALSE(app.log().contains(QStringLiteral("Sandboxing disabled"))) << "the engine's own words for it";
}

TEST_F(EndToEnd, ClosingTheWindowDuringADownloadAsksAndNoKeepsItRunning)
{
    // A download that never finishes on its own: the server stops sending after the first mebibyte.
    QByteArray body(8 * 1024 * 1024, 'x');
    Reply reply = Reply::ok(body);
    reply.stallAfter = 1024 * 1024;
    server.route("/big.bin", reply);

    RunningApp app(desktop);
    // As left by an earlier run: one download running, its package on disk.
    storeEarlierDownload(
        app, QStringLiteral("big.bin"), "application/octet-stream", DownloadItemStateDownloading, {}, body.size());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(server.waitForRequests(1, 30000)) << qPrintable(app.log());

    closeWindow(app);
    ASSERT_TRUE(waitUntil([&] { return desktop.visibleWindowsTitled(QStringLiteral("^Reelwright$")) >= 2; }, 20000))
        << "no question was asked";
    desktop.screenshot(QStringLiteral("close-1-question"));
    desktop.xdotool({ QStringLiteral("key"), QStringLiteral("Escape") }); // "No"
    ASSERT_TRUE(waitUntil([&] { return desktop.visibleWindowsTitled(QStringLiteral("^Reelwright$")) == 1; }, 20000));
    EXPECT_FALSE(waitUntil([&] { return !app.isRunning(); }, 1500)) << "the program quit after No";
    desktop.screenshot(QStringLiteral("close-2-still-running"));

    // Asked again and answered Yes, it quits and keeps the download to resume later.
    closeWindow(app);
    ASSERT_TRUE(waitUntil([&] { return desktop.visibleWindowsTitled(QStringLiteral("^Reelwright$")) >= 2; }, 20000));
    desktop.xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
    EXPECT_EQ(app.waitForExit(), 0);
    UserDefaults stored(app.defaultsPath());
    const QVariantList list = stored.value(RWUserDefaults::kDownloadsListKey).toList();
    ASSERT_EQ(list.size(), 1);
    const auto item = DownloadItem::itemFromDictionaryRepresentation(list.first().toMap());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->currentState.load(), DownloadItemStateDownloading);
    EXPECT_GE(QFileInfo(item->pathToSavedFile).size(), 1);
}

TEST_F(EndToEnd, TheDownloadsListIsWorkedFromTheKeyboardAndForgetsASearchWhenClosed)
{
    RunningApp app(desktop);
    // Three finished downloads from an earlier run, newest first.
    QVariantList records;
    for (const char* title : { "cafe", "harbour", "train" }) {
        auto item = DownloadItem::create();
        item->resourceTitle = QString::fromLatin1(title);
        item->resourceType = QStringLiteral("mp4");
        item->mimeType = QStringLiteral("video/mp4");
        item->resourceUrl = server.url(QStringLiteral("/%1.mp4").arg(item->resourceTitle)).toString();
        item->currentState = DownloadItemStateCompleted;
        item->pathToSavedFile = QDir(app.downloadsFolder()).filePath(item->resourceTitle + QStringLiteral(".mp4"));
        item->savedSize = 1000;
        QDir().mkpath(app.downloadsFolder());
        QFile file(item->pathToSavedFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(QByteArray(1000, 'v')) == 1000);
        records << item->dictionaryRepresentation();
    }
    app.preferences.insert(RWUserDefaults::kDownloadsListKey, records);
    ASSERT_TRUE(app.start());
    const auto storedTitles = [&] {
        QStringList titles;
        for (const QVariant& entry : stored(app, RWUserDefaults::kDownloadsListKey).toList())
            titles << entry.toMap().value(QStringLiteral("ResourceTitle")).toString();
        return titles;
    };
    ASSERT_EQ(storedTitles(), QStringList({ "cafe", "harbour", "train" }));
    desktop.xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), app.windowId() });

    // Find in Downloads, a search, and Escape, which closes the list.
    key(QStringLiteral("ctrl+f"));
    desktop.xdotool(
        { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("harbour") });
    desktop.screenshot(QStringLiteral("downloads-list-1-search"));
    key(QStringLiteral("Escape"));

    // Opened again the list is whole: into the table, the first Down selects the newest record, Delete removes it.
    key(QStringLiteral("ctrl+f"));
    key(QStringLiteral("Tab"));
    key(QStringLiteral("Down"));
    desktop.screenshot(QStringLiteral("downloads-list-2-reopened"));
    key(QStringLiteral("Delete"));
    EXPECT_TRUE(waitUntil(
        [&] {
            return storedTitles() == QStringList({ "harbour", "train" });
        },
        20000))
        << qPrintable(storedTitles().join(QLatin1Char(',')));
    key(QStringLiteral("Escape"));
    key(QStringLiteral("ctrl+q"));
    ASSERT_EQ(app.waitForExit(), 0);
}

} // namespace

TEST_F(EndToEnd, EscapeClosesPreferencesKeepingWhatWasChanged)
{
    RunningApp app(desktop);
    app.preferences.insert(RWUserDefaults::kCurrentUserPreferencesKey,
        QVariantMap { { RWUserDefaults::kPathToDownloadsFolderKey, app.downloadsFolder() },
            { RWUserDefaults::kAskWhereSaveFileKey, true } });
    ASSERT_TRUE(app.start());
    key(QStringLiteral("ctrl+comma"));
    const QString preferences = desktop.waitForWindow(QStringLiteral("Preferences"));
    ASSERT_FALSE(preferences.isEmpty());
    desktop.xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), preferences });
    // "Always ask where to save" lies under the folder's row: untick it with the pointer, then Escape.
    desktop.xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), preferences, QStringLiteral("25"),
        QStringLiteral("76"), QStringLiteral("click"), QStringLiteral("1") });
    desktop.screenshot(QStringLiteral("preferences-1-unticked"));
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(waitUntil([&] { return desktop.visibleWindowsTitled(QStringLiteral("Preferences")) == 0; }, 10000));
    key(QStringLiteral("ctrl+comma"));
    ASSERT_FALSE(desktop.waitForWindow(QStringLiteral("Preferences")).isEmpty());
    desktop.screenshot(QStringLiteral("preferences-2-reopened"));
    key(QStringLiteral("Escape"));
    key(QStringLiteral("ctrl+q"));
    ASSERT_EQ(app.waitForExit(), 0);
    const QVariantMap stored
        = UserDefaults(app.defaultsPath()).value(RWUserDefaults::kCurrentUserPreferencesKey).toMap();
    EXPECT_EQ(stored.value(RWUserDefaults::kAskWhereSaveFileKey), QVariant(false)) << qPrintable(app.log());
}

// On a fresh account, whose preferences were never stored, a page that opens a window as it loads is blocked from
// the very first page, as the ticked "Block pop-up windows" box promises.
TEST_F(EndToEnd, AFreshAccountBlocksPopUpsFromTheFirstPage)
{
    server.route("/opener",
        Reply::ok("<html><body><script>var w = window.open('/popup');"
                  "new Image().src = '/result?' + (w ? 'opened' : 'blocked');</script></body></html>",
            "text/html"));
    server.route("/popup", Reply::ok("<html><body>pop-up</body></html>", "text/html"));
    server.route("/result", Reply::ok(QByteArray(), "image/gif"));
    RunningApp app(desktop);
    app.preferences.insert(RWUserDefaults::kCurrentUserPreferencesKey, QVariant()); // never stored
    ASSERT_TRUE(app.start({ QStringLiteral("reelwright://") + server.url(QStringLiteral("/opener")).toString() }));

    QByteArray outcome;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const Request& request : server.requests())
                if (request.path.startsWith("/result?"))
                    outcome = request.path.mid(8);
            return !outcome.isEmpty();
        },
        60000))
        << qPrintable(app.log());
    desktop.screenshot(QStringLiteral("pop-up-blocked"));
    EXPECT_EQ(outcome.toStdString(), "blocked");
    EXPECT_EQ(requestsFor("/popup"), 0);
}

// A window a page opens is loaded like any page the user asks for: with the user agent of its own site. The web
// view's traffic to other hosts goes through the test server as its proxy, so no test reaches the internet.
TEST_F(EndToEnd, ANewWindowLoadsWithTheUserAgentOfItsOwnSite)
{
    const QByteArray other = "http://www.metacafe.com/next"; // a site that gets the engine's own agent
    server.route(
        "/opens", Reply::ok("<html><body><script>window.open('" + other + "');</script></body></html>", "text/html"));
    server.route(other, Reply::ok("<html><head><title>Next</title></head><body>next</body></html>", "text/html"));
    server.route("/next", Reply::ok("<html><body>next</body></html>", "text/html"));
    RunningApp app(desktop);
    app.environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
        app.environment.value(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS")) + QStringLiteral(" --proxy-server=http://")
            + server.hostMapTarget());
    app.environment.insert(
        QStringLiteral("REELWRIGHT_HOST_MAP"), QStringLiteral("www.metacafe.com=") + server.hostMapTarget());
    app.preferences.insert(RWUserDefaults::kCurrentUserPreferencesKey,
        QVariantMap { { RWUserDefaults::kPathToDownloadsFolderKey, app.downloadsFolder() },
            { RWUserDefaults::kBlockPopupWindowKey, false } });
    ASSERT_TRUE(app.start({ QStringLiteral("reelwright://") + server.url(QStringLiteral("/opens")).toString() }));

    auto agentOf = [&](const QByteArray& path) {
        for (const Request& request : server.requests())
            if (request.method == "GET" && request.path == path)
                return request.header("User-Agent");
        return QByteArray();
    };
    ASSERT_TRUE(waitUntil([&] { return !agentOf(other).isEmpty(); }, 60000)) << qPrintable(app.log());
    desktop.screenshot(QStringLiteral("new-window-agent"));
    EXPECT_TRUE(agentOf("/opens").contains(" Version/")) << agentOf("/opens").constData();
    EXPECT_FALSE(agentOf(other).contains(" Version/")) << agentOf(other).constData();
}

// A document the user's click makes the web view offer for saving is listed, under All, with a Download button that
// saves it byte for byte.
TEST_F(EndToEnd, AClickedDocumentIsListedAndDownloadsLikeAnyResource)
{
    const QByteArray pdf = randomBytes(5000, 18);
    server.route("/docs",
        Reply::ok("<html><head><title>Docs</title></head><body style='margin:0'"
                  " onmousemove=\"if (!window.seen) { window.seen = true; new Image().src = '/pointer'; }\">"
                  "<a href='/report.pdf' style='display:block;position:fixed;top:0;left:0;width:100%;height:100%'>"
                  "report</a></body></html>",
            "text/html"));
    server.route("/pointer", Reply::ok(QByteArray(), "image/gif"));
    server.route("/report.pdf", Reply::ok(pdf, "application/pdf"));
    RunningApp app(desktop);
    ASSERT_TRUE(app.start({ QStringLiteral("reelwright://") + server.url(QStringLiteral("/docs")).toString() }));
    // From the window's corner the pointer moves as a hand moves it, the last pixel included, as the engine follows
    // only real motion.
    QPoint origin;
    auto moveTo = [&](int x, int y) {
        const QPoint at = origin + QPoint(x, y);
        desktop.xdotool({ QStringLiteral("mousemove"), QString::number(at.x() - 1), QString::number(at.y()),
            QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()) });
    };
    // Into the page until it sees the pointer, then a click on the link that covers it.
    ASSERT_TRUE(waitUntil(
        [&] {
            origin = windowOrigin();
            moveTo(400, 250);
            return requestsFor("/pointer") > 0;
        },
        60000))
        << qPrintable(app.log());
    desktop.xdotool({ QStringLiteral("click"), QStringLiteral("1") });
    ASSERT_TRUE(waitUntil([&] { return requestsFor("/report.pdf") == 1; }, 30000)) << qPrintable(app.log());

    // The list turns to All and selects the document's row, found on the screen by its highlight under the titles.
    int row = -1;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QImage screen(desktop.screenshot(QStringLiteral("offered-document-listed")));
            int top = -1;
            int bottom = -1;
            for (int y = origin.y() + 300; y < screen.height() && (top < 0 || bottom == y - 1); ++y) {
                const QColor colour = screen.pixelColor(origin.x() + 300, y);
                if (colour.blue() > 150 && colour.red() < 120) {
                    top = top < 0 ? y : top;
                    bottom = y;
                }
            }
            row = top < 0 ? -1 : (top + bottom) / 2 - origin.y();
            return row > 0;
        },
        30000))
        << qPrintable(app.log());
    // Its Download, in the action column, which keeps its width at the window's right: the engine then asks the
    // server for the file.
    ASSERT_TRUE(waitUntil(
        [&] {
            if (requestsFor("/report.pdf") > 1)
                return true;
            moveTo(818, row);
            desktop.xdotool({ QStringLiteral("click"), QStringLiteral("1") });
            return false;
        },
        30000))
        << qPrintable(app.log());
    QString saved;
    ASSERT_TRUE(waitUntil(
        [&] {
            saved = finishedFile(app, QStringLiteral("report*.pdf"), pdf);
            return !saved.isEmpty();
        },
        30000))
        << qPrintable(saved) << qPrintable(app.log());
}

// With five downloads running, a video started from its row's context menu waits in the downloads list, starts
// when one of the five ends, and then suspends and resumes from the same menu to a whole file.
TEST_F(EndToEnd, AVideoStartedFromItsMenuWithFiveRunningStartsWhenASlotFrees)
{
    // Five videos that hold their slots: the first answers only when the test lets it, the others hang after
    // their first bytes. The page fetches none of them itself.
    QByteArray fivePage = "<html><head><title>Five long harbour films</title></head><body>";
    for (int i = 1; i <= 5; ++i)
        fivePage
            += QStringLiteral("<video preload='none' src='/five/harbour-film-number-%1.mp4'></video>").arg(i).toUtf8();
    server.route("/five", Reply::ok(fivePage + "</body></html>", "text/html"));
    auto release = std::make_shared<std::promise<void>>();
    const std::shared_future<void> released = release->get_future().share();
    server.route("/five/harbour-film-number-1.mp4", [released](const Request& request) {
        if (request.method == "GET")
            released.wait_for(std::chrono::minutes(3));
        return Reply::ok(QByteArray(3000, 'f'), "video/mp4");
    });
    for (int i = 2; i <= 5; ++i) {
        Reply held = Reply::ok(randomBytes(300 * 1024, quint32(30 + i)), "video/mp4");
        held.stallAfter = 64 * 1024;
        server.route(QStringLiteral("/five/harbour-film-number-%1.mp4").arg(i).toUtf8(), held);
    }
    // The sixth hangs the first time it is asked, so that it can be suspended, and is served whole after.
    server.route("/one",
        Reply::ok("<html><head><title>One more film</title></head><body>"
                  "<video preload='none' src='/one/the-night-ferry-crossing.mp4'></video></body></html>",
            "text/html"));
    const QByteArray sixth = randomBytes(500 * 1024 + 9, 36);
    auto sixthGets = std::make_shared<std::atomic<int>>(0);
    server.route("/one/the-night-ferry-crossing.mp4", [sixth, sixthGets](const Request& request) {
        Reply reply = Reply::ok(sixth, "video/mp4");
        if (request.method == "GET" && sixthGets->fetch_add(1) == 0)
            reply.stallAfter = 64 * 1024;
        return reply;
    });

    RunningApp app(desktop);
    {
        // Room in the resource pane for every row.
        QDir().mkpath(QFileInfo(app.defaultsPath()).path());
        UserDefaults store(app.defaultsPath());
        store.setValue(RWUserDefaults::kSplitViewDividerPositionKey, 200.0);
        store.synchronize();
    }
    ASSERT_TRUE(app.start({ QStringLiteral("reelwright://") + server.url(QStringLiteral("/five")).toString() }));
    QPoint origin;
    auto moveTo = [&](int x, int y) {
        const QPoint at = origin + QPoint(x, y);
        desktop.xdotool({ QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()) });
    };
    auto rows = [&](const QString& name) {
        origin = windowOrigin();
        return outlineRows(origin, name);
    };
    auto contextMenuFirstItem = [&](int row) {
        moveTo(150, row);
        desktop.xdotool({ QStringLiteral("click"), QStringLiteral("3") });
        key(QStringLiteral("Down"));
        key(QStringLiteral("Return"));
    };

    // Download All on the page row starts the five.
    for (int i = 1; i <= 5; ++i) {
        const QByteArray path = QStringLiteral("/five/harbour-film-number-%1.mp4").arg(i).toUtf8();
        ASSERT_TRUE(waitUntil([&] { return requestsFor(path, "HEAD") > 0; }, 60000)) << qPrintable(app.log());
    }
    QList<int> five;
    ASSERT_TRUE(waitUntil(
        [&] {
            five = rows(QStringLiteral("menu-start-five-listed"));
            return five.size() == 6;
        },
        30000))
        << five.size() << " rows";
    ASSERT_TRUE(waitUntil(
        [&] {
            int asked = 0;
            for (int i = 1; i <= 5; ++i)
                asked += requestsFor(QStringLiteral("/five/harbour-film-number-%1.mp4").arg(i).toUtf8()) > 0 ? 1 : 0;
            if (asked == 5)
                return true;
            if (asked == 0) {
                moveTo(818, five.first());
                desktop.xdotool({ QStringLiteral("click"), QStringLiteral("1") });
            }
            return false;
        },
        30000))
        << qPrintable(app.log());

    // On another page, the sixth from its row's menu: it waits in the list, queued.
    desktop.typeAddress(server.url(QStringLiteral("/one")).toString());
    ASSERT_TRUE(waitUntil([&] { return requestsFor("/one/the-night-ferry-crossing.mp4", "HEAD") > 0; }, 60000))
        << qPrintable(app.log());
    QList<int> one;
    ASSERT_TRUE(waitUntil(
        [&] {
            one = rows(QStringLiteral("menu-start-one-listed"));
            return one.size() == 2;
        },
        30000))
        << one.size() << " rows";
    contextMenuFirstItem(one.at(1));
    auto storedStateOfSixth = [&] {
        for (const QVariant& entry : stored(app, RWUserDefaults::kDownloadsListKey).toList()) {
            const QVariantMap record = entry.toMap();
            if (record.value(QStringLiteral("ResourceURL")).toString().endsWith(QLatin1String("ferry-crossing.mp4")))
                return record.value(QStringLiteral("CurrentStateForDownloadItem")).toInt();
        }
        return -1;
    };
    ASSERT_TRUE(waitUntil([&] { return storedStateOfSixth() == DownloadItemStateQueued; }, 30000))
        << "stored state " << storedStateOfSixth() << "; a download queued outside the list never starts";
    EXPECT_EQ(*sixthGets, 0);

    // One of the five ends: the sixth takes its slot.
    release->set_value();
    ASSERT_TRUE(waitUntil([&] { return *sixthGets == 1; }, 60000)) << qPrintable(app.log());
    // Suspended and resumed from its menu, it comes back for the rest and ends whole.
    ASSERT_TRUE(waitUntil([&] { return storedStateOfSixth() == DownloadItemStateDownloading; }, 30000));
    contextMenuFirstItem(one.at(1));
    ASSERT_TRUE(waitUntil([&] { return storedStateOfSixth() == DownloadItemStateSuspended; }, 30000))
        << "stored state " << storedStateOfSixth();
    contextMenuFirstItem(one.at(1));
    QString saved;
    ASSERT_TRUE(waitUntil(
        [&] {
            saved = finishedFile(app, QStringLiteral("*.mp4"), sixth);
            return !saved.isEmpty();
        },
        60000))
        << qPrintable(app.log());
    EXPECT_EQ(*sixthGets, 2) << "one request, then one resume from where it stopped";
    desktop.screenshot(QStringLiteral("menu-start-finished"));
}

// The browser mode's four filters sit in the middle of their bar, not at its left end.
TEST_F(EndToEnd, TheBrowserModesFiltersSitInTheMiddleOfTheirBar)
{
    server.route("/clip",
        Reply::ok("<html><head><title>One clip</title></head><body>"
                  "<video preload='none' src='/clip/harbour-at-dawn.mp4'></video></body></html>",
            "text/html"));
    server.route("/clip/harbour-at-dawn.mp4", Reply::ok(QByteArray(4096, 'c'), "video/mp4"));
    RunningApp app(desktop);
    ASSERT_TRUE(app.start({ QStringLiteral("reelwright://") + server.url(QStringLiteral("/clip")).toString() }));
    QPoint origin;
    QList<int> rows;
    ASSERT_TRUE(waitUntil(
        [&] {
            origin = windowOrigin();
            rows = outlineRows(origin, QStringLiteral("filters-in-the-middle"));
            return rows.size() >= 2;
        },
        60000))
        << rows.size() << " rows; " << qPrintable(app.log());
    // The page row and its video are the last two bands (filters at the left end would make a band above them);
    // the bar lies above the column titles, which lie above the page row. The window is 1000 wide.
    const int pageRow = rows.at(rows.size() - 2);
    const QImage screen(desktop.screenshot(QStringLiteral("filters-in-the-middle")));
    int first = -1;
    int last = -1;
    for (int y = origin.y() + pageRow - 60; y < origin.y() + pageRow - 32; ++y) {
        for (int x = origin.x(); x < origin.x() + 1000; ++x) {
            if (screen.pixelColor(x, y).lightness() < 110) {
                first = first < 0 ? x : std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    ASSERT_GE(first, 0) << "no filters drawn";
    const int before = first - origin.x();
    const int after = origin.x() + 999 - last;
    EXPECT_LT(std::abs(before - after), 40) << before << " before the filters, " << after << " after them";
}

// A page whose script moves to an anchor once it has loaded stays the page it was: nothing asks the server about it
// again, and the video it showed stays listed, so Download All still fetches it.
TEST_F(EndToEnd, APageMovingToAnAnchorKeepsItsVideoListed)
{
    const QByteArray clip = randomBytes(6000, 21);
    server.route("/anchored",
        Reply::ok("<html><head><title>Anchored</title></head><body><video src='/clip.mp4'></video>"
                  "<h2 id='later'>Later</h2><script>window.addEventListener('load', function () {"
                  " setTimeout(function () { location.hash = 'later'; new Image().src = '/moved'; }, 200); });"
                  "</script></body></html>",
            "text/html"));
    server.route("/moved", Reply::ok(QByteArray(), "image/gif"));
    server.route("/clip.mp4", Reply::ok(clip, "video/mp4"));
    RunningApp app(desktop);
    ASSERT_TRUE(app.start({ QStringLiteral("reelwright://") + server.url(QStringLiteral("/anchored")).toString() }));
    ASSERT_TRUE(waitUntil([&] { return requestsFor("/moved") > 0 && requestsFor("/clip.mp4", "HEAD") > 0; }, 60000))
        << qPrintable(app.log());
    const QPoint origin = windowOrigin();
    ASSERT_FALSE(origin.isNull());

    // The buttons of the list's rows, found on the screen by their dark titles in the action column, top down: the
    // page's Download All, then the video's Download.
    auto buttonRows = [&] {
        QList<int> rows;
        const QImage screen(desktop.screenshot(QStringLiteral("anchored-page-listed")));
        int top = -1;
        for (int y = origin.y() + 400; y < screen.height(); ++y) {
            bool dark = false;
            for (int x = origin.x() + 790; x < origin.x() + 860 && !dark; ++x)
                dark = qGray(screen.pixel(x, y)) < 120;
            if (dark && top < 0)
                top = y;
            if (!dark && top >= 0) {
                rows.append((top + y) / 2 - origin.y());
                top = -1;
            }
        }
        return rows;
    };
    QList<int> rows;
    ASSERT_TRUE(waitUntil(
        [&] {
            rows = buttonRows();
            return rows.size() >= 2;
        },
        30000))
        << "the video is no longer listed";
    const QPoint download = origin + QPoint(818, rows.at(1));
    ASSERT_TRUE(waitUntil(
        [&] {
            if (requestsFor("/clip.mp4") > 1)
                return true;
            desktop.xdotool({ QStringLiteral("mousemove"), QString::number(download.x() - 1),
                QString::number(download.y()), QStringLiteral("mousemove"), QString::number(download.x()),
                QString::number(download.y()), QStringLiteral("click"), QStringLiteral("1") });
            return false;
        },
        30000))
        << qPrintable(app.log());
    QString saved;
    ASSERT_TRUE(waitUntil(
        [&] {
            saved = finishedFile(app, QStringLiteral("*.mp4"), clip);
            return !saved.isEmpty();
        },
        30000))
        << qPrintable(saved) << qPrintable(app.log());
    // The page was asked about when it came (by the window before opening it, by the list for its size); the move to
    // its anchor asked nothing more.
    EXPECT_EQ(requestsFor("/anchored", "HEAD"), 2);
    EXPECT_EQ(requestsFor("/anchored"), 1);
}

// A page whose script names another address of its own through the history API (a one-page site's route) is on
// that address now: it enters the history as it is, and Back leads from it to the page as it was opened.
TEST_F(EndToEnd, BackLeadsFromAScriptsRouteToThePageItLeft)
{
    server.route("/routed",
        Reply::ok("<html><head><title>Routed</title></head><body><video preload='none' src='/routed.mp4'></video>"
                  "<script>window.addEventListener('load', function () { setTimeout(function () {"
                  " history.pushState({}, '', '/routed/chapter-two'); new Image().src = '/pushed'; }, 200); });"
                  "</script></body></html>",
            "text/html"));
    server.route("/pushed", Reply::ok(QByteArray(), "image/gif"));
    server.route("/routed.mp4", Reply::ok(QByteArray(3000, 'r'), "video/mp4"));
    RunningApp app(desktop);
    ASSERT_TRUE(app.start());
    desktop.typeAddress(server.url(QStringLiteral("/routed")).toString());
    ASSERT_TRUE(waitUntil([&] { return requestsFor("/pushed") > 0; }, 60000)) << qPrintable(app.log());
    const QString routed = server.url(QStringLiteral("/routed/chapter-two")).toString();
    ASSERT_TRUE(
        waitUntil([&] { return storedUrls(app, RWUserDefaults::kRecentlyVisitedListKey).value(0) == routed; }, 30000))
        << qPrintable(storedUrls(app, RWUserDefaults::kRecentlyVisitedListKey).join(QLatin1Char(' ')));

    // The toolbar's Back, clicked: the page is asked for again.
    const QString window = desktop.waitForWindow(QStringLiteral("^Reelwright$"));
    desktop.xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), window });
    desktop.xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("16"),
        QStringLiteral("34") });
    desktop.screenshot(QStringLiteral("route-back-button"));
    desktop.xdotool({ QStringLiteral("click"), QStringLiteral("1") });
    ASSERT_TRUE(waitUntil([&] { return requestsFor("/routed") == 2; }, 30000))
        << "Back stayed off; " << qPrintable(app.log());
}

// Typing into a page's field is not the user asking for files: the files the page makes on every key raise no
// alert. A click that makes three raises one.
TEST_F(EndToEnd, TypingIntoAPageRaisesNoAlertAndAClickOne)
{
    server.route("/typing",
        Reply::ok(R"(<html><head><title>Typing</title></head><body style="margin:0">
<input id="field" autofocus style="display:block;width:100%;height:60px">
<button id="many" style="display:block;width:100%;height:300px">make three</button>
<script>
function offerMade(name) {
  var a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob(['x'], {type: 'text/plain'}));
  a.download = name; document.body.appendChild(a); a.click();
}
var field = document.getElementById('field');
field.addEventListener('focus', function () { new Image().src = '/focused?' + Date.now(); });
field.addEventListener('keydown', function () { offerMade('typed.txt'); new Image().src = '/typed?' + Date.now(); });
document.getElementById('many').addEventListener('click', function () {
  ['one.txt', 'two.txt', 'three.txt'].forEach(function (name, i) {
    setTimeout(function () { offerMade(name); }, 150 * i);
  });
  setTimeout(function () { new Image().src = '/made'; }, 600);
});
</script></body></html>)",
            "text/html"));
    for (const char* path : { "/focused", "/typed", "/made" })
        server.route(path, Reply::ok(QByteArray(), "image/gif"));
    auto seen = [&](const QByteArray& prefix) {
        int count = 0;
        for (const Request& request : server.requests())
            count += request.path.startsWith(prefix) ? 1 : 0;
        return count;
    };
    RunningApp app(desktop);
    ASSERT_TRUE(app.start({ QStringLiteral("reelwright://") + server.url(QStringLiteral("/typing")).toString() }));
    const QString window = desktop.waitForWindow(QStringLiteral("^Reelwright$"));
    desktop.xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), window });
    // The keyboard goes into the page without a click: Tab, one press at a time, until its field has the focus.
    for (int press = 0; press < 20 && seen("/focused") == 0; ++press) {
        key(QStringLiteral("Tab"));
        waitUntil([&] { return seen("/focused") > 0; }, 3000);
    }
    ASSERT_GT(seen("/focused"), 0) << qPrintable(app.log());
    desktop.xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), QStringLiteral("abc") });
    ASSERT_TRUE(waitUntil([&] { return seen("/typed") >= 3; }, 30000)) << qPrintable(app.log());

    // The click reaches the page (no alert stands in its way) and its three files raise one alert. The window as it
    // is now.
    const QPoint origin = windowOrigin();
    ASSERT_FALSE(origin.isNull());
    const QPoint button = origin + QPoint(400, 250);
    ASSERT_TRUE(waitUntil(
        [&] {
            if (seen("/made") > 0)
                return true;
            desktop.xdotool({ QStringLiteral("mousemove"), QString::number(button.x() - 1), QString::number(button.y()),
                QStringLiteral("mousemove"), QString::number(button.x()), QString::number(button.y()),
                QStringLiteral("click"), QStringLiteral("1") });
            return false;
        },
        30000))
        << qPrintable(app.log());
    ASSERT_TRUE(waitUntil([&] { return desktop.visibleWindowsTitled(QStringLiteral("^Reelwright$")) == 2; }, 30000))
        << qPrintable(app.log());
    desktop.screenshot(QStringLiteral("one-alert-for-a-click"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return desktop.visibleWindowsTitled(QStringLiteral("^Reelwright$")) == 1; }, 30000));

    // A click into the field to type there, and typing right after it: the keys are the user's typing, not the
    // click, so the files they make raise no alert, and the next click on the button still reaches the page.
    const int typedBefore = seen("/typed");
    const QPoint field = button - QPoint(0, 165); // the middle of the field, at the top of the page
    desktop.xdotool({ QStringLiteral("mousemove"), QString::number(field.x() - 1), QString::number(field.y()),
        QStringLiteral("mousemove"), QString::number(field.x()), QString::number(field.y()), QStringLiteral("click"),
        QStringLiteral("1") });
    desktop.xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("xyz") });
    ASSERT_TRUE(waitUntil([&] { return seen("/typed") > typedBefore; }, 30000)) << qPrintable(app.log());
    EXPECT_FALSE(waitUntil([&] { return desktop.visibleWindowsTitled(QStringLiteral("^Reelwright$")) == 2; }, 3000))
        << "an alert for a file made while the user typed";
    desktop.screenshot(QStringLiteral("typing-after-a-click"));
    EXPECT_EQ(seen("/typed"), typedBefore + 3) << "every key reached the field";
}

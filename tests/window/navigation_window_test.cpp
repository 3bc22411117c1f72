// Back, forward, home and bookmarks in the real window, offscreen; the bookmark list and the start view; the
// capture module the web view comes from.
#include "../fetchcore/FirstSiteFixtures.h"
#include "capture/AdvancedModeViewController.h"
#include "fetchcore/FetchSession.h"
#include "fetchcore/FetchcoreHelper.h"
#include "model/DownloadRootItem.h"
#include "model/ListOfProcessedURLs.h"
#include "model/RWUserDefaults.h"
#include "platform/Alerts.h"
#include "platform/HostMap.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "support/FakeAlerts.h"
#include "support/Gate.h"
#include "support/PrintQString.h"
#include "support/TestHttpServer.h"
#include "support/Wait.h"
#include "window/AdvancedModeModule.h"
#include "window/AdvancedModeView.h"
#include "window/Bookmarks.h"
#include "window/LinkRouter.h"
#include "window/MainToolbar.h"
#include "window/MainWindowController.h"
#include "window/StartViewController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace rw;
using rw::test::Gate;
using rw::test::Reply;
using rw::test::ScriptedAlerts;
using rw::test::TestHttpServer;
using rw::test::waitUntil;
using ::testing::ElementsAre;

namespace {

QStringList menuTitles(const QMenu* menu)
{
    QStringList titles;
    for (const QAction* action : menu->actions())
        titles << action->text();
    return titles;
}

QVariantMap bookmark(const QString& title, const QString& url)
{
    return { { Bookmarks::kTitleKey, title }, { Bookmarks::kUrlKey, url } };
}

QString page(const QString& name)
{
    return QStringLiteral("http://example.org/") + name;
}

class NavigationWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        RWUserDefaults::useStore(store.get());
        RWUserDefaults::setWelcomeScreenWasShown(true);
        Alerts::install(alerts);
        // Small pages of our own, each titled "Page <name>"; "b" links to "d".
        ASSERT_TRUE(server.start());
        for (const char* name : { "a", "b", "c", "d", "video" }) {
            const QByteArray link = QByteArray(name) == "b" ? "<a id='next' href='/d'>next</a>" : "";
            server.route(QByteArray("/") + name,
                Reply::ok("<html><head><title>Page " + QByteArray(name) + "</title></head><body><p>" + QByteArray(name)
                        + "</p>" + link + "</body></html>",
                    "text/html; charset=utf-8"));
        }
    }
    void TearDown() override
    {
        for (Gate& gate : gates)
            gate.release();
        HostMap::setForTesting(QString());
        fetchcore::FetchSession::setHostMapForTesting(QString());
        controller.reset();
        ListOfProcessedURLs::sharedInstance().listOfPagesURLs.clear();
        Alerts::install(nullptr);
        RWUserDefaults::useStore(nullptr);
    }

    QString served(const char* name) const { return server.url(QStringLiteral("/") + QLatin1String(name)).toString(); }

    int gets(const QByteArray& target) const
    {
        int count = 0;
        for (const auto& request : server.requests())
            count += request.method == "GET" && request.path == target;
        return count;
    }

    // Requests of any method.
    int requestsFor(const QByteArray& target) const
    {
        int count = 0;
        for (const auto& request : server.requests())
            count += request.path == target;
        return count;
    }

    // The first site's watch page of a video, served here (held until the gate opens, when one is given); its
    // address as the person types it.
    QString firstSiteVideo(const QString& id, Gate* gate = nullptr)
    {
        // The site's pages are read by the link library, which the program starts at launch.
        if (!FetchcoreHelper::isGloballyInitialized())
            FetchcoreHelper::globalInitialization();
        const QString map = QStringLiteral("www.youtube.com=%1,i.ytimg.com=%1").arg(server.hostMapTarget());
        HostMap::setForTesting(map);
        fetchcore::FetchSession::setHostMapForTesting(map);
        const QJsonArray formats { rw::fetchcore::test::progressiveFormat(
            18, server.url(QStringLiteral("/media/") + id + QStringLiteral(".mp4")).toString(), 360, 4000) };
        const QByteArray page = rw::fetchcore::test::watchPage(
            rw::fetchcore::test::playerResponse(id, QStringLiteral("Video ") + id, formats));
        server.route("/watch?v=" + id.toLatin1(), [page, gate](const rw::test::Request&) {
            if (gate)
                gate->wait();
            return Reply::ok(page, "text/html");
        });
        return QStringLiteral("https://www.youtube.com/watch?v=") + id;
    }

    // The one-video view shows the page of this address, its search over.
    bool videoShown(const QString& address)
    {
        const bool shown = waitUntil(
            [&] {
                return controller->currentViewType() == ViewTypeOneVideo
                    && controller->router().addressOnScreen == address && !controller->toolbar()->spinnerVisible();
            },
            20000);
        EXPECT_TRUE(shown) << qPrintable(address);
        return shown;
    }

    MainWindowController& open(QVariantList* bookmarks = nullptr)
    {
        controller = std::make_unique<MainWindowController>();
        controller->bookmarks().useList(bookmarks);
        controller->router().sendStatisticsEvent = nullptr;
        controller->customizeAppearance();
        controller->window()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
        return *controller;
    }

    // Waits until the web view shows the page and the window has put it, titled, on top of the history.
    bool waitForPage(const char* name)
    {
        const QString address = served(name);
        const QString title = QStringLiteral("Page ") + QLatin1String(name);
        const bool shown = waitUntil(
            [&] {
                const auto top = controller->history().topOfBackList();
                return controller->currentViewType() == ViewTypeAdvanced && top && top->url == address
                    && top->title == title;
            },
            20000);
        EXPECT_TRUE(shown) << qPrintable(address);
        return shown;
    }

    void typeAndWait(const char* name)
    {
        controller->setAddressFieldText(served(name));
        controller->textfieldUrlInputAction();
        ASSERT_TRUE(waitForPage(name));
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> store;
    std::shared_ptr<ScriptedAlerts> alerts = std::make_shared<ScriptedAlerts>();
    // What a test holds its server's answers on. They outlive the server, and are let go before it stops, so a
    // request that comes after the test's end never waits on what is gone.
    Gate gates[4];
    TestHttpServer server;
    std::unique_ptr<MainWindowController> controller;
};

TEST_F(NavigationWindowTest, BackForwardAndHomeWalkTheVisitedPages)
{
    MainWindowController& window = open();
    MainToolbar* toolbar = window.toolbar();
    EXPECT_FALSE(toolbar->btnBackward->isEnabled());
    EXPECT_FALSE(toolbar->btnForward->isEnabled());
    for (const char* name : { "a", "b", "c" })
        typeAndWait(name);
    EXPECT_TRUE(toolbar->btnBackward->isEnabled());
    // The held menu lists the older pages by their titles, not the one on screen.
    EXPECT_THAT(menuTitles(toolbar->menuBackwardList), ElementsAre("Page b", "Page a", "Start page"));

    // Each step shows its page again before the next one: the page re-enters the history when it has loaded.
    toolbar->btnBackward->click();
    EXPECT_EQ(window.addressFieldText(), served("b"));
    ASSERT_TRUE(waitForPage("b"));
    toolbar->btnBackward->click();
    ASSERT_TRUE(waitForPage("a"));
    EXPECT_EQ(window.addressFieldText(), served("a"));
    EXPECT_THAT(menuTitles(toolbar->menuForwardList), ElementsAre("Page b", "Page c"));
    toolbar->btnForward->click();
    ASSERT_TRUE(waitForPage("b"));
    EXPECT_TRUE(toolbar->btnForward->isEnabled());
    EXPECT_THAT(menuTitles(toolbar->menuBackwardList), ElementsAre("Page a", "Start page"));

    // The forward menu's first item is one step ahead.
    ASSERT_FALSE(toolbar->menuForwardList->isEmpty());
    toolbar->menuForwardList->actions().first()->trigger();
    ASSERT_TRUE(waitForPage("c"));
    EXPECT_FALSE(toolbar->btnForward->isEnabled());

    // Choosing the start entry from the held menu leaves every page ahead.
    ASSERT_FALSE(toolbar->menuBackwardList->isEmpty());
    toolbar->menuBackwardList->actions().last()->trigger();
    EXPECT_EQ(window.currentViewType(), ViewTypeStart);
    EXPECT_FALSE(toolbar->btnBackward->isEnabled());
    EXPECT_TRUE(toolbar->btnForward->isEnabled());
    EXPECT_THAT(menuTitles(toolbar->menuForwardList), ElementsAre("Page a", "Page b", "Page c"));

    toolbar->btnForward->click();
    EXPECT_EQ(window.addressFieldText(), served("a"));
    ASSERT_TRUE(waitForPage("a"));
    EXPECT_THAT(menuTitles(toolbar->menuForwardList), ElementsAre("Page b", "Page c"));

    // A typed page after going back: the pages ahead are forgotten once it has arrived.
    typeAndWait("d");
    EXPECT_FALSE(toolbar->btnForward->isEnabled());
    EXPECT_TRUE(toolbar->menuForwardList->isEmpty());
    EXPECT_THAT(menuTitles(toolbar->menuBackwardList), ElementsAre("Page a", "Start page"));

    toolbar->btnHome->click();
    EXPECT_EQ(window.currentViewType(), ViewTypeStart);
    EXPECT_THAT(menuTitles(toolbar->menuForwardList), ElementsAre("Page a", "Page d"));
}

// A request that fails before a page of its own is shown leaves the window as it was: the page on screen with its
// address, Back and Forward. Only a page that is shown forgets the pages ahead.
TEST_F(NavigationWindowTest, AFailedRequestLeavesTheWindowAsItWas)
{
    MainWindowController& window = open();
    MainToolbar* toolbar = window.toolbar();
    for (const char* name : { "a", "b", "c" })
        typeAndWait(name);
    toolbar->btnBackward->click();
    ASSERT_TRUE(waitForPage("b"));
    ASSERT_THAT(menuTitles(toolbar->menuForwardList), ElementsAre("Page c"));

    // No such host, and a port nobody listens on: each is told about, and page b stays.
    TestHttpServer closed;
    ASSERT_TRUE(closed.start());
    const QString refusedPort = closed.url(QStringLiteral("/")).toString();
    closed.stop();
    qsizetype asked = 0;
    const auto failed = [&] { return waitUntil([&] { return alerts->asked.size() == asked + 1; }, 30000); };
    const auto windowAsItWas = [&] {
        EXPECT_EQ(window.currentViewType(), ViewTypeAdvanced);
        EXPECT_TRUE(toolbar->btnBackward->isEnabled());
        EXPECT_TRUE(toolbar->btnForward->isEnabled());
        EXPECT_THAT(menuTitles(toolbar->menuBackwardList), ElementsAre("Page a", "Start page"));
        EXPECT_THAT(menuTitles(toolbar->menuForwardList), ElementsAre("Page c"));
    };
    for (const QString& address : { QStringLiteral("http://nowhere.invalid/page?token=1"), refusedPort }) {
        SCOPED_TRACE(qPrintable(address));
        for (int attempt = 0; attempt < 2; ++attempt) {
            window.setAddressFieldText(address);
            window.textfieldUrlInputAction();
            ASSERT_TRUE(failed());
            EXPECT_EQ(alerts->asked.last().message, "This page can't be reached");
            ++asked;
            windowAsItWas();
            // The address stays for Return to ask again.
            EXPECT_EQ(window.addressFieldText(), address);
        }
        // Escape gives the field back to the page on screen, with its star.
        toolbar->txtUrl->setFocus();
        QTest::keyClick(toolbar->txtUrl, Qt::Key_Escape);
        EXPECT_EQ(window.addressFieldText(), served("b"));
        EXPECT_TRUE(waitUntil([&] { return toolbar->btnBookmark->isVisible(); }));
    }
    // Nothing of the failed addresses entered the history.
    for (const QVariant& entry : RWUserDefaults::recentlyVisitedList().value_or(QVariantList()))
        EXPECT_FALSE(entry.toMap().value(QStringLiteral("url")).toString().contains(QLatin1String("nowhere")));

    // Back and Forward go on from the page on screen.
    toolbar->btnBackward->click();
    ASSERT_TRUE(waitForPage("a"));
    EXPECT_THAT(menuTitles(toolbar->menuForwardList), ElementsAre("Page b", "Page c"));
    toolbar->btnForward->click();
    ASSERT_TRUE(waitForPage("b"));

    // A page that fails after Home leaves the start view and the pages ahead for Forward.
    toolbar->btnHome->click();
    ASSERT_THAT(menuTitles(toolbar->menuForwardList), ElementsAre("Page a", "Page b", "Page c"));
    window.openBookmark(QStringLiteral("http://nowhere.invalid/page?token=1"));
    ASSERT_TRUE(failed());
    ++asked;
    EXPECT_EQ(window.currentViewType(), ViewTypeStart);
    EXPECT_FALSE(toolbar->btnBackward->isEnabled());
    EXPECT_TRUE(toolbar->btnForward->isEnabled());
    EXPECT_THAT(menuTitles(toolbar->menuForwardList), ElementsAre("Page a", "Page b", "Page c"));
    toolbar->btnForward->click();
    ASSERT_TRUE(waitForPage("a"));

    // A refused scheme puts the page's address back and keeps both ways open.
    window.setAddressFieldText(QStringLiteral("ftp://example.org/file"));
    window.textfieldUrlInputAction();
    ASSERT_TRUE(failed());
    ++asked;
    EXPECT_EQ(window.currentViewType(), ViewTypeAdvanced);
    EXPECT_EQ(window.addressFieldText(), served("a"));
    EXPECT_TRUE(toolbar->btnBackward->isEnabled());
    EXPECT_THAT(menuTitles(toolbar->menuForwardList), ElementsAre("Page b", "Page c"));

    // Without a network nothing loads, and the history is untouched too.
    Reachability::setForcedOfflineForTesting(true);
    const auto online = qScopeGuard([] { Reachability::setForcedOfflineForTesting(false); });
    window.setAddressFieldText(served("d"));
    window.textfieldUrlInputAction();
    ASSERT_TRUE(failed());
    ++asked;
    Reachability::setForcedOfflineForTesting(false);
    EXPECT_EQ(window.currentViewType(), ViewTypeAdvanced);
    EXPECT_TRUE(toolbar->btnBackward->isEnabled());
    EXPECT_TRUE(toolbar->btnForward->isEnabled());
    EXPECT_THAT(menuTitles(toolbar->menuForwardList), ElementsAre("Page b", "Page c"));

    // The next page shown forgets the pages ahead.
    typeAndWait("d");
    EXPECT_TRUE(toolbar->menuForwardList->isEmpty());
    EXPECT_THAT(menuTitles(toolbar->menuBackwardList), ElementsAre("Page a", "Start page"));
}

// A server that answers the reachability probe but drops the page's own request gives no page: the window says it
// can't be reached, as for a server that does not answer at all, and keeps the page on screen (the web view
// included, with no error page of the engine's), its address, star, history and Forward; Reload, Back and Forward go
// on from there. From the start view the start view stays.
TEST_F(NavigationWindowTest, APageWhoseServerDropsItLeavesTheWindowAsItWas)
{
    const auto dropsThePage = [](const rw::test::Request& request) {
        Reply reply = Reply::ok("<html><head><title>Dropped</title></head><body>never</body></html>", "text/html");
        reply.closeWithoutAnswer = request.method == "GET";
        return reply;
    };
    server.route("/dropped", dropsThePage);
    server.route("/dropped/", dropsThePage);
    MainWindowController& window = open();
    MainToolbar* toolbar = window.toolbar();
    for (const char* name : { "a", "b", "c" })
        typeAndWait(name);
    toolbar->btnBackward->click();
    ASSERT_TRUE(waitForPage("b"));
    auto* view = qobject_cast<AdvancedModeViewController*>(window.currentView());
    ASSERT_NE(view, nullptr);

    qsizetype asked = alerts->asked.size();
    for (const char* name : { "dropped", "dropped/" }) {
        SCOPED_TRACE(name);
        const QString address = served(name);
        window.setAddressFieldText(address);
        window.textfieldUrlInputAction();
        ASSERT_TRUE(waitUntil([&] { return alerts->asked.size() == asked + 1; }, 30000));
        ++asked;
        EXPECT_EQ(alerts->asked.last().message, "This page can't be reached");
        EXPECT_GE(gets("/" + QByteArray(name)), 1);
        EXPECT_EQ(window.currentViewType(), ViewTypeAdvanced);
        EXPECT_EQ(window.currentView(), view);
        EXPECT_EQ(view->webView->url().toString(), served("b"));
        EXPECT_FALSE(toolbar->spinnerVisible());
        EXPECT_EQ(window.addressFieldText(), address);
        EXPECT_EQ(window.router().addressOnScreen, served("b"));
        EXPECT_TRUE(toolbar->btnBackward->isEnabled());
        EXPECT_TRUE(toolbar->btnForward->isEnabled());
        EXPECT_THAT(menuTitles(toolbar->menuBackwardList), ElementsAre("Page a", "Start page"));
        EXPECT_THAT(menuTitles(toolbar->menuForwardList), ElementsAre("Page c"));
        EXPECT_EQ(window.history().topOfBackList()->url, served("b"));
        // Escape gives the field back to the page on screen, with its star.
        toolbar->txtUrl->setFocus();
        QTest::keyClick(toolbar->txtUrl, Qt::Key_Escape);
        EXPECT_EQ(window.addressFieldText(), served("b"));
        EXPECT_TRUE(waitUntil([&] { return toolbar->btnBookmark->isVisible(); }));
    }
    // A link of the page to it is told about the same way, and leaves the pages ahead.
    view->webView->page()->runJavaScript(QStringLiteral("var link = document.createElement('a'); link.href = "
                                                        "'/dropped'; document.body.appendChild(link); link.click()"));
    ASSERT_TRUE(waitUntil([&] { return alerts->asked.size() == asked + 1; }, 30000));
    ++asked;
    EXPECT_EQ(view->webView->url().toString(), served("b"));
    const auto renameKeepsForward = [&](const QString& title) {
        view->webView->page()->runJavaScript(QStringLiteral("document.title = '%1'").arg(title));
        ASSERT_TRUE(waitUntil([&] { return window.history().topOfBackList()->title == title; }));
        EXPECT_THAT(menuTitles(toolbar->menuForwardList), ElementsAre("Page c"));
    };
    renameKeepsForward(QStringLiteral("Page b renamed"));
    for (const QVariant& entry : RWUserDefaults::recentlyVisitedList().value_or(QVariantList()))
        EXPECT_FALSE(entry.toMap().value(QStringLiteral("url")).toString().contains(QLatin1String("dropped")));

    // Reload is page b's, and a title page b gives itself after it keeps Forward too.
    const int shownB = gets("/b");
    window.menuReload();
    ASSERT_TRUE(waitUntil([&] { return gets("/b") > shownB && !toolbar->spinnerVisible(); }, 20000));
    renameKeepsForward(QStringLiteral("Page b reloaded"));
    toolbar->btnForward->click();
    ASSERT_TRUE(waitForPage("c"));
    toolbar->btnBackward->click();
    ASSERT_TRUE(waitUntil([&] { return window.router().addressOnScreen == served("b"); }, 20000));

    // From the start view the web view is never left on screen empty.
    toolbar->btnHome->click();
    window.setAddressFieldText(served("dropped"));
    window.textfieldUrlInputAction();
    ASSERT_TRUE(waitUntil([&] { return alerts->asked.size() == asked + 1; }, 30000));
    EXPECT_EQ(window.currentViewType(), ViewTypeStart);
    EXPECT_FALSE(toolbar->spinnerVisible());
    EXPECT_FALSE(toolbar->btnBackward->isEnabled());
    EXPECT_TRUE(toolbar->btnForward->isEnabled());
    toolbar->btnForward->click();
    ASSERT_TRUE(waitForPage("a"));

    // From the one-video view (its link to the web view) the video stays on screen.
    const QString video = firstSiteVideo(QStringLiteral("dropped_001"));
    window.setAddressFieldText(video);
    window.textfieldUrlInputAction();
    ASSERT_TRUE(videoShown(video));
    window.openInAdvancedMode(served("dropped"));
    ASSERT_TRUE(waitUntil([&] { return alerts->asked.size() == asked + 2; }, 30000));
    EXPECT_EQ(window.currentViewType(), ViewTypeOneVideo);
    EXPECT_EQ(window.router().addressOnScreen, video);
    EXPECT_FALSE(toolbar->spinnerVisible());
    toolbar->btnBackward->click();
    ASSERT_TRUE(waitForPage("a"));
}

// The end of a web view's load answers the request it was for: one that ends after the person has asked for another
// page neither alerts nor ends the loading of that page, which then comes as asked.
TEST_F(NavigationWindowTest, AWebLoadEndingForALeftRequestLeavesTheNextAlone)
{
    MainWindowController& window = open();
    MainToolbar* toolbar = window.toolbar();
    typeAndWait("a");
    for (const bool fails : { true, false }) {
        SCOPED_TRACE(fails ? "the left page fails" : "the left page comes");
        Gate& pageGate = gates[fails ? 0 : 2];
        Gate& probeGate = gates[fails ? 1 : 3];
        const QByteArray held = fails ? "/heldFails" : "/heldComes";
        const QByteArray next = fails ? "/nextAfterFail" : "/nextAfterCome";
        server.route(held, [&, fails](const rw::test::Request& request) {
            if (request.method == "GET")
                pageGate.wait();
            Reply reply = Reply::ok("<html><head><title>Held</title></head><body>held</body></html>", "text/html");
            reply.closeWithoutAnswer = fails && request.method == "GET";
            return reply;
        });
        server.route(next, [&](const rw::test::Request& request) {
            if (request.method == "HEAD")
                probeGate.wait();
            return Reply::ok("<html><head><title>Next</title></head><body>next</body></html>", "text/html");
        });
        window.setAddressFieldText(server.url(QString::fromLatin1(held)).toString());
        window.textfieldUrlInputAction();
        ASSERT_TRUE(waitUntil([&] { return server.requestCount(held) == 1; }, 20000));
        const QString nextAddress = server.url(QString::fromLatin1(next)).toString();
        window.setAddressFieldText(nextAddress);
        window.textfieldUrlInputAction();
        ASSERT_TRUE(waitUntil([&] { return server.requestCount(next, "HEAD") == 1; }, 20000));
        const qsizetype asked = alerts->asked.size();
        pageGate.release();
        if (fails) {
            EXPECT_FALSE(waitUntil([&] { return alerts->asked.size() > asked; }, 3000));
        } else {
            ASSERT_TRUE(waitUntil([&] { return window.history().topOfBackList()->title == "Held"; }, 20000));
            auto* view = qobject_cast<AdvancedModeViewController*>(window.currentView());
            ASSERT_NE(view, nullptr);
            ASSERT_TRUE(waitUntil([&] { return !view->webView->page()->isLoading(); }, 20000));
        }
        // The next page is still on its way, named in the field.
        EXPECT_EQ(window.addressFieldText(), nextAddress);
        EXPECT_TRUE(toolbar->spinnerVisible());
        EXPECT_FALSE(toolbar->btnBookmark->isVisible());
        probeGate.release();
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto top = window.history().topOfBackList();
                return top && top->url == nextAddress && top->title == "Next" && !toolbar->spinnerVisible();
            },
            20000));
        EXPECT_EQ(alerts->asked.size(), asked);
        EXPECT_EQ(window.addressFieldText(), nextAddress);
        EXPECT_TRUE(toolbar->btnBookmark->isVisible());
    }
}

// Every navigation supersedes a reachability probe still out: its late answer never loads that page over the
// view the person went to.
TEST_F(NavigationWindowTest, HomeOrBackWhileAnAddressIsAskedDropsItsAnswer)
{
    for (int i = 0; i < 2; ++i) {
        Gate* gate = &gates[i];
        server.route("/slow" + QByteArray::number(i), [gate](const rw::test::Request&) {
            gate->wait();
            return Reply::ok("<html><head><title>Slow</title></head><body>slow</body></html>", "text/html");
        });
    }
    const auto asked = [&](const QByteArray& method, const QByteArray& path) {
        int count = 0;
        for (const auto& request : server.requests())
            count += request.method == method && request.path == path;
        return count;
    };
    MainWindowController& window = open();
    MainToolbar* toolbar = window.toolbar();
    typeAndWait("a");

    const struct
    {
        const char* name;
        std::function<void()> leave;
    } steps[] = {
        // The Back command (the toolbar's button waits for the request).
        { "back to the start entry", [&] { window.buttonOfNavigationBarClicked(0); } },
        { "home", [&] { toolbar->btnHome->click(); } },
    };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(steps[i].name);
        if (window.currentViewType() != ViewTypeAdvanced) {
            toolbar->btnForward->click();
            ASSERT_TRUE(waitForPage("a"));
        }
        const QByteArray path = "/slow" + QByteArray::number(i);
        window.setAddressFieldText(server.url(QString::fromLatin1(path)).toString());
        window.textfieldUrlInputAction();
        ASSERT_TRUE(waitUntil([&] { return asked("HEAD", path) == 1; }, 20000));
        steps[i].leave();
        ASSERT_EQ(window.currentViewType(), ViewTypeStart);
        gates[i].release();
        // The answer comes back within moments; it must not take the window anywhere.
        EXPECT_FALSE(
            waitUntil([&] { return window.currentViewType() != ViewTypeStart || asked("GET", path) > 0; }, 3000));
        EXPECT_TRUE(window.addressFieldText().isEmpty());
    }
}

// A typed address is asked for as typed: a folder's page keeps its "/", so what it names relatively stays inside
// the folder, and Reload asks for it the same way.
TEST_F(NavigationWindowTest, ATypedAddressIsAskedForWithItsTrailingSlash)
{
    server.route("/many/",
        Reply::ok("<html><head><title>Many</title></head><body><img src='pic.png'></body></html>", "text/html"));
    server.route("/many/pic.png", Reply::ok("picture", "image/png"));
    MainWindowController& window = open();
    const QString typed = served("many/");
    window.setAddressFieldText(typed);
    window.textfieldUrlInputAction();
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto top = window.history().topOfBackList();
            return gets("/many/pic.png") == 1 && top && top->title == QStringLiteral("Many");
        },
        20000));
    EXPECT_EQ(gets("/many/"), 1);
    EXPECT_EQ(gets("/pic.png"), 0);
    // The page's own row is asked about too (its size), at the address as typed; nothing at all asks for "/many".
    ASSERT_TRUE(waitUntil([&] { return server.requestCount("/many/", "HEAD") >= 2; }, 20000));
    EXPECT_EQ(requestsFor("/many"), 0);
    EXPECT_EQ(window.addressFieldText(), typed);
    EXPECT_EQ(window.history().topOfBackList()->url, typed);

    window.menuReload();
    ASSERT_TRUE(waitUntil([&] { return gets("/many/pic.png") == 2; }, 20000));
    EXPECT_EQ(gets("/many/"), 2);
    EXPECT_EQ(window.addressFieldText(), typed);

    // Back to the folder from another page, as the history keeps it.
    typeAndWait("a");
    window.toolbar()->btnBackward->click();
    ASSERT_TRUE(waitUntil([&] { return gets("/many/pic.png") == 3; }, 20000));
    EXPECT_EQ(gets("/many/"), 3);
    EXPECT_EQ(requestsFor("/many"), 0);
    EXPECT_EQ(window.addressFieldText(), typed);
}

// A video opened again with a place in it (a fragment), or without one, is the page already read: it is shown at
// once, without asking its site again; Reload reads it afresh.
TEST_F(NavigationWindowTest, AVideoOpenedAgainWithOrWithoutAFragmentIsShownAtOnce)
{
    const QString video = firstSiteVideo(QStringLiteral("fragment_01"));
    const QByteArray target = "/watch?v=fragment_01";
    MainWindowController& window = open();
    window.setAddressFieldText(video);
    window.textfieldUrlInputAction();
    if (!videoShown(video)) {
        for (const auto& request : server.requests())
            ADD_FAILURE() << request.method.constData() << " " << request.path.constData();
        return;
    }
    const int read = gets(target);
    ASSERT_GE(read, 1);

    for (const QString& again : { video + QStringLiteral("#t=30"), video, video + QStringLiteral("#t=30") }) {
        SCOPED_TRACE(qPrintable(again));
        window.setAddressFieldText(again);
        window.textfieldUrlInputAction();
        ASSERT_TRUE(videoShown(again));
        EXPECT_EQ(gets(target), read);
    }
    window.menuReload();
    ASSERT_TRUE(waitUntil([&] { return gets(target) > read; }, 20000));
    ASSERT_TRUE(videoShown(video + QStringLiteral("#t=30")));
}

// Home or Back while a video page is still being read: its answer, when it comes, is dropped. The window stays
// where the person went, and Reload and Forward go on from there.
TEST_F(NavigationWindowTest, HomeOrBackWhileAVideoPageIsReadDropsItsAnswer)
{
    const QString videos[] = { firstSiteVideo(QStringLiteral("heldVideo01"), &gates[0]),
        firstSiteVideo(QStringLiteral("heldVideo02"), &gates[1]) };
    MainWindowController& window = open();
    MainToolbar* toolbar = window.toolbar();
    typeAndWait("a");
    typeAndWait("b");

    // Home: the start view stays, with nothing of the video in the history.
    window.setAddressFieldText(videos[0]);
    window.textfieldUrlInputAction();
    ASSERT_TRUE(waitUntil([&] { return gets("/watch?v=heldVideo01") == 1; }, 20000));
    toolbar->btnHome->click();
    gates[0].release();
    EXPECT_FALSE(waitUntil([&] { return window.currentViewType() != ViewTypeStart; }, 3000));
    EXPECT_TRUE(window.addressFieldText().isEmpty());
    EXPECT_THAT(menuTitles(toolbar->menuForwardList), ElementsAre("Page a", "Page b"));
    window.menuReload();
    EXPECT_EQ(window.currentViewType(), ViewTypeStart);
    toolbar->btnForward->click();
    ASSERT_TRUE(waitForPage("a"));
    toolbar->btnForward->click();
    ASSERT_TRUE(waitForPage("b"));

    // Back: page a stays, and Forward still leads to b.
    window.setAddressFieldText(videos[1]);
    window.textfieldUrlInputAction();
    ASSERT_TRUE(waitUntil([&] { return gets("/watch?v=heldVideo02") == 1; }, 20000));
    window.buttonOfNavigationBarClicked(0);
    ASSERT_TRUE(waitForPage("a"));
    gates[1].release();
    EXPECT_FALSE(waitUntil([&] { return window.currentViewType() != ViewTypeAdvanced; }, 3000));
    EXPECT_EQ(window.addressFieldText(), served("a"));
    EXPECT_THAT(menuTitles(toolbar->menuForwardList), ElementsAre("Page b"));
    toolbar->btnForward->click();
    ASSERT_TRUE(waitForPage("b"));
}

// A request that stops without a page of its own (a refused scheme, no network) leaves Forward as it was: the
// page on screen renaming itself afterwards does not drop the pages ahead, and Forward still leads on.
TEST_F(NavigationWindowTest, ForwardOutlivesAStoppedRequestAndThePagesNextTitle)
{
    MainWindowController& window = open();
    MainToolbar* toolbar = window.toolbar();
    typeAndWait("a");
    typeAndWait("b");
    toolbar->btnBackward->click();
    ASSERT_TRUE(waitForPage("a"));
    ASSERT_THAT(menuTitles(toolbar->menuForwardList), ElementsAre("Page b"));

    auto* view = qobject_cast<AdvancedModeViewController*>(window.currentView());
    ASSERT_NE(view, nullptr);
    const auto retitle = [&](const QString& title) {
        view->webView->page()->runJavaScript(QStringLiteral("document.title = '%1'").arg(title));
        ASSERT_TRUE(waitUntil([&] {
            const auto top = window.history().topOfBackList();
            return top && top->title == title;
        }));
    };
    const struct
    {
        const char* name;
        std::function<void()> stop;
    } stops[] = {
        { "a refused scheme",
            [&] {
                window.setAddressFieldText(QStringLiteral("ftp://example.org/file"));
                window.textfieldUrlInputAction();
            } },
        { "no network",
            [&] {
                Reachability::setForcedOfflineForTesting(true);
                window.setAddressFieldText(served("c"));
                window.textfieldUrlInputAction();
            } },
    };
    int step = 0;
    for (const auto& stopped : stops) {
        SCOPED_TRACE(stopped.name);
        const qsizetype alertsBefore = alerts->asked.size();
        stopped.stop();
        const auto online = qScopeGuard([] { Reachability::setForcedOfflineForTesting(false); });
        ASSERT_TRUE(waitUntil([&] { return alerts->asked.size() > alertsBefore; }, 20000));
        Reachability::setForcedOfflineForTesting(false);
        retitle(QStringLiteral("Page a, renamed %1").arg(++step));
        EXPECT_THAT(menuTitles(toolbar->menuForwardList), ElementsAre("Page b"));
        EXPECT_TRUE(toolbar->btnForward->isEnabled());
    }
    toolbar->btnForward->click();
    ASSERT_TRUE(waitForPage("b"));
}

// Reload reads the page on screen afresh (its record is made anew): it is the same step of the history, so the
// pages ahead stay; a link followed in the reloaded page is a new step and drops them.
TEST_F(NavigationWindowTest, ReloadKeepsThePagesAheadAndALinkFollowedThenDropsThem)
{
    MainWindowController& window = open();
    MainToolbar* toolbar = window.toolbar();
    for (const char* name : { "b", "c" })
        typeAndWait(name);
    toolbar->btnBackward->click();
    ASSERT_TRUE(waitForPage("b"));
    ASSERT_THAT(menuTitles(toolbar->menuForwardList), ElementsAre("Page c"));

    const int read = gets("/b");
    window.menuReload();
    ASSERT_TRUE(waitUntil([&] { return gets("/b") > read && !toolbar->spinnerVisible(); }, 20000));
    ASSERT_TRUE(waitForPage("b"));
    EXPECT_FALSE(waitUntil([&] { return toolbar->menuForwardList->isEmpty(); }, 2000));
    EXPECT_THAT(menuTitles(toolbar->menuForwardList), ElementsAre("Page c"));
    EXPECT_TRUE(toolbar->btnForward->isEnabled());

    auto* view = qobject_cast<AdvancedModeViewController*>(window.currentView());
    ASSERT_NE(view, nullptr);
    view->webView->page()->runJavaScript(QStringLiteral("document.getElementById('next').click()"));
    ASSERT_TRUE(waitForPage("d"));
    EXPECT_TRUE(toolbar->menuForwardList->isEmpty());
    EXPECT_THAT(menuTitles(toolbar->menuBackwardList), ElementsAre("Page b", "Start page"));
}

// Reload pressed while the page on screen still loads (a picture of it has not come) reads it afresh all the same:
// its record is made anew and listed, the pages ahead stay, and a link followed then is a new step. A site's front
// page typed without the "/" after its host is no other page.
TEST_F(NavigationWindowTest, ReloadWhileThePageStillLoadsReadsItAfresh)
{
    const struct
    {
        QString typed;
        QByteArray path;
    } cases[] = {
        { served("held"), "/held" },
        { server.url(QString()).toString(), "/" },
    };
    for (int i = 0; i < 2; ++i) {
        const QByteArray picture = "/held" + QByteArray::number(i) + ".png";
        server.route(cases[i].path,
            Reply::ok("<html><head><title>Page held</title></head><body><img src='" + picture
                    + "'><a id='next' href='/d'>next</a></body></html>",
                "text/html"));
        server.route(picture, [gate = &gates[i]](const rw::test::Request&) {
            gate->wait();
            return Reply::ok(QByteArray(), "image/png");
        });
    }
    MainWindowController& window = open();
    MainToolbar* toolbar = window.toolbar();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(qPrintable(cases[i].typed));
        const auto shown = [&] {
            return waitUntil(
                [&] {
                    const auto top = window.history().topOfBackList();
                    return top && top->url == cases[i].typed && top->title == QLatin1String("Page held");
                },
                20000);
        };
        window.setAddressFieldText(cases[i].typed);
        window.textfieldUrlInputAction();
        ASSERT_TRUE(shown());
        typeAndWait("c");
        toolbar->btnBackward->click();
        ASSERT_TRUE(shown());
        auto* view = qobject_cast<AdvancedModeViewController*>(window.currentView());
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(view->webView->page()->isLoading());

        const int read = gets(cases[i].path);
        window.menuReload();
        ASSERT_TRUE(waitUntil([&] { return gets(cases[i].path) > read; }, 20000));
        EXPECT_TRUE(waitUntil(
            [&] { return ListOfProcessedURLs::sharedInstance().fetchRootItemByURL(cases[i].typed) != nullptr; }));
        gates[i].release();
        ASSERT_TRUE(waitUntil([&] { return !view->webView->page()->isLoading(); }, 20000));
        EXPECT_THAT(menuTitles(toolbar->menuForwardList), ElementsAre("Page c"));

        view->webView->page()->runJavaScript(QStringLiteral("document.getElementById('next').click()"));
        ASSERT_TRUE(waitForPage("d"));
        EXPECT_TRUE(toolbar->menuForwardList->isEmpty());
        EXPECT_EQ(menuTitles(toolbar->menuBackwardList).value(0), QStringLiteral("Page held"));
    }
}

// Reload while a typed page is still on its way asks for that page once more as it was asked for, whether its host
// is still being asked about or the web view is loading it: a video page still goes to the one-video view, and
// either is a new step that drops the pages ahead once shown.
TEST_F(NavigationWindowTest, ReloadOfATypedPageStillOnItsWayAsksForItAsBefore)
{
    // The host of /probed answers no question until let go; /loading answers its question, then holds the page.
    server.route("/probed", [this](const rw::test::Request&) {
        gates[0].wait();
        return Reply::ok("<html><head><title>Page probed</title></head><body>probed</body></html>", "text/html");
    });
    server.route("/loading", [this](const rw::test::Request& request) {
        if (request.method == "GET")
            gates[1].wait();
        return Reply::ok("<html><head><title>Page loading</title></head><body>loading</body></html>", "text/html");
    });
    const QString video = firstSiteVideo(QStringLiteral("reloadVid01"), &gates[2]);
    MainWindowController& window = open();
    MainToolbar* toolbar = window.toolbar();
    const struct
    {
        QString address;
        QByteArray path;
        QByteArray method;
        std::function<bool()> shown;
    } cases[] = {
        { served("probed"), "/probed", "HEAD", [&] { return waitForPage("probed"); } },
        { served("loading"), "/loading", "GET", [&] { return waitForPage("loading"); } },
        { video, "/watch?v=reloadVid01", "GET", [&] { return videoShown(video); } },
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(qPrintable(cases[i].address));
        typeAndWait("a");
        typeAndWait("b");
        toolbar->btnBackward->click();
        ASSERT_TRUE(waitForPage("a"));
        ASSERT_THAT(menuTitles(toolbar->menuForwardList), ElementsAre("Page b"));

        const int asked = server.requestCount(cases[i].path, cases[i].method);
        window.setAddressFieldText(cases[i].address);
        window.textfieldUrlInputAction();
        ASSERT_TRUE(waitUntil([&] { return server.requestCount(cases[i].path, cases[i].method) > asked; }, 20000));
        window.menuReload();
        gates[i].release();
        ASSERT_TRUE(cases[i].shown());
        EXPECT_TRUE(toolbar->menuForwardList->isEmpty());
        EXPECT_FALSE(toolbar->btnForward->isEnabled());
    }
}

// A link followed in the page on screen is a new step: the pages ahead go. So it is after a typed page whose server
// dropped it has left the page on screen as it was.
TEST_F(NavigationWindowTest, ALinkFollowedInThePageDropsThePagesAhead)
{
    server.route("/dropped", [](const rw::test::Request& request) {
        Reply reply = Reply::ok("<html><head><title>Dropped</title></head><body>never</body></html>", "text/html");
        reply.closeWithoutAnswer = request.method == "GET";
        return reply;
    });
    MainWindowController& window = open();
    MainToolbar* toolbar = window.toolbar();
    for (const bool afterAFailedRequest : { false, true }) {
        SCOPED_TRACE(afterAFailedRequest ? "after a failed request" : "at once");
        for (const char* name : { "b", "c" })
            typeAndWait(name);
        toolbar->btnBackward->click();
        ASSERT_TRUE(waitForPage("b"));
        if (afterAFailedRequest) {
            const qsizetype asked = alerts->asked.size();
            window.setAddressFieldText(served("dropped"));
            window.textfieldUrlInputAction();
            ASSERT_TRUE(waitUntil([&] { return alerts->asked.size() == asked + 1; }, 30000));
        }
        ASSERT_THAT(menuTitles(toolbar->menuForwardList), ElementsAre("Page c"));

        auto* view = qobject_cast<AdvancedModeViewController*>(window.currentView());
        ASSERT_NE(view, nullptr);
        view->webView->page()->runJavaScript(QStringLiteral("document.getElementById('next').click()"));
        ASSERT_TRUE(waitForPage("d"));
        EXPECT_TRUE(toolbar->menuForwardList->isEmpty());
        EXPECT_FALSE(toolbar->btnForward->isEnabled());
        EXPECT_EQ(menuTitles(toolbar->menuBackwardList).value(0), QStringLiteral("Page b"));
        toolbar->btnBackward->click();
        ASSERT_TRUE(waitForPage("b"));
        EXPECT_THAT(menuTitles(toolbar->menuForwardList), ElementsAre("Page d"));
    }
}

TEST_F(NavigationWindowTest, TheBookmarkButtonAddsAndRemovesThePageOnScreen)
{
    QVariantList list;
    MainWindowController& window = open(&list);
    typeAndWait("a");
    // Typing hides the button; the loaded page brings it back.
    typeAndWait("video");
    QAction* button = window.toolbar()->btnBookmark;
    ASSERT_TRUE(waitUntil([&] { return button->isVisible(); }));
    EXPECT_FALSE(button->isChecked());

    // The web view made the page's record with the title it received.
    button->trigger();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().toMap(), bookmark(QStringLiteral("Page video"), served("video")));
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(RWUserDefaults::bookmarksList().value_or(QVariantList()), list);

    button->trigger();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_FALSE(button->isChecked());
}

// What the field shows, and what the history and a bookmark keep, names the page asked for: entered again each
// way, the server is asked for exactly the same target.
TEST_F(NavigationWindowTest, AnAddressShownOrKeptNamesTheSamePageWhenEnteredAgain)
{
    const struct
    {
        const char* typed; // after the server's address
        QByteArray path; // what the server is asked for, without the query
        QByteArray target;
        const char* shown;
    } cases[] = {
        { "/a%20b/page.html?tok=a%2Bb%26c%3Dd%23e&s=%E2%82%AC#frag", "/a%20b/page.html",
            "/a%20b/page.html?tok=a%2Bb%26c%3Dd%23e&s=%E2%82%AC", "/a b/page.html?tok=a%2Bb%26c%3Dd%23e&s=€#frag" },
        { "/p%2Fq/r%25s?u=http%3A%2F%2Fx.com%2F%3Fa%3D1%26b%3D2&pct=100%25", "/p%2Fq/r%25s",
            "/p%2Fq/r%25s?u=http%3A%2F%2Fx.com%2F%3Fa%3D1%26b%3D2&pct=100%25",
            "/p%2Fq/r%25s?u=http%3A%2F%2Fx.com%2F%3Fa%3D1%26b%3D2&pct=100%25" },
        { "/straße?q=ü b", "/stra%C3%9Fe", "/stra%C3%9Fe?q=%C3%BC%20b", "/straße?q=ü b" },
    };
    QVariantList bookmarks;
    MainWindowController& window = open(&bookmarks);
    MainToolbar* toolbar = window.toolbar();
    const QString origin = served("").chopped(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        server.route(
            c.path, Reply::ok("<html><head><title>Exact page</title></head><body>exact</body></html>", "text/html"));
        const auto asked = [&] {
            QStringList targets;
            for (const auto& request : server.requests())
                if (request.method == "GET" && request.path.startsWith(c.path))
                    targets << QString::fromLatin1(request.path);
            return targets;
        };
        // Waits for the count-th request of the page and for the window to have taken it up.
        const auto arrived = [&](qsizetype count) {
            return waitUntil(
                [&] {
                    const auto top = window.history().topOfBackList();
                    return asked().size() >= count && top && top->title == QStringLiteral("Exact page");
                },
                20000);
        };

        window.setAddressFieldText(origin + QString::fromUtf8(c.typed));
        window.textfieldUrlInputAction();
        ASSERT_TRUE(arrived(1));
        const QString shown = window.addressFieldText();
        EXPECT_EQ(shown, origin + QString::fromUtf8(c.shown));

        // The field's text, entered after another page.
        typeAndWait("a");
        window.setAddressFieldText(shown);
        window.textfieldUrlInputAction();
        ASSERT_TRUE(arrived(2));
        // The history, one step back.
        typeAndWait("b");
        toolbar->btnBackward->click();
        ASSERT_TRUE(arrived(3));
        EXPECT_EQ(window.addressFieldText(), shown);
        // A bookmark, opened from the start view. The button shows the page's state once the page has loaded.
        ASSERT_TRUE(waitUntil([&] { return toolbar->btnBookmark->isVisible() && !toolbar->btnBookmark->isChecked(); }));
        toolbar->btnBookmark->trigger();
        ASSERT_EQ(bookmarks.size(), 1);
        // Kept encoded, as copied to other programs: no space or "€" for them to cut the address at.
        const QString kept = bookmarks.first().toMap().value(Bookmarks::kUrlKey).toString();
        EXPECT_EQ(kept, LinkRouter::encodedAddress(shown));
        EXPECT_FALSE(kept.contains(QLatin1Char(' ')));
        toolbar->btnHome->click();
        window.openBookmark(kept);
        ASSERT_TRUE(arrived(4));
        EXPECT_EQ(asked(), QStringList(4, QString::fromLatin1(c.target)));
        // The page opened from its bookmark shows the star filled; Escape shows the address as the page did, and
        // the star taken off leaves no bookmark behind.
        ASSERT_TRUE(waitUntil([&] { return toolbar->btnBookmark->isVisible() && toolbar->btnBookmark->isChecked(); }));
        toolbar->txtUrl->setFocus();
        QTest::keyClick(toolbar->txtUrl, Qt::Key_Escape);
        EXPECT_EQ(window.addressFieldText(), shown);
        toolbar->btnBookmark->trigger();
        EXPECT_TRUE(bookmarks.isEmpty());
        bookmarks.clear();
    }
}

TEST_F(NavigationWindowTest, TheStartViewListsBookmarksAndOpensThem)
{
    QVariantList list;
    MainWindowController& window = open(&list);
    auto* start = qobject_cast<StartViewController*>(window.currentView());
    ASSERT_NE(start, nullptr);
    EXPECT_FALSE(start->viewBookmarks->isVisible());
    EXPECT_TRUE(start->btnFirstBookmark->isVisible());
    EXPECT_EQ(start->contextualMenuForTableView(-1), nullptr);

    list = { bookmark(QStringLiteral("Second"), page("two")), bookmark(QStringLiteral("First"), page("one")) };
    window.changeCurrentView(ViewTypeStart);
    start = qobject_cast<StartViewController*>(window.currentView());
    ASSERT_NE(start, nullptr);
    ASSERT_TRUE(waitUntil([&] { return start->viewBookmarks->isVisible(); }));
    ASSERT_EQ(start->tableOfBookmarks->model()->rowCount(), 2);
    EXPECT_EQ(start->tableOfBookmarks->model()->index(1, 0).data().toString(), QStringLiteral("First"));

    // A click opens the row's page through the address field.
    const QRect row = start->tableOfBookmarks->visualRect(start->tableOfBookmarks->model()->index(1, 0));
    QTest::mouseClick(start->tableOfBookmarks->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(window.addressFieldText(), page("one"));
    EXPECT_TRUE(window.router().isUserBookmark);
}

// Each "browseURL" event says how its own page was reached: a page from the bookmark list or from a browser says
// so, a page typed after it does not.
TEST_F(NavigationWindowTest, BrowseEventsTellHowEachPageWasReached)
{
    MainWindowController& window = open();
    QList<StatisticsDictionary> browsed;
    window.router().sendStatisticsEvent = [&](const QString& name, const StatisticsDictionary& dictionary) {
        if (name == StatisticsEvents::browseURL)
            browsed.append(dictionary);
    };
    enum class Way { Bookmark, Browser, Typed };
    const struct
    {
        Way way;
        const char* page;
        bool viaUserBookmark;
        bool viaBrowserBookmark;
    } steps[] = {
        { Way::Bookmark, "a", true, false },
        { Way::Typed, "b", false, false },
        { Way::Browser, "c", false, true },
        { Way::Typed, "d", false, false },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.page);
        // Only a page that opens the web view is reported.
        window.buttonHomeClicked();
        ASSERT_EQ(window.currentViewType(), ViewTypeStart);
        const qsizetype before = browsed.size();
        switch (step.way) {
        case Way::Bookmark:
            window.openBookmark(served(step.page));
            break;
        case Way::Browser:
            window.router().gettingUrlViaBrowserBookmarkBar(served(step.page));
            break;
        case Way::Typed:
            window.setAddressFieldText(served(step.page));
            window.textfieldUrlInputAction();
            break;
        }
        ASSERT_TRUE(waitForPage(step.page));
        ASSERT_EQ(browsed.size(), before + 1);
        const QVariantMap event = [&] {
            QVariantMap map;
            for (const auto& [key, value] : browsed.last())
                map.insert(key, value);
            return map;
        }();
        EXPECT_EQ(event.value(QStringLiteral("viaUserBokmark")).toBool(), step.viaUserBookmark);
        EXPECT_EQ(event.value(QStringLiteral("viaBrowserBookmark")).toBool(), step.viaBrowserBookmark);
        // The page has loaded before the next step.
        auto* view = qobject_cast<AdvancedModeViewController*>(window.currentView());
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(waitUntil([&] { return !view->webView->page()->isLoading(); }));
    }
}

TEST_F(NavigationWindowTest, TheStartViewRemovesAndClearsBookmarks)
{
    QVariantList list { bookmark(QStringLiteral("Only"), page("only")) };
    Bookmarks bookmarks;
    bookmarks.useList(&list);
    StartViewController start(bookmarks);
    start.show();

    QMenu* menu = start.contextualMenuForTableView(0);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().size(), 5); // four commands and a separator before "Clear"
    EXPECT_TRUE(start.tableOfBookmarks->isRightClick);

    // The last one goes: an empty list is stored and the area stays until the view is built again.
    start.contextMenuRemoveBookmarkFromList(0);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(RWUserDefaults::bookmarksList(), std::optional<QVariantList>(QVariantList()));
    EXPECT_TRUE(start.viewBookmarks->isVisible());

    list = { bookmark(QStringLiteral("One"), page("one")) };
    alerts->answers = { Alerts::Answer { Alerts::SecondButton, false } };
    start.contextMenuClearBookmarksList();
    EXPECT_EQ(list.size(), 1);
    start.contextMenuClearBookmarksList();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_FALSE(RWUserDefaults::bookmarksList().has_value());
    EXPECT_FALSE(start.viewBookmarks->isVisible());
}

TEST_F(NavigationWindowTest, AWebViewModuleThatCannotBeOpenedIsReportedAndTheWindowGoesOn)
{
    MainWindowController& window = open();
    AdvancedModeModule missing(dir.filePath(QStringLiteral("nowhere")));
    window.useAdvancedModeModule(&missing);
    window.setAddressFieldText(served("a"));
    window.textfieldUrlInputAction();
    ASSERT_TRUE(waitUntil([&] { return !alerts->asked.isEmpty(); }));
    EXPECT_EQ(alerts->asked.first().message, QStringLiteral("Web pages can't be shown"));
    EXPECT_THAT(alerts->asked.first().informativeText.toStdString(), ::testing::HasSubstr("was not found"));
    EXPECT_EQ(window.currentViewType(), ViewTypeStart);
    EXPECT_FALSE(window.toolbar()->spinnerVisible());
    EXPECT_EQ(window.addressFieldText(), served("a"));

    // Once the module is there, the same request opens the page.
    window.useAdvancedModeModule(nullptr);
    window.textfieldUrlInputAction();
    ASSERT_TRUE(waitForPage("a"));
    EXPECT_NE(qobject_cast<AdvancedModeView*>(window.currentView()), nullptr);
}

TEST(AdvancedModeModule, MakesViewsFromTheModuleBesideTheProgramAndSaysWhyAnotherFails)
{
    QTemporaryDir dir;
    const auto folder = [&](const char* name) {
        const QString path = dir.filePath(QLatin1String(name));
        QDir().mkpath(path);
        return path;
    };
    const QString moduleName = AdvancedModeModule::fileName();
    QFile text(QDir(folder("text")).filePath(moduleName));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a library\n");
    text.close();
    // A real library, but not ours: the entry point is missing.
    ASSERT_TRUE(QFile::link(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libfetchcore.so")),
        QDir(folder("other")).filePath(moduleName)));

    const struct
    {
        const char* folder;
        const char* reason;
    } cases[] = {
        { "empty", "was not found" },
        { "text", "Cannot load library" },
        { "other", "reelwright_create_advanced_mode_view" },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.folder);
        AdvancedModeModule module(folder(entry.folder));
        EXPECT_EQ(module.createView({}), nullptr);
        EXPECT_THAT(module.errorString().toStdString(), ::testing::HasSubstr(entry.reason));
        EXPECT_THAT(module.errorString().toStdString(), ::testing::HasSubstr(module.path().toStdString()));
    }

    AdvancedModeModule& beside = AdvancedModeModule::besideProgram();
    const std::unique_ptr<AdvancedModeView> view(beside.createView({}));
    ASSERT_NE(view, nullptr) << qPrintable(beside.errorString());
    EXPECT_EQ(view->viewType(), ViewTypeAdvanced);
    EXPECT_NE(qobject_cast<AdvancedModeViewController*>(view.get()), nullptr);
}

TEST(Bookmarks, ToggleTable)
{
    QTemporaryDir dir;
    UserDefaults store(dir.filePath(QStringLiteral("defaults.json")));
    RWUserDefaults::useStore(&store);
    auto titled = DownloadRootItem::create();
    titled->pageUrl = QStringLiteral("https://example.org/a%20b");
    titled->pageTitle = QStringLiteral("A b");
    auto untitled = DownloadRootItem::create();
    untitled->pageUrl = QStringLiteral("https://example.org/c");
    // An encoded query value stays encoded: decoded, it would split into other parameters.
    auto forwarding = DownloadRootItem::create();
    forwarding->pageUrl = QStringLiteral("https://example.org/p?u=http%3A%2F%2Fx.com%2F%3Fa%3D1%26b%3D2");
    forwarding->pageTitle = QStringLiteral("P");
    const QVariantMap existing = bookmark(QStringLiteral("Old"), QStringLiteral("https://example.org/old"));

    const struct
    {
        const char* name;
        bool on;
        QString field;
        std::shared_ptr<DownloadRootItem> page;
        QVariantList before;
        QVariantList after;
    } cases[] = {
        { "on with an empty field", true, QString(), titled, { existing }, { existing } },
        { "on without a page record", true, QStringLiteral("https://example.org/x"), nullptr, { existing },
            { existing } },
        { "on before the page has a title", true, untitled->pageUrl, untitled, {}, {} },
        { "on adds first, encoded", true, QStringLiteral("https://example.org/a b"), titled, { existing },
            { bookmark(QStringLiteral("A b"), QStringLiteral("https://example.org/a%20b")), existing } },
        { "on a page listed already adds none", true, QStringLiteral("https://example.org/old/#x"), titled,
            { existing }, { existing } },
        { "on keeps an encoded query", true, forwarding->pageUrl, forwarding, {},
            { bookmark(QStringLiteral("P"), forwarding->pageUrl) } },
        { "off without a match", false, QStringLiteral("https://example.org/none"), nullptr, { existing },
            { existing } },
        { "off removes the newest of two, by its page", false, QStringLiteral("https://EXAMPLE.org/old/"), nullptr,
            { bookmark(QStringLiteral("New"), QStringLiteral("https://example.org/old")), existing }, { existing } },
    };
    for (const auto& c : cases) {
        QVariantList list = c.before;
        Bookmarks bookmarks;
        bookmarks.useList(&list);
        const bool changed = bookmarks.toggle(c.on, c.field, c.page);
        EXPECT_EQ(list, c.after) << c.name;
        EXPECT_EQ(changed, c.before != c.after) << c.name;
    }
    EXPECT_EQ(Bookmarks::standardSiteAddress(Bookmarks::kSecondSiteTag), QStringLiteral("https://vimeo.com/"));
    EXPECT_TRUE(Bookmarks::standardSiteAddress(1040).isEmpty());
    RWUserDefaults::useStore(nullptr);
}

} // namespace

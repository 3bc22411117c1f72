// What the web page may do to the window around it, in the real web view: open windows, take drops, start drags.

#include <gtest/gtest.h>

#include "capture/AdvancedModeViewController.h"
#include "model/RWUserDefaults.h"
#include "platform/UserDefaults.h"
#include "support/PrintQString.h"
#include "support/TestHttpServer.h"
#include "support/Wait.h"
#include "support/WebPageInput.h"

#include <QApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <optional>

using namespace rw;
using rw::test::centreOfElement;
using rw::test::clickElement;
using rw::test::evaluate;
using rw::test::Reply;
using rw::test::TestHttpServer;
using rw::test::waitUntil;

namespace {

// The widget the window system hands a drag over pos to: the widget there when it takes drops, else its nearest
// ancestor in the same window that does; none when no one does.
QWidget* dropTargetAt(QWidget* window, const QPoint& pos)
{
    QWidget* widget = window->childAt(pos);
    if (!widget)
        widget = window;
    while (widget && !widget->isWindow() && !widget->acceptDrops())
        widget = widget->parentWidget();
    return widget && widget->acceptDrops() ? widget : nullptr;
}

class WebViewPolicies : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_data.isValid());
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
        m_store = std::make_unique<UserDefaults>(m_data.filePath(QStringLiteral("defaults.json")));
        RWUserDefaults::useStore(m_store.get());
        // Opens a window as soon as it runs, and reports whether the browser let it.
        m_server.route("/opener",
            Reply::ok("<html><body><script>var w = window.open('/popup');"
                      "new Image().src = '/result' + location.search + '&' + (w ? 'opened' : 'blocked');"
                      "</script></body></html>",
                "text/html"));
        m_server.route("/popup", Reply::ok("<html><body>pop-up</body></html>", "text/html"));
        m_server.route("/result", Reply::ok(QByteArray(), "image/gif"));
        ASSERT_TRUE(m_server.start());
    }
    void TearDown() override { RWUserDefaults::useStore(nullptr); }

    // Shows the view and waits until the page at path has loaded in it.
    static bool openAndWait(AdvancedModeViewController& view, const QUrl& url)
    {
        view.resize(800, 600);
        view.show();
        // The view outlives this call and goes on loading (a link the test clicks); the connection must not.
        bool loaded = false;
        QObject listening;
        QObject::connect(view.webView->page(), &QWebEnginePage::loadFinished, &listening, [&] { loaded = true; });
        view.startLoadingRequestedUrl(url.toString());
        return waitUntil([&] { return loaded; }, 20000) && QTest::qWaitForWindowExposed(&view);
    }

    // The page's report on its window, once it has made it.
    QByteArray popUpOutcome(const QByteArray& run) const
    {
        QByteArray outcome;
        waitUntil(
            [&] {
                for (const auto& request : m_server.requests())
                    if (request.path.startsWith("/result?run=" + run + "&"))
                        outcome = request.path.mid(request.path.lastIndexOf('&') + 1);
                return !outcome.isEmpty();
            },
            20000);
        return outcome;
    }

    QTemporaryDir m_data;
    std::unique_ptr<UserDefaults> m_store;
    TestHttpServer m_server;
};

// "Block pop-up windows" is on in the preferences of a fresh account, and holds from the first page on; only a
// stored "off" lets a page open windows by itself.
TEST_F(WebViewPolicies, PopUpsFollowTheBlockPreferenceFromTheFirstPage)
{
    const struct
    {
        const char* run;
        std::optional<bool> blockPopUps; // nothing: the preferences were never stored
        const char* outcome;
    } cases[] = {
        { "fresh", std::nullopt, "blocked" },
        { "blocking", true, "blocked" },
        { "allowing", false, "opened" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.run);
        if (c.blockPopUps)
            RWUserDefaults::setCurrentUserPreferences(
                QVariantMap { { RWUserDefaults::kBlockPopupWindowKey, *c.blockPopUps } });
        else
            RWUserDefaults::setCurrentUserPreferences(std::nullopt);
        AdvancedModeHost host;
        QStringList routed;
        host.loadingReqestedUrl = [&](const QString& address) { routed << address; };
        AdvancedModeViewController view { host };
        view.resize(800, 600);
        view.show();
        const QUrl opener = m_server.url(QStringLiteral("/opener?run=%1").arg(QLatin1String(c.run)));
        view.startLoadingRequestedUrl(opener.toString());
        EXPECT_EQ(popUpOutcome(c.run).toStdString(), c.outcome);
        if (QByteArray(c.outcome) == "blocked") {
            EXPECT_EQ(view.webView->url().toString(), opener.toString());
        } else {
            // The window's page goes the way of any request, not straight into the view.
            EXPECT_TRUE(waitUntil([&] { return !routed.isEmpty(); }));
            EXPECT_EQ(routed, QStringList { m_server.url(QStringLiteral("/popup")).toString() });
        }
    }
}

// A link the user opens in a new window is asked for through the window, which shows its address and chooses the
// site's user agent before loading it here; the web view never loads it on its own.
TEST_F(WebViewPolicies, ALinkToANewWindowGoesThroughTheWindow)
{
    m_server.route("/links",
        Reply::ok("<html><body style='margin:0'><a id='blank' target='_blank' href='/next'"
                  " style='display:block;height:200px'>next</a></body></html>",
            "text/html"));
    m_server.route("/next", Reply::ok("<html><body>next</body></html>", "text/html"));
    AdvancedModeHost host;
    QStringList routed;
    host.loadingReqestedUrl = [&](const QString& address) { routed << address; };
    AdvancedModeViewController view { host };
    const QUrl links = m_server.url(QStringLiteral("/links"));
    ASSERT_TRUE(openAndWait(view, links));

    clickElement(view.webView, QStringLiteral("blank"));
    ASSERT_TRUE(waitUntil([&] { return !routed.isEmpty(); }));
    EXPECT_EQ(routed, QStringList { m_server.url(QStringLiteral("/next")).toString() });
    EXPECT_EQ(view.webView->url().toString(), links.toString());
}

// Nothing can be dropped into the web view and nothing dragged out of it: a dropped link never reaches the page
// (in the window it goes to the window's own address handling), and a drag begun on a link is cancelled before
// the engine starts it.
TEST_F(WebViewPolicies, TheWebViewTakesNoDropsAndStartsNoDrags)
{
    m_server.route("/dnd",
        Reply::ok("<html><body style='margin:0'><a id='link' href='/elsewhere'"
                  " style='display:block;height:200px'>drag me</a><script>"
                  "window.dropped = false;"
                  "['dragenter', 'dragover', 'drop'].forEach(function (name) {"
                  "  document.addEventListener(name, function (e) { e.preventDefault(); window.dropped = true; }); });"
                  "document.addEventListener('dragstart', function (e) {"
                  "  document.title = 'dragstart ' + (e.defaultPrevented ? 'cancelled' : 'allowed'); });"
                  "</script></body></html>",
            "text/html"));
    AdvancedModeViewController view { AdvancedModeHost {} };
    ASSERT_TRUE(openAndWait(view, m_server.url(QStringLiteral("/dnd"))));
    QWebEnginePage* page = view.webView->page();
    ASSERT_TRUE(rw::test::waitUntilTakingInput(view.webView));

    // Dropped from outside: no widget of the web view takes it, and a drag handed to it anyway is refused.
    const QPoint inPage = view.webView->geometry().center();
    EXPECT_EQ(dropTargetAt(&view, view.webView->mapTo(&view, view.webView->rect().center())), nullptr);
    QMimeData link;
    link.setUrls({ m_server.url(QStringLiteral("/dropped")) });
    for (QWidget* widget : { static_cast<QWidget*>(view.webView), view.webView->focusProxy() }) {
        ASSERT_NE(widget, nullptr);
        const QPoint at = widget->mapFrom(&view, inPage);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &link, Qt::LeftButton, {});
        QApplication::sendEvent(widget, &enter);
        EXPECT_FALSE(enter.isAccepted()) << widget->metaObject()->className();
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::LinkAction, &link, Qt::LeftButton, {});
        QApplication::sendEvent(widget, &drop);
        EXPECT_FALSE(drop.isAccepted()) << widget->metaObject()->className();
    }

    // Dragged out: the press and the moves of a person dragging the link.
    QWidget* input = view.webView->focusProxy();
    const QPoint start = centreOfElement(page, QStringLiteral("link"));
    QTest::mousePress(input, Qt::LeftButton, {}, start);
    for (int step = 1; step <= 8; ++step)
        QTest::mouseMove(input, start + QPoint(10 * step, 5 * step));
    QTest::mouseRelease(input, Qt::LeftButton, {}, start + QPoint(80, 40));
    ASSERT_TRUE(waitUntil([&] { return page->title().startsWith(QLatin1String("dragstart")); }));
    EXPECT_EQ(page->title(), QStringLiteral("dragstart cancelled"));
    EXPECT_FALSE(evaluate(page, QStringLiteral("window.dropped")).toBool());
    for (const auto& request : m_server.requests())
        EXPECT_FALSE(request.path.startsWith("/dropped"));
}

} // namespace

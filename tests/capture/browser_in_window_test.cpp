// The browser mode inside the real window, offscreen: what the page on screen does to the address field.
#include "capture/AdvancedModeViewController.h"
#include "capture/FoundResourcesModel.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/ListOfProcessedURLs.h"
#include "model/RWUserDefaults.h"
#include "support/PrintQString.h"
#include "support/PrivateUserDefaults.h"
#include "support/TestHttpServer.h"
#include "support/Wait.h"
#include "support/WebPageInput.h"
#include "window/LinkRouter.h"
#include "window/MainToolbar.h"
#include "window/MainWindowController.h"
#include "window/NavigationHistory.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace rw;
using rw::test::Reply;
using rw::test::waitUntil;

namespace {

// Each test runs a real main window shown offscreen against a local HTTP server serving pages a, b
// and c, and judges navigation by the window's history rather than by load signals.
class BrowserInWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests run against their own private user defaults, and stop here before any window
        // exists if those cannot be set up.
        ASSERT_TRUE(m_defaults.isValid());
        RWUserDefaults::setWelcomeScreenWasShown(true);
        // Each page's title is "Page " followed by its name, which is what waitForPage matches on.
        for (const char* name : { "a", "b", "c" }) {
            m_server.route(QByteArray("/") + name,
                Reply::ok(
                    "<html><head><title>Page " + QByteArray(name) + "</title></head><body>" + name + "</body></html>",
                    "text/html; charset=utf-8"));
        }
        ASSERT_TRUE(m_server.start());
        m_window = std::make_unique<MainWindowController>();
        // With this callback null, the router has no statistics event to send while the tests
        // drive it.
        m_window->router().sendStatisticsEvent = nullptr;
        m_window->customizeAppearance();
        m_window->window()->show();
        // The window must be exposed and active before keyboard shortcuts such as Ctrl+L reach it
        // and its field can hold focus.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window->window()));
        QApplication::setActiveWindow(m_window->window());
    }
    // The window is destroyed first. The processed-URL list is a shared instance that outlives
    // each test, so without clearing it a later test's fetchRootItemByURL could return records
    // left by an earlier one.
    void TearDown() override
    {
        m_window.reset();
        ListOfProcessedURLs::sharedInstance().listOfPagesURLs.clear();
    }

    // For example, "b" gives the server's base address followed by "/b", as the string the history
    // and address field hold.
    QString served(const char* name) const
    {
        return m_server.url(QStringLiteral("/") + QLatin1String(name)).toString();
    }

    // Waits until the page is on screen, titled, on top of the history.
    bool waitForPage(const char* name) const
    {
        // The title arrives after the address, so requiring both on the top of the back list means
        // the page is loaded, not merely requested.
        return waitUntil(
            [&] {
                const auto top = m_window->history().topOfBackList();
                return top && top->url == served(name) && top->title == QStringLiteral("Page ") + QLatin1String(name);
            },
            20000);
    }

    // Null whenever the window's current view is not the browser mode view.
    AdvancedModeViewController* view() const
    {
        return qobject_cast<AdvancedModeViewController*>(m_window->currentView());
    }

    rw::test::PrivateUserDefaults m_defaults;
    rw::test::TestHttpServer m_server;
    std::unique_ptr<MainWindowController> m_window;
};

} // namespace

// The page on screen moves on by itself while the person types the next address: the field keeps the keyboard
// focus and what was typed. Once the person has left the field, the page writes its address there again.
TEST_F(BrowserInWindow, APageMovingOnLeavesTheAddressBeingTyped)
{
    // Setting the field and running its action loads the page the way pressing Return in the field
    // would.
    m_window->setAddressFieldText(served("a"));
    m_window->textfieldUrlInputAction();
    ASSERT_TRUE(waitForPage("a"));
    ASSERT_NE(view(), nullptr);

    QLineEdit* field = m_window->toolbar()->txtUrl;
    // The shortcut goes to the window, not the field, so the check below proves the shortcut
    // itself moved focus there.
    QTest::keyClick(m_window->window(), Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("https://exa"));
    // The navigation starts inside the page, so the window learns of it only through the page.
    view()->webView->page()->runJavaScript(QStringLiteral("location.href = '/b'"));
    ASSERT_TRUE(waitForPage("b"));
    EXPECT_TRUE(field->hasFocus());
    QTest::keyClicks(field, QStringLiteral("mple.org"));
    EXPECT_EQ(field->text(), QStringLiteral("https://example.org"));
    // The field and the router's record part ways here: the field holds the typed text, the router
    // the page on screen.
    EXPECT_EQ(m_window->router().lastEnteredUrl, served("b")) << "the window still knows the page on screen";

    // Without focus the field counts as left, so the next navigation may overwrite it.
    field->clearFocus();
    view()->webView->page()->runJavaScript(QStringLiteral("location.href = '/c'"));
    ASSERT_TRUE(waitForPage("c"));
    EXPECT_EQ(field->text(), served("c"));
}

// A page that moves to an anchor stays one step of the history: Back leaves it for the page before, Forward comes
// back to the same record, its video still listed, and nothing was recorded for the anchor.
TEST_F(BrowserInWindow, BackAndForwardStepOverAMoveToAnAnchor)
{
    m_server.route("/v",
        Reply::ok("<html><head><title>Page v</title></head><body><video src=\"/v.mp4\"></video>"
                  "<h2 id=\"later\">later</h2></body></html>",
            "text/html"));
    m_server.route("/v.mp4", Reply::ok(QByteArray(2000, 'v'), "video/mp4"));
    m_window->setAddressFieldText(served("a"));
    m_window->textfieldUrlInputAction();
    ASSERT_TRUE(waitForPage("a"));
    m_window->setAddressFieldText(served("v"));
    m_window->textfieldUrlInputAction();
    ASSERT_TRUE(waitForPage("v"));
    // Kept to compare by identity after Forward, proving the same record is reused rather than a
    // new one built for the page.
    const auto record = ListOfProcessedURLs::sharedInstance().fetchRootItemByURL(served("v"));
    ASSERT_TRUE(record);
    const QString video = m_server.url(QStringLiteral("/v.mp4")).toString();
    // True only when the record holds the video, the view's model shows that record, and the model
    // has a valid index for the item.
    auto videoListed = [&] {
        const auto item = record->getDownloadItemByURL(video);
        return view() && view()->model()->page() == record && item
            && view()->model()->indexOfNode(item.get()).isValid();
    };
    ASSERT_TRUE(waitUntil(videoListed, 20000));

    QWebEnginePage* page = view()->webView->page();
    // A hash change stays inside the page. processEvents lets the signals it queued run before the
    // list and history are checked.
    page->runJavaScript(QStringLiteral("location.hash = 'later'"));
    ASSERT_TRUE(waitUntil([&] { return page->url().fragment() == QLatin1String("later"); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(videoListed());
    // The entry for v stays directly above a, so the anchor added no step of its own.
    const auto back = m_window->history().backList();
    ASSERT_GE(back.size(), 2);
    EXPECT_EQ(back.at(0).url, served("v"));
    EXPECT_EQ(back.at(1).url, served("a"));

    QToolButton* backward = m_window->toolbar()->btnBackward;
    // The buttons are enabled asynchronously after navigation, so clicking at once could hit a
    // disabled button.
    ASSERT_TRUE(waitUntil([&] { return backward->isEnabled(); }));
    backward->click();
    ASSERT_TRUE(waitForPage("a"));
    QToolButton* forward = m_window->toolbar()->btnForward;
    ASSERT_TRUE(waitUntil([&] { return forward->isEnabled(); }));
    forward->click();
    ASSERT_TRUE(waitForPage("v"));
    EXPECT_TRUE(waitUntil(videoListed, 20000));
    EXPECT_EQ(ListOfProcessedURLs::sharedInstance().fetchRootItemByURL(served("v")), record);
    // Neither list may hold an address with a fragment.
    for (const auto& entry : m_window->history().backList() + m_window->history().forwardList())
        EXPECT_FALSE(entry.url.contains(QLatin1Char('#'))) << qPrintable(entry.url);
}

// A stream's address followed from a page is the page now on screen: the address field shows it and the list holds
// the stream.
TEST_F(BrowserInWindow, AFollowedStreamAddressIsThePageOnScreen)
{
    // The expire parameter lies a day ahead: 24 × 3600 = 86400 seconds past the current time.
    const QString stream
        = QStringLiteral("/media/videoplayback?id=3&expire=%1").arg(QDateTime::currentSecsSinceEpoch() + 24 * 3600);
    m_server.route("/media/videoplayback", Reply::ok(QByteArray(3000, 's'), "video/mp4"));
    // The zero body margin and the 60-pixel block link put a large click target at the top of the
    // page for clickElement.
    m_server.route("/streams",
        Reply::ok(QStringLiteral("<html><head><title>Page streams</title></head><body style=\"margin:0\">"
                                 "<a id=\"stream\" href=\"%1\" style=\"display:block;height:60px\">stream</a>"
                                 "</body></html>")
                      .arg(stream)
                      .toUtf8(),
            "text/html"));
    m_window->setAddressFieldText(served("streams"));
    m_window->textfieldUrlInputAction();
    ASSERT_TRUE(waitForPage("streams"));
    rw::test::clickElement(view()->webView, QStringLiteral("stream"));

    const QString address = m_server.url(stream).toString();
    auto listed = [&] {
        // The stream must have a record under its own address that holds an item with that same
        // address, shown in the view's model.
        const auto record = ListOfProcessedURLs::sharedInstance().fetchRootItemByURL(address);
        const auto item = record ? record->getDownloadItemByURL(address) : nullptr;
        return item && view()->model()->page() == record && view()->model()->indexOfNode(item.get()).isValid();
    };
    ASSERT_TRUE(waitUntil(listed, 20000));
    EXPECT_EQ(m_window->toolbar()->txtUrl->text(), address);
    EXPECT_EQ(m_window->router().lastEnteredUrl, address);
}

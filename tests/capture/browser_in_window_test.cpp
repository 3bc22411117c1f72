// The browser mode inside the real window, offscreen: what the page on screen does to the address field.
#include "capture/AdvancedModeViewController.h"
#include "model/ListOfProcessedURLs.h"
#include "model/RWUserDefaults.h"
#include "support/PrintQString.h"
#include "support/PrivateUserDefaults.h"
#include "support/TestHttpServer.h"
#include "support/Wait.h"
#include "window/LinkRouter.h"
#include "window/MainToolbar.h"
#include "window/MainWindowController.h"
#include "window/NavigationHistory.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace rw;
using rw::test::Reply;
using rw::test::waitUntil;

namespace {

class BrowserInWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_defaults.isValid());
        RWUserDefaults::setWelcomeScreenWasShown(true);
        for (const char* name : { "a", "b", "c" }) {
            m_server.route(QByteArray("/") + name,
                Reply::ok(
                    "<html><head><title>Page " + QByteArray(name) + "</title></head><body>" + name + "</body></html>",
                    "text/html; charset=utf-8"));
        }
        ASSERT_TRUE(m_server.start());
        m_window = std::make_unique<MainWindowController>();
        m_window->router().sendStatisticsEvent = nullptr;
        m_window->customizeAppearance();
        m_window->window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window->window()));
        QApplication::setActiveWindow(m_window->window());
    }
    void TearDown() override
    {
        m_window.reset();
        ListOfProcessedURLs::sharedInstance().listOfPagesURLs.clear();
    }

    QString served(const char* name) const
    {
        return m_server.url(QStringLiteral("/") + QLatin1String(name)).toString();
    }

    // Waits until the page is on screen, titled, on top of the history.
    bool waitForPage(const char* name) const
    {
        return waitUntil(
            [&] {
                const auto top = m_window->history().topOfBackList();
                return top && top->url == served(name) && top->title == QStringLiteral("Page ") + QLatin1String(name);
            },
            20000);
    }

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
    m_window->setAddressFieldText(served("a"));
    m_window->textfieldUrlInputAction();
    ASSERT_TRUE(waitForPage("a"));
    ASSERT_NE(view(), nullptr);

    QLineEdit* field = m_window->toolbar()->txtUrl;
    QTest::keyClick(m_window->window(), Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("https://exa"));
    view()->webView->page()->runJavaScript(QStringLiteral("location.href = '/b'"));
    ASSERT_TRUE(waitForPage("b"));
    EXPECT_TRUE(field->hasFocus());
    QTest::keyClicks(field, QStringLiteral("mple.org"));
    EXPECT_EQ(field->text(), QStringLiteral("https://example.org"));
    EXPECT_EQ(m_window->router().lastEnteredUrl, served("b")) << "the window still knows the page on screen";

    field->clearFocus();
    view()->webView->page()->runJavaScript(QStringLiteral("location.href = '/c'"));
    ASSERT_TRUE(waitForPage("c"));
    EXPECT_EQ(field->text(), served("c"));
}

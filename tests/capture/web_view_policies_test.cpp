// What the web page may do to the window around it, in the real web view: open windows, take drops, start drags.

#include <gtest/gtest.h>

#include "capture/AdvancedModeViewController.h"
#include "model/RWUserDefaults.h"
#include "platform/UserDefaults.h"
#include "support/PrintQString.h"
#include "support/TestHttpServer.h"
#include "support/Wait.h"

#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <optional>

using namespace rw;
using rw::test::Reply;
using rw::test::TestHttpServer;
using rw::test::waitUntil;

namespace {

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
        AdvancedModeViewController view { AdvancedModeHost {} };
        view.resize(800, 600);
        view.show();
        const QUrl opener = m_server.url(QStringLiteral("/opener?run=%1").arg(QLatin1String(c.run)));
        view.startLoadingRequestedUrl(opener.toString());
        EXPECT_EQ(popUpOutcome(c.run).toStdString(), c.outcome);
        if (QByteArray(c.outcome) == "blocked") {
            EXPECT_EQ(view.webView->url().toString(), opener.toString());
        }
    }
}

} // namespace

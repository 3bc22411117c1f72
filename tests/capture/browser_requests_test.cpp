// What the user asks the browser mode for happens, through the real engine: a form sent to a new window shows its
// answer, an address that only adds a fragment ends like a load, a link's offered name names the file whatever its
// type, and a stream typed as the address gets a record of its own.

#include "../engine/QueueTestFixture.h"

#include "capture/AdvancedModeViewController.h"
#include "capture/FoundResourcesModel.h"
#include "model/ListOfProcessedURLs.h"
#include "support/PrintQString.h"
#include "support/TestHttpServer.h"
#include "support/WebPageInput.h"

#include <QWebEnginePage>

using namespace rw;
using namespace rw::test;

namespace {

// The browser mode's view on a local server, with the window's side recorded: the address field, the history, the
// loading indicators.
class BrowserRequests : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(m_data.isValid());
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
        host.engine = &controller;
        host.setAddressFieldText = [this](const QString& address) { field = address; };
        host.updatingHistoryWithUrl = [this](const QString& address, const QString&) { history << address; };
        host.progressIndicatorOfLoadingDoHidden = [this](bool hidden) { spinning = !hidden; };
        host.loadingReqestedUrl = [this](const QString& address) { view->startLoadingRequestedUrl(address); };
    }

    void TearDown() override
    {
        view.reset();
        EngineFixture::TearDown();
    }

    void openView()
    {
        view = std::make_unique<AdvancedModeViewController>(host);
        view->resize(900, 700);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QObject::connect(view->webView->page(), &QWebEnginePage::loadFinished, view.get(), [this] { ++loads; });
    }

    // Asks for the address as the window does (the spinner turns until the view says the request ended).
    void request(const QString& path)
    {
        spinning = true;
        view->startLoadingRequestedUrl(server.url(path).toString());
    }

    bool showsPage(const QString& path, const QString& text)
    {
        return !view->webView->page()->isLoading() && view->webView->page()->url() == server.url(path)
            && evaluate(view->webView->page(), QStringLiteral("document.body ? document.body.innerText : ''"))
                   .toString()
                   .contains(text);
    }

    std::shared_ptr<DownloadRootItem> record(const QString& path) const
    {
        return ListOfProcessedURLs::sharedInstance().fetchRootItemByURL(server.url(path).toString());
    }

    QList<Request> requestsFor(const QByteArray& path) const
    {
        QList<Request> found;
        for (const auto& sent : server.requests())
            if (sent.path == path)
                found.append(sent);
        return found;
    }

    QTemporaryDir m_data;
    TestHttpServer server;
    AdvancedModeHost host;
    std::unique_ptr<AdvancedModeViewController> view;
    QString field;
    QStringList history;
    bool spinning = false;
    int loads = 0;
};

// A form sent to a new window answers with a page: it is shown in the view, sent once with its body, and its
// address is never asked for without the form; its page enters the history, and Back shows the form again.
TEST_F(BrowserRequests, AFormSentToANewWindowShowsItsAnswer)
{
    server.route("/order", Reply::ok(R"(<html><head><title>Order</title></head><body style="margin:0">
<form method="post" action="/placed" target="_blank"><input type="hidden" name="item" value="film 7">
<button id="send" style="display:block;width:300px;height:60px">send</button></form></body></html>)",
                               "text/html"));
    server.route("/placed", Reply::ok(R"(<html><head><title>Placed</title></head><body>
<p id="done">Order number 41 placed</p><img src="/stamp.png"><script>document.title = 'Placed by script';</script>
</body></html>)",
                                "text/html"));
    ASSERT_TRUE(server.start());
    openView();
    request(QStringLiteral("/order"));
    ASSERT_TRUE(waitUntil([&] { return showsPage(QStringLiteral("/order"), QStringLiteral("send")); }, 30000));

    clickElement(view->webView, QStringLiteral("send"));
    ASSERT_TRUE(waitUntil([&] { return showsPage(QStringLiteral("/placed"), QStringLiteral("Order number 41")); }, 30000))
        << qPrintable(view->webView->page()->url().toString());
    // Its scripts run, and what it shows loads, once: in the view.
    ASSERT_TRUE(waitUntil([&] { return view->webView->page()->title() == QLatin1String("Placed by script"); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return requestsFor("/stamp.png").size() == 1; }, 10000));
    const auto placed = requestsFor("/placed");
    ASSERT_EQ(placed.size(), 1);
    EXPECT_EQ(placed.first().method, QByteArray("POST"));
    EXPECT_EQ(placed.first().body, QByteArray("item=film+7"));
    EXPECT_EQ(view->model()->page(), record(QStringLiteral("/placed")));
    EXPECT_EQ(field, server.url(QStringLiteral("/placed")).toString());
    ASSERT_TRUE(waitUntil([&] { return history.contains(server.url(QStringLiteral("/placed")).toString()); }, 10000));

    // Back: the window asks for the form's page again.
    request(QStringLiteral("/order"));
    ASSERT_TRUE(waitUntil([&] { return showsPage(QStringLiteral("/order"), QStringLiteral("send")); }, 30000));
    EXPECT_EQ(view->model()->page(), record(QStringLiteral("/order")));
    EXPECT_EQ(field, server.url(QStringLiteral("/order")).toString());
    EXPECT_EQ(requestsFor("/placed").size(), 1) << "the answer is never asked for without its form";
}

// An address that only adds a fragment to the page on screen (typed, a bookmark, a History entry) moves within the
// document: the request ends like a load, the address enters the history, and the page and its record stay.
TEST_F(BrowserRequests, AnAddressWithOnlyAFragmentAddedEndsLikeALoad)
{
    server.route("/long", Reply::ok(R"(<html><head><title>Long</title></head><body>
<div style="height:3000px">top</div><h2 id="section">Section</h2><div style="height:3000px"></div></body></html>)",
                              "text/html"));
    server.route("/other", Reply::ok("<html><head><title>Other</title></head><body>other</body></html>", "text/html"));
    ASSERT_TRUE(server.start());
    openView();
    request(QStringLiteral("/long"));
    ASSERT_TRUE(waitUntil([&] { return !spinning && showsPage(QStringLiteral("/long"), QStringLiteral("top")); }, 30000));
    const auto page = record(QStringLiteral("/long"));
    ASSERT_TRUE(page);
    const qsizetype resources = page->allResources.size();
    const int loadsBefore = loads;

    const QString withFragment = server.url(QStringLiteral("/long")).toString() + QStringLiteral("#section");
    spinning = true;
    view->startLoadingRequestedUrl(withFragment);
    ASSERT_TRUE(waitUntil([&] { return !spinning; }, 10000)) << "the spinner stops";
    EXPECT_EQ(history.last(), withFragment);
    EXPECT_EQ(field, withFragment);
    EXPECT_EQ(view->model()->page(), page);
    EXPECT_EQ(page->allResources.size(), resources);
    EXPECT_EQ(loads, loadsBefore) << "nothing loaded again";
    EXPECT_GT(evaluate(view->webView->page(), QStringLiteral("window.scrollY")).toInt(), 1000);
    EXPECT_EQ(std::count_if(server.requests().cbegin(), server.requests().cend(),
                  [](const Request& sent) { return sent.path == "/long" && sent.method == "GET"; }),
        1);

    // Another page, then Back to the fragment's address: the page loads and is the same record.
    request(QStringLiteral("/other"));
    ASSERT_TRUE(waitUntil([&] { return !spinning && showsPage(QStringLiteral("/other"), QStringLiteral("other")); }, 30000));
    spinning = true;
    view->startLoadingRequestedUrl(withFragment);
    ASSERT_TRUE(waitUntil([&] { return !spinning && view->model()->page() == page; }, 30000));
    EXPECT_EQ(field, withFragment);
}

} // namespace

// What the user asks the browser mode for happens, through the real engine: a form sent to a new window shows its
// answer, an address that only adds a fragment ends like a load, a link's offered name names the file whatever its
// type, and a stream typed as the address gets a record of its own.

#include "../engine/QueueTestFixture.h"

#include "capture/AdvancedModeViewController.h"
#include "capture/CaptureWebProfile.h"
#include "capture/FoundResourcesModel.h"
#include "model/ListOfProcessedURLs.h"
#include "support/Gate.h"
#include "support/LogCapture.h"
#include "support/PrintQString.h"
#include "support/TestHttpServer.h"
#include "support/WebPageInput.h"

#include <QChildEvent>
#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <atomic>
#include <functional>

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
        host.updateStateOfNavigationButtons = [this] { ++navigationButtonUpdates; };
        host.updateStateOfBookmarkButton = [this](bool hide) { bookmarkHidden = hide; };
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
        return !view->webView->page()->isLoading()
            && view->webView->page()->url().adjusted(QUrl::RemoveFragment) == server.url(path)
            && evaluate(view->webView->page(), QStringLiteral("document.body ? document.body.innerText : ''"))
                   .toString()
                   .contains(text);
    }

    std::shared_ptr<DownloadRootItem> record(const QString& path) const
    {
        return ListOfProcessedURLs::sharedInstance().fetchRootItemByURL(server.url(path).toString());
    }

    QTemporaryDir m_data;
    TestHttpServer server;
    AdvancedModeHost host;
    std::unique_ptr<AdvancedModeViewController> view;
    QString field;
    QStringList history;
    bool spinning = false;
    int navigationButtonUpdates = 0;
    bool bookmarkHidden = false;
    int loads = 0;
};

// A form sent to a new window answers with a page: it is shown in the view, sent once with its body, and its
// address is never asked for without the form; its page enters the history, and Back shows the form again.
TEST_F(BrowserRequests, AFormSentToANewWindowShowsItsAnswer)
{
    server.route("/order",
        Reply::ok(R"(<html><head><title>Order</title></head><body style="margin:0">
<form method="post" action="/placed" target="_blank"><input type="hidden" name="item" value="film 7">
<button id="send" style="display:block;width:300px;height:60px">send</button></form></body></html>)",
            "text/html"));
    server.route("/placed",
        Reply::ok(R"(<html><head><title>Placed</title></head><body>
<p id="done">Order number 41 placed</p><img src="/stamp.png"><script>document.title = 'Placed by script';</script>
</body></html>)",
            "text/html"));
    ASSERT_TRUE(server.start());
    openView();
    request(QStringLiteral("/order"));
    ASSERT_TRUE(waitUntil([&] { return showsPage(QStringLiteral("/order"), QStringLiteral("send")); }, 30000));

    clickElement(view->webView, QStringLiteral("send"));
    ASSERT_TRUE(
        waitUntil([&] { return showsPage(QStringLiteral("/placed"), QStringLiteral("Order number 41")); }, 30000))
        << qPrintable(view->webView->page()->url().toString());
    // Its scripts run, and what it shows loads, once: in the view.
    ASSERT_TRUE(waitUntil([&] { return view->webView->page()->title() == QLatin1String("Placed by script"); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return server.requestCount("/stamp.png") == 1; }, 10000));
    // Sent once, with its body, and not asked for in any other way.
    ASSERT_EQ(server.requestCount("/placed", "POST"), 1);
    for (const auto& sent : server.requests()) {
        if (sent.path == "/placed") {
            EXPECT_EQ(sent.method, QByteArray("POST"));
            EXPECT_EQ(sent.body, QByteArray("item=film+7"));
        }
    }
    EXPECT_EQ(view->model()->page(), record(QStringLiteral("/placed")));
    EXPECT_EQ(field, server.url(QStringLiteral("/placed")).toString());
    ASSERT_TRUE(waitUntil([&] { return history.contains(server.url(QStringLiteral("/placed")).toString()); }, 10000));
    // Its document is not offered for download: that would ask for its address without the form.
    const QString placed = server.url(QStringLiteral("/placed")).toString();
    EXPECT_FALSE(record(QStringLiteral("/placed"))->getDownloadItemByURL(placed));

    // Reload, as the window does it: the record goes and the address on screen is asked for again. The answer is
    // shown again from what the view holds; its address is not asked for without the form.
    ListOfProcessedURLs::sharedInstance().listOfPagesURLs.removeAll(record(QStringLiteral("/placed")));
    const int loadsBefore = loads;
    request(QStringLiteral("/placed"));
    ASSERT_TRUE(waitUntil(
        [&] {
            return loads > loadsBefore && !spinning
                && showsPage(QStringLiteral("/placed"), QStringLiteral("Order number 41"));
        },
        30000))
        << qPrintable(view->webView->page()->url().toString());
    EXPECT_EQ(server.requestCount("/placed", "GET") + server.requestCount("/placed", "HEAD"), 0)
        << "Reload asked for the answer without its form";
    EXPECT_EQ(server.requestCount("/placed", "POST"), 1);
    ASSERT_TRUE(record(QStringLiteral("/placed")));
    EXPECT_EQ(view->model()->page(), record(QStringLiteral("/placed")));
    EXPECT_FALSE(record(QStringLiteral("/placed"))->getDownloadItemByURL(placed));
    EXPECT_EQ(field, server.url(QStringLiteral("/placed")).toString());

    // Back: the window asks for the form's page again.
    request(QStringLiteral("/order"));
    ASSERT_TRUE(waitUntil([&] { return showsPage(QStringLiteral("/order"), QStringLiteral("send")); }, 30000));
    EXPECT_EQ(view->model()->page(), record(QStringLiteral("/order")));
    EXPECT_EQ(field, server.url(QStringLiteral("/order")).toString());
    EXPECT_EQ(server.requestCount("/placed", "POST"), 1);
    EXPECT_EQ(server.requestCount("/placed", "GET") + server.requestCount("/placed", "HEAD"), 0)
        << "the answer is never asked for without its form";

    // Forward (or the answer's History entry): the answer as it was read, not its address asked for without the form.
    request(QStringLiteral("/placed"));
    ASSERT_TRUE(
        waitUntil([&] { return showsPage(QStringLiteral("/placed"), QStringLiteral("Order number 41")); }, 30000))
        << qPrintable(view->webView->page()->url().toString());
    ASSERT_TRUE(waitUntil([&] { return view->model()->page() == record(QStringLiteral("/placed")); }, 10000));
    EXPECT_EQ(field, server.url(QStringLiteral("/placed")).toString());
    EXPECT_EQ(server.requestCount("/placed", "POST"), 1);
    EXPECT_EQ(server.requestCount("/placed", "GET") + server.requestCount("/placed", "HEAD"), 0)
        << "Forward asked for the answer without its form";

    // Home, then Forward: the view is made anew, and the answer is still the one read.
    view.reset();
    openView();
    request(QStringLiteral("/placed"));
    ASSERT_TRUE(
        waitUntil([&] { return showsPage(QStringLiteral("/placed"), QStringLiteral("Order number 41")); }, 30000))
        << qPrintable(view->webView->page()->url().toString());
    EXPECT_EQ(server.requestCount("/placed", "POST"), 1);
    EXPECT_EQ(server.requestCount("/placed", "GET") + server.requestCount("/placed", "HEAD"), 0)
        << "a view made anew asked for the answer without its form";
}

// A form sent to a new window whose answer is slow: the user goes on meanwhile (types an address, follows a link,
// goes Back). The window that waits for the answer goes, and the answer never replaces what the user went on to.
TEST_F(BrowserRequests, AFormsAnswerThatComesAfterTheUserWentOnIsDropped)
{
    server.route("/order",
        Reply::ok(R"(<html><body style="margin:0"><form method="post" action="/placed" target="_blank">
<input type="hidden" name="item" value="film 7"><button id="send" style="display:block;width:300px;height:60px">send
</button></form><a id="on" href="/other" style="display:block;height:60px">other</a></body></html>)",
            "text/html"));
    server.route("/earlier", Reply::ok("<html><body>the earlier page</body></html>", "text/html"));
    server.route("/other", Reply::ok("<html><body>the other page</body></html>", "text/html"));
    ASSERT_TRUE(server.start());
    struct Case
    {
        const char* name;
        std::function<void()> goOn;
        QString shows;
        QString text;
    };
    const Case cases[] = {
        { "an address typed", [this] { request(QStringLiteral("/other")); }, QStringLiteral("/other"),
            QStringLiteral("the other page") },
        { "a link followed", [this] { clickElement(view->webView, QStringLiteral("on")); }, QStringLiteral("/other"),
            QStringLiteral("the other page") },
        { "Back", [this] { request(QStringLiteral("/earlier")); }, QStringLiteral("/earlier"),
            QStringLiteral("the earlier page") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = std::make_shared<Gate>();
        const auto letGo = qScopeGuard([answer] { answer->release(); });
        server.route("/placed", [answer](const Request&) {
            answer->wait();
            return Reply::ok("<html><body><p>Order number 41 placed</p></body></html>", "text/html");
        });
        view.reset();
        openView();
        request(QStringLiteral("/earlier"));
        ASSERT_TRUE(waitUntil([&] { return showsPage(QStringLiteral("/earlier"), QStringLiteral("earlier")); }, 30000));
        request(QStringLiteral("/order"));
        ASSERT_TRUE(waitUntil([&] { return showsPage(QStringLiteral("/order"), QStringLiteral("send")); }, 30000));
        const int sent = server.requestCount("/placed", "POST");
        clickElement(view->webView, QStringLiteral("send"));
        ASSERT_TRUE(waitUntil([&] { return server.requestCount("/placed", "POST") == sent + 1; }, 30000));

        c.goOn();
        ASSERT_TRUE(waitUntil([&] { return showsPage(c.shows, c.text); }, 30000))
            << qPrintable(view->webView->page()->url().toString());
        EXPECT_TRUE(waitUntil([&] {
            return view->webView->page()->findChildren<QWebEnginePage*>(Qt::FindDirectChildrenOnly).isEmpty();
        })) << "the window waiting for the answer is still there";
        const qsizetype shownBefore = history.size();
        answer->release();
        EXPECT_FALSE(
            waitUntil([&] { return showsPage(QStringLiteral("/placed"), QStringLiteral("Order number 41")); }, 1500))
            << "the late answer replaced the page";
        EXPECT_TRUE(showsPage(c.shows, c.text));
        EXPECT_EQ(field, server.url(c.shows).toString());
        EXPECT_EQ(history.size(), shownBefore);
    }
}

// The view is closed just as a form sent to a new window has its answer: the answer is being read from the window
// that caught it, which goes with the view. Reading it is given up and nothing of the closed view is touched.
TEST_F(BrowserRequests, ClosingTheViewAsAFormsAnswerArrivesLeavesItUnread)
{
    server.route("/order",
        Reply::ok(R"(<html><body style="margin:0"><form method="post" action="/placed" target="_blank">
<input type="hidden" name="item" value="film 7"><button id="send" style="display:block;width:300px;height:60px">send
</button></form></body></html>)",
            "text/html"));
    server.route("/placed", Reply::ok("<html><body><p>Order number 41 placed</p></body></html>", "text/html"));
    ASSERT_TRUE(server.start());
    openView();
    request(QStringLiteral("/order"));
    ASSERT_TRUE(waitUntil([&] { return showsPage(QStringLiteral("/order"), QStringLiteral("send")); }, 30000));

    // The window that catches the form is made as the form is sent; once it has loaded the answer, the view goes.
    bool closed = false;
    QObject watching;
    QWebEnginePage* shown = view->webView->page();
    struct ChildWatch : QObject
    {
        std::function<void(QObject*)> added;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::ChildAdded)
                added(static_cast<QChildEvent*>(event)->child());
            return false;
        }
    } watch;
    watch.added = [&](QObject* child) {
        // Still being made: its signals are there once this turn of the loop is over.
        QTimer::singleShot(0, &watching, [&, child = QPointer<QObject>(child)] {
            auto* catcher = qobject_cast<QWebEnginePage*>(child.data());
            if (!catcher)
                return;
            QObject::connect(catcher, &QWebEnginePage::loadFinished, &watching, [&](bool ok) {
                if (ok)
                    QTimer::singleShot(0, &watching, [&] {
                        view.reset();
                        closed = true;
                    });
            });
        });
    };
    shown->installEventFilter(&watch);
    clickElement(view->webView, QStringLiteral("send"));
    LogCapture log;
    ASSERT_TRUE(waitUntil([&] { return closed; }, 30000));
    // The engine answers the read still on its way as the window goes: no page is told of an answer it never had.
    EXPECT_FALSE(log.text().contains(QLatin1String("answered with a page"))) << qPrintable(log.text());
    EXPECT_EQ(server.requestCount("/placed", "POST"), 1);
}

// An address that only adds a fragment to the page on screen (typed, a bookmark, a History entry) moves within the
// document: the request ends like a load (the spinner stops, the history buttons come back), and the page, its record
// and its history entry stay.
TEST_F(BrowserRequests, AnAddressWithOnlyAFragmentAddedEndsLikeALoad)
{
    server.route("/long",
        Reply::ok(R"(<html><head><title>Long</title></head><body>
<div style="height:3000px">top</div><h2 id="section">Section</h2><div style="height:3000px"></div></body></html>)",
            "text/html"));
    server.route("/other", Reply::ok("<html><head><title>Other</title></head><body>other</body></html>", "text/html"));
    ASSERT_TRUE(server.start());
    openView();
    request(QStringLiteral("/long"));
    ASSERT_TRUE(
        waitUntil([&] { return !spinning && showsPage(QStringLiteral("/long"), QStringLiteral("top")); }, 30000));
    const auto page = record(QStringLiteral("/long"));
    ASSERT_TRUE(page);
    const qsizetype resources = page->allResources.size();
    const int loadsBefore = loads;

    const QString withFragment = server.url(QStringLiteral("/long")).toString() + QStringLiteral("#section");
    spinning = true;
    view->startLoadingRequestedUrl(withFragment);
    const QStringList historyBefore = history;
    const int buttonUpdates = navigationButtonUpdates;
    bookmarkHidden = true; // as typing an address hides it
    ASSERT_TRUE(waitUntil([&] { return !spinning; }, 10000)) << "the spinner stops";
    EXPECT_GT(navigationButtonUpdates, buttonUpdates);
    EXPECT_FALSE(bookmarkHidden) << "the page can be bookmarked again";
    EXPECT_EQ(history, historyBefore);
    EXPECT_EQ(view->model()->page(), page);
    EXPECT_EQ(page->allResources.size(), resources);
    EXPECT_EQ(loads, loadsBefore) << "nothing loaded again";
    EXPECT_GT(evaluate(view->webView->page(), QStringLiteral("window.scrollY")).toInt(), 1000);
    EXPECT_EQ(server.requestCount("/long"), 1);

    // Another page, then Back to the fragment's address: the page loads and is the same record.
    request(QStringLiteral("/other"));
    ASSERT_TRUE(
        waitUntil([&] { return !spinning && showsPage(QStringLiteral("/other"), QStringLiteral("other")); }, 30000));
    spinning = true;
    view->startLoadingRequestedUrl(withFragment);
    ASSERT_TRUE(
        waitUntil([&] { return !spinning && showsPage(QStringLiteral("/long"), QStringLiteral("top")); }, 30000));
    EXPECT_EQ(view->model()->page(), page);
    EXPECT_EQ(field, withFragment);
}

// The name a link offers its file under (download="…") names the listed row and the saved file, a video's as much
// as an archive's; following the link again lists nothing twice.
TEST_F(BrowserRequests, ALinksOfferedNameNamesAVideoToo)
{
    server.route("/offers",
        Reply::ok(R"(<html><head><title>Trip page</title></head><body style="margin:0">
<a id="holiday" href="/media/clip.mp4" download="My Holiday.mp4" style="display:block;height:40px">holiday</a>
<a id="archive" href="/media/pack.zip" download="Renamed Archive.zip" style="display:block;height:40px">archive</a>
</body></html>)",
            "text/html"));
    const QByteArray video(64 * 1024 + 7, 'v');
    server.route("/media/clip.mp4", Reply::ok(video, "video/mp4"));
    server.route("/media/pack.zip", Reply::ok(QByteArray(2048, 'z'), "application/zip"));
    ASSERT_TRUE(server.start());
    openView();
    request(QStringLiteral("/offers"));
    ASSERT_TRUE(waitUntil([&] { return showsPage(QStringLiteral("/offers"), QStringLiteral("holiday")); }, 30000));
    view->selectFilter(FoundResourcesModel::FilterAll);
    const auto page = record(QStringLiteral("/offers"));
    ASSERT_TRUE(page);
    const auto listed = [&](const char* path) {
        return page->getDownloadItemByURL(server.url(QString::fromLatin1(path)).toString());
    };

    const struct
    {
        const char* id;
        const char* path;
        const char* row;
    } links[] = { { "holiday", "/media/clip.mp4", "My Holiday" }, { "archive", "/media/pack.zip", "Renamed Archive" } };
    for (const auto& link : links) {
        SCOPED_TRACE(link.id);
        clickElement(view->webView, QString::fromLatin1(link.id));
        ASSERT_TRUE(waitUntil([&] { return listed(link.path) && listed(link.path)->totalExpectedBytes > 0; }, 20000));
        const QModelIndex row = view->model()->indexOfNode(listed(link.path).get());
        ASSERT_TRUE(row.isValid());
        EXPECT_EQ(row.data().toString(), QString::fromLatin1(link.row));
    }

    const auto clip = listed("/media/clip.mp4");
    view->buttonDownloadClicked(clip);
    ASSERT_TRUE(waitUntil([&] { return clip->currentState == DownloadItemStateCompleted; }, 30000))
        << clip->currentState;
    EXPECT_EQ(QFileInfo(clip->getPathToSavedFileForItem()).fileName(), QStringLiteral("My Holiday.mp4"));
    EXPECT_TRUE(readAll(clip->getPathToSavedFileForItem()) == video);

    // The same link again: the one row keeps its name.
    const qsizetype resources = page->allResources.size();
    clickElement(view->webView, QStringLiteral("holiday"));
    drainMainQueue();
    ASSERT_TRUE(waitUntil([&] { return view->model()->indexOfNode(clip.get()).isValid(); }, 10000));
    EXPECT_EQ(page->allResources.size(), resources);
    EXPECT_EQ(view->model()->indexOfNode(clip.get()).data().toString(), QStringLiteral("My Holiday"));
}

// A stream's playlist typed as the address while another page is shown gets a record of its own, named after the
// file, with the stream listed; the page on screen stays, and asking for it again shows its own record.
TEST_F(BrowserRequests, AStreamTypedAsTheAddressGetsARecordOfItsOwn)
{
    server.route(
        "/shown", Reply::ok("<html><head><title>Shown</title></head><body>shown page</body></html>", "text/html"));
    server.route("/hls/stream.m3u8",
        Reply::ok("#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4,\nseg0.ts\n#EXT-X-ENDLIST\n",
            "application/vnd.apple.mpegurl"));
    ASSERT_TRUE(server.start());
    openView();
    request(QStringLiteral("/shown"));
    ASSERT_TRUE(waitUntil(
        [&] { return !spinning && showsPage(QStringLiteral("/shown"), QStringLiteral("shown page")); }, 30000));
    const auto shown = record(QStringLiteral("/shown"));
    ASSERT_TRUE(shown);

    const QString stream = server.url(QStringLiteral("/hls/stream.m3u8")).toString();
    request(QStringLiteral("/hls/stream.m3u8"));
    ASSERT_TRUE(waitUntil([&] { return record(QStringLiteral("/hls/stream.m3u8")) && !spinning; }, 30000));
    const auto own = record(QStringLiteral("/hls/stream.m3u8"));
    EXPECT_EQ(view->model()->page(), own);
    EXPECT_EQ(own->pageTitle, QStringLiteral("stream"));
    const auto item = own->getDownloadItemByURL(stream);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->resourceType, QStringLiteral("m3u8"));
    EXPECT_TRUE(view->model()->indexOfNode(item.get()).isValid()) << "the list shows what was asked for";
    EXPECT_FALSE(shown->getDownloadItemByURL(stream)) << "not filed under the page on screen";
    EXPECT_EQ(field, stream);
    EXPECT_EQ(history.last(), stream);
    EXPECT_EQ(view->webView->page()->url(), server.url(QStringLiteral("/shown")));

    // Reload, as the window does it: the stream's record goes and its address is asked for again. It gets a record of
    // its own again, and the page on screen still lists nothing of it.
    ListOfProcessedURLs::sharedInstance().listOfPagesURLs.removeAll(own);
    request(QStringLiteral("/hls/stream.m3u8"));
    ASSERT_TRUE(waitUntil([&] { return record(QStringLiteral("/hls/stream.m3u8")) && !spinning; }, 30000))
        << "spinning " << spinning;
    const auto again = record(QStringLiteral("/hls/stream.m3u8"));
    EXPECT_EQ(view->model()->page(), again);
    EXPECT_EQ(again->pageTitle, QStringLiteral("stream")) << "named after the page on screen";
    EXPECT_TRUE(again->getDownloadItemByURL(stream));
    EXPECT_FALSE(shown->getDownloadItemByURL(stream)) << "filed under the page on screen after a reload";
    EXPECT_EQ(field, stream);

    // Back: the page on screen is asked for again, and the outline shows its record.
    request(QStringLiteral("/shown"));
    ASSERT_TRUE(waitUntil([&] { return !spinning && view->model()->page() == shown; }, 30000));
    EXPECT_EQ(field, server.url(QStringLiteral("/shown")).toString());
}

// A click into a field lets the page offer files for a moment; Space and Return typed into that field end it like
// any key, while Return on a link right after is the user's doing again.
TEST_F(BrowserRequests, SpaceAndReturnInAFieldAreTyping)
{
    server.route("/field",
        Reply::ok(R"(<html><head><title>Field</title></head><body style="margin:0">
<input id="field" style="display:block;width:300px;height:40px">
<a id="doc" href="/docs/keyed.zip" style="display:block;height:40px">doc</a>
<script>
var typed = 0;
document.getElementById('field').addEventListener('keydown', function () {
  ++typed; var frame = document.createElement('iframe'); frame.style.height = '1px';
  frame.src = '/docs/typed.zip?n=' + typed; document.body.appendChild(frame);
});
</script></body></html>)",
            "text/html"));
    server.route("/docs/typed.zip", Reply::ok(QByteArray(200, 't'), "application/zip"));
    server.route("/docs/keyed.zip", Reply::ok(QByteArray(300, 'k'), "application/zip"));
    ASSERT_TRUE(server.start());
    openView();
    QStringList offered;
    QObject::connect(captureProfile(), &QWebEngineProfile::downloadRequested, view.get(),
        [&](QWebEngineDownloadRequest* download) { offered << download->url().toString(); });
    request(QStringLiteral("/field"));
    ASSERT_TRUE(waitUntil([&] { return showsPage(QStringLiteral("/field"), QStringLiteral("doc")); }, 30000));
    const auto page = record(QStringLiteral("/field"));
    ASSERT_TRUE(page);

    clickElement(view->webView, QStringLiteral("field"));
    QTest::keyClick(view->webView->focusProxy(), Qt::Key_Space);
    QTest::keyClick(view->webView->focusProxy(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil(
        [&] { return offered.contains(server.url(QStringLiteral("/docs/typed.zip?n=2")).toString()); }, 20000))
        << qPrintable(offered.join(QLatin1Char(' ')));
    drainMainQueue();
    for (const auto& item : page->allResources)
        EXPECT_FALSE(item->resourceUrl.contains(QLatin1String("typed"))) << qPrintable(item->resourceUrl);
    EXPECT_TRUE(alerts->asked.isEmpty());

    evaluate(view->webView->page(), QStringLiteral("document.getElementById('doc').focus(); true"));
    QTest::keyClick(view->webView->focusProxy(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil(
        [&] { return page->getDownloadItemByURL(server.url(QStringLiteral("/docs/keyed.zip")).toString()) != nullptr; },
        20000));
}

// The outline's bar shows the share of a download that is on disk: a suspended row shows how far it got, and a
// resumed one goes on from there rather than from nothing. After a relaunch the page's row is that download again,
// and Resume goes on with it.
TEST_F(BrowserRequests, TheOutlinesBarShowsWhatIsOnDisk)
{
    server.route("/film",
        Reply::ok(R"(<html><head><title>Film</title></head><body>
<video preload="none" src="/media/film.mp4"></video></body></html>)",
            "text/html"));
    const QByteArray film(1000 * 1024, 'f');
    auto gets = std::make_shared<std::atomic<int>>(0);
    server.route("/media/film.mp4", [film, gets](const Request& sent) {
        Reply reply = Reply::ok(film, "video/mp4");
        // The first request stops after 400 KiB, the resume after another 100 KiB.
        if (sent.method == "GET")
            reply.stallAfter = gets->fetch_add(1) == 0 ? 400 * 1024 : 100 * 1024;
        return reply;
    });
    ASSERT_TRUE(server.start());
    openView();
    view->registeringForReceiveNotifications();
    request(QStringLiteral("/film"));
    const QString address = server.url(QStringLiteral("/media/film.mp4")).toString();
    const auto clip = [&] {
        const auto page = record(QStringLiteral("/film"));
        return page ? page->getDownloadItemByURL(address) : nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return clip() && clip()->totalExpectedBytes == film.size(); }, 30000));
    const auto bar = [&] {
        const QModelIndex row = view->model()->indexOfNode(clip().get(), FoundResourcesModel::ExpectedSize);
        return row.data(FoundResourcesModel::ProgressRole).toDouble();
    };

    view->buttonDownloadClicked(clip());
    ASSERT_TRUE(waitUntil([&] { return clip()->receivedByteForItemCurrently() >= 400 * 1024; }, 30000));
    view->actionOfContextMenuDownload(clip()); // Suspend
    ASSERT_TRUE(waitUntil([&] { return clip()->currentState == DownloadItemStateSuspended; }, 30000));
    EXPECT_NEAR(bar(), 0.4, 0.01) << "a suspended row shows how far it got";

    view->buttonDownloadClicked(clip()); // Resume
    ASSERT_TRUE(waitUntil(
        [&] {
            return clip()->currentState == DownloadItemStateDownloading
                && clip()->receivedByteForItemCurrently() >= 500 * 1024;
        },
        30000))
        << clip()->currentState;
    EXPECT_NEAR(bar(), 0.5, 0.01) << "the resumed transfer goes on from what is on disk";
    view->actionOfContextMenuDownload(clip());
    ASSERT_TRUE(waitUntil([&] { return clip()->currentState == DownloadItemStateSuspended; }, 30000));

    // Quit and launch again: the list reads its records back, and the page is new to this run.
    const QVariantMap stored = clip()->dictionaryRepresentation();
    const QString savedAt = clip()->getPathToSavedFileForItem();
    view.reset();
    ListOfProcessedURLs::sharedInstance().listOfPagesURLs.removeAll(record(QStringLiteral("/film")));
    delegate.downloadsList.clear();
    const auto restored = DownloadItem::itemFromDictionaryRepresentation(stored);
    ASSERT_TRUE(restored);
    delegate.downloadsList.append(restored);
    openView();
    view->registeringForReceiveNotifications();
    request(QStringLiteral("/film"));
    ASSERT_TRUE(waitUntil([&] { return clip() == restored; }, 30000)) << "the row is the earlier download";
    EXPECT_NEAR(bar(), 0.5, 0.01);
    view->buttonDownloadClicked(clip()); // Resume
    ASSERT_TRUE(waitUntil([&] { return clip()->receivedByteForItemCurrently() >= 600 * 1024; }, 30000))
        << clip()->currentState;
    EXPECT_NEAR(bar(), 0.6, 0.01);
    EXPECT_EQ(clip()->getPathToSavedFileForItem(), savedAt) << "no second download from nothing";
    view->actionOfContextMenuDownload(clip());
    ASSERT_TRUE(waitUntil([&] { return clip()->currentState == DownloadItemStateSuspended; }, 30000));
}

// A download of an earlier run that finished is the page's row again after a relaunch, listed under its type like any
// video the page shows: the stored list keeps no filter for a finished record.
TEST_F(BrowserRequests, AFinishedEarlierDownloadIsListedUnderItsType)
{
    server.route("/film",
        Reply::ok(R"(<html><head><title>Film</title></head><body>
<video preload="none" src="/media/film.mp4"></video></body></html>)",
            "text/html"));
    server.route("/media/film.mp4", Reply::ok(QByteArray(1000, 'f'), "video/mp4"));
    ASSERT_TRUE(server.start());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString saved = folder.filePath(QStringLiteral("Film.mp4"));
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(QByteArray(1000, 'f')) == 1000);
    file.close();

    auto finished = DownloadItem::create();
    finished->resourceUrl = server.url(QStringLiteral("/media/film.mp4")).toString();
    finished->pageUrl = server.url(QStringLiteral("/film")).toString();
    finished->pageTitle = QStringLiteral("Film");
    finished->putResourceTitle(QStringLiteral("Film.mp4"));
    finished->resourceType = QStringLiteral("mp4");
    finished->mimeType = QStringLiteral("video/mp4");
    finished->filter = QStringLiteral("video");
    finished->totalExpectedBytes = 1000;
    finished->pathToSavedFile = saved;
    finished->currentState = DownloadItemStateCompleted;
    // Quit and launch again: the list reads its records back.
    const auto restored = DownloadItem::itemFromDictionaryRepresentation(finished->dictionaryRepresentation());
    ASSERT_TRUE(restored);
    ASSERT_EQ(restored->currentState, DownloadItemStateCompleted);
    delegate.downloadsList.append(restored);

    openView();
    view->registeringForReceiveNotifications();
    request(QStringLiteral("/film"));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto page = record(QStringLiteral("/film"));
            return page && page->getDownloadItemByURL(restored->resourceUrl) == restored;
        },
        30000))
        << "the row is the earlier download";
    ASSERT_EQ(view->model()->currentFilter(), FoundResourcesModel::FilterVideo);
    EXPECT_TRUE(waitUntil([&] { return view->model()->indexOfNode(restored.get()).isValid(); }, 5000))
        << "hidden from the Video list, where the page's video is";
}

// Reloaded while one of its resources downloads, a page's row for that resource is the download still running, not
// a second record that would download the same file again. A file already downloaded may be downloaded again: its row
// is a new record.
TEST_F(BrowserRequests, AReloadedPagesRowIsItsRunningDownload)
{
    server.route("/film",
        Reply::ok(R"(<html><head><title>Film</title></head><body>
<video preload="none" src="/media/film.mp4"></video><video preload="none" src="/media/short.mp4"></video>
</body></html>)",
            "text/html"));
    server.route("/media/film.mp4", [](const Request&) {
        Reply reply = Reply::ok(QByteArray(1000 * 1024, 'f'), "video/mp4");
        reply.stallAfter = 300 * 1024;
        return reply;
    });
    server.route("/media/short.mp4", Reply::ok(QByteArray(1000, 's'), "video/mp4"));
    ASSERT_TRUE(server.start());
    openView();
    view->registeringForReceiveNotifications();
    request(QStringLiteral("/film"));
    const auto row = [&](const char* path) {
        const auto page = record(QStringLiteral("/film"));
        return page ? page->getDownloadItemByURL(server.url(QString::fromLatin1(path)).toString()) : nullptr;
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            return row("/media/film.mp4") && row("/media/film.mp4")->totalExpectedBytes > 0
                && row("/media/short.mp4") && row("/media/short.mp4")->totalExpectedBytes > 0;
        },
        30000));
    const auto running = row("/media/film.mp4");
    const auto finished = row("/media/short.mp4");
    view->buttonDownloadClicked(finished);
    ASSERT_TRUE(waitUntil([&] { return finished->currentState == DownloadItemStateCompleted; }, 30000));
    view->buttonDownloadClicked(running);
    ASSERT_TRUE(waitUntil([&] { return running->receivedByteForItemCurrently() >= 300 * 1024; }, 30000));

    // Reload, as the window does it: the page's record goes and the page is asked for again.
    ListOfProcessedURLs::sharedInstance().listOfPagesURLs.removeAll(record(QStringLiteral("/film")));
    request(QStringLiteral("/film"));
    ASSERT_TRUE(waitUntil([&] { return row("/media/film.mp4") && row("/media/short.mp4") && !spinning; }, 30000));
    EXPECT_TRUE(row("/media/film.mp4") == running) << "a second record of the download that runs";
    EXPECT_EQ(running->currentState, DownloadItemStateDownloading);
    EXPECT_TRUE(row("/media/short.mp4") != finished);
    EXPECT_EQ(row("/media/short.mp4")->currentState, DownloadItemStateNotStarted);
    view->actionOfContextMenuDownload(running); // Suspend
    ASSERT_TRUE(waitUntil([&] { return running->currentState == DownloadItemStateSuspended; }, 30000));
}

} // namespace

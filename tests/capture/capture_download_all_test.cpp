// Captured resources fetched through the real engine: "Download all" on a page captured in the browser mode brings
// every resource the page loaded byte for byte into the page's folder; the files the user's own click makes the web
// view offer download like them, or the user is told why they cannot, while what the page fetches or offers by
// itself stays media only.

#include "../engine/QueueTestFixture.h"

#include "capture/AdvancedModeViewController.h"
#include "capture/CaptureWebProfile.h"
#include "capture/FoundResourcesModel.h"
#include "capture/ResourceCapture.h"
#include "model/ListOfProcessedURLs.h"
#include "model/Localizer.h"
#include "support/PrintQString.h"
#include "support/TestHttpServer.h"
#include "support/WebPageInput.h"

#include <QDateTime>
#include <QMenu>
#include <QRandomGenerator>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

#include <atomic>
#include <memory>

using namespace rw;
using namespace rw::test;

namespace {

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(generator.generate() & 0xff);
    return bytes;
}

class CaptureDownloadAll : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(m_data.isValid());
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
        server.route("/all/page",
            Reply::ok(R"(<html><head><title>Everything here</title></head><body>
<video src="/all/clip.mp4"></video>
<audio src="/all/sound.mp3"></audio>
<iframe src="/all/frame"></iframe>
<script>fetch('/all/talk?id=3');</script></body></html>)",
                "text/html"));
        server.route("/all/frame",
            Reply::ok(R"(<html><body><video src="/all/framed.webm"></video></body></html>)", "text/html"));
        bodies = {
            { QStringLiteral("/all/clip.mp4"), randomBytes(700 * 1024 + 3, 1) },
            { QStringLiteral("/all/sound.mp3"), randomBytes(96 * 1024 + 11, 2) },
            { QStringLiteral("/all/framed.webm"), randomBytes(300 * 1024, 3) },
            { QStringLiteral("/all/talk?id=3"), randomBytes(45 * 1024 + 1, 4) },
        };
        server.route("/all/clip.mp4", Reply::ok(bodies.value(QStringLiteral("/all/clip.mp4")), "video/mp4"));
        server.route("/all/sound.mp3", Reply::ok(bodies.value(QStringLiteral("/all/sound.mp3")), "audio/mpeg"));
        // The framed video's server refuses HEAD: the probe falls back to a one-byte range request.
        Reply framed = Reply::ok(bodies.value(QStringLiteral("/all/framed.webm")), "video/webm");
        framed.refuseHead = true;
        server.route("/all/framed.webm", framed);
        Reply talk = Reply::ok(bodies.value(QStringLiteral("/all/talk?id=3")), "video/mp4");
        talk.headers.append(
            std::pair<QByteArray, QByteArray>("Content-Disposition", "attachment; filename=\"talk.mp4\""));
        server.route("/all/talk", talk);
        ASSERT_TRUE(server.start());
    }

    std::shared_ptr<DownloadRootItem> pageRecord(const QString& pagePath = QStringLiteral("/all/page")) const
    {
        return ListOfProcessedURLs::sharedInstance().fetchRootItemByURL(server.url(pagePath).toString());
    }

    std::shared_ptr<DownloadItem> itemFor(
        const QString& path, const QString& pagePath = QStringLiteral("/all/page")) const
    {
        const auto record = pageRecord(pagePath);
        return record ? record->getDownloadItemByURL(server.url(path).toString()) : nullptr;
    }

    QTemporaryDir m_data;
    TestHttpServer server;
    QHash<QString, QByteArray> bodies;
};

TEST_F(CaptureDownloadAll, FetchesEveryCapturedResourceByteForByte)
{
    AdvancedModeHost host;
    host.engine = &controller;
    AdvancedModeViewController view { host };
    view.resize(900, 700);
    view.show();
    view.registeringForReceiveNotifications();
    view.startLoadingRequestedUrl(server.url(QStringLiteral("/all/page")).toString());

    // Every resource is listed with its size before anything is asked for.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (auto it = bodies.cbegin(); it != bodies.cend(); ++it) {
                const auto found = itemFor(it.key());
                if (!found || found->totalExpectedBytes != it.value().size())
                    return false;
            }
            return true;
        },
        30000));
    const auto record = pageRecord();
    view.selectFilter(FoundResourcesModel::FilterAll);
    ASSERT_EQ(view.model()->page(), record);

    // The page row's action: download all.
    view.actionOfContextMenuDownload(record);

    for (auto it = bodies.cbegin(); it != bodies.cend(); ++it) {
        const auto found = itemFor(it.key());
        ASSERT_TRUE(waitUntil([&] { return found->currentState == DownloadItemStateCompleted; }, 60000))
            << qPrintable(it.key()) << " state " << found->currentState;
        const QString saved = found->getPathToSavedFileForItem();
        EXPECT_TRUE(saved.startsWith(record->loadingFolderPath)) << qPrintable(saved);
        EXPECT_TRUE(readAll(saved) == it.value()) << qPrintable(it.key()) << " saved as " << qPrintable(saved);
    }
    // Playable resources are named after their page; two of the same type never share a file.
    QSet<QString> saved;
    for (auto it = bodies.cbegin(); it != bodies.cend(); ++it)
        saved.insert(itemFor(it.key())->getPathToSavedFileForItem());
    EXPECT_EQ(saved.size(), bodies.size());
    // The downloads list holds each record once.
    for (auto it = bodies.cbegin(); it != bodies.cend(); ++it)
        EXPECT_EQ(delegate.downloadsList.count(itemFor(it.key())), 1) << qPrintable(it.key());
    view.removingOfRegisteringNotifications();
}

TEST_F(CaptureDownloadAll, FilesOfferedOnTheUsersClickDownloadOrTheUserIsToldWhyNot)
{
    // A document, an archive behind a redirect, a table the link names for saving, a file the page makes
    // itself, a form's answer; and, without the user, an archive fetched and one framed.
    server.route("/files",
        Reply::ok(R"(<html><head><title>Files</title></head><body style="margin:0">
<a id="pdf" href="/docs/report.pdf" style="display:block;height:40px">report</a>
<a id="zip" href="/get?file=archive" style="display:block;height:40px">archive</a>
<a id="csv" href="/data.csv" download style="display:block;height:40px">table</a>
<a id="made" download="made.csv" style="display:block;height:40px">made</a>
<form method="post" action="/export"><button id="form" style="display:block;height:40px">export</button></form>
<iframe src="/auto.zip" style="height:10px"></iframe>
<script>fetch('/background.zip');
document.getElementById('made').href = URL.createObjectURL(new Blob(['1,2'], {type: 'text/csv'}));</script></body></html>)",
            "text/html"));
    const QHash<QString, QByteArray> files {
        { QStringLiteral("/docs/report.pdf"), QByteArray(3000, 'p') },
        { QStringLiteral("/files/archive.zip"), QByteArray(2500, 'z') },
        { QStringLiteral("/data.csv"), QByteArray("a,b\n1,2\n") },
    };
    server.route("/docs/report.pdf", Reply::ok(files.value(QStringLiteral("/docs/report.pdf")), "application/pdf"));
    server.route("/get", Reply::redirect(302, "/files/archive.zip"));
    server.route("/files/archive.zip", Reply::ok(files.value(QStringLiteral("/files/archive.zip")), "application/zip"));
    server.route("/data.csv", Reply::ok(files.value(QStringLiteral("/data.csv")), "text/csv"));
    Reply exported = Reply::ok(QByteArray(100, 'e'), "application/zip");
    exported.headers.append(
        std::pair<QByteArray, QByteArray>("Content-Disposition", "attachment; filename=\"export.zip\""));
    server.route("/export", exported);
    server.route("/auto.zip", Reply::ok(QByteArray(100, 'a'), "application/zip"));
    server.route("/background.zip", Reply::ok(QByteArray(100, 'b'), "application/zip"));
    auto file = [&](const QString& path) { return itemFor(path, QStringLiteral("/files")); };
    AdvancedModeHost host;
    host.engine = &controller;
    AdvancedModeViewController view { host };
    view.resize(900, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.registeringForReceiveNotifications();
    QStringList offered;
    QObject::connect(captureProfile(), &QWebEngineProfile::downloadRequested, &view,
        [&](QWebEngineDownloadRequest* download) { offered << download->url().path(); });
    bool loaded = false;
    QObject::connect(view.webView->page(), &QWebEnginePage::loadFinished, &view, [&] { loaded = true; });
    view.startLoadingRequestedUrl(server.url(QStringLiteral("/files")).toString());
    ASSERT_TRUE(waitUntil([&] { return loaded && offered.contains(QStringLiteral("/auto.zip")); }, 30000));

    // Nothing the page asked for by itself is listed, and nothing is said about it.
    EXPECT_FALSE(file(QStringLiteral("/auto.zip")));
    EXPECT_FALSE(file(QStringLiteral("/background.zip")));
    EXPECT_TRUE(alerts->asked.isEmpty());

    // Each file the user clicks is listed under All, where the list then stands, with its name, type and size.
    const struct
    {
        const char* id;
        const char* path;
    } clicks[] = { { "pdf", "/docs/report.pdf" }, { "zip", "/files/archive.zip" }, { "csv", "/data.csv" } };
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.id);
        const QString path = QString::fromLatin1(click.path);
        clickElement(view.webView, QString::fromLatin1(click.id));
        // One at a time: a second click would cancel the first one's request.
        ASSERT_TRUE(waitUntil([&] { return file(path) && file(path)->totalExpectedBytes > 0; }, 20000));
        const auto item = file(path);
        EXPECT_EQ(item->totalExpectedBytes, files.value(path).size());
        EXPECT_EQ(item->filter, QString());
        EXPECT_EQ(item->resourceType, QFileInfo(path).suffix());
        EXPECT_TRUE(view.model()->indexOfNode(item.get()).isValid());
    }
    EXPECT_EQ(view.currentFilter(), FoundResourcesModel::FilterAll);

    // What cannot be fetched again is not listed, and the user is told why.
    clickElement(view.webView, QStringLiteral("made"));
    ASSERT_TRUE(waitUntil([&] { return alerts->asked.size() == 1; }));
    EXPECT_TRUE(alerts->asked.at(0).message.contains(QLatin1String("made.csv")))
        << qPrintable(alerts->asked.at(0).message);
    EXPECT_TRUE(alerts->asked.at(0).informativeText.contains(QLatin1String("made this file itself")));
    clickElement(view.webView, QStringLiteral("form"));
    ASSERT_TRUE(waitUntil([&] { return alerts->asked.size() == 2; }));
    EXPECT_TRUE(alerts->asked.at(1).message.contains(QLatin1String("export.zip")))
        << qPrintable(alerts->asked.at(1).message);
    EXPECT_TRUE(alerts->asked.at(1).informativeText.contains(QLatin1String("form")));
    EXPECT_FALSE(file(QStringLiteral("/export")));
    for (const auto& item : pageRecord(QStringLiteral("/files"))->allResources)
        EXPECT_FALSE(item->resourceUrl.startsWith(QLatin1String("blob:"))) << qPrintable(item->resourceUrl);

    // The listed files download through the engine, byte for byte.
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        view.buttonDownloadClicked(file(it.key()));
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const auto item = file(it.key());
        ASSERT_TRUE(waitUntil([&] { return item->currentState == DownloadItemStateCompleted; }, 30000))
            << qPrintable(it.key()) << " state " << item->currentState;
        EXPECT_TRUE(readAll(item->getPathToSavedFileForItem()) == it.value()) << qPrintable(it.key());
        EXPECT_TRUE(item->getPathToSavedFileForItem().endsWith(QLatin1Char('.') + item->resourceType));
    }
    view.removingOfRegisteringNotifications();
}

// With five downloads running, a resource started from its row's context menu waits in the downloads list and
// starts once a slot frees; it then suspends and resumes from its menu like any other, waits again for a slot
// when all are taken, and arrives byte for byte. The row's own Resume button waits for a slot the same way.
TEST_F(CaptureDownloadAll, AContextMenuStartWaitsForAFreeSlotThenRunsLikeAnyOther)
{
    QByteArray html = "<html><head><title>Six clips</title></head><body>";
    for (int i = 1; i <= 7; ++i)
        html += QStringLiteral("<video preload=\"none\" src=\"/six/%1.mp4\"></video>").arg(i).toUtf8();
    server.route("/six/page", Reply::ok(html + "</body></html>", "text/html"));
    // The page fetches none of them itself (preload="none"): every request below is the engine's.
    // All but the sixth hang after their first bytes whenever they are asked, so they hold their slots; the sixth
    // hangs only the first time, so its resume runs to the end.
    const QByteArray sixth = randomBytes(600 * 1024 + 7, 6);
    auto sixthGets = std::make_shared<std::atomic<int>>(0);
    for (int i = 1; i <= 7; ++i) {
        const QByteArray body = i == 6 ? sixth : randomBytes(400 * 1024, quint32(10 + i));
        server.route(QStringLiteral("/six/%1.mp4").arg(i).toUtf8(), [body, i, sixthGets](const Request& request) {
            Reply reply = Reply::ok(body, "video/mp4");
            if (request.method == "GET" && (i != 6 || sixthGets->fetch_add(1) == 0))
                reply.stallAfter = 64 * 1024;
            return reply;
        });
    }
    const QString pagePath = QStringLiteral("/six/page");
    auto clip = [&](int i) { return itemFor(QStringLiteral("/six/%1.mp4").arg(i), pagePath); };
    AdvancedModeHost host;
    host.engine = &controller;
    AdvancedModeViewController view { host };
    view.resize(900, 700);
    view.show();
    view.registeringForReceiveNotifications();
    view.startLoadingRequestedUrl(server.url(pagePath).toString());
    ASSERT_TRUE(waitUntil(
        [&] {
            for (int i = 1; i <= 7; ++i) {
                if (!clip(i) || clip(i)->totalExpectedBytes <= 0)
                    return false;
            }
            return true;
        },
        30000));
    view.selectFilter(FoundResourcesModel::FilterAll);

    // The row's first menu item, as the user sees it and clicks it.
    auto firstMenuItem = [&](int i) {
        std::unique_ptr<QMenu> menu(view.contextualMenuForNode(clip(i)));
        const QAction* first = menu->actions().value(0);
        return std::make_pair(first->text(), first->isEnabled());
    };
    auto clickFirstMenuItem = [&](int i) {
        std::unique_ptr<QMenu> menu(view.contextualMenuForNode(clip(i)));
        menu->actions().value(0)->trigger();
    };
    const QString suspend = Localizer::localizedStringForKey(QStringLiteral("contextMenuSuspend"));
    const QString resume = Localizer::localizedStringForKey(QStringLiteral("contextMenuResume"));
    auto receiving = [&](int i) {
        return clip(i)->currentState == DownloadItemStateDownloading && clip(i)->receivedBytes >= 64 * 1024;
    };

    for (int i = 1; i <= 5; ++i)
        view.buttonDownloadClicked(clip(i));
    ASSERT_TRUE(
        waitUntil([&] { return receiving(1) && receiving(2) && receiving(3) && receiving(4) && receiving(5); }, 30000));
    ASSERT_EQ(delegate.currentlyNumberOfActive(), 5u);

    clickFirstMenuItem(6);
    EXPECT_EQ(clip(6)->currentState, DownloadItemStateQueued);
    EXPECT_EQ(delegate.downloadsList.count(clip(6)), 1) << "a waiting download is listed, or no slot ever starts it";
    EXPECT_EQ(firstMenuItem(6), std::make_pair(suspend, false));

    // A slot frees: the waiting one starts and can be suspended.
    clickFirstMenuItem(1);
    ASSERT_TRUE(waitUntil([&] { return receiving(6); }, 30000)) << "state " << clip(6)->currentState;
    EXPECT_EQ(clip(1)->currentState, DownloadItemStateSuspended);
    EXPECT_EQ(firstMenuItem(6), std::make_pair(suspend, true));
    clickFirstMenuItem(6);
    ASSERT_TRUE(waitUntil([&] { return clip(6)->currentState == DownloadItemStateSuspended; }, 30000));
    EXPECT_EQ(firstMenuItem(6), std::make_pair(resume, true));

    // The first one takes the free slot again; resumed with every slot taken, the sixth waits for one.
    clickFirstMenuItem(1);
    ASSERT_TRUE(waitUntil([&] { return clip(1)->currentState == DownloadItemStateDownloading; }, 30000));
    ASSERT_EQ(delegate.currentlyNumberOfActive(), 5u);
    clickFirstMenuItem(6);
    EXPECT_EQ(clip(6)->currentState, DownloadItemStateQueuedForResume);
    EXPECT_EQ(delegate.downloadsList.count(clip(6)), 1);
    clickFirstMenuItem(2);

    ASSERT_TRUE(waitUntil([&] { return clip(6)->currentState == DownloadItemStateCompleted; }, 60000))
        << "state " << clip(6)->currentState;
    EXPECT_TRUE(readAll(clip(6)->getPathToSavedFileForItem()) == sixth);
    EXPECT_EQ(delegate.downloadsList.count(clip(6)), 1);
    EXPECT_EQ(*sixthGets, 2) << "one request, then one resume from where it stopped";

    // Five running again, the second suspended: its row's Resume button makes it wait for a slot too.
    view.buttonDownloadClicked(clip(7));
    ASSERT_TRUE(waitUntil([&] { return receiving(7); }, 30000)) << "state " << clip(7)->currentState;
    ASSERT_EQ(delegate.currentlyNumberOfActive(), 5u);
    ASSERT_EQ(clip(2)->currentState, DownloadItemStateSuspended);
    view.buttonDownloadClicked(clip(2));
    EXPECT_EQ(clip(2)->currentState, DownloadItemStateQueuedForResume);
    EXPECT_EQ(delegate.currentlyNumberOfActive(), 5u);
    clickFirstMenuItem(3);
    ASSERT_TRUE(waitUntil([&] { return clip(2)->currentState == DownloadItemStateDownloading; }, 30000))
        << "state " << clip(2)->currentState;
    EXPECT_EQ(delegate.currentlyNumberOfActive(), 5u);
    view.removingOfRegisteringNotifications();
}

} // namespace
// A form's answer is the answer to what the form sent: whether the form sits in a frame or opens a new window, a file
// it answers with is refused with the reason, and nothing asks for its address again without the form. A form that
// only asks (GET) for a new window still goes through the window like a link.
TEST_F(CaptureDownloadAll, AFormsAnswerIsNeverAskedForAgain)
{
    server.route("/forms",
        Reply::ok(R"(<html><head><title>Forms</title></head><body style="margin:0">
<form method="post" action="/export" target="_blank"><input type="hidden" name="what" value="all">
<button id="blank" style="display:block;width:300px;height:40px">export to a new window</button></form>
<form method="get" action="/search" target="_blank"><input type="hidden" name="q" value="films">
<button id="search" style="display:block;width:300px;height:40px">search</button></form>
<form method="post" action="/subscribe" target="_blank"><input type="hidden" name="list" value="news">
<button id="subscribe" style="display:block;width:300px;height:40px">subscribe</button></form>
<iframe id="framed" src="/forms/frame" style="display:block;border:0;width:300px;height:60px"></iframe></body></html>)",
            "text/html"));
    server.route("/forms/frame",
        Reply::ok(R"(<html><body style="margin:0"><form method="post" action="/export">
<input type="hidden" name="what" value="framed">
<button style="display:block;width:300px;height:60px">export</button></form></body></html>)",
            "text/html"));
    Reply exported = Reply::ok(QByteArray(100, 'e'), "application/zip");
    exported.headers.append(
        std::pair<QByteArray, QByteArray>("Content-Disposition", "attachment; filename=\"export.zip\""));
    server.route("/export", exported);
    server.route("/subscribe", Reply::redirect(303, "/subscribed"));
    server.route("/subscribed", Reply::ok("<html><body>subscribed</body></html>", "text/html"));
    AdvancedModeHost host;
    host.engine = &controller;
    QStringList routed;
    host.loadingReqestedUrl = [&](const QString& address) { routed << address; };
    AdvancedModeViewController view { host };
    view.resize(900, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    bool loaded = false;
    QObject::connect(view.webView->page(), &QWebEnginePage::loadFinished, &view, [&] { loaded = true; });
    view.startLoadingRequestedUrl(server.url(QStringLiteral("/forms")).toString());
    ASSERT_TRUE(waitUntil([&] { return loaded; }, 30000));
    auto exports = [&] {
        QList<Request> sent;
        for (const auto& request : server.requests())
            if (request.path.startsWith("/export"))
                sent.append(request);
        return sent;
    };

    const struct
    {
        const char* id;
        const char* body;
    } forms[] = { { "framed", "what=framed" }, { "blank", "what=all" } };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.id);
        const qsizetype before = alerts->asked.size();
        clickElement(view.webView, QString::fromLatin1(form.id));
        ASSERT_TRUE(waitUntil([&] { return alerts->asked.size() > before; }, 20000));
        EXPECT_TRUE(alerts->asked.last().message.contains(QLatin1String("export.zip")))
            << qPrintable(alerts->asked.last().message);
        EXPECT_TRUE(alerts->asked.last().informativeText.contains(QLatin1String("form")));
        EXPECT_EQ(exports().last().method, QByteArray("POST"));
        EXPECT_EQ(exports().last().body, QByteArray(form.body));
    }
    clickElement(view.webView, QStringLiteral("search"));
    ASSERT_TRUE(waitUntil([&] { return !routed.isEmpty(); }, 20000));
    EXPECT_EQ(routed, QStringList { server.url(QStringLiteral("/search?q=films")).toString() });
    // A form sent on to a page by its server: the page the server named is what the window then asks for.
    clickElement(view.webView, QStringLiteral("subscribe"));
    ASSERT_TRUE(waitUntil([&] { return routed.size() == 2; }, 20000));
    EXPECT_EQ(routed.last(), server.url(QStringLiteral("/subscribed")).toString());
    int subscriptions = 0;
    for (const auto& request : server.requests()) {
        if (request.path == "/subscribe") {
            ++subscriptions;
            EXPECT_EQ(request.method, QByteArray("POST"));
            EXPECT_EQ(request.body, QByteArray("list=news"));
        }
    }
    EXPECT_EQ(subscriptions, 1);

    // Each form was sent once, as a form; nothing asked for its answer again or listed it.
    EXPECT_EQ(exports().size(), 2);
    for (const auto& request : exports())
        EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_FALSE(itemFor(QStringLiteral("/export"), QStringLiteral("/forms")));
    EXPECT_EQ(alerts->asked.size(), 2);
}

// An alert that stays open, as a modal one does, until the person closes it once closeWhen holds; how many were
// open at once is kept.
class ModalAlerts final : public Alerts
{
public:
    Answer run(const Request& request) override
    {
        asked.append(request);
        mostOpen = std::max(mostOpen, ++open);
        waitUntil(closeWhen, 20000);
        --open;
        return {};
    }
    QString chooseFolder(const QString&, const QString&) override { return {}; }

    std::function<bool()> closeWhen = [] { return true; };
    QList<Request> asked;
    int open = 0;
    int mostOpen = 0;
};

// What the page offers while the person types into it is the page's doing: nothing is listed, nothing is said, the
// filter stays. Only a click (or Return on a link or in a form) lets the page offer files, and of the files it then
// makes itself one alert says why they cannot be listed, however many it makes.
TEST_F(CaptureDownloadAll, OnlyAClickLetsThePageOfferFiles)
{
    server.route("/typing",
        Reply::ok(R"(<html><head><title>Typing</title></head><body style="margin:0">
<input id="field" style="display:block;width:300px;height:40px">
<button id="many" style="display:block;width:300px;height:40px">make three</button>
<a id="doc" href="/docs/keyed.zip" style="display:block;height:40px">doc</a>
<form action="/docs/searched.zip"><input id="query" name="q" value="films"></form>
<script>
function offerMade(name) {
  var a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob(['x'], {type: 'text/plain'}));
  a.download = name; document.body.appendChild(a); a.click();
}
var typed = 0;
document.getElementById('field').addEventListener('keydown', function () {
  ++typed; offerMade('typed' + typed + '.txt');
  var frame = document.createElement('iframe'); frame.style.height = '1px';
  frame.src = '/docs/typed.zip?n=' + typed; document.body.appendChild(frame);
});
document.getElementById('many').addEventListener('click', function () {
  ['one.txt', 'two.txt', 'three.txt'].forEach(function (name, i) {
    setTimeout(function () { offerMade(name); }, 150 * i);
  });
});
</script></body></html>)",
            "text/html"));
    server.route("/docs/typed.zip", Reply::ok(QByteArray(200, 't'), "application/zip"));
    server.route("/docs/keyed.zip", Reply::ok(QByteArray(300, 'k'), "application/zip"));
    server.route("/docs/searched.zip", Reply::ok(QByteArray(400, 's'), "application/zip"));
    auto modal = std::make_shared<ModalAlerts>();
    Alerts::install(modal);
    AdvancedModeHost host;
    host.engine = &controller;
    AdvancedModeViewController view { host };
    view.resize(900, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QStringList offered;
    QObject::connect(captureProfile(), &QWebEngineProfile::downloadRequested, &view,
        [&](QWebEngineDownloadRequest* download) { offered << download->url().toString(); });
    bool loaded = false;
    QObject::connect(view.webView->page(), &QWebEnginePage::loadFinished, &view, [&] { loaded = true; });
    view.startLoadingRequestedUrl(server.url(QStringLiteral("/typing")).toString());
    ASSERT_TRUE(waitUntil([&] { return loaded; }, 30000));
    ASSERT_TRUE(rw::test::waitUntilTakingInput(view.webView));

    // Typing into a field the page focused: every key makes the page offer a file it made and fetch another.
    evaluate(view.webView->page(), QStringLiteral("document.getElementById('field').focus(); true"));
    QTest::keyClicks(view.webView->focusProxy(), QStringLiteral("a b"));
    QTest::keyClick(view.webView->focusProxy(), Qt::Key_Return);
    // The engine may drop a file made while the last one is still being offered: the fetched ones are counted.
    ASSERT_TRUE(waitUntil(
        [&] { return offered.contains(server.url(QStringLiteral("/docs/typed.zip?n=4")).toString()); }, 20000))
        << qPrintable(offered.join(QLatin1Char(' ')));
    QCoreApplication::processEvents();
    EXPECT_TRUE(modal->asked.isEmpty());
    for (const auto& item : pageRecord(QStringLiteral("/typing"))->allResources)
        EXPECT_FALSE(item->resourceUrl.contains(QLatin1String("typed"))) << qPrintable(item->resourceUrl);
    EXPECT_EQ(view.currentFilter(), FoundResourcesModel::FilterVideo);

    // Return in a form's field sends the form: the person's doing.
    evaluate(view.webView->page(), QStringLiteral("document.getElementById('query').focus(); true"));
    QTest::keyClick(view.webView->focusProxy(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil(
        [&] { return itemFor(QStringLiteral("/docs/searched.zip?q=films"), QStringLiteral("/typing")) != nullptr; },
        20000));
    // So is Return on a link the person moved to.
    evaluate(view.webView->page(), QStringLiteral("document.getElementById('doc').focus(); true"));
    QTest::keyClick(view.webView->focusProxy(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil(
        [&] { return itemFor(QStringLiteral("/docs/keyed.zip"), QStringLiteral("/typing")) != nullptr; }, 20000));
    EXPECT_EQ(view.currentFilter(), FoundResourcesModel::FilterAll);

    // A click that makes three files: one alert says why, while it is open and after it was closed.
    int refused = 0;
    QObject::connect(view.capture(), &ResourceCapture::offeredFileRefused, &view, [&] { ++refused; });
    modal->asked.clear();
    modal->closeWhen = [&] { return refused > 0; };
    clickElement(view.webView, QStringLiteral("many"));
    ASSERT_TRUE(waitUntil([&] { return refused >= 2 && modal->open == 0; }, 30000))
        << refused << " refused, " << modal->asked.size() << " asked";
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(modal->mostOpen, 1);
    ASSERT_EQ(modal->asked.size(), 1);
    EXPECT_TRUE(modal->asked.first().informativeText.contains(QLatin1String("made this file itself")));

    // The next click is the user's again, and its file is spoken for.
    modal->asked.clear();
    clickElement(view.webView, QStringLiteral("many"));
    const int before = refused;
    ASSERT_TRUE(waitUntil([&] { return refused >= before + 2 && modal->open == 0; }, 30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(modal->asked.size(), 1);
    Alerts::install(alerts);
}

// The name a link suggests for saving (download="…") names the listed file and the saved one; two links suggesting
// the same name save two files.
TEST_F(CaptureDownloadAll, ALinksSuggestedNameNamesTheListedAndSavedFile)
{
    server.route("/named",
        Reply::ok(R"(<html><head><title>Named</title></head><body style="margin:0">
<a id="first" href="/data.bin" download="renamed-data.bin" style="display:block;height:40px">first</a>
<a id="second" href="/other.bin" download="renamed-data.bin" style="display:block;height:40px">second</a>
</body></html>)",
            "text/html"));
    const QHash<QString, QByteArray> files {
        { QStringLiteral("/data.bin"), QByteArray(1200, 'd') },
        { QStringLiteral("/other.bin"), QByteArray(900, 'o') },
    };
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        server.route(it.key().toUtf8(), Reply::ok(it.value(), "application/octet-stream"));
    AdvancedModeHost host;
    host.engine = &controller;
    AdvancedModeViewController view { host };
    view.resize(900, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    bool loaded = false;
    QObject::connect(view.webView->page(), &QWebEnginePage::loadFinished, &view, [&] { loaded = true; });
    view.startLoadingRequestedUrl(server.url(QStringLiteral("/named")).toString());
    ASSERT_TRUE(waitUntil([&] { return loaded; }, 30000));
    auto file = [&](const QString& path) { return itemFor(path, QStringLiteral("/named")); };

    for (const char* id : { "first", "second" }) {
        const QString path = QString::fromLatin1(id) == QLatin1String("first") ? QStringLiteral("/data.bin")
                                                                               : QStringLiteral("/other.bin");
        clickElement(view.webView, QString::fromLatin1(id));
        // Listed, and its size asked for: the server's answer, which names no file, leaves the link's name.
        ASSERT_TRUE(
            waitUntil([&] { return file(path) && file(path)->totalExpectedBytes == files.value(path).size(); }, 20000))
            << id;
        const QModelIndex row = view.model()->indexOfNode(file(path).get());
        ASSERT_TRUE(row.isValid());
        EXPECT_EQ(row.data().toString(), QStringLiteral("renamed-data")) << id;
        EXPECT_EQ(file(path)->resourceType, QStringLiteral("bin"));
    }

    QSet<QString> saved;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        view.buttonDownloadClicked(file(it.key()));
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const auto item = file(it.key());
        ASSERT_TRUE(waitUntil([&] { return item->currentState == DownloadItemStateCompleted; }, 30000))
            << qPrintable(it.key()) << " state " << item->currentState;
        const QString path = item->getPathToSavedFileForItem();
        EXPECT_TRUE(readAll(path) == it.value()) << qPrintable(it.key());
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QLatin1String("renamed-data"))) << qPrintable(path);
        EXPECT_TRUE(path.endsWith(QLatin1String(".bin"))) << qPrintable(path);
        saved.insert(path);
    }
    EXPECT_EQ(saved.size(), 2);
}

// A stream's address opened as the page itself, typed or followed, is that page: its record lists the stream, the
// address field shows it, and it downloads byte for byte.
TEST_F(CaptureDownloadAll, AStreamOpenedAsThePageIsListedAndDownloads)
{
    // A stream address carries its expiry, as the sites give them.
    const QString stream = QStringLiteral("/stream/videoplayback?id=7&itag=18&expire=%1")
                               .arg(QDateTime::currentSecsSinceEpoch() + 24 * 3600);
    const QHash<QString, QByteArray> streams {
        { stream, randomBytes(64 * 1024 + 5, 7) },
        { QStringLiteral("/media/clip.mp4"), randomBytes(48 * 1024 + 3, 8) },
    };
    for (auto it = streams.cbegin(); it != streams.cend(); ++it)
        server.route(it.key().section(QLatin1Char('?'), 0, 0).toUtf8(), Reply::ok(it.value(), "video/mp4"));
    server.route("/links",
        Reply::ok(R"(<html><head><title>Links</title></head><body style="margin:0">
<a id="clip" href="/media/clip.mp4" style="display:block;height:40px">clip</a></body></html>)",
            "text/html"));
    AdvancedModeHost host;
    host.engine = &controller;
    QStringList shown;
    QStringList searched;
    host.setAddressFieldText = [&](const QString& address) { shown << address; };
    host.searchLinksForDownloadingFromSpecificPage = [&](const QString& page) { searched << page; };
    AdvancedModeViewController view { host };
    view.resize(900, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    bool loaded = false;
    QObject::connect(view.webView->page(), &QWebEnginePage::loadFinished, &view, [&] { loaded = true; });

    // A media document has no title of its own: the web view's stand-in (the address) names neither the file nor
    // the row.
    const struct
    {
        const char* how;
        QString path;
        QString file;
    } opened[] = { { "typed", stream, QStringLiteral("videoplayback.mp4") },
        { "followed", QStringLiteral("/media/clip.mp4"), QStringLiteral("clip.mp4") } };
    for (const auto& open : opened) {
        SCOPED_TRACE(open.how);
        const QString& path = open.path;
        const QString address = server.url(path).toString();
        loaded = false;
        if (QByteArray(open.how) == "typed") {
            view.startLoadingRequestedUrl(address);
        } else {
            view.startLoadingRequestedUrl(server.url(QStringLiteral("/links")).toString());
            ASSERT_TRUE(waitUntil([&] { return loaded; }, 30000));
            loaded = false;
            clickElement(view.webView, QStringLiteral("clip"));
        }
        const auto listed = [&] { return itemFor(path, path); };
        ASSERT_TRUE(waitUntil(
            [&] {
                return loaded && !view.webView->page()->title().isEmpty() && listed()
                    && listed()->totalExpectedBytes == streams.value(path).size();
            },
            30000));
        EXPECT_EQ(view.model()->data(view.model()->indexOfNode(listed().get())).toString(),
            QFileInfo(open.file).completeBaseName());
        EXPECT_EQ(view.model()->page(), pageRecord(path));
        EXPECT_EQ(shown.last(), address);
        EXPECT_EQ(listed()->filter, QStringLiteral("video"));
        EXPECT_EQ(listed()->resourceType, QStringLiteral("mp4"));
        EXPECT_TRUE(view.model()->indexOfNode(listed().get()).isValid());

        view.buttonDownloadClicked(listed());
        ASSERT_TRUE(waitUntil([&] { return listed()->currentState == DownloadItemStateCompleted; }, 30000))
            << listed()->currentState;
        EXPECT_TRUE(readAll(listed()->getPathToSavedFileForItem()) == streams.value(path));
        const QString saved = listed()->getPathToSavedFileForItem();
        EXPECT_EQ(QFileInfo(saved).fileName(), open.file) << qPrintable(saved);
        EXPECT_FALSE(saved.contains(QLatin1String("127_0_0_1"))) << qPrintable(saved);
    }
    // The stream is read as it is; the file's address goes to the link search like any page's.
    EXPECT_FALSE(searched.contains(server.url(stream).toString()));
    EXPECT_TRUE(searched.contains(server.url(QStringLiteral("/media/clip.mp4")).toString()));
}

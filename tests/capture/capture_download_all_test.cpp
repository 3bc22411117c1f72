// Captured resources fetched through the real engine: "Download all" on a page captured in the browser mode brings
// every resource the page loaded byte for byte into the page's folder; the files the user's own click makes the web
// view offer download like them, or the user is told why they cannot, while what the page fetches or offers by
// itself stays media only.

#include "../engine/QueueTestFixture.h"

#include "capture/AdvancedModeViewController.h"
#include "capture/CaptureWebProfile.h"
#include "capture/FoundResourcesModel.h"
#include "model/ListOfProcessedURLs.h"
#include "model/Localizer.h"
#include "support/PrintQString.h"
#include "support/TestHttpServer.h"
#include "support/WebPageInput.h"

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
// when all are taken, and arrives byte for byte.
TEST_F(CaptureDownloadAll, AContextMenuStartWaitsForAFreeSlotThenRunsLikeAnyOther)
{
    QByteArray html = "<html><head><title>Six clips</title></head><body>";
    for (int i = 1; i <= 6; ++i)
        html += QStringLiteral("<video preload=\"none\" src=\"/six/%1.mp4\"></video>").arg(i).toUtf8();
    server.route("/six/page", Reply::ok(html + "</body></html>", "text/html"));
    // The page fetches none of them itself (preload="none"): every request below is the engine's.
    // The first five hang after their first bytes whenever they are asked, so they hold their slots; the sixth
    // hangs only the first time, so its resume runs to the end.
    const QByteArray sixth = randomBytes(600 * 1024 + 7, 6);
    auto sixthGets = std::make_shared<std::atomic<int>>(0);
    for (int i = 1; i <= 6; ++i) {
        const QByteArray body = i == 6 ? sixth : randomBytes(400 * 1024, quint32(10 + i));
        server.route(QStringLiteral("/six/%1.mp4").arg(i).toUtf8(), [body, i, sixthGets](const Request& request) {
            Reply reply = Reply::ok(body, "video/mp4");
            if (request.method == "GET" && (i < 6 || sixthGets->fetch_add(1) == 0))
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
            for (int i = 1; i <= 6; ++i) {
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
    view.removingOfRegisteringNotifications();
}

} // namespace

// "Download all" on a page captured in the browser mode: every resource the page loaded is fetched through the
// real engine and arrives byte for byte in the page's folder.

#include "../engine/QueueTestFixture.h"

#include "capture/AdvancedModeViewController.h"
#include "capture/FoundResourcesModel.h"
#include "model/ListOfProcessedURLs.h"
#include "support/TestHttpServer.h"

#include <QRandomGenerator>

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

    std::shared_ptr<DownloadRootItem> pageRecord() const
    {
        return ListOfProcessedURLs::sharedInstance().fetchRootItemByURL(
            server.url(QStringLiteral("/all/page")).toString());
    }

    std::shared_ptr<DownloadItem> itemFor(const QString& path) const
    {
        const auto record = pageRecord();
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

} // namespace

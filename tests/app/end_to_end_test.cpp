// The real program on a private X display, driven as a person would: a second launch hands its address to the
// running one, and closing the window while a download runs asks first.
#include "model/DownloadItem.h"
#include "model/RWUserDefaults.h"
#include "platform/UserDefaults.h"
#include "support/DesktopSession.h"
#include "support/TestHttpServer.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

using namespace rw;
using namespace rw::test;

namespace {

class EndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desktop.start()) << "no private X display";
        ASSERT_TRUE(server.start());
    }

    int visibleWindowsTitled(const QString& title) const
    {
        bool ok = false;
        const QString ids = desktop.xdotool(
            { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title }, &ok, 5000);
        return ok ? int(ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size()) : 0;
    }

    void closeWindow(const RunningApp& app) const
    {
        desktop.xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), app.windowId() });
        desktop.xdotool({ QStringLiteral("key"), QStringLiteral("alt+F4") });
    }

    DesktopSession desktop;
    TestHttpServer server;
};

TEST_F(EndToEnd, ASecondLaunchHandsItsAddressToTheRunningProgram)
{
    server.route("/watch", Reply::withStatus(404));
    RunningApp app(desktop);
    app.environment.insert(
        QStringLiteral("REELWRIGHT_HOST_MAP"), QStringLiteral("www.youtube.com=") + server.hostMapTarget());
    ASSERT_TRUE(app.start());
    desktop.screenshot(QStringLiteral("forward-1-running"));

    const QString watch = QStringLiteral("https://www.youtube.com/watch?v=abcdefghijk");
    EXPECT_EQ(app.runAnother({ QStringLiteral("reelwright://") + watch }), 0);
    EXPECT_TRUE(app.isRunning());

    // The running program routed it to the first site's extraction, which asked the site for the page.
    ASSERT_TRUE(app.waitForLog(QStringLiteral("URL event for ") + watch));
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const Request& request : server.requests())
                if (request.path.startsWith("/watch") && request.path.contains("v=abcdefghijk"))
                    return true;
            return false;
        },
        30000))
        << qPrintable(app.log());
    desktop.screenshot(QStringLiteral("forward-2-routed"));
    // Only one program ever started.
    EXPECT_EQ(app.log().count(QStringLiteral(" starting")), 1);
    EXPECT_EQ(visibleWindowsTitled(QStringLiteral("^Reelwright$")), 1);
}

TEST_F(EndToEnd, ClosingTheWindowDuringADownloadAsksAndNoKeepsItRunning)
{
    // A download that never finishes on its own: the server stops sending after the first mebibyte.
    QByteArray body(8 * 1024 * 1024, 'x');
    Reply reply = Reply::ok(body);
    reply.stallAfter = 1024 * 1024;
    server.route("/big.bin", reply);

    RunningApp app(desktop);
    {
        // As left by an earlier run: one download running, its package on disk, restoring without asking.
        QDir().mkpath(app.downloadsFolder());
        auto item = DownloadItem::create();
        item->resourceTitle = QStringLiteral("big.bin");
        item->resourceType = QStringLiteral("bin");
        item->mimeType = QStringLiteral("application/octet-stream");
        item->resourceUrl = server.url(QStringLiteral("/big.bin")).toString();
        item->currentState = DownloadItemStateDownloading;
        item->pathToPackageOfDownload = QDir(app.downloadsFolder()).filePath(QStringLiteral("big.bin.rw"));
        item->pathToSavedFile = QDir(item->pathToPackageOfDownload).filePath(QStringLiteral("big.bin"));
        item->totalExpectedBytes = body.size();
        QDir().mkpath(item->pathToPackageOfDownload);
        QDir().mkpath(QFileInfo(app.defaultsPath()).path());
        UserDefaults store(app.defaultsPath());
        store.setValue(RWUserDefaults::kDownloadsListKey, QVariantList { item->dictionaryRepresentation() });
        store.setValue(RWUserDefaults::kRememberChoiceForRestoringDownloadsKey, true);
        store.synchronize();
    }
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(server.waitForRequests(1, 30000)) << qPrintable(app.log());

    closeWindow(app);
    ASSERT_TRUE(waitUntil([&] { return visibleWindowsTitled(QStringLiteral("^Reelwright$")) >= 2; }, 20000))
        << "no question was asked";
    desktop.screenshot(QStringLiteral("close-1-question"));
    desktop.xdotool({ QStringLiteral("key"), QStringLiteral("Escape") }); // "No"
    ASSERT_TRUE(waitUntil([&] { return visibleWindowsTitled(QStringLiteral("^Reelwright$")) == 1; }, 20000));
    EXPECT_FALSE(waitUntil([&] { return !app.isRunning(); }, 1500)) << "the program quit after No";
    desktop.screenshot(QStringLiteral("close-2-still-running"));

    // Asked again and answered Yes, it quits and keeps the download to resume later.
    closeWindow(app);
    ASSERT_TRUE(waitUntil([&] { return visibleWindowsTitled(QStringLiteral("^Reelwright$")) >= 2; }, 20000));
    desktop.xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
    EXPECT_EQ(app.waitForExit(), 0);
    UserDefaults stored(app.defaultsPath());
    const QVariantList list = stored.value(RWUserDefaults::kDownloadsListKey).toList();
    ASSERT_EQ(list.size(), 1);
    const auto item = DownloadItem::itemFromDictionaryRepresentation(list.first().toMap());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->currentState.load(), DownloadItemStateDownloading);
    EXPECT_GE(QFileInfo(item->pathToSavedFile).size(), 1);
}

} // namespace

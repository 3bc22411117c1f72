// The real program's life beside other launches and the session: a second launch must not disturb the running
// program's log, brings its window forward and waits for the launch to end before its address is routed; the
// addresses browsers and file managers hand over are understood; a termination signal quits as the menu does.
#include "model/DownloadItem.h"
#include "model/RWUserDefaults.h"
#include "platform/UserDefaults.h"
#include "support/DesktopSession.h"
#include "support/FileChecks.h"
#include "support/PackageFixtures.h"
#include "support/TestHttpServer.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <signal.h>

using namespace rw;
using namespace rw::test;

namespace {

class ProgramLife : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desktop.start()) << qPrintable(desktop.failure());
        ASSERT_TRUE(server.start());
        server.route("/page", Reply::ok("<html><head><title>Page</title></head><body>Page</body></html>", "text/html"));
    }

    // A record as an earlier run left it, its package in the downloads folder.
    DownloadItemPtr earlierDownload(const RunningApp& app, const QString& file, int state) const
    {
        const QString package = QDir(app.downloadsFolder()).filePath(file + QStringLiteral(".rw"));
        auto item = DownloadItem::create();
        EXPECT_TRUE(giveOwnPackage(*item, package));
        item->resourceTitle = QFileInfo(file).completeBaseName();
        item->resourceType = QFileInfo(file).suffix();
        item->mimeType = QStringLiteral("video/mp4");
        item->resourceUrl = server.url(QLatin1Char('/') + file).toString();
        item->currentState = state;
        item->pathToSavedFile = QDir(package).filePath(file);
        return item;
    }

    static void store(const RunningApp& app, const QList<DownloadItemPtr>& items)
    {
        QVariantList records;
        for (const DownloadItemPtr& item : items)
            records << item->dictionaryRepresentation();
        QDir().mkpath(QFileInfo(app.defaultsPath()).path());
        UserDefaults stored(app.defaultsPath());
        stored.setValue(RWUserDefaults::kDownloadsListKey, records);
        stored.setValue(RWUserDefaults::kRememberChoiceForRestoringDownloadsKey, true);
        stored.synchronize();
    }

    bool requested(const QByteArray& pathStart) const
    {
        for (const Request& request : server.requests())
            if (request.path.startsWith(pathStart))
                return true;
        return false;
    }

    QString address(const char* path) const { return server.url(QString::fromLatin1(path)).toString(); }

    // A first run, its compliance notice open, and a second launch's address handed to it meanwhile.
    void forwardDuringTheFirstRunNotice(RunningApp& app, const QString& forwarded) const
    {
        app.preferences.remove(RWUserDefaults::kCopyrightComplianceOfThirdPartyKey);
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(waitUntil([&] { return desktop.visibleWindowsTitled(QStringLiteral("^Reelwright$")) >= 2; }, 20000))
            << "no compliance notice";
        EXPECT_EQ(app.runAnother({ forwarded }), 0);
        ASSERT_TRUE(app.waitForLog(QStringLiteral("waits until the launch has finished"))) << qPrintable(app.log());
    }

    DesktopSession desktop;
    TestHttpServer server;
};

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write(bytes);
}

// Whether a process still runs (a zombie waiting for its parent does not).
bool processRuns(qint64 pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.isEmpty())
        return false;
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.size() > close + 2 && stat.at(close + 2) != 'Z' && stat.at(close + 2) != 'X';
}

TEST_F(ProgramLife, ASecondLaunchLeavesTheRunningProgramsLogWhole)
{
    RunningApp app(desktop);
    ASSERT_TRUE(app.start());
    // The log has grown past the size that is cut at start-up, while the program runs.
    {
        QFile log(app.logPath());
        ASSERT_TRUE(log.open(QIODevice::Append));
        const QByteArray line(1023, 'x');
        for (int i = 0; i < 10 * 1024 + 16; ++i)
            log.write(line + '\n');
    }
    const qint64 padded = QFileInfo(app.logPath()).size();

    EXPECT_EQ(app.runAnother({ address("/page") }), 0);
    // The running program's next lines still reach the file at the log's path.
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Open-contents event received")))
        << QFileInfo(app.logPath()).size() << " bytes at the path";
    EXPECT_GT(QFileInfo(app.logPath()).size(), padded);
}

TEST_F(ProgramLife, ASecondLaunchWithoutArgumentsBringsTheWindowBack)
{
    RunningApp app(desktop);
    ASSERT_TRUE(app.start());
    desktop.xdotool({ QStringLiteral("windowminimize"), QStringLiteral("--sync"), app.windowId() });
    ASSERT_TRUE(waitUntil([&] { return desktop.visibleWindowsTitled(QStringLiteral("^Reelwright$")) == 0; }, 20000));
    desktop.screenshot(QStringLiteral("life-activate-1-minimised"));

    EXPECT_EQ(app.runAnother({}), 0);
    EXPECT_TRUE(waitUntil(
        [&] {
            return desktop.visibleWindowsTitled(QStringLiteral("^Reelwright$")) == 1
                && desktop.xdotool({ QStringLiteral("getactivewindow") }) == app.windowId();
        },
        20000))
        << qPrintable(app.log());
    desktop.screenshot(QStringLiteral("life-activate-2-in-front"));
    EXPECT_EQ(app.log().count(QStringLiteral(" starting")), 1);
}

TEST_F(ProgramLife, AnAddressForwardedDuringTheFirstRunNoticeWaitsForTheAnswer)
{
    RunningApp app(desktop);
    ASSERT_NO_FATAL_FAILURE(forwardDuringTheFirstRunNotice(app, address("/page")));
    desktop.screenshot(QStringLiteral("life-notice-1-address-waits"));
    EXPECT_FALSE(requested("/page"));
    EXPECT_FALSE(app.log().contains(QStringLiteral("Open-contents event received")));

    desktop.xdotool({ QStringLiteral("key"), QStringLiteral("Return") }); // Agree
    EXPECT_TRUE(waitUntil([&] { return requested("/page"); }, 30000)) << qPrintable(app.log());
    EXPECT_TRUE(waitUntil(
        [&] { return UserDefaults(app.defaultsPath()).boolValue(RWUserDefaults::kCopyrightComplianceOfThirdPartyKey); },
        10000));
}

TEST_F(ProgramLife, AddressesFromBrowsersAndFileManagersAreUnderstood)
{
    QByteArray body(2 * 1024 * 1024 + 77, Qt::Uninitialized);
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char((i * 13 + i / 999) & 0xff);
    server.route("/Title.mp4", Reply::ok(body, "video/mp4"));
    RunningApp app(desktop);
    const DownloadItemPtr suspended = earlierDownload(app, QStringLiteral("Title.mp4"), DownloadItemStateSuspended);
    suspended->totalExpectedBytes = body.size();
    store(app, { suspended });
    ASSERT_TRUE(app.start());

    // What a page builds with encodeURIComponent.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(address("/page?from=encoded&n=1")));
    EXPECT_EQ(app.runAnother({ QStringLiteral("reelwright://") + encoded }), 0);
    EXPECT_TRUE(waitUntil([&] { return requested("/page?from=encoded"); }, 30000)) << qPrintable(app.log());

    // Typed with a space and the characters browsers leave as they are.
    EXPECT_EQ(app.runAnother({ QStringLiteral("reelwright://") + address("/spaced") + QStringLiteral("/a b|{c}") }), 0);
    EXPECT_TRUE(waitUntil([&] { return requested("/spaced/a"); }, 30000)) << qPrintable(app.log());

    // The file manager's address of the package folder resumes its download.
    EXPECT_EQ(app.runAnother({ QUrl::fromLocalFile(suspended->pathToPackageOfDownload).toString() }), 0);
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Resuming the download of the opened folder"))) << qPrintable(app.log());
    EXPECT_TRUE(waitUntil([&] { return requested("/Title.mp4"); }, 30000));
    desktop.screenshot(QStringLiteral("life-addresses-resumed"));
}

TEST_F(ProgramLife, ATerminationSignalQuitsAsTheMenuDoesWithoutAsking)
{
    // A download that never finishes on its own, and a merge whose converter never ends.
    QByteArray body(8 * 1024 * 1024, 'x');
    Reply reply = Reply::ok(body, "video/mp4");
    reply.stallAfter = 1024 * 1024;
    server.route("/big.mp4", reply);

    RunningApp app(desktop);
    const QString converterPid = QDir(app.home()).filePath(QStringLiteral("converter.pid"));
    const QString converter = QDir(app.home()).filePath(QStringLiteral("fake-ffmpeg"));
    writeFile(converter, ("#!/bin/sh\necho $$ > '" + converterPid + "'\nexec sleep 600\n").toUtf8());
    QFile::setPermissions(converter, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    app.environment.insert(QStringLiteral("REELWRIGHT_FFMPEG"), converter);

    const DownloadItemPtr downloading = earlierDownload(app, QStringLiteral("big.mp4"), DownloadItemStateDownloading);
    downloading->totalExpectedBytes = body.size();
    writeFile(downloading->pathToSavedFile, {});
    const DownloadItemPtr merging = earlierDownload(app, QStringLiteral("Clip.mp4"), DownloadItemStateConvertingVideo);
    // A first-site stream pair: only such a record keeps its two streams in the stored list.
    merging->resourceUrl = server.url(QStringLiteral("/videoplayback?itag=137")).toString();
    merging->itag = 137;
    merging->pathToFileDashVideo = QDir(merging->pathToPackageOfDownload).filePath(QStringLiteral("Clip"));
    merging->pathToFileDashSound = QDir(merging->pathToPackageOfDownload).filePath(QStringLiteral("Clip.m4a"));
    writeFile(merging->pathToFileDashVideo, "video");
    writeFile(merging->pathToFileDashSound, "sound");
    merging->videoWasSaved = true;
    merging->soundWasSaved = true;
    store(app, { downloading, merging });

    ASSERT_TRUE(app.start());
    ASSERT_TRUE(QFileInfo::exists(app.socketPath()));
    // Bytes are written in blocks of a few hundred KiB, so the last of the stalled megabyte may still be in
    // memory: any bytes on disk show the transfer runs.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(downloading->pathToSavedFile).size() > 0; }, 30000))
        << server.requests().size() << " requests; converter pid " << readFile(converterPid).constData()
        << qPrintable(app.log());
    ASSERT_TRUE(waitUntil([&] { return !readFile(converterPid).trimmed().isEmpty(); }, 30000)) << qPrintable(app.log());
    const qint64 childPid = readFile(converterPid).trimmed().toLongLong();
    ASSERT_TRUE(processRuns(childPid));

    app.sendSignal(SIGTERM);
    EXPECT_EQ(app.waitForExit(), 0) << qPrintable(app.log());
    EXPECT_TRUE(app.log().contains(QStringLiteral("Quitting without a question"))) << qPrintable(app.log());
    EXPECT_FALSE(QFileInfo::exists(app.socketPath()));
    EXPECT_TRUE(waitUntil([&] { return !processRuns(childPid); }, 10000)) << "the converter outlived the program";
    EXPECT_TRUE(UserDefaults(app.defaultsPath()).contains(QStringLiteral("WindowFrame Reelhold")))
        << "the window's frame was not stored";

    // Stored to be resumed from the bytes on disk at the next launch, as a quit from the menu stores it.
    const QVariantList list = UserDefaults(app.defaultsPath()).value(RWUserDefaults::kDownloadsListKey).toList();
    ASSERT_EQ(list.size(), 2);
    const auto stored = DownloadItem::itemFromDictionaryRepresentation(list.first().toMap());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->currentState.load(), DownloadItemStateDownloading);
    EXPECT_EQ(stored->partReceivedBytes.load(), QFileInfo(downloading->pathToSavedFile).size());
    EXPECT_GT(stored->partReceivedBytes.load(), 0);
}

TEST_F(ProgramLife, ASignalWhileTheFirstRunNoticeIsOpenQuitsBeforeAnythingRuns)
{
    RunningApp app(desktop);
    ASSERT_NO_FATAL_FAILURE(forwardDuringTheFirstRunNotice(app, address("/page")));

    // The notice's own loop is running, not yet the program's: the quit must still end the program.
    app.sendSignal(SIGINT);
    EXPECT_EQ(app.waitForExit(), 0) << qPrintable(app.log());
    EXPECT_FALSE(QFileInfo::exists(app.socketPath()));
    EXPECT_FALSE(requested("/page")) << "the held address ran after the quit";
    EXPECT_FALSE(UserDefaults(app.defaultsPath()).boolValue(RWUserDefaults::kCopyrightComplianceOfThirdPartyKey));
}

} // namespace

// The real program on a private X display, launched on a downloads list stored by an earlier version: a partial
// download whose package carries no marker, a finished record naming its removed package, and a queued record of
// the same title stored with that same expected package. With the restore remembered as Yes, everything goes on
// by itself: the partial download from its bytes on disk, the queued one into a package of its own.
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
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <memory>

using namespace rw;
using namespace rw::test;

namespace {

constexpr int kDeadlineMs = 60000;

class RestoredListEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desktop.start()) << qPrintable(desktop.failure());
        ASSERT_TRUE(server.start());
    }

    static QString folderListing(const QString& path)
    {
        QString lines;
        QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            lines += QStringLiteral("%1 %2\n").arg(info.filePath()).arg(info.size());
        }
        return lines;
    }

    // A record of page "Page" as an earlier version stored it: an mp4 titled title naming package.
    static QVariantMap storedRecord(const QString& title, int state, const QString& address, const QString& package)
    {
        return QVariantMap {
            { QStringLiteral("ResourceTitle"), title },
            { QStringLiteral("ResourceType"), QStringLiteral("mp4") },
            { QStringLiteral("ResourceMimeType"), QStringLiteral("video/mp4") },
            { QStringLiteral("ResourceURL"), address },
            { QStringLiteral("PageTitle"), QStringLiteral("Page") },
            { QStringLiteral("CurrentStateForDownloadItem"), state },
            { QStringLiteral("PathToPackageOfDownload"), package },
        };
    }

    QList<Request> getsOf(const QByteArray& path) const
    {
        QList<Request> found;
        for (const Request& request : server.requests())
            if (request.path == path && request.method == "GET")
                found.append(request);
        return found;
    }

    DesktopSession desktop;
    TestHttpServer server;
};

TEST_F(RestoredListEndToEnd, AnEarlierListGoesOnFromItsBytesAndQueuedCopiesGetPackagesOfTheirOwn)
{
    const QByteArray partialBytes = randomBytes(3 * 1024 * 1024, 3601);
    const QByteArray clipBytes = randomBytes(2 * 1024 * 1024, 3602);
    const QByteArray finishedBytes = randomBytes(256 * 1024, 3603);
    server.route("/media/partial.mp4", Reply::ok(partialBytes, "video/mp4"));
    server.route("/media/clip.mp4", Reply::ok(clipBytes, "video/mp4"));

    RunningApp app(desktop);
    const QString pageFolder = QDir(app.downloadsFolder()).filePath(QStringLiteral("Page"));
    ASSERT_TRUE(QDir().mkpath(pageFolder));

    // The partial download: its package as a version before the marker left it.
    const QString partialPackage = QDir(pageFolder).filePath(QStringLiteral("Partial.mp4.rw"));
    const QString partialPart = QDir(partialPackage).filePath(QStringLiteral("Partial.mp4"));
    const qint64 onDisk = partialBytes.size() * 4 / 10;
    ASSERT_TRUE(QDir().mkpath(partialPackage));
    {
        QFile file(partialPart);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(partialBytes.left(onDisk)), onDisk);
    }
    // The finished "Clip": its file is in the page folder, its package is long gone.
    const QString clipPackage = QDir(pageFolder).filePath(QStringLiteral("Clip.mp4.rw"));
    const QString finished = QDir(pageFolder).filePath(QStringLiteral("Clip.mp4"));
    {
        QFile file(finished);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(finishedBytes), finishedBytes.size());
    }

    QVariantMap partial = storedRecord(QStringLiteral("Partial.mp4"), DownloadItemStateDownloading,
        server.url(QStringLiteral("/media/partial.mp4")).toString(), partialPackage);
    partial.insert(QStringLiteral("PathToToSavedFile"), partialPart);
    partial.insert(QStringLiteral("PartReceivedBytes"), onDisk);
    partial.insert(QStringLiteral("AllExpectedBytes"), partialBytes.size());
    QVariantMap earlier = storedRecord(QStringLiteral("Clip.mp4"), DownloadItemStateCompleted,
        server.url(QStringLiteral("/media/clip.mp4")).toString(), clipPackage);
    earlier.insert(QStringLiteral("PathToToSavedFile"), finished);
    const QVariantMap queued = storedRecord(QStringLiteral("Clip.mp4"), DownloadItemStateQueued,
        server.url(QStringLiteral("/media/clip.mp4")).toString(), clipPackage);
    app.preferences.insert(RWUserDefaults::kDownloadsListKey, QVariantList { queued, earlier, partial });
    app.preferences.insert(RWUserDefaults::kRememberChoiceForRestoringDownloadsKey, true);

    ASSERT_TRUE(app.start());
    const QString partialResult = QDir(pageFolder).filePath(QStringLiteral("Partial.mp4"));
    const QString numbered = QDir(pageFolder).filePath(QStringLiteral("Clip1.mp4"));
    ASSERT_TRUE(waitUntil(
        [&] { return readFile(partialResult) == partialBytes && readFile(numbered) == clipBytes; }, kDeadlineMs))
        << qPrintable(folderListing(app.downloadsFolder())) << qPrintable(app.log());
    desktop.screenshot(QStringLiteral("restored-list-finished"));
    EXPECT_EQ(desktop.visibleWindowsTitled(QStringLiteral("^Reelwright$")), 1) << "a question was asked";

    const QList<Request> partialGets = getsOf("/media/partial.mp4");
    ASSERT_EQ(partialGets.size(), 1);
    EXPECT_EQ(partialGets.first().header("Range"), "bytes=" + QByteArray::number(onDisk) + "-");
    const QList<Request> clipGets = getsOf("/media/clip.mp4");
    ASSERT_EQ(clipGets.size(), 1) << "the finished record is not downloaded again";
    EXPECT_EQ(clipGets.first().header("Range"), QByteArray());
    EXPECT_EQ(readFile(finished), finishedBytes) << "the earlier file is untouched";
    // Finished packages are removed on a worker.
    EXPECT_TRUE(waitUntil([&] { return packagesBelow(app.home()).isEmpty(); }))
        << qPrintable(folderListing(app.downloadsFolder()));
    EXPECT_EQ(entriesOf(pageFolder), (QSet<QString> { "Partial.mp4", "Clip.mp4", "Clip1.mp4" }));

    desktop.xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), app.windowId() });
    desktop.xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+q") });
    EXPECT_EQ(app.waitForExit(), 0);
    const QList<DownloadItemPtr> stored = app.storedDownloads();
    ASSERT_EQ(stored.size(), 3);
    for (const DownloadItemPtr& item : stored)
        EXPECT_EQ(item->currentState.load(), DownloadItemStateCompleted) << item->resourceTitle.toStdString();
}

// The other pair of an earlier version's list: the partial download's own unmarked package "Clip.mp4.rw" is also
// named by a queued copy of the same title and by a finished record. Neither of those can own a package, so with the
// restore remembered as Yes the partial download goes on from its bytes on disk in its package, the queued copy
// starts into a package of its own, and the finished file stays as it was.
TEST_F(RestoredListEndToEnd, APartialPackageAlsoNamedByAQueuedCopyAndAFinishedRecordGoesOnFromItsBytes)
{
    const QByteArray partialBytes = randomBytes(3 * 1024 * 1024, 3621);
    const QByteArray queuedBytes = randomBytes(2 * 1024 * 1024, 3622);
    const QByteArray finishedBytes = randomBytes(256 * 1024, 3623);
    server.route("/media/clip-partial.mp4", Reply::ok(partialBytes, "video/mp4"));
    server.route("/media/clip-queued.mp4", Reply::ok(queuedBytes, "video/mp4"));

    RunningApp app(desktop);
    const QString pageFolder = QDir(app.downloadsFolder()).filePath(QStringLiteral("Page"));
    const QString package = QDir(pageFolder).filePath(QStringLiteral("Clip.mp4.rw"));
    const QString part = QDir(package).filePath(QStringLiteral("Clip.mp4"));
    const QString finished = QDir(pageFolder).filePath(QStringLiteral("Clip.mp4"));
    const qint64 onDisk = partialBytes.size() * 3 / 10;
    ASSERT_TRUE(QDir().mkpath(package));
    {
        QFile file(part);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(partialBytes.left(onDisk)), onDisk);
        QFile done(finished);
        ASSERT_TRUE(done.open(QIODevice::WriteOnly));
        ASSERT_EQ(done.write(finishedBytes), finishedBytes.size());
    }

    const auto record = [&](int state, const QString& address) {
        return storedRecord(QStringLiteral("Clip.mp4"), state, address, package);
    };
    const QVariantMap queued
        = record(DownloadItemStateQueued, server.url(QStringLiteral("/media/clip-queued.mp4")).toString());
    QVariantMap partial
        = record(DownloadItemStateDownloading, server.url(QStringLiteral("/media/clip-partial.mp4")).toString());
    partial.insert(QStringLiteral("PathToToSavedFile"), part);
    partial.insert(QStringLiteral("PartReceivedBytes"), onDisk);
    partial.insert(QStringLiteral("AllExpectedBytes"), partialBytes.size());
    QVariantMap earlier
        = record(DownloadItemStateCompleted, server.url(QStringLiteral("/media/clip-partial.mp4")).toString());
    earlier.insert(QStringLiteral("PathToToSavedFile"), finished);
    app.preferences.insert(RWUserDefaults::kDownloadsListKey, QVariantList { queued, partial, earlier });
    app.preferences.insert(RWUserDefaults::kRememberChoiceForRestoringDownloadsKey, true);

    ASSERT_TRUE(app.start());
    // The finished file keeps its name; the two downloads are numbered beside it.
    const auto holding = [&](const QByteArray& bytes) {
        for (const QString& name : QDir(pageFolder).entryList(QDir::Files))
            if (readFile(QDir(pageFolder).filePath(name)) == bytes)
                return name;
        return QString();
    };
    ASSERT_TRUE(
        waitUntil([&] { return !holding(partialBytes).isEmpty() && !holding(queuedBytes).isEmpty(); }, kDeadlineMs))
        << qPrintable(folderListing(app.downloadsFolder())) << qPrintable(app.log());
    desktop.screenshot(QStringLiteral("restored-shared-package-finished"));
    EXPECT_EQ(desktop.visibleWindowsTitled(QStringLiteral("^Reelwright$")), 1) << "a question was asked";

    const QList<Request> partialGets = getsOf("/media/clip-partial.mp4");
    ASSERT_EQ(partialGets.size(), 1) << "the finished record is not downloaded again";
    EXPECT_EQ(partialGets.first().header("Range"), "bytes=" + QByteArray::number(onDisk) + "-");
    const QList<Request> queuedGets = getsOf("/media/clip-queued.mp4");
    ASSERT_EQ(queuedGets.size(), 1);
    EXPECT_EQ(queuedGets.first().header("Range"), QByteArray());
    EXPECT_EQ(readFile(finished), finishedBytes) << "the finished file is untouched";
    EXPECT_TRUE(waitUntil([&] { return packagesBelow(app.home()).isEmpty(); }))
        << qPrintable(folderListing(app.downloadsFolder()));
    // The queued copy's package was "Clip1.mp4.rw": its file keeps that number, and the partial download's file
    // takes the next one, whichever ended first.
    EXPECT_EQ(holding(queuedBytes), QStringLiteral("Clip1.mp4"));
    EXPECT_EQ(holding(partialBytes), QStringLiteral("Clip2.mp4"));
    EXPECT_EQ(entriesOf(pageFolder), (QSet<QString> { "Clip.mp4", "Clip1.mp4", "Clip2.mp4" }));
    EXPECT_FALSE(app.log().contains(QStringLiteral("is no package of its own"))) << qPrintable(app.log());

    desktop.xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), app.windowId() });
    desktop.xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+q") });
    EXPECT_EQ(app.waitForExit(), 0);
    const QList<DownloadItemPtr> stored = app.storedDownloads();
    ASSERT_EQ(stored.size(), 3);
    for (const DownloadItemPtr& item : stored)
        EXPECT_EQ(item->currentState.load(), DownloadItemStateCompleted) << item->pathToSavedFile.toStdString();
}

// Queued downloads with nothing active: no question, they start by themselves (the one waiting to resume from its
// bytes on disk, the queued one into a package of its own in the downloads folder). Quit while they run, then relaunch:
// the restore goes on from the bytes each left.
TEST_F(RestoredListEndToEnd, QueuedDownloadsStartByThemselvesAndGoOnFromTheirBytesAfterAQuit)
{
    const QByteArray waitingBytes = randomBytes(4 * 1024 * 1024, 3611);
    const QByteArray queuedBytes = randomBytes(4 * 1024 * 1024, 3612);
    // The first answer for each stalls after a part, so that both still run at the quit; later ones are whole.
    const auto stallingOnce = [this](const QByteArray& path, const QByteArray& bytes) {
        auto answers = std::make_shared<std::atomic<int>>(0);
        server.route(path, [answers, bytes](const Request& request) {
            Reply reply = Reply::ok(bytes, "video/mp4");
            if (request.method == "GET" && (*answers)++ == 0)
                reply.stallAfter = 1024 * 1024;
            return reply;
        });
        return server.url(QString::fromLatin1(path)).toString();
    };

    RunningApp app(desktop);
    const QString pageFolder = QDir(app.downloadsFolder()).filePath(QStringLiteral("Page"));
    const QString waitingPackage = QDir(pageFolder).filePath(QStringLiteral("Waiting.mp4.rw"));
    auto waiting = DownloadItem::create();
    ASSERT_TRUE(QDir().mkpath(pageFolder));
    ASSERT_TRUE(giveOwnPackage(*waiting, waitingPackage));
    waiting->resourceTitle = QStringLiteral("Waiting.mp4");
    waiting->resourceType = QStringLiteral("mp4");
    waiting->mimeType = QStringLiteral("video/mp4");
    waiting->resourceUrl = stallingOnce("/media/waiting.mp4", waitingBytes);
    waiting->pageTitle = QStringLiteral("Page");
    waiting->currentState = DownloadItemStateQueuedForResume;
    waiting->pathToSavedFile = QDir(waitingPackage).filePath(QStringLiteral("Waiting.mp4"));
    const qint64 onDisk = 512 * 1024;
    {
        QFile file(waiting->pathToSavedFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(waitingBytes.left(onDisk)), onDisk);
    }
    waiting->partReceivedBytes = onDisk;
    auto queued = DownloadItem::create();
    queued->resourceTitle = QStringLiteral("Queued.mp4");
    queued->resourceType = QStringLiteral("mp4");
    queued->mimeType = QStringLiteral("video/mp4");
    queued->resourceUrl = stallingOnce("/media/queued.mp4", queuedBytes);
    queued->currentState = DownloadItemStateQueued;
    app.preferences.insert(RWUserDefaults::kDownloadsListKey,
        QVariantList { queued->dictionaryRepresentation(), waiting->dictionaryRepresentation() });

    ASSERT_TRUE(app.start());
    ASSERT_TRUE(waitUntil(
        [&] { return !getsOf("/media/waiting.mp4").isEmpty() && !getsOf("/media/queued.mp4").isEmpty(); }, kDeadlineMs))
        << qPrintable(app.log());
    EXPECT_EQ(getsOf("/media/waiting.mp4").first().header("Range"), "bytes=" + QByteArray::number(onDisk) + "-");
    EXPECT_EQ(getsOf("/media/queued.mp4").first().header("Range"), QByteArray());
    EXPECT_EQ(desktop.visibleWindowsTitled(QStringLiteral("^Reelwright$")), 1) << "a question was asked";
    // Bytes are written in blocks, so some of the stalled part may still be in memory: growth shows the transfer.
    const QString queuedPart = QDir(QDir(app.downloadsFolder()).filePath(QStringLiteral("Queued.mp4.rw")))
                                   .filePath(QStringLiteral("Queued.mp4"));
    ASSERT_TRUE(waitUntil(
        [&] { return QFileInfo(waiting->pathToSavedFile).size() > onDisk && QFileInfo(queuedPart).size() > 0; },
        kDeadlineMs))
        << qPrintable(folderListing(app.downloadsFolder())) << qPrintable(app.log());
    desktop.screenshot(QStringLiteral("queued-at-launch-running"));

    // Quit while both run, answering the question about active downloads with Quit.
    desktop.xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), app.windowId() });
    desktop.xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+q") });
    ASSERT_TRUE(waitUntil([&] { return desktop.visibleWindowsTitled(QStringLiteral("^Reelwright$")) >= 2; }, 20000))
        << "no question at the quit";
    desktop.xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
    ASSERT_EQ(app.waitForExit(), 0);
    QHash<QString, qint64> stored;
    for (const DownloadItemPtr& item : app.storedDownloads()) {
        EXPECT_EQ(item->currentState.load(), DownloadItemStateDownloading) << item->resourceTitle.toStdString();
        stored.insert(item->resourceTitle, item->partReceivedBytes.load());
    }
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.value(QStringLiteral("Waiting.mp4")), QFileInfo(waiting->pathToSavedFile).size());
    EXPECT_EQ(stored.value(QStringLiteral("Queued.mp4")), QFileInfo(queuedPart).size());
    EXPECT_GT(stored.value(QStringLiteral("Waiting.mp4")), onDisk);
    EXPECT_GT(stored.value(QStringLiteral("Queued.mp4")), 0);

    // The next launch restores them (the answer Yes, remembered) from those bytes.
    app.preferences.remove(RWUserDefaults::kDownloadsListKey);
    app.preferences.insert(RWUserDefaults::kRememberChoiceForRestoringDownloadsKey, true);
    ASSERT_TRUE(app.start());
    const QString waitingResult = QDir(pageFolder).filePath(QStringLiteral("Waiting.mp4"));
    const QString queuedResult = QDir(app.downloadsFolder()).filePath(QStringLiteral("Queued.mp4"));
    ASSERT_TRUE(waitUntil(
        [&] { return readFile(waitingResult) == waitingBytes && readFile(queuedResult) == queuedBytes; }, kDeadlineMs))
        << qPrintable(folderListing(app.downloadsFolder())) << qPrintable(app.log());
    for (const auto& [path, title] : { std::pair { QByteArray("/media/waiting.mp4"), QStringLiteral("Waiting.mp4") },
             std::pair { QByteArray("/media/queued.mp4"), QStringLiteral("Queued.mp4") } }) {
        const QList<Request> gets = getsOf(path);
        ASSERT_EQ(gets.size(), 2) << path.constData();
        EXPECT_EQ(gets.last().header("Range"), "bytes=" + QByteArray::number(stored.value(title)) + "-");
    }
    desktop.xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), app.windowId() });
    desktop.xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+q") });
    EXPECT_EQ(app.waitForExit(), 0);
}

} // namespace

// Recovery of downloads through the real engine, link search and delegate against the test server:
// expired addresses, refreshed queues, changed files, failed launches and packages the engine must not touch.

#include "QueueTestFixture.h"

#include "model/Localizer.h"
#include "support/FileChecks.h"
#include "support/PackageFixtures.h"
#include "support/TestHttpServer.h"

#include "../extraction/FakeLinkResolver.h"

#include <QDateTime>
#include <QDirIterator>
#include <QTemporaryDir>

#include <atomic>

using namespace rw;
using namespace rw::test;

namespace {

constexpr int kTransferDeadlineMs = 60000;
const QString kWatch = QStringLiteral("https://www.youtube.com/watch?v=recovery01");

// The ".rw" folders below folder.
qint64 firstRangeOffset(const QByteArray& range)
{
    return range.startsWith("bytes=") ? range.mid(6).split('-').value(0).toLongLong() : -1;
}

class RecoveryTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(server.start());
        site = installFakeSite();
        page->pageUrl = kWatch;
    }
    void TearDown() override
    {
        if (linkSearch.youtubeLinkUpdater)
            linkSearch.youtubeLinkUpdater->abandon();
        EngineFixture::TearDown();
        setLinkResolverFactory({});
        server.stop();
    }

    // A first-site address on the test server that expires in an hour.
    QString firstSiteAddress(const QString& id) const
    {
        const qint64 expire = QDateTime::currentSecsSinceEpoch() + 3600;
        return server.url(QStringLiteral("/videoplayback")).toString()
            + QStringLiteral("?itag=22&id=%1&expire=%2").arg(id).arg(expire);
    }
    static QByteArray routeOf(const QString& address)
    {
        const QUrl url(address);
        return (url.path() + QLatin1Char('?') + url.query()).toUtf8();
    }

    // A first-site video record (itag 22, one whole file) of the page at address.
    DownloadItemPtr firstSiteRecord(const QString& title, const QString& address)
    {
        DownloadItemPtr record = item(title, DownloadItemStateNotStarted, false);
        record->resourceUrl = address;
        record->itag = 22;
        record->totalExpectedBytes = -1;
        return record;
    }

    // The site answers the page with a fresh address for itag 22.
    void siteAnswers(const QString& address)
    {
        std::lock_guard lock(site->mutex);
        site->videos.insert(kWatch, resolvedPage(QStringLiteral("Clip"), { videoLink(address) }));
    }
    static MediaLink videoLink(const QString& address)
    {
        MediaLink link;
        link.itag = 22;
        link.format = QStringLiteral("mp4");
        link.mimeType = QStringLiteral("video/mp4; codecs=\"x\"");
        link.resolution = 720;
        link.fps = 30;
        link.url = address;
        return link;
    }

    QList<Request> requestsFor(const QByteArray& route) const
    {
        QList<Request> found;
        for (const Request& request : server.requests())
            if (request.path == route)
                found.append(request);
        return found;
    }

    bool waitForState(const DownloadItemPtr& record, int state, int timeoutMs = kTransferDeadlineMs)
    {
        return waitUntil([&] { return record->currentState.load() == state; }, timeoutMs);
    }

    TestHttpServer server;
    std::shared_ptr<FakeSite> site;
};

// ---------------------------------------------------------------- expired first-site addresses

TEST_F(RecoveryTest, AnAddressExpiringMidwayResumesOnTheFreshAddressWithOnlyTheMissingBytes)
{
    const qsizetype size = 64 * 1024 * 1024;
    const QByteArray body = randomBytes(size, 12);
    const QString oldAddress = firstSiteAddress(QStringLiteral("old"));
    const QString newAddress = firstSiteAddress(QStringLiteral("new"));
    // The first answer breaks off at 40 %; from then on the old address is refused as expired.
    std::atomic<int> oldAnswers { 0 };
    server.route(routeOf(oldAddress), [&](const Request&) {
        if (oldAnswers++ > 0)
            return Reply::withStatus(403);
        Reply reply = Reply::ok(body);
        reply.dropAfter = size * 4 / 10;
        return reply;
    });
    server.route(routeOf(newAddress), Reply::ok(body));
    siteAnswers(newAddress);

    const DownloadItemPtr record = firstSiteRecord(QStringLiteral("Clip"), oldAddress);
    controller.startDownloadOfItem(record);
    const QString package = record->pathToPackageOfDownload;
    ASSERT_FALSE(package.isEmpty());

    ASSERT_TRUE(waitForState(record, DownloadItemStateCompleted))
        << "state " << record->currentState.load() << " requests " << server.requests().size() << " calls "
        << site->calledVideos().size();
    EXPECT_EQ(readAll(record->pathToSavedFile), body);
    EXPECT_TRUE(alerts->asked.isEmpty()) << alerts->messages().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(site->calledVideos(), QStringList({ kWatch }));

    const QList<Request> fresh = requestsFor(routeOf(newAddress));
    ASSERT_EQ(fresh.size(), 1);
    const qint64 offset = firstRangeOffset(fresh.first().header("Range"));
    EXPECT_GT(offset, 0) << "the bytes on disk were kept";
    EXPECT_LE(offset, size * 4 / 10);
    EXPECT_EQ(record->countForbiddenRestart.load(), 1);
    EXPECT_TRUE(waitUntil([&] { return packagesBelow(downloadsFolder).isEmpty(); }))
        << "the one package is gone after completion";
}

TEST_F(RecoveryTest, AnAddressThatStaysRefusedEndsAfterThreeAttemptsKeepingItsBytes)
{
    const qsizetype size = 4 * 1024 * 1024;
    const QByteArray body = randomBytes(size, 13);
    const QString oldAddress = firstSiteAddress(QStringLiteral("old"));
    const QString newAddress = firstSiteAddress(QStringLiteral("new"));
    std::atomic<int> oldAnswers { 0 };
    server.route(routeOf(oldAddress), [&](const Request&) {
        if (oldAnswers++ > 0)
            return Reply::withStatus(403);
        Reply reply = Reply::ok(body);
        reply.dropAfter = size / 2;
        return reply;
    });
    server.route(routeOf(newAddress), Reply::withStatus(403));
    siteAnswers(newAddress);

    const DownloadItemPtr record = firstSiteRecord(QStringLiteral("Clip"), oldAddress);
    controller.startDownloadOfItem(record);
    const QString package = record->pathToPackageOfDownload;

    ASSERT_TRUE(waitForState(record, DownloadItemStateSuspended));
    drainMainQueue();
    EXPECT_EQ(record->countForbiddenRestart.load(), 3);
    EXPECT_EQ(site->calledVideos().size(), 2) << "two refreshes, then the loop ends";
    ASSERT_EQ(alerts->asked.size(), 1);
    EXPECT_EQ(alerts->asked.first().message, Localizer::localizedStringForKey("alertConnectionDidFailMessage"));
    EXPECT_EQ(record->pathToPackageOfDownload, package);
    EXPECT_GT(QFileInfo(record->pathToSavedFile).size(), 0);
    EXPECT_EQ(readAll(record->pathToSavedFile), body.left(QFileInfo(record->pathToSavedFile).size()));
}

// ---------------------------------------------------------------- the queue after a refresh

TEST_F(RecoveryTest, AQueuedRecordWhoseAddressWasRefreshedStartsOnceASlotIsFree)
{
    const QByteArray body = randomBytes(256 * 1024, 14);
    const QString expired
        = server.url(QStringLiteral("/videoplayback")).toString() + QStringLiteral("?itag=22&id=stale&expire=1000");
    const QString fresh = firstSiteAddress(QStringLiteral("fresh"));
    server.route(routeOf(fresh), Reply::ok(body));
    siteAnswers(fresh);

    const DownloadItemPtr record = firstSiteRecord(QStringLiteral("Queued"), expired);
    record->currentState = DownloadItemStateQueued;
    delegate.downloadsList.append(record);

    controller.startDownloadOfNextItem();
    ASSERT_TRUE(waitForState(record, DownloadItemStateCompleted));
    EXPECT_EQ(readAll(record->pathToSavedFile), body);
    EXPECT_TRUE(requestsFor(routeOf(expired)).isEmpty()) << "the expired address was never asked for";
}

// ---------------------------------------------------------------- a file that changed before the resume

TEST_F(RecoveryTest, AFileThatChangedOnTheServerIsDownloadedAgainNeverMixed)
{
    struct Case
    {
        const char* name;
        bool honoursIfRange; // a changed file answers 200 with the whole new file
        qsizetype newSize;
    };
    const qsizetype oldSize = 1024 * 1024;
    const Case cases[] = {
        { "If-Range honoured, new size", true, oldSize * 3 / 2 },
        { "If-Range ignored, new size", false, oldSize * 3 / 2 },
        { "If-Range ignored, same size, new validator", false, oldSize },
    };
    quint32 seed = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray before = randomBytes(oldSize, seed++);
        const QByteArray after = randomBytes(c.newSize, seed++);
        const QByteArray path = QByteArray("/changing/") + QByteArray::number(seed) + ".mp4";
        std::atomic<bool> changed { false };
        server.route(path, [&](const Request& request) {
            if (!changed) {
                Reply reply = Reply::ok(before);
                reply.headers.append(std::pair<QByteArray, QByteArray>("ETag", "\"v1\""));
                reply.dropAfter = oldSize * 4 / 10;
                return reply;
            }
            Reply reply = Reply::ok(after);
            reply.headers.append(std::pair<QByteArray, QByteArray>("ETag", "\"v2\""));
            const QByteArray ifRange = request.header("If-Range");
            reply.ignoreRange = c.honoursIfRange && !ifRange.isEmpty() && ifRange != "\"v2\"";
            return reply;
        });
        const DownloadItemPtr record = item(QString::fromLatin1(c.name).replace(QLatin1Char(','), QLatin1Char('_')),
            DownloadItemStateNotStarted, false);
        record->resourceUrl = server.url(QString::fromLatin1(path)).toString();
        record->totalExpectedBytes = -1;
        controller.startDownloadOfItem(record);
        ASSERT_TRUE(waitForState(record, DownloadItemStateSuspended));
        ASSERT_GT(QFileInfo(record->pathToSavedFile).size(), 0);

        // The file is replaced on the server before the download goes on, as between a crash and a resume.
        changed = true;
        const qsizetype requestsBefore = server.requests().size();
        controller.startDownloadOfItem(record);
        ASSERT_TRUE(waitForState(record, DownloadItemStateCompleted));
        EXPECT_EQ(readAll(record->pathToSavedFile), after);
        const std::optional<Request> resume = server.firstRangeRequest(path, requestsBefore);
        ASSERT_TRUE(resume.has_value());
        EXPECT_TRUE(resume->header("Range").startsWith("bytes="));
        EXPECT_EQ(resume->header("If-Range"), QByteArray("\"v1\""));
        delegate.downloadsList.clear();
    }
}

// ---------------------------------------------------------------- launches that never received a byte

TEST_F(RecoveryTest, ALaunchThatReceivedNothingLeavesNoPackageAndStartsAfreshLater)
{
    const QByteArray body = randomBytes(64 * 1024, 15);
    struct Case
    {
        const char* name;
        int status; // 0: the connection is refused
    };
    const Case cases[] = { { "403", 403 }, { "404", 404 }, { "500", 500 }, { "refused", 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray path = QByteArray("/failing/") + c.name + ".mp4";
        std::atomic<bool> serve { false };
        server.route(path, [&](const Request&) { return serve ? Reply::ok(body) : Reply::withStatus(c.status); });
        const DownloadItemPtr record = item(QString::fromLatin1(c.name), DownloadItemStateNotStarted, false);
        record->resourceUrl = c.status ? server.url(QString::fromLatin1(path)).toString()
                                       : QStringLiteral("http://127.0.0.1:1/refused.mp4");
        record->totalExpectedBytes = -1;
        controller.startDownloadOfItem(record);
        ASSERT_FALSE(record->pathToPackageOfDownload.isEmpty());

        ASSERT_TRUE(waitUntil([&] {
            return record->currentState.load() == DownloadItemStateSuspended
                && record->pathToPackageOfDownload.isEmpty();
        })) << record->currentState.load();
        EXPECT_EQ(packagesBelow(downloadsFolder), QStringList());

        // Asked for again, it launches into a new package and completes.
        serve = true;
        record->resourceUrl = server.url(QString::fromLatin1(path)).toString();
        controller.startDownloadOfItem(record);
        ASSERT_TRUE(waitForState(record, DownloadItemStateCompleted));
        EXPECT_EQ(readAll(record->pathToSavedFile), body);
        EXPECT_TRUE(waitUntil([&] { return packagesBelow(downloadsFolder).isEmpty(); }));
        delegate.downloadsList.clear();
    }
}

// ---------------------------------------------------------------- packages outside the downloads folder

// A stored list is outside text: a package entry may name the user's own folder anywhere, or an unmarked package
// in the downloads folder itself that reading the list did not adopt (another record names it too). Neither is
// the program's to write into or delete.
TEST_F(RecoveryTest, AStoredPackageTheProgramDidNotMakeIsNeverTouched)
{
    QTemporaryDir elsewhere;
    server.route("/media/thesis.mp4", Reply::ok(randomBytes(32 * 1024, 16)));
    const QList<QString> places { elsewhere.path(), QDir(downloadsFolder).filePath(QStringLiteral("Older page")) };
    for (const QString& place : places) {
        SCOPED_TRACE(place.toStdString());
        const QString thesis = QDir(place).filePath(QStringLiteral("Thesis.mp4.rw"));
        ASSERT_TRUE(QDir().mkpath(thesis));
        const QString chapter = QDir(thesis).filePath(QStringLiteral("Thesis.mp4"));
        {
            QFile file(chapter);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("\\chapter{One}");
        }
        // As read back from a stored list whose package entry names that folder.
        const auto stored = [&](int state) {
            QVariantMap record {
                { QStringLiteral("ResourceTitle"), QStringLiteral("Thesis.mp4") },
                { QStringLiteral("ResourceType"), QStringLiteral("mp4") },
                { QStringLiteral("ResourceMimeType"), QStringLiteral("video/mp4") },
                { QStringLiteral("ResourceURL"), server.url(QStringLiteral("/media/thesis.mp4")).toString() },
                { QStringLiteral("CurrentStateForDownloadItem"), state },
                { QStringLiteral("PathToPackageOfDownload"), thesis },
                { QStringLiteral("PathToToSavedFile"), chapter },
                { QStringLiteral("PartReceivedBytes"), 13 },
            };
            const DownloadItemPtr item = DownloadItem::itemFromDictionaryRepresentation(record);
            EXPECT_EQ(item->pathToPackageOfDownload, thesis) << "the record itself is kept";
            return item;
        };
        const auto untouched = [&] {
            return QDir(thesis).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden)
                == QStringList { "Thesis.mp4" }
            && readAll(chapter) == "\\chapter{One}";
        };

        // A resume writes nothing into it; the user is asked whether to download anew and says no.
        const DownloadItemPtr suspended = stored(DownloadItemStateSuspended);
        delegate.downloadsList = { suspended };
        alerts->asked.clear();
        alerts->answers.append(Alerts::Answer { Alerts::SecondButton, false });
        const qsizetype before = server.requests().size();
        controller.startDownloadOfItem(suspended);
        ASSERT_TRUE(waitUntil([&] { return !alerts->asked.isEmpty(); }));
        drainMainQueue();
        EXPECT_EQ(server.requests().size(), before);
        EXPECT_TRUE(untouched());

        // Clear All forgets the records and deletes nothing of the user's.
        const DownloadItemPtr finished = stored(DownloadItemStateCompleted);
        const DownloadItemPtr ours = item(QStringLiteral("Ours"), DownloadItemStateSuspended, false);
        const QString oursPackage = QDir(page->loadingFolderPath).filePath(QStringLiteral("Ours.mp4.rw"));
        ASSERT_TRUE(giveOwnPackage(*ours, oursPackage));
        delegate.downloadsList = { suspended, finished, ours };
        delegate.clearAllDownloads();
        EXPECT_TRUE(untouched());
        EXPECT_FALSE(QFileInfo::exists(oursPackage)) << "a package the download made is still removed";
    }
}

// ---------------------------------------------------------------- a record's reset and other records' packages

// Each reset below runs while the new download is under way: its package is made, nothing received yet.
TEST_F(RecoveryTest, ResettingAnotherRecordNeverDeletesTheRunningDownloadsPackage)
{
    const QByteArray body = randomBytes(512 * 1024, 40);
    server.route("/media/Clip.mp4", Reply::ok(body));
    server.route("/media/Song.mp4", Reply::ok(body));
    const auto record = [&](const QString& title) {
        const DownloadItemPtr made = item(title, DownloadItemStateNotStarted, false);
        made->resourceUrl = server.url(QStringLiteral("/media/%1.mp4").arg(title)).toString();
        made->totalExpectedBytes = -1;
        return made;
    };

    {
        SCOPED_TRACE("Clear Saved of the earlier, finished download of the same format");
        const DownloadItemPtr clip = record(QStringLiteral("Clip"));
        controller.startDownloadOfItem(clip);
        ASSERT_TRUE(waitForState(clip, DownloadItemStateCompleted));
        ASSERT_TRUE(waitUntil([&] { return packagesBelow(downloadsFolder).isEmpty(); }));
        // The user moves the finished file away, so the new download's package gets the old name again.
        QTemporaryDir movedOut;
        ASSERT_TRUE(QFile::rename(clip->pathToSavedFile, movedOut.filePath(QStringLiteral("Clip.mp4"))));

        controller.startDownloadOfItem(clip);
        ASSERT_EQ(delegate.downloadsList.size(), 2) << "the finished download stays listed beside the new one";
        const QString running = clip->pathToPackageOfDownload;
        delegate.clearSavedDownloads();
        EXPECT_TRUE(QFileInfo(running).isDir()) << "the running download's package was deleted";

        ASSERT_TRUE(waitForState(clip, DownloadItemStateCompleted)) << "state " << clip->currentState.load();
        EXPECT_EQ(readAll(clip->pathToSavedFile), body);
        delegate.downloadsList.clear();
    }
    {
        // Stored with the package path the launch of a new download of the same title would take.
        SCOPED_TRACE("Remove of a queued record read back from the stored list");
        const DownloadItemPtr queued = item(QStringLiteral("Song"), DownloadItemStateQueued, false);
        RWUserDefaults::setDownloadsList(QVariantList { queued->dictionaryRepresentation() });
        delegate.createDownloadsListAfterLaunch();
        ASSERT_EQ(delegate.downloadsList.size(), 1);
        const DownloadItemPtr restored = delegate.downloadsList.first();

        const DownloadItemPtr song = record(QStringLiteral("Song"));
        controller.startDownloadOfItem(song);
        const QString running = song->pathToPackageOfDownload;

        // What the list's Remove does with a record.
        delegate.terminateTaskForDownloadItem(restored);
        delegate.cancelOfConnectionAndSavingForItem(restored);
        restored->restoreInactiveState();
        delegate.downloadsList.removeAll(restored);
        EXPECT_TRUE(QFileInfo(running).isDir()) << "the running download's package was deleted";

        ASSERT_TRUE(waitForState(song, DownloadItemStateCompleted)) << "state " << song->currentState.load();
        EXPECT_EQ(readAll(song->pathToSavedFile), body);
        delegate.downloadsList.clear();
    }
}

// ---------------------------------------------------------------- packages in a folder the user chose

// The first GET of path breaks off at breakAt; every later one is answered whole or from its Range.
void routeFirstAnswerBrokenOff(TestHttpServer& server, const QByteArray& path, const QByteArray& body, qint64 breakAt)
{
    auto answers = std::make_shared<std::atomic<int>>(0);
    server.route(path, [answers, body, breakAt](const Request& request) {
        Reply reply = Reply::ok(body);
        if (request.method == "GET" && (*answers)++ == 0)
            reply.dropAfter = breakAt;
        return reply;
    });
}

// A download started into a folder outside the downloads folder ("always ask where to save", or a downloads
// folder changed since) breaks off; the list is stored and read back as at the next launch, and the restored
// record goes on from its bytes on disk into that folder, touching nothing else there.
TEST_F(RecoveryTest, ADownloadOutsideTheDownloadsFolderResumesThereAfterARestart)
{
    delegate.attachEngine(&controller, &linkSearch);
    const qsizetype size = 1024 * 1024;
    const QByteArray body = randomBytes(size, 41);
    struct Case
    {
        const char* name;
        int storedState; // downloading: killed, restored at launch; suspended: resumed by the user
    };
    const Case cases[] = { { "restored at launch", DownloadItemStateDownloading },
        { "resumed by the user", DownloadItemStateSuspended } };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray path = "/chosen/" + QByteArray::number(n++) + ".mp4";
        routeFirstAnswerBrokenOff(server, path, body, size * 4 / 10);
        QTemporaryDir chosen;
        const QString pageFolder = chosen.filePath(QStringLiteral("Page"));
        ASSERT_TRUE(QDir().mkpath(pageFolder));
        const UsersThings theUsers(pageFolder);
        ASSERT_TRUE(theUsers.placed);
        page->loadingFolderPath = pageFolder;

        const DownloadItemPtr record = item(QStringLiteral("Clip"), DownloadItemStateNotStarted, false);
        record->resourceUrl = server.url(QString::fromLatin1(path)).toString();
        record->totalExpectedBytes = -1;
        controller.startDownloadOfItem(record);
        ASSERT_TRUE(waitForState(record, DownloadItemStateSuspended));
        drainMainQueue();
        alerts->asked.clear(); // the alert about the broken transfer
        const qint64 onDisk = QFileInfo(record->pathToSavedFile).size();
        ASSERT_GT(onDisk, 0);
        QVariantMap stored = record->dictionaryRepresentation();
        stored.insert(QStringLiteral("CurrentStateForDownloadItem"), c.storedState);
        RWUserDefaults::setDownloadsList(QVariantList { stored });

        delegate.downloadsList.clear();
        delegate.createDownloadsListAfterLaunch();
        ASSERT_EQ(delegate.downloadsList.size(), 1);
        const DownloadItemPtr restored = delegate.downloadsList.first();
        ASSERT_EQ(restored->getRootItem(), nullptr);
        const qsizetype before = server.requests().size();
        if (c.storedState == DownloadItemStateDownloading)
            delegate.restoreStateOfDownloadsAfterLaunch(true);
        else
            controller.startDownloadOfItem(restored);

        ASSERT_TRUE(waitForState(restored, DownloadItemStateCompleted))
            << "state " << restored->currentState.load() << " " << alerts->messages().join('|').toStdString();
        const std::optional<Request> resume = server.firstRangeRequest(path, before);
        ASSERT_TRUE(resume.has_value());
        EXPECT_EQ(resume->header("Range"), "bytes=" + QByteArray::number(onDisk) + "-");
        EXPECT_TRUE(alerts->asked.isEmpty()) << alerts->messages().join('|').toStdString();
        EXPECT_EQ(restored->pathToSavedFile, QDir(pageFolder).filePath(QStringLiteral("Clip.mp4")));
        EXPECT_EQ(readAll(QDir(pageFolder).filePath(QStringLiteral("Clip.mp4"))), body);
        // The finished package is removed on a worker.
        const QSet<QString> left { "Clip.mp4", "Other.mp4.rw", "notes.txt" };
        EXPECT_TRUE(waitUntil([&] { return entriesOf(pageFolder) == left; }))
            << entriesOf(pageFolder).values().join('|').toStdString();
        EXPECT_TRUE(theUsers.untouched());
        EXPECT_EQ(packagesBelow(downloadsFolder), QStringList());
        delegate.downloadsList.clear();
    }
}

// ---------------------------------------------------------------- a record waiting for a slot

// With every slot taken, a suspended download asked for again waits to resume (7). Asked for once more (the
// single-video view's "Queued" button), it still waits to resume, and when a slot frees it goes on from its
// bytes on disk in its own package.
TEST_F(RecoveryTest, AWaitingResumeAskedForAgainGoesOnFromItsBytesWhenASlotFrees)
{
    const qsizetype size = 1024 * 1024;
    const QByteArray body = randomBytes(size, 42);
    routeFirstAnswerBrokenOff(server, "/waiting/Clip.mp4", body, size * 4 / 10);
    const DownloadItemPtr record = item(QStringLiteral("Clip"), DownloadItemStateNotStarted, false);
    record->resourceUrl = server.url(QStringLiteral("/waiting/Clip.mp4")).toString();
    record->totalExpectedBytes = -1;
    controller.startDownloadOfItem(record);
    ASSERT_TRUE(waitForState(record, DownloadItemStateSuspended));
    const QString package = record->pathToPackageOfDownload;
    const qint64 onDisk = QFileInfo(record->pathToSavedFile).size();
    ASSERT_GT(onDisk, 0);

    // Five transfers that never end hold the slots.
    QList<DownloadItemPtr> busy;
    for (int i = 0; i < 5; ++i) {
        busy.append(item(QStringLiteral("busy%1").arg(i)));
        controller.startDownloadOfItem(busy.last());
    }
    controller.startDownloadOfItem(record);
    ASSERT_EQ(record->currentState.load(), DownloadItemStateQueuedForResume);
    controller.downloadingOneResource(record);
    EXPECT_EQ(record->currentState.load(), DownloadItemStateQueuedForResume);

    const qsizetype before = server.requests().size();
    busy.first()->currentState = DownloadItemStateCompleted;
    controller.startDownloadOfNextItem();
    ASSERT_TRUE(waitForState(record, DownloadItemStateCompleted)) << "state " << record->currentState.load();
    const std::optional<Request> resume = server.firstRangeRequest("/waiting/Clip.mp4", before);
    ASSERT_TRUE(resume.has_value());
    EXPECT_EQ(resume->header("Range"), "bytes=" + QByteArray::number(onDisk) + "-");
    EXPECT_EQ(readAll(record->pathToSavedFile), body);
    EXPECT_FALSE(QFileInfo::exists(package)) << "its own package, finished and removed";
    EXPECT_TRUE(waitUntil([&] { return packagesBelow(downloadsFolder).isEmpty(); }))
        << packagesBelow(downloadsFolder).join('|').toStdString();
}

// ---------------------------------------------------------------- a resume with nothing on disk

// Answers No; while each question is open the queue scans again, as it does while a modal alert runs.
class ScanningAlerts final : public Alerts
{
public:
    Answer run(const Request& request) override
    {
        messages.append(request.message);
        if (messages.size() < 4 && whileOpen)
            whileOpen();
        return Answer { SecondButton, false };
    }
    QString chooseFolder(const QString&, const QString&) override { return {}; }

    std::function<void()> whileOpen;
    QStringList messages;
};

// A launch that failed before its first byte left no package; resumed later (from the queue, the menu or the
// list) the record simply starts again, and a record whose package vanished is asked about once, however often
// the queue reaches it while the question is open.
TEST_F(RecoveryTest, AResumeWithNothingOnDiskStartsAgainAndAVanishedPackageIsAskedAboutOnce)
{
    const QByteArray body = randomBytes(64 * 1024, 43);
    std::atomic<bool> serve { false };
    server.route("/nothing/Clip.mp4", [&](const Request&) { return serve ? Reply::ok(body) : Reply::withStatus(500); });
    const DownloadItemPtr record = item(QStringLiteral("Clip"), DownloadItemStateNotStarted, false);
    record->resourceUrl = server.url(QStringLiteral("/nothing/Clip.mp4")).toString();
    record->totalExpectedBytes = -1;
    controller.startDownloadOfItem(record);
    ASSERT_TRUE(waitUntil([&] {
        return record->currentState.load() == DownloadItemStateSuspended && record->pathToPackageOfDownload.isEmpty();
    }));
    drainMainQueue();
    alerts->asked.clear();

    serve = true;
    record->currentState = DownloadItemStateQueuedForResume;
    controller.startDownloadOfNextItem();
    ASSERT_TRUE(waitForState(record, DownloadItemStateCompleted)) << alerts->messages().join('|').toStdString();
    EXPECT_EQ(readAll(record->pathToSavedFile), body);
    EXPECT_TRUE(alerts->asked.isEmpty()) << alerts->messages().join('|').toStdString();
    delegate.downloadsList.clear();

    // Bytes were on disk, and the user deleted the package: the question comes, once.
    routeFirstAnswerBrokenOff(server, "/nothing/Vanished.mp4", body, body.size() / 2);
    const DownloadItemPtr vanished = item(QStringLiteral("Vanished"), DownloadItemStateNotStarted, false);
    vanished->resourceUrl = server.url(QStringLiteral("/nothing/Vanished.mp4")).toString();
    vanished->totalExpectedBytes = -1;
    controller.startDownloadOfItem(vanished);
    ASSERT_TRUE(waitForState(vanished, DownloadItemStateSuspended));
    ASSERT_GT(vanished->partReceivedBytes.load(), 0);
    ASSERT_TRUE(QDir(vanished->pathToPackageOfDownload).removeRecursively());
    auto scanning = std::make_shared<ScanningAlerts>();
    scanning->whileOpen = [&] {
        controller.startDownloadOfNextItem();
        drainMainQueue();
    };
    Alerts::install(scanning);
    vanished->currentState = DownloadItemStateQueuedForResume;
    controller.startDownloadOfNextItem();
    drainMainQueue();
    EXPECT_EQ(scanning->messages, QStringList { Localizer::localizedStringForKey("alertFileNotFoundMessage") });
    EXPECT_EQ(vanished->currentState.load(), DownloadItemStateSuspended) << "No keeps it suspended";
}

} // namespace

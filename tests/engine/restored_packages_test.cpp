// Packages of records read back from a stored list, through the real engine and delegate against the test server:
// a new download beside records that name its path, packages of lists stored before packages were marked, records
// whose package is refused or gone, and the queue after a restore.

#include "QueueTestFixture.h"

#include "model/DownloadPackage.h"
#include "model/Localizer.h"
#include "support/FileChecks.h"
#include "support/LogCapture.h"
#include "support/MediaFixtures.h"
#include "support/PackageFixtures.h"
#include "support/TestHttpServer.h"

#include <QDateTime>
#include <QDirIterator>
#include <QJsonArray>
#include <QTemporaryDir>

#include <atomic>

using namespace rw;
using namespace rw::test;

namespace {

constexpr int kTransferDeadlineMs = 60000;
constexpr qsizetype kSize = 1024 * 1024;

// The names, sizes and digests of everything below folder, hidden files included.
QStringList folderDigest(const QString& folder)
{
    QStringList lines;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        lines << QStringLiteral("%1 %2").arg(path, QString::fromLatin1(fileDigest(path).toHex()));
    }
    lines.sort();
    return lines;
}

class RestoredPackagesTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(server.start());
        delegate.attachEngine(&controller, &linkSearch);
    }
    void TearDown() override
    {
        EngineFixture::TearDown();
        server.stop();
    }

    // The first GET of path breaks off at 40 %; every later one is answered whole or from its Range.
    QString brokenOnceRoute(const QByteArray& path)
    {
        auto answers = std::make_shared<std::atomic<int>>(0);
        server.route(path, [answers, this](const Request& request) {
            Reply reply = Reply::ok(body);
            if (request.method == "GET" && (*answers)++ == 0)
                reply.dropAfter = kSize * 4 / 10;
            return reply;
        });
        return server.url(QString::fromLatin1(path)).toString();
    }
    QString wholeRoute(const QByteArray& path)
    {
        server.route(path, Reply::ok(body));
        return server.url(QString::fromLatin1(path)).toString();
    }

    // A record as a list stores it: an mp4 titled title, from address, in state, naming package (and its target
    // in it) when given.
    static QVariantMap stored(const QString& title, int state, const QString& address, const QString& package = {})
    {
        QVariantMap record {
            { QStringLiteral("ResourceTitle"), title + QStringLiteral(".mp4") },
            { QStringLiteral("ResourceType"), QStringLiteral("mp4") },
            { QStringLiteral("ResourceMimeType"), QStringLiteral("video/mp4") },
            { QStringLiteral("ResourceURL"), address },
            { QStringLiteral("CurrentStateForDownloadItem"), state },
        };
        if (!package.isEmpty())
            record.insert(QStringLiteral("PathToPackageOfDownload"), package);
        // A finished file has left its package; a queued record has none yet.
        const QString target = title + QStringLiteral(".mp4");
        if (!package.isEmpty() && state == DownloadItemStateCompleted)
            record.insert(QStringLiteral("PathToToSavedFile"), QDir(QFileInfo(package).path()).filePath(target));
        else if (!package.isEmpty() && state != DownloadItemStateQueued)
            record.insert(QStringLiteral("PathToToSavedFile"), QDir(package).filePath(target));
        return record;
    }

    // A package folder at path holding title.mp4 with the first bytes of the body, without the program's marker,
    // as a version before the marker left it. Returns the number of bytes written.
    qint64 unmarkedPartialPackage(const QString& path, const QString& title) const
    {
        if (!QDir().mkpath(path))
            return -1;
        QFile file(QDir(path).filePath(title + QStringLiteral(".mp4")));
        const QByteArray part = body.left(kSize * 3 / 10);
        return file.open(QIODevice::WriteOnly) && file.write(part) == part.size() ? part.size() : -1;
    }

    // Stores records as the list and reads it back, as the next launch does.
    void relaunchWith(const QVariantList& records)
    {
        RWUserDefaults::setDownloadsList(records);
        delegate.downloadsList.clear();
        delegate.createDownloadsListAfterLaunch();
    }
    // Every way the user goes on with a download stored while it ran or suspended: the restore at launch, Resume,
    // Start Downloads, opening its package folder.
    struct WayToGoOn
    {
        const char* name;
        int storedState;
        std::function<void(const DownloadItemPtr&, const QString& package)> goOn;
    };
    QList<WayToGoOn> waysToGoOn()
    {
        return {
            { "restored at launch", DownloadItemStateDownloading,
                [this](const DownloadItemPtr&, const QString&) { delegate.restoreStateOfDownloadsAfterLaunch(true); } },
            { "Resume", DownloadItemStateSuspended,
                [this](const DownloadItemPtr& record, const QString&) { controller.startDownloadOfItem(record); } },
            { "Start Downloads", DownloadItemStateSuspended,
                [this](const DownloadItemPtr&, const QString&) { delegate.menuStartDownloads(); } },
            { "opening its folder", DownloadItemStateSuspended,
                [this](const DownloadItemPtr&, const QString& package) { delegate.doOpenFiles({ package }); } },
        };
    }

    bool waitForState(const DownloadItemPtr& record, int state)
    {
        return waitUntil([&] { return record->currentState.load() == state; }, kTransferDeadlineMs);
    }
    // The Range of the first resume of address from index on; "" when there is none (the whole file is asked for).
    QByteArray firstRangeFor(const QString& address, qsizetype from) const
    {
        const std::optional<Request> resume = server.firstRangeRequest(QUrl(address).path().toUtf8(), from);
        return resume ? resume->header("Range") : QByteArray();
    }
    static QByteArray rangeFrom(qint64 offset) { return "bytes=" + QByteArray::number(offset) + "-"; }

    QString pageFolder() const { return page->loadingFolderPath; }

    TestHttpServer server;
    const QByteArray body = randomBytes(kSize, 361);
};

// ---------------------------------------------------------------- a package path another record names

// A listed record names a package path that is free on disk: an older list's finished record keeps the path of its
// removed package, and a queued record is stored with the package it expects. A new download of the same title
// gets a package of its own, numbered past both, so it resumes from its bytes after a relaunch, and its package goes
// when it finishes. The other record keeps its place: the queued one then downloads into its own package.
TEST_F(RestoredPackagesTest, ANewDownloadNeverTakesAPackagePathAnotherRecordNames)
{
    struct Case
    {
        const char* name;
        int otherState;
    };
    const Case cases[] = { { "a finished record of an older list", DownloadItemStateCompleted },
        { "a queued record stored with its expected package", DownloadItemStateQueued } };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString named = QDir(pageFolder()).filePath(QStringLiteral("Clip.mp4.rw"));
        const QString otherAddress = wholeRoute("/other/" + QByteArray::number(n) + ".mp4");
        relaunchWith({ stored(QStringLiteral("Clip"), c.otherState, otherAddress, named) });
        const DownloadItemPtr other = listed(QStringLiteral("Clip"));
        ASSERT_TRUE(other);

        const DownloadItemPtr record = item(QStringLiteral("Clip"), DownloadItemStateNotStarted, false);
        record->resourceUrl = brokenOnceRoute("/new/" + QByteArray::number(n++) + ".mp4");
        record->totalExpectedBytes = -1;
        controller.startDownloadOfItem(record);
        ASSERT_TRUE(waitForState(record, DownloadItemStateSuspended)) << "state " << record->currentState.load();
        drainMainQueue();
        const QString package = record->pathToPackageOfDownload;
        EXPECT_FALSE(DownloadPackage::samePath(package, named)) << package.toStdString();
        EXPECT_EQ(QFileInfo(package).path(), pageFolder()) << "in the page's own folder";
        EXPECT_TRUE(record->ownsPackage());
        const qint64 onDisk = QFileInfo(record->pathToSavedFile).size();
        ASSERT_GT(onDisk, 0);
        if (c.otherState == DownloadItemStateQueued) {
            // The slot the broken transfer freed goes to the queued record: into the package it expected.
            ASSERT_TRUE(waitForState(other, DownloadItemStateCompleted)) << "state " << other->currentState.load();
            EXPECT_EQ(readAll(other->pathToSavedFile), body);
            EXPECT_EQ(QFileInfo(other->pathToSavedFile).path(), pageFolder());
        }

        // Quit and relaunch with both records, then Resume.
        relaunchWith({ record->dictionaryRepresentation(), other->dictionaryRepresentation() });
        ASSERT_EQ(delegate.downloadsList.size(), 2);
        const DownloadItemPtr restored = delegate.downloadsList.first();
        const DownloadItemPtr otherRestored = delegate.downloadsList.last();
        ASSERT_EQ(restored->pathToPackageOfDownload, package);
        alerts->asked.clear();
        const qsizetype before = server.requests().size();
        controller.startDownloadOfItem(restored);
        ASSERT_TRUE(waitForState(restored, DownloadItemStateCompleted))
            << "state " << restored->currentState.load() << " " << alerts->messages().join('|').toStdString();
        EXPECT_TRUE(alerts->asked.isEmpty()) << alerts->messages().join('|').toStdString();
        EXPECT_EQ(firstRangeFor(record->resourceUrl, before), rangeFrom(onDisk));
        EXPECT_EQ(readAll(restored->pathToSavedFile), body);
        EXPECT_EQ(QFileInfo(restored->pathToSavedFile).path(), pageFolder());
        EXPECT_NE(restored->pathToSavedFile, otherRestored->pathToSavedFile);
        EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(package); })) << "its finished package is removed";

        // The other record (finished, without a page) downloaded again goes to its own page folder.
        ASSERT_EQ(otherRestored->currentState.load(), DownloadItemStateCompleted);
        controller.startDownloadOfItem(otherRestored);
        ASSERT_EQ(otherRestored->currentState.load(), DownloadItemStateDownloading);
        ASSERT_TRUE(waitForState(otherRestored, DownloadItemStateCompleted))
            << "state " << otherRestored->currentState.load();
        EXPECT_EQ(readAll(otherRestored->pathToSavedFile), body);
        EXPECT_EQ(QFileInfo(otherRestored->pathToSavedFile).path(), pageFolder());
        EXPECT_EQ(readAll(restored->pathToSavedFile), body) << "the first copy stays as it was";
        EXPECT_TRUE(waitUntil([&] { return packagesBelow(downloadsFolder).isEmpty(); }))
            << packagesBelow(downloadsFolder).join('|').toStdString();
        EXPECT_TRUE(alerts->asked.isEmpty()) << alerts->messages().join('|').toStdString();
        for (const QString& name : QDir(pageFolder()).entryList(QDir::Files))
            QFile::remove(QDir(pageFolder()).filePath(name));
        delegate.downloadsList.clear();
    }
}

// A queued record read back from the list has no page; when the package it expected cannot be used (it lay in a
// former downloads folder), it starts in its page's folder in the downloads folder, never in the folder's root.
TEST_F(RestoredPackagesTest, AQueuedRecordWhosePackageCannotBeUsedStartsInItsPageFolder)
{
    QTemporaryDir former;
    const QString formerPage = former.filePath(QStringLiteral("Page"));
    ASSERT_TRUE(QDir().mkpath(formerPage));
    const QString address = wholeRoute("/former/Clip.mp4");
    QVariantMap queued
        = stored(QStringLiteral("Clip"), DownloadItemStateQueued, address, QDir(formerPage).filePath("Clip.mp4.rw"));
    queued.insert(QStringLiteral("PageTitle"), QStringLiteral("Page"));
    relaunchWith({ queued });
    const DownloadItemPtr restored = listed(QStringLiteral("Clip"));
    ASSERT_TRUE(restored);

    controller.startDownloadOfItem(restored);
    ASSERT_TRUE(waitForState(restored, DownloadItemStateCompleted)) << "state " << restored->currentState.load();
    EXPECT_EQ(restored->pathToSavedFile, QDir(pageFolder()).filePath(QStringLiteral("Clip.mp4")));
    EXPECT_EQ(readAll(restored->pathToSavedFile), body);
    EXPECT_TRUE(entriesOf(formerPage).isEmpty()) << "nothing is made in the former folder";
    EXPECT_TRUE(waitUntil([&] { return packagesBelow(downloadsFolder).isEmpty(); }));
}

// ---------------------------------------------------------------- packages of lists stored before the marker

// A package in the downloads folder that only the record names, from a list stored before packages were marked, is
// the record's own: it goes on from its bytes on disk however the user goes on, without a question.
TEST_F(RestoredPackagesTest, AnUnmarkedPackageInTheDownloadsFolderIsAdoptedAndResumed)
{
    const QList<WayToGoOn> cases = waysToGoOn();
    int n = 0;
    for (const WayToGoOn& c : cases) {
        SCOPED_TRACE(c.name);
        const QString title = QStringLiteral("Partial%1").arg(n);
        const QString package = QDir(pageFolder()).filePath(title + QStringLiteral(".mp4.rw"));
        const qint64 onDisk = unmarkedPartialPackage(package, title);
        ASSERT_GT(onDisk, 0);
        const QString address = wholeRoute("/partial/" + QByteArray::number(n++) + ".mp4");
        QVariantMap record = stored(title, c.storedState, address, package);
        record.insert(QStringLiteral("PartReceivedBytes"), onDisk);
        relaunchWith({ record });
        const DownloadItemPtr restored = listed(title);
        ASSERT_TRUE(restored);
        EXPECT_TRUE(restored->ownsPackage()) << "adopted: marked, its token kept";
        EXPECT_FALSE(restored->packageToken.isEmpty());
        EXPECT_EQ(restored->dictionaryRepresentation().value(QStringLiteral("PackageToken")).toString(),
            restored->packageToken);

        alerts->asked.clear();
        const qsizetype before = server.requests().size();
        c.goOn(restored, package);
        ASSERT_TRUE(waitForState(restored, DownloadItemStateCompleted))
            << "state " << restored->currentState.load() << " " << alerts->messages().join('|').toStdString();
        EXPECT_TRUE(alerts->asked.isEmpty()) << alerts->messages().join('|').toStdString();
        EXPECT_EQ(firstRangeFor(address, before), rangeFrom(onDisk));
        EXPECT_EQ(readAll(QDir(pageFolder()).filePath(title + QStringLiteral(".mp4"))), body);
        EXPECT_TRUE(waitUntil([&] { return packagesBelow(downloadsFolder).isEmpty(); }))
            << packagesBelow(downloadsFolder).join('|').toStdString();
        delegate.downloadsList.clear();
    }
}

// Lists stored before packages were marked hold both pairs: a finished record's package path was given to the next
// download of its title, and two queued copies of one title were stored with the same expected package, the first of
// which started into it. Neither the queued copy nor the finished record can own a package, so the partial download
// adopts its own however the user goes on and resumes from its bytes on disk without a question; the queued copy
// starts into a package of its own; the finished file stays as it was. A quit and relaunch finds everything
// finished, and a second copy of the title gets a package of its own.
TEST_F(RestoredPackagesTest, APartialPackageThatAQueuedAndAFinishedRecordAlsoNameIsAdoptedAndResumed)
{
    const QList<WayToGoOn> cases = waysToGoOn();
    const QByteArray finishedBytes = randomBytes(64 * 1024, 362);
    const QByteArray queuedBytes = randomBytes(kSize / 2, 363);
    int n = 0;
    for (const WayToGoOn& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const QString title = QStringLiteral("Shared") + QChar(u'A' + n);
        const QString package = QDir(pageFolder()).filePath(title + QStringLiteral(".mp4.rw"));
        const QString finished = QDir(pageFolder()).filePath(title + QStringLiteral(".mp4"));
        const qint64 onDisk = unmarkedPartialPackage(package, title);
        ASSERT_GT(onDisk, 0);
        {
            QFile file(finished);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(finishedBytes), finishedBytes.size());
        }
        const QString address = wholeRoute("/shared/" + QByteArray::number(n) + ".mp4");
        const QByteArray queuedPath = "/shared/queued" + QByteArray::number(n++) + ".mp4";
        server.route(queuedPath, Reply::ok(queuedBytes));
        const QString queuedAddress = server.url(QString::fromLatin1(queuedPath)).toString();

        QVariantMap partial = stored(title, c.storedState, address, package);
        partial.insert(QStringLiteral("PartReceivedBytes"), onDisk);
        const QVariantMap earlier = stored(title, DownloadItemStateCompleted, address, package);
        const QVariantMap queued = stored(title, DownloadItemStateQueued, queuedAddress, package);
        relaunchWith({ queued, partial, earlier });
        ASSERT_EQ(delegate.downloadsList.size(), 3);
        const DownloadItemPtr restored = delegate.downloadsList.at(1);
        const DownloadItemPtr copy = delegate.downloadsList.at(0);
        const DownloadItemPtr done = delegate.downloadsList.at(2);
        EXPECT_TRUE(restored->ownsPackage()) << "adopted: only it can own the package";
        EXPECT_FALSE(restored->packageToken.isEmpty());

        alerts->asked.clear();
        const qsizetype before = server.requests().size();
        c.goOn(restored, package);
        ASSERT_TRUE(waitForState(restored, DownloadItemStateCompleted))
            << "state " << restored->currentState.load() << " " << alerts->messages().join('|').toStdString();
        EXPECT_EQ(firstRangeFor(address, before), rangeFrom(onDisk));
        EXPECT_EQ(readAll(restored->pathToSavedFile), body);
        // Its slot goes to the queued copy, into a package of its own. The two files take the title's next numbers
        // beside the finished one, never a number glued to another ("1" to "11").
        ASSERT_TRUE(waitForState(copy, DownloadItemStateCompleted)) << "state " << copy->currentState.load();
        EXPECT_EQ(firstRangeFor(queuedAddress, before), QByteArray());
        EXPECT_EQ(readAll(copy->pathToSavedFile), queuedBytes);
        EXPECT_EQ((QSet<QString> {
                      QFileInfo(restored->pathToSavedFile).fileName(), QFileInfo(copy->pathToSavedFile).fileName() }),
            (QSet<QString> { title + QStringLiteral("1.mp4"), title + QStringLiteral("2.mp4") }));
        EXPECT_EQ(QFileInfo(copy->pathToSavedFile).path(), pageFolder());
        EXPECT_EQ(readAll(finished), finishedBytes) << "the finished file is untouched";
        EXPECT_EQ(done->currentState.load(), DownloadItemStateCompleted);
        EXPECT_TRUE(alerts->asked.isEmpty()) << alerts->messages().join('|').toStdString();
        EXPECT_TRUE(waitUntil([&] { return packagesBelow(downloadsFolder).isEmpty(); }))
            << packagesBelow(downloadsFolder).join('|').toStdString();
        EXPECT_FALSE(log.text().contains(QStringLiteral("no package of its own"))) << log.text().toStdString();

        // Quit and relaunch: everything is finished and nothing is fetched.
        const qsizetype beforeRelaunch = server.requests().size();
        relaunchWith({ copy->dictionaryRepresentation(), restored->dictionaryRepresentation(),
            done->dictionaryRepresentation() });
        delegate.restoreStateOfDownloadsAfterLaunch(true);
        drainMainQueue();
        for (const DownloadItemPtr& record : delegate.downloadsList)
            EXPECT_EQ(record->currentState.load(), DownloadItemStateCompleted) << record->pathToSavedFile.toStdString();
        EXPECT_EQ(server.requests().size(), beforeRelaunch);

        // A second copy of the same title: a package of its own, its file beside the others.
        const DownloadItemPtr second = item(title, DownloadItemStateNotStarted, false);
        second->resourceUrl = address;
        controller.startDownloadOfItem(second);
        ASSERT_TRUE(waitForState(second, DownloadItemStateCompleted)) << "state " << second->currentState.load();
        EXPECT_EQ(readAll(second->pathToSavedFile), body);
        EXPECT_EQ(QFileInfo(second->pathToSavedFile).path(), pageFolder());
        QSet<QString> files;
        for (const DownloadItemPtr& record : delegate.downloadsList)
            files.insert(record->pathToSavedFile);
        EXPECT_EQ(files.size(), 4) << "four files, none written over";
        EXPECT_EQ(readAll(finished), finishedBytes);
        EXPECT_TRUE(alerts->asked.isEmpty()) << alerts->messages().join('|').toStdString();
        EXPECT_TRUE(waitUntil([&] { return packagesBelow(downloadsFolder).isEmpty(); }))
            << packagesBelow(downloadsFolder).join('|').toStdString();
        delegate.downloadsList.clear();
    }
}

// An adopted package whose streams were both in goes on with the merge, by restore or Resume, instead of throwing
// the streams away and fetching them again.
TEST_F(RestoredPackagesTest, AnAdoptedPackageWhoseStreamsWereInIsConvertedNotFetchedAgain)
{
    QTemporaryDir media;
    const MediaFixture streams = makeSeparateMp4(media.path());
    ASSERT_TRUE(streams.ok()) << qPrintable(streams.error);
    struct Case
    {
        const char* name;
        int storedState;
        std::function<void(const DownloadItemPtr&)> goOn;
    };
    const Case cases[] = {
        { "restored at launch while converting", DownloadItemStateConvertingVideo,
            [&](const DownloadItemPtr&) { delegate.restoreStateOfDownloadsAfterLaunch(true); } },
        { "Resume of an interrupted conversion", DownloadItemStateConversionInterrupted,
            [&](const DownloadItemPtr& record) { controller.startDownloadOfItem(record); } },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString title = QStringLiteral("Merge%1").arg(n++);
        const QString package = QDir(pageFolder()).filePath(title + QStringLiteral(".mp4.rw"));
        ASSERT_TRUE(QDir().mkpath(package));
        const QString video = QDir(package).filePath(title);
        const QString sound = QDir(package).filePath(title + QStringLiteral(".m4a"));
        ASSERT_TRUE(QFile::copy(streams.path(0), video));
        ASSERT_TRUE(QFile::copy(streams.path(1), sound));
        const QString address = server.url(QStringLiteral("/videoplayback")).toString()
            + QStringLiteral("?itag=137&id=%1&expire=%2").arg(title).arg(QDateTime::currentSecsSinceEpoch() + 3600);
        QVariantMap record = stored(title, c.storedState, address, package);
        record.insert(QStringLiteral("ResourceTag"), 137);
        record.insert(QStringLiteral("SoundItemURL"), address + QStringLiteral("&sound=1"));
        record.insert(QStringLiteral("PathToFileDashVideo"), video);
        record.insert(QStringLiteral("PathToFileDashSound"), sound);
        record.insert(QStringLiteral("VideoWasSaved"), true);
        record.insert(QStringLiteral("SoundWasSaved"), true);
        record.insert(QStringLiteral("PartReceivedBytes"), QFileInfo(video).size());
        record.insert(QStringLiteral("PartReceivedBytesOfSound"), QFileInfo(sound).size());
        relaunchWith({ record });
        const DownloadItemPtr restored = listed(title);
        ASSERT_TRUE(restored);
        ASSERT_TRUE(restored->youtubeDashVideo());
        EXPECT_TRUE(restored->ownsPackage());

        alerts->asked.clear();
        const qsizetype before = server.requests().size();
        c.goOn(restored);
        ASSERT_TRUE(waitForState(restored, DownloadItemStateCompleted))
            << "state " << restored->currentState.load() << " " << alerts->messages().join('|').toStdString();
        EXPECT_EQ(server.requests().size(), before) << "nothing is fetched again";
        EXPECT_TRUE(alerts->asked.isEmpty()) << alerts->messages().join('|').toStdString();
        const QString result = QDir(pageFolder()).filePath(title + QStringLiteral(".mp4"));
        EXPECT_EQ(restored->pathToSavedFile, result);
        EXPECT_EQ(probe(result).value(QStringLiteral("streams")).toArray().size(), 2) << "video and sound merged";
        EXPECT_TRUE(waitUntil([&] { return packagesBelow(downloadsFolder).isEmpty(); }))
            << packagesBelow(downloadsFolder).join('|').toStdString();
        delegate.downloadsList.clear();
    }
}

// A folder that cannot be adopted (outside the downloads folder, named by two records, a symbolic link, a folder whose
// name does not end in ".rw") is left alone, and the question says why instead of calling it moved or deleted; a
// package that is really gone is asked about as such. Yes downloads the record again into a new package of its own, in
// its own folder or else the downloads folder, though a record read back from the list has no page.
TEST_F(RestoredPackagesTest, ARefusedOrVanishedPackageIsAskedAboutTruthfullyAndYesDownloadsAgain)
{
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("Outside.mp4.rw"));
    const QString twice = QDir(pageFolder()).filePath(QStringLiteral("Twice.mp4.rw"));
    const QString linked = QDir(pageFolder()).filePath(QStringLiteral("Linked.mp4.rw"));
    const QString linkTarget = elsewhere.filePath(QStringLiteral("target"));
    const QString gone = QDir(pageFolder()).filePath(QStringLiteral("Gone.mp4.rw"));
    const QString converted = elsewhere.filePath(QStringLiteral("Converted.mp4.rw"));
    const QString plain = QDir(pageFolder()).filePath(QStringLiteral("Plain"));
    ASSERT_GT(unmarkedPartialPackage(outside, QStringLiteral("Outside")), 0);
    ASSERT_GT(unmarkedPartialPackage(plain, QStringLiteral("Plain")), 0);
    ASSERT_GT(unmarkedPartialPackage(converted, QStringLiteral("Converted")), 0);
    ASSERT_GT(unmarkedPartialPackage(twice, QStringLiteral("Twice")), 0);
    ASSERT_GT(unmarkedPartialPackage(linkTarget, QStringLiteral("Linked")), 0);
    ASSERT_TRUE(QFile::link(linkTarget, linked));

    const QString refusedInfo = Localizer::localizedStringForKey(QStringLiteral("alertPackageNotUsableInfo"));
    const QString goneInfo = Localizer::localizedStringForKey(QStringLiteral("alertFileNotFoundNeedReloadInfo"));
    struct Case
    {
        QString title;
        QString package;
        QString info; // what the question must say
        QString newFolder; // where the new download lands
        int state = DownloadItemStateSuspended;
    };
    const Case cases[] = {
        { QStringLiteral("Outside"), outside, refusedInfo, downloadsFolder },
        { QStringLiteral("Twice"), twice, refusedInfo, pageFolder() },
        { QStringLiteral("Linked"), linked, refusedInfo, downloadsFolder },
        { QStringLiteral("Gone"), gone, goneInfo, pageFolder() },
        { QStringLiteral("Converted"), converted, refusedInfo, downloadsFolder,
            DownloadItemStateConversionInterrupted },
        { QStringLiteral("Plain"), plain, refusedInfo, pageFolder() },
    };
    const auto userFolders = [&] {
        return folderDigest(outside) + folderDigest(twice) + folderDigest(linkTarget) + folderDigest(converted)
            + folderDigest(plain);
    };
    const QStringList before = userFolders();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        const QString address = wholeRoute("/refused/" + c.title.toUtf8() + ".mp4");
        QVariantMap record = stored(c.title, c.state, address, c.package);
        record.insert(QStringLiteral("PartReceivedBytes"), kSize * 3 / 10);
        QVariantList records { record };
        if (c.title == QLatin1String("Twice"))
            records.append(stored(QStringLiteral("Twin"), DownloadItemStateSuspended, address, c.package));
        relaunchWith(records);
        const DownloadItemPtr restored = listed(c.title);
        ASSERT_TRUE(restored);
        EXPECT_FALSE(restored->ownsPackage());
        EXPECT_EQ(restored->pathToPackageOfDownload, c.package) << "the stored path is kept as read";

        alerts->asked.clear();
        alerts->answers = { Alerts::Answer { Alerts::FirstButton, false } };
        const qsizetype requestsBefore = server.requests().size();
        controller.startDownloadOfItem(restored);
        ASSERT_TRUE(waitForState(restored, DownloadItemStateCompleted))
            << "state " << restored->currentState.load() << " " << alerts->messages().join('|').toStdString();
        ASSERT_EQ(alerts->asked.size(), 1);
        EXPECT_EQ(alerts->asked.first().informativeText, c.info);
        EXPECT_EQ(firstRangeFor(address, requestsBefore), QByteArray()) << "a new download asks for the whole file";
        EXPECT_EQ(readAll(restored->pathToSavedFile), body);
        EXPECT_EQ(QFileInfo(restored->pathToSavedFile).path(), c.newFolder);
        EXPECT_EQ(delegate.downloadsList.count(restored), 1);
        EXPECT_EQ(userFolders(), before) << "the refused folders are untouched";
        QFile::remove(restored->pathToSavedFile);
        delegate.downloadsList.clear();
    }
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
}

// ---------------------------------------------------------------- the queue after a restore

// After a relaunch whose restore answer is Yes, records that were queued (2) or waiting to resume (7) start as slots
// allow, without the user doing anything and without waiting for the restored download to end (its transfer stalls).
TEST_F(RestoredPackagesTest, QueuedRecordsStartOnceTheRestoreIsDone)
{
    QVariantList records;
    QHash<QString, qint64> partial;
    QHash<QString, QString> addresses;
    for (const auto& [title, state] : { std::pair { QStringLiteral("Running"), int(DownloadItemStateDownloading) },
             std::pair { QStringLiteral("Waiting"), int(DownloadItemStateQueuedForResume) },
             std::pair { QStringLiteral("Queued"), int(DownloadItemStateQueued) } }) {
        const DownloadItemPtr record = item(title, state, false);
        const QByteArray path = "/queue/" + title.toUtf8() + ".mp4";
        if (state == DownloadItemStateDownloading) {
            Reply stalling = Reply::ok(body);
            stalling.stallAfter = 1024;
            server.route(path, stalling);
            record->resourceUrl = addresses[title] = server.url(QString::fromLatin1(path)).toString();
        } else {
            record->resourceUrl = addresses[title] = wholeRoute(path);
        }
        if (state != DownloadItemStateQueued) {
            ASSERT_TRUE(giveOwnPackage(*record, QDir(pageFolder()).filePath(title + QStringLiteral(".mp4.rw"))));
            record->pathToSavedFile = QDir(record->pathToPackageOfDownload).filePath(title + QStringLiteral(".mp4"));
            QFile file(record->pathToSavedFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            partial[title] = file.write(body.left(kSize / 4));
            record->partReceivedBytes = partial[title];
        }
        records.prepend(record->dictionaryRepresentation());
    }
    relaunchWith(records);
    ASSERT_EQ(delegate.downloadsList.size(), 3);

    delegate.restoreStateOfDownloadsAfterLaunch(true);
    for (const QString& title : { QStringLiteral("Waiting"), QStringLiteral("Queued") }) {
        SCOPED_TRACE(title.toStdString());
        const DownloadItemPtr record = listed(title);
        ASSERT_TRUE(record);
        EXPECT_TRUE(waitForState(record, DownloadItemStateCompleted)) << "state " << record->currentState.load();
        EXPECT_EQ(readAll(QDir(pageFolder()).filePath(title + QStringLiteral(".mp4"))), body);
        EXPECT_EQ(
            firstRangeFor(addresses[title], 0), partial.contains(title) ? rangeFrom(partial[title]) : QByteArray());
    }
    EXPECT_EQ(listed(QStringLiteral("Running"))->currentState.load(), DownloadItemStateDownloading);
    EXPECT_EQ(firstRangeFor(addresses[QStringLiteral("Running")], 0), rangeFrom(partial[QStringLiteral("Running")]));
    EXPECT_TRUE(alerts->asked.isEmpty()) << alerts->messages().join('|').toStdString();
}

// A launch whose stored list holds queued records (2, 7) and nothing active asks nothing and starts them as slots
// allow, oldest first: the one waiting to resume from its bytes on disk, the queued one from the start. The newest
// waits for a slot and takes the first one freed.
TEST_F(RestoredPackagesTest, QueuedRecordsStartAtALaunchWithNothingActive)
{
    QVariantList records;
    QHash<QString, QString> addresses;
    qint64 onDisk = 0;
    const QStringList held { QStringLiteral("Held1"), QStringLiteral("Held2"), QStringLiteral("Held3"),
        QStringLiteral("Held4") };
    const QStringList oldestFirst
        = QStringList { QStringLiteral("Paused"), QStringLiteral("Waiting"), QStringLiteral("Queued") } + held;
    for (const QString& title : oldestFirst) {
        const QByteArray path = "/launch/" + title.toUtf8() + ".mp4";
        const bool paused = title == QLatin1String("Paused");
        const DownloadItemPtr record = item(title,
            paused                                  ? DownloadItemStateSuspended
                : title == QLatin1String("Waiting") ? DownloadItemStateQueuedForResume
                                                    : DownloadItemStateQueued,
            false);
        if (held.contains(title)) {
            Reply stalling = Reply::ok(body);
            stalling.stallAfter = 1024;
            server.route(path, stalling);
            record->resourceUrl = addresses[title] = server.url(QString::fromLatin1(path)).toString();
        } else {
            record->resourceUrl = addresses[title] = wholeRoute(path);
        }
        if (paused || title == QLatin1String("Waiting")) {
            ASSERT_TRUE(giveOwnPackage(*record, QDir(pageFolder()).filePath(title + QStringLiteral(".mp4.rw"))));
            record->pathToSavedFile = QDir(record->pathToPackageOfDownload).filePath(title + QStringLiteral(".mp4"));
            QFile file(record->pathToSavedFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            onDisk = file.write(body.left(kSize / 4));
            record->partReceivedBytes = onDisk;
        }
        records.prepend(record->dictionaryRepresentation());
    }
    RWUserDefaults::setNoticeOfThirdPartyCopyright(true);
    RWUserDefaults::setDownloadsList(records);
    delegate.createsMainWindow = false;
    delegate.applicationWillFinishLaunching();
    ASSERT_EQ(delegate.downloadsList.size(), oldestFirst.size());
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());

    EXPECT_TRUE(alerts->asked.isEmpty()) << alerts->messages().join('|').toStdString();
    QStringList running;
    for (const QString& title : oldestFirst)
        if (listed(title)->currentState.load() == DownloadItemStateDownloading)
            running << title;
    EXPECT_EQ(running, oldestFirst.mid(1, 5)) << "the five oldest queued records take the slots";
    EXPECT_EQ(listed(QStringLiteral("Held4"))->currentState.load(), DownloadItemStateQueued);

    for (const QString& title : { QStringLiteral("Waiting"), QStringLiteral("Queued") }) {
        SCOPED_TRACE(title.toStdString());
        const DownloadItemPtr record = listed(title);
        EXPECT_TRUE(waitForState(record, DownloadItemStateCompleted)) << "state " << record->currentState.load();
        EXPECT_EQ(readAll(QDir(pageFolder()).filePath(title + QStringLiteral(".mp4"))), body);
    }
    EXPECT_EQ(firstRangeFor(addresses[QStringLiteral("Waiting")], 0), rangeFrom(onDisk));
    EXPECT_EQ(firstRangeFor(addresses[QStringLiteral("Queued")], 0), QByteArray());
    EXPECT_TRUE(waitForState(listed(QStringLiteral("Held4")), DownloadItemStateDownloading))
        << "a freed slot goes to the newest queued record";
    EXPECT_EQ(listed(QStringLiteral("Paused"))->currentState.load(), DownloadItemStateSuspended);
    for (const Request& request : server.requests())
        EXPECT_NE(request.path, QByteArray("/launch/Paused.mp4")) << "the paused one is not fetched";
    EXPECT_TRUE(alerts->asked.isEmpty()) << alerts->messages().join('|').toStdString();
}

} // namespace

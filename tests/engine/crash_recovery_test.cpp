// A download survives the process being killed: the list is stored while the download runs, so the next
// process restores it and continues from the bytes on disk. Both processes are this test binary run again
// in a child role (REELWRIGHT_CRASH_TEST_ROLE), each with the real delegate and engine, against nginx.
// A restored record whose file changed on the server meanwhile starts again from nothing, into the folder
// it was started in, against the test server.

#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "engine/DownloadEngine.h"
#include "engine/EngineObservers.h"
#include "extraction/LinkSearch.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/RWUserDefaults.h"
#include "platform/Alerts.h"
#include "platform/UserDefaults.h"
#include "support/FakeAlerts.h"
#include "support/FileChecks.h"
#include "support/NginxServer.h"
#include "support/TestHttpServer.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <memory>

#include <sys/types.h>

using namespace rw;
using namespace rw::test;

namespace {

const char* const kRoleVariable = "REELWRIGHT_CRASH_TEST_ROLE";
const char* const kFolderVariable = "REELWRIGHT_CRASH_TEST_FOLDER";
const char* const kUrlVariable = "REELWRIGHT_CRASH_TEST_URL";
constexpr qint64 kFileSize = 64 * 1024 * 1024;
constexpr int kDeadlineMs = 120000;

QString role()
{
    return qEnvironmentVariable(kRoleVariable);
}

QString storePath(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("defaults.json"));
}

QString downloadsFolder(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("Downloads"));
}

// The size of the largest file inside a package below folder.
qint64 bytesInPackages(const QString& folder)
{
    qint64 largest = 0;
    for (const QString& package : packagesBelow(folder)) {
        QDirIterator it(package, QDir::Files);
        while (it.hasNext()) {
            it.next();
            largest = std::max(largest, it.fileInfo().size());
        }
    }
    return largest;
}

// What one process of the application holds: its preferences, delegate, engine and link search.
class ApplicationProcess
{
public:
    explicit ApplicationProcess(const QString& folder)
        : m_store(storePath(folder))
    {
        RWUserDefaults::useStore(&m_store);
        RWUserDefaults::setCurrentUserPreferences(
            QVariantMap { { RWUserDefaults::kPathToDownloadsFolderKey, downloadsFolder(folder) } });
        Alerts::install(m_alerts);
        m_linkSearch.engine = &engine;
        engine.linkRefresher = &m_linkSearch;
        registerDownloadQueueObservers(engine);
    }
    ~ApplicationProcess()
    {
        unregisterDownloadQueueObservers(engine);
        Alerts::install(nullptr);
        RWUserDefaults::useStore(nullptr);
    }

    AppDelegate delegate;
    DownloadEngine engine;

private:
    UserDefaults m_store;
    std::shared_ptr<ScriptedAlerts> m_alerts = std::make_shared<ScriptedAlerts>();
    LinkSearch m_linkSearch;
};

// The page "Page" with its folder in the downloads folder; null when the folder could not be made.
std::shared_ptr<DownloadRootItem> pageInDownloadsFolder(const QString& folder)
{
    const auto page = DownloadRootItem::create();
    page->pageTitle = QStringLiteral("Page");
    page->pageUrl = QStringLiteral("https://pages.example.org/page");
    page->loadingFolderPath = QDir(downloadsFolder(folder)).filePath(QStringLiteral("Page"));
    return QDir().mkpath(page->loadingFolderPath) ? page : nullptr;
}

// An mp4 of the page, fetched from the address the parent test gave.
DownloadItemPtr recordOfPage(const std::shared_ptr<DownloadRootItem>& page, const QString& title)
{
    const auto record = DownloadItem::create();
    record->parent = page;
    record->resourceTitle = title;
    record->resourceType = QStringLiteral("mp4");
    record->mimeType = QStringLiteral("video/mp4");
    record->resourceUrl = qEnvironmentVariable(kUrlVariable);
    record->totalExpectedBytes = -1;
    page->allResources.append(record);
    return record;
}

// ---------------------------------------------------------------- the child processes

// First process: starts the download and runs until it is killed.
TEST(CrashRecoveryChild, Download)
{
    if (role() != QLatin1String("download"))
        GTEST_SKIP() << "runs only as the first child of the crash test";
    const QString folder = qEnvironmentVariable(kFolderVariable);
    ApplicationProcess app(folder);

    const auto page = pageInDownloadsFolder(folder);
    ASSERT_TRUE(page);
    const DownloadItemPtr record = recordOfPage(page, QStringLiteral("Large.mp4"));

    app.engine.startDownloadOfItem(record);
    // Killed long before this: the download is slowed down to take several seconds.
    waitUntil([] { return false; }, kDeadlineMs);
    ADD_FAILURE() << "the first process was not killed";
}

// Second process: restores the stored list and resumes what was downloading.
TEST(CrashRecoveryChild, Resume)
{
    if (role() != QLatin1String("resume"))
        GTEST_SKIP() << "runs only as the second child of the crash test";
    const QString folder = qEnvironmentVariable(kFolderVariable);
    ApplicationProcess app(folder);

    EXPECT_TRUE(app.delegate.createDownloadsListAfterLaunch()) << "a download was in progress";
    ASSERT_EQ(app.delegate.downloadsList.size(), 1);
    const DownloadItemPtr record = app.delegate.downloadsList.first();
    ASSERT_EQ(record->currentState.load(), DownloadItemStateDownloading);
    ASSERT_FALSE(record->pathToPackageOfDownload.isEmpty());
    // What the launch does with records that were downloading: they wait suspended for the resume.
    record->currentState = DownloadItemStateSuspended;

    app.engine.startDownloadOfItem(record);
    EXPECT_GT(record->partReceivedBytes.load(), 0) << "continued from the bytes on disk";
    ASSERT_TRUE(waitUntil([&] { return record->currentState.load() == DownloadItemStateCompleted; }, kDeadlineMs))
        << "state " << record->currentState.load();
}

// First process of the restart test: the transfer breaks off, the record waits suspended, the list is stored
// as at quit.
TEST(CrashRecoveryChild, Store)
{
    if (role() != QLatin1String("store"))
        GTEST_SKIP() << "runs only as the first child of the restart test";
    const QString folder = qEnvironmentVariable(kFolderVariable);
    ApplicationProcess app(folder);

    const auto page = pageInDownloadsFolder(folder);
    ASSERT_TRUE(page);
    const DownloadItemPtr record = recordOfPage(page, QStringLiteral("Changing.mp4"));

    app.engine.startDownloadOfItem(record);
    ASSERT_TRUE(waitUntil([&] { return record->currentState.load() == DownloadItemStateSuspended; }, kDeadlineMs))
        << "state " << record->currentState.load();
    app.delegate.serializeDownloadsListInUserDefaults();
}

// Second process of the restart test: the restored record resumes, finds the file changed and starts again.
TEST(CrashRecoveryChild, Restart)
{
    if (role() != QLatin1String("restart"))
        GTEST_SKIP() << "runs only as the second child of the restart test";
    const QString folder = qEnvironmentVariable(kFolderVariable);
    ApplicationProcess app(folder);

    app.delegate.createDownloadsListAfterLaunch();
    ASSERT_EQ(app.delegate.downloadsList.size(), 1);
    const DownloadItemPtr record = app.delegate.downloadsList.first();
    ASSERT_EQ(record->currentState.load(), DownloadItemStateSuspended);
    ASSERT_EQ(record->getRootItem(), nullptr) << "a restored record has no page";

    app.engine.startDownloadOfItem(record);
    const auto ended = [&] {
        const int state = record->currentState.load();
        return state == DownloadItemStateCompleted || state == DownloadItemStateStoppedByError;
    };
    ASSERT_TRUE(waitUntil(ended, kDeadlineMs / 2));
    EXPECT_EQ(record->currentState.load(), DownloadItemStateCompleted);
}

// ---------------------------------------------------------------- the tests

class CrashRecoveryTest : public ::testing::Test
{
protected:
    std::unique_ptr<QProcess> child(const QString& childRole, const QString& folder, const QUrl& url)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kRoleVariable), childRole);
        environment.insert(QString::fromLatin1(kFolderVariable), folder);
        environment.insert(QString::fromLatin1(kUrlVariable), url.toString());
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        QString name = childRole;
        name[0] = name[0].toUpper();
        process->start(
            QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=CrashRecoveryChild.") + name });
        return process;
    }
};

TEST_F(CrashRecoveryTest, AKilledDownloadResumesInTheNextProcessIntoOneByteExactFile)
{
    if (!role().isEmpty())
        GTEST_SKIP() << "a child process runs only its own part";
    if (!NginxServer::isAvailable())
        GTEST_SKIP() << "nginx is not installed";
    QTemporaryDir root;
    QTemporaryDir folder;
    const QString source = QDir(root.path()).filePath(QStringLiteral("large.bin"));
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QRandomGenerator generator(42);
        QByteArray chunk(1024 * 1024, Qt::Uninitialized);
        for (qint64 written = 0; written < kFileSize; written += chunk.size()) {
            generator.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
            ASSERT_EQ(file.write(chunk), chunk.size());
        }
    }
    NginxServer nginx(root.path());
    nginx.setRateLimit(kFileSize / 4); // about four seconds for the whole file
    ASSERT_TRUE(nginx.start()) << qPrintable(nginx.errorString());
    const QUrl url = nginx.url(QStringLiteral("/large.bin"));

    const auto first = child(QStringLiteral("download"), folder.path(), url);
    ASSERT_TRUE(first->waitForStarted());
    // About half of the file is on disk, and the stored list already names the package.
    const auto stored = [&] {
        QFile file(storePath(folder.path()));
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("PathToPackageOfDownload");
    };
    ASSERT_TRUE(waitUntil([&] { return bytesInPackages(folder.path()) >= kFileSize / 2 && stored(); }, kDeadlineMs))
        << bytesInPackages(folder.path());
    ::kill(pid_t(first->processId()), SIGKILL);
    ASSERT_TRUE(first->waitForFinished(kDeadlineMs));
    EXPECT_EQ(first->exitStatus(), QProcess::CrashExit);
    const qint64 onDisk = bytesInPackages(folder.path());
    EXPECT_LT(onDisk, kFileSize) << "killed before the download ended";

    const auto second = child(QStringLiteral("resume"), folder.path(), url);
    ASSERT_TRUE(second->waitForFinished(kDeadlineMs));
    ASSERT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);

    // One result, under its own name, and no package left behind.
    const QString page = QDir(downloadsFolder(folder.path())).filePath(QStringLiteral("Page"));
    EXPECT_EQ(QDir(page).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList { "Large.mp4" });
    EXPECT_EQ(packagesBelow(folder.path()), QStringList());
    EXPECT_EQ(fileDigest(QDir(page).filePath(QStringLiteral("Large.mp4"))), fileDigest(source));
}

TEST_F(CrashRecoveryTest, ARestoredRecordWhoseFileChangedStartsAgainIntoItsFolderByteExact)
{
    if (!role().isEmpty())
        GTEST_SKIP() << "a child process runs only its own part";
    QTemporaryDir folder;
    const qsizetype oldSize = 1024 * 1024;
    const QByteArray before = randomBytes(oldSize, 31);
    const QByteArray after = randomBytes(oldSize * 3 / 2, 32);
    std::atomic<bool> changed { false };
    TestHttpServer server;
    server.route("/changing.mp4", [&](const Request&) {
        Reply reply = Reply::ok(changed ? after : before);
        reply.headers.append(std::pair<QByteArray, QByteArray>("ETag", changed ? "\"v2\"" : "\"v1\""));
        if (!changed)
            reply.dropAfter = oldSize * 4 / 10;
        return reply;
    });
    ASSERT_TRUE(server.start());
    const QUrl url = server.url(QStringLiteral("/changing.mp4"));

    const auto first = child(QStringLiteral("store"), folder.path(), url);
    ASSERT_TRUE(first->waitForFinished(kDeadlineMs));
    ASSERT_EQ(first->exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(first->exitCode(), 0);
    ASSERT_EQ(packagesBelow(folder.path()).size(), 1) << "the broken-off transfer left its package";

    changed = true;
    const auto second = child(QStringLiteral("restart"), folder.path(), url);
    ASSERT_TRUE(second->waitForFinished(kDeadlineMs));
    ASSERT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);

    // The new file, whole, where the first process put the download, and no package left behind.
    const QString page = QDir(downloadsFolder(folder.path())).filePath(QStringLiteral("Page"));
    EXPECT_EQ(QDir(page).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList { "Changing.mp4" });
    EXPECT_EQ(packagesBelow(folder.path()), QStringList());
    EXPECT_EQ(readFile(QDir(page).filePath(QStringLiteral("Changing.mp4"))), after);
}

} // namespace

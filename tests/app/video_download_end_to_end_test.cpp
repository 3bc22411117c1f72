// The program's main road on a private X display, driven with the keyboard as a person would: a video page's
// address typed into the address field, a format chosen in the single-video view, Download, and the file in
// the downloads folder byte for byte; then the same road cut in the middle by quitting, a restart, the
// restore question answered Yes and the same file.
#include "../fetchcore/FirstSiteFixtures.h"
#include "model/DownloadItem.h"
#include "model/RWUserDefaults.h"
#include "platform/UserDefaults.h"
#include "support/DesktopSession.h"
#include "support/FileChecks.h"
#include "support/MediaFixtures.h"
#include "support/PackageFixtures.h"
#include "support/Pixels.h"
#include "support/TestHttpServer.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPoint>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace rw;
using namespace rw::test;
namespace site = rw::fetchcore::test;

namespace {

const QString kVideoId = QStringLiteral("e2eVideo_01");
const QString kTitle = QStringLiteral("Road test clip");

class VideoDownloadEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desktop.start()) << qPrintable(desktop.failure());
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(media.isValid());
        for (const char* folder : { "small", "large" })
            ASSERT_TRUE(QDir(media.path()).mkpath(QString::fromLatin1(folder)));
        // Two formats of different content, so that the file tells which one was downloaded.
        const MediaFixture small = makeProgressiveMp4(media.filePath(QStringLiteral("small")), 2.0);
        const MediaFixture large = makeProgressiveMp4(media.filePath(QStringLiteral("large")), 6.0);
        const MediaFixture cover = makeJpegCover(media.path());
        ASSERT_TRUE(small.ok()) << qPrintable(small.error);
        ASSERT_TRUE(large.ok()) << qPrintable(large.error);
        ASSERT_TRUE(cover.ok()) << qPrintable(cover.error);
        smallBytes = readFile(small.path());
        largeBytes = readFile(large.path());
        ASSERT_FALSE(smallBytes.isEmpty());
        ASSERT_GT(largeBytes.size(), smallBytes.size());

        const QJsonArray formats {
            site::progressiveFormat(18, server.url(QStringLiteral("/media/18.mp4")).toString(), 360, largeBytes.size()),
            site::progressiveFormat(22, server.url(QStringLiteral("/media/22.mp4")).toString(), 720, smallBytes.size()),
        };
        const QJsonObject response = site::playerResponse(kVideoId, kTitle, formats);
        server.route("/watch?v=" + kVideoId.toLatin1(), Reply::ok(site::watchPage(response), "text/html"));
        for (const char* name : { "default", "hqdefault", "maxresdefault" })
            server.route(
                "/vi/" + kVideoId.toLatin1() + "/" + name + ".jpg", Reply::fromFile(cover.path(), "image/jpeg"));
        // The menu lists 720p first (the format Download starts on) and 360p second (the one the tests choose).
        server.route("/media/22.mp4", Reply::ok(smallBytes, "video/mp4"));
    }

    void prepare(RunningApp& app) const
    {
        app.environment.insert(QStringLiteral("REELWRIGHT_HOST_MAP"),
            QStringLiteral("www.youtube.com=%1,i.ytimg.com=%1").arg(server.hostMapTarget()));
    }

    void keys(const RunningApp& app, const QStringList& sequence) const
    {
        desktop.xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), app.windowId() });
        for (const QString& key : sequence)
            desktop.xdotool({ QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"), key });
    }

    // Types the address into the address field (reached with Tab from the window's start) and presses Return.
    void openAddress(const RunningApp& app, const QString& address) const
    {
        desktop.xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), app.windowId() });
        desktop.typeAddress(address);
    }

    static QString folderListing(const QString& path)
    {
        QString lines;
        QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            lines += QStringLiteral("%1 %2 %3\n").arg(info.filePath()).arg(info.size()).arg(info.isDir());
        }
        return lines;
    }

    QString requestLines() const
    {
        QString lines;
        for (const Request& request : server.requests())
            lines += QString::fromLatin1(request.method + ' ' + request.path + '\n');
        return lines;
    }

    bool requested(const QByteArray& path) const
    {
        for (const Request& request : server.requests())
            if (request.path == path)
                return true;
        return false;
    }

    // The single-video view is on screen once it has asked for the video's picture.
    bool previewRequested() const
    {
        return requested("/vi/" + kVideoId.toLatin1() + "/maxresdefault.jpg")
            || requested("/vi/" + kVideoId.toLatin1() + "/hqdefault.jpg");
    }

    // The finished file in the downloads folder (the program files it in a folder named after the page), never
    // one still inside a ".rw" package, holding these bytes.
    static bool downloadsFolderHolds(const RunningApp& app, const QByteArray& bytes)
    {
        QDirIterator it(app.downloadsFolder(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            if (info.path().contains(QStringLiteral(".rw")))
                continue;
            if (info.size() == bytes.size() && info.suffix() == QStringLiteral("mp4")
                && readFile(info.filePath()) == bytes)
                return true;
        }
        return false;
    }

    // The first format's first fresh answer waits until released; every later fresh one sends a quarter of the
    // file and then nothing, as a slow server does, so the downloads hold their slots; resumed ranges come whole.
    void holdFirstFormat(std::atomic<bool>& released, std::atomic<int>& freshGets)
    {
        const QByteArray small = smallBytes;
        server.route("/media/22.mp4", [&released, &freshGets, small](const Request& request) {
            Reply reply = Reply::ok(small, "video/mp4");
            if (request.method != "GET" || !request.header("Range").isEmpty())
                return reply;
            if (freshGets++ == 0) {
                for (int waited = 0; !released && waited < 120000; waited += 20)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return reply;
            }
            reply.stallAfter = small.size() / 4;
            return reply;
        });
    }

    // From the single-video view on screen: the format pop-up opened with a click (where the view places it in
    // this window), its second entry chosen with the keyboard, then a click on Download.
    void chooseSecondFormatAndDownload(const RunningApp& app, const QString& shotPrefix) const
    {
        click(app, kFormatPopUp);
        ASSERT_FALSE(waitUntil([] { return false; }, 600)); // the menu's opening animation
        desktop.screenshot(shotPrefix + QStringLiteral("-3-formats"));
        keys(app, { QStringLiteral("Down"), QStringLiteral("Return") });
        desktop.screenshot(shotPrefix + QStringLiteral("-4-chosen"));
        click(app, kDownloadButton);
        ASSERT_FALSE(waitUntil([] { return false; }, 600));
        desktop.screenshot(shotPrefix + QStringLiteral("-5-clicked"));
    }

    // The first run of a download cut in the middle: the video page opened, the second format downloaded, its
    // answer stalled halfway, and the program quit with Yes to the question, the download stored as running.
    void cutADownloadByQuitting(RunningApp& app, std::atomic<int>& answers, const QString& shotPrefix)
    {
        // The first answer stops in the middle; every later one (the resumed range) is whole.
        const QByteArray bytes = largeBytes;
        server.route("/media/18.mp4", [&answers, bytes](const Request& request) {
            Reply reply = Reply::ok(bytes, "video/mp4");
            if (request.method == "GET" && answers++ == 0)
                reply.stallAfter = bytes.size() / 2;
            return reply;
        });
        prepare(app);
        ASSERT_TRUE(app.start());
        openAddress(app, QStringLiteral("https://www.youtube.com/watch?v=") + kVideoId);
        ASSERT_TRUE(waitUntil([&] { return requested("/watch?v=" + kVideoId.toLatin1()); }, 30000));
        ASSERT_FALSE(waitUntil([] { return false; }, 2500));
        desktop.screenshot(shotPrefix + QStringLiteral("-1-single-video-view"));
        chooseSecondFormatAndDownload(app, shotPrefix);
        ASSERT_TRUE(waitUntil([&] { return answers.load() >= 1; }, 30000)) << qPrintable(app.log());
        ASSERT_FALSE(waitUntil([] { return false; }, 1000));
        desktop.screenshot(shotPrefix + QStringLiteral("-5-stalled"));

        // Quitting in the middle asks first; Yes quits and keeps the download for the next launch.
        desktop.xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), app.windowId() });
        desktop.xdotool({ QStringLiteral("key"), QStringLiteral("alt+F4") });
        ASSERT_TRUE(
            waitUntil([&] { return desktop.visibleWindowsTitled(QStringLiteral("^Reelwright$")) >= 2; }, 20000));
        desktop.screenshot(shotPrefix + QStringLiteral("-6-quit-question"));
        desktop.xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
        ASSERT_EQ(app.waitForExit(), 0);
        const QList<DownloadItemPtr> stored = app.storedDownloads();
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored.first()->currentState.load(), DownloadItemStateDownloading);
        EXPECT_FALSE(downloadsFolderHolds(app, largeBytes));
    }

    void click(const RunningApp& app, QPoint where) const
    {
        desktop.xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), app.windowId() });
        desktop.xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), app.windowId(),
            QString::number(where.x()), QString::number(where.y()), QStringLiteral("click"), QStringLiteral("1") });
    }

    // The format pop-up's middle in the window's default size, as the screenshots show it.
    static constexpr QPoint kFormatPopUp { 488, 333 };
    static constexpr QPoint kDownloadButton { 643, 332 };

    DesktopSession desktop;
    TestHttpServer server;
    QTemporaryDir media;
    QByteArray smallBytes;
    QByteArray largeBytes;
};

TEST_F(VideoDownloadEndToEnd, AnAddressBecomesAFinishedFileOfTheChosenFormat)
{
    server.route("/media/18.mp4", Reply::ok(largeBytes, "video/mp4"));
    RunningApp app(desktop);
    prepare(app);
    ASSERT_TRUE(app.start());
    desktop.screenshot(QStringLiteral("video-1-start"));

    openAddress(app, QStringLiteral("https://www.youtube.com/watch?v=") + kVideoId);
    ASSERT_TRUE(waitUntil([&] { return requested("/watch?v=" + kVideoId.toLatin1()); }, 30000))
        << qPrintable(app.log());
    ASSERT_TRUE(waitUntil([&] { return previewRequested(); }, 30000))
        << "the single-video view did not load the preview\n"
        << qPrintable(app.log());
    ASSERT_FALSE(waitUntil([] { return false; }, 1500)); // lets the view settle before it is pictured
    desktop.screenshot(QStringLiteral("video-2-single-video-view"));

    chooseSecondFormatAndDownload(app, QStringLiteral("video"));
    ASSERT_TRUE(waitUntil([&] { return downloadsFolderHolds(app, largeBytes); }, 60000))
        << "no finished file of the chosen format\n"
        << qPrintable(requestLines()) << qPrintable(folderListing(app.downloadsFolder())) << qPrintable(app.log());
    EXPECT_FALSE(requested("/media/22.mp4")) << "the first format was downloaded instead of the chosen one";
    desktop.screenshot(QStringLiteral("video-5-downloaded"));
    keys(app, { QStringLiteral("ctrl+f") }); // the downloads popover, with its search field
    ASSERT_FALSE(waitUntil([] { return false; }, 800));
    desktop.screenshot(QStringLiteral("video-6-popover"));

    keys(app, { QStringLiteral("Escape"), QStringLiteral("ctrl+q") });
    EXPECT_EQ(app.waitForExit(), 0);
    const QList<DownloadItemPtr> stored = app.storedDownloads();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first()->currentState.load(), DownloadItemStateCompleted);
}

// The site's page server is stopped: the spinner stops and the user is told at once; once the server is back,
// the same address entered again shows the video.
TEST_F(VideoDownloadEndToEnd, AVideoPageWhoseServerIsStoppedIsReportedAndAskedForAgain)
{
    TestHttpServer pages; // the site's pages alone; the pictures stay on the fixture's server
    ASSERT_TRUE(pages.start());
    const quint16 pagesPort = pages.port();
    pages.stop();
    RunningApp app(desktop);
    app.environment.insert(QStringLiteral("REELWRIGHT_HOST_MAP"),
        QStringLiteral("www.youtube.com=127.0.0.1:%1,i.ytimg.com=%2").arg(pagesPort).arg(server.hostMapTarget()));
    ASSERT_TRUE(app.start());

    const QString watch = QStringLiteral("https://www.youtube.com/watch?v=") + kVideoId;
    openAddress(app, watch);
    ASSERT_TRUE(app.waitForLog(QStringLiteral("A page could not be reached"))) << qPrintable(app.log());
    ASSERT_TRUE(waitUntil([&] { return desktop.visibleWindowsTitled(QStringLiteral("^Reelwright$")) >= 2; }, 20000))
        << "no alert";
    desktop.screenshot(QStringLiteral("unreachable-1-alert"));
    desktop.xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
    ASSERT_TRUE(waitUntil([&] { return desktop.visibleWindowsTitled(QStringLiteral("^Reelwright$")) == 1; }, 20000));

    // Back where it was, the server has the page: the same text entered again shows the video.
    ASSERT_TRUE(pages.start(pagesPort));
    const QJsonArray formats { site::progressiveFormat(
        22, server.url(QStringLiteral("/media/22.mp4")).toString(), 720, smallBytes.size()) };
    pages.route("/watch?v=" + kVideoId.toLatin1(),
        Reply::ok(site::watchPage(site::playerResponse(kVideoId, kTitle, formats)), "text/html"));
    openAddress(app, watch);
    ASSERT_TRUE(waitUntil([&] { return previewRequested(); }, 30000)) << "the single-video view did not come\n"
                                                                      << qPrintable(app.log());
    EXPECT_EQ(app.log().count(QStringLiteral("A page could not be reached")), 1);
    desktop.screenshot(QStringLiteral("unreachable-2-asked-again"));
}

TEST_F(VideoDownloadEndToEnd, ADownloadCutByQuittingResumesAfterARestartToTheSameFile)
{
    std::atomic<int> answers { 0 };
    RunningApp app(desktop);
    cutADownloadByQuitting(app, answers, QStringLiteral("resume"));
    if (HasFatalFailure())
        return;

    // The restart asks whether to resume; Yes finishes the same file.
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(waitUntil([&] { return desktop.visibleWindowsTitled(QStringLiteral("^Reelwright$")) >= 2; }, 20000))
        << "no restore question\n"
        << qPrintable(app.log());
    desktop.screenshot(QStringLiteral("resume-7-restore-question"));
    desktop.xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
    ASSERT_TRUE(waitUntil([&] { return downloadsFolderHolds(app, largeBytes); }, 60000)) << qPrintable(app.log());
    EXPECT_GE(answers.load(), 2);
    desktop.screenshot(QStringLiteral("resume-8-finished"));
    keys(app, { QStringLiteral("ctrl+q") });
    EXPECT_EQ(app.waitForExit(), 0);
    const QList<DownloadItemPtr> stored = app.storedDownloads();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first()->currentState.load(), DownloadItemStateCompleted);
}

// The downloads folder was changed in the preferences while a download waited in the old one: at the next launch
// (restore remembered as Yes) the download goes on from its bytes on disk into the folder it was started in, and
// nothing else there is touched.
TEST_F(VideoDownloadEndToEnd, ADownloadLeftInAFormerDownloadsFolderResumesThere)
{
    std::atomic<int> answers { 0 };
    RunningApp app(desktop);
    cutADownloadByQuitting(app, answers, QStringLiteral("moved"));
    if (HasFatalFailure())
        return;
    const QList<DownloadItemPtr> stored = app.storedDownloads();
    const QString part = stored.first()->pathToSavedFile;
    const qint64 onDisk = QFileInfo(part).size();
    ASSERT_GT(onDisk, 0);
    ASSERT_LT(onDisk, largeBytes.size());
    const QStringList packages = packagesBelow(app.downloadsFolder());
    ASSERT_EQ(packages.size(), 1);
    const QString pageFolder = QFileInfo(packages.first()).path();
    const UsersThings theUsers(pageFolder);
    ASSERT_TRUE(theUsers.placed);

    const QString newFolder = QDir(app.home()).filePath(QStringLiteral("Elsewhere"));
    ASSERT_TRUE(QDir().mkpath(newFolder));
    app.preferences.insert(RWUserDefaults::kCurrentUserPreferencesKey,
        QVariantMap { { RWUserDefaults::kPathToDownloadsFolderKey, newFolder } });
    app.preferences.insert(RWUserDefaults::kRememberChoiceForRestoringDownloadsKey, true);
    const qsizetype before = server.requests().size();
    ASSERT_TRUE(app.start());
    const QString finished = QDir(pageFolder).filePath(QFileInfo(part).fileName());
    ASSERT_TRUE(waitUntil([&] { return readFile(finished) == largeBytes; }, 60000))
        << qPrintable(folderListing(app.home())) << qPrintable(app.log());
    desktop.screenshot(QStringLiteral("moved-7-finished"));
    EXPECT_EQ(desktop.visibleWindowsTitled(QStringLiteral("^Reelwright$")), 1) << "a question was asked";
    QList<Request> resumed;
    for (qsizetype i = before; i < server.requests().size(); ++i)
        if (server.requests().at(i).path.startsWith("/media/18.mp4"))
            resumed.append(server.requests().at(i));
    ASSERT_EQ(resumed.size(), 1) << qPrintable(requestLines());
    EXPECT_EQ(resumed.first().header("Range"), "bytes=" + QByteArray::number(onDisk) + "-");

    // The finished package is removed on a worker.
    const QSet<QString> left { QFileInfo(part).fileName(), "Other.mp4.rw", "notes.txt" };
    EXPECT_TRUE(waitUntil([&] { return entriesOf(pageFolder) == left; })) << qPrintable(folderListing(app.home()));
    EXPECT_EQ(packagesBelow(app.home()), QStringList { theUsers.othersPackage });
    EXPECT_TRUE(theUsers.untouched());
    EXPECT_TRUE(entriesOf(newFolder).isEmpty());
    keys(app, { QStringLiteral("ctrl+q") });
    EXPECT_EQ(app.waitForExit(), 0);
}

// Five downloads of the first format hold every slot, so a sixth, of the second format, waits in the queue. When
// a slot frees, the queue starts it and the single-video button says so ("Downloading", disabled) as the button of
// a running download does; a click on it then changes nothing: no second request, one package. Quitting keeps it
// for the next launch, which goes on from its bytes.
TEST_F(VideoDownloadEndToEnd, AQueuedDownloadThatStartsShowsItAndAClickChangesNothing)
{
    // The first answer of the first format waits until the test lets it finish; every other fresh one sends part
    // of the file and then nothing, as a slow server does; resumed ranges come whole.
    std::atomic<bool> releaseFirst { false };
    std::atomic<int> firstFormatGets { 0 };
    const auto release = qScopeGuard([&] { releaseFirst = true; });
    holdFirstFormat(releaseFirst, firstFormatGets);
    // The server logs a request once it is answered, and a stalled answer never is: the route keeps its own
    // list of the ranges asked for.
    std::mutex chosenMutex;
    QList<QByteArray> chosenRanges;
    const auto chosen = [&] {
        const std::lock_guard lock(chosenMutex);
        return chosenRanges;
    };
    const QByteArray large = largeBytes;
    server.route("/media/18.mp4", [&chosenMutex, &chosenRanges, large](const Request& request) {
        Reply reply = Reply::ok(large, "video/mp4");
        if (request.method != "GET")
            return reply;
        const std::lock_guard lock(chosenMutex);
        chosenRanges.append(request.header("Range"));
        if (chosenRanges.size() == 1)
            reply.stallAfter = large.size() / 2;
        return reply;
    });
    const auto gets = [&](const QByteArray& path) {
        QList<Request> found;
        for (const Request& request : server.requests())
            if (request.method == "GET" && request.path == path)
                found.append(request);
        return found;
    };
    const auto watchRequests = [&] { return gets("/watch?v=" + kVideoId.toLatin1()).size(); };
    const auto packagesOf = [](const RunningApp& app, const QString& format) {
        QStringList found;
        for (const QString& package : packagesBelow(app.downloadsFolder()))
            if (QFileInfo(package).fileName().contains(format))
                found.append(package);
        return found;
    };

    RunningApp app(desktop);
    prepare(app);
    ASSERT_TRUE(app.start());
    const QString watch = QStringLiteral("https://www.youtube.com/watch?v=") + kVideoId;
    // The button as the screen shows it, for comparing its looks.
    const auto buttonLook = [&](const QString& name) {
        const QString geometry
            = desktop.xdotool({ QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), app.windowId() });
        const QRegularExpressionMatch x = QRegularExpression(QStringLiteral("X=(\\d+)")).match(geometry);
        const QRegularExpressionMatch y = QRegularExpression(QStringLiteral("Y=(\\d+)")).match(geometry);
        const QImage screen(desktop.screenshot(name));
        const QPoint origin(x.captured(1).toInt(), y.captured(1).toInt());
        return screen.copy(QRect(origin + kDownloadButton - QPoint(45, 9), QSize(90, 18)));
    };
    const auto differingPixels = [](const QImage& a, const QImage& b) {
        int differing = 0;
        for (int row = 0; row < std::min(a.height(), b.height()); ++row)
            for (int column = 0; column < std::min(a.width(), b.width()); ++column)
                differing += colorsNear(a.pixelColor(column, row), b.pixelColor(column, row), 24) ? 0 : 1;
        return differing;
    };

    // Five downloads of the first format, the page entered again before each.
    QImage downloadingLook;
    for (int i = 0; i < 5; ++i) {
        const qsizetype before = watchRequests();
        openAddress(app, watch);
        ASSERT_TRUE(waitUntil([&] { return watchRequests() > before; }, 30000)) << qPrintable(app.log());
        ASSERT_FALSE(waitUntil([] { return false; }, 2500)); // the single-video view settles
        click(app, kDownloadButton);
        ASSERT_TRUE(waitUntil([&] { return firstFormatGets.load() == i + 1; }, 30000))
            << i << "\n"
            << qPrintable(requestLines()) << qPrintable(app.log());
        if (i == 1) {
            ASSERT_FALSE(waitUntil([] { return false; }, 800));
            downloadingLook = buttonLook(QStringLiteral("queued-1-downloading"));
        }
    }

    // The sixth, of the second format, waits for a slot.
    const qsizetype before = watchRequests();
    openAddress(app, watch);
    ASSERT_TRUE(waitUntil([&] { return watchRequests() > before; }, 30000));
    ASSERT_FALSE(waitUntil([] { return false; }, 2500));
    chooseSecondFormatAndDownload(app, QStringLiteral("queued-2"));
    if (HasFatalFailure())
        return;
    ASSERT_FALSE(waitUntil([] { return false; }, 1000));
    EXPECT_TRUE(chosen().isEmpty()) << "a sixth transfer started";
    const QImage queuedLook = buttonLook(QStringLiteral("queued-3-queued"));
    ASSERT_GT(differingPixels(queuedLook, downloadingLook), 100) << "the queued button looks as a running one";

    // A slot frees: the queue starts the waiting download, and the button says so.
    releaseFirst = true;
    ASSERT_TRUE(waitUntil([&] { return chosen().size() == 1; }, 30000)) << qPrintable(app.log());
    EXPECT_TRUE(chosen().first().isEmpty());
    EXPECT_TRUE(waitUntil(
        [&] { return differingPixels(buttonLook(QStringLiteral("queued-4-started")), downloadingLook) < 40; }, 10000))
        << "the button does not show the download the queue started";
    ASSERT_EQ(packagesOf(app, QStringLiteral("(360p)")).size(), 1) << qPrintable(folderListing(app.downloadsFolder()));
    const QString package = packagesOf(app, QStringLiteral("(360p)")).first();

    // A click on it changes nothing.
    click(app, kDownloadButton);
    ASSERT_FALSE(waitUntil([] { return false; }, 2500));
    EXPECT_LT(differingPixels(buttonLook(QStringLiteral("queued-5-clicked")), downloadingLook), 40);
    EXPECT_EQ(chosen().size(), 1) << qPrintable(requestLines());
    EXPECT_EQ(firstFormatGets.load(), 5);
    EXPECT_EQ(packagesOf(app, QStringLiteral("(360p)")), QStringList { package })
        << qPrintable(folderListing(app.downloadsFolder()));

    // Quit with Yes keeps it as running, once; the next launch goes on from its bytes into the same file.
    desktop.xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), app.windowId() });
    desktop.xdotool({ QStringLiteral("key"), QStringLiteral("alt+F4") });
    ASSERT_TRUE(waitUntil([&] { return desktop.visibleWindowsTitled(QStringLiteral("^Reelwright$")) >= 2; }, 20000));
    desktop.xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
    ASSERT_EQ(app.waitForExit(), 0);
    QList<DownloadItemPtr> stored360;
    for (const DownloadItemPtr& record : app.storedDownloads())
        if (record->resolution.load() == 360)
            stored360.append(record);
    ASSERT_EQ(stored360.size(), 1);
    EXPECT_EQ(stored360.first()->currentState.load(), DownloadItemStateDownloading);
    EXPECT_EQ(stored360.first()->pathToPackageOfDownload, package);
    const qint64 onDisk = QFileInfo(stored360.first()->pathToSavedFile).size();
    ASSERT_GT(onDisk, 0);

    ASSERT_TRUE(app.start());
    ASSERT_TRUE(waitUntil([&] { return desktop.visibleWindowsTitled(QStringLiteral("^Reelwright$")) >= 2; }, 20000))
        << "no restore question\n"
        << qPrintable(app.log());
    desktop.xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
    ASSERT_TRUE(waitUntil([&] { return downloadsFolderHolds(app, largeBytes); }, 60000)) << qPrintable(app.log());
    ASSERT_EQ(chosen().size(), 2) << qPrintable(requestLines());
    EXPECT_EQ(chosen().last(), "bytes=" + QByteArray::number(onDisk) + "-");
    desktop.screenshot(QStringLiteral("queued-6-finished"));
    keys(app, { QStringLiteral("ctrl+q") });
    EXPECT_EQ(app.waitForExit(), 0);
}

// The user goes on browsing while a download waits for a slot: entering the page again lets go of the page the
// download was asked from. When a slot frees, the waiting download still goes into the folder of its page, never
// into the downloads folder's root beside it.
TEST_F(VideoDownloadEndToEnd, AQueuedDownloadWhosePageWasLeftStartsInThePageFolder)
{
    // The first answer of the first format waits until the test lets it finish; every other one sends part of the
    // file and then nothing, so the five hold their slots.
    std::atomic<bool> releaseFirst { false };
    std::atomic<int> firstFormatGets { 0 };
    const auto release = qScopeGuard([&] { releaseFirst = true; });
    holdFirstFormat(releaseFirst, firstFormatGets);
    server.route("/media/18.mp4", Reply::ok(largeBytes, "video/mp4"));
    const auto watchRequests = [&] {
        qsizetype count = 0;
        for (const Request& request : server.requests())
            count += request.method == "GET" && request.path == "/watch?v=" + kVideoId.toLatin1() ? 1 : 0;
        return count;
    };
    RunningApp app(desktop);
    prepare(app);
    ASSERT_TRUE(app.start());
    const QString watch = QStringLiteral("https://www.youtube.com/watch?v=") + kVideoId;
    const auto enterThePage = [&] {
        const qsizetype before = watchRequests();
        openAddress(app, watch);
        ASSERT_TRUE(waitUntil([&] { return watchRequests() > before; }, 30000)) << qPrintable(app.log());
        ASSERT_FALSE(waitUntil([] { return false; }, 2500)); // the single-video view settles
    };

    for (int i = 0; i < 5; ++i) {
        enterThePage();
        if (HasFatalFailure())
            return;
        click(app, kDownloadButton);
        ASSERT_TRUE(waitUntil([&] { return firstFormatGets.load() == i + 1; }, 30000))
            << i << "\n"
            << qPrintable(requestLines()) << qPrintable(app.log());
    }
    enterThePage();
    if (HasFatalFailure())
        return;
    chooseSecondFormatAndDownload(app, QStringLiteral("left-page-1"));
    if (HasFatalFailure())
        return;
    ASSERT_FALSE(waitUntil([] { return false; }, 1000));
    ASSERT_FALSE(requested("/media/18.mp4")) << "a sixth transfer started";

    // The page entered once more; then a slot frees and the queue starts the waiting download.
    enterThePage();
    if (HasFatalFailure())
        return;
    releaseFirst = true;
    ASSERT_TRUE(waitUntil([&] { return downloadsFolderHolds(app, largeBytes); }, 60000))
        << qPrintable(requestLines()) << qPrintable(folderListing(app.downloadsFolder())) << qPrintable(app.log());
    desktop.screenshot(QStringLiteral("left-page-2-finished"));
    const QString pageFolder = QDir(app.downloadsFolder()).filePath(kTitle);
    EXPECT_EQ(entriesOf(app.downloadsFolder()), QSet<QString> { kTitle })
        << "something was saved beside the page folder\n"
        << qPrintable(folderListing(app.downloadsFolder()));
    bool inPageFolder = false;
    for (const QString& name : entriesOf(pageFolder))
        inPageFolder = inPageFolder || readFile(QDir(pageFolder).filePath(name)) == largeBytes;
    EXPECT_TRUE(inPageFolder) << qPrintable(folderListing(app.downloadsFolder()));

    desktop.xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), app.windowId() });
    desktop.xdotool({ QStringLiteral("key"), QStringLiteral("alt+F4") });
    ASSERT_TRUE(waitUntil([&] { return desktop.visibleWindowsTitled(QStringLiteral("^Reelwright$")) >= 2; }, 20000));
    desktop.xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
    EXPECT_EQ(app.waitForExit(), 0);
}

// A video the site refuses (it wants a login) opens in the web view, and the log says why in the site's words;
// no line of the log is empty.
TEST_F(VideoDownloadEndToEnd, ARefusedVideoOpensInTheWebViewAndTheLogSaysWhy)
{
    const QString refusedId = QStringLiteral("e2eRefused1");
    QJsonObject response = site::playerResponse(refusedId, kTitle, {});
    response.remove(QStringLiteral("streamingData"));
    response.insert(QStringLiteral("playabilityStatus"),
        QJsonObject { { "status", "LOGIN_REQUIRED" }, { "reason", "Sign in to confirm your age" },
            { "errorScreen",
                QJsonObject { { "playerErrorMessageRenderer",
                    QJsonObject { { "subreason",
                        QJsonObject {
                            { "simpleText", "This video may be inappropriate for some users." } } } } } } } });
    server.route("/watch?v=" + refusedId.toLatin1(), Reply::ok(site::watchPage(response), "text/html"));
    RunningApp app(desktop);
    prepare(app);
    ASSERT_TRUE(app.start());

    const QString watch = QStringLiteral("https://www.youtube.com/watch?v=") + refusedId;
    openAddress(app, watch);
    ASSERT_TRUE(app.waitForLog(QStringLiteral("The site refused %1: Sign in to confirm your age (This video may be "
                                              "inappropriate for some users.)")
                                   .arg(watch)))
        << qPrintable(app.log());
    // The web view asks for the page itself, and here it reaches no site of the web: the window says the page can't
    // be reached, and the user answers it.
    ASSERT_TRUE(waitUntil([&] { return desktop.visibleWindowsTitled(QStringLiteral("^Reelwright$")) >= 2; }, 30000))
        << qPrintable(app.log());
    desktop.screenshot(QStringLiteral("refused-1-web-view"));
    desktop.xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
    ASSERT_TRUE(waitUntil([&] { return desktop.visibleWindowsTitled(QStringLiteral("^Reelwright$")) == 1; }, 20000));
    keys(app, { QStringLiteral("ctrl+q") });
    EXPECT_EQ(app.waitForExit(), 0);
    // Every line says something.
    for (const QString& line : app.log().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        EXPECT_FALSE(QRegularExpression(QStringLiteral("^\\S+ \\S+ Reelwright\\[\\d+\\]\\s*$")).match(line).hasMatch())
            << "an empty log line:\n"
            << qPrintable(app.log());
}

} // namespace

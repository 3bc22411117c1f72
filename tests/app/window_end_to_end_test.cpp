// The real program's window on a private X display with a window manager, worked with the pointer and the keys as
// a person does: the bookmark rows' selection around their context menu, removing unfinished downloads from the
// downloads list, where Preferences open, how small the window can be made and what another program pastes from the
// address field.
#include "../fetchcore/FirstSiteFixtures.h"
#include "model/DownloadItem.h"
#include "model/RWUserDefaults.h"
#include "platform/UserDefaults.h"
#include "support/DesktopSession.h"
#include "support/FileChecks.h"
#include "support/PackageFixtures.h"
#include "support/Pixels.h"
#include "support/TestHttpServer.h"
#include "support/Wait.h"
#include "window/Bookmarks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRect>

using namespace rw;
using namespace rw::test;

namespace {

// The outline of the bookmark row a context menu is about.
const QColor kMenuSubjectOutline(108, 115, 128);

class WindowEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desktop.start()) << "no private X display";
        ASSERT_TRUE(server.start());
    }

    void key(const QString& keys) const { desktop.xdotool({ QStringLiteral("key"), keys }); }
    void pointerTo(const QPoint& point) const
    {
        desktop.xdotool({ QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()) });
    }
    void click(int button) const { desktop.xdotool({ QStringLiteral("click"), QString::number(button) }); }

    // The whole screen as it is now.
    QImage screen(const QString& name) const { return QImage(desktop.screenshot(name)); }

    // The window's inside (without the manager's frame), in screen coordinates.
    QRect geometryOf(const QString& window) const
    {
        const QString shell
            = desktop.xdotool({ QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window });
        QMap<QString, int> values;
        for (const QString& line : shell.split(QLatin1Char('\n')))
            values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
        return QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
            values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
    }

    // The smallest rectangle holding every pixel of the colour inside the area; null when there is none.
    static QRect boundsOf(const QImage& image, const QColor& color, const QRect& area)
    {
        QRect bounds;
        const QRect inside = area.intersected(image.rect());
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                if (colorsNear(image.pixelColor(x, y), color, 6))
                    bounds = bounds.united(QRect(x, y, 1, 1));
        return bounds;
    }

    static QVariantList bookmarks(int count)
    {
        QVariantList list;
        for (int i = 0; i < count; ++i)
            list << QVariantMap { { Bookmarks::kTitleKey, QStringLiteral("Bookmark %1").arg(i + 1) },
                { Bookmarks::kUrlKey, QStringLiteral("https://bookmarks.example/%1").arg(i + 1) } };
        return list;
    }

    // A download as an earlier run left it, served at /<file>: in its package with the bytes already on disk, or,
    // finished, as a file in the downloads folder.
    DownloadItemPtr earlierDownload(
        const RunningApp& app, const QString& file, int state, const QByteArray& onDisk, qint64 total) const
    {
        auto item = DownloadItem::create();
        item->resourceTitle = QFileInfo(file).completeBaseName();
        item->resourceType = QFileInfo(file).suffix();
        item->mimeType = QStringLiteral("video/mp4");
        item->resourceUrl = server.url(QLatin1Char('/') + file).toString();
        item->currentState = state;
        item->totalExpectedBytes = total;
        QDir().mkpath(app.downloadsFolder());
        QString folder = app.downloadsFolder();
        if (state != DownloadItemStateCompleted) {
            folder = QDir(app.downloadsFolder()).filePath(file + QStringLiteral(".rw"));
            EXPECT_TRUE(giveOwnPackage(*item, folder));
        }
        item->pathToSavedFile = QDir(folder).filePath(file);
        QFile part(item->pathToSavedFile);
        EXPECT_TRUE(part.open(QIODevice::WriteOnly) && part.write(onDisk) == onDisk.size());
        return item;
    }

    static void storeList(const RunningApp& app, const QList<DownloadItemPtr>& items)
    {
        QVariantList records;
        for (const DownloadItemPtr& item : items)
            records << item->dictionaryRepresentation();
        QDir().mkpath(QFileInfo(app.defaultsPath()).path());
        UserDefaults store(app.defaultsPath());
        store.setValue(RWUserDefaults::kDownloadsListKey, records);
        store.setValue(RWUserDefaults::kRememberChoiceForRestoringDownloadsKey, true);
        store.synchronize();
    }

    static QStringList storedTitles(const RunningApp& app)
    {
        QStringList titles;
        for (const QVariant& entry : UserDefaults(app.defaultsPath()).value(RWUserDefaults::kDownloadsListKey).toList())
            titles << entry.toMap().value(QStringLiteral("ResourceTitle")).toString();
        return titles;
    }

    // Opens the downloads list (Find in Downloads, then into the table) and selects a row by the keys alone.
    void selectRowInDownloads(int row) const
    {
        key(QStringLiteral("ctrl+f"));
        key(QStringLiteral("Tab"));
        // The first Down selects a row when none is; Up goes no further than the first.
        key(QStringLiteral("Down"));
        for (int i = 0; i < 3; ++i)
            key(QStringLiteral("Up"));
        for (int i = 0; i < row; ++i)
            key(QStringLiteral("Down"));
    }

    int gets(const QByteArray& target) const
    {
        int count = 0;
        for (const auto& request : server.requests())
            count += request.method == "GET" && request.path == target;
        return count;
    }

    // The pages the program remembers having shown, newest first.
    static QStringList visited(const RunningApp& app)
    {
        QStringList urls;
        for (const QVariant& entry :
            UserDefaults(app.defaultsPath()).value(RWUserDefaults::kRecentlyVisitedListKey).toList())
            urls << entry.toMap().value(QStringLiteral("url")).toString();
        return urls;
    }

    static QVariantList storedBookmarks(const RunningApp& app)
    {
        return UserDefaults(app.defaultsPath()).value(RWUserDefaults::kBookmarksListKey).toList();
    }

    // Types the address as a person would and waits until the program remembers having shown its page.
    bool visitTyped(const RunningApp& app, const QString& address) const
    {
        desktop.typeAddress(address);
        const bool shown = waitUntil([&] { return visited(app).value(0) == address; }, 30000);
        EXPECT_TRUE(shown) << qPrintable(address) << "\n" << qPrintable(app.log());
        return shown;
    }

    bool questionShown() const { return desktop.visibleWindowsTitled(QStringLiteral("^Reelwright$")) >= 2; }
    bool questionGone() const { return desktop.visibleWindowsTitled(QStringLiteral("^Reelwright$")) == 1; }

    DesktopSession desktop;
    TestHttpServer server;
};

QByteArray patterned(qsizetype size, int seed)
{
    QByteArray body(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        body[i] = char((i * seed + i / 1013) & 0xff);
    return body;
}

// A row's context menu, closed with Escape while the pointer rests on another row or by a click outside the table,
// leaves no row selected; closed over its own row, the row stays selected until the pointer leaves it.
TEST_F(WindowEndToEnd, ABookmarkRowIsDeselectedWhenItsMenuClosesElsewhere)
{
    RunningApp app(desktop);
    app.preferences.insert(RWUserDefaults::kBookmarksListKey, bookmarks(8));
    ASSERT_TRUE(app.start());
    desktop.xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), app.windowId() });
    const QRect window = geometryOf(app.windowId());
    ASSERT_TRUE(window.width() > 400 && window.height() > 400) << window.width() << "x" << window.height();

    // The table lies in the middle column, under the site buttons: a right-click there hits one of its eight rows,
    // which the menu's outline then shows.
    const QPoint inTable(window.center().x(), window.top() + window.height() * 2 / 5);
    const auto openMenuAt = [&](const QPoint& point, const QString& name) {
        pointerTo(point);
        click(3);
        QRect outline;
        waitUntil(
            [&] {
                outline = boundsOf(screen(name), kMenuSubjectOutline, window);
                return outline.height() > 10;
            },
            20000);
        return outline;
    };
    // A row shows its selection, or the focus frame of the current row, right across: its right half holds no
    // text, so any pixel there that is not the window's colour marks the row.
    const auto markedIn = [&](const QImage& image, const QRect& area) {
        const QColor background = image.pixelColor(window.left() + 12, area.center().y());
        return countPixels(
            image, [&](const QColor& c) { return !colorsNear(c, background, 4); }, area);
    };
    const auto rightHalf
        = [](const QRect& rows) { return QRect(rows.center().x(), rows.top(), rows.width() / 2 - 4, rows.height()); };

    const struct
    {
        const char* name;
        int rowsDown; // where the pointer rests when the menu closes, in rows from the menu's
        bool clickOutside; // closed by a click beside the table instead of Escape
        bool staysSelected;
    } cases[] = {
        { "escape-on-another-row", 2, false, false },
        { "click-outside", 0, true, false },
        { "escape-on-its-row", 0, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect outline = openMenuAt(inTable, QStringLiteral("bookmark-menu-%1-1-open").arg(c.name));
        ASSERT_GT(outline.height(), 10) << "no menu subject outlined";
        const QRect row = outline.adjusted(-2, -2, 2, 2);
        if (c.clickOutside) {
            // Left of the column, on the view's empty margin.
            pointerTo(QPoint(window.left() + 12, row.center().y()));
            click(1);
        } else {
            pointerTo(row.center() + QPoint(0, c.rowsDown * row.height()));
            key(QStringLiteral("Escape"));
        }
        QImage after;
        const bool settled = waitUntil(
            [&] {
                after = screen(QStringLiteral("bookmark-menu-%1-2-closed").arg(c.name));
                return boundsOf(after, kMenuSubjectOutline, window).isNull();
            },
            20000);
        ASSERT_TRUE(settled) << "the menu's outline stayed";
        const QRect marks = rightHalf(row);
        if (c.staysSelected)
            EXPECT_GT(markedIn(after, marks), marks.width() * marks.height() / 2);
        else
            EXPECT_EQ(markedIn(after, marks), 0);
        // Nor any other row.
        const QRect table = rightHalf(row.adjusted(0, -3 * row.height(), 0, 4 * row.height()));
        EXPECT_EQ(markedIn(after, table) - markedIn(after, marks), 0);
        // The pointer goes on, out of the table: no row stays marked.
        pointerTo(QPoint(window.left() + 12, window.top() + 200));
        EXPECT_TRUE(waitUntil(
            [&] { return markedIn(screen(QStringLiteral("bookmark-menu-%1-3-left").arg(c.name)), table) == 0; },
            20000));
    }
    key(QStringLiteral("ctrl+q"));
    EXPECT_EQ(app.waitForExit(), 0);
}

// Removing an unfinished download from the list asks first, with Cancel the default: Cancel keeps every byte and
// the download can go on from them; the other answer removes the record and its package. A finished record goes
// without a question and leaves its file.
TEST_F(WindowEndToEnd, RemovingAnUnfinishedDownloadAsksAndCancelKeepsItsBytes)
{
    const QByteArray running = patterned(3 * 1024 * 1024 + 301, 7);
    const QByteArray paused = patterned(2 * 1024 * 1024 + 77, 13);
    constexpr qint64 kRunningOnDisk = 1024 * 1024;
    // The running download's first answer stops after a mebibyte, so it is caught in the middle.
    std::atomic<int> runningAnswers { 0 };
    server.route("/Running.mp4", [&](const Request&) {
        Reply reply = Reply::ok(running, "video/mp4");
        if (runningAnswers++ == 0)
            reply.stallAfter = kRunningOnDisk;
        return reply;
    });
    server.route("/Paused.mp4", Reply::ok(paused, "video/mp4"));

    RunningApp app(desktop);
    const DownloadItemPtr a
        = earlierDownload(app, QStringLiteral("Running.mp4"), DownloadItemStateDownloading, {}, running.size());
    const DownloadItemPtr b = earlierDownload(
        app, QStringLiteral("Paused.mp4"), DownloadItemStateSuspended, paused.left(paused.size() / 3), paused.size());
    const DownloadItemPtr c
        = earlierDownload(app, QStringLiteral("Finished.mp4"), DownloadItemStateCompleted, QByteArray("finished"), 8);
    storeList(app, { a, b, c });
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(a->pathToSavedFile).size() == kRunningOnDisk; }, 30000))
        << qPrintable(app.log());
    desktop.xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), app.windowId() });

    // The running download, selected in the list, and Delete: the question; Escape is its Cancel. The question
    // closes the list, as any window coming up closes a pop-up; it opens again as it was.
    selectRowInDownloads(0);
    key(QStringLiteral("Delete"));
    ASSERT_TRUE(waitUntil([&] { return questionShown(); }, 20000)) << "Delete removed a running download unasked";
    desktop.screenshot(QStringLiteral("remove-1-running-question"));
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(waitUntil([&] { return questionGone(); }, 20000));
    desktop.screenshot(QStringLiteral("remove-2-running-kept"));
    EXPECT_EQ(readFile(a->pathToSavedFile), running.left(kRunningOnDisk));

    // The suspended one, its context menu's Remove: asked too, and kept on Cancel.
    selectRowInDownloads(1);
    key(QStringLiteral("Menu"));
    key(QStringLiteral("Up")); // the menu's last entry, Remove
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return questionShown(); }, 20000)) << "Remove took a suspended download unasked";
    desktop.screenshot(QStringLiteral("remove-3-suspended-question"));
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(waitUntil([&] { return questionGone(); }, 20000));
    EXPECT_EQ(readFile(b->pathToSavedFile), paused.left(paused.size() / 3));

    // What was kept goes on: resumed from its menu, the download asks only for the bytes it lacks and finishes.
    selectRowInDownloads(1);
    key(QStringLiteral("Menu"));
    key(QStringLiteral("Down")); // the first entry, Resume
    key(QStringLiteral("Return"));
    const QString finishedPaused = QDir(app.downloadsFolder()).filePath(QStringLiteral("Paused.mp4"));
    EXPECT_TRUE(waitUntil([&] { return readFile(finishedPaused) == paused; }, 60000)) << qPrintable(app.log());
    bool ranged = false;
    for (const Request& request : server.requests())
        ranged = ranged
            || (request.path == "/Paused.mp4"
                && request.header("Range").startsWith("bytes=" + QByteArray::number(paused.size() / 3) + "-"));
    EXPECT_TRUE(ranged);
    const auto storedState = [&](const QString& title) {
        for (const QVariant& entry : UserDefaults(app.defaultsPath()).value(RWUserDefaults::kDownloadsListKey).toList())
            if (entry.toMap().value(QStringLiteral("ResourceTitle")) == title)
                return entry.toMap().value(QStringLiteral("CurrentStateForDownloadItem")).toInt();
        return -1;
    };
    // Stored as finished, once, while the program runs: a crash now would bring it back as it is.
    EXPECT_TRUE(waitUntil(
        [&] {
            return storedTitles(app).count(QStringLiteral("Paused")) == 1
                && storedState(QStringLiteral("Paused")) == DownloadItemStateCompleted;
        },
        20000))
        << qPrintable(storedTitles(app).join(QLatin1Char(',')));
    desktop.screenshot(QStringLiteral("remove-4-suspended-resumed"));

    // The running download again, and the question's other answer: the record and its package go.
    key(QStringLiteral("Escape"));
    selectRowInDownloads(0);
    key(QStringLiteral("Delete"));
    ASSERT_TRUE(waitUntil([&] { return questionShown(); }, 20000));
    key(QStringLiteral("Tab")); // from Cancel, the default, to Remove and Delete
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return questionGone(); }, 20000));
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(a->pathToPackageOfDownload); }, 20000));
    EXPECT_TRUE(waitUntil([&] { return !storedTitles(app).contains(QStringLiteral("Running")); }, 20000))
        << qPrintable(storedTitles(app).join(QLatin1Char(',')));
    desktop.screenshot(QStringLiteral("remove-5-running-removed"));

    // A finished record: Delete asks nothing, and its file stays.
    selectRowInDownloads(1);
    key(QStringLiteral("Delete"));
    EXPECT_TRUE(waitUntil([&] { return storedTitles(app) == QStringList { QStringLiteral("Paused") }; }, 20000))
        << qPrintable(storedTitles(app).join(QLatin1Char(',')));
    EXPECT_TRUE(questionGone());
    EXPECT_EQ(readFile(c->pathToSavedFile), QByteArray("finished"));
    EXPECT_EQ(readFile(finishedPaused), paused);

    selectRowInDownloads(0);
    desktop.screenshot(QStringLiteral("remove-6-finished-left"));
    key(QStringLiteral("Escape"));
    key(QStringLiteral("ctrl+q"));
    EXPECT_EQ(app.waitForExit(), 0);
    EXPECT_EQ(storedState(QStringLiteral("Paused")), DownloadItemStateCompleted);
}

// Preferences open centred over the main window, as a dialog does, wherever the window was moved to.
TEST_F(WindowEndToEnd, PreferencesOpenCentredOverTheWindow)
{
    RunningApp app(desktop);
    ASSERT_TRUE(app.start());
    for (const QPoint& moveTo : { QPoint(), QPoint(40, 30) }) {
        if (!moveTo.isNull()) {
            desktop.xdotool(
                { QStringLiteral("windowsize"), app.windowId(), QStringLiteral("900"), QStringLiteral("640") });
            desktop.xdotool({ QStringLiteral("windowmove"), QStringLiteral("--sync"), app.windowId(),
                QString::number(moveTo.x()), QString::number(moveTo.y()) });
        }
        desktop.xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), app.windowId() });
        key(QStringLiteral("ctrl+comma"));
        const QString preferences = desktop.waitForWindow(QStringLiteral("Preferences"));
        ASSERT_FALSE(preferences.isEmpty());
        const QRect main = geometryOf(app.windowId());
        QRect shown;
        // The manager may still be placing it: wait until it rests centred, allowing for its title bar.
        const bool centred = waitUntil(
            [&] {
                shown = geometryOf(preferences);
                return (shown.center() - main.center()).manhattanLength() <= 40;
            },
            10000);
        desktop.screenshot(QStringLiteral("preferences-placed-%1").arg(moveTo.x()));
        EXPECT_TRUE(centred) << "window " << main.x() << "," << main.y() << " " << main.width() << "x" << main.height()
                             << ", preferences " << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                             << shown.height();
        key(QStringLiteral("Escape"));
        ASSERT_TRUE(waitUntil([&] { return desktop.visibleWindowsTitled(QStringLiteral("Preferences")) == 0; }, 10000));
    }
    key(QStringLiteral("ctrl+q"));
    EXPECT_EQ(app.waitForExit(), 0);
}

// Shrunk through the window manager, the window stops at a size that keeps the address field usable.
TEST_F(WindowEndToEnd, TheWindowStopsShrinkingWhereTheToolbarStillFits)
{
    RunningApp app(desktop);
    ASSERT_TRUE(app.start());
    desktop.xdotool({ QStringLiteral("windowsize"), QStringLiteral("--sync"), app.windowId(), QStringLiteral("100"),
        QStringLiteral("241") });
    QRect shrunk;
    // The manager applies the size hints the program gave.
    EXPECT_TRUE(waitUntil(
        [&] {
            shrunk = geometryOf(app.windowId());
            return shrunk.width() >= 400 && shrunk.height() >= 360;
        },
        10000))
        << shrunk.width() << "x" << shrunk.height();
    desktop.screenshot(QStringLiteral("window-shrunk"));
    key(QStringLiteral("ctrl+q"));
    EXPECT_EQ(app.waitForExit(), 0);
}

// Selected whole in the field, by the keys or by the click that brings the keys there, the address is what another
// program pastes with the middle button: encoded, as one address that no space cuts short. A part pastes as shown.
TEST_F(WindowEndToEnd, TheSelectedAddressIsPastedElsewhereEncoded)
{
    server.route("/a%20b%E2%82%AC.html",
        Reply::ok("<html><head><title>Euro</title></head><body><h1>Euro</h1></body></html>", "text/html"));
    RunningApp app(desktop);
    ASSERT_TRUE(app.start());
    const QString encoded = server.url(QStringLiteral("/a%20b%E2%82%AC.html")).toString(QUrl::FullyEncoded);
    desktop.typeAddress(encoded);
    // Shown and remembered: the field holds the page's address, decoded.
    ASSERT_TRUE(waitUntil(
        [&] {
            const QVariantList visited
                = UserDefaults(app.defaultsPath()).value(RWUserDefaults::kRecentlyVisitedListKey).toList();
            return !visited.isEmpty() && visited.first().toMap().value(QStringLiteral("url")).toString() == encoded;
        },
        30000))
        << qPrintable(app.log());
    const auto offered
        = [&](const QString& text) { return waitUntil([&] { return desktop.pasted(true) == text; }, 5000); };

    // The keys: from the end of the field to its start.
    key(QStringLiteral("ctrl+l"));
    key(QStringLiteral("End"));
    key(QStringLiteral("shift+Home"));
    EXPECT_TRUE(offered(encoded)) << qPrintable(desktop.pasted(true));
    // A part of it, as the field shows it.
    key(QStringLiteral("End"));
    for (int i = 0; i < 9; ++i)
        key(QStringLiteral("shift+Left"));
    EXPECT_TRUE(offered(QStringLiteral("a b€.html"))) << qPrintable(desktop.pasted(true));

    // The pointer: once the keys have left the field, the click that brings them back selects all of it. The web
    // view gave the window a new native one: it is looked up again.
    key(QStringLiteral("Tab"));
    const QString window = desktop.waitForWindow(QStringLiteral("^Reelwright$"));
    desktop.xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("400"),
        QStringLiteral("34") });
    click(1);
    EXPECT_TRUE(offered(encoded)) << qPrintable(desktop.pasted(true));
    desktop.screenshot(QStringLiteral("address-selected-whole"));
    key(QStringLiteral("ctrl+q"));
    EXPECT_EQ(app.waitForExit(), 0);
}

// A folder's address typed with its "/" is asked for so: the server sees the folder, and the picture the page names
// relatively is asked for inside it. Reload asks for the folder again.
TEST_F(WindowEndToEnd, ATypedFolderAddressIsAskedForWithItsSlash)
{
    server.route("/many/",
        Reply::ok(
            "<html><head><title>Many</title></head><body><img src='pic.png' width='40' height='40'></body></html>",
            "text/html"));
    server.route("/many/pic.png", Reply::ok("not really a picture", "image/png"));
    RunningApp app(desktop);
    ASSERT_TRUE(app.start());
    desktop.xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), app.windowId() });
    desktop.typeAddress(server.url(QStringLiteral("/many/")).toString());
    ASSERT_TRUE(waitUntil([&] { return gets("/many/pic.png") >= 1; }, 30000)) << qPrintable(app.log());
    EXPECT_GE(gets("/many/"), 1);
    EXPECT_EQ(gets("/pic.png"), 0);
    // The page's own row is asked about at the address as typed; nothing asks for "/many", by any method.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount("/many/", "HEAD") >= 2; }, 30000));
    EXPECT_EQ(server.requestCount("/many", "GET") + server.requestCount("/many", "HEAD"), 0);
    desktop.screenshot(QStringLiteral("folder-address-typed"));

    const int before = gets("/many/");
    key(QStringLiteral("F5"));
    EXPECT_TRUE(waitUntil([&] { return gets("/many/") > before; }, 30000));
    EXPECT_EQ(gets("/many"), 0);
    key(QStringLiteral("ctrl+q"));
    EXPECT_EQ(app.waitForExit(), 0);
}

// A server that answers the reachability probe but drops the page's own request: the window says the page can't be
// reached and keeps the page on screen, out of the history; Return closes the alert, Reload and Back go on.
TEST_F(WindowEndToEnd, APageWhoseServerDropsItIsToldAboutAndThePageStays)
{
    server.route("/a", Reply::ok("<html><head><title>Page a</title></head><body>a</body></html>", "text/html"));
    server.route("/b", Reply::ok("<html><head><title>Page b</title></head><body>b</body></html>", "text/html"));
    server.route("/dropped/", [](const Request& request) {
        Reply reply = Reply::ok("<html><head><title>Dropped</title></head><body>never</body></html>", "text/html");
        reply.closeWithoutAnswer = request.method == "GET";
        return reply;
    });
    RunningApp app(desktop);
    ASSERT_TRUE(app.start());
    desktop.xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), app.windowId() });
    const QString pageA = server.url(QStringLiteral("/a")).toString();
    const QString pageB = server.url(QStringLiteral("/b")).toString();
    ASSERT_TRUE(visitTyped(app, pageA));
    ASSERT_TRUE(visitTyped(app, pageB));

    desktop.typeAddress(server.url(QStringLiteral("/dropped/")).toString());
    ASSERT_TRUE(waitUntil([&] { return questionShown(); }, 30000)) << "no alert\n" << qPrintable(app.log());
    EXPECT_GE(gets("/dropped/"), 1);
    desktop.screenshot(QStringLiteral("dropped-page-alert"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return questionGone(); }, 20000)) << "the alert stayed";
    desktop.screenshot(QStringLiteral("dropped-page-after-alert"));
    EXPECT_EQ(visited(app).value(0), pageB);
    EXPECT_FALSE(visited(app).join(QLatin1Char(' ')).contains(QLatin1String("dropped")));

    // Reload is page b's; Back shows page a.
    const int shownB = gets("/b");
    const int askedDropped = gets("/dropped/");
    key(QStringLiteral("F5"));
    EXPECT_TRUE(waitUntil([&] { return gets("/b") > shownB; }, 30000)) << "Reload did not reload page b";
    EXPECT_EQ(gets("/dropped/"), askedDropped);
    const int shownA = gets("/a");
    key(QStringLiteral("alt+Left"));
    EXPECT_TRUE(waitUntil([&] { return gets("/a") > shownA; }, 30000)) << "Back did not show page a";
    key(QStringLiteral("ctrl+q"));
    EXPECT_EQ(app.waitForExit(), 0);
}

// Home while a video page is still being read: when its answer comes, the start view stays and the video is not
// remembered as shown; Forward leads to the page that was on screen.
TEST_F(WindowEndToEnd, HomeDuringAHeldVideoPageKeepsTheStartView)
{
    namespace site = rw::fetchcore::test;
    const QString id = QStringLiteral("heldE2E_001");
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    const auto release = [&] {
        const std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    };
    const auto releaseAtEnd = qScopeGuard(release);
    const QJsonArray formats { site::progressiveFormat(18, server.url(QStringLiteral("/media/18.mp4")).toString()) };
    const QByteArray page = site::watchPage(site::playerResponse(id, QStringLiteral("Held video"), formats));
    server.route("/watch?v=" + id.toLatin1(), [&, page](const Request&) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return released; });
        return Reply::ok(page, "text/html");
    });
    server.route("/a", Reply::ok("<html><head><title>Page a</title></head><body>a</body></html>", "text/html"));
    RunningApp app(desktop);
    app.environment.insert(QStringLiteral("REELWRIGHT_HOST_MAP"),
        QStringLiteral("www.youtube.com=%1,i.ytimg.com=%1").arg(server.hostMapTarget()));
    ASSERT_TRUE(app.start());
    desktop.xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), app.windowId() });
    const QString pageA = server.url(QStringLiteral("/a")).toString();
    desktop.typeAddress(pageA);
    ASSERT_TRUE(waitUntil([&] { return visited(app).value(0) == pageA; }, 30000)) << qPrintable(app.log());

    const QString video = QStringLiteral("https://www.youtube.com/watch?v=") + id;
    desktop.typeAddress(video);
    ASSERT_TRUE(waitUntil([&] { return gets("/watch?v=" + id.toLatin1()) >= 1; }, 30000)) << qPrintable(app.log());
    key(QStringLiteral("alt+Home"));
    desktop.screenshot(QStringLiteral("home-during-held-video-1-home"));
    release();
    // The answer is read within moments; it must take the window nowhere.
    EXPECT_FALSE(waitUntil([&] { return visited(app).contains(video); }, 5000));
    desktop.screenshot(QStringLiteral("home-during-held-video-2-answered"));

    const int shownA = gets("/a");
    key(QStringLiteral("alt+Right"));
    EXPECT_TRUE(waitUntil([&] { return gets("/a") > shownA; }, 30000));
    EXPECT_FALSE(visited(app).contains(video));
    key(QStringLiteral("ctrl+q"));
    EXPECT_EQ(app.waitForExit(), 0);
}

// A refused address (ftp) is told about and leaves the page on screen; the page renaming itself afterwards leaves
// Forward as it was, and Forward shows the page ahead.
TEST_F(WindowEndToEnd, ARefusedAddressThenATitleChangeKeepsForward)
{
    // Page a renames itself every half second, as pages with a counter or a clock do.
    server.route("/a",
        Reply::ok("<html><head><title>Page a</title></head><body>a<script>let n = 0; setInterval(() => "
                  "{ document.title = 'Page a ' + (++n); }, 500);</script></body></html>",
            "text/html"));
    server.route("/b", Reply::ok("<html><head><title>Page b</title></head><body>b</body></html>", "text/html"));
    RunningApp app(desktop);
    ASSERT_TRUE(app.start());
    desktop.xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), app.windowId() });
    const QString pageA = server.url(QStringLiteral("/a")).toString();
    const QString pageB = server.url(QStringLiteral("/b")).toString();
    ASSERT_TRUE(visitTyped(app, pageA));
    ASSERT_TRUE(visitTyped(app, pageB));
    const int shownA = gets("/a");
    key(QStringLiteral("alt+Left"));
    ASSERT_TRUE(waitUntil([&] { return gets("/a") > shownA; }, 30000));

    desktop.typeAddress(QStringLiteral("ftp://example.org/file"));
    ASSERT_TRUE(waitUntil([&] { return questionShown(); }, 30000)) << "no alert";
    desktop.screenshot(QStringLiteral("ftp-refused-alert"));
    // The alert has the keys: Return closes it.
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return questionGone(); }, 20000)) << "the alert stayed";
    // Page a renames itself after the refusal: the remembered title changes.
    const auto newestTitle = [&] {
        const QVariantList list
            = UserDefaults(app.defaultsPath()).value(RWUserDefaults::kRecentlyVisitedListKey).toList();
        return list.isEmpty() ? QString() : list.first().toMap().value(QStringLiteral("title")).toString();
    };
    const QString titleAfterRefusal = newestTitle();
    ASSERT_TRUE(waitUntil([&] { return newestTitle() != titleAfterRefusal; }, 10000)) << qPrintable(titleAfterRefusal);

    const int shownB = gets("/b");
    key(QStringLiteral("alt+Right"));
    EXPECT_TRUE(waitUntil([&] { return gets("/b") > shownB; }, 30000)) << "Forward was lost";
    desktop.screenshot(QStringLiteral("ftp-refused-then-forward"));
    key(QStringLiteral("ctrl+q"));
    EXPECT_EQ(app.waitForExit(), 0);
}

// The star of a page with an encoded address: the bookmark keeps the address encoded, the star shows filled on the
// page, and clicking it again removes that bookmark instead of adding a second one.
TEST_F(WindowEndToEnd, TheBookmarkOfAnEncodedAddressRoundTrips)
{
    const QByteArray target = "/p%2B%26%3D%23/caf%C3%A9?q=%E2%82%AC%20x&r=a%2Bb";
    server.route(
        target, Reply::ok("<html><head><title>Encoded</title></head><body>encoded</body></html>", "text/html"));
    RunningApp app(desktop);
    ASSERT_TRUE(app.start());
    desktop.xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), app.windowId() });
    const QString address = server.url().toString().chopped(1) + QString::fromLatin1(target);
    desktop.typeAddress(address);
    ASSERT_TRUE(waitUntil([&] { return gets(target) >= 1 && !visited(app).isEmpty(); }, 30000))
        << qPrintable(app.log());

    // The star sits at the right end of the address field.
    const QString window = desktop.waitForWindow(QStringLiteral("^Reelwright$"));
    const QRect frame = geometryOf(window);
    const auto clickStar = [&] {
        desktop.xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), window,
            QString::number(frame.width() - 52), QStringLiteral("34") });
        click(1);
    };
    desktop.screenshot(QStringLiteral("encoded-bookmark-1-page"));
    clickStar();
    ASSERT_TRUE(waitUntil([&] { return storedBookmarks(app).size() == 1; }, 10000)) << "no bookmark";
    EXPECT_EQ(storedBookmarks(app).first().toMap().value(Bookmarks::kUrlKey).toString(), address);
    desktop.screenshot(QStringLiteral("encoded-bookmark-2-starred"));

    // Escape in the field puts the page's address back; the star still names this page.
    key(QStringLiteral("ctrl+l"));
    key(QStringLiteral("Escape"));
    clickStar();
    EXPECT_TRUE(waitUntil([&] { return storedBookmarks(app).isEmpty(); }, 10000))
        << storedBookmarks(app).size() << " bookmarks";
    desktop.screenshot(QStringLiteral("encoded-bookmark-3-unstarred"));
    key(QStringLiteral("ctrl+q"));
    EXPECT_EQ(app.waitForExit(), 0);
}

} // namespace

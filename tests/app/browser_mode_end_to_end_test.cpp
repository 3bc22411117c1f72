// The browser mode of the real program on a private X display, used as a person would: a form that opens a new
// window shows its answer, an address with only a fragment added ends, a video link's offered name names the file,
// and the outline's bar after Resume shows what is on disk. The engine's own diagnostics stay out of the log.
#include "support/DesktopSession.h"
#include "support/TestHttpServer.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include <QColor>
#include <QImage>
#include <QRegularExpression>
#include <QSize>

using namespace rw::test;

namespace {

bool near(const QColor& a, const QColor& b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Where a colour covers the screenshot, and how much of it.
struct Patch
{
    QRect bounds;
    int pixels = 0;
};

Patch patchOf(const QString& screenshotPath, const QColor& colour)
{
    Patch patch;
    const QImage screen(screenshotPath);
    for (int y = 0; y < screen.height(); y += 2) {
        for (int x = 0; x < screen.width(); x += 2) {
            if (near(screen.pixelColor(x, y), colour)) {
                patch.bounds |= QRect(x, y, 1, 1);
                ++patch.pixels;
            }
        }
    }
    return patch;
}

class BrowserModeEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desktop.start()) << "no private X display";
        ASSERT_TRUE(server.start());
    }

    void click(const QPoint& at, int button = 1) const
    {
        desktop.xdotool({ QStringLiteral("mousemove"), QString::number(at.x() - 1), QString::number(at.y()),
            QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
            QString::number(button) });
    }

    // Clicks at a button until what it does is seen: again only when the last click had time to show and did not
    // (the first can land before the row is there), so a slow answer never takes a second click on a button that has
    // already changed (Download turning into Suspend).
    bool clickUntil(const QPoint& at, const std::function<bool()>& done) const
    {
        for (int tries = 0; tries < 6; ++tries) {
            click(at);
            if (waitUntil(done, 5000))
                return true;
        }
        return false;
    }

    // The size of the window that has the keys.
    QSize windowSize() const
    {
        const QRegularExpressionMatch size
            = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)"))
                  .match(desktop.xdotool({ QStringLiteral("getactivewindow"), QStringLiteral("getwindowgeometry") }));
        return size.hasMatch() ? QSize(size.captured(1).toInt(), size.captured(2).toInt()) : QSize();
    }

    // The toolbar, as three screenshots one after the other show it: the same three times once nothing in it moves
    // (the spinner of a page loading turns).
    bool toolbarStill(const QPoint& origin, const QString& name) const
    {
        QImage shots[3];
        for (int i = 0; i < 3; ++i)
            shots[i] = QImage(desktop.screenshot(name)).copy(QRect(origin, QSize(windowSize().width(), 60)));
        return !shots[0].isNull() && shots[0] == shots[1] && shots[1] == shots[2];
    }

    // The buttons of the outline's rows, top down, in screen coordinates: the dark titles in the action column below
    // its own title.
    QList<int> buttonRows(const QPoint& origin, const QString& shot) const
    {
        return DesktopSession::darkBands(
            desktop.screenshot(shot), QRect(origin.x() + 790, origin.y() + 300, 70, 500), 120)
            .mid(1);
    }

    // The first resource's row under the page's, once the outline shows it: the height of its button on the screen,
    // -1 when it does not come.
    int firstResourceRow(const QPoint& origin, const QString& shot) const
    {
        QList<int> rows;
        waitUntil(
            [&] {
                rows = buttonRows(origin, shot);
                return rows.size() >= 2;
            },
            30000);
        return rows.value(1, -1);
    }

    // What the engine writes for itself, and what pages write to their console, never reach the program's log.
    static void expectNoEngineDiagnostics(const RunningApp& app)
    {
        const QString log = app.log();
        for (const char* said :
            { "GL Type", "command_buffer", "crbug", ":ERROR:", "a word of the page", "callingWhatIsNotThere" })
            EXPECT_FALSE(log.contains(QLatin1String(said))) << said << "\n" << qPrintable(log);
    }

    DesktopSession desktop;
    TestHttpServer server;
};

// A page whose only content is the big button of a form sent to a new window: one click sends the form once, with its
// body, and the view shows the answer; the answer's address is never asked for. Back shows the form's page again.
TEST_F(BrowserModeEndToEnd, AFormSentToANewWindowShowsItsAnswer)
{
    const QColor formColour(200, 40, 40);
    const QColor answerColour(40, 160, 60);
    server.route("/order",
        Reply::ok(R"X(<html><head><title>Order</title></head><body style="margin:0">
<form method="post" action="/placed" target="_blank"><input type="hidden" name="item" value="film 7">
<button style="display:block;width:100%;height:100vh;border:0;background:rgb(200,40,40);color:white;font-size:40px">
Place the order</button></form></body></html>)X",
            "text/html"));
    // Asked for without the form, the address answers with a page of its own.
    server.route("/placed", [](const Request& sent) {
        if (sent.method != "POST")
            return Reply::ok(
                "<html><head><title>No order</title></head><body>Nothing was sent</body></html>", "text/html");
        return Reply::ok(R"X(<html><head><title>Placed</title></head><body style="margin:0;background:rgb(40,160,60)">
<h1 style="color:white">Order 41 placed</h1>
<script>console.log('a word of the page to its console'); callingWhatIsNotThere();</script></body></html>)X",
            "text/html");
    });
    RunningApp app(desktop);
    ASSERT_TRUE(app.start({ QStringLiteral("reelwright://") + server.url(QStringLiteral("/order")).toString() }));
    Patch button;
    ASSERT_TRUE(waitUntil(
        [&] {
            button = patchOf(desktop.screenshot(QStringLiteral("form-page")), formColour);
            return button.pixels > 5000;
        },
        60000))
        << qPrintable(app.log());

    click(button.bounds.center());
    ASSERT_TRUE(waitUntil(
        [&] {
            const QString shot = desktop.screenshot(QStringLiteral("form-answer"));
            return patchOf(shot, answerColour).pixels > 5000 && patchOf(shot, formColour).pixels == 0;
        },
        30000))
        << "the view does not show the answer; " << qPrintable(app.log());
    ASSERT_EQ(server.requestCount("/placed", "POST"), 1);
    for (const Request& sent : server.requests()) {
        if (sent.path == "/placed") {
            EXPECT_EQ(sent.body, QByteArray("item=film+7"));
        }
    }
    EXPECT_EQ(server.requestCount("/placed", "GET"), 0);
    EXPECT_EQ(server.requestCount("/placed", "HEAD"), 0);

    // Reload (F5): the answer again, from what the view read; its address is not asked for without the form.
    const QString window = desktop.waitForWindow(QStringLiteral("^Reelwright$"));
    desktop.xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), window });
    desktop.xdotool({ QStringLiteral("key"), QStringLiteral("F5") });
    EXPECT_FALSE(waitUntil([&] { return server.requestCount("/placed", "GET") > 0; }, 10000))
        << "Reload asked for the answer without its form";
    EXPECT_TRUE(waitUntil(
        [&] {
            const QString shot = desktop.screenshot(QStringLiteral("form-reloaded"));
            return patchOf(shot, answerColour).pixels > 5000 && patchOf(shot, formColour).pixels == 0;
        },
        30000))
        << "the reloaded view does not show the answer; " << qPrintable(app.log());
    EXPECT_EQ(server.requestCount("/placed", "POST"), 1);

    // The toolbar's Back: the form's page again, and the form not sent again.
    desktop.xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("16"),
        QStringLiteral("34"), QStringLiteral("click"), QStringLiteral("1") });
    ASSERT_TRUE(waitUntil(
        [&] { return patchOf(desktop.screenshot(QStringLiteral("form-back")), formColour).pixels > 5000; }, 30000))
        << qPrintable(app.log());
    EXPECT_EQ(server.requestCount("/order"), 2);
    EXPECT_EQ(server.requestCount("/placed", "POST"), 1);
    expectNoEngineDiagnostics(app);
}

// The page on screen asked for again with only a fragment added moves to its section: the spinner stops, and Back
// leads to the page before it.
TEST_F(BrowserModeEndToEnd, AFragmentTypedOnThePageEndsAndBackWorks)
{
    server.route("/first", Reply::ok("<html><head><title>First</title></head><body>first</body></html>", "text/html"));
    server.route("/long",
        Reply::ok(R"X(<html><head><title>Long</title></head><body style="margin:0">
<div style="height:3000px;background:rgb(230,230,120)"></div>
<div id="section" style="height:3000px;background:rgb(60,60,200)"></div></body></html>)X",
            "text/html"));
    RunningApp app(desktop);
    ASSERT_TRUE(app.start());
    desktop.typeAddress(server.url(QStringLiteral("/first")).toString());
    ASSERT_TRUE(waitUntil([&] { return server.requestCount("/first") == 1; }, 60000)) << qPrintable(app.log());
    desktop.typeAddress(server.url(QStringLiteral("/long")).toString());
    ASSERT_TRUE(waitUntil(
        [&] {
            return patchOf(desktop.screenshot(QStringLiteral("fragment-top")), QColor(230, 230, 120)).pixels > 5000;
        },
        60000))
        << qPrintable(app.log());
    const QPoint origin = desktop.activeWindowOrigin();
    ASSERT_FALSE(origin.isNull());
    ASSERT_TRUE(waitUntil([&] { return toolbarStill(origin, QStringLiteral("fragment-loaded")); }, 30000));
    // The bookmark star at the end of the address field, which typing an address hides until the page has come.
    const QRect star(origin + QPoint(windowSize().width() - 70, 20), QSize(40, 30));
    const QImage starShown = QImage(desktop.screenshot(QStringLiteral("fragment-loaded"))).copy(star);

    desktop.typeAddress(server.url(QStringLiteral("/long")).toString() + QStringLiteral("#section"));
    ASSERT_TRUE(waitUntil(
        [&] {
            return patchOf(desktop.screenshot(QStringLiteral("fragment-section")), QColor(60, 60, 200)).pixels > 5000;
        },
        30000));
    EXPECT_TRUE(waitUntil([&] { return toolbarStill(origin, QStringLiteral("fragment-moved")); }, 20000))
        << "the spinner keeps turning";
    EXPECT_TRUE(QImage(desktop.screenshot(QStringLiteral("fragment-moved"))).copy(star) == starShown)
        << "the page can be bookmarked again";
    EXPECT_EQ(server.requestCount("/long"), 1);

    const QString window = desktop.waitForWindow(QStringLiteral("^Reelwright$"));
    desktop.xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), window });
    desktop.xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("16"),
        QStringLiteral("34"), QStringLiteral("click"), QStringLiteral("1") });
    EXPECT_TRUE(waitUntil([&] { return server.requestCount("/first") == 2; }, 30000))
        << "Back stayed off; " << qPrintable(app.log());
    expectNoEngineDiagnostics(app);
}

// A video link that offers its file under a name of its own: clicked, then downloaded from its row, the saved file
// has that name.
TEST_F(BrowserModeEndToEnd, AVideoLinksOfferedNameNamesTheSavedFile)
{
    QByteArray video(96 * 1024 + 5, Qt::Uninitialized);
    for (qsizetype i = 0; i < video.size(); ++i)
        video[i] = char(i * 7 % 251);
    server.route("/trip",
        Reply::ok(R"X(<html><head><title>Trip page</title></head><body style="margin:0">
<a href="/media/clip.mp4" download="My Holiday.mp4"
   style="display:block;height:200px;background:rgb(40,70,200);color:white;font-size:40px">Our holiday</a>
</body></html>)X",
            "text/html"));
    server.route("/media/clip.mp4", Reply::ok(video, "video/mp4"));
    RunningApp app(desktop);
    ASSERT_TRUE(app.start({ QStringLiteral("reelwright://") + server.url(QStringLiteral("/trip")).toString() }));
    Patch link;
    ASSERT_TRUE(waitUntil(
        [&] {
            link = patchOf(desktop.screenshot(QStringLiteral("offered-page")), QColor(40, 70, 200));
            return link.pixels > 5000;
        },
        60000))
        << qPrintable(app.log());
    const QPoint origin = desktop.activeWindowOrigin();
    click(link.bounds.center());
    ASSERT_TRUE(waitUntil([&] { return server.requestCount("/media/clip.mp4", "HEAD") > 0; }, 30000))
        << qPrintable(app.log());

    // Under the page's Download All, the video's Download.
    const int row = firstResourceRow(origin, QStringLiteral("offered-listed"));
    ASSERT_GE(row, 0);
    const QPoint download(origin.x() + 818, row);
    const int fetched = server.requestCount("/media/clip.mp4"); // the engine's own, before it offered the file
    ASSERT_TRUE(clickUntil(download, [&] { return server.requestCount("/media/clip.mp4") > fetched; }))
        << qPrintable(app.log());
    QString saved;
    ASSERT_TRUE(waitUntil(
        [&] {
            saved = app.finishedFile(QStringLiteral("*.mp4"), video);
            return !saved.isEmpty();
        },
        30000))
        << qPrintable(app.log());
    EXPECT_TRUE(saved.endsWith(QLatin1String("/My Holiday.mp4"))) << qPrintable(saved);
    desktop.screenshot(QStringLiteral("offered-saved"));
    expectNoEngineDiagnostics(app);
}

// A captured video suspended at 40 % and resumed: the outline's bar goes on from 40 %, as the file on disk does.
TEST_F(BrowserModeEndToEnd, TheOutlinesBarAfterResumeShowsWhatIsOnDisk)
{
    server.route("/film",
        Reply::ok(R"X(<html><head><title>Film</title></head><body>
<video preload="none" src="/media/film.mp4"></video></body></html>)X",
            "text/html"));
    const QByteArray film(4000 * 1024, 'f');
    auto gets = std::make_shared<std::atomic<int>>(0);
    server.route("/media/film.mp4", [film, gets](const Request& sent) {
        Reply reply = Reply::ok(film, "video/mp4");
        // The first request stops at 40 %, the resume after another 10 %.
        if (sent.method == "GET")
            reply.stallAfter = gets->fetch_add(1) == 0 ? 1600 * 1024 : 400 * 1024;
        return reply;
    });
    RunningApp app(desktop);
    ASSERT_TRUE(app.start({ QStringLiteral("reelwright://") + server.url(QStringLiteral("/film")).toString() }));
    ASSERT_TRUE(waitUntil([&] { return server.requestCount("/media/film.mp4", "HEAD") > 0; }, 60000))
        << qPrintable(app.log());
    const QPoint origin = desktop.activeWindowOrigin();
    const int row = firstResourceRow(origin, QStringLiteral("bar-listed"));
    ASSERT_GE(row, 0);
    ASSERT_TRUE(clickUntil(QPoint(origin.x() + 818, row), [&] { return server.requestCount("/media/film.mp4") > 0; }));

    // The share of the size column's bar that is filled, on the row's middle line: the groove runs from the first
    // to the last pixel darker than the cell, the fill is the highlight's colour.
    const QSize size = windowSize();
    const auto filled = [&](const QString& shot) {
        const QImage screen(desktop.screenshot(shot));
        int left = -1;
        int right = -1;
        int fill = 0;
        for (int x = origin.x() + size.width() - 88; x < origin.x() + size.width(); ++x) {
            const QColor c = screen.pixelColor(x, row);
            if (c.lightness() < 200) {
                left = left < 0 ? x : left;
                right = x;
            }
            if (c.hslSaturation() > 90 && c.lightness() < 200)
                ++fill;
        }
        return right - left > 10 ? double(fill) / double(right - left - 1) : -1.0;
    };
    // Suspended from the row's menu at 40 %.
    ASSERT_TRUE(waitUntil([&] { return filled(QStringLiteral("bar-first")) > 0.35; }, 30000))
        << filled(QStringLiteral("bar-first"));
    const QPoint menuAt(origin.x() + 150, row);
    const QRect menuArea(menuAt + QPoint(8, 4), QSize(120, 30));
    const QImage before = QImage(desktop.screenshot(QStringLiteral("bar-before-menu"))).copy(menuArea);
    click(menuAt, 3);
    ASSERT_TRUE(waitUntil(
        [&] { return QImage(desktop.screenshot(QStringLiteral("bar-menu"))).copy(menuArea) != before; }, 10000));
    desktop.xdotool({ QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return") });
    // The row let go of, so that its bar is seen on the list's own background.
    const QPoint emptyList(origin.x() + 150, row + 50);
    click(emptyList);
    EXPECT_TRUE(waitUntil([&] { return std::abs(filled(QStringLiteral("bar-suspended")) - 0.4) < 0.1; }, 20000))
        << "a suspended row shows " << filled(QStringLiteral("bar-suspended"));

    // Resumed from its button: the bar goes on from there.
    ASSERT_TRUE(clickUntil(QPoint(origin.x() + 818, row), [&] { return server.requestCount("/media/film.mp4") > 1; }));
    EXPECT_EQ(server.requestCount("/media/film.mp4"), 2);
    click(emptyList);
    EXPECT_TRUE(waitUntil([&] { return std::abs(filled(QStringLiteral("bar-resumed")) - 0.5) < 0.1; }, 30000))
        << "after Resume the bar shows " << filled(QStringLiteral("bar-resumed"));
    expectNoEngineDiagnostics(app);
}

} // namespace

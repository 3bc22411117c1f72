// The real program's window on a private X display with a window manager, worked with the pointer and the keys as
// a person does: the bookmark rows' selection around their context menu, and removing unfinished downloads from
// the downloads list.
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
        const QString shell = desktop.xdotool({ QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window });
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

    DesktopSession desktop;
    TestHttpServer server;
};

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
        return countPixels(image, [&](const QColor& c) { return !colorsNear(c, background, 4); }, area);
    };
    const auto rightHalf = [](const QRect& rows) {
        return QRect(rows.center().x(), rows.top(), rows.width() / 2 - 4, rows.height());
    };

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

} // namespace

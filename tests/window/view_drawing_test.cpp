// What the views draw, read back from their widgets and pixels: the downloads rows' progress tool tip and the
// link look of Clear List, the bookmark rows' selection and the held site buttons, and the single-video view's
// pop-up title, preview shadows, duration, disabled Download image on a dark palette and focus rings.
#include "app/AppDelegate.h"
#include "controls/DSImageButton.h"
#include "controls/DSImagePopUpButton.h"
#include "controls/HyperlinkButton.h"
#include "controls/SystemFont.h"
#include "engine/DownloadEngine.h"
#include "model/DownloadItem.h"
#include "model/DownloadItemState.h"
#include "model/DownloadRootItem.h"
#include "model/Localizer.h"
#include "model/RWUserDefaults.h"
#include "model/Utility.h"
#include "platform/UserDefaults.h"
#include "support/Pixels.h"
#include "support/PrintQString.h"
#include "support/Wait.h"
#include "window/Bookmarks.h"
#include "window/BookmarksTableRowView.h"
#include "window/DownloadRowLayout.h"
#include "window/DownloadRowPresenter.h"
#include "window/DownloadsListViewController.h"
#include "window/DownloadsTableRowView.h"
#include "window/OneVideoViewController.h"
#include "window/PreviewFrame.h"
#include "window/StartViewController.h"

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <functional>

using namespace rw;

namespace {

// Looks a key up through the Localizer, so the expectations compare against whatever text the
// current localization gives rather than against fixed English.
QString text(const char* key)
{
    return Localizer::localizedStringForKey(QString::fromLatin1(key));
}

// Paints the widget over a plain background, white unless given, so the pixel checks below read
// the widget's own drawing against a known backdrop.
QImage rendered(QWidget& widget, const QColor& background = Qt::white)
{
    return test::renderedOver(widget, background);
}

// Counts the pixels of image inside area for which match returns true; the argument order here
// differs from the helper it forwards to.
int countPixels(const QImage& image, const QRect& area, const std::function<bool(const QColor&)>& match)
{
    return test::countPixels(image, match, area);
}

// Whether two colours are within tolerance of each other as test::colorsNear judges it; callers
// widen the default 12 where edges of a drawn outline blend with the background.
bool near(const QColor& a, const QColor& b, int tolerance = 12)
{
    return test::colorsNear(a, b, tolerance);
}

// The two constructor colours are the button and window colours; text roles get a light grey and
// Base a darker tone, so widgets that choose images by palette lightness take their dark variants.
QPalette darkPalette()
{
    QPalette palette(QColor(0x3a, 0x3a, 0x3c), QColor(0x2b, 0x2b, 0x2d));
    palette.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
    palette.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xe8));
    palette.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xe8));
    palette.setColor(QPalette::Base, QColor(0x1f, 0x1f, 0x21));
    return palette;
}

// The application's preferences on a temporary store, for views that read them.
class ViewDrawingTest : public ::testing::Test
{
protected:
    // Each test gets a fresh preferences file in its own temporary folder, so no settings carry
    // over between tests; the store is installed before the services that may read it.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        RWUserDefaults::useStore(store.get());
        ApplicationServices::install(&delegate);
    }
    // Uninstalls in the reverse order of SetUp so that no global keeps pointing at the store or
    // delegate once the fixture's members are destroyed.
    void TearDown() override
    {
        ApplicationServices::install(nullptr);
        RWUserDefaults::useStore(nullptr);
    }

    // Members are destroyed in reverse order, engine first and the temporary folder last, after
    // the store that writes into it.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> store;
    AppDelegate delegate;
    DownloadEngine engine;
};

// A 4 MB mp4 record with 1 MB of a part received; only a Completed record gets a saved size, equal
// to the total, and the address is built from the title, so each title gives its own address.
DownloadItemPtr record(int state, const QString& title)
{
    DownloadItemPtr item = DownloadItem::create();
    item->currentState = state;
    item->resourceTitle = title;
    item->resourceType = QStringLiteral("mp4");
    item->mimeType = QStringLiteral("video/mp4");
    item->totalExpectedBytes = 4'000'000;
    item->partReceivedBytes = 1'000'000;
    item->savedSize = state == DownloadItemStateCompleted ? 4'000'000 : 0;
    item->resourceUrl = QStringLiteral("https://media.example.org/%1.mp4").arg(title);
    return item;
}

// A start view on screen with three bookmarks.
struct StartViewWithBookmarks
{
    // The bookmarks are pointed at entries before the view is built, so the table holds the three
    // rows from its first layout; callers still wait for the window to be exposed.
    StartViewWithBookmarks()
    {
        bookmarks.useList(&entries);
        view = std::make_unique<StartViewController>(bookmarks);
        view->resize(700, 500);
        view->show();
    }

    // The tests below use row 1 as the selected row and rows 0 and 2 as places to move the pointer
    // to.
    QVariantList entries {
        QVariantMap { { Bookmarks::kTitleKey, "Harbour" }, { Bookmarks::kUrlKey, "https://a.example/1" } },
        QVariantMap { { Bookmarks::kTitleKey, "Train" }, { Bookmarks::kUrlKey, "https://a.example/2" } },
        QVariantMap { { Bookmarks::kTitleKey, "Rain" }, { Bookmarks::kUrlKey, "https://a.example/3" } },
    };
    // Declared after entries, whose address it is given, and before view, so the view is destroyed
    // while both still exist.
    Bookmarks bookmarks;
    std::unique_ptr<StartViewController> view;
};

} // namespace

// For each state value from 0 to 11, with a quarter of 1000 bytes received, the presenter must
// give a non-empty progress line whose tool tip is the line itself, except for Completed where the
// tip is empty.
TEST(DownloadRowPresenter, ProgressToolTipIsTheProgressLineExceptWhenCompleted)
{
    // Formats sizes as plain "N B", so the expected text depends only on the presenter and not on
    // the application's size formatting.
    const auto bytes = [](qint64 count) { return QStringLiteral("%1 B").arg(count); };
    for (int state = 0; state <= 11; ++state) {
        SCOPED_TRACE(state);
        DownloadRowInput input;
        input.resourceTitle = QStringLiteral("clip");
        input.state = state;
        input.receivedBytes = 250;
        input.wholeExpectedBytes = 1000;
        const DownloadRowDisplay shown = presentDownloadRow(input, bytes);
        EXPECT_FALSE(shown.progressText.isEmpty());
        EXPECT_EQ(shown.progressToolTip, state == DownloadItemStateCompleted ? QString() : shown.progressText);
        // A link being refreshed says so in its tool tip too, whatever the state.
        input.updatingLink = true;
        // input is declared inside the loop, so this flag holds only for the rest of this
        // iteration.
        EXPECT_EQ(presentDownloadRow(input, bytes).progressToolTip, text("txtStateUpdateLinks"));
    }
}

// Four rows, each pointed at in turn: over the progress line the tip is that line unless the row
// is completed, and over the title it is the name of the row's own file.
TEST_F(ViewDrawingTest, DownloadRowToolTipReadsTheProgressLineOverItAndTheRowsOwnFileElsewhere)
{
    const DownloadItemPtr running = record(DownloadItemStateSuspended, QStringLiteral("harbour"));
    const DownloadItemPtr done = record(DownloadItemStateCompleted, QStringLiteral("cafe"));
    // Copies of one video: the second saved file of a title is numbered, and the tip names that file.
    const DownloadItemPtr copy = record(DownloadItemStateCompleted, QStringLiteral("Eight slow videos.mp4"));
    // The saved path, not the title, decides the tip: the title ends in .mp4 but the file on disk
    // is numbered 4.
    copy->pathToSavedFile = dir.filePath(QStringLiteral("Eight slow videos4.mp4"));
    const DownloadItemPtr format = record(DownloadItemStateDownloading, QStringLiteral("Train(360p)"));
    // The file sits inside a package folder ending in .rw; the tip must name only the file inside
    // it, Train(360p)1.mp4.
    format->setPackage(dir.filePath(QStringLiteral("Train(360p)1.mp4.rw")));
    format->pathToSavedFile = dir.filePath(QStringLiteral("Train(360p)1.mp4.rw/Train(360p)1.mp4"));
    // The checks below assume the list shows these in this order, rows 0 to 3.
    delegate.downloadsList = { running, done, copy, format };
    DownloadsListViewController::Dependencies dependencies;
    dependencies.services = &delegate;
    dependencies.engine = &engine;
    // No last entered address is needed to draw these rows.
    dependencies.lastEnteredUrl = [] { return QString(); };
    DownloadsListViewController list(std::move(dependencies));
    list.resize(420, 400);
    list.show();
    list.setDisplayed(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    DownloadsTableRowView* table = list.tableDownloadsList;

    // Rebuilds the row's layout with the table's own font and an 11-point small font, finds the
    // centre of either the progress line or the title, sends a ToolTip help event there and
    // returns what QToolTip shows (empty when nothing shows) paired with the row's progress text.
    const auto toolTipAt = [&](int row, bool onProgressLine) {
        const QRect rect = table->visualRect(table->model()->index(row, 0));
        const DownloadItemPtr item = list.itemAtRow(row);
        const DownloadRowDisplay display = presentDownloadRow(
            DownloadRowInput::fromItem(*item), [&](qint64 bytes) { return delegate.stringFromSize(bytes); });
        const QFont small = systemFontOfSize(table->font(), 11);
        const DownloadRowLayout layout = DownloadRowLayout::forRow(rect, QFontMetrics(table->font()).height(),
            QFontMetrics(small).height(), display.titleTop, display.infoBottom);
        const QPoint point = onProgressLine ? layout.progressLine.center() : layout.title.center();
        QHelpEvent help(QEvent::ToolTip, point, table->viewport()->mapToGlobal(point));
        QApplication::sendEvent(table->viewport(), &help);
        // The tip is hidden right after being read, so the next call cannot read a tip left from
        // this one.
        const QString shown = QToolTip::isVisible() ? QToolTip::text() : QString();
        QToolTip::hideText();
        return std::pair { shown, display.progressText };
    };

    // Row 0 is suspended: the tip over its line equals the line, which names that state, while its
    // title gives the file name, title plus the mp4 type.
    const auto [overLine, line] = toolTipAt(0, true);
    EXPECT_EQ(overLine, line);
    EXPECT_TRUE(line.contains(text("txtStateSuspended")));
    EXPECT_EQ(toolTipAt(0, false).first, QStringLiteral("harbour.mp4"));
    // A completed row's line is its size: no tool tip of its own, the row's file instead.
    EXPECT_EQ(toolTipAt(1, true).first, QStringLiteral("cafe.mp4"));
    // Rows 2 and 3 take their names from pathToSavedFile, not from their titles.
    EXPECT_EQ(toolTipAt(2, false).first, QStringLiteral("Eight slow videos4.mp4"));
    EXPECT_EQ(toolTipAt(3, false).first, QStringLiteral("Train(360p)1.mp4"));

    // Clear List looks like a link.
    ASSERT_TRUE(list.btnClearList->attributedTitle().has_value());
    // Underlined, and coloured from the button's own palette rather than a fixed colour.
    EXPECT_EQ(list.btnClearList->attributedTitle()->underlineStyle(), QTextCharFormat::SingleUnderline);
    EXPECT_EQ(list.btnClearList->attributedTitle()->foreground().color(), linkColor(list.btnClearList->palette()));
    EXPECT_TRUE(list.btnClearList->followsLinkColor());
}

// Row 1 selected must fill a strip right of its text with 0.8 grey; during a context menu it is
// outlined instead; and moving the pointer off the selected row clears the selection unless a menu
// is open.
TEST_F(ViewDrawingTest, BookmarkRowsDrawTheirSelectionAndLeavingARowDeselects)
{
    StartViewWithBookmarks shown;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.view.get()));
    BookmarksTableView* table = shown.view->tableOfBookmarks;
    QWidget* rows = table->viewport();
    // Row 1's rectangle in viewport coordinates; the strip below is 40 px wide, ending 20 px
    // before the row's right edge, and 4 px in from top and bottom.
    const QRect second = table->visualRect(table->model()->index(1, 0));
    // Right of the title text, where only the row's own drawing shows.
    const QRect plain(second.right() - 60, second.top() + 4, 40, second.height() - 8);

    table->selectRow(1);
    // The fill is read from the palette here but must come out as 0.8 grey for the default
    // palette.
    const QColor fill = BookmarksTableRowView::selectionFillColor(table->palette());
    EXPECT_EQ(fill, QColor::fromRgbF(0.8f, 0.8f, 0.8f));
    QImage image = rendered(*rows);
    // Every pixel of the strip must be near the fill: for a 40 by 30 strip that is all 1200.
    EXPECT_EQ(
        countPixels(image, plain, [&](const QColor& c) { return near(c, fill); }), plain.width() * plain.height());

    // The subject of a context menu is outlined, not filled.
    table->isRightClick = true;
    // With the right-click flag set, the rendered row must hold more outline-coloured pixels than
    // the row is wide, a frame rather than a stray dot, and the strip must hold none of the fill.
    image = rendered(*rows);
    const QColor outline = BookmarksTableRowView::rightClickOutlineColor();
    EXPECT_GT(countPixels(image, second, [&](const QColor& c) { return near(c, outline, 30); }), second.width());
    EXPECT_EQ(countPixels(image, plain, [&](const QColor& c) { return near(c, fill); }), 0);
    // Cleared so the hover checks below see the table's normal behaviour.
    table->isRightClick = false;

    // Moving from the selected row onto another deselects: a selection never outlives the pointer on its row.
    QTest::mouseMove(rows, second.center());
    // Moving onto the selected row itself leaves it selected.
    ASSERT_TRUE(table->selectionModel()->isRowSelected(1));
    QTest::mouseMove(rows, table->visualRect(table->model()->index(2, 0)).center());
    EXPECT_FALSE(table->selectionModel()->hasSelection());
    // ... unless the row's menu is open.
    table->selectRow(2);
    // With the menu flag set, moving to row 0 must leave row 2 selected.
    table->isRightClick = true;
    QTest::mouseMove(rows, table->visualRect(table->model()->index(0, 0)).center());
    EXPECT_TRUE(table->selectionModel()->isRowSelected(2));
}

// Opens row 1's context menu, moves the cursor while the menu is up, closes it with Escape, and
// checks that only a pointer still on row 1 keeps the row selected and current.
TEST_F(ViewDrawingTest, ABookmarkRowDeselectsWhenItsMenuClosesWithThePointerElsewhere)
{
    StartViewWithBookmarks shown;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.view.get()));
    BookmarksTableView* table = shown.view->tableOfBookmarks;
    QWidget* rows = table->viewport();
    // Centre of a row in viewport coordinates.
    const auto centreOf = [&](int row) { return table->visualRect(table->model()->index(row, 0)).center(); };

    // The pointer rests where it was when the menu closes: on another row, outside the table, or on the row.
    const struct
    {
        // Shown by SCOPED_TRACE to tell which case failed.
        const char* where;
        QPoint pointer; // in the viewport
        // Whether row 1 must still be selected, and current, once the menu has closed.
        bool staysSelected;
    } cases[] = {
        { "another row", centreOf(2), false },
        { "outside the table", QPoint(centreOf(1).x(), -40), false },
        { "the same row", centreOf(1) + QPoint(20, 0), true },
    };
    // Every case starts from the same state: the first two leave nothing selected, and the case
    // that keeps row 1 selected runs last.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        QTest::mouseMove(rows, centreOf(1));
        QContextMenuEvent click(QContextMenuEvent::Mouse, centreOf(1), rows->mapToGlobal(centreOf(1)));
        QApplication::sendEvent(rows, &click);
        // The menu is found among the view's children, so it must be parented to the view to be
        // found here.
        QMenu* menu = shown.view->findChild<QMenu*>();
        ASSERT_NE(menu, nullptr);
        // The menu may show after the event returns, so its visibility is polled rather than read
        // at once.
        ASSERT_TRUE(test::waitUntil([&] { return menu->isVisible(); }));
        ASSERT_TRUE(table->selectionModel()->isRowSelected(1));
        ASSERT_TRUE(table->isRightClick);
        // The menu has the pointer while it is open: the table sees no movement until it closes.
        QCursor::setPos(rows->mapToGlobal(c.pointer));
        // Escape closes the menu without choosing an action.
        QTest::keyClick(menu, Qt::Key_Escape);
        ASSERT_TRUE(test::waitUntil([&] { return !menu->isVisible(); }));
        // Lets the table handle the events that follow the menu's closing before its state is
        // checked.
        QApplication::processEvents();
        EXPECT_FALSE(table->isRightClick);
        EXPECT_EQ(table->selectionModel()->isRowSelected(1), c.staysSelected);
        // No other row may have been selected in the first row's place.
        EXPECT_EQ(table->selectionModel()->selectedRows().size(), c.staysSelected ? 1 : 0);
        // Nor is it the current row, which the style would frame.
        EXPECT_EQ(table->currentIndex().isValid(), c.staysSelected);
    }
    // Still on its row: leaving it now deselects as ever.
    QTest::mouseMove(rows, centreOf(0));
    // Row 1 stayed selected after the last case; moving to row 0 now clears it.
    EXPECT_FALSE(table->selectionModel()->hasSelection());
}

// For each of the three site buttons, the brightest strongly coloured pixel in the icon area must
// be bright when released and clearly darker while the button is held down.
TEST_F(ViewDrawingTest, StandardSiteButtonsShowTheirPressedImagesWhileHeld)
{
    Bookmarks bookmarks;
    StartViewController view(bookmarks);
    view.resize(700, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    for (QToolButton* button : { view.btnFirstBookmark, view.btnSecondBookmark, view.btnThirdBookmark }) {
        SCOPED_TRACE(button->objectName().toStdString());
        // The brightest pixel of the site's colour inside the icon: the held image is a shade darker.
        const QRect icon(button->rect().center().x() - 20, 8, 40, 40);
        // Takes the highest value among pixels with saturation above 150 of 255, so the greys of
        // background and label are ignored; returns 0 when no such pixel exists.
        const auto brightest = [&] {
            const QImage image = rendered(*button);
            int best = 0;
            for (int y = icon.top(); y <= icon.bottom(); ++y) {
                for (int x = icon.left(); x <= icon.right(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (c.saturation() > 150)
                        best = std::max(best, c.value());
                }
            }
            return best;
        };
        const int released = brightest();
        // setDown changes only the drawn state, so no click is sent.
        button->setDown(true);
        const int held = brightest();
        button->setDown(false);
        EXPECT_GT(released, 150);
        // held must be at least 26 below released: with released at 200, held may be at most 174.
        EXPECT_LT(held, released - 25);
    }
}

// A single-video view fed a links item with one 1080p, 60 fps mp4 offer of a 45 s clip, under a
// page root.
class OneVideoDrawingTest : public ViewDrawingTest
{
protected:
    void SetUp() override
    {
        // The base SetUp runs first, so the preferences store and services exist before the view
        // is built.
        ViewDrawingTest::SetUp();
        links = DownloadItem::create();
        links->resourceType = DownloadItem::kVideoLinksType;
        // page is initialised at its declaration, before SetUp runs, so the links item always has
        // a parent root.
        links->parent = page;
        links->pageUrl = QStringLiteral("https://www.example.org/watch?v=clip");
        links->pageTitle = QStringLiteral("Clip");
        links->duration = 45;
        auto child = DownloadItem::create();
        child->parent = links;
        child->resourceType = QStringLiteral("mp4");
        child->mimeType = QStringLiteral("video/mp4");
        child->resolution = 1080;
        child->fps = 60;
        child->itag = 299;
        child->totalExpectedBytes = 1000;
        links->linksDownloadingVideos.append(child);
        view = std::make_unique<OneVideoViewController>(OneVideoViewController::Dependencies { &engine, &delegate });
        view->resize(900, 520);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // The item is given only after the window is exposed, so the view is filled on screen.
        view->updateViewInterfaceWithItem(links);
    }
    void TearDown() override
    {
        // The view is destroyed before the base TearDown removes the store and services it may
        // still use.
        view.reset();
        ViewDrawingTest::TearDown();
    }

    DownloadRootItemPtr page = DownloadRootItem::create();
    DownloadItemPtr links;
    std::unique_ptr<OneVideoViewController> view;
};

// The pop-up's face shows the short title Utility derives from the chosen menu entry, while the
// item in its list keeps the full text, and neither carries a tool tip.
TEST_F(OneVideoDrawingTest, PopUpShowsTheShortTitleAndTheMenuTheLongOne)
{
    DSImagePopUpButton* popUp = view->btnFormatResolution;
    // The current item's data is an index into menuEntries, so it must not be negative.
    const int entry = popUp->currentData().toInt();
    ASSERT_GE(entry, 0);
    const QString shortTitle
        = Utility::titleOfButtonFormatResolutionDependingOnMenuItem(view->menuEntries().at(entry)).simplified();
    EXPECT_EQ(popUp->title(), shortTitle);
    EXPECT_NE(popUp->currentText(), shortTitle); // the menu item keeps its full title
    EXPECT_FALSE(popUp->itemData(popUp->currentIndex(), Qt::ToolTipRole).isValid());
    EXPECT_TRUE(popUp->toolTip().isEmpty());
}

TEST_F(OneVideoDrawingTest, DurationIsInTwelvePointsOnItsBadge)
{
    const QFont duration = view->lblVideoDuration->font();
    // Compared with the system font at 12 points built from the view's font, so the test follows
    // the platform's font family.
    EXPECT_DOUBLE_EQ(duration.pointSizeF(), systemFontOfSize(view->font(), 12).pointSizeF());
    EXPECT_FALSE(duration.bold());
    // 45 seconds shows as minutes and two-digit seconds.
    EXPECT_EQ(view->lblVideoDuration->text(), QStringLiteral("0:45"));
}

TEST_F(OneVideoDrawingTest, PreviewCarriesACloseAndAWideShadow)
{
    // Two layers: the first offset 5 px down with 11 and 0.26, the second offset 1 px with 2 and
    // 0.26.
    const QList<PreviewFrame::ShadowLayer> layers = PreviewFrame::shadowLayers();
    ASSERT_EQ(layers.size(), 2);
    EXPECT_EQ(layers.at(0), (PreviewFrame::ShadowLayer { QPointF(0, 5), 11, 0.26 }));
    EXPECT_EQ(layers.at(1), (PreviewFrame::ShadowLayer { QPointF(0, 1), 2, 0.26 }));

    PreviewFrame* frame = view->viewUnderImage;
    const QRect preview = frame->previewRect();
    // The frame must leave 8 px at each side, 6 above and 14 below the preview, so both shadows
    // are drawn inside the frame.
    ASSERT_TRUE(frame->rect().contains(preview.adjusted(-8, -6, 8, 14)));
    const QImage image = rendered(*frame);
    const int x = preview.center().x();
    // Darkness of a pixel in the preview's centre column: 0 for the white background, 255 for
    // black.
    const auto darkness = [&](int y) { return 255 - image.pixelColor(x, y).value(); };
    // Right under the edge both layers fall; further down only the wide one; beyond it nothing.
    const int close = darkness(preview.bottom() + 1);
    const int wide = darkness(preview.bottom() + 10);
    // 1 px below the edge both layers fall, 10 px below only the wide one, so the first must be
    // more than 10 darker.
    EXPECT_GT(close, wide + 10);
    EXPECT_GT(wide, 3);
    EXPECT_LE(darkness(frame->height() - 1), wide);
    // The shadow also reaches 2 px left of the preview, not only below it.
    EXPECT_GT(255 - image.pixelColor(preview.left() - 2, preview.center().y()).value(), 0);
}

TEST_F(OneVideoDrawingTest, DisabledDownloadButtonHasADarkVariant)
{
    // The false argument gives the button the state the rest of the test samples.
    view->applyButtonTitle(text("btnTitleDownloading"), false);
    DSImageButton* button = view->btnDownload;
    const auto middle = [&] {
        const QImage image = rendered(*button);
        // Samples the lightness in the horizontal middle, 4 px above the bottom edge.
        return image.pixelColor(image.width() / 2, image.height() - 4).lightnessF();
    };
    EXPECT_GT(middle(), 0.6);
    // The same button on the dark palette must draw a dark image instead: below 0.35 where it was
    // above 0.6.
    view->setPalette(darkPalette());
    EXPECT_LT(middle(), 0.35);
}

TEST_F(OneVideoDrawingTest, FormatPopUpAndDownloadButtonShowAFocusRing)
{
    // Focus only reaches widgets of the active window, so the test waits for activation before
    // setting it.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->btnFormatResolution->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(view->btnFormatResolution->showsFocusRing());
    // Tab must move focus from the pop-up to the Download button, and the ring must move with it.
    QTest::keyClick(view->btnFormatResolution, Qt::Key_Tab);
    ASSERT_TRUE(view->btnDownload->hasFocus());
    EXPECT_TRUE(view->btnDownload->showsFocusRing());
    EXPECT_FALSE(view->btnFormatResolution->showsFocusRing());

    // The advanced-mode link looks like a link.
    ASSERT_TRUE(view->btnAdvancedMode->attributedTitle().has_value());
    EXPECT_EQ(view->btnAdvancedMode->attributedTitle()->underlineStyle(), QTextCharFormat::SingleUnderline);
    // Unlike Clear List, only the underline and palette following are checked, not the colour.
    EXPECT_TRUE(view->btnAdvancedMode->followsLinkColor());
}

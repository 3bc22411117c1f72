/*
 * Drives small widgets with Qt Test input, sent events and grabbed pixels: the search field's
 * cancel button and its two notifications, the progress bar's fill and rounded clip, right-click
 * selection in the table, a progress indicator that lets clicks through, select-all on focus in
 * the text field, and the colour of the horizontal line. SearchNotices observes the default
 * notification center from its construction to its destruction, so each search test counts only
 * what is posted while its own instance lives.
 */
#include "controls/ColoredHorizontalLine.h"
#include "controls/NoHitProgressIndicator.h"
#include "controls/OffsetTextField.h"
#include "controls/ProgressBarView.h"
#include "controls/RWBasicTableView.h"
#include "controls/RWSearchField.h"
#include "platform/NotificationCenter.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QStandardItemModel>
#include <QTest>

using namespace rw;

namespace {

// Counts the two notifications of the search field for as long as it lives.
struct SearchNotices
{
    // Bumped by observer lambdas that capture this, so the counts land in this object only while
    // it stays where it was constructed.
    int clear = 0;
    int hide = 0;
    SearchNotices()
    {
        // Both observers are registered under this, which is also the key the destructor removes
        // them by.
        auto& center = NotificationCenter::defaultCenter();
        center.addObserver(this, RWSearchField::ClearNotification, nullptr, [this](const Notification&) { ++clear; });
        center.addObserver(this, RWSearchField::HideNotification, nullptr, [this](const Notification&) { ++hide; });
    }
    // Removing by this drops both observers at once, so no lambda is left holding a dangling this
    // when the test scope ends.
    ~SearchNotices() { NotificationCenter::defaultCenter().removeObserver(this); }
};

} // namespace

TEST(RWSearchField, EmptyFieldCancelHidesAndElsewhereDoesNothing)
{
    // Declared before the field, so the field is destroyed first and the observers still exist
    // while it is torn down.
    SearchNotices notices;
    RWSearchField field;
    field.resize(200, 26);
    field.show();
    // Taken after resize and show, so the point matches the laid-out 200-pixel field.
    const QPoint cancel = field.cancelButtonRect().center();

    // The press alone lights the cancel button; the release over it clears the light and, with the
    // field empty, posts Hide once.
    QTest::mousePress(&field, Qt::LeftButton, {}, cancel);
    EXPECT_TRUE(field.isCancelHighlighted());
    QTest::mouseRelease(&field, Qt::LeftButton, {}, cancel);
    EXPECT_FALSE(field.isCancelHighlighted());
    EXPECT_EQ(notices.hide, 1);

    // A press on the cancel button released elsewhere does nothing and clears the highlight.
    QTest::mousePress(&field, Qt::LeftButton, {}, cancel);
    // Dragging off the button while still pressed drops the highlight before any release.
    QTest::mouseMove(&field, QPoint(60, 13));
    EXPECT_FALSE(field.isCancelHighlighted());
    QTest::mouseRelease(&field, Qt::LeftButton, {}, QPoint(60, 13));
    EXPECT_EQ(notices.hide, 1);

    // A click in the text area of an empty field neither posts nor lights the cancel button.
    QTest::mousePress(&field, Qt::LeftButton, {}, QPoint(60, 13));
    EXPECT_FALSE(field.isCancelHighlighted());
    QTest::mouseRelease(&field, Qt::LeftButton, {}, QPoint(60, 13));
    // Both counts unchanged: a click in the text area posts neither notification.
    EXPECT_EQ(notices.hide, 1);
    EXPECT_EQ(notices.clear, 0);
}

TEST(RWSearchField, CancelClearsTextAndAnnouncesItOnce)
{
    SearchNotices notices;
    RWSearchField field;
    field.resize(200, 26);
    field.show();
    // With text present, a plain click in the text area posts nothing.
    field.setText("cats");
    QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(60, 13));
    EXPECT_EQ(notices.clear, 0);
    // Cancel on a non-empty field empties it and posts Clear, not Hide.
    QTest::mouseClick(&field, Qt::LeftButton, {}, field.cancelButtonRect().center());
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_EQ(notices.clear, 1);
    EXPECT_EQ(notices.hide, 0);
}

TEST(ProgressBarView, FillsItsWidthWithinRoundedBounds)
{
    ProgressBarView bar;
    bar.resize(100, 10);
    // Reads one pixel of a grabbed image.
    const auto at = [](const QImage& image, int x, int y) { return image.pixelColor(x, y); };

    // Width 0 draws nothing.
    QImage image = bar.grab().toImage();
    // Transparent at the centre: nothing is filled while the width is 0.
    EXPECT_EQ(at(image, 50, 5).alpha(), 0);

    // A 40-pixel fill on a 100-pixel bar: x 20 lies inside it, x 60 outside.
    bar.setRectWidth(40);
    image = bar.grab().toImage();
    EXPECT_EQ(at(image, 20, 5), ProgressBarView::kDefaultColor);
    EXPECT_EQ(at(image, 60, 5).alpha(), 0);
    EXPECT_EQ(bar.rectColor(), ProgressBarView::kDefaultColor);

    // A width past the bounds is clipped to the rounded corners.
    bar.setRectWidth(500);
    // Radius 5 on a 10-pixel-high bar rounds both ends fully, so the corner pixels (0,0) and
    // (99,9) stay transparent while x 95 is filled even though 500 exceeds the width.
    bar.setCornerRidius(5);
    bar.setRectColor(QColor(Qt::blue));
    image = bar.grab().toImage();
    EXPECT_EQ(at(image, 95, 5), QColor(Qt::blue));
    EXPECT_EQ(at(image, 0, 0).alpha(), 0);
    EXPECT_EQ(at(image, 99, 9).alpha(), 0);
}

TEST(RWBasicTableView, RightClickSelectsTheRowAndAsksForItsMenu)
{
    // Three rows in a 300-high view; the test relies on y 280 lying below the last row.
    QStandardItemModel model(3, 1);
    RWBasicTableView table;
    table.setModel(&model);
    table.resize(200, 300);
    table.show();
    QList<int> asked;
    QMenu menu;
    // Records each row asked for and hands back the same menu every time.
    table.setContextualMenuProvider([&](RWBasicTableView*, int row) {
        asked.append(row);
        return &menu;
    });
    table.selectRow(0);

    // Sends a mouse-reason context menu event straight to the viewport, its global position mapped
    // from the viewport point, then hides the menu in case the table showed it.
    const auto rightClick = [&](int y) {
        const QPoint inViewport(20, y);
        QContextMenuEvent event(QContextMenuEvent::Mouse, inViewport, table.viewport()->mapToGlobal(inViewport));
        QApplication::sendEvent(table.viewport(), &event);
        menu.hide();
    };
    // Two pixels below row 2's top edge, so the point falls inside row 2.
    rightClick(table.rowViewportPosition(2) + 2);
    EXPECT_EQ(table.selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(table.selectionModel()->selectedRows().first().row(), 2);

    // Below the last row: the selection stays and the provider is asked with -1.
    rightClick(280);
    // The provider saw row 2 and then -1 for the empty area.
    EXPECT_EQ(asked, QList<int>({ 2, -1 }));
    EXPECT_EQ(table.selectionModel()->selectedRows().first().row(), 2);
}

TEST(NoHitProgressIndicator, ClicksGoToTheWidgetBehind)
{
    QWidget window;
    window.resize(100, 40);
    QWidget behind(&window);
    behind.setGeometry(0, 0, 100, 40);
    // The indicator covers the top half of the widget behind it, yet childAt at (50,10) returns
    // the widget behind.
    NoHitProgressIndicator indicator(&window);
    indicator.setGeometry(0, 0, 100, 20);
    window.show();
    EXPECT_EQ(window.childAt(QPoint(50, 10)), &behind);
}

TEST(OffsetTextField, TakingTheFocusSelectsTheWholeText)
{
    QWidget window;
    QLineEdit before(&window);
    OffsetTextField field(&window);
    field.setGeometry(0, 40, 300, 26);
    field.setText("https://example.org/watch");
    window.show();
    window.activateWindow();
    // The focus starts in the line edit, so the click below is a real focus change.
    before.setFocus();

    QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(100, 13));
    // Polled rather than checked at once, so a selection made after the click event still passes.
    EXPECT_TRUE(rw::test::waitUntil([&] { return field.selectedText() == field.text(); }));

    // Second route: deselect, then Tab from the line edit moves the focus into the field.
    before.setFocus();
    field.deselect();
    QTest::keyClick(&before, Qt::Key_Tab);
    EXPECT_TRUE(field.hasFocus());
    EXPECT_TRUE(rw::test::waitUntil([&] { return field.selectedText() == field.text(); }));
    // 22 + 256 = 278, leaving 22 pixels on the right of the 300-wide field.
    EXPECT_EQ(field.textArea(), QRect(22, 0, 256, 26));
}

TEST(ColoredHorizontalLine, DrawsAcrossItsWholeWidth)
{
    ColoredHorizontalLine line;
    line.resize(120, 1);
    const QImage image = line.grab().toImage();
    const QColor grid = line.palette().color(QPalette::Mid);
    // Compares rgb only, so alpha is ignored; both ends, x 0 and 119, show that the line spans the
    // full 120 pixels.
    EXPECT_EQ(image.pixelColor(0, 0).rgb(), grid.rgb());
    EXPECT_EQ(image.pixelColor(119, 0).rgb(), grid.rgb());
}

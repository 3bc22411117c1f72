#include "controls/ScopeBarLayout.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace rw;

namespace {

ScopeBarGroupMeasure group(QList<int> widths, bool separator = false, int label = -1, int popUp = 90)
{
    ScopeBarGroupMeasure measure;
    measure.buttonWidths = std::move(widths);
    measure.showsSeparator = separator;
    measure.labelWidth = label;
    measure.popUpWidth = popUp;
    return measure;
}

ScopeBarLayoutInput barOf(int width, QList<ScopeBarGroupMeasure> groups)
{
    ScopeBarLayoutInput input;
    input.bounds = QRect(0, 0, width, 25);
    input.groups = std::move(groups);
    input.overflowSize = QSize(34, 22);
    return input;
}

int sum(const QList<int>& values)
{
    return std::accumulate(values.begin(), values.end(), 0);
}

// Two groups: A (3 buttons of 100, min 70 each) and B (separator, 2 buttons of 80, min 70 each).
QList<ScopeBarGroupMeasure> twoGroups()
{
    return { group({ 100, 100, 100 }), group({ 80, 80 }, true) };
}

} // namespace

TEST(ScopeBarLayout, MeasuresHeaderMaximumAndMinimum)
{
    const ScopeBarSpacing spacing;
    // label 40 + 1 + 10, separator 1 + 10
    EXPECT_EQ(measureScopeBarGroup(group({ 100, 50 }, true, 40), 0, spacing),
        (ScopeBarGroupWidths { 62, 62 + 100 + 5 + 50, 62 + 70 + 5 + 50 }));
    // The last object in the overflow menu no longer counts.
    EXPECT_EQ(measureScopeBarGroup(group({ 100, 50 }), 1, spacing), (ScopeBarGroupWidths { 0, 100, 70 }));
    // Fully peeled, or without objects: nothing.
    EXPECT_EQ(measureScopeBarGroup(group({ 100, 50 }, true), 2, spacing), (ScopeBarGroupWidths { 11, 0, 0 }));
    EXPECT_EQ(measureScopeBarGroup(group({}), 0, spacing), (ScopeBarGroupWidths { 0, 0, 0 }));
    auto collapsed = group({ 100, 50 }, true, -1, 120);
    collapsed.collapsed = true;
    EXPECT_EQ(measureScopeBarGroup(collapsed, 0, spacing), (ScopeBarGroupWidths { 11, 131, 81 }));
}

TEST(ScopeBarLayout, ShrinksInProportionAndNeverBelowTheMinimum)
{
    struct Case
    {
        const char* what;
        QList<int> maxima, minima;
        int target;
        ShareRounding rounding;
        QList<int> expected;
    };
    const QList<Case> cases = {
        { "fits", { 100, 80 }, { 70, 70 }, 200, ShareRounding::Nearest, { 100, 80 } },
        { "proportional, last takes the rest", { 100, 80 }, { 70, 70 }, 160, ShareRounding::Nearest, { 85, 75 } },
        { "rounded down", { 100, 100, 100 }, { 70, 70, 70 }, 290, ShareRounding::Down, { 97, 97, 96 } },
        { "zero range gives no share", { 70, 70 }, { 70, 70 }, 100, ShareRounding::Nearest, { 70, 70 } },
        { "below the minimums stops at them", { 100, 80 }, { 70, 70 }, 50, ShareRounding::Nearest, { 70, 70 } },
        // The last can give 1 but the rest is 4: the ones before it give the difference.
        { "last cannot take the rest", { 73, 73, 73, 70 }, { 70, 70, 70, 70 }, 284, ShareRounding::Down,
            { 72, 72, 70, 70 } },
        { "narrow button never shrinks", { 40, 100 }, { 40, 70 }, 120, ShareRounding::Down, { 40, 80 } },
    };
    for (const Case& c : cases) {
        const QList<int> widths = shrinkWidths(c.maxima, c.minima, c.target, c.rounding);
        EXPECT_EQ(widths, c.expected) << c.what;
        for (int i = 0; i < widths.size(); ++i)
            EXPECT_GE(widths[i], c.minima[i]) << c.what;
    }
}

TEST(ScopeBarLayout, BarWideEnoughGivesMaximumWidthsFromTheMargin)
{
    const auto result = layoutScopeBar(barOf(800, twoGroups()));
    ASSERT_EQ(result.frames.size(), 2);
    EXPECT_EQ(result.frames[0], QRect(11, 0, 310, 25));
    EXPECT_EQ(result.frames[1], QRect(11 + 310 + 11, 0, 11 + 165, 25));
    EXPECT_TRUE(result.overflowRect.isNull());
    EXPECT_EQ(result.collapsed, QList<bool>({ false, false }));
}

TEST(ScopeBarLayout, SlightlyTooNarrowShrinksToExactlyTheAvailableWidth)
{
    // Available: 480 - 22 - 11 = 447; maxima 310 + 176 = 486, minima 220 + 156 = 376.
    const auto result = layoutScopeBar(barOf(480, twoGroups()));
    EXPECT_EQ(result.frames[0].width() + result.frames[1].width(), 447);
    // Deficit 39 over a range of 110: A gives round(90 / 110 * 39) = 32, B the remaining 7.
    EXPECT_EQ(result.frames[0].width(), 278);
    EXPECT_EQ(result.frames[1].left(), 11 + 278 + 11);
    EXPECT_TRUE(result.overflow.isEmpty());
}

TEST(ScopeBarLayout, CollapsesFromTheRightPassingOverVetoedGroups)
{
    // Three groups whose minimums do not fit: the right one refuses, so the middle one collapses.
    QList<ScopeBarGroupMeasure> groups = { group({ 100, 100 }), group({ 100, 100 }, true), group({ 100, 100 }, true) };
    ScopeBarLayoutHooks hooks;
    QList<int> asked;
    hooks.mayCollapse = [&](int i) {
        asked.append(i);
        return i != 2;
    };
    // minimums 145 + 156 + 156 = 457; available 480 - 22 - 22 = 436; collapsing the middle one saves 145 - 81.
    const auto result = layoutScopeBar(barOf(480, groups), hooks);
    EXPECT_EQ(result.collapsed, QList<bool>({ false, true, false }));
    EXPECT_EQ(asked, QList<int>({ 2, 1 }));
    EXPECT_TRUE(result.overflow.isEmpty());
}

TEST(ScopeBarLayout, OverflowTakesButtonsFromTheRightInLeftToRightOrder)
{
    ScopeBarLayoutHooks refuse;
    refuse.mayCollapse = [](int) { return false; };
    const auto result = layoutScopeBar(barOf(260, twoGroups()), refuse);
    // The whole of group 1 and the last of group 0 leave, separated by a separator.
    const QList<ScopeBarOverflowEntry> expected = { { 0, 2 }, { -1, -1 }, { 1, 0 }, { 1, 1 } };
    EXPECT_EQ(result.overflow, expected);
    EXPECT_EQ(result.peeled, QList<int>({ 1, 2 }));
    ASSERT_FALSE(result.overflowRect.isNull());
    EXPECT_EQ(result.overflowRect, QRect(260 - 11 - 34, 1, 34, 22));
    // Nothing overlaps the overflow pull-down, and no group is narrower than its minimum.
    for (int i = 0; i < result.frames.size(); ++i) {
        if (result.frames[i].width() > 0) {
            EXPECT_LE(result.frames[i].left() + result.frames[i].width() + 5, result.overflowRect.left()) << i;
        }
        EXPECT_GE(result.frames[i].width(), result.widths[i].minimum) << i;
    }
}

TEST(ScopeBarLayout, CollapsedGroupGoesIntoTheOverflowWhole)
{
    ScopeBarLayoutHooks hooks;
    hooks.mayCollapse = [](int i) { return i == 1; };
    QList<ScopeBarGroupMeasure> groups = { group({ 100, 100 }), group({ 80, 80, 80 }, true, -1, 120) };
    const auto result = layoutScopeBar(barOf(220, groups), hooks);
    EXPECT_EQ(result.collapsed, QList<bool>({ false, true }));
    const QList<ScopeBarOverflowEntry> expected = { { 1, 0 }, { 1, 1 }, { 1, 2 } };
    EXPECT_EQ(result.overflow, expected);
}

TEST(ScopeBarLayout, WideningBringsEverythingBack)
{
    auto narrow = barOf(150, twoGroups());
    const auto first = layoutScopeBar(narrow);
    ASSERT_FALSE(first.overflow.isEmpty());
    auto wide = barOf(800, twoGroups());
    for (int i = 0; i < wide.groups.size(); ++i)
        wide.groups[i].collapsed = first.collapsed[i];
    const auto second = layoutScopeBar(wide);
    EXPECT_TRUE(second.overflow.isEmpty());
    EXPECT_TRUE(second.overflowRect.isNull());
    EXPECT_EQ(second.collapsed, QList<bool>({ false, false }));
    EXPECT_EQ(second.peeled, QList<int>({ 0, 0 }));
}

TEST(ScopeBarLayout, WithoutAutoResizingGroupsKeepTheirMaximumWidths)
{
    auto input = barOf(150, twoGroups());
    input.autoResizesGroups = false;
    const auto result = layoutScopeBar(input);
    EXPECT_EQ(result.frames[0].width(), 310);
    EXPECT_EQ(result.frames[1].width(), 176);
    EXPECT_TRUE(result.overflow.isEmpty());
    EXPECT_EQ(result.collapsed, QList<bool>({ false, false }));
}

TEST(ScopeBarLayout, AccessoryViewSitsAtTheRightEnd)
{
    auto input = barOf(800, twoGroups());
    input.accessorySize = QSize(100, 19);
    const auto result = layoutScopeBar(input);
    EXPECT_EQ(result.accessoryFrame, QRect(800 - 11 - 100, 3, 100, 19));
}

TEST(ScopeBarLayout, PlacesSeparatorLabelAndCentresAGroupThatFits)
{
    const ScopeBarSpacing spacing;
    const auto measure = group({ 60, 40 }, true, 30);
    const auto widths = measureScopeBarGroup(measure, 0, spacing);
    const QRect frame(100, 0, widths.maximum + 20, 25);
    const auto rects = placeScopeBarGroup(frame, measure, widths, 0, QSize(30, 15), 21, spacing);
    EXPECT_EQ(rects.separator, QRect(100, 5, 1, 15));
    // Label: 31 wide, 15 high, one pixel above the centre.
    EXPECT_EQ(rects.label, QRect(111, 4, 31, 15));
    // Buttons 22 high (odd heights grow by one), centred in the 20 spare pixels of their own area.
    EXPECT_EQ(rects.buttons, QRect(152, 1, 125, 22));
    ASSERT_EQ(rects.buttonRects.size(), 2);
    EXPECT_EQ(rects.buttonRects[0], QRect(162, 1, 60, 22));
    EXPECT_EQ(rects.buttonRects[1], QRect(227, 1, 40, 22));
}

TEST(ScopeBarLayout, ShrunkButtonsStayInsideTheirAreaAboveTheirMinimum)
{
    const ScopeBarSpacing spacing;
    const auto measure = group({ 100, 100, 40 });
    const auto widths = measureScopeBarGroup(measure, 0, spacing); // 250, min 190
    const QRect frame(0, 0, 210, 25);
    const auto rects = placeScopeBarGroup(frame, measure, widths, 0, QSize(), 20, spacing);
    ASSERT_EQ(rects.buttonRects.size(), 3);
    QList<int> placed;
    for (const QRect& r : rects.buttonRects)
        placed.append(r.width());
    EXPECT_EQ(sum(placed) + 10, 210);
    EXPECT_GE(placed[0], 70);
    EXPECT_GE(placed[1], 70);
    EXPECT_EQ(placed[2], 40);
    EXPECT_EQ(rects.buttonRects[2].left() + rects.buttonRects[2].width(), 210);
}

// A group at its natural width has its buttons centred in the whole bar, not at its left end, as far as its own
// label, its neighbours and the accessory view let them go; the frame reaches to them so they answer the pointer.
TEST(ScopeBarLayout, ButtonsOfAGroupThatFitsAreCentredInTheBar)
{
    struct Case
    {
        const char* what;
        int width;
        QList<ScopeBarGroupMeasure> groups;
        int accessoryWidth;
        QList<int> buttonsLeft;
    };
    const QList<Case> cases = {
        // Run 4 x 60 + 3 x 5 = 255; (800 - 255 - 5) / 2.
        { "one group", 800, { group({ 60, 60, 60, 60 }) }, 0, { 270 } },
        // Label 40 (header 51): the run of 125 centres at (400 - 130) / 2, clear of the label.
        { "beside its label", 400, { group({ 60, 60 }, false, 40) }, 0, { 135 } },
        { "never over its label", 400, { group({ 60, 60 }, false, 200) }, 0, { 11 + 211 } },
        // Group 0 has group 1 right beside it; group 1 (run 165) centres in the bar, clear of group 0.
        { "two groups, wide", 1400, twoGroups(), 0, { 11, 615 } },
        { "two groups, the second kept clear of the first", 800, twoGroups(), 0, { 11, 11 + 310 + 11 + 11 } },
        // The accessory (300 + 11) ends the room at 478: the run stops there.
        { "before the accessory", 800, { group({ 60, 60, 60, 60 }) }, 300, { 478 - 255 } },
        { "shrunk groups are not moved", 480, twoGroups(), 0, { -1, -1 } },
    };
    const ScopeBarSpacing spacing;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto input = barOf(c.width, c.groups);
        if (c.accessoryWidth > 0)
            input.accessorySize = QSize(c.accessoryWidth, 19);
        const auto result = layoutScopeBar(input);
        EXPECT_EQ(result.buttonsLeft, c.buttonsLeft);
        for (int i = 0; i < c.groups.size(); ++i) {
            if (c.buttonsLeft[i] < 0)
                continue;
            const auto rects = placeScopeBarGroup(result.frames[i], input.groups[i], result.widths[i], 0,
                QSize(std::max(0, input.groups[i].labelWidth), 15), 20, spacing, result.buttonsLeft[i]);
            ASSERT_FALSE(rects.buttonRects.isEmpty());
            EXPECT_EQ(rects.buttonRects.first().left(), c.buttonsLeft[i]);
            EXPECT_EQ(rects.buttonRects.last().right(),
                c.buttonsLeft[i] + result.widths[i].maximum - result.widths[i].header - 1);
            EXPECT_TRUE(result.frames[i].contains(rects.buttonRects.last().topRight())) << "the frame reaches them";
            if (input.groups[i].labelWidth >= 0) {
                EXPECT_LE(rects.label.right(), c.buttonsLeft[i]);
                EXPECT_EQ(rects.label.left(), result.frames[i].left()) << "the label keeps its place";
            }
            if (i + 1 < c.groups.size()) {
                EXPECT_LT(rects.buttonRects.last().right(), result.frames[i + 1].left());
            }
        }
    }
}

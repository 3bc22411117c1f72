#pragma once

#include <QList>
#include <QRect>
#include <QSize>

#include <functional>

namespace rw {

// The arithmetic of the scope bar, kept apart from the widget so it can be checked with made-up widths.
// Every width is a whole number of pixels; nothing here goes below zero or below a minimum.

struct ScopeBarSpacing
{
    int barMargin = 11; // at the left and right ends of the bar
    int groupSpacing = 11; // between two groups
    int accessorySpacing = 11; // between the accessory view and the groups
    int overflowGap = 5; // between the groups and the overflow pull-down
    int intercellSpacing = 5; // between two buttons of a group
    int minimumButtonWidth = 70;
    int minimumPopUpWidth = 70;
};

// A separator is a 1-pixel line followed by 10 pixels of space; a label is followed by 10 pixels as well.
constexpr int kScopeBarSeparatorWidth = 1;
constexpr int kScopeBarHeaderGap = 10;

// What the widget measured of one group.
struct ScopeBarGroupMeasure
{
    bool showsSeparator = false;
    int labelWidth = -1; // width of the label text; negative when no label is shown
    QList<int> buttonWidths; // natural width of the button of every object, in object order
    int popUpWidth = 0; // natural width of the group's collapsed pop-up
    bool collapsed = false;
};

struct ScopeBarGroupWidths
{
    int header = 0;
    int maximum = 0;
    int minimum = 0;
    bool operator==(const ScopeBarGroupWidths&) const = default;
};

int scopeBarHeaderWidth(const ScopeBarGroupMeasure& group);

// Header, wanted and smallest width of a group whose last `peeled` objects are in the overflow menu.
ScopeBarGroupWidths measureScopeBarGroup(const ScopeBarGroupMeasure& group, int peeled, const ScopeBarSpacing& spacing);

enum class ShareRounding { Down, Nearest };

// Shrinks every width from its maximum towards its minimum so that they add up to `target`, each giving up a share
// in proportion to how much it can give. The last one takes the rest; when that would take it below its minimum,
// the ones before it give the difference. A zero range gives every share 0; widths never go below their minimum, so
// a target below the sum of minimums leaves the minimums.
QList<int> shrinkWidths(const QList<int>& maxima, const QList<int>& minima, int target, ShareRounding rounding);

// Where the parts of one group go inside the frame the bar gave it.
struct ScopeBarGroupRects
{
    QRect separator;
    QRect label;
    QRect buttons; // what is left for the buttons (or the collapsed pop-up)
    QList<QRect> buttonRects; // one per visible object; empty for a collapsed group
};

// `buttonsLeft`: where the buttons of a group that fits start (the layout pass's choice); -1 centres them in
// what the frame leaves for them.
ScopeBarGroupRects placeScopeBarGroup(const QRect& frame, const ScopeBarGroupMeasure& group,
    const ScopeBarGroupWidths& widths, int peeled, const QSize& labelSize, int buttonHeight,
    const ScopeBarSpacing& spacing, int buttonsLeft = -1);

// One entry of the overflow menu: an object of a group, or a separator between two groups (object -1).
struct ScopeBarOverflowEntry
{
    int group = -1;
    int object = -1;
    bool isSeparator() const { return object < 0; }
    bool operator==(const ScopeBarOverflowEntry&) const = default;
};

struct ScopeBarLayoutInput
{
    QRect bounds;
    QList<ScopeBarGroupMeasure> groups;
    QSize accessorySize; // empty when the bar has no accessory view
    QSize overflowSize;
    bool autoResizesGroups = true;
    ScopeBarSpacing spacing;
};

struct ScopeBarLayoutResult
{
    QList<QRect> frames;
    QList<bool> collapsed;
    QList<int> peeled;
    QList<ScopeBarGroupWidths> widths;
    QRect accessoryFrame;
    QRect overflowRect; // null while nothing overflows
    QList<ScopeBarOverflowEntry> overflow; // left to right
    // Where the buttons of a group at its natural width start: centred in the bar as far as the group's own
    // header, its neighbours, the accessory view and the overflow pull-down let them go (the frame then reaches
    // to them). -1 for a group that is shrunk, collapsed or wholly in the overflow menu.
    QList<int> buttonsLeft;
};

// The layout pass. `mayCollapse`/`mayExpand` ask (the bar's delegate) whether a group may change its form; missing
// hooks allow everything. The input's `collapsed` flags are the groups' current forms; the result holds the new ones.
struct ScopeBarLayoutHooks
{
    std::function<bool(int group)> mayCollapse;
    std::function<bool(int group)> mayExpand;
};

ScopeBarLayoutResult layoutScopeBar(const ScopeBarLayoutInput& input, const ScopeBarLayoutHooks& hooks = {});

} // namespace rw

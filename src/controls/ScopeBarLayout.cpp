/*
 * Computes the scope bar's geometry from measured widths alone. layoutScopeBar first expands the
 * groups the hooks allow and measures each group with measureScopeBarGroup. It then collapses
 * groups from the right, and then peels objects into the overflow menu, until the groups' minimums
 * fit. shrinkWidths splits the room that is left among the groups, and a last pass moves the
 * buttons of each group at its natural width towards the bar's centre. placeScopeBarGroup places
 * the separator, label and buttons of one group inside a frame, using the frame, peeled count and
 * buttonsLeft that the layout pass produced.
 */
#include "controls/ScopeBarLayout.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace rw {

namespace {

// Gives the objects still on the bar; peeled is clamped to 0..size, so 4 buttons with 6 peeled
// leave 0, and with -1 peeled leave 4.
int visibleCount(const ScopeBarGroupMeasure& group, int peeled)
{
    return std::max(0, int(group.buttonWidths.size()) - std::clamp(peeled, 0, int(group.buttonWidths.size())));
}

bool isFullyPeeled(const ScopeBarGroupMeasure& group, int peeled)
{
    return visibleCount(group, peeled) == 0;
}

int sumOf(const QList<int>& values)
{
    return std::accumulate(values.begin(), values.end(), 0);
}

} // namespace

// The label takes its text width plus one pixel and a gap, and the separator takes its line and a
// gap: a label 40 wide behind a separator gives 51 + 11 = 62.
int scopeBarHeaderWidth(const ScopeBarGroupMeasure& group)
{
    int header = 0;
    if (group.labelWidth >= 0)
        header += group.labelWidth + 1 + kScopeBarHeaderGap;
    if (group.showsSeparator)
        header += kScopeBarSeparatorWidth + kScopeBarHeaderGap;
    return header;
}

ScopeBarGroupWidths measureScopeBarGroup(const ScopeBarGroupMeasure& group, int peeled, const ScopeBarSpacing& spacing)
{
    ScopeBarGroupWidths widths;
    widths.header = scopeBarHeaderWidth(group);
    const int visible = visibleCount(group, peeled);
    // A group wholly in the overflow menu reports zero for both its maximum and its minimum, but
    // it still reports its header.
    if (visible == 0)
        return widths;
    // A collapsed group is one pop-up: at most its natural width, and at least that width capped
    // by minimumPopUpWidth.
    if (group.collapsed) {
        widths.maximum = widths.header + std::max(0, group.popUpWidth);
        widths.minimum = widths.header + std::clamp(group.popUpWidth, 0, spacing.minimumPopUpWidth);
        return widths;
    }
    int run = 0;
    int smallest = 0;
    // Each button adds its width and one spacing, and the last spacing is taken off afterwards.
    // Buttons 90 and 50 with spacing 5 and minimum 70 give a maximum of header + 145 and a minimum
    // of header + 125, since only the 90 can shrink (to 70).
    for (int i = 0; i < visible; ++i) {
        const int natural = std::max(0, group.buttonWidths[i]);
        run += natural + spacing.intercellSpacing;
        smallest += std::min(natural, spacing.minimumButtonWidth) + spacing.intercellSpacing;
    }
    widths.maximum = widths.header + run - spacing.intercellSpacing;
    widths.minimum = widths.header + smallest - spacing.intercellSpacing;
    return widths;
}

QList<int> shrinkWidths(const QList<int>& maxima, const QList<int>& minima, int target, ShareRounding rounding)
{
    // Starts from the maxima and returns them unchanged when the list is empty, when the target is
    // already met, or when no width can give anything.
    QList<int> widths = maxima;
    const qint64 total = sumOf(maxima);
    const qint64 range = total - sumOf(minima);
    if (maxima.isEmpty() || total <= target || range <= 0)
        return widths;
    // Never shrink past the minimums: what is still missing then is the caller's to handle (by peeling).
    const qint64 deficit = std::min<qint64>(total - std::max(target, 0), range);
    qint64 remaining = deficit;
    const int last = int(maxima.size()) - 1;
    for (int i = 0; i <= last; ++i) {
        const qint64 own = std::max(0, maxima[i] - minima[i]);
        // Each width gives own * deficit / range, rounded down or to nearest and capped by what it
        // can give and what is still owed; the last takes what is owed. With maxima 100 and 80,
        // minima 60 and 60 and target 150, the deficit is 30 over a range of 60: the first gives
        // 20 and becomes 80, the second gives 10 and becomes 70.
        qint64 share = 0;
        if (i == last)
            share = remaining;
        else if (rounding == ShareRounding::Down)
            share = own * deficit / range;
        else
            share = (2 * own * deficit + range) / (2 * range);
        share = std::min({ share, own, remaining });
        remaining -= share;
        widths[i] = maxima[i] - int(share);
    }
    // The last width could not take all of the rest: the ones before it give what they still can.
    for (int i = last - 1; i >= 0 && remaining > 0; --i) {
        // Each earlier width gives at most down to its minimum, working from the right, until
        // nothing is owed.
        const qint64 extra = std::min<qint64>(remaining, widths[i] - minima[i]);
        if (extra > 0) {
            widths[i] -= int(extra);
            remaining -= extra;
        }
    }
    return widths;
}

ScopeBarGroupRects placeScopeBarGroup(const QRect& frame, const ScopeBarGroupMeasure& group,
    const ScopeBarGroupWidths& widths, int peeled, const QSize& labelSize, int buttonHeight,
    const ScopeBarSpacing& spacing, int buttonsLeft)
{
    ScopeBarGroupRects rects;
    // A group without objects gets no rectangles at all.
    if (group.buttonWidths.isEmpty())
        return rects;
    int left = frame.left();
    const int right = frame.left() + frame.width(); // one past the last column
    // Hands out columns from the left, never more than remain, so a frame too narrow for its
    // header gives its parts zero widths instead of running past its right edge.
    const auto takeLeft = [&](int width) {
        const int taken = std::clamp(width, 0, right - left);
        left += taken;
        return taken;
    };
    if (group.showsSeparator) {
        const int inset = qRound(frame.height() * 0.18);
        const int x = left;
        const int width = takeLeft(kScopeBarSeparatorWidth);
        rects.separator = QRect(x, frame.top() + inset, width, std::max(0, frame.height() - 2 * inset));
        // The gap is taken only whole; a frame with less room than the gap gives it nothing.
        if (right - left >= kScopeBarHeaderGap)
            takeLeft(kScopeBarHeaderGap);
    }
    if (group.labelWidth >= 0) {
        const int height = std::min(labelSize.height(), frame.height());
        // One pixel above the centre, so the text lines up with the buttons' titles.
        const int top = frame.top() + (frame.height() - height) / 2 - 1;
        const int x = left;
        const int width = takeLeft(group.labelWidth + 1);
        rects.label = QRect(x, top, width, height);
        if (right - left >= kScopeBarHeaderGap)
            takeLeft(kScopeBarHeaderGap);
    }
    // An odd button height is rounded up to even (21 becomes 22) and then kept within the frame,
    // with the buttons centred vertically in it.
    const int height = std::min(buttonHeight + (buttonHeight % 2), frame.height());
    rects.buttons = QRect(left, frame.top() + (frame.height() - height) / 2, right - left, height);
    // A collapsed group's pop-up uses the whole button area, so no button rectangles are made for
    // it.
    if (group.collapsed)
        return rects;

    const int visible = visibleCount(group, peeled);
    // Only the objects still on the bar are placed; their widths are clamped at zero, and each may
    // shrink to minimumButtonWidth, or to its own width if that is smaller.
    QList<int> natural = group.buttonWidths.mid(0, visible);
    QList<int> minima;
    for (int& width : natural) {
        width = std::max(0, width);
        minima.append(std::min(width, spacing.minimumButtonWidth));
    }
    const int gaps = std::max(0, visible - 1) * spacing.intercellSpacing;
    int x = rects.buttons.left();
    QList<int> placed = natural;
    // When the frame holds the group's full width, the buttons keep their natural widths and
    // buttonsLeft may not start left of the header. When centring, an area 200 wide with buttons
    // 90 and 50 and a spacing of 5 runs 145, so the buttons start 27 pixels in.
    if (frame.width() >= widths.maximum) {
        // A group that fits: where the bar put its buttons, else centred in its own area.
        x = buttonsLeft >= 0 ? std::max(buttonsLeft, x)
                             : x + std::max(0, (rects.buttons.width() - (sumOf(natural) + gaps)) / 2);
    } else {
        // Otherwise the buttons share the area less their gaps, and rounding down leaves the rest
        // to the last button.
        placed = shrinkWidths(natural, minima, rects.buttons.width() - gaps, ShareRounding::Down);
    }
    for (int width : placed) {
        rects.buttonRects.append(QRect(x, rects.buttons.top(), width, rects.buttons.height()));
        x += width + spacing.intercellSpacing;
    }
    return rects;
}

ScopeBarLayoutResult layoutScopeBar(const ScopeBarLayoutInput& input, const ScopeBarLayoutHooks& hooks)
{
    const ScopeBarSpacing& spacing = input.spacing;
    const QRect& bounds = input.bounds;
    // The groups are copied because their collapsed flags change during the pass, and the result
    // reports the new flags.
    QList<ScopeBarGroupMeasure> groups = input.groups;
    const int count = int(groups.size());

    ScopeBarLayoutResult result;
    result.peeled = QList<int>(count, 0);
    // Every collapsed group that the hook allows (or every one, without a hook) is tried expanded
    // first, so a bar that grew gets its buttons back; the collapse loop below folds groups again
    // as needed.
    if (input.autoResizesGroups) {
        for (int i = 0; i < count; ++i) {
            if (groups[i].collapsed && (!hooks.mayExpand || hooks.mayExpand(i)))
                groups[i].collapsed = false;
        }
    }
    // Groups are measured first with nothing peeled; remeasure refreshes a group after its form or
    // peeled count changes.
    for (int i = 0; i < count; ++i)
        result.widths.append(measureScopeBarGroup(groups[i], 0, spacing));
    const auto minimumSum = [&] {
        int sum = 0;
        for (const auto& widths : result.widths)
            sum += widths.minimum;
        return sum;
    };
    const auto remeasure
        = [&](int i) { result.widths[i] = measureScopeBarGroup(groups[i], result.peeled[i], spacing); };

    // The room for the groups is the bar less its two margins and one groupSpacing between each
    // two groups.
    int available = bounds.width() - 2 * spacing.barMargin - std::max(0, count - 1) * spacing.groupSpacing;
    int end = bounds.x() + bounds.width() - spacing.barMargin;
    int reserve = 0;
    // The accessory sits at the right end, centred vertically; end moves left past it and its
    // spacing, so the overflow pull-down goes to its left.
    if (!input.accessorySize.isEmpty()) {
        const QSize size = input.accessorySize;
        result.accessoryFrame = QRect(
            end - size.width(), bounds.y() + (bounds.height() - size.height()) / 2, size.width(), size.height());
        reserve = size.width() + spacing.accessorySpacing;
        available -= reserve;
        end -= reserve;
    }

    if (input.autoResizesGroups) {
        // Collapse from the right; a group the delegate keeps expanded is passed over.
        QList<bool> refused(count, false);
        // Each round collapses the rightmost group that is neither collapsed nor refused. A
        // refusal is remembered, so the hook is asked at most once per group, and the loop ends
        // when nothing is left to collapse.
        while (minimumSum() > available) {
            int chosen = -1;
            for (int i = count - 1; i >= 0 && chosen < 0; --i) {
                if (groups[i].collapsed || refused[i])
                    continue;
                if (hooks.mayCollapse && !hooks.mayCollapse(i))
                    refused[i] = true;
                else
                    chosen = i;
            }
            if (chosen < 0)
                break;
            groups[chosen].collapsed = true;
            remeasure(chosen);
        }

        // If the bar is still too wide with every allowed group collapsed, the overflow pull-down
        // takes room at the right end, and its width and gap come off the room.
        if (minimumSum() > available) {
            const QSize overflow = input.overflowSize;
            const QRect overflowRect(end - overflow.width(), bounds.y() + (bounds.height() - overflow.height()) / 2,
                overflow.width(), overflow.height());
            available -= overflow.width() + spacing.overflowGap;
            if (minimumSum() > available) {
                // Peel objects off from the right end into the overflow menu, keeping them in left-to-right order.
                int target = available;
                for (int i = count - 1; i >= 0 && minimumSum() > target; --i) {
                    QList<ScopeBarOverflowEntry> peeledHere;
                    // An expanded group gives up its last object one at a time, while a collapsed
                    // group gives up all its objects at once. Each step stops as soon as the
                    // minimums fit.
                    while (!isFullyPeeled(groups[i], result.peeled[i])) {
                        const int objects = int(groups[i].buttonWidths.size());
                        if (groups[i].collapsed) {
                            for (int object = 0; object < objects; ++object)
                                peeledHere.append({ i, object });
                            result.peeled[i] = objects;
                        } else {
                            ++result.peeled[i];
                            // Prepending keeps this group's entries in object order, even though
                            // its later objects leave first.
                            peeledHere.prepend({ i, objects - result.peeled[i] });
                        }
                        remeasure(i);
                        if (minimumSum() <= target)
                            break;
                    }
                    // A separator entry goes between this group's entries and those of the groups
                    // to its right, which were peeled earlier.
                    if (!peeledHere.isEmpty()) {
                        if (!result.overflow.isEmpty())
                            peeledHere.append({ -1, -1 });
                        result.overflow = peeledHere + result.overflow;
                    }
                    // A group that left the bar whole no longer needs the space in front of it.
                    if (i > 0 && isFullyPeeled(groups[i], result.peeled[i]))
                        target += spacing.groupSpacing;
                }
                // The room is counted again: only the groups still shown need groupSpacing between
                // them, and the overflow gap counts only while some group still has width.
                int shown = 0;
                for (int i = 0; i < count; ++i)
                    shown += isFullyPeeled(groups[i], result.peeled[i]) ? 0 : 1;
                available = bounds.width() - 2 * spacing.barMargin - reserve
                    - std::max(0, shown - 1) * spacing.groupSpacing - overflow.width();
                if (minimumSum() > 0)
                    available -= spacing.overflowGap;
            }
            // The overflow rectangle is kept only when something was peeled.
            if (!result.overflow.isEmpty())
                result.overflowRect = overflowRect;
        }
    }

    QList<int> maxima;
    QList<int> minima;
    for (const auto& widths : result.widths) {
        maxima.append(widths.maximum);
        minima.append(widths.minimum);
    }
    // Groups shrink towards their minimums with rounding to nearest; without auto-resizing they
    // keep their maxima.
    const QList<int> placed
        = input.autoResizesGroups ? shrinkWidths(maxima, minima, available, ShareRounding::Nearest) : maxima;
    int x = bounds.x() + spacing.barMargin;
    for (int i = 0; i < count; ++i) {
        result.frames.append(QRect(x, bounds.y(), placed[i], bounds.height()));
        // A wholly peeled group of zero width takes no room and no groupSpacing, so its empty
        // frame sits at the next group's left.
        if (placed[i] > 0 || !isFullyPeeled(groups[i], result.peeled[i]))
            x += placed[i] + spacing.groupSpacing;
        result.collapsed.append(groups[i].collapsed);
    }

    // A group at its natural width has its buttons centred in the whole bar, (the bar's width minus the run of
    // its buttons, each with the spacing after it) / 2 from the left; but never over its own separator and label,
    // a group to its right, the accessory view or the overflow pull-down.
    const int roomEnd
        = result.overflowRect.isNull() ? end : std::min(end, result.overflowRect.left() - spacing.overflowGap);
    for (int i = 0; i < count; ++i) {
        result.buttonsLeft.append(-1);
        const int visible = visibleCount(groups[i], result.peeled[i]);
        // Only expanded groups at their natural width with objects on the bar get a buttonsLeft;
        // the rest keep -1.
        if (groups[i].collapsed || visible == 0 || result.frames[i].width() < result.widths[i].maximum)
            continue;
        // run is the buttons with their inner spacing, and they may not start left of the group's
        // header.
        const int run = result.widths[i].maximum - result.widths[i].header;
        const int lowest = result.frames[i].left() + result.widths[i].header;
        int limit = roomEnd;
        // The right limit is the left of the first later group with a width, less groupSpacing, or
        // else the room before the accessory view or overflow pull-down.
        for (int next = i + 1; next < count; ++next) {
            if (result.frames[next].width() > 0) {
                limit = result.frames[next].left() - spacing.groupSpacing;
                break;
            }
        }
        // For a bar at x 0 and 600 wide, with a run of 145 and spacing 5, the centre gives (600 -
        // 150) / 2 = 225. The clamp keeps the start between lowest and limit - run, and the max
        // keeps that range valid when the limit leaves less room than the run.
        const int centred = bounds.x() + (bounds.width() - (run + spacing.intercellSpacing)) / 2;
        const int left = std::clamp(centred, lowest, std::max(lowest, limit - run));
        result.buttonsLeft[i] = left;
        QRect& frame = result.frames[i];
        // The frame grows to cover the moved buttons: with the frame at 11 and a left of 225, its
        // width becomes at least 225 + 145 - 11 = 359.
        frame.setWidth(std::max(frame.width(), left + run - frame.left()));
    }
    return result;
}

} // namespace rw

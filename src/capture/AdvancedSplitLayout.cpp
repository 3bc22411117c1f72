/*
 * Computes the frames of the panes of a split view. resizeSubviews chooses a layout from the pane
 * count (two or three), the orientation and a behaviour, and returns the new rectangles; any other
 * case returns the panes unchanged. paneHeights and framesForStoredPosition use it for two stacked
 * panes, where the lower (resource) pane keeps its wanted height and the upper (web) pane takes
 * the change. constrainedDividerPosition and positionToStore clamp and record the divider. No
 * state is shared: each function depends only on its arguments.
 */
#include "capture/AdvancedSplitLayout.h"

#include <algorithm>
#include <cmath>

namespace rw::AdvancedSplitLayout {

// Three quarters of the height: height 800 gives 600.
double firstPosition(int height)
{
    return 0.25 * height * 3;
}

namespace {

// -1 when no minimum was given for index, so max() and the comparisons below treat it as no
// minimum.
int minimumOf(const SplitGeometry& geometry, int index)
{
    return geometry.minimumExtents.value(index, -1);
}

QList<QRect> twoSideBySide(const SplitGeometry& g, quint32 behaviour)
{
    const int W = g.size.width();
    const int H = g.size.height();
    const int d = g.dividerThickness;
    const int m0 = minimumOf(g, 0);
    const int m1 = minimumOf(g, 1);
    const int e0 = g.subviews[0].width();
    const int e1 = g.subviews[1].width();
    // With any other behaviour both widths and origins are kept and the panes are only stretched
    // to the full height.
    if (behaviour != SecondKeepsItsExtent && behaviour != FirstKeepsItsExtent)
        return { QRect(g.subviews[0].topLeft(), QSize(e0, H)), QRect(g.subviews[1].topLeft(), QSize(e1, H)) };
    int w0 = 0;
    int w1 = 0;
    // The second pane keeps its width and the first takes the rest, at least its minimum. A second
    // pane below its minimum grows to it if the first still fits. Example: W 500, d 1, e1 100, m1
    // 150, no m0: w0 = 399, then 349, and w1 = 150.
    if (behaviour == SecondKeepsItsExtent) {
        w0 = std::max(m0, W - e1 - d);
        if (m1 > e1 && W - m1 - d >= m0)
            w0 = W - m1 - d;
        // The clamp keeps the first pane inside the view even when its minimum is wider than the
        // view.
        w0 = std::clamp(w0, 0, std::max(0, W - d));
        w1 = std::max(0, W - w0 - d);
    } else {
        w1 = std::max(m1, W - e0 - d);
        if (m0 > e0 && W - m0 - d >= m1)
            w1 = W - m0 - d;
        w1 = std::clamp(w1, 0, std::max(0, W - d));
        w0 = std::max(0, W - w1 - d);
    }
    return { QRect(0, 0, w0, H), QRect(w0 + d, 0, w1, H) };
}

QList<QRect> twoStacked(const SplitGeometry& g, quint32 behaviour)
{
    const int W = g.size.width();
    const int H = g.size.height();
    const int d = g.dividerThickness;
    const int m0 = minimumOf(g, 0);
    const int m1 = minimumOf(g, 1);
    const int e0 = g.subviews[0].height();
    const int e1 = g.subviews[1].height();
    if (behaviour != SecondKeepsItsExtent && behaviour != FirstKeepsItsExtent) {
        // The heights are kept and the frames are stacked again from the top.
        const int h0 = std::max(0, e0);
        return { QRect(0, 0, W, h0), QRect(0, h0 + d, W, std::max(0, e1)) };
    }
    int h0 = 0;
    int h1 = 0;
    // The second pane takes what the first leaves, at least its minimum. Example: H 600, d 1, e0
    // 400, m1 50: h1 = 199, h0 = 400.
    if (behaviour == FirstKeepsItsExtent) {
        h1 = std::max(H - e0 - d, m1);
        h1 = std::clamp(h1, 0, std::max(0, H - d));
        h0 = std::max(0, H - h1 - d);
    } else {
        h0 = std::max(H - e1 - d, m0);
        h0 = std::clamp(h0, 0, std::max(0, H - d));
        h1 = std::max(0, H - h0 - d);
    }
    return { QRect(0, 0, W, h0), QRect(0, h0 + d, W, h1) };
}

QList<QRect> threeSideBySide(const SplitGeometry& g)
{
    const int H = g.size.height();
    const int d = g.dividerThickness;
    const int w0 = g.subviews[0].width();
    const int w1 = g.subviews[1].width();
    // The third pane gets what the first two and both dividers leave, never a negative width.
    const int w2 = std::max(0, g.size.width() - w0 - w1 - 2 * d);
    return { QRect(0, 0, w0, H), QRect(w0 + d, 0, w1, H), QRect(w0 + d + w1 + d, 0, w2, H) };
}

QList<QRect> threeStacked(const SplitGeometry& g)
{
    const int W = g.size.width();
    const int d = g.dividerThickness;
    const int panes = g.size.height() - 2 * d;
    const int m0 = std::max(0, minimumOf(g, 0));
    const int m1 = std::max(0, minimumOf(g, 1));
    int h0 = g.subviews[0].height();
    int h2 = g.subviews[2].height();
    // The middle takes the change; at its minimum the first gives the rest, down to its own minimum; past both
    // minimums the last one gives what is still missing.
    int h1 = panes - h0 - h2;
    // Example: panes 300, h0 200, h2 100, m1 50: h1 would be 0, so it becomes 50 and h0 becomes
    // 150.
    if (h1 < m1) {
        h1 = m1;
        h0 = panes - h1 - h2;
        if (h0 < m0) {
            h0 = m0;
            h2 = std::max(0, panes - h0 - h1);
        }
    }
    return { QRect(0, 0, W, h0), QRect(0, h0 + d, W, h1), QRect(0, h0 + d + h1 + d, W, h2) };
}

} // namespace

QList<QRect> resizeSubviews(const SplitGeometry& geometry, quint32 behaviour)
{
    const qsizetype count = geometry.subviews.size();
    // NoLayout, or a count other than two or three, returns the frames as given.
    if (behaviour == NoLayout || (count != 2 && count != 3))
        return geometry.subviews;
    if (count == 2)
        return geometry.sideBySide ? twoSideBySide(geometry, behaviour) : twoStacked(geometry, behaviour);
    if (geometry.sideBySide && behaviour == FirstTwoKeepTheirWidths)
        return threeSideBySide(geometry);
    if (!geometry.sideBySide && behaviour == MiddleTakesTheChange)
        return threeStacked(geometry);
    return geometry.subviews;
}

PaneHeights paneHeights(int height, int dividerThickness, int wantedLower, int lowerMinimum)
{
    // The resource pane keeps the height it wants; the web pane takes the change and keeps its minimum.
    SplitGeometry split;
    split.size = QSize(1, height);
    split.dividerThickness = dividerThickness;
    // The first pane's height is never read under SecondKeepsItsExtent. Only the first pane has a
    // minimum; the second gets -1.
    split.subviews = { QRect(0, 0, 1, 0), QRect(0, 0, 1, wantedLower) };
    split.minimumExtents = { kMinimumPaneExtent };
    const QList<QRect> frames = resizeSubviews(split, SecondKeepsItsExtent);
    const int panes = std::max(0, height - dividerThickness);
    PaneHeights heights;
    // The lower pane gets its wanted height, capped so the upper pane keeps kMinimumPaneExtent.
    // lowerMinimum wins over that cap when they conflict.
    heights.lower = std::max(lowerMinimum, std::min(frames[1].height(), panes - kMinimumPaneExtent));
    heights.upper = std::max(0, panes - heights.lower);
    return heights;
}

PaneFrames framesForStoredPosition(int width, int height, int dividerThickness, double storedPosition)
{
    PaneFrames frames;
    // A position of 0 or less means none was stored, so the first position is used.
    frames.storedPosition = storedPosition > 0 ? storedPosition : firstPosition(height);
    // The divider lies in the upper pane's share: the lower pane is the height below the position.
    const PaneHeights heights = paneHeights(height, dividerThickness, int(std::lround(height - frames.storedPosition)));
    frames.upper = QRect(0, 0, width, heights.upper);
    frames.lower = QRect(0, heights.upper + dividerThickness, width, heights.lower);
    return frames;
}

int constrainedDividerPosition(int proposed, int height, int dividerThickness)
{
    const int lowest = kMinimumPaneExtent;
    const int highest = height - dividerThickness - kMinimumPaneExtent;
    // A view too short for both minimums puts the divider in the middle: height 51 with divider 1
    // gives 25.
    if (highest < lowest)
        return std::max(0, (height - dividerThickness) / 2);
    return std::clamp(proposed, lowest, highest);
}

double positionToStore(int height, int lowerHeight, bool lowerCollapsed)
{
    // A collapsed lower pane stores the full height, which puts the divider at the bottom.
    return lowerCollapsed ? height : height - lowerHeight;
}

} // namespace rw::AdvancedSplitLayout

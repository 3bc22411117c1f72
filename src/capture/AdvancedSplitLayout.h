#pragma once

#include <QRect>

namespace rw {

// The arithmetic of the advanced view's two stacked panes: the web page above, the found resources below.
namespace AdvancedSplitLayout {

inline constexpr int kMinimumPaneExtent = 95;
inline constexpr int kDividerGrabMargin = 5;

// The position stored before any other: three quarters down a view of the given height.
double firstPosition(int height);

struct PaneHeights
{
    int upper = 0;
    int lower = 0;
};

// The panes of a view `height` high with a divider `dividerThickness` thick, the lower pane wanting
// `wantedLower`: it gets that while the upper pane keeps its minimum, and never less than its own minimum.
PaneHeights paneHeights(int height, int dividerThickness, int wantedLower, int lowerMinimum = kMinimumPaneExtent);

struct PaneFrames
{
    QRect upper;
    QRect lower;
    double storedPosition = 0; // the position to store (the stored one, or the first-run default)
};

// The panes of a view width x height with the divider at the stored position (0: none stored yet, then three
// quarters of the height). The position is the height above the lower pane, so storing it again from these
// frames gives it back unchanged.
PaneFrames framesForStoredPosition(int width, int height, int dividerThickness, double storedPosition);

// The divider may not come closer than the minimum to either end (the top of the divider, in a view of the
// given height).
int constrainedDividerPosition(int proposed, int height, int dividerThickness);

// The position to store: the height above the lower pane.
double positionToStore(int height, int lowerHeight, bool lowerCollapsed);

} // namespace AdvancedSplitLayout
} // namespace rw

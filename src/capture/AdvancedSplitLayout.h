#pragma once

#include <QList>
#include <QRect>
#include <QSize>

namespace rw {

// The arithmetic of the advanced view's two stacked panes: the web page above, the found resources below.
namespace AdvancedSplitLayout {

inline constexpr int kMinimumPaneExtent = 95;
inline constexpr int kDividerGrabMargin = 5;

// How a split view's subviews take a change of its size.
enum ResizeBehaviour : quint32 {
    FirstKeepsItsExtent = 0,
    SecondKeepsItsExtent = 1,
    FirstTwoKeepTheirWidths = 2, // three side by side: the third takes the change
    MiddleTakesTheChange = 3, // three stacked: the middle first, then the first
    NoLayout = 0xFFFFFFFF,
};

// A split view as its layout sees it: its size, its direction, its divider and its subviews as they are now.
struct SplitGeometry
{
    QSize size;
    bool sideBySide = false; // vertical dividers; else the subviews are stacked
    int dividerThickness = 1;
    QList<QRect> subviews;
    QList<int> minimumExtents; // one per subview; a missing or negative entry is no minimum
};

// The subviews' frames after the split view took its size under a behaviour. Two subviews: side by side, the one
// that keeps its extent keeps it unless that takes the other below its minimum (the other's minimum wins while
// the first still has its own); stacked, the kept one keeps its height unless that takes the other below its
// minimum (the other then gets its minimum and the kept one the rest); another behaviour keeps the widths and
// origins side by side, the heights stacked. Three subviews: behaviour 2 side by side and 3 stacked; any other
// leaves them. No layout at all under NoLayout or for another number of subviews. Extents never go below 0.
QList<QRect> resizeSubviews(const SplitGeometry& geometry, quint32 behaviour);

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

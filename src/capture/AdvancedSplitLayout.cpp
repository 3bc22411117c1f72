#include "capture/AdvancedSplitLayout.h"

#include <algorithm>
#include <cmath>

namespace rw::AdvancedSplitLayout {

double firstPosition(int height)
{
    return 0.25 * height * 3;
}

PaneHeights paneHeights(int height, int dividerThickness, int wantedLower, int lowerMinimum)
{
    const int panes = std::max(0, height - dividerThickness);
    PaneHeights heights;
    heights.lower = std::max(lowerMinimum, std::min(wantedLower, panes - kMinimumPaneExtent));
    heights.upper = std::max(0, panes - heights.lower);
    return heights;
}

PaneFrames framesForStoredPosition(int width, int height, int dividerThickness, double storedPosition)
{
    PaneFrames frames;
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
    if (highest < lowest)
        return std::max(0, (height - dividerThickness) / 2);
    return std::clamp(proposed, lowest, highest);
}

double positionToStore(int height, int lowerHeight, bool lowerCollapsed)
{
    return lowerCollapsed ? height : height - lowerHeight;
}

} // namespace rw::AdvancedSplitLayout

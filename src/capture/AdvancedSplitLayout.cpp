#include "capture/AdvancedSplitLayout.h"

#include <algorithm>
#include <cmath>

namespace rw::AdvancedSplitLayout {

PaneFrames framesForStoredPosition(int width, int height, int dividerThickness, double storedPosition)
{
    PaneFrames frames;
    double position = storedPosition;
    if (position <= 0)
        position = 0.25 * height * 3;
    frames.storedPosition = position;
    const int p = int(std::lround(position));
    const int upper = height - p < kMinimumPaneExtent ? height - kMinimumPaneExtent : p;
    const int lower = std::max(kMinimumPaneExtent, height - p);
    frames.upper = QRect(0, 0, width, std::max(0, upper));
    // The lower pane follows the upper one and the divider, whatever was stored.
    frames.lower = QRect(0, frames.upper.height() + dividerThickness, width, lower);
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

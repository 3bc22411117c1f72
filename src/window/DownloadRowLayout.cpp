/*
 * Computes a downloads-list row's rectangles from the row and the font heights. The icon sits at
 * the left and the two buttons at the right, with the row button just left of the finder button.
 * The text column between them holds the title, the bar and the progress line.
 */
#include "window/DownloadRowLayout.h"

namespace rw {

DownloadRowLayout DownloadRowLayout::forRow(
    const QRect& rowRect, int titleHeight, int lineHeight, int titleTop, int infoBottom)
{
    DownloadRowLayout layout;
    constexpr int margin = 10;
    constexpr int gap = 8;
    const int centreY = rowRect.center().y();
    layout.icon = QRect(rowRect.left() + margin, centreY - kIconSize / 2 + 1, kIconSize, kIconSize);
    layout.finderButton
        = QRect(rowRect.right() - margin - kButtonSize + 1, centreY - kButtonSize / 2 + 1, kButtonSize, kButtonSize);
    layout.rowButton = layout.finderButton.translated(-(kButtonSize + 4), 0);
    const int textLeft = layout.icon.right() + 1 + gap;
    const int textRight = layout.rowButton.left() - gap;
    // A row too narrow for the icon and buttons gives the text column zero width rather than a
    // negative one.
    const int width = std::max(0, textRight - textLeft);
    // The title sits titleTop below the row's top, the progress line infoBottom above its bottom; scaled when
    // a large font would not fit them.
    const int spare = rowRect.height() - titleHeight - lineHeight;
    // Example: a 54-high row with a title of 16 and a line of 14 leaves spare 24. titleTop 13
    // becomes min(13, 12) = 12, and infoBottom 14 becomes min(14, 24 - 12) = 12.
    const int top = std::clamp(std::min(titleTop, spare / 2), 0, std::max(0, spare));
    const int bottom = std::clamp(std::min(infoBottom, spare - top), 0, std::max(0, spare - top));
    layout.title = QRect(textLeft, rowRect.top() + top, width, titleHeight);
    layout.progressLine = QRect(textLeft, rowRect.bottom() + 1 - bottom - lineHeight, width, lineHeight);
    // The bar is centred in the gap between the title's bottom and the progress line's top.
    const int barTop = (layout.title.bottom() + 1 + layout.progressLine.top()) / 2 - kBarHeight / 2;
    layout.bar = QRect(textLeft, barTop, width, kBarHeight);
    return layout;
}

} // namespace rw

#pragma once

#include "controls/ThreePartImage.h"

#include <QRect>

class QPainter;
class QStyleOptionComboBox;
class QWidget;

namespace rw {

// The title step of a pop-up drawn inside a row: the pop-up's own title, with its own font and colour, placed in
// the style's title area of the pop-up and drawn as it is. The bezel and the arrow are the style's, drawn before.
struct DownloadPopUpButtonCell
{
    static QRect titleRectForBounds(const QStyleOptionComboBox& option, const QWidget* widget = nullptr);
    // Draws nothing but the title, cut short at the end when the title area is too narrow.
    static void drawTitleWithFrame(
        QPainter& painter, const QStyleOptionComboBox& option, const AttributedTitle& title, const QWidget* widget);
};

} // namespace rw

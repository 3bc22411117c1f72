#pragma once

#include <QFontMetricsF>
#include <QPushButton>
#include <QRectF>

namespace rw {

// Draws a button's title left-aligned near the bottom of its title area.
struct TitlePositionButtonCell
{
    // The rectangle the title goes in, from the style's title area `titleRect` and the title font.
    static QRectF titleRect(const QRectF& titleRect, const QFontMetricsF& metrics);
};

// A push button that draws its title with TitlePositionButtonCell.
class TitlePositionButton : public QPushButton
{
    Q_OBJECT

public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace rw

#include "controls/TitlePositionButtonCell.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>
#include <cmath>

namespace rw {

QRectF TitlePositionButtonCell::titleRect(const QRectF& titleRect, const QFontMetricsF& metrics)
{
    const float lineHeight = std::ceil(float(metrics.ascent() + metrics.descent()));
    return QRectF(2 * titleRect.x(), std::trunc(titleRect.height() - 1.6 * lineHeight), titleRect.width(), lineHeight);
}

void TitlePositionButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    painter.drawControl(QStyle::CE_PushButtonBevel, option);
    // The style's contents area runs up to the bevel; a push button's title keeps the button margin from it,
    // so the title never hugs the left border, and it stops that margin short of the right one.
    const int margin = style()->pixelMetric(QStyle::PM_ButtonMargin, &option, this);
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const QRect area = contents.adjusted(margin / 2, 0, -margin / 2, 0);
    QRectF title = TitlePositionButtonCell::titleRect(area, QFontMetricsF(font()));
    title.setRight(std::min(title.right(), qreal(area.right() + 1)));
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        fontMetrics().elidedText(text(), Qt::ElideRight, int(title.width())));
}

} // namespace rw

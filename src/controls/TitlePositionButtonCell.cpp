#include "controls/TitlePositionButtonCell.h"

#include <QStyleOptionButton>
#include <QStylePainter>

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
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const QRectF title = TitlePositionButtonCell::titleRect(contents, QFontMetricsF(font()));
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        fontMetrics().elidedText(text(), Qt::ElideRight, int(title.width())));
}

} // namespace rw

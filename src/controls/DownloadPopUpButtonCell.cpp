/*
 * Draws only the title of a pop-up painted inside a row, in the area the style reports as the
 * combo box's edit field.
 */
#include "controls/DownloadPopUpButtonCell.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>

namespace rw {

QRect DownloadPopUpButtonCell::titleRectForBounds(const QStyleOptionComboBox& option, const QWidget* widget)
{
    // Without a widget, the application's style measures the area.
    const QStyle* style = widget ? widget->style() : QApplication::style();
    return style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, widget);
}

void DownloadPopUpButtonCell::drawTitleWithFrame(
    QPainter& painter, const QStyleOptionComboBox& option, const AttributedTitle& title, const QWidget* widget)
{
    const QRect rect = titleRectForBounds(option, widget);
    // An empty title or an empty title area draws nothing and leaves the painter untouched.
    if (title.text.isEmpty() || rect.isEmpty())
        return;
    painter.save();
    // The clip, font and pen are set between save and restore, so the caller's painter state comes
    // back after the text.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setFont(title.font);
    // An invalid title colour means the palette's button text, taken from the disabled group when
    // the option is not enabled.
    const QColor color = title.color.isValid()
        ? title.color
        : option.palette.color(
            option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled, QPalette::ButtonText);
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        QFontMetrics(title.font).elidedText(title.text, Qt::ElideRight, rect.width()));
    painter.restore();
}

} // namespace rw

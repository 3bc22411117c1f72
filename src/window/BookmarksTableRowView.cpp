#include "window/BookmarksTableRowView.h"

#include "controls/ThreePartImage.h"
#include "window/StartViewController.h"

#include <QApplication>
#include <QPainter>

namespace rw {

namespace {

constexpr qreal kOutlineRadius = 5.0;
constexpr qreal kOutlineWidth = 2.0;
// Room between the row's edge (and its outline) and the title.
constexpr int kTitleInset = 6;
constexpr int kExtraRowHeight = 6;

} // namespace

BookmarksTableRowView::BookmarksTableRowView(const BookmarksTableView* table, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_table(table)
{
}

QColor BookmarksTableRowView::selectionFillColor(const QPalette& palette)
{
    if (isDarkPalette(palette))
        return QColor(255, 255, 255, 40);
    return QColor::fromRgbF(0.8f, 0.8f, 0.8f);
}

QRectF BookmarksTableRowView::rightClickOutlineRect(const QRectF& bounds)
{
    // Inset so the two-point line stays inside the row, and half a point up, as the rows sit on their baseline.
    return bounds.adjusted(1.5, 1.0, -1.5, -1.0).translated(0, -0.5);
}

void BookmarksTableRowView::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const bool selected = item.state & QStyle::State_Selected;
    // The row's own look replaces the style's selection, and on a selected row the style's focus frame too; the
    // title is drawn as on any other row.
    item.state &= ~QStyle::State_Selected;
    if (selected)
        item.state &= ~QStyle::State_HasFocus;
    if (selected) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (m_table && m_table->isRightClick) {
            painter->setPen(QPen(rightClickOutlineColor(), kOutlineWidth));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(rightClickOutlineRect(QRectF(option.rect)), kOutlineRadius, kOutlineRadius);
        } else {
            painter->fillRect(option.rect, selectionFillColor(option.palette));
        }
        painter->restore();
    }
    item.rect.adjust(kTitleInset, 0, -kTitleInset, 0);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
}

QSize BookmarksTableRowView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return QStyledItemDelegate::sizeHint(option, index) + QSize(2 * kTitleInset, kExtraRowHeight);
}

} // namespace rw

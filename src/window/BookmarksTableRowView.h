#pragma once

#include <QColor>
#include <QStyledItemDelegate>

class QPalette;

namespace rw {

class BookmarksTableView;

// Draws the rows of the bookmark table: a selected row is filled with a light grey, and while its context menu
// is asked for (the table's isRightClick) it is outlined instead, so it reads as the menu's subject rather than
// as a selection.
class BookmarksTableRowView : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit BookmarksTableRowView(const BookmarksTableView* table, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static QColor rightClickOutlineColor() { return QColor(108, 115, 128); }
    // The light fill of a selected row; on a dark palette a light veil over the row instead.
    static QColor selectionFillColor(const QPalette& palette);
    // The outline's rectangle for a row of `bounds`.
    static QRectF rightClickOutlineRect(const QRectF& bounds);

private:
    const BookmarksTableView* m_table;
};

} // namespace rw

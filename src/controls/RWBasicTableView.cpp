/*
 * Shows a context menu for each row, taken from the provider callback, after selecting the row
 * that was clicked.
 */
#include "controls/RWBasicTableView.h"

#include <QContextMenuEvent>
#include <QMenu>

namespace rw {

RWBasicTableView::RWBasicTableView(QWidget* parent)
    : QTableView(parent)
{
}

QMenu* RWBasicTableView::menuForRow(int row)
{
    // Returns null when no provider is set.
    return m_menuProvider ? m_menuProvider(this, row) : nullptr;
}

void RWBasicTableView::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_menuProvider) {
        QTableView::contextMenuEvent(event);
        return;
    }
    // The event comes through the viewport, in its coordinates.
    const int row = rowAt(event->pos().y());
    // Below the last row, rowAt gives -1; nothing is selected, but the provider is still asked.
    if (row >= 0 && selectionModel())
        selectRow(row);
    if (QMenu* menu = menuForRow(row))
        menu->popup(event->globalPos());
    // The event is accepted even when no menu comes back, so it does not reach the parent.
    event->accept();
}

} // namespace rw

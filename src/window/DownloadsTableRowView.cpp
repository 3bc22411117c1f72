/*
 * Sets up the downloads list as a single-column RWBasicTableView without headers or grid and with
 * fixed row heights, and keeps the row under the pointer in m_hoveredRow. Mouse moves, leaving,
 * row insertion and removal, and resizing all update that row. setHoveredRow repaints only the old
 * and new rows, so the delegate shows or hides their row button. With nothing selected, Down
 * selects row 0.
 */
#include "window/DownloadsTableRowView.h"

#include "window/DownloadRowLayout.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

namespace rw {

DownloadsTableRowView::DownloadsTableRowView(QWidget* parent)
    : RWBasicTableView(parent)
{
    setObjectName(QStringLiteral("tableDownloadsList"));
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Each row takes DownloadRowLayout::kRowHeight without being measured, which the delegate's
    // layout also assumes.
    verticalHeader()->setDefaultSectionSize(DownloadRowLayout::kRowHeight);
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);
    setFrameShape(QFrame::NoFrame);
    // Tracking delivers mouseMoveEvent without a pressed button, which the hover row depends on.
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
}

void DownloadsTableRowView::setHoveredRow(int row)
{
    // An unchanged row causes no repaint.
    if (row == m_hoveredRow)
        return;
    const int previous = m_hoveredRow;
    m_hoveredRow = row;
    if (!model())
        return;
    // Both the row left and the row entered are repainted, and -1 or out-of-range rows are
    // skipped. Going from 3 to -1 repaints row 3 alone.
    for (const int changed : { previous, row }) {
        if (changed >= 0 && changed < model()->rowCount())
            viewport()->update(visualRect(model()->index(changed, 0)));
    }
}

void DownloadsTableRowView::updateHoverFromCursor()
{
    const QPoint point = viewport()->mapFromGlobal(QCursor::pos());
    // The hover is -1 when the cursor is outside the viewport or not over this widget.
    setHoveredRow(viewport()->rect().contains(point) && underMouse() ? rowAt(point.y()) : -1);
}

void DownloadsTableRowView::mouseMoveEvent(QMouseEvent* event)
{
    setHoveredRow(rowAt(event->position().toPoint().y()));
    RWBasicTableView::mouseMoveEvent(event);
}

void DownloadsTableRowView::leaveEvent(QEvent* event)
{
    setHoveredRow(-1);
    RWBasicTableView::leaveEvent(event);
}

void DownloadsTableRowView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    RWBasicTableView::rowsInserted(parent, start, end);
    // A row that appears under a still pointer shows its button at once.
    updateHoverFromCursor();
}

void DownloadsTableRowView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    RWBasicTableView::rowsAboutToBeRemoved(parent, start, end);
    // A removal at or before the hovered row makes its number stale, so hovering is reset. With
    // row 5 hovered, removing rows 2–3 gives -1 until the next move.
    if (m_hoveredRow >= start)
        m_hoveredRow = -1;
}

void DownloadsTableRowView::resizeEvent(QResizeEvent* event)
{
    RWBasicTableView::resizeEvent(event);
    // A resize moves rows under a still pointer, so the hovered row is taken again from the
    // cursor.
    updateHoverFromCursor();
}

void DownloadsTableRowView::keyPressEvent(QKeyEvent* event)
{
    // Focus puts the cursor on the first row without selecting it (and rows listed on top push it down), so
    // moving down from the cursor would skip a row: with nothing selected, Down selects the first row.
    if (event->key() == Qt::Key_Down && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && model()
        && model()->rowCount() > 0 && selectionModel() && !selectionModel()->hasSelection()) {
        setCurrentIndex(model()->index(0, 0));
        event->accept();
        return;
    }
    RWBasicTableView::keyPressEvent(event);
}

} // namespace rw

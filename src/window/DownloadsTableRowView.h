#pragma once

#include "controls/RWBasicTableView.h"

namespace rw {

// The downloads list's table: one column of rows painted by DownloadsTableCellView, no headers or grid, fixed
// row heights (so ten thousand rows lay out at once). It keeps track of the row under the pointer
// (mouseInside): that row shows its row button, also when the row appeared under a still pointer. With no row
// selected, the first Down selects the first row.
class DownloadsTableRowView : public RWBasicTableView
{
    Q_OBJECT

public:
    explicit DownloadsTableRowView(QWidget* parent = nullptr);

    // The row under the pointer, or -1.
    int hoveredRow() const { return m_hoveredRow; }
    bool mouseInside() const { return m_hoveredRow >= 0; }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setHoveredRow(int row);
    void updateHoverFromCursor();

    int m_hoveredRow = -1;
};

} // namespace rw

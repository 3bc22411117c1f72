#pragma once

#include <QPointer>
#include <QWidget>

class QSplitter;

namespace rw {

// The browser mode's divider is drawn one pixel thick. This strip lies over it, above both panes, reaching
// AdvancedSplitLayout::kDividerGrabMargin pixels beyond each side, so the pointer can take the divider without
// aiming at one pixel. It follows the divider wherever it goes, and a drag keeps both panes at their minimum.
class DividerGrabArea : public QWidget
{
    Q_OBJECT

public:
    // Becomes a child of the splitter's parent; the splitter must have two panes.
    explicit DividerGrabArea(QSplitter* splitter);

    // Places the strip over the divider again.
    void follow();

signals:
    // The person dragged the divider to a new place.
    void dividerMoved();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<QSplitter> m_splitter;
    bool m_dragging = false;
    int m_grabOffset = 0; // the pointer's distance below the divider's top (negative above it) while dragging
};

} // namespace rw

/*
 * Lays a strip over the splitter's single divider and lets a left-button drag move that divider.
 * The strip is a sibling of the splitter. The constructor filters the splitter's and the handle's
 * move, resize, show and hide events and listens to splitterMoved, so follow re-places the strip
 * after each. A press records where in the strip the pointer took hold. Each move turns the
 * pointer into the upper pane's size through AdvancedSplitLayout::constrainedDividerPosition and
 * sets both sizes. Release ends the drag.
 */
#include "capture/DividerGrabArea.h"

#include "capture/AdvancedSplitLayout.h"

#include <QEvent>
#include <QMouseEvent>
#include <QSplitter>
#include <QSplitterHandle>

namespace rw {

DividerGrabArea::DividerGrabArea(QSplitter* splitter)
    : QWidget(splitter->parentWidget())
    , m_splitter(splitter)
{
    setObjectName(QStringLiteral("dividerGrabArea"));
    // A vertical splitter stacks its panes, so its divider lies across and takes the up-down
    // cursor.
    setCursor(splitter->orientation() == Qt::Vertical ? Qt::SplitVCursor : Qt::SplitHCursor);
    splitter->installEventFilter(this);
    // Handle 1 is the divider between the first and second panes; its own moves and hides reach
    // follow through this filter.
    if (QSplitterHandle* handle = splitter->handle(1))
        handle->installEventFilter(this);
    connect(splitter, &QSplitter::splitterMoved, this, &DividerGrabArea::follow);
    // Places the strip at once, before any event arrives.
    follow();
}

void DividerGrabArea::follow()
{
    QSplitterHandle* handle = m_splitter ? m_splitter->handle(1) : nullptr;
    if (!handle || !parentWidget()) {
        hide();
        return;
    }
    // A thin handle reaches a little beyond its drawn line by itself (its contents rectangle is the line).
    const int margin = AdvancedSplitLayout::kDividerGrabMargin;
    const QRect line = handle->contentsRect().translated(handle->pos());
    const QPoint top = m_splitter->mapTo(parentWidget(), line.topLeft());
    // Example: a 1-pixel line at y=200 in the parent with margin 4 gives a strip from y=196 that
    // is 9 pixels tall.
    setGeometry(top.x(), top.y() - margin, line.width(), line.height() + 2 * margin);
    setVisible(m_splitter->isVisible() && handle->isVisible());
    // Keeps the strip above the panes, which are its siblings, so it takes the press first.
    raise();
}

bool DividerGrabArea::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        follow();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void DividerGrabArea::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_splitter) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    // A press at y equal to the margin lies on the line's top and gives offset 0; a press 2 pixels
    // above the strip's middle gives -2.
    m_grabOffset = event->position().toPoint().y() - AdvancedSplitLayout::kDividerGrabMargin;
    event->accept();
}

void DividerGrabArea::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging || !m_splitter)
        return;
    // The strip and the splitter are siblings: through their common parent.
    const int pointer = m_splitter->mapFrom(parentWidget(), mapToParent(event->position().toPoint())).y();
    // The panes share what the drawn divider leaves of the splitter.
    const QList<int> sizes = m_splitter->sizes();
    if (sizes.size() != 2)
        return;
    const int panes = sizes.at(0) + sizes.at(1);
    const int thickness = m_splitter->handle(1)->contentsRect().height();
    const int upper
        = AdvancedSplitLayout::constrainedDividerPosition(pointer - m_grabOffset, panes + thickness, thickness);
    m_splitter->setSizes({ upper, panes - upper });
    follow();
    emit dividerMoved();
    event->accept();
}

void DividerGrabArea::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

} // namespace rw

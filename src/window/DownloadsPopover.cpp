/*
 * Shows a Qt::Popup frame holding one content widget, placed under an anchor widget and kept
 * inside that screen's free area. It remembers the anchor so a press over it can be kept from also
 * reaching the anchor, and it emits popoverWillClose after each hide, however the frame was
 * closed.
 */
#include "window/DownloadsPopover.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace rw {

DownloadsPopover::DownloadsPopover(QWidget* parent)
    : QFrame(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("downloadsPopover"));
    setFrameShape(QFrame::StyledPanel);
    // Font and palette changes of the parent reach this separate top-level window.
    setAttribute(Qt::WA_WindowPropagation);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(1, 1, 1, 1);
    resize(420, 480);
}

void DownloadsPopover::setContentWidget(QWidget* content)
{
    // Setting the same widget again returns early, so the current content is not deleted.
    if (m_content == content)
        return;
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    if (content)
        m_layout->addWidget(content);
}

void DownloadsPopover::showRelativeTo(QWidget* anchor)
{
    if (!anchor)
        return;
    m_anchor = anchor;
    const QPoint below = anchor->mapToGlobal(QPoint(anchor->width(), anchor->height() + 2));
    // Right-aligned: an anchor whose right edge is at x=900 gives a 420-wide popover an origin x
    // of 480.
    QPoint origin(below.x() - width(), below.y());
    if (const QScreen* screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        // The max keeps the clamp's upper bound from falling below the lower one when the screen
        // is narrower than the popover, which std::clamp requires.
        origin.setX(std::clamp(origin.x(), area.left(), std::max(area.left(), area.right() - width())));
        // The popover only moves up, to end above the bottom edge, and never above the top edge.
        origin.setY(std::min(origin.y(), std::max(area.top(), area.bottom() - height())));
    }
    move(origin);
    show();
    raise();
}

void DownloadsPopover::mousePressEvent(QMouseEvent* event)
{
    // A press outside closes the popover. Over its own button the press must not reach the button too,
    // or the same click would open it again.
    const bool overAnchor
        = m_anchor && m_anchor->rect().contains(m_anchor->mapFromGlobal(event->globalPosition().toPoint()));
    setAttribute(Qt::WA_NoMouseReplay, overAnchor);
    QFrame::mousePressEvent(event);
}

void DownloadsPopover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    // Emitted after the base hide, for every kind of close.
    emit popoverWillClose();
}

} // namespace rw

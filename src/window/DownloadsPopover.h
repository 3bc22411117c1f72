#pragma once

#include <QFrame>
#include <QPointer>

class QVBoxLayout;

namespace rw {

// The downloads list's pop-up frame under the toolbar's downloads button. It closes on a click elsewhere
// (transient), on Escape, and on a second click of its button; the button follows it.
class DownloadsPopover : public QFrame
{
    Q_OBJECT

public:
    explicit DownloadsPopover(QWidget* parent = nullptr);

    // The list shown inside; the popover owns it.
    void setContentWidget(QWidget* content);
    QWidget* contentWidget() const { return m_content; }
    // Opens below anchor (its bottom edge, right-aligned where the screen allows).
    void showRelativeTo(QWidget* anchor);

signals:
    void popoverWillClose();

protected:
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<QWidget> m_anchor;
    QVBoxLayout* m_layout = nullptr;
    QPointer<QWidget> m_content;
};

} // namespace rw

#include "controls/OffsetTextField.h"

#include <QMouseEvent>
#include <QTimer>

namespace rw {

OffsetTextField::OffsetTextField(QWidget* parent)
    : QLineEdit(parent)
{
    setTextMargins(kInset, 0, kInset, 0);
    setMouseTracking(true);
}

void OffsetTextField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // The click that gave the focus places the cursor after this; select again once it has been handled, and once
    // more a moment later for a press that is still being released.
    QTimer::singleShot(0, this, [this] { selectAll(); });
    QTimer::singleShot(100, this, [this] {
        if (hasFocus())
            selectAll();
    });
}

void OffsetTextField::mouseMoveEvent(QMouseEvent* event)
{
    setCursor(textArea().contains(event->position().toPoint()) ? Qt::IBeamCursor : Qt::ArrowCursor);
    QLineEdit::mouseMoveEvent(event);
}

} // namespace rw

/*
 * Keeps an optional pointer shape and applies it to the button; clearing it falls back to the
 * pointer the button inherits.
 */
#include "controls/CustomCursorButton.h"

namespace rw {

CustomCursorButton::CustomCursorButton(QWidget* parent)
    : QPushButton(parent)
{
}

CustomCursorButton::CustomCursorButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
}

void CustomCursorButton::setButtonCursor(const std::optional<QCursor>& cursor)
{
    m_cursor = cursor;
    if (m_cursor)
        setCursor(*m_cursor);
    else
        unsetCursor();
}

} // namespace rw

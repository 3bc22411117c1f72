#pragma once

#include <QCursor>
#include <QPushButton>

#include <optional>

namespace rw {

// A push button with a pointer shape of its own over its bounds; without one it keeps the usual pointer.
class CustomCursorButton : public QPushButton
{
    Q_OBJECT

public:
    explicit CustomCursorButton(QWidget* parent = nullptr);
    explicit CustomCursorButton(const QString& text, QWidget* parent = nullptr);

    std::optional<QCursor> buttonCursor() const { return m_cursor; }
    void setButtonCursor(const std::optional<QCursor>& cursor);

private:
    std::optional<QCursor> m_cursor;
};

} // namespace rw

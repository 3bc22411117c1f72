#pragma once

#include <QLineEdit>

namespace rw {

// A text field whose text area is inset 22 pixels at each end (room for buttons laid over it), and which selects
// all its text whenever it takes the focus, by click or by keyboard.
class OffsetTextField : public QLineEdit
{
    Q_OBJECT

public:
    static constexpr int kInset = 22;

    explicit OffsetTextField(QWidget* parent = nullptr);

    // The part of the field that shows text and the text cursor.
    QRect textArea() const { return rect().adjusted(kInset, 0, -kInset, 0); }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

} // namespace rw

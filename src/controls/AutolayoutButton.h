#pragma once

#include <QPushButton>

namespace rw {

// A push button whose natural size has extra room added, and which takes no room while hidden.
class AutolayoutButton : public QPushButton
{
    Q_OBJECT

public:
    explicit AutolayoutButton(QWidget* parent = nullptr);
    explicit AutolayoutButton(const QString& text, QWidget* parent = nullptr);

    qreal horizontalPadding() const { return m_horizontalPadding; }
    void setHorizontalPadding(qreal padding);
    qreal verticalPadding() const { return m_verticalPadding; }
    void setVerticalPadding(qreal padding);
    bool shrinkWhenHidden() const { return m_shrinkWhenHidden; }
    void setShrinkWhenHidden(bool shrink);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void setVisible(bool visible) override;

private:
    qreal m_horizontalPadding = 0;
    qreal m_verticalPadding = 0;
    bool m_shrinkWhenHidden = true;
};

} // namespace rw

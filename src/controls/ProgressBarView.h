#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

namespace rw {

// A filled bar of a given width inside rounded bounds, like the page-loading bar under an address field. Setting a
// value only stores it; the caller repaints.
class ProgressBarView : public QWidget
{
    Q_OBJECT

public:
    static inline const QColor kDefaultColor = QColor(187, 65, 34);

    explicit ProgressBarView(QWidget* parent = nullptr);

    float rectWidth() const { return m_rectWidth; }
    void setRectWidth(float width) { m_rectWidth = width; }
    std::optional<QColor> rectColor() const { return m_rectColor; }
    void setRectColor(const std::optional<QColor>& color) { m_rectColor = color; }
    float cornerRidius() const { return m_cornerRidius; }
    void setCornerRidius(float radius) { m_cornerRidius = radius; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float m_rectWidth = 0;
    std::optional<QColor> m_rectColor;
    float m_cornerRidius = 0;
};

} // namespace rw

#pragma once

#include <QColor>
#include <QFrame>

namespace rw {

// A thin horizontal line along the bottom of its bounds, in the palette's grid colour. The properties are kept for
// callers that set them; the line does not depend on them.
class ColoredHorizontalLine : public QFrame
{
    Q_OBJECT

public:
    explicit ColoredHorizontalLine(QWidget* parent = nullptr);

    QColor lineColor;
    double lineWidth = 1.0;
    bool withShadow = false;
    bool isDashed = false;
    double dashWidth = 0.0;
    double dashDistance = 0.0;
    bool isHorizontal = true;

    QSize sizeHint() const override { return QSize(40, 1); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace rw

#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QSize>
#include <QWidget>

namespace rw {

// The frame of the single-video view's preview: the preview sits inside its margins and two shadow layers fall
// around it, a close, crisp one over a wide, soft one, as a photo lying on the page.
class PreviewFrame : public QWidget
{
    Q_OBJECT

public:
    struct ShadowLayer
    {
        QPointF offset; // y grows downwards
        qreal radius = 0;
        qreal opacity = 0; // of the black shadow colour
        bool operator==(const ShadowLayer&) const = default;
    };
    // Drawn in this order: the wide layer first, the close one over it.
    static QList<ShadowLayer> shadowLayers();
    static constexpr qreal kCornerRadius = 4.0;

    PreviewFrame(const QSize& previewSize, QWidget* parent = nullptr);
    // Where the preview lies inside the frame.
    QRect previewRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage renderShadows(qreal devicePixelRatio) const;

    QSize m_previewSize;
    mutable QImage m_shadows; // drawn once per size and pixel ratio
};

} // namespace rw

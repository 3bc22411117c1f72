#include "window/PreviewFrame.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPath>

namespace rw {

namespace {

// Room for the shadows around the preview: the wide layer reaches about its radius beyond its offset.
constexpr QMargins kShadowMargins(12, 8, 12, 18);

} // namespace

QList<PreviewFrame::ShadowLayer> PreviewFrame::shadowLayers()
{
    return { { QPointF(0, 5), 11, 0.26 }, { QPointF(0, 1), 2, 0.26 } };
}

PreviewFrame::PreviewFrame(const QSize& previewSize, QWidget* parent)
    : QWidget(parent)
    , m_previewSize(previewSize)
{
    setContentsMargins(kShadowMargins);
    setFixedSize(previewSize.grownBy(kShadowMargins));
}

QRect PreviewFrame::previewRect() const
{
    return QRect(QPoint(kShadowMargins.left(), kShadowMargins.top()), m_previewSize);
}

QImage PreviewFrame::renderShadows(qreal devicePixelRatio) const
{
    QImage image(size() * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainterPath preview;
    preview.addRoundedRect(QRectF(previewRect()), kCornerRadius, kCornerRadius);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(QPointF(0, 0), QSizeF(size()));
    for (const ShadowLayer& layer : shadowLayers()) {
        // The scene blurs the preview's outline with the platform's own shadow filter.
        QGraphicsScene scene(area);
        QGraphicsPathItem* shape = scene.addPath(preview, Qt::NoPen, Qt::black);
        auto* shadow = new QGraphicsDropShadowEffect;
        shadow->setOffset(layer.offset);
        shadow->setBlurRadius(layer.radius);
        shadow->setColor(QColor(0, 0, 0, qRound(layer.opacity * 255)));
        shape->setGraphicsEffect(shadow);
        scene.render(&painter, area, area);
    }
    // The preview covers its own place; its rounded corners must show the shadow, not the shape.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillPath(preview, Qt::black);
    return image;
}

void PreviewFrame::paintEvent(QPaintEvent*)
{
    const qreal ratio = devicePixelRatioF();
    if (m_shadows.isNull() || m_shadows.devicePixelRatio() != ratio || m_shadows.size() != size() * ratio)
        m_shadows = renderShadows(ratio);
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_shadows);
}

} // namespace rw

#include "controls/ControlImages.h"

#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

namespace rw {

namespace {

class TemplateIconEngine final : public QIconEngine
{
public:
    explicit TemplateIconEngine(const QString& path)
        : m_renderer(std::make_shared<QSvgRenderer>(path))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawImage(rect, render(rect.size(), ratio, mode));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        return QPixmap::fromImage(render(size, 1.0, mode));
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        QImage image = render(size / scale, scale, mode);
        return QPixmap::fromImage(image);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    // Copies share the parsed image: it is only ever drawn from.
    QIconEngine* clone() const override { return new TemplateIconEngine(*this); }
    QString key() const override { return QStringLiteral("rw-template"); }

private:
    QImage render(const QSize& size, qreal ratio, QIcon::Mode mode) const
    {
        QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        if (image.isNull())
            return image;
        {
            QPainter painter(&image);
            m_renderer->render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            const QPalette palette = QGuiApplication::palette();
            QColor color
                = palette.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active, QPalette::ButtonText);
            if (mode == QIcon::Selected)
                color = palette.color(QPalette::HighlightedText);
            painter.fillRect(image.rect(), color);
        }
        image.setDevicePixelRatio(ratio);
        return image;
    }

    std::shared_ptr<QSvgRenderer> m_renderer;
};

} // namespace

namespace ControlImages {

QString resourcePath(const QString& name)
{
    return QStringLiteral(":/images/%1.svg").arg(name);
}

bool exists(const QString& name)
{
    return QFile::exists(resourcePath(name));
}

QIcon icon(const QString& name)
{
    return exists(name) ? QIcon(resourcePath(name)) : QIcon();
}

QIcon templateIcon(const QString& name)
{
    return exists(name) ? QIcon(new TemplateIconEngine(resourcePath(name))) : QIcon();
}

} // namespace ControlImages

ScalableImage ScalableImage::fromResource(const QString& name)
{
    ScalableImage image;
    if (!ControlImages::exists(name))
        return image;
    auto renderer = std::make_shared<QSvgRenderer>(ControlImages::resourcePath(name));
    if (!renderer->isValid())
        return image;
    image.m_svg = renderer;
    image.m_size = renderer->defaultSize();
    return image;
}

ScalableImage ScalableImage::fromImage(const QImage& bitmap)
{
    ScalableImage image;
    image.m_image = bitmap;
    image.m_size = bitmap.deviceIndependentSize().toSize();
    return image;
}

void ScalableImage::draw(QPainter& painter, const QRectF& target, qreal opacity) const
{
    if (isNull() || target.isEmpty())
        return;
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    if (m_svg)
        m_svg->render(&painter, target);
    else
        painter.drawImage(target, m_image);
    painter.restore();
}

QImage ScalableImage::toImage(const QSize& size, qreal devicePixelRatio) const
{
    if (!m_svg)
        return m_image.isNull() ? QImage() : m_image.scaled(size * devicePixelRatio);
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        m_svg->render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
    }
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

} // namespace rw

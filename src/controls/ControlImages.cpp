#include "controls/ControlImages.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <QThread>

#include <mutex>

namespace rw {

namespace {

// Every image is parsed once per process and shared: the renderers are only ever drawn from, on the window's
// thread.
struct ParsedImages
{
    std::mutex mutex;
    QHash<QString, std::shared_ptr<QSvgRenderer>> byName;
};

ParsedImages& parsedImages()
{
    // Kept to the very end: icons made from it may outlive every other static.
    static auto* images = new ParsedImages;
    return *images;
}

// Our SVG images as icons. A template icon is drawn in the palette's button text colour at the time it is painted;
// a full-colour one as it is, with the style's look for disabled and selected icons.
class ImageIconEngine final : public QIconEngine
{
public:
    ImageIconEngine(std::shared_ptr<QSvgRenderer> renderer, bool isTemplate)
        : m_renderer(std::move(renderer))
        , m_template(isTemplate)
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
        return QPixmap::fromImage(render(size / scale, scale, mode));
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    // Copies share the parsed image: it is only ever drawn from.
    QIconEngine* clone() const override { return new ImageIconEngine(m_renderer, m_template); }
    QString key() const override { return m_template ? QStringLiteral("rw-template") : QStringLiteral("rw-image"); }

private:
    QImage render(const QSize& size, qreal ratio, QIcon::Mode mode) const
    {
        QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        if (image.isNull())
            return image;
        {
            QPainter painter(&image);
            // Kept in proportion and centred, as an icon of any other kind would be.
            QRectF target(QPointF(0, 0), QSizeF(m_renderer->defaultSize()).scaled(image.size(), Qt::KeepAspectRatio));
            target.moveCenter(QRectF(image.rect()).center());
            m_renderer->render(&painter, target);
            if (m_template) {
                painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
                const QPalette palette = QGuiApplication::palette();
                QColor color = palette.color(
                    mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active, QPalette::ButtonText);
                if (mode == QIcon::Selected)
                    color = palette.color(QPalette::HighlightedText);
                painter.fillRect(image.rect(), color);
            }
        }
        if (!m_template && mode != QIcon::Normal && qobject_cast<QApplication*>(QCoreApplication::instance())) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            image = QApplication::style()
                        ->generatedIconPixmap(mode, QPixmap::fromImage(std::move(image)), &option)
                        .toImage()
                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
        image.setDevicePixelRatio(ratio);
        return image;
    }

    std::shared_ptr<QSvgRenderer> m_renderer;
    bool m_template;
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

std::shared_ptr<QSvgRenderer> parsed(const QString& name)
{
    ParsedImages& images = parsedImages();
    {
        std::lock_guard lock(images.mutex);
        if (const auto found = images.byName.constFind(name); found != images.byName.cend())
            return *found;
    }
    // Parsed outside the lock: a second thread parsing the same image meanwhile costs time, never correctness.
    std::shared_ptr<QSvgRenderer> renderer;
    if (exists(name)) {
        renderer = std::make_shared<QSvgRenderer>(resourcePath(name));
        if (!renderer->isValid())
            renderer.reset();
    }
    std::lock_guard lock(images.mutex);
    return *images.byName.insert(name, images.byName.value(name, renderer));
}

void parseAll(QThread* windowThread)
{
    const QStringList files = QDir(QStringLiteral(":/images")).entryList({ QStringLiteral("*.svg") }, QDir::Files);
    for (const QString& file : files) {
        const std::shared_ptr<QSvgRenderer> renderer = parsed(file.chopped(4));
        // The renderer belongs to the thread that draws it, not to the one that parsed it.
        if (renderer && windowThread && renderer->thread() == QThread::currentThread())
            renderer->moveToThread(windowThread);
    }
}

QIcon icon(const QString& name)
{
    std::shared_ptr<QSvgRenderer> renderer = parsed(name);
    return renderer ? QIcon(new ImageIconEngine(std::move(renderer), false)) : QIcon();
}

QIcon templateIcon(const QString& name)
{
    std::shared_ptr<QSvgRenderer> renderer = parsed(name);
    return renderer ? QIcon(new ImageIconEngine(std::move(renderer), true)) : QIcon();
}

} // namespace ControlImages

ScalableImage ScalableImage::fromResource(const QString& name)
{
    ScalableImage image;
    std::shared_ptr<QSvgRenderer> renderer = ControlImages::parsed(name);
    if (!renderer)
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

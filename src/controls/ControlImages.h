#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <memory>

class QPainter;
class QSvgRenderer;
class QThread;

namespace rw {

// Our own images, drawn as SVG under :/images/<name>.svg, so they stay sharp at any scale.
namespace ControlImages {

QString resourcePath(const QString& name);
bool exists(const QString& name);
// The image parsed, shared by every user in the process; null when there is no such image or it does not parse.
// Safe from any thread; the renderer belongs to the thread that asked first unless moved.
std::shared_ptr<QSvgRenderer> parsed(const QString& name);
// Parses every image ahead of use, on whichever thread calls it, and hands the renderers to windowThread.
void parseAll(QThread* windowThread);
// A full-colour icon.
QIcon icon(const QString& name);
// A one-colour ("template") icon drawn in the palette's button text colour at the time it is painted, so it
// follows light and dark themes; disabled icons use the disabled colour.
QIcon templateIcon(const QString& name);

} // namespace ControlImages

// An image with a size in device-independent pixels, drawn from an SVG (crisp at any device pixel ratio) or from
// a bitmap.
class ScalableImage
{
public:
    ScalableImage() = default;
    static ScalableImage fromResource(const QString& name); // null when there is no such image
    static ScalableImage fromImage(const QImage& image);

    bool isNull() const { return !m_svg && m_image.isNull(); }
    QSize size() const { return m_size; }
    void draw(QPainter& painter, const QRectF& target, qreal opacity = 1.0) const;
    // The pixels as drawn into a target of `size` (device-independent pixels) at the given device pixel ratio.
    QImage toImage(const QSize& size, qreal devicePixelRatio = 1.0) const;
    // The bitmap the image was made from; null for an SVG.
    const QImage& bitmap() const { return m_image; }
    bool operator==(const ScalableImage& other) const { return m_svg == other.m_svg && m_image == other.m_image; }

private:
    std::shared_ptr<QSvgRenderer> m_svg;
    QImage m_image;
    QSize m_size;
};

} // namespace rw

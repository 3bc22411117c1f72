/*
 * Keeps the list of picture families and the drawing helpers the families share. Each family file
 * registers itself from a static FamilyRegistration, which calls registerFamily to append to a
 * function-local list; main reads a copy of it through families(). renderWidget shows a widget off
 * screen, lets queued events run through settle and paints the widget into an image at the
 * requested device pixel ratio. compose draws one image over another, and the families use it for
 * menus and popovers that are rendered apart from their window. main applies the two palettes
 * application-wide before each round of shots.
 */
#include "Screens.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

namespace rw::screens {

namespace {

// A function-local static is built on its first call, so registrations made by static initialisers
// in other files work whichever of them runs first; the order of those initialisers across files
// is unspecified.
QList<std::pair<QString, Family>>& registry()
{
    static QList<std::pair<QString, Family>> families;
    return families;
}

} // namespace

void registerFamily(const QString& name, Family family)
{
    // Appended in registration order, with no check for names: registering the same name twice
    // gives two entries.
    registry().append({ name, std::move(family) });
}

QList<std::pair<QString, Family>> families()
{
    // Returns a copy, so a caller cannot change the registry through it.
    return registry();
}

QPalette lightPalette()
{
    // The two-colour constructor takes the button colour and then the window colour and derives
    // the remaining roles from them; the calls below then override only the roles the pictures
    // depend on.
    QPalette palette(QColor(0xef, 0xef, 0xef), QColor(0xfa, 0xfa, 0xfa));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, QColor(0x20, 0x20, 0x20));
    palette.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
    palette.setColor(QPalette::ButtonText, QColor(0x20, 0x20, 0x20));
    palette.setColor(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0xa0, 0xa0, 0xa0));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xa0, 0xa0, 0xa0));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0xa0, 0xa0, 0xa0));
    return palette;
}

QPalette darkPalette()
{
    // Same construction as the light palette, with more roles set explicitly (light, mid, dark,
    // shadow, link and others).
    QPalette palette(QColor(0x3a, 0x3a, 0x3c), QColor(0x2b, 0x2b, 0x2d));
    palette.setColor(QPalette::Base, QColor(0x1f, 0x1f, 0x21));
    palette.setColor(QPalette::AlternateBase, QColor(0x2a, 0x2a, 0x2c));
    palette.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xe8));
    palette.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
    palette.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xe8));
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, QColor(0x55, 0x55, 0x58));
    palette.setColor(QPalette::Midlight, QColor(0x48, 0x48, 0x4b));
    palette.setColor(QPalette::Mid, QColor(0x5c, 0x5c, 0x60));
    palette.setColor(QPalette::Dark, QColor(0x1a, 0x1a, 0x1c));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0x2f, 0x7f, 0xc8));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x6c, 0xb0, 0xf0));
    palette.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9e));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x84));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x84));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x84));
    return palette;
}

// Runs three rounds because an event handled in one round can post further events, such as a
// deferred layout after show; any work queued after the third round does not show in the picture.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

QImage renderWidget(QWidget* widget, qreal devicePixelRatio)
{
    // Only a hidden widget is shown, and WA_DontShowOnScreen keeps it off the screen. A widget
    // that is already visible, such as a window rendered once before, is painted as it stands.
    if (!widget->isVisible()) {
        widget->setAttribute(Qt::WA_DontShowOnScreen);
        widget->show();
    }
    settle();
    // Device-pixel size: a 960×620 window at ratio 2 gives a 1920×1240 image.
    QImage image(widget->size() * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    // A zero-sized widget gives a null image here; it is returned as is, and main counts it as a
    // failure.
    if (image.isNull())
        return image;
    image.setDevicePixelRatio(devicePixelRatio);
    // Filled with the widget's window colour first, so any part the widget leaves transparent
    // shows the palette background.
    image.fill(widget->palette().color(QPalette::Window));
    widget->render(&image);
    return image;
}

QImage compose(const QImage& base, const QImage& overlay, const QPoint& offset)
{
    // The overlay is drawn at the base's ratio; both images come from renderWidget calls made with
    // the same ratio.
    const qreal ratio = base.devicePixelRatio();
    // Logical size large enough for both images, e.g. a 960×620 base and a 200×300 overlay at
    // (700, 400) give max(960, 900) × max(620, 700) = 960×700.
    const QSize logical = base.deviceIndependentSize().toSize().expandedTo(
        overlay.deviceIndependentSize().toSize() + QSize(offset.x(), offset.y()));
    QImage canvas(logical * ratio, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(ratio);
    // The area that only the overlay extends into takes the base's top-left pixel colour.
    canvas.fill(base.pixelColor(0, 0));
    QPainter painter(&canvas);
    painter.drawImage(QPoint(0, 0), base);
    painter.drawImage(offset, overlay);
    return canvas;
}

} // namespace rw::screens

#pragma once

#include <QImage>
#include <QList>
#include <QPalette>
#include <QString>

#include <functional>

class QWidget;

namespace rw::screens {

// One picture: a name that says what it shows and a renderer that builds the widgets, puts them in the state to
// show and returns the image at the given device pixel ratio (a null image when it cannot be rendered).
struct Shot
{
    QString name;
    std::function<QImage(qreal devicePixelRatio)> render;
};

// Each family of views (controls, the main window, ...) registers the pictures it offers from its own file.
using Family = std::function<QList<Shot>()>;
void registerFamily(const QString& name, Family family);
struct FamilyRegistration
{
    FamilyRegistration(const QString& name, Family family) { registerFamily(name, std::move(family)); }
};
QList<std::pair<QString, Family>> families();

QPalette lightPalette();
QPalette darkPalette();

// Shows `widget` off screen, lets pending layout and paint events run, and renders it.
QImage renderWidget(QWidget* widget, qreal devicePixelRatio);
// `base` with `overlay` drawn at `offset` (device-independent pixels), the canvas grown to hold both.
QImage compose(const QImage& base, const QImage& overlay, const QPoint& offset);
// Lets queued events (timers at 0, deferred layouts) run.
void settle();

} // namespace rw::screens

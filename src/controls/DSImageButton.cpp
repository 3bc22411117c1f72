/*
 * Picks and draws an image button's look from its enabled, checked or mixed state, window
 * activity, press and hover. The free choose functions pick the image and the title; the widget
 * paints a three-part background when all three are complete, and otherwise the chosen image
 * stretched over its bounds. The title is centred over either, and a focus ring is drawn for
 * keyboard focus only. Clicks on transparent pixels go to the widget behind, and the move and
 * release of that press follow them there.
 */
#include "controls/DSImageButton.h"

#include "controls/FocusRing.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>

namespace rw {

namespace {

// Opacity of the base image standing in for a missing disabled image.
constexpr qreal kDimmed = 0.6;
// Out of 255: a pixel with less alpha than this counts as a hole, not as part of the button.
constexpr int kOpaqueAlpha = 32;
constexpr qreal kFocusRingRadius = 6.0; // the corners of the button images

const ScalableImage& orFallback(const ScalableImage& image, const ScalableImage& fallback)
{
    return image.isNull() ? fallback : image;
}

// An inactive window shows the inactive image (or the base); otherwise pressed beats hover, and
// each falls back to the base when it is missing.
DSImageChoice choose(const ScalableImage& base, const ScalableImage& pressedImage, const ScalableImage& overImage,
    const ScalableImage& inactive, bool keyWindow, bool pressed, bool over)
{
    if (!keyWindow)
        return { orFallback(inactive, base) };
    if (pressed && !pressedImage.isNull())
        return { pressedImage };
    if (over && !overImage.isNull())
        return { overImage };
    return { base };
}

} // namespace

// state 1 is on, 0 off, any other value mixed; the alternate and mixed sets apply only when their
// base image exists. Disabled, with a disabled image, in an inactive window without an inactive
// image: the base image at 0.6 opacity.
DSImageChoice chooseDSImage(
    const DSImageButtonImages& i, bool enabled, int state, bool keyWindow, bool pressed, bool over)
{
    DSImageChoice choice;
    if (!enabled) {
        if (i.disabledImage.isNull())
            choice = { i.image, kDimmed };
        else if (keyWindow)
            choice = { i.disabledImage };
        else if (!i.imageInactive.isNull())
            choice = { i.imageInactive };
        else
            choice = { i.image, kDimmed };
    } else if (state == 1 && !i.alternateImage.isNull()) {
        choice = choose(i.alternateImage, i.alternateImagePressed, i.alternateImageOver, i.alternateImageInactive,
            keyWindow, pressed, over);
    } else if (state != 0 && state != 1 && !i.mixedImage.isNull()) {
        choice = choose(
            i.mixedImage, i.mixedImagePressed, i.mixedImageOver, i.mixedImageInactive, keyWindow, pressed, over);
    } else {
        choice = choose(i.image, i.imagePressed, i.imageOver, i.imageInactive, keyWindow, pressed, over);
    }
    if (choice.image.isNull())
        choice.image = i.image;
    return choice;
}

// Disabled returns the disabled title even when unset, so such a button then draws no title at
// all.
std::optional<AttributedTitle> chooseDSTitle(const DSImageButtonTitles& titles, bool enabled, int state)
{
    if (!enabled)
        return titles.disabledTitle;
    if (state == 1 && titles.alternateTitle)
        return titles.alternateTitle;
    if (state != 0 && state != 1 && titles.mixedTitle)
        return titles.mixedTitle;
    return titles.title;
}

// Bounds 100×24 and a title of 41×14 give x = int(59/2) = 29, y = int(10/2) − 1 = 4; pressed with
// deltas 1 and 1 gives (30, 3).
QPointF dsTitleOrigin(const QSize& bounds, const QSizeF& title, bool pressed, qreal pressDeltaX, qreal pressDeltaY)
{
    qreal x = int((bounds.width() - title.width()) / 2);
    qreal y = int((bounds.height() - title.height()) / 2) - 1;
    if (pressed) {
        x += pressDeltaX;
        y -= pressDeltaY;
    }
    return { x, y };
}

DSImageButton::DSImageButton(QWidget* parent)
    : QAbstractButton(parent)
{
    // Hover repaints as the pointer comes and goes, since the over image depends on it.
    setAttribute(Qt::WA_Hover);
}

void DSImageButton::setBackground(
    const ThreePartImage& normal, const ThreePartImage& pressed, const ThreePartImage& disabled)
{
    m_normal = normal;
    m_pressed = pressed;
    m_disabled = disabled;
    // The background sets the size hint, so layouts must ask again.
    updateGeometry();
    update();
}

void DSImageButton::setAttributedDisabledTitle(const std::optional<AttributedTitle>& title)
{
    m_titles.disabledTitle = title;
    update();
}

void DSImageButton::setState(int state)
{
    // A mixed value leaves the checked state untouched; 0 and 1 set it only on a checkable button.
    m_mixed = state != 0 && state != 1;
    if (!m_mixed && isCheckable())
        setChecked(state == 1);
    update();
}

bool DSImageButton::isKeyWindow() const
{
    return window() && window()->isActiveWindow();
}

bool DSImageButton::hasThreePartBackground() const
{
    // Missing any of the three pieces of any of the three backgrounds, the button is drawn from
    // its single images instead.
    return m_normal.isComplete() && m_pressed.isComplete() && m_disabled.isComplete();
}

DSImageChoice DSImageButton::currentImage() const
{
    return chooseDSImage(m_images, isEnabled(), state(), isKeyWindow(), isDown(), m_mouseInView);
}

std::optional<AttributedTitle> DSImageButton::currentTitle() const
{
    return chooseDSTitle(m_titles, isEnabled(), state());
}

// Three-part pieces 10 and 10 wide, 22 high, and a 50×14 title: (20, 22) grows to (82, 22), then
// the height is held at 22. Only the plain title is measured.
QSize DSImageButton::sizeHint() const
{
    QSize size(0, 0);
    const bool threePart = hasThreePartBackground();
    if (threePart)
        size = QSize(m_normal.left.size().width() + m_normal.right.size().width(), m_normal.height());
    else if (!m_images.image.isNull())
        size = m_images.image.size();
    if (const auto title = m_titles.title) {
        const QSize text = QFontMetrics(title->font).size(Qt::TextSingleLine, title->text);
        size = size.expandedTo(QSize(text.width() + 32, text.height() + 8));
        if (threePart)
            size.setHeight(m_normal.height());
    }
    return size;
}

void DSImageButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool pressed = isDown();
    if (hasThreePartBackground()) {
        // Disabled wins over pressed.
        const ThreePartImage& background = !isEnabled() ? m_disabled : (pressed ? m_pressed : m_normal);
        drawThreePartImage(painter, QRectF(rect()), background);
    } else {
        const DSImageChoice choice = currentImage();
        // The image fills the button's bounds whatever part of it is being repainted.
        choice.image.draw(painter, QRectF(rect()), choice.opacity);
    }
    // A title with no text draws nothing, not even an empty run.
    if (const auto title = currentTitle(); title && !title->text.isEmpty()) {
        const QFontMetricsF metrics(title->font);
        const QSizeF size(metrics.horizontalAdvance(title->text), metrics.height());
        const QPointF at = dsTitleOrigin(this->size(), size, pressed, m_pressDeltaX, m_pressDeltaY);
        painter.setFont(title->font);
        painter.setPen(title->color.isValid() ? title->color : palette().color(QPalette::ButtonText));
        painter.drawText(QRectF(at, size), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title->text);
    }
    if (showsFocusRing()) {
        // The ring covers at most the background's height, along the bottom of a taller button.
        const qreal height = std::min<qreal>(this->height(), m_normal.height());
        drawFocusRing(painter, QRectF(0, this->height() - height, width(), height), kFocusRingRadius, palette());
    }
}

bool DSImageButton::showsFocusRing() const
{
    // A mouse click gives focus without a ring; only focus from keys shows one.
    return hasFocus() && !m_focusFromMouse && hasThreePartBackground();
}

void DSImageButton::focusInEvent(QFocusEvent* event)
{
    m_focusFromMouse = focusCameFromMouse(event->reason(), m_focusFromMouse);
    QAbstractButton::focusInEvent(event);
}

bool DSImageButton::hitButton(const QPoint& point) const
{
    // Points outside the bounds never hit.
    if (!rect().contains(point))
        return false;
    // A three-part background fills the whole button: every point of it answers.
    if (m_normal.isComplete() && m_pressed.isComplete() && m_disabled.isComplete())
        return true;
    // No image, or one without alpha, means the whole bounds answer.
    const ScalableImage image = currentImage().image;
    if (image.isNull())
        return true;
    // The image is drawn over the bounds: map the point through that rectangle, rows counted from the top.
    const QImage pixels = image.bitmap().isNull() ? image.toImage(size()) : image.bitmap();
    if (pixels.isNull() || !pixels.hasAlphaChannel())
        return true;
    // Scaled and truncated: a 40×20 button drawn from an 80×40 bitmap maps (10, 5) to pixel (20,
    // 10).
    const int x = int(qreal(point.x()) * pixels.width() / width());
    const int y = int(qreal(point.y()) * pixels.height() / height());
    if (x < 0 || y < 0 || x >= pixels.width() || y >= pixels.height())
        return false;
    return pixels.pixelColor(x, y).alpha() >= kOpaqueAlpha;
}

// The button turns transparent for mouse events just long enough for childAt to skip it and find
// the sibling underneath, or else the parent itself. False only without a parent, when the button
// keeps the press. The target is kept so that move and release go there too.
bool DSImageButton::forwardToWidgetBehind(QMouseEvent* event)
{
    QWidget* parent = parentWidget();
    if (!parent)
        return false;
    const QPoint inParent = mapToParent(event->position().toPoint());
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    QWidget* behind = parent->childAt(inParent);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    if (!behind)
        behind = parent;
    m_forwardTarget = behind;
    const QPointF local = behind->mapFromGlobal(event->globalPosition());
    QMouseEvent forwarded(event->type(), local, event->scenePosition(), event->globalPosition(), event->button(),
        event->buttons(), event->modifiers(), event->pointingDevice());
    QApplication::sendEvent(behind, &forwarded);
    return true;
}

void DSImageButton::mousePressEvent(QMouseEvent* event)
{
    // A press starts without the target of an earlier forwarded press.
    m_forwardTarget = nullptr;
    if (!hitButton(event->position().toPoint()) && forwardToWidgetBehind(event))
        return;
    QAbstractButton::mousePressEvent(event);
}

void DSImageButton::mouseMoveEvent(QMouseEvent* event)
{
    if (m_forwardTarget) {
        forwardToWidgetBehind(event);
        return;
    }
    QAbstractButton::mouseMoveEvent(event);
}

void DSImageButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_forwardTarget) {
        // The target is cleared before sending, so whatever the release handler does, the next
        // press starts afresh.
        QPointer<QWidget> target = m_forwardTarget;
        const QPointF local = target->mapFromGlobal(event->globalPosition());
        QMouseEvent forwarded(event->type(), local, event->scenePosition(), event->globalPosition(), event->button(),
            event->buttons(), event->modifiers(), event->pointingDevice());
        m_forwardTarget = nullptr;
        QApplication::sendEvent(target, &forwarded);
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void DSImageButton::enterEvent(QEnterEvent* event)
{
    // The flag selects the over image in currentImage.
    m_mouseInView = true;
    update();
    QAbstractButton::enterEvent(event);
}

void DSImageButton::leaveEvent(QEvent* event)
{
    m_mouseInView = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void DSImageButton::changeEvent(QEvent* event)
{
    // The image depends on whether the window is active.
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

} // namespace rw

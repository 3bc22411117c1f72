#pragma once

#include "controls/ThreePartImage.h"

#include <QAbstractButton>
#include <QPointer>

#include <optional>

namespace rw {

// The images a DSImageButton chooses from: one set per state, each with its pressed, hover and inactive-window
// variants.
struct DSImageButtonImages
{
    ScalableImage image, imagePressed, imageInactive, imageOver;
    ScalableImage alternateImage, alternateImagePressed, alternateImageInactive, alternateImageOver;
    ScalableImage mixedImage, mixedImagePressed, mixedImageInactive, mixedImageOver;
    ScalableImage disabledImage, disabledImageInactive;
};

struct DSImageChoice
{
    ScalableImage image;
    qreal opacity = 1.0;
};

// Which image shows for a state (0 off, 1 on, anything else mixed), whether the window is active, and whether the
// button is pressed or under the pointer. An empty choice falls back to `image`.
DSImageChoice chooseDSImage(
    const DSImageButtonImages& images, bool enabled, int state, bool keyWindow, bool pressed, bool over);

struct DSImageButtonTitles
{
    std::optional<AttributedTitle> title, alternateTitle, mixedTitle, disabledTitle;
};
// A disabled button without a disabled title shows no title at all.
std::optional<AttributedTitle> chooseDSTitle(const DSImageButtonTitles& titles, bool enabled, int state);

// Top-left corner of a title of `title` size centred in `bounds`, one pixel above the centre, moved while pressed
// by the press deltas (y grows upwards in the deltas, as the callers give them).
QPointF dsTitleOrigin(const QSize& bounds, const QSizeF& title, bool pressed, qreal pressDeltaX, qreal pressDeltaY);

// A button drawn from images instead of the style's bezel: a three-part background (normal, pressed, disabled) or a
// per-state image, with a title per state. Where its image is transparent a click goes to the widget behind it.
class DSImageButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit DSImageButton(QWidget* parent = nullptr);

    void setBackground(const ThreePartImage& normal, const ThreePartImage& pressed, const ThreePartImage& disabled);
    const ThreePartImage& background() const { return m_normal; }
    DSImageButtonImages& images() { return m_images; }
    const DSImageButtonImages& images() const { return m_images; }
    void setImage(const ScalableImage& image) { m_images.image = image, update(); }
    DSImageButtonTitles& titles() { return m_titles; }
    void setAttributedTitle(const std::optional<AttributedTitle>& title) { m_titles.title = title, update(); }
    void setAttributedDisabledTitle(const std::optional<AttributedTitle>& title);
    void setPressDelta(qreal x, qreal y) { m_pressDeltaX = x, m_pressDeltaY = y; }

    // 0 off, 1 on, -1 mixed.
    int state() const { return m_mixed ? -1 : (isChecked() ? 1 : 0); }
    void setState(int state);

    DSImageChoice currentImage() const;
    std::optional<AttributedTitle> currentTitle() const;
    bool mouseInView() const { return m_mouseInView; }
    // Focused by the keyboard (or by the program), not by a click, with a three-part background: the images hide
    // the style's focus frame, so the button draws a ring of its own.
    bool showsFocusRing() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& point) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool isKeyWindow() const;
    // All three backgrounds (normal, pressed, disabled) have their three parts: they are drawn in place of the image.
    bool hasThreePartBackground() const;
    bool forwardToWidgetBehind(QMouseEvent* event);

    ThreePartImage m_normal, m_pressed, m_disabled;
    DSImageButtonImages m_images;
    DSImageButtonTitles m_titles;
    qreal m_pressDeltaX = 0;
    qreal m_pressDeltaY = 0;
    bool m_mixed = false;
    bool m_mouseInView = false;
    bool m_focusFromMouse = false;
    QPointer<QWidget> m_forwardTarget; // the widget behind that got the press through a transparent pixel
};

} // namespace rw

/*
 * Adds a search glyph at the left and a cancel glyph at the right of a line edit, with text
 * margins that keep typed text clear of both. A press on the cancel glyph is handled here, not by
 * the line edit: it is followed through moves and acts only on a release inside the glyph. That
 * release either clears the text or, when the field is already empty, posts a notification through
 * NotificationCenter asking for the field to be hidden.
 */
#include "controls/RWSearchField.h"

#include "controls/ControlImages.h"
#include "platform/NotificationCenter.h"

#include <QMouseEvent>
#include <QPainter>

namespace rw {

namespace {

constexpr int kGlyph = 16;
constexpr int kInset = 5;

// Centers a 16 px square vertically; for example, bounds 24 high at top 0 give y = 4.
QRect glyphRect(const QRect& bounds, int left)
{
    return QRect(left, bounds.top() + (bounds.height() - kGlyph) / 2, kGlyph, kGlyph);
}

} // namespace

QRect searchButtonRectForBounds(const QRect& bounds)
{
    return glyphRect(bounds, bounds.left() + kInset);
}

QRect cancelButtonRectForBounds(const QRect& bounds)
{
    // For example, bounds 200 wide at left 0 put the cancel glyph at x = 179, which leaves 5 px to
    // the right edge.
    return glyphRect(bounds, bounds.left() + bounds.width() - kInset - kGlyph);
}

RWSearchField::RWSearchField(QWidget* parent)
    : QLineEdit(parent)
    , m_searchGlyph(ControlImages::templateIcon(QStringLiteral("searchFieldSearch")))
    , m_cancelGlyph(ControlImages::templateIcon(QStringLiteral("searchFieldCancel")))
{
    // Margins of 21 px (5 + 16) keep the text from running under either glyph.
    setTextMargins(kInset + kGlyph, 0, kInset + kGlyph, 0);
    setMouseTracking(true);
}

void RWSearchField::setCancelHighlighted(bool highlighted)
{
    // An unchanged state does nothing; otherwise only the cancel glyph's rect is repainted.
    if (highlighted == m_cancelHighlighted)
        return;
    m_cancelHighlighted = highlighted;
    update(cancelButtonRect());
}

void RWSearchField::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    m_searchGlyph.paint(
        &painter, searchButtonRectForBounds(rect()), Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    // Opacity is set after the search glyph is drawn, so only the cancel glyph dims to 0.55 when
    // it is not highlighted.
    painter.setOpacity(m_cancelHighlighted ? 1.0 : 0.55);
    m_cancelGlyph.paint(&painter, cancelButtonRect(), Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

void RWSearchField::mousePressEvent(QMouseEvent* event)
{
    const bool onCancel = cancelButtonRect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton && onCancel) {
        // The cancel button lights while it is pressed and acts on the release inside it.
        m_cancelPressed = true;
        setCancelHighlighted(true);
        event->accept();
        return;
    }
    if (text().isEmpty()) {
        // An empty field does not start editing on a click.
        event->accept();
        return;
    }
    QLineEdit::mousePressEvent(event);
}

void RWSearchField::mouseMoveEvent(QMouseEvent* event)
{
    const bool onCancel = cancelButtonRect().contains(event->position().toPoint());
    setCursor(onCancel || searchButtonRectForBounds(rect()).contains(event->position().toPoint()) ? Qt::ArrowCursor
                                                                                                  : Qt::IBeamCursor);
    // While the cancel press is held, the highlight follows the pointer and the base class never
    // sees the move, so dragging selects no text.
    if (m_cancelPressed) {
        setCancelHighlighted(onCancel);
        return;
    }
    QLineEdit::mouseMoveEvent(event);
}

void RWSearchField::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_cancelPressed) {
        QLineEdit::mouseReleaseEvent(event);
        return;
    }
    m_cancelPressed = false;
    setCancelHighlighted(false);
    // A release outside the glyph ends the press with no effect.
    if (!cancelButtonRect().contains(event->position().toPoint()))
        return;
    if (text().isEmpty()) {
        NotificationCenter::defaultCenter().post(HideNotification);
        return;
    }
    // The text is cleared before the notification is posted, so observers see an empty field.
    clear();
    NotificationCenter::defaultCenter().post(ClearNotification);
}

} // namespace rw

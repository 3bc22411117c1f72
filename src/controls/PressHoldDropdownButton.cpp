#include "controls/PressHoldDropdownButton.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

namespace rw {

PressHoldDropdownButton::PressHoldDropdownButton(QWidget* parent)
    : QToolButton(parent)
{
    // The button shows the menu itself; Qt's own pop-up handling stays out of the way.
    setPopupMode(QToolButton::DelayedPopup);
    m_holdTimer.setSingleShot(true);
    connect(&m_holdTimer, &QTimer::timeout, this, &PressHoldDropdownButton::holdTimerFired);
}

int PressHoldDropdownButton::effectiveDelayMs() const
{
    const float seconds = m_delayInSeconds > 0.0f ? m_delayInSeconds : kDefaultDelay;
    return int(seconds * 1000.0f);
}

void PressHoldDropdownButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_mouseIsDown = true;
    m_menuWasShown = false;
    m_lastSelectedItem = nullptr;
    m_idxLastSelectedItem = -1;
    setDown(true);
    m_holdTimer.start(effectiveDelayMs());
}

void PressHoldDropdownButton::mouseMoveEvent(QMouseEvent* event)
{
    if (m_mouseIsDown)
        setDown(rect().contains(event->position().toPoint()));
}

void PressHoldDropdownButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_mouseIsDown)
        return;
    m_mouseIsDown = false;
    m_holdTimer.stop();
    const bool inside = rect().contains(event->position().toPoint());
    setDown(false);
    if (!m_menuWasShown && inside)
        sendAction();
}

void PressHoldDropdownButton::contextMenuEvent(QContextMenuEvent* event)
{
    // A right click shows no menu.
    event->accept();
}

void PressHoldDropdownButton::holdTimerFired()
{
    if (!m_mouseIsDown || !m_usedMenu || !menu() || menu()->actions().size() < 2)
        return;
    m_menuWasShown = true;
    m_mouseIsDown = false;
    runPopUp();
}

void PressHoldDropdownButton::runPopUp()
{
    // A copy of the menu without its title item; each entry remembers its index in the button's menu.
    auto* pullDown = new QMenu(this);
    const QList<QAction*> actions = menu()->actions();
    for (int i = 1; i < actions.size(); ++i) {
        QAction* original = actions[i];
        if (original->isSeparator()) {
            pullDown->addSeparator();
            continue;
        }
        QAction* entry = pullDown->addAction(original->icon(), original->text());
        entry->setEnabled(original->isEnabled());
        entry->setCheckable(original->isCheckable());
        entry->setChecked(original->isChecked());
        QPointer<QAction> chosen = original;
        connect(entry, &QAction::triggered, this, [this, chosen, i] {
            m_lastSelectedItem = chosen;
            m_idxLastSelectedItem = i;
            sendAction();
        });
    }
    m_openMenu = pullDown;
    connect(pullDown, &QMenu::aboutToHide, this, [this, pullDown] {
        pullDown->deleteLater();
        setDown(false);
        update();
    });
    pullDown->popup(mapToGlobal(rect().bottomLeft() + QPoint(0, 1)));
}

void PressHoldDropdownButton::sendAction()
{
    // On the next turn of the event loop, as a click would be delivered after the release.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT clicked(false); }, Qt::QueuedConnection);
}

} // namespace rw

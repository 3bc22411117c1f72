#pragma once

#include <QPointer>
#include <QTimer>
#include <QToolButton>

class QAction;
class QMenu;

namespace rw {

// A button that shows its menu as a pull-down when pressed and held, and otherwise acts as a plain button. The
// first action of the menu is the pull-down's title and is not offered; a chosen item is remembered with its index
// in the menu (1 or more) and then `clicked` is emitted, as for a plain click (which remembers none and -1).
class PressHoldDropdownButton : public QToolButton
{
    Q_OBJECT

public:
    static constexpr float kDefaultDelay = 0.5f;

    explicit PressHoldDropdownButton(QWidget* parent = nullptr);

    // Seconds from the press to the menu; 0 stands for the default, so a plain click always stays possible.
    float delayInSeconds() const { return m_delayInSeconds; }
    void setDelayInSeconds(float seconds) { m_delayInSeconds = seconds; }
    int effectiveDelayMs() const;

    bool usedMenu() const { return m_usedMenu; }
    void setUsedMenu(bool used) { m_usedMenu = used; }
    bool mouseIsDown() const { return m_mouseIsDown; }
    bool menuWasShownForLastMouseDown() const { return m_menuWasShown; }
    QAction* lastSelectedItem() const { return m_lastSelectedItem; }
    int idxLastSelectedItem() const { return m_idxLastSelectedItem; }
    // The pull-down while it is open.
    QMenu* openMenu() const { return m_openMenu; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void holdTimerFired();
    void runPopUp();
    void sendAction();

    float m_delayInSeconds = 0.0f;
    bool m_usedMenu = true;
    bool m_mouseIsDown = false;
    bool m_menuWasShown = false;
    QPointer<QAction> m_lastSelectedItem;
    int m_idxLastSelectedItem = -1;
    QTimer m_holdTimer;
    QPointer<QMenu> m_openMenu;
};

} // namespace rw

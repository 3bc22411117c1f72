#pragma once

#include "app/MainMenuRules.h"

#include <QAction>
#include <QHash>
#include <QList>
#include <QMenu>
#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>

namespace rw {

class AppDelegate;
class MainWindowController;

// The main window's menu bar and what its commands do: downloads, history (with the recently visited pages),
// view mode and reload, preferences, feedback and the project's pages. Whether a command can be chosen is
// decided by validateMenuItem over the current state, when a menu opens, when the window's navigation changes,
// and again when a command is chosen (a keyboard shortcut may come before any menu opened). Main thread.
class MainMenu : public QObject
{
    Q_OBJECT

public:
    MainMenu(AppDelegate& delegate, MainWindowController& window, QObject* parent = nullptr);
    ~MainMenu() override;

    QMenuBar* menuBar() const { return m_menuBar; }
    QAction* action(MenuCommand command) const { return m_actions.value(command); }
    QMenu* historyMenu() const { return m_historyMenu; }
    // The recently visited pages as they stand in the History menu, newest first.
    QList<QAction*> historyItems() const;

    MainMenuState currentState() const;
    void validateMenuItems();
    // Rebuilds the History menu's pages from the application's recently visited list.
    void createMenuRecentlyVisitedList();
    // Runs a command when the current state allows it.
    void perform(MenuCommand command);

    // Filled by the preferences and feedback windows; until then the commands only say they are not there.
    std::function<void()> showPreferences;
    std::function<void()> sendFeedback;
    // Opens a page of the project in the default browser (tests record it instead).
    std::function<void(const QString& address)> openInBrowser;

private:
    QAction* add(QMenu* menu, MenuCommand command, const QString& key, const QList<QKeySequence>& shortcuts = {});
    void menuTogglingTheViewMode();
    void menuReload();
    void menuOpenPackage();
    void showAbout();

    AppDelegate& m_delegate;
    QPointer<MainWindowController> m_window;
    QPointer<QMenuBar> m_menuBar;
    QPointer<QMenu> m_historyMenu;
    QPointer<QAction> m_recentlyVisited;
    QPointer<QAction> m_historyEnd;
    QList<QPointer<QAction>> m_historyItems;
    QHash<MenuCommand, QPointer<QAction>> m_actions;
};

} // namespace rw

/*
 * Builds the main window's menu bar and carries out its commands. The constructor creates every
 * action through add, which registers it in m_actions and routes its trigger to perform. The
 * History menu is rebuilt from the delegate's recently visited list whenever the delegate calls
 * its hook. Enabled states come from validateMenuItem over a MainMenuState snapshot taken by
 * currentState. They are refreshed when a menu opens, when navigation changes, and before and
 * after each command. Commands either forward to the delegate and the window controller or open a
 * project page through openInBrowser.
 */
#include "app/MainMenu.h"

#include "app/AppDelegate.h"
#include "model/DesktopOpener.h"
#include "model/Localizer.h"
#include "model/RWUserDefaults.h"
#include "model/Utility.h"
#include "platform/Alerts.h"
#include "window/ContentView.h"
#include "window/HistoryMenuTitle.h"
#include "window/LinkRouter.h"
#include "window/MainWindowController.h"
#include "window/ProjectPages.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QUrl>
#include <QtDebug>

namespace rw {

namespace {

const QString kMenuTable = QStringLiteral("MainMenu");

QString menuText(const QString& key)
{
    return Localizer::localizedStringForKey(key, kMenuTable);
}

// Returns the platform's bindings for key, and fallback only when the platform has none; for
// example, Quit with no platform binding gets Ctrl+Q, while a platform binding replaces it rather
// than adding to it.
QList<QKeySequence> standard(QKeySequence::StandardKey key, const QKeySequence& fallback = {})
{
    QList<QKeySequence> keys = QKeySequence::keyBindings(key);
    if (keys.isEmpty() && !fallback.isEmpty())
        keys << fallback;
    return keys;
}

} // namespace

MainMenu::MainMenu(AppDelegate& delegate, MainWindowController& window, QObject* parent)
    : QObject(parent)
    , m_delegate(delegate)
    , m_window(&window)
{
    // Default opener; it is a public member, so it can be replaced after construction.
    openInBrowser = [](const QString& address) { DesktopOpener::open(QUrl(address)); };

    // The window owns the bar, so the bar goes with the window, and m_menuBar is only a guarded
    // pointer to it.
    m_menuBar = new QMenuBar(window.window());
    m_menuBar->setObjectName(QStringLiteral("MainMenu"));

    QMenu* file = m_menuBar->addMenu(menuText(QStringLiteral("MainMenu_File")));
    add(file, MenuCommand::OpenPackage, QStringLiteral("MainMenu_File_OpenPackage"), standard(QKeySequence::Open));
    file->addSeparator();
    add(file, MenuCommand::Quit, QStringLiteral("MainMenu_Reelwright_Quit"),
        standard(QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q)));

    QMenu* edit = m_menuBar->addMenu(menuText(QStringLiteral("MainMenu_Edit")));
    add(edit, MenuCommand::FindInDownloads, QStringLiteral("MainMenu_Edit_FindInDownloads"),
        standard(QKeySequence::Find));
    edit->addSeparator();
    add(edit, MenuCommand::ShowPreferences, QStringLiteral("MainMenu_Reelwright_Preferences"),
        standard(QKeySequence::Preferences, QKeySequence(Qt::CTRL | Qt::Key_Comma)));

    QMenu* view = m_menuBar->addMenu(menuText(QStringLiteral("MainMenu_View")));
    add(view, MenuCommand::ToggleViewMode, QStringLiteral("MainMenu_View_ToggleToAdvancedMode"));
    add(view, MenuCommand::Reload, QStringLiteral("MainMenu_View_Reload"), standard(QKeySequence::Refresh));

    m_historyMenu = m_menuBar->addMenu(menuText(QStringLiteral("MainMenu_History")));
    m_historyMenu->setObjectName(QStringLiteral("MainMenu_History"));
    add(m_historyMenu, MenuCommand::Back, QStringLiteral("MainMenu_History_Back"), standard(QKeySequence::Back));
    add(m_historyMenu, MenuCommand::Forward, QStringLiteral("MainMenu_History_Forward"),
        standard(QKeySequence::Forward));
    add(m_historyMenu, MenuCommand::Home, QStringLiteral("MainMenu_History_Home"),
        { QKeySequence(Qt::ALT | Qt::Key_Home) });
    m_historyMenu->addSeparator();
    // Placeholder shown only while the list is empty; validateMenuItem never enables it, so it
    // reads as a disabled note.
    m_recentlyVisited
        = add(m_historyMenu, MenuCommand::RecentlyVisited, QStringLiteral("MainMenu_History_RecentlyVisited"));
    // Page entries are inserted before this separator, so they sit between the placeholder and
    // Clear History.
    m_historyEnd = m_historyMenu->addSeparator();
    add(m_historyMenu, MenuCommand::ClearHistory, QStringLiteral("MainMenu_History_ClearHistory"));

    QMenu* downloads = m_menuBar->addMenu(menuText(QStringLiteral("MainMenu_Downloads")));
    add(downloads, MenuCommand::StartDownloads, QStringLiteral("MainMenu_Downloads_StartDownloads"));
    add(downloads, MenuCommand::ClearDownloads, QStringLiteral("MainMenu_Downloads_ClearDownloads"));

    QMenu* help = m_menuBar->addMenu(menuText(QStringLiteral("MainMenu_Help")));
    add(help, MenuCommand::ReelwrightHelp, QStringLiteral("MainMenu_Help_ReelwrightHelp"),
        standard(QKeySequence::HelpContents));
    add(help, MenuCommand::IntegrateIntoBrowser, QStringLiteral("MainMenu_Help_IntegrateIntoBrowser"));
    add(help, MenuCommand::GoHomePage, QStringLiteral("MainMenu_Help_GoHomePage"));
    help->addSeparator();
    add(help, MenuCommand::SendFeedback, QStringLiteral("MainMenu_Help_SendFeedback"));
    help->addSeparator();
    add(help, MenuCommand::About, QStringLiteral("MainMenu_Reelwright_About"));

    // Checking on aboutToShow keeps each menu's enabled states current at the moment it opens,
    // without watching every source of state.
    for (QMenu* menu : { file, edit, view, m_historyMenu.data(), downloads, help })
        connect(menu, &QMenu::aboutToShow, this, &MainMenu::validateMenuItems);
    connect(&window, &MainWindowController::navigationStateChanged, this, &MainMenu::validateMenuItems);

    window.window()->setMenuBar(m_menuBar);
    const QPointer<MainMenu> self(this);
    // The hook captures a guarded pointer rather than this, so a call after the menu is gone does
    // nothing.
    m_delegate.createMenuRecentlyVisitedList = [self] {
        if (self)
            self->createMenuRecentlyVisitedList();
    };
    // Fills the History menu and sets the first enabled states before the window is shown.
    createMenuRecentlyVisitedList();
    validateMenuItems();
}

// The delegate's hook holds only a guarded pointer: the menu may go while the delegate is being destroyed.
MainMenu::~MainMenu() = default;

QAction* MainMenu::add(QMenu* menu, MenuCommand command, const QString& key, const QList<QKeySequence>& shortcuts)
{
    QAction* action = menu->addAction(menuText(key));
    action->setObjectName(key);
    action->setShortcuts(shortcuts);
    // Qt may move actions with these roles into the platform's application menu; every other
    // action gets NoRole so that Qt does not move it by guessing from its text.
    if (command == MenuCommand::Quit)
        action->setMenuRole(QAction::QuitRole);
    else if (command == MenuCommand::ShowPreferences)
        action->setMenuRole(QAction::PreferencesRole);
    else if (command == MenuCommand::About)
        action->setMenuRole(QAction::AboutRole);
    else
        action->setMenuRole(QAction::NoRole);
    // Every trigger goes through perform, which checks the command against the current state once
    // more.
    connect(action, &QAction::triggered, this, [this, command] { perform(command); });
    m_actions.insert(command, action);
    return action;
}

QList<QAction*> MainMenu::historyItems() const
{
    QList<QAction*> items;
    // Skips actions already deleted, for example by a rebuild of the History menu.
    for (const QPointer<QAction>& item : m_historyItems) {
        if (item)
            items << item;
    }
    return items;
}

MainMenuState MainMenu::currentState() const
{
    // The delegate's counts are filled even without a window; the window's fields keep their
    // defaults, with hasWindow false, once the window is gone.
    MainMenuState state;
    state.downloadsCount = m_delegate.downloadsList.size();
    state.resumableCount = m_delegate.numberOfResumable();
    state.recentlyVisitedCount = m_delegate.recentlyVisitedList.size();
    MainWindowController* window = m_window.data();
    if (!window)
        return state;
    state.hasWindow = true;
    state.viewType = window->currentViewType();
    state.backCount = window->history().backCount();
    state.forwardCount = window->history().forwardCount();
    state.lastEnteredIsVideo = LinkRouter::urlRepresentSpecificVideo(window->router().lastEnteredUrl);
    return state;
}

void MainMenu::validateMenuItems()
{
    const MainMenuState state = currentState();
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it) {
        if (it.value())
            it.value()->setEnabled(validateMenuItem(it.key(), state));
    }
    // An empty key means no page is shown; the text is then left as it was, and the action is
    // disabled.
    const QString toggleKey = toggleViewModeTitleKey(state);
    if (QAction* toggle = action(MenuCommand::ToggleViewMode); toggle && !toggleKey.isEmpty())
        toggle->setText(menuText(toggleKey));
    if (m_recentlyVisited)
        m_recentlyVisited->setVisible(m_delegate.recentlyVisitedList.isEmpty());
}

void MainMenu::createMenuRecentlyVisitedList()
{
    if (!m_historyMenu)
        return;
    // Deletes the previous page entries; QPointer gives null for any already gone, and deleting
    // null does nothing.
    for (const QPointer<QAction>& item : std::as_const(m_historyItems))
        delete item.data();
    m_historyItems.clear();

    const QFontMetrics metrics(m_historyMenu->font());
    for (const QVariant& value : std::as_const(m_delegate.recentlyVisitedList)) {
        const QVariantMap entry = value.toMap();
        const QString url = entry.value(QStringLiteral("url")).toString();
        QString title = entry.value(QStringLiteral("title")).toString();
        if (title.isEmpty())
            title = url;
        // Each entry is owned by the History menu; an untitled page shows its address, shortened
        // to fit the menu's font.
        auto* item = new QAction(historyMenuTitle(title, metrics), m_historyMenu);
        item->setData(entry);
        item->setToolTip(url);
        // The entry is captured by value, so a click passes the page as it stood when the menu was
        // built.
        connect(item, &QAction::triggered, this, [this, entry] { m_delegate.recentlyVisitedUrlClicked(entry); });
        m_historyMenu->insertAction(m_historyEnd, item);
        m_historyItems << item;
    }
    // QMenu hides action tooltips unless told otherwise; this shows each page's full address.
    m_historyMenu->setToolTipsVisible(true);
    if (m_recentlyVisited)
        m_recentlyVisited->setVisible(m_delegate.recentlyVisitedList.isEmpty());
    validateMenuItems();
}

void MainMenu::perform(MenuCommand command)
{
    // The state may have changed since the last validation; a refused command only refreshes the
    // enabled states.
    if (!validateMenuItem(command, currentState())) {
        validateMenuItems();
        return;
    }
    MainWindowController* window = m_window.data();
    switch (command) {
    case MenuCommand::OpenPackage:
        menuOpenPackage();
        break;
    case MenuCommand::StartDownloads:
        m_delegate.menuStartDownloads();
        break;
    case MenuCommand::ClearDownloads:
        if (!m_delegate.downloadsList.isEmpty())
            m_delegate.showAlertChoosingOnClearingOfDownloads();
        break;
    case MenuCommand::FindInDownloads:
        if (window)
            window->showDownloadsSearch();
        break;
    case MenuCommand::Quit:
        m_delegate.requestQuit();
        break;
    case MenuCommand::Back:
        // Button 0 of the navigation bar goes back and button 1 goes forward.
        if (window)
            window->buttonOfNavigationBarClicked(0);
        break;
    case MenuCommand::Forward:
        if (window)
            window->buttonOfNavigationBarClicked(1);
        break;
    case MenuCommand::Home:
        if (window)
            window->buttonHomeClicked();
        break;
    case MenuCommand::RecentlyVisited:
        // The placeholder has nothing to do, and validateMenuItem never enables it.
        break;
    case MenuCommand::ClearHistory:
        m_delegate.menuClearHistory();
        break;
    case MenuCommand::ToggleViewMode:
        menuTogglingTheViewMode();
        break;
    case MenuCommand::Reload:
        menuReload();
        break;
    case MenuCommand::ShowPreferences:
        if (showPreferences)
            showPreferences();
        else
            qInfo("The preferences window is not available in this build");
        break;
    case MenuCommand::SendFeedback:
        if (sendFeedback)
            sendFeedback();
        else
            qInfo("Feedback is not available in this build");
        break;
    case MenuCommand::IntegrateIntoBrowser:
        openInBrowser(ProjectPages::kBrowserIntegration);
        break;
    case MenuCommand::ReelwrightHelp:
        openInBrowser(ProjectPages::kUserGuide);
        break;
    case MenuCommand::GoHomePage:
        openInBrowser(ProjectPages::kHomePage);
        break;
    case MenuCommand::About:
        showAbout();
        break;
    }
    // A command may change what others allow, for example clearing the history disables Back.
    validateMenuItems();
}

void MainMenu::menuTogglingTheViewMode()
{
    MainWindowController* window = m_window.data();
    if (!window)
        return;
    LinkRouter& router = window->router();
    const QString address = router.lastEnteredUrl;
    switch (window->currentViewType()) {
    case ViewTypeOneVideo:
        // The current view stops observing notices before the router replaces it.
        if (ContentView* view = window->currentView())
            view->removingOfRegisteringNotifications();
        // The same page in the other view: the pages ahead stay.
        router.beginRequest(LinkRouter::encodedAddress(address), LinkRouter::Origin::History, false);
        // The encoded address is begun as a request and then loaded.
        router.loadingReqestedUrl(LinkRouter::encodedAddress(address));
        break;
    case ViewTypeAdvanced:
        if (ContentView* view = window->currentView())
            view->removingOfRegisteringNotifications();
        // The same page in the other view: the pages ahead stay.
        router.goToTheUrl(address, LinkRouter::Origin::History, false);
        break;
    default:
        break;
    }
}

void MainMenu::menuReload()
{
    MainWindowController* window = m_window.data();
    if (window && window->currentViewType() == ViewTypeAdvanced)
        window->menuReload();
}

void MainMenu::menuOpenPackage()
{
    // The menu title, without its ellipsis, serves as the dialog title; the dialog starts in the
    // downloads folder.
    const QString folder = Alerts::instance().chooseFolder(
        menuText(QStringLiteral("MainMenu_File_OpenPackage")).remove(QStringLiteral("…")),
        RWUserDefaults::pathToDownloadsFolder());
    // An empty result means the dialog was cancelled.
    if (folder.isEmpty())
        return;
    // Any other folder would be passed over in silence, as if the command did nothing.
    if (!QDir::cleanPath(folder).endsWith(QLatin1String(".rw"))) {
        qInfo().noquote() << "The chosen folder is not a download package:" << folder;
        Utility::showWarningAlert(Localizer::localizedStringForKey(QStringLiteral("alertNotAPackageMessage")),
            Localizer::formattedStringForKey(
                QStringLiteral("alertNotAPackageInfo"), { QDir::toNativeSeparators(QDir::cleanPath(folder)) }));
        return;
    }
    m_delegate.doOpenFiles({ folder });
}

void MainMenu::showAbout()
{
    QWidget* parent = m_window ? m_window->window() : nullptr;
    // Modal, and parented to the main window when there is one.
    QMessageBox box(parent);
    box.setWindowTitle(menuText(QStringLiteral("MainMenu_Reelwright_About")));
    box.setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    box.setTextFormat(Qt::RichText);
    box.setText(
        tr("<h3>Reelwright %1</h3><p>Downloads videos and their sound from web pages.</p><p><a href=\"%2\">%2</a></p>")
            .arg(QCoreApplication::applicationVersion().toHtmlEscaped(), ProjectPages::kHomePage));
    // The project page goes through the same opener as the Help menu's, which says so when nothing opens it.
    for (QLabel* label : box.findChildren<QLabel*>()) {
        // With external links off, the label emits linkActivated and does not open the link
        // itself.
        label->setOpenExternalLinks(false);
        connect(label, &QLabel::linkActivated, &box, [](const QString& link) { DesktopOpener::open(QUrl(link)); });
    }
    box.exec();
}

} // namespace rw

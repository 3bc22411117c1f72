/*
 * Decides, from a MainMenuState alone, whether each menu command can be chosen and what the
 * view-mode toggle should read, with no access to the window or the delegate.
 */
#include "app/MainMenuRules.h"

#include "extraction/LinkSearchPorts.h"

namespace rw {

namespace {

bool showsPage(int viewType)
{
    return viewType == ViewTypeOneVideo || viewType == ViewTypeAdvanced;
}

} // namespace

bool validateMenuItem(MenuCommand command, const MainMenuState& state)
{
    switch (command) {
    case MenuCommand::StartDownloads:
        // Enabled exactly when the command has something to resume.
        return state.resumableCount > 0;
    case MenuCommand::ClearDownloads:
        return state.downloadsCount > 0;
    case MenuCommand::Back:
        // Item 0 is the page on screen: back needs a page below it, and the start view has none.
        return state.hasWindow && showsPage(state.viewType) && state.backCount > 1;
    case MenuCommand::Forward:
        // Unlike Back, Forward is allowed in any view except the welcome view.
        return state.hasWindow && state.viewType != ViewTypeWelcome && state.forwardCount > 0;
    case MenuCommand::Home:
        return state.hasWindow && showsPage(state.viewType);
    case MenuCommand::RecentlyVisited:
        return false;
    case MenuCommand::ClearHistory:
        // This needs no window: a visited list or navigation history counts, for example backCount
        // 2 or forwardCount 1.
        return state.recentlyVisitedCount > 0 || state.backCount > 1 || state.forwardCount > 0;
    case MenuCommand::ToggleViewMode:
        return state.hasWindow && showsPage(state.viewType) && state.lastEnteredIsVideo;
    case MenuCommand::Reload:
        return state.hasWindow && state.viewType == ViewTypeAdvanced;
    case MenuCommand::FindInDownloads:
        return state.hasWindow;
    case MenuCommand::OpenPackage:
    case MenuCommand::Quit:
    case MenuCommand::ShowPreferences:
    case MenuCommand::SendFeedback:
    case MenuCommand::IntegrateIntoBrowser:
    case MenuCommand::ReelwrightHelp:
    case MenuCommand::GoHomePage:
    case MenuCommand::About:
        return true;
    }
    // Reached only for a value outside the enum.
    return true;
}

QString toggleViewModeTitleKey(const MainMenuState& state)
{
    const QString toAdvanced = QStringLiteral("MainMenu_View_ToggleToAdvancedMode");
    const QString toSimple = QStringLiteral("MainMenu_View_ToggleToSimpleMode");
    // No key when no page is shown; the caller then leaves the text as it is.
    if (!state.hasWindow || !showsPage(state.viewType))
        return {};
    if (!state.lastEnteredIsVideo)
        return toSimple;
    // For example, a video page in ViewTypeOneVideo reads "to advanced", and ViewTypeAdvanced
    // reads "to simple".
    return state.viewType == ViewTypeOneVideo ? toAdvanced : toSimple;
}

} // namespace rw

#pragma once

#include <QString>
#include <QtGlobal>

namespace rw {

// The commands of the main menu.
enum class MenuCommand {
    OpenPackage, // "Open Package…": a download's folder, to resume it
    StartDownloads, // every suspended or failed download resumes (or queues for resume)
    ClearDownloads,
    FindInDownloads,
    Quit,
    Back,
    Forward,
    Home,
    RecentlyVisited, // the History menu's placeholder
    ClearHistory,
    ToggleViewMode,
    Reload,
    ShowPreferences,
    SendFeedback,
    IntegrateIntoBrowser,
    ReelwrightHelp,
    GoHomePage,
    About,
};

// What the enabling of the menu depends on, taken from the application and its window when a menu opens.
struct MainMenuState
{
    bool hasWindow = false;
    int viewType = 3; // the ViewType on screen, the welcome included
    int backCount = 0; // items of the back list (item 0 is the page on screen)
    int forwardCount = 0;
    qsizetype downloadsCount = 0;
    qsizetype resumableCount = 0; // records in state 5 (suspended) or 10 (stopped by an error)
    qsizetype recentlyVisitedCount = 0;
    bool lastEnteredIsVideo = false; // the page on screen is a video page of one of the video sites
};

// Whether the command can be chosen in this state.
bool validateMenuItem(MenuCommand command, const MainMenuState& state);

// The Localizer key (table "MainMenu") of the view-mode toggle's title, or "" when the title stays as it is.
QString toggleViewModeTitleKey(const MainMenuState& state);

} // namespace rw

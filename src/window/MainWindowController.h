#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <memory>

#include "engine/DownloadEngine.h"
#include "extraction/LinkSearch.h"
#include "extraction/LinkSearchPorts.h"
#include "window/Bookmarks.h"
#include "window/ContentView.h"
#include "window/LinkRouterInterfaces.h"
#include "window/NavigationHistory.h"

class QMainWindow;
class QStackedWidget;
class QToolButton;

namespace rw {

class AdvancedModeModule;
class DownloadsListViewController;
struct AdvancedModeHost;
class DownloadsPopover;
class LinkRouter;
class MainToolbar;
class MainWindow;
class PreviewImageLoader;

// The main window: the toolbar, the content area showing exactly one view, and the downloads popover.
// It owns the link search, the download engine and the link router and wires them together: the link
// search starts downloads through the engine, the engine asks the link search for fresh addresses of
// expired links, and all three show their results in the window's views. Main thread, except the progress
// utilities, which any thread may call.
class MainWindowController : public QObject,
                             public MainWindowViews,
                             public DownloadProgressDisplay,
                             public LinkRouterWindow,
                             public LinkRouterSearch
{
    Q_OBJECT

public:
    explicit MainWindowController(QObject* parent = nullptr);
    ~MainWindowController() override;

    LinkSearch& linkSearch() { return *m_linkSearch; }
    DownloadEngine& engine() { return *m_engine; }
    LinkRouter& router() { return *m_router; }
    QMainWindow* window() const;
    MainToolbar* toolbar() const { return m_toolbar; }
    ContentView* currentView() const { return m_currentView; }
    // Made on first use: the window comes up without them.
    DownloadsPopover* downloadsPopover();
    DownloadsListViewController* downloadsList();
    NavigationHistory& history() { return m_history; }
    Bookmarks& bookmarks() { return m_bookmarks; }

    // The first view (welcome on the first run, start afterwards), the toolbar's initial state, the popover.
    void customizeAppearance();
    // Before the application quits: the window keeps its frame, the view on screen its state.
    void prepareForQuit();

    // ---------------------------------------------------------------- views
    void changeCurrentView(int viewType) override;
    // Where the advanced view comes from: the capture module beside the program unless a test names another.
    void useAdvancedModeModule(AdvancedModeModule* module) { m_advancedModeModule = module; }
    int decideTypeCurrentView() const override;
    int currentViewType() const override;

    // ---------------------------------------------------------------- MainWindowViews
    void loadingReqestedUrl(const QString& address, quint64 request) override;
    void goToViewForLoadingSpecificVideo(const std::shared_ptr<DownloadItem>& container, quint64 request) override;
    void videoPageGaveNoLinks(const QString& page, quint64 request) override;
    void defineArrayOfFilteredResourcesWithRoot(const std::shared_ptr<DownloadRootItem>& page) override;
    void refreshTableForDownloadItem(const std::shared_ptr<ModelNode>& node) override;

    // ---------------------------------------------------------------- progress utilities (any thread)
    void progressIndicatorOfLoadingDoHidden(bool hidden) override;
    void progressViewOfLoadingDoHidden(bool hidden) override;
    void progressAllDownloadsDoHidden(bool hidden) override;
    void setProgressAllDownloads(double minimum, double maximum, double value) override;
    void setDownloadsButtonProgress(double fraction) override;
    void setProgressViewOfLoadingPercent(double percent) override;

    // ---------------------------------------------------------------- LinkRouterWindow
    QString addressFieldText() const override;
    void setAddressFieldText(const QString& text) override;
    void clearFirstResponder() override;
    void setNavigationButtonsEnabled(bool enabled) override;
    void refreshNavigationButtons() override;
    void setBookmarkButtonHidden(bool hidden) override;
    void setFaviconHidden(bool hidden) override;
    // Fetches the image at address asynchronously (http(s) only, size-capped); "" shows the search icon.
    void setFaviconImage(const QString& address) override;
    // The page on screen processed afresh: its record is interrupted and dropped, then the web view loads it
    // again or, in the other views, its links are searched again.
    void menuReload() override;
    void buttonBackwardClicked() override;
    void updateViewInterfaceWithItem(const std::shared_ptr<DownloadItem>& container) override;
    void updatingHistoryWithUrl(const QString& address, const QString& title, int fromView) override;
    void clearMenuForwardList() override;

    // ---------------------------------------------------------------- history
    // The back (segment 0) or forward (segment 1) button: one step, then the page at the top of the back list.
    void buttonOfNavigationBarClicked(int segment);
    void buttonForwardClicked();
    // An item of the back menu (backMenu) or the forward menu, by its index in the history's list.
    void actionOfNavigationBarMenu(bool backMenu, int index);
    // The Clear History command: both menus and the window's history empty.
    void clearCurrentHistoryListHistory();

    // ---------------------------------------------------------------- bookmarks and the start view
    void buttonBookmarkClicked(bool checked);
    // Hidden, or shown and filled when the page on screen is bookmarked.
    void updateStateOfBookmarkButton(bool hide);
    // A standard site button (tag 1010, 1020, 1030) or a bookmark of the start view.
    void openStandardSite(int tag);
    void openBookmark(const QString& url);

    // Opens the downloads popover with its search field focused (the Find command).
    void showDownloadsSearch();

    // ---------------------------------------------------------------- LinkRouterSearch
    void searchLinksForDownloadingFromYoutube(const QString& address, int mode) override;
    void searchLinksForDownloadingFromVimeo(const QString& page, int mode) override;
    void searchLinksForDownloadingFromDailymotion(const QString& page, int mode) override;
    void abandonSearches() override;

public slots:
    void textfieldUrlInputAction();
    void buttonToggleDownloadsListClicked(bool checked);
    void buttonHomeClicked();
    // The page in the advanced view: address, or the address field's page when it is "".
    void openInAdvancedMode(const QString& address);

signals:
    // The window's close button, the window manager or the session asked to close: a quit request.
    void closeRequested();
    // The view on screen or the history changed: what back, forward, home and reload can do may differ.
    void navigationStateChanged();

private:
    void windowDidLoad();
    void controlTextDidChange();
    void createDownloadsPopover();
    // What the browser mode's view reaches in the window.
    AdvancedModeHost advancedModeHost();
    // The capture module could not be opened: the view on screen stays, the user is told.
    void advancedModeUnavailable(const QString& reason);
    void popoverWillClose();
    void rebuildHistoryMenus();
    void showTopOfBackList();
    bool prepareRequestFromStartView(const QString& address);
    // The link search's next searches answer the router's current request (the one-video view's searches), or
    // the one whose page the web view shows (its own look-ups).
    void searchesAnswer(int mode);
    template <typename Work> void onMain(Work work);

    std::unique_ptr<DownloadEngine> m_engine;
    std::unique_ptr<LinkSearch> m_linkSearch;
    std::unique_ptr<LinkRouter> m_router;
    std::unique_ptr<MainWindow> m_window;
    MainToolbar* m_toolbar = nullptr;
    QStackedWidget* m_stackView = nullptr;
    QPointer<ContentView> m_currentView;
    AdvancedModeModule* m_advancedModeModule = nullptr;
    DownloadsPopover* m_popover = nullptr;
    DownloadsListViewController* m_downloadsList = nullptr;
    PreviewImageLoader* m_faviconLoader = nullptr;
    QString m_faviconPage; // the page on screen when the favicon being fetched was asked for
    NavigationHistory m_history;
    Bookmarks m_bookmarks;
};

} // namespace rw

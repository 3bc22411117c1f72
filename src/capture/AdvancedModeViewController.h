#pragma once

#include "controls/SRScopeBarDataSource.h"
#include "controls/SRScopeBarDelegate.h"
#include "stats/Tallyvane.h"
#include "window/AdvancedModeView.h"

#include <QIcon>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <limits>
#include <memory>

class QLabel;
class QSplitter;
class QTreeView;
class QWebEngineLoadingInfo;
class QWebEngineView;
class QMenu;

namespace rw {

class CapturePage;
class DownloadEngine;
class DownloadItem;
class DownloadRootItem;
class FoundResourcesModel;
class FoundResourcesRowDelegate;
class HyperlinkButton;
class ModelNode;
class ResourceCapture;
class SRScopeBar;

// The browser mode: the web page above, what it loaded below (the filter bar and the outline of found
// resources). Every resource the page loads is captured into the page's record and listed; the rows download,
// resume, suspend, reveal, copy and open them through the engine.
class AdvancedModeViewController : public AdvancedModeView, public SRScopeBarDataSource, public SRScopeBarDelegate
{
    Q_OBJECT

public:
    explicit AdvancedModeViewController(AdvancedModeHost host, QWidget* parent = nullptr);
    ~AdvancedModeViewController() override;

    int viewType() const override;
    void registeringForReceiveNotifications() override;
    void removingOfRegisteringNotifications() override;
    void retire() override;

    // Loads an address the window asked for, with the user agent of its site; request names the window's request
    // the load answers (0: none).
    void startLoadingRequestedUrl(const QString& address, quint64 request = 0);
    void defineArrayOfFilteredResourcesWithRoot(const std::shared_ptr<DownloadRootItem>& page) override;
    void refreshTableForDownloadItem(const std::shared_ptr<ModelNode>& node) override;
    // A record that is not downloading and has nothing to resume (state 0 or 9) forgets its transfer's counters.
    static void resetCurrentStatesForItem(const std::shared_ptr<DownloadItem>& item);
    // The plug-in, JavaScript and pop-up preferences, applied to the page shown.
    void toggleAvailabilityOfPlugins();
    void saveSplitViewDividerPosition();
    void recalculateDividerPositionAfterLaunch();
    void selectFilter(int scopeFilter); // 1 All, 2 Video, 3 Audio, 4 Flash

    // Actions of the rows (AdvancedModeOutlineActions.cpp).
    void startDownloadsAllResourcesForRootItem(const std::shared_ptr<DownloadRootItem>& page);
    // A page row's action: stops the reading of its playlist while that runs, else downloads everything
    // listed. True when it started downloads.
    bool stopReadingOrDownloadAll(const std::shared_ptr<DownloadRootItem>& page);
    void actionOfContextMenuDownload(const std::shared_ptr<ModelNode>& node);
    QMenu* contextualMenuForNode(const std::shared_ptr<ModelNode>& node);
    // The row's own button: download all (or stop the playlist's extraction) on the page row; download or
    // resume a resource. Both report the statistics event of the action.
    void buttonDownloadClicked(const std::shared_ptr<ModelNode>& node);
    // A format chosen in a video-links row's pop-up: its position in the row's format menu is stored for the
    // current filter, and the outline is redrawn.
    void buttonFormatResolutionClicked(const std::shared_ptr<DownloadItem>& item, int menuIndex);
    // The format pop-up of a video-links row, as the row shows it.
    QMenu* formatMenuForItem(const std::shared_ptr<DownloadItem>& item);
    // Stops the link extraction of a playlist page: the queues are cancelled and drained in the background,
    // the page's state goes back to idle on the main thread.
    void cancelProcessingLinksInPlaylist(const std::shared_ptr<DownloadRootItem>& page);

    // Where statistics events go (tests replace it).
    std::function<void(const QString& name, const StatisticsDictionary& dictionary)> sendStatisticsEvent
        = &Tallyvane::sendEvent;

    // SRScopeBarDataSource / SRScopeBarDelegate
    int scopeBarNumberOfObjectsInScopeBarGroup(SRScopeBar* bar, int groupIndex) override;
    QVariant scopeBarValueForObjectInGroup(SRScopeBar* bar, int groupIndex, int objectIndex) override;
    std::optional<QIcon> scopeBarImageForObjectInGroup(SRScopeBar* bar, int groupIndex, int objectIndex) override;
    void scopeBarSelectionDidChange(const Notification& notification) override;

    QWebEngineView* webView = nullptr;
    QSplitter* splitView = nullptr;
    SRScopeBar* filterBar = nullptr;
    QTreeView* outlineView = nullptr;
    QWidget* viewHelpIfCannotFind = nullptr;
    QLabel* lblHelpIfCannotFind = nullptr;
    HyperlinkButton* btnHelpIfCannotFind = nullptr;

    FoundResourcesModel* model() const { return m_model; }
    ResourceCapture* capture() const { return m_capture.get(); }
    int currentFilter() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void initFilterButtonBar();
    void customizeAppearance();
    // A load of the main frame starts for url.
    void loadStarted(const QUrl& url);
    // The page on screen (a new address, or the same one loading again) gets its record and its address shown.
    void takeUpPage(const QUrl& url, bool loadedAgain);
    // The address field, the last entered address and the history take the address the page was opened at.
    void showAddressOpened(const QUrl& url);
    // What the window shows while a page loads stops, the history buttons follow the history and the page can be
    // bookmarked.
    void endLoading();
    void onTitleChanged(const QString& title);
    void onLoadEnded(const QWebEngineLoadingInfo& loading);
    void scanDocument();
    void recordPageInHistory(const QString& title);
    void showPage(const std::shared_ptr<DownloadRootItem>& page);
    void showOfferedFile(const std::shared_ptr<DownloadItem>& item);
    void showLabelCannotFindIfNeed();
    // The outline's actions (AdvancedModeOutlineActions.cpp): the row buttons, the format pop-up and the
    // context menu.
    void connectOutlineActions(FoundResourcesRowDelegate* rows);
    void showSelectedItemInFinder(const std::shared_ptr<ModelNode>& node);
    // A resource's Resume, from its button or its menu.
    void resumeWhenASlotIsFree(const std::shared_ptr<DownloadItem>& entry);
    void contextMenuRequested(const QPoint& position);
    QString statisticsDomainFor(const QString& pageAddress) const;
    // The resource pane at the height it should have in the view's height now.
    void layOutPanes();
    void dividerMovedByPerson();
    void keepRoomForARow();

    AdvancedModeHost m_host;
    CapturePage* m_page = nullptr;
    FoundResourcesModel* m_model = nullptr;
    std::unique_ptr<ResourceCapture> m_capture;
    QStringList m_titles;
    QList<QIcon> m_icons; // built once: the bar asks for them on every paint
    QString m_pageAwaitingHistory; // committed in the main frame, not yet in the window's history
    QString m_addressShown; // the page's address as it was opened, its fragment included
    // The window's request the page loads for: the latest it asked for, until it failed or the page moved on by
    // itself (0: the page's own doing).
    quint64 m_request = 0;
    bool m_pageMovesOn = false; // the page followed a link or sent a form, and the page it asked for is not there yet
    bool m_recalculateDividerPosition = true;
    // What the resource pane should have whenever the view is tall enough; 0 while the divider stays at
    // m_followedPosition instead (a view that opened too small for the stored position).
    int m_resourcePaneHeight = 0;
    double m_followedPosition = 0;
    // The position of the last layout that gave the resource pane its height: a pane squeezed by a small
    // window is not a position anybody chose.
    double m_positionToStore = 0;
    bool m_registered = false;
    // Why an offered file is not listed is said once at a time, and once for what one act of the user's led to.
    bool m_refusalAlertOpen = false;
    quint64 m_actionOfLastRefusal = std::numeric_limits<quint64>::max();
};

} // namespace rw

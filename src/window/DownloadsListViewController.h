#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QToolButton;

namespace rw {

class ApplicationServices;
class DownloadEngine;
class DownloadItem;
class DownloadsListFilterModel;
class DownloadsListModel;
class DownloadsTableCellView;
class DownloadsTableRowView;
class ExpiredLinkRefresher;
class HyperlinkButton;
class RWSearchField;

// The page address "Open in Browser" opens for a record: only an http(s) address with a host.
std::optional<QUrl> pageAddressToOpen(const DownloadItem& item);

// The content of the downloads popover: every record of the downloads list, newest first, with a search by
// title, a button that clears what is not running, and the actions on one record (suspend, resume, remove,
// reveal, copy link, open page), from the row's buttons and its context menu. Every action finds its record
// through the row's model index, never through a stored row number or the record's address.
// Main thread.
class DownloadsListViewController : public QWidget
{
    Q_OBJECT

public:
    struct Dependencies
    {
        ApplicationServices* services = nullptr; // the downloads list and the application's services
        DownloadEngine* engine = nullptr; // suspend, resume, reveal, the queue
        ExpiredLinkRefresher* linkRefresher = nullptr; // fresh addresses for expired links; may be null
        std::function<QString()> lastEnteredUrl; // the address of the page on screen
        std::function<bool(const QUrl&)> openUrl; // default: the desktop's browser
        std::function<bool(const QUrl&)> openFile; // a finished file; default: the desktop's program for it
    };

    explicit DownloadsListViewController(Dependencies dependencies, QWidget* parent = nullptr);
    ~DownloadsListViewController() override;

    DownloadsListModel* listModel() const { return m_model; }
    DownloadsListFilterModel* filterModel() const { return m_filter; }
    DownloadsTableCellView* cellView() const { return m_cellView; }
    bool searchInProgress() const { return m_searchInProgress; }

    // The record shown at a row of the table (the search result while searching).
    std::shared_ptr<DownloadItem> itemAtRow(int row) const;
    // The row of the table that shows the record, or -1.
    int rowOfItem(const DownloadItem* item) const;

    // Refreshes the list from the downloads list, and the labels, table and footer around it.
    void updatePopoverViewInterface();
    // The list is on screen (the popover opened) or not: only a list on screen redraws its rows, and closing
    // the list closes its search.
    void setDisplayed(bool displayed);

    // ---------------------------------------------------------------- actions
    void buttonClearListClicked();
    void buttonSearchClicked();
    void buttonStopResumeRemoveClicked(const std::shared_ptr<DownloadItem>& item);
    void buttonShowInFinderClicked(const std::shared_ptr<DownloadItem>& item);
    // The context menu of a table row; none below the last row (-1). The menu stays the controller's.
    QMenu* contextualMenuForRow(int row);
    void actionOfContextMenuSuspendAndResume(const std::shared_ptr<DownloadItem>& item);
    void actionOfContextMenuShowInFinder(const std::shared_ptr<DownloadItem>& item);
    void actionOfContextMenuCopyLink(const std::shared_ptr<DownloadItem>& item);
    void actionOfContextMenuOpenInBrowser(const std::shared_ptr<DownloadItem>& item);
    void actionOfContextMenuRemoveFromList(const std::shared_ptr<DownloadItem>& item);

    // ---------------------------------------------------------------- search
    void startSearchForRecordsInList();
    void searchForRecordsInList(const QString& text);
    void cancelSearchForRecordsInList();

    // ---------------------------------------------------------------- operations on one record
    void showSelectedItemInFinder(const std::shared_ptr<DownloadItem>& item);
    // A finished sound or video file opens in the desktop's program for it; any other file is shown instead.
    void openFinishedFile(const std::shared_ptr<DownloadItem>& item);
    // Removes the record from the list; asks first when that deletes an unfinished download's data.
    void removingSelectedItem(const std::shared_ptr<DownloadItem>& item);
    void restoreDownloadingForItem(const std::shared_ptr<DownloadItem>& item);
    void suspendDownloadingForItem(const std::shared_ptr<DownloadItem>& item);

    // Widgets, named for tests and the end-to-end driver.
    QLabel* lblDownloads = nullptr;
    QToolButton* btnSearch = nullptr;
    RWSearchField* txtSearchField = nullptr;
    DownloadsTableRowView* tableDownloadsList = nullptr;
    QLabel* lblNoResults = nullptr;
    QWidget* footerView = nullptr;
    HyperlinkButton* btnClearList = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void customizeAppearance();
    void removeSelectedRows();
    void registeringForReceiveNotifications();
    void removingOfRegisteringNotifications();
    void configureTitleColorForClearButton();
    void refreshRow(const std::shared_ptr<DownloadItem>& item);
    // Asks before removing the records deletes the data of unfinished downloads; true: go ahead.
    bool mayDeleteUnfinishedData(const QList<std::shared_ptr<DownloadItem>>& items);
    // Resets the record (its package goes) and takes it out of the list, without asking.
    void removeRecord(const std::shared_ptr<DownloadItem>& item);
    // Out of the list only: the caller brings the table up to date.
    void dropFromList(const std::shared_ptr<DownloadItem>& item);
    int displayedCount() const;

    Dependencies m_deps;
    DownloadsListModel* m_model = nullptr;
    DownloadsListFilterModel* m_filter = nullptr;
    DownloadsTableCellView* m_cellView = nullptr;
    std::unique_ptr<QMenu> m_contextMenu;
    bool m_searchInProgress = false;
};

} // namespace rw

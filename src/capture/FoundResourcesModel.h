#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QTimer>

#include <memory>

namespace rw {

class DownloadItem;
class DownloadRootItem;
class ModelNode;
struct FormatMenuEntry;

// The outline of what the page on screen yielded: one page row, under it the page's resources that pass the
// filter bar's filter, under a resource its components. Columns "ResourceTitle", "ResourceType",
// "CurrentAction" and "ExpectedSize". Rows change one by one (a captured resource is inserted at its sorted
// place), so selection and scrolling stay where they are. Main thread; no widgets.
class FoundResourcesModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Column { ResourceTitle = 0, ResourceType, CurrentAction, ExpectedSize, ColumnCount };
    enum Role {
        StateRole = Qt::UserRole + 1,
        SortRole,
        FilterWordRole,
        IsPageRole,
        ActionEnabledRole, // the row's action button can be pressed
        ActionIsRevealRole, // the action reveals the saved file (drawn as a link)
        // 0..1: the share on disk of a transfer running, suspended or waiting to resume with a known total; -2 while
        // one with an unknown total runs; else -1
        ProgressRole,
        HasFormatsRole, // a video-links row: its type column is a pop-up of formats
        PlaylistProgressRole, // the page row's title: how far its playlist has been read, empty when it is not read
    };
    // Filter bar values: 1 All, 2 Video, 3 Audio, 4 Flash.
    enum ScopeFilter { FilterAll = 1, FilterVideo = 2, FilterAudio = 3, FilterFlash = 4 };

    explicit FoundResourcesModel(QObject* parent = nullptr);
    ~FoundResourcesModel() override;

    static QString columnIdentifier(int column);

    // The page shown (null: an empty outline).
    void setPage(const std::shared_ptr<DownloadRootItem>& page);
    std::shared_ptr<DownloadRootItem> page() const { return m_page; }
    void setCurrentFilter(int filter);
    int currentFilter() const { return m_filter; }
    const QList<std::shared_ptr<DownloadItem>>& filteredResources() const { return m_filtered; }

    // The page's resources have changed: the rows follow, inserting, removing and moving only what differs.
    void defineArrayOfFilteredResourcesWithRoot(const std::shared_ptr<DownloadRootItem>& page);
    // A resource just captured for the page shown: its row comes in at its place (the end, in capture order),
    // without touching the other rows. Costs the same whatever the number of rows.
    void resourceAdded(const std::shared_ptr<DownloadItem>& item);
    // A resource of the page shown changed: its row is redrawn, and comes in, leaves or moves when its filter
    // word or its sort key changed.
    void resourceChanged(const std::shared_ptr<DownloadItem>& item);
    // Sorted by a column (after the user chose one); -1 while the rows keep capture order.
    int sortColumn() const { return m_sortColumn; }
    // A page (or null: the page row) or a resource changed: its row is redrawn, and the page row, which sums
    // the rows, soon after (at most every kPageRowRefreshMilliseconds, however many rows change meanwhile).
    void refreshTableForDownloadItem(const std::shared_ptr<ModelNode>& node);
    // One cell of a resource's row, and (soon after) the page row.
    void refreshCellOfDownloadItem(const std::shared_ptr<DownloadItem>& item, int column);

    std::shared_ptr<ModelNode> nodeAt(const QModelIndex& index) const;
    QModelIndex indexOfNode(const ModelNode* node, int column = 0) const;
    // The entry a row acts on: a video-links item's chosen format, any other record itself.
    // A resource the server answered with an HTTP error when the capture asked about it: nothing to download.
    static bool isUnavailable(const DownloadItem& entry);
    std::shared_ptr<DownloadItem> chosenEntry(const std::shared_ptr<DownloadItem>& item) const;
    // The sum shown in the page row.
    qint64 pageSize() const;
    // The format menu of a video-links row under the current filter, and the position of its chosen entry
    // (-1 when there is none).
    QList<FormatMenuEntry> formatMenu(const std::shared_ptr<DownloadItem>& item, int* selected = nullptr) const;

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    QList<std::shared_ptr<DownloadItem>> filteredFromPage() const;
    bool passes(const DownloadItem& item) const;
    void sortList(QList<std::shared_ptr<DownloadItem>>& list) const;
    bool lessThan(const std::shared_ptr<DownloadItem>& a, const std::shared_ptr<DownloadItem>& b) const;
    void reindex();
    // The row of a resource, -1 when it has none; brings the row index up to date first.
    int rowOf(const DownloadItem* item) const;
    // Where a row for the item goes: its sorted place, or in capture order after the rows of the resources
    // captured before it.
    int insertionRow(const std::shared_ptr<DownloadItem>& item) const;
    // The sorted place of the item among the rows, leaving the row `skipping` out (-1: none).
    int sortedRow(const std::shared_ptr<DownloadItem>& item, int skipping = -1) const;
    void insertRow(int row, const std::shared_ptr<DownloadItem>& item);
    void removeRow(int row);
    QString titleText(const DownloadItem& item) const;
    QString actionText(const DownloadItem& item) const;
    // The page row's button offers to cancel: the user stopped the playlist, or its links are still being read
    // under the Video or Audio filter.
    bool cancelsProcessing() const;
    QString pageActionText() const;
    QString playlistProgressText() const;
    bool actionEnabled(const DownloadItem& entry) const;
    bool pageActionEnabled() const;
    bool pageActionReveals() const;
    QVariant progressOf(const DownloadItem& entry) const;
    QString sizeText(qint64 size) const;
    void refreshPageRow();

    std::shared_ptr<DownloadRootItem> m_page;
    QList<std::shared_ptr<DownloadItem>> m_filtered;
    // Resource -> row, for every row; the rows from m_rowsValidFrom on may be stale and are renumbered when
    // next asked for, so that rows coming in one by one do not renumber the rest each time.
    mutable QHash<const DownloadItem*, int> m_rows;
    mutable int m_rowsValidFrom = 0;
    int m_filter = FilterVideo;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    // A page capturing thousands of resources changes its sums thousands of times a second; the page row is
    // redrawn for the latest of them.
    static constexpr int kPageRowRefreshMilliseconds = 50;
    QTimer m_pageRowRefresh;
    static constexpr int kPlaylistWatchMilliseconds = 250;
    QTimer m_playlistWatch;
    QString m_playlistProgressShown; // what the page row's title cell last showed of its playlist's reading
};

} // namespace rw

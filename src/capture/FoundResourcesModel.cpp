#include "capture/FoundResourcesModel.h"

#include "model/ApplicationServices.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/FormatMenuEntry.h"
#include "model/Localizer.h"
#include "model/Utility.h"

#include <QFont>
#include <QLocale>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace rw {

namespace {

QString tr_(const char* key)
{
    // Looks the text up by its key through the localizer.
    return Localizer::localizedStringForKey(QString::fromLatin1(key));
}

// Not nameWithoutExtension: a title may be "<page title>.<extension>", and a "/" in a page title is no folder.
QString withoutExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 or no dot at all keeps the name whole: "Song.mp3" gives "Song", and
    // ".mp3" stays ".mp3".
    return dot <= 0 ? name : name.left(dot);
}

bool isResumable(int state)
{
    // The two states a transfer can be resumed from; the action text and the page action both rely
    // on this.
    return state == DownloadItemStateSuspended || state == DownloadItemStateStoppedByError;
}

} // namespace

FoundResourcesModel::FoundResourcesModel(QObject* parent)
    : QAbstractItemModel(parent)
{
    // Single-shot, so several change requests in a burst give one redraw of the page row.
    m_pageRowRefresh.setSingleShot(true);
    m_pageRowRefresh.setInterval(kPageRowRefreshMilliseconds);
    connect(&m_pageRowRefresh, &QTimer::timeout, this, [this] {
        if (m_page)
            emit dataChanged(index(0, 0), index(0, ColumnCount - 1));
    });
    // The link search counts a playlist's entries as it reads them and tells nobody: the page row's title cell is
    // redrawn whenever the text it shows for them changes, and only then.
    m_playlistWatch.setInterval(kPlaylistWatchMilliseconds);
    connect(&m_playlistWatch, &QTimer::timeout, this, [this] {
        const QString progress = m_page ? playlistProgressText() : QString();
        // Compared with the text last shown, so an unchanged count costs no redraw.
        if (progress == m_playlistProgressShown)
            return;
        m_playlistProgressShown = progress;
        if (m_page)
            emit dataChanged(index(0, ResourceTitle), index(0, ResourceTitle));
    });
}

FoundResourcesModel::~FoundResourcesModel() = default;

QString FoundResourcesModel::columnIdentifier(int column)
{
    switch (column) {
    case ResourceTitle:
        return QStringLiteral("ResourceTitle");
    case ResourceType:
        return QStringLiteral("ResourceType");
    case CurrentAction:
        return QStringLiteral("CurrentAction");
    case ExpectedSize:
        return QStringLiteral("ExpectedSize");
    default:
        return {};
    }
}

// ---------------------------------------------------------------- page and filter

void FoundResourcesModel::setPage(const std::shared_ptr<DownloadRootItem>& page)
{
    // The same page again only re-filters in place, which keeps the view's selection and scroll
    // position.
    if (page == m_page) {
        defineArrayOfFilteredResourcesWithRoot(page);
        return;
    }
    beginResetModel();
    // A pending page-row redraw is redundant once the reset redraws everything.
    m_pageRowRefresh.stop(); // the reset redraws every row
    m_page = page;
    m_filtered = filteredFromPage();
    reindex();
    // Records what the reset shows, so the playlist watch compares against it and not against a
    // previous page's text.
    m_playlistProgressShown = m_page ? playlistProgressText() : QString();
    endResetModel();
    if (m_page)
        m_playlistWatch.start();
    else
        m_playlistWatch.stop();
}

void FoundResourcesModel::setCurrentFilter(int filter)
{
    // Values outside the filter range are ignored and the current filter stays.
    if (filter < FilterAll || filter > FilterFlash)
        return;
    m_filter = filter;
    defineArrayOfFilteredResourcesWithRoot(m_page);
    // A null node redraws only the page row, whose totals and action depend on the filter.
    refreshTableForDownloadItem(nullptr);
}

bool FoundResourcesModel::passes(const DownloadItem& item) const
{
    // An item passes when its filter word equals the string of the current filter; FilterAll
    // passes every item.
    return m_filter == FilterAll || item.filter == Utility::currentFilterToString(m_filter);
}

QList<std::shared_ptr<DownloadItem>> FoundResourcesModel::filteredFromPage() const
{
    QList<std::shared_ptr<DownloadItem>> list;
    if (!m_page)
        return list;
    for (const auto& item : m_page->allResources) {
        // Null entries of the page are never shown.
        if (item && passes(*item))
            list.append(item);
    }
    sortList(list);
    return list;
}

void FoundResourcesModel::defineArrayOfFilteredResourcesWithRoot(const std::shared_ptr<DownloadRootItem>& page)
{
    // A page other than the one shown is ignored, so a late call for an old page changes nothing.
    if (!page || page != m_page)
        return;
    const QList<std::shared_ptr<DownloadItem>> wanted = filteredFromPage();

    // Rows that no longer pass go, back to front.
    QSet<const DownloadItem*> keep;
    keep.reserve(wanted.size());
    for (const auto& item : wanted)
        keep.insert(item.get());
    // Walking back to front keeps the rows not yet checked at their numbers while rows are
    // removed.
    for (int row = int(m_filtered.size()) - 1; row >= 0; --row) {
        if (!keep.contains(m_filtered.at(row).get()))
            removeRow(row);
    }

    // New rows come in at their place among the rows already shown: walking the wanted order beside the rows,
    // in capture order; by the sort key when sorted.
    QSet<const DownloadItem*> shown;
    shown.reserve(m_filtered.size());
    for (const auto& item : std::as_const(m_filtered))
        shown.insert(item.get());
    int row = 0;
    // Example in capture order: rows [A, C] and wanted [A, B, C]. A matches row 0 and the cursor
    // moves to 1. B is new and goes in at row 1, moving the cursor to 2. C matches row 2. A shown
    // item found out of place does not move the cursor; the layout change below reorders it.
    for (const auto& item : wanted) {
        if (shown.contains(item.get())) {
            if (row < m_filtered.size() && m_filtered.at(row) == item)
                ++row;
            continue;
        }
        // When sorted, the new row goes where the binary search puts it among the current rows,
        // whatever the cursor says.
        const int at = m_sortColumn >= 0 ? sortedRow(item) : row;
        insertRow(at, item);
        row = at + 1;
    }

    // A changed sort key may have moved rows: the order follows as a layout change.
    if (m_filtered != wanted) {
        const QModelIndex pageIndex = index(0, 0);
        emit layoutAboutToBeChanged({ QPersistentModelIndex(pageIndex) });
        const QModelIndexList before = persistentIndexList();
        QList<const ModelNode*> nodes;
        for (const QModelIndex& index : before)
            nodes.append(nodeAt(index).get());
        m_filtered = wanted;
        reindex();
        QModelIndexList after;
        for (int i = 0; i < before.size(); ++i)
            after.append(nodes.at(i) ? indexOfNode(nodes.at(i), before.at(i).column()) : QModelIndex());
        changePersistentIndexList(before, after);
        emit layoutChanged({ QPersistentModelIndex(pageIndex) });
    }
}

void FoundResourcesModel::resourceAdded(const std::shared_ptr<DownloadItem>& item)
{
    // Ignores items of other pages and items filtered out; rowOf guards against adding the same
    // resource twice.
    if (!m_page || !item || DownloadRootItem::getRootItem(item) != m_page || !passes(*item) || rowOf(item.get()) >= 0)
        return;
    insertRow(insertionRow(item), item);
}

void FoundResourcesModel::resourceChanged(const std::shared_ptr<DownloadItem>& item)
{
    if (!m_page || !item || DownloadRootItem::getRootItem(item) != m_page)
        return;
    // A component has no row of its own among the resources, so only its resource's row is
    // redrawn.
    if (item->parentItem()) {
        refreshTableForDownloadItem(item); // a component: its resource's row
        return;
    }
    const int row = rowOf(item.get());
    if (!passes(*item)) {
        // An item that stopped passing loses its row, and the page row is refreshed because its
        // totals change.
        if (row >= 0)
            removeRow(row);
        refreshTableForDownloadItem(m_page);
        return;
    }
    if (row < 0) {
        // An item that was filtered out and now passes comes in at its place.
        insertRow(insertionRow(item), item);
    } else if (m_sortColumn >= 0
        && ((row > 0 && lessThan(item, m_filtered.at(row - 1)))
            || (row + 1 < m_filtered.size() && lessThan(m_filtered.at(row + 1), item)))) {
        // Its sort key changed: the row moves to its new place, keeping its selection.
        const QModelIndex pageIndex = index(0, 0);
        // Its target is searched among the other rows, as if it were already taken out.
        const int to = sortedRow(item, row);
        // Qt's destination is counted before the removal, so a move down needs to+1. Example: row
        // 2 to 5 gives destination 6. When to equals row, the destination lies in the moved range
        // and Qt refuses, so nothing moves.
        if (beginMoveRows(pageIndex, row, row, pageIndex, to > row ? to + 1 : to)) {
            m_filtered.move(row, to);
            // The row numbers are stale from the nearer of the two ends.
            m_rowsValidFrom = std::min({ m_rowsValidFrom, row, to });
            endMoveRows();
        }
    }
    refreshTableForDownloadItem(item);
}

int FoundResourcesModel::insertionRow(const std::shared_ptr<DownloadItem>& item) const
{
    if (m_sortColumn >= 0)
        return sortedRow(item);
    // Capture order: before the first row of a resource captured after it. A resource just captured is the
    // page's last one, so this looks at nothing.
    const auto& all = m_page->allResources;
    // The item's place in capture order; a resource added twice is taken at its last place.
    const qsizetype at = all.lastIndexOf(item);
    if (at >= 0) {
        for (qsizetype next = at + 1; next < all.size(); ++next) {
            if (const int row = rowOf(all.at(next).get()); row >= 0)
                return row;
        }
    }
    // No resource captured after it is shown, so it goes last.
    return int(m_filtered.size());
}

int FoundResourcesModel::sortedRow(const std::shared_ptr<DownloadItem>& item, int skipping) const
{
    // Binary search over the rows as if the skipped one were not there; equal keys keep their order.
    int low = 0;
    // With a row skipped, the search runs over one row fewer and maps positions at or after the
    // skipped one to the next row.
    int high = int(m_filtered.size()) - (skipping >= 0 ? 1 : 0);
    while (low < high) {
        const int middle = (low + high) / 2;
        const int at = skipping >= 0 && middle >= skipping ? middle + 1 : middle;
        if (lessThan(item, m_filtered.at(at)))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

void FoundResourcesModel::insertRow(int row, const std::shared_ptr<DownloadItem>& item)
{
    const QModelIndex pageIndex = index(0, 0);
    beginInsertRows(pageIndex, row, row);
    m_filtered.insert(row, item);
    // Appending while every number is valid keeps the index valid. Otherwise the rows from here on
    // are stale, and the value stored for the item is overwritten when rowOf renumbers.
    if (m_rowsValidFrom == row && row == m_filtered.size() - 1) {
        m_rows.insert(item.get(), row);
        m_rowsValidFrom = row + 1;
    } else {
        m_rows.insert(item.get(), row); // renumbered with the rows after it when next asked for
        m_rowsValidFrom = std::min(m_rowsValidFrom, row);
    }
    endInsertRows();
}

void FoundResourcesModel::removeRow(int row)
{
    beginRemoveRows(index(0, 0), row, row);
    // The map entry goes before the row, while the row still names the item.
    m_rows.remove(m_filtered.at(row).get());
    m_filtered.removeAt(row);
    m_rowsValidFrom = std::min(m_rowsValidFrom, row);
    endRemoveRows();
}

int FoundResourcesModel::rowOf(const DownloadItem* item) const
{
    if (!item)
        return -1;
    // Renumbers only the stale tail, from m_rowsValidFrom to the end, and then looks the item up.
    // Items not shown give -1.
    if (m_rowsValidFrom < m_filtered.size()) {
        for (int row = m_rowsValidFrom; row < m_filtered.size(); ++row)
            m_rows.insert(m_filtered.at(row).get(), row);
    }
    m_rowsValidFrom = int(m_filtered.size());
    return m_rows.value(item, -1);
}

void FoundResourcesModel::refreshTableForDownloadItem(const std::shared_ptr<ModelNode>& node)
{
    if (!m_page)
        return;
    // A null node or the page itself redraws only the page row.
    if (!node || node == m_page) {
        refreshPageRow();
        return;
    }
    auto item = std::dynamic_pointer_cast<DownloadItem>(node);
    if (!item)
        return;
    // A component's row is its resource's.
    if (auto parent = item->parentItem())
        item = parent;
    const QModelIndex row = indexOfNode(item.get());
    if (row.isValid())
        emit dataChanged(row, row.siblingAtColumn(ColumnCount - 1));
    // Every resource change can change the page row's totals and action.
    refreshPageRow();
}

void FoundResourcesModel::refreshPageRow()
{
    // A running timer is not restarted, so a steady stream of changes still redraws the page row
    // once per interval, counted from the first request.
    if (!m_pageRowRefresh.isActive())
        m_pageRowRefresh.start();
}

void FoundResourcesModel::refreshCellOfDownloadItem(const std::shared_ptr<DownloadItem>& item, int column)
{
    if (!m_page || !item || column < 0 || column >= ColumnCount)
        return;
    if (const QModelIndex cell = indexOfNode(item.get(), column); cell.isValid())
        emit dataChanged(cell, cell);
    refreshPageRow();
}

void FoundResourcesModel::reindex()
{
    // A full rebuild of the map; afterwards every row number is valid.
    m_rows.clear();
    m_rows.reserve(m_filtered.size());
    for (int row = 0; row < m_filtered.size(); ++row)
        m_rows.insert(m_filtered.at(row).get(), row);
    m_rowsValidFrom = int(m_filtered.size());
}

// ---------------------------------------------------------------- sorting

bool FoundResourcesModel::lessThan(
    const std::shared_ptr<DownloadItem>& left, const std::shared_ptr<DownloadItem>& right) const
{
    // With no sort column, no item precedes another, so stable_sort keeps capture order and
    // sortedRow returns the end.
    if (m_sortColumn < 0)
        return false;
    // An item for which isYoutubeLink holds is compared by the entry chosen for it, so the sort
    // follows what its row shows.
    auto a = left->isYoutubeLink() ? chosenEntry(left) : left;
    auto b = right->isYoutubeLink() ? chosenEntry(right) : right;
    if (m_sortOrder == Qt::DescendingOrder)
        std::swap(a, b);
    switch (m_sortColumn) {
    case ResourceTitle:
        return a->resourceTitle < b->resourceTitle;
    case ResourceType:
        return a->resourceType < b->resourceType;
    case CurrentAction:
        return a->currentState < b->currentState;
    case ExpectedSize:
        return a->wholeExpectedBytesForItem() < b->wholeExpectedBytesForItem();
    default:
        return false;
    }
}

void FoundResourcesModel::sortList(QList<std::shared_ptr<DownloadItem>>& list) const
{
    if (m_sortColumn < 0)
        return;
    // Stable, so equal keys stay in capture order.
    std::stable_sort(list.begin(), list.end(), [this](const auto& a, const auto& b) { return lessThan(a, b); });
}

void FoundResourcesModel::sort(int column, Qt::SortOrder order)
{
    // An invalid column is ignored; since sort never stores -1, once sorted the model cannot
    // return to capture order through it.
    if (column < 0 || column >= ColumnCount)
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    // Rows are reordered in place, with persistent indexes following.
    defineArrayOfFilteredResourcesWithRoot(m_page);
}

// ---------------------------------------------------------------- lookups

std::shared_ptr<ModelNode> FoundResourcesModel::nodeAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this || !m_page)
        return nullptr;
    void* parent = index.internalPointer();
    // A null internal pointer is the page row.
    if (!parent)
        return m_page;
    if (parent == m_page.get())
        return index.row() < m_filtered.size() ? m_filtered.at(index.row()) : nullptr;
    const auto* owner = static_cast<const DownloadItem*>(parent);
    // A component: its owner must still be shown for its index to resolve.
    const int ownerRow = rowOf(owner);
    if (ownerRow < 0)
        return nullptr;
    const auto& components = m_filtered.at(ownerRow)->swfComponents;
    return index.row() < components.size() ? components.at(index.row()) : nullptr;
}

QModelIndex FoundResourcesModel::indexOfNode(const ModelNode* node, int column) const
{
    if (!node || !m_page)
        return {};
    // The page row is always row 0 at the top level.
    if (node == m_page.get())
        return createIndex(0, column, nullptr);
    const auto* item = dynamic_cast<const DownloadItem*>(node);
    if (!item)
        return {};
    // A shown resource is a row under the page.
    if (const int row = rowOf(item); row >= 0)
        return createIndex(row, column, m_page.get());
    // Otherwise it may be a component, found by its place in the owner's swfComponents; its owner
    // must be shown.
    if (auto owner = item->parentItem()) {
        const int row = int(owner->swfComponents.indexOf(std::const_pointer_cast<DownloadItem>(
            std::static_pointer_cast<const DownloadItem>(item->shared_from_this()))));
        if (row >= 0 && rowOf(owner.get()) >= 0)
            return createIndex(row, column, owner.get());
    }
    return {};
}

std::shared_ptr<DownloadItem> FoundResourcesModel::chosenEntry(const std::shared_ptr<DownloadItem>& item) const
{
    if (!item)
        return nullptr;
    // A video-links item stands for the format chosen under the current filter; without a choice,
    // the item itself.
    if (item->isVideoLinks()) {
        if (auto chosen = item->getActualSelectedItem(m_filter))
            return chosen;
    }
    return item;
}

qint64 FoundResourcesModel::pageSize() const
{
    qint64 sum = 0;
    for (const auto& item : m_filtered) {
        if (item->isVideoLinks()) {
            const auto chosen = chosenEntry(item);
            // Negative expected sizes count as 0.
            sum += std::max<qint64>(0, chosen->totalExpectedBytes);
            // A DASH video's sound is a separate transfer, added while the filter shows video.
            if (chosen->youtubeDashVideo() && (m_filter == FilterAll || m_filter == FilterVideo))
                sum += std::max<qint64>(0, chosen->totalExpectedBytesOfSound);
        } else if (item->totalExpectedBytes > 0 && !isUnavailable(*item)) {
            sum += item->totalExpectedBytes;
        }
    }
    return sum;
}

// ---------------------------------------------------------------- structure

QModelIndex FoundResourcesModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount || !m_page)
        return {};
    if (!parent.isValid())
        return row == 0 ? createIndex(0, column, nullptr) : QModelIndex();
    if (parent.model() != this)
        return {};
    const auto node = nodeAt(parent);
    if (node == m_page)
        return row < m_filtered.size() ? createIndex(row, column, m_page.get()) : QModelIndex();
    auto item = std::dynamic_pointer_cast<DownloadItem>(node);
    // Components exist only under resources, so a component as parent has no children.
    if (!item || parent.internalPointer() != m_page.get())
        return {};
    return row < item->swfComponents.size() ? createIndex(row, column, item.get()) : QModelIndex();
}

QModelIndex FoundResourcesModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || !m_page)
        return {};
    void* owner = child.internalPointer();
    if (!owner)
        return {};
    // A resource's parent is the page row.
    if (owner == m_page.get())
        return createIndex(0, 0, nullptr);
    const int row = rowOf(static_cast<const DownloadItem*>(owner));
    // A component's parent is its resource's row at column 0; a resource no longer shown gives no
    // parent.
    return row < 0 ? QModelIndex() : createIndex(row, 0, m_page.get());
}

int FoundResourcesModel::rowCount(const QModelIndex& parent) const
{
    if (!m_page)
        return 0;
    // One top row: the page.
    if (!parent.isValid())
        return 1;
    // Only column 0 has children, as the tree views expect.
    if (parent.column() != 0)
        return 0;
    const auto node = nodeAt(parent);
    if (node == m_page)
        return int(m_filtered.size());
    if (parent.internalPointer() == m_page.get()) {
        if (auto item = std::dynamic_pointer_cast<DownloadItem>(node))
            return int(item->swfComponents.size());
    }
    return 0;
}

int FoundResourcesModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

bool FoundResourcesModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

Qt::ItemFlags FoundResourcesModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // No selection while nothing passes the filter.
    if (m_filtered.isEmpty())
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant FoundResourcesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    // A column's first click sorts ascending.
    if (role == Qt::InitialSortOrderRole)
        return int(Qt::AscendingOrder);
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ResourceTitle:
        return tr("Title");
    case ResourceType:
        return tr("Format");
    case CurrentAction:
        return tr("Action");
    case ExpectedSize:
        return tr("Size");
    default:
        return {};
    }
}

// ---------------------------------------------------------------- texts

QString FoundResourcesModel::sizeText(qint64 size) const
{
    if (auto* services = ApplicationServices::instance())
        return services->stringFromSize(std::max<qint64>(0, size));
    return QLocale().formattedDataSize(std::max<qint64>(0, size));
}

QString FoundResourcesModel::titleText(const DownloadItem& item) const
{
    // A video-links item with entries is titled by its page.
    if (item.isVideoLinks() && !item.linksDownloadingVideos.isEmpty())
        return item.pageTitle;
    if (!item.resourceTitle.isEmpty())
        return withoutExtension(item.resourceTitle);
    const QString last = QUrl(item.resourceUrl).fileName();
    if (!last.isEmpty())
        return withoutExtension(last);
    // Neither a title nor a file name in the address.
    return QStringLiteral("unknown");
}

QString FoundResourcesModel::actionText(const DownloadItem& entry) const
{
    const int state = entry.currentState;
    // The order of the checks sets the precedence: completed over updating, over unavailable, over
    // the other states.
    if (state == DownloadItemStateCompleted)
        return tr_("btnTitleShowInFinder");
    if (entry.updatingLink)
        return tr_("btnTitleDownloading");
    if (isUnavailable(entry))
        return tr_("btnTitleUnavailable");
    if (state == DownloadItemStateNotStarted)
        return tr_("btnTitleDownload");
    // A failed conversion keeps its inputs: the row offers to run it again rather than "Downloading".
    if (isResumable(state) || state == DownloadItemStateConversionInterrupted)
        return tr_("btnTitleResume");
    if (state == DownloadItemStateQueued || state == DownloadItemStateQueuedForResume)
        return tr_("btnTitleQueued");
    return tr_("btnTitleDownloading");
}

bool FoundResourcesModel::actionEnabled(const DownloadItem& entry) const
{
    const int state = entry.currentState;
    // A completed entry stays enabled: its action reveals the file.
    if (state == DownloadItemStateCompleted)
        return true;
    if (entry.updatingLink || isUnavailable(entry))
        return false;
    // Only not-started, resumable or interrupted-conversion entries can be acted on; queued and
    // running ones cannot.
    return state == DownloadItemStateNotStarted || isResumable(state)
        || state == DownloadItemStateConversionInterrupted;
}

bool FoundResourcesModel::isUnavailable(const DownloadItem& entry)
{
    // Only an entry that never started and was recorded with a status of 400 or more counts as
    // unavailable.
    return entry.currentState == DownloadItemStateNotStarted && entry.unavailableStatus >= 400;
}

bool FoundResourcesModel::cancelsProcessing() const
{
    const int processing = m_page->stateProcessingPlaylist;
    // A stopped playlist, or one still sending links under the Video or Audio filter, makes the
    // page action cancel.
    return processing == PlaylistProcessingStoppedByUser
        || (processing == PlaylistProcessingReceivingLinks && (m_filter == FilterVideo || m_filter == FilterAudio));
}

bool FoundResourcesModel::pageActionReveals() const
{
    int completed = 0;
    for (const auto& item : m_filtered) {
        if (chosenEntry(item)->currentState == DownloadItemStateCompleted)
            ++completed;
    }
    // Every shown resource is completed, and there is at least one; an empty list gives false.
    return completed > 0 && completed == m_filtered.size();
}

bool FoundResourcesModel::pageActionEnabled() const
{
    const int processing = m_page->stateProcessingPlaylist;
    // Checked in the same order as pageActionText, so the enabled state matches the text shown.
    if (processing == PlaylistProcessingStoppedByUser)
        return false;
    if (processing == PlaylistProcessingReceivingLinks && (m_filter == FilterVideo || m_filter == FilterAudio))
        return true;
    if (pageActionReveals())
        return true;
    for (const auto& item : m_filtered) {
        const int state = chosenEntry(item)->currentState;
        // Any chosen entry that can still start or resume enables Download All.
        if (state == DownloadItemStateNotStarted || isResumable(state))
            return true;
    }
    return false;
}

QVariant FoundResourcesModel::progressOf(const DownloadItem& entry) const
{
    // What is on disk of the whole, as the downloads list shows it: a resumed transfer counts what it resumed from,
    // and a suspended or waiting one shows how far it got.
    const int state = entry.currentState;
    const bool running = state == DownloadItemStateDownloading;
    // Returns -1 for states with no progress to show, and -2 for a running transfer of unknown
    // size.
    if (!running && !isResumable(state) && state != DownloadItemStateQueuedForResume)
        return -1.0;
    const qint64 whole = entry.wholeExpectedBytesForItem();
    if (whole <= 0)
        return running ? -2.0 : -1.0;
    const qint64 received = std::max<qint64>(entry.receivedByteForItemCurrently(), 0);
    // Example: 30 of 120 bytes gives 0.25; a count beyond the whole is clamped to 1.
    return std::clamp(double(received) / double(whole), 0.0, 1.0);
}

QList<FormatMenuEntry> FoundResourcesModel::formatMenu(const std::shared_ptr<DownloadItem>& item, int* selected) const
{
    if (selected)
        *selected = -1;
    if (!item || !item->isVideoLinks() || item->linksDownloadingVideos.isEmpty())
        return {};
    QList<FormatMenuEntry> menu = item->menuItemsForFormatsAndResolutions(m_filter);
    item->getActualSelectedItem(m_filter); // puts the first format in place when nothing was chosen yet
    quint64 index = 0;
    switch (m_filter) {
    case FilterAll:
        index = item->selectedFormatIndex;
        break;
    case FilterVideo:
        index = item->selectedFormatIndexForVideo;
        break;
    case FilterAudio:
        index = item->selectedFormatIndexForAudio;
        break;
    default:
        return menu;
    }
    // Only an index naming a Format entry is reported; an index past the menu or on another kind
    // leaves -1.
    if (selected && index < quint64(menu.size()) && menu.at(qsizetype(index)).kind == FormatMenuEntry::Kind::Format)
        *selected = int(index);
    return menu;
}

QString FoundResourcesModel::pageActionText() const
{
    // Cancelling takes precedence over revealing, which takes precedence over Download All.
    if (cancelsProcessing())
        return tr_("btnTitleCancelProcessing");
    if (pageActionReveals())
        return tr_("btnTitleShowInFinder");
    return tr_("btnTitleDownloadAll");
}

QString FoundResourcesModel::playlistProgressText() const
{
    // Only the Video and Audio filters list the links a playlist yields.
    if (m_filter != FilterVideo && m_filter != FilterAudio)
        return {};
    switch (m_page->stateProcessingPlaylist) {
    case PlaylistProcessingRequested:
        return tr_("parcingInProcess");
    case PlaylistProcessingReceivingLinks:
        // Formats the key's text with the current link number and the playlist's count.
        return Localizer::formattedStringForKey(QStringLiteral("parcingProcessedLinks"),
            { QString::number(m_page->numberOfCurrentLinkInPlaylist),
                QString::number(m_page->numberOfLinksInPlaylist) });
    default:
        return {};
    }
}

QVariant FoundResourcesModel::data(const QModelIndex& index, int role) const
{
    const auto node = nodeAt(index);
    if (!node)
        return {};
    if (node == m_page) {
        if (role == IsPageRole)
            return true;
        // Nothing under the filter and no playlist being read: the page row stays blank beside the hint.
        if (m_filtered.isEmpty() && role != StateRole
            && !(m_page->stateProcessingPlaylist != PlaylistProcessingIdle && m_page->isYoutubePlaylistOrChannel()))
            return {};
        if (role == Qt::FontRole && index.column() <= ResourceType) {
            // Bold in the title and format columns only.
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        if (role == StateRole)
            return int(m_page->stateProcessingPlaylist);
        if (role == ActionEnabledRole)
            return pageActionEnabled();
        if (role == ActionIsRevealRole)
            return !cancelsProcessing() && pageActionReveals();
        if (role == ProgressRole)
            return -1.0;
        if (role == HasFormatsRole)
            return false;
        if (role == PlaylistProgressRole)
            return index.column() == ResourceTitle ? playlistProgressText() : QString();
        if (role == SortRole && index.column() == ExpectedSize)
            return pageSize();
        if (role != Qt::DisplayRole)
            return {};
        switch (index.column()) {
        case ResourceTitle:
            return m_page->pageTitle;
        case ResourceType:
            return tr_("txtWebPage");
        case CurrentAction:
            return pageActionText();
        case ExpectedSize:
            return sizeText(pageSize());
        }
        return {};
    }
    const auto item = std::static_pointer_cast<DownloadItem>(node);
    // The state, action and progress come from the chosen entry; the title, tooltip and filter
    // word come from the resource itself.
    const auto entry = chosenEntry(item);
    switch (role) {
    case IsPageRole:
        return false;
    case StateRole:
        return int(entry->currentState);
    case FilterWordRole:
        return item->filter;
    case ActionEnabledRole:
        return actionEnabled(*entry);
    case ActionIsRevealRole:
        return entry->currentState == DownloadItemStateCompleted;
    case ProgressRole:
        return progressOf(*entry);
    case HasFormatsRole:
        return item->isVideoLinks() && !item->linksDownloadingVideos.isEmpty();
    case SortRole:
        if (index.column() == ExpectedSize)
            return entry->wholeExpectedBytesForItem();
        if (index.column() == CurrentAction)
            return int(entry->currentState);
        // Other columns sort by their displayed text.
        return data(index, Qt::DisplayRole);
    case Qt::ToolTipRole:
        return item->resourceUrl;
    case Qt::DisplayRole:
        break;
    default:
        return {};
    }
    switch (index.column()) {
    case ResourceTitle:
        return titleText(*item);
    case ResourceType:
        if (item->isVideoLinks() && !item->linksDownloadingVideos.isEmpty()) {
            int selected = -1;
            const QList<FormatMenuEntry> menu = formatMenu(item, &selected);
            // The format column shows the selected format's label; with no selection, it falls
            // back to the resource type.
            if (selected >= 0)
                return Utility::titleOfButtonFormatResolutionDependingOnMenuItem(menu.at(selected));
        }
        return item->resourceType.isEmpty() ? QStringLiteral("unknown") : item->resourceType;
    case CurrentAction:
        return actionText(*entry);
    case ExpectedSize: {
        if (isUnavailable(*entry))
            return QString(); // an error page's length is not the resource's size
        qint64 size = entry->wholeExpectedBytesForItem();
        if (entry->currentState == DownloadItemStateCompleted && entry->savedSize > 0)
            size = entry->savedSize;
        return sizeText(size);
    }
    }
    return {};
}

} // namespace rw

#include "window/DownloadsListModel.h"

#include "model/DownloadItem.h"
#include "model/NotificationNames.h"
#include "platform/NotificationCenter.h"
#include "window/DownloadRowPresenter.h"
#include "window/DownloadsListFilterModel.h"

#include <algorithm>

namespace rw {

namespace {

// More moves, or more removed ranges, than this in one change and the list is simply reset.
constexpr int kMovesBeforeReset = 32;
constexpr int kRemovedRangesBeforeReset = 32;

bool sameText(const QString& a, const QString& b)
{
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

} // namespace

DownloadsListModel::DownloadsListModel(QList<std::shared_ptr<DownloadItem>>* list, QObject* parent)
    : QAbstractListModel(parent)
    , m_list(list)
{
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(kRefreshIntervalMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &DownloadsListModel::flushDirtyRows);

    if (m_list) {
        m_rows.reserve(m_list->size());
        for (const auto& item : std::as_const(*m_list)) {
            if (item)
                m_rows.append(makeRow(item));
        }
        rebuildRowHash();
    }

    NotificationCenter& center = NotificationCenter::defaultCenter();
    const auto dirty = [this](const Notification& note) { markDirty(note.objectAs<DownloadItem>().get()); };
    center.addObserver(this, Notifications::ChangeDataForDownloadItem, nullptr, dirty);
    center.addObserver(this, Notifications::UpdateDataForItemInDownloadList, nullptr, dirty);
    const auto sync = [this](const Notification&) { syncWithList(); };
    center.addObserver(this, Notifications::ReloadTheTableDownloadsList, nullptr, sync);
    center.addObserver(this, Notifications::DownloadsListWasCleared, nullptr, sync);
}

DownloadsListModel::~DownloadsListModel()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

DownloadsListModel::Row DownloadsListModel::makeRow(const std::shared_ptr<DownloadItem>& item)
{
    const QString title = item->resourceTitle;
    return { item, title, foldForSearch(title), m_nextArrival++ };
}

void DownloadsListModel::refreshFoldedTitle(Row& row)
{
    const QString title = row.item->resourceTitle;
    if (sameText(title, row.title))
        return;
    row.title = title;
    row.foldedTitle = foldForSearch(title);
}

void DownloadsListModel::resetTo(const QList<std::shared_ptr<DownloadItem>>& target)
{
    beginResetModel();
    // From the rows themselves: the row hash may be behind moves made before the reset was chosen.
    QList<Row> old;
    std::swap(old, m_rows);
    QHash<const DownloadItem*, int> oldRowOf;
    oldRowOf.reserve(old.size());
    for (int row = 0; row < old.size(); ++row)
        oldRowOf.insert(old.at(row).item.get(), row);
    m_rows.reserve(target.size());
    for (const auto& record : target) {
        const int at = oldRowOf.value(record.get(), -1);
        if (at >= 0) {
            m_rows.append(std::move(old[at]));
            refreshFoldedTitle(m_rows.last());
        } else {
            m_rows.append(makeRow(record));
        }
    }
    rebuildRowHash();
    m_dirty.clear();
    m_allDirty = false;
    endResetModel();
}

int DownloadsListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DownloadsListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows.at(index.row());
    const DownloadItem& item = *row.item;
    switch (role) {
    // The search asks every row for its text at each keystroke: the name from the record alone, without asking the
    // disk or the index of package claims.
    case Qt::DisplayRole:
        return shownFileNameOfItem(item);
    // The tip names the row's own file as the row shows it: copies of one title are told apart only by their
    // numbered names.
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        return rowFileNameOfItem(item);
    case ItemRole:
        return QVariant::fromValue(row.item);
    case FoldedTitleRole:
        return row.foldedTitle;
    default:
        return {};
    }
}

std::shared_ptr<DownloadItem> DownloadsListModel::itemAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return itemAtRow(index.row());
}

std::shared_ptr<DownloadItem> DownloadsListModel::itemAtRow(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).item : nullptr;
}

int DownloadsListModel::rowOfItem(const DownloadItem* item) const
{
    return item ? m_rowOf.value(item, -1) : -1;
}

void DownloadsListModel::rebuildRowHash()
{
    m_rowOf.clear();
    m_rowOf.reserve(m_rows.size());
    for (int row = 0; row < m_rows.size(); ++row)
        m_rowOf.insert(m_rows.at(row).item.get(), row);
}

void DownloadsListModel::syncWithList()
{
    // Nothing changed (a second reload for the same change): no walk beyond this comparison.
    if (m_list && m_list->size() == m_rows.size()
        && std::equal(m_list->cbegin(), m_list->cend(), m_rows.cbegin(),
            [](const std::shared_ptr<DownloadItem>& item, const Row& row) { return item && item == row.item; }))
        return;
    QList<std::shared_ptr<DownloadItem>> target;
    QSet<const DownloadItem*> wanted;
    if (m_list) {
        target.reserve(m_list->size());
        wanted.reserve(m_list->size());
        for (const auto& item : std::as_const(*m_list)) {
            // A record listed twice is shown once.
            const qsizetype before = wanted.size();
            if (item && (wanted.insert(item.get()), wanted.size() != before))
                target.append(item);
        }
    }

    int removedRanges = 0;
    for (int row = 0; row < m_rows.size(); ++row) {
        if (!wanted.contains(m_rows.at(row).item.get()) && (row == 0 || wanted.contains(m_rows.at(row - 1).item.get())))
            ++removedRanges;
    }
    if (removedRanges > kRemovedRangesBeforeReset) {
        resetTo(target);
        return;
    }

    // Gone records, back to front in contiguous spans.
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        if (wanted.contains(m_rows.at(row).item.get()))
            continue;
        const int last = row;
        while (row > 0 && !wanted.contains(m_rows.at(row - 1).item.get()))
            --row;
        beginRemoveRows({}, row, last);
        m_rows.remove(row, last - row + 1);
        endRemoveRows();
    }

    // New records are inserted and moved ones moved, walking the list from the top. The row hash still
    // knows every row from before the removals, and none that was removed is wanted.
    const QHash<const DownloadItem*, int>& present = m_rowOf;
    int moves = 0;
    for (int i = 0; i < target.size(); ++i) {
        const std::shared_ptr<DownloadItem>& item = target.at(i);
        if (i < m_rows.size() && m_rows.at(i).item == item)
            continue;
        if (!present.contains(item.get())) {
            int last = i;
            while (last + 1 < target.size() && !present.contains(target.at(last + 1).get()))
                ++last;
            beginInsertRows({}, i, last);
            for (int k = i; k <= last; ++k)
                m_rows.insert(k, makeRow(target.at(k)));
            endInsertRows();
            i = last;
            continue;
        }
        if (++moves > kMovesBeforeReset) {
            resetTo(target);
            return;
        }
        int from = i + 1;
        while (from < m_rows.size() && m_rows.at(from).item != item)
            ++from;
        if (from >= m_rows.size())
            continue; // cannot happen: every present record is in the target
        beginMoveRows({}, from, from, {}, i);
        m_rows.move(from, i);
        endMoveRows();
    }
    rebuildRowHash();
    // Refreshes still pending for records that left the list have nothing to redraw.
    m_dirty.removeIf([this](const DownloadItem* item) { return !m_rowOf.contains(item); });
}

void DownloadsListModel::markDirty(const DownloadItem* item)
{
    if (!item) {
        m_allDirty = true;
    } else {
        if (!m_rowOf.contains(item))
            return;
        m_dirty.insert(item);
    }
    scheduleRefresh();
}

void DownloadsListModel::scheduleRefresh()
{
    if (m_displayed && !m_refreshTimer.isActive())
        m_refreshTimer.start();
}

void DownloadsListModel::setDisplayed(bool displayed)
{
    if (m_displayed == displayed)
        return;
    m_displayed = displayed;
    if (displayed)
        flushDirtyRows();
    else
        m_refreshTimer.stop();
}

void DownloadsListModel::flushDirtyRows()
{
    m_refreshTimer.stop();
    if (m_rows.isEmpty()) {
        m_dirty.clear();
        m_allDirty = false;
        return;
    }
    // Rows are resolved now, from identities: a move since the mark cannot hit the wrong row.
    QList<int> rows;
    if (m_allDirty || m_dirty.size() * 2 > m_rows.size()) {
        for (Row& row : m_rows)
            refreshFoldedTitle(row);
        m_dirty.clear();
        m_allDirty = false;
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }
    rows.reserve(m_dirty.size());
    for (const DownloadItem* item : std::as_const(m_dirty)) {
        const int row = m_rowOf.value(item, -1);
        if (row >= 0)
            rows.append(row);
    }
    m_dirty.clear();
    std::sort(rows.begin(), rows.end());
    for (int start = 0; start < rows.size();) {
        int end = start;
        while (end + 1 < rows.size() && rows.at(end + 1) == rows.at(end) + 1)
            ++end;
        for (int k = start; k <= end; ++k) {
            refreshFoldedTitle(m_rows[rows.at(k)]);
        }
        emit dataChanged(index(rows.at(start)), index(rows.at(end)));
        start = end + 1;
    }
}

} // namespace rw

#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QTimer>

#include <memory>

namespace rw {

class DownloadItem;

// The downloads list (newest first) as a list model: one row per record. It keeps its own snapshot of the
// records with an identity → row hash, follows the record notifications with row-precise updates, and turns a
// changed list into inserts, moves and removals (a reset only when too much moved at once), so selection and
// scrolling survive and a progress tick never rebuilds the list. Many removals or moves at once become one
// reset instead: a table takes each removed range apart on its own.
//
// Progress notices arrive after every saved buffer; they only mark the record dirty, and the dirty rows are
// announced together at most every kRefreshIntervalMs, and not at all while the list is not on screen.
// Main thread.
class DownloadsListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Roles {
        ItemRole = Qt::UserRole + 1, // the record, as a DownloadItemPtr
        FoldedTitleRole, // the title folded for search (case and accents)
    };
    static constexpr int kRefreshIntervalMs = 100;

    // list: the application's downloads list; it must outlive the model.
    explicit DownloadsListModel(QList<std::shared_ptr<DownloadItem>>* list, QObject* parent = nullptr);
    ~DownloadsListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    std::shared_ptr<DownloadItem> itemAt(const QModelIndex& index) const;
    std::shared_ptr<DownloadItem> itemAtRow(int row) const;
    // The record's row, or -1 when the list does not hold it.
    int rowOfItem(const DownloadItem* item) const;
    const QString& foldedTitleAt(int row) const { return m_rows.at(row).foldedTitle; }
    // Rows are numbered as they join the list; a record that only moves keeps its number.
    quint64 arrivalAt(int row) const { return m_rows.at(row).arrival; }
    quint64 nextArrival() const { return m_nextArrival; }

    // Brings the rows in line with the downloads list.
    void syncWithList();
    // The record's row is redrawn with the next refresh; null: every row.
    void markDirty(const DownloadItem* item);
    // Announces the dirty rows now.
    void flushDirtyRows();
    // While not displayed, changes are only remembered; becoming displayed announces them at once.
    void setDisplayed(bool displayed);
    bool isDisplayed() const { return m_displayed; }

private:
    struct Row
    {
        std::shared_ptr<DownloadItem> item;
        QString title; // the title foldedTitle was made from
        QString foldedTitle;
        quint64 arrival = 0;
    };
    Row makeRow(const std::shared_ptr<DownloadItem>& item);
    // Folds the title again only when it changed: folding is the costly part of a row.
    static void refreshFoldedTitle(Row& row);
    // The rows for target in one reset, keeping the folded titles of rows that stay.
    void resetTo(const QList<std::shared_ptr<DownloadItem>>& target);
    void rebuildRowHash();
    void scheduleRefresh();

    QList<std::shared_ptr<DownloadItem>>* m_list;
    QList<Row> m_rows;
    QHash<const DownloadItem*, int> m_rowOf;
    QSet<const DownloadItem*> m_dirty;
    quint64 m_nextArrival = 0;
    bool m_allDirty = false;
    bool m_displayed = true;
    QTimer m_refreshTimer;
};

} // namespace rw

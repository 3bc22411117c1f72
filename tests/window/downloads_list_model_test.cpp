// The downloads list model: structure changes as inserts, moves and removals, row-precise and coalesced
// refreshes, and the search filter with case and accent folding.
#include "model/DownloadItem.h"
#include "model/NotificationNames.h"
#include "platform/NotificationCenter.h"
#include "support/PrintQString.h"
#include "support/Wait.h"
#include "window/DownloadsListFilterModel.h"
#include "window/DownloadsListModel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace rw;

namespace {

// Builds a record with only the fields these tests read: its title, its type and its MIME type.
DownloadItemPtr record(const QString& title)
{
    auto item = DownloadItem::create();
    item->resourceTitle = title;
    item->resourceType = QStringLiteral("mp4");
    item->mimeType = QStringLiteral("video/mp4");
    return item;
}

// Reads each row's record through ItemRole, so the same helper serves both the plain model and the
// filter model.
QStringList titles(const QAbstractItemModel& model)
{
    QStringList list;
    for (int row = 0; row < model.rowCount(); ++row)
        list << model.index(row, 0).data(DownloadsListModel::ItemRole).value<DownloadItemPtr>()->resourceTitle;
    return list;
}

class DownloadsListModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* title : { "a", "b", "c", "d" })
            list.append(record(QString::fromLatin1(title)));
        // The model keeps a pointer to the fixture's list. Tests change the list in place and then
        // call reload() so the model compares its rows against it.
        model = std::make_unique<DownloadsListModel>(&list);
        // With Fatal reporting, any inconsistency in the signals the model sends about inserts,
        // moves or removals aborts the test at once.
        tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    // Posts the same notice the application uses after it changes the downloads list.
    void reload() { NotificationCenter::defaultCenter().post(Notifications::ReloadTheTableDownloadsList); }

    QList<DownloadItemPtr> list;
    std::unique_ptr<DownloadsListModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(DownloadsListModelTest, ListChangesBecomeInsertsMovesAndRemovalsWithoutReset)
{
    QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy moves(model.get(), &QAbstractItemModel::rowsMoved);
    QSignalSpy removals(model.get(), &QAbstractItemModel::rowsRemoved);

    list.prepend(record(QStringLiteral("new")));
    reload();
    EXPECT_EQ(titles(*model), QStringList({ "new", "a", "b", "c", "d" }));
    ASSERT_EQ(inserts.count(), 1);
    // The second argument of rowsInserted is the first new row, which is 0 for a prepend.
    EXPECT_EQ(inserts.at(0).at(1).toInt(), 0);

    list.move(3, 0); // "c" to the top, as a restarted download is
    reload();
    EXPECT_EQ(titles(*model), QStringList({ "c", "new", "a", "b", "d" }));
    // A single moved record is expected to be announced as exactly one move, not as a removal
    // followed by an insert.
    EXPECT_EQ(moves.count(), 1);

    // The first removal takes "new" out of [c, new, a, b, d], and the second then takes "b" out of
    // [c, a, b, d]. These two separate gaps should become two removals.
    list.removeAt(1);
    list.removeAt(2);
    reload();
    EXPECT_EQ(titles(*model), QStringList({ "c", "a", "d" }));
    EXPECT_EQ(removals.count(), 2);
    EXPECT_EQ(resets.count(), 0);
    // The identity hash follows every change.
    for (int row = 0; row < list.size(); ++row)
        EXPECT_EQ(model->rowOfItem(list.at(row).get()), row);
}

TEST_F(DownloadsListModelTest, CopiesOfTheSameFormatShowTheirOwnFileNames)
{
    // Three downloads of one format: the second and third file were numbered when saved.
    list.clear();
    // The three records share one title. What tells them apart is pathToSavedFile, and the display
    // text is expected to come from that path.
    for (const char* saved : { "/d/Title(360p)2.mp4", "/d/Title(360p)1.mp4", "/d/Title(360p).mp4" }) {
        DownloadItemPtr copy = record(QStringLiteral("Title(360p).mp4"));
        copy->pathToSavedFile = QString::fromLatin1(saved);
        copy->currentState = DownloadItemStateCompleted;
        list.append(copy);
    }
    reload();
    QStringList shown;
    for (int row = 0; row < model->rowCount(); ++row)
        shown << model->index(row, 0).data(Qt::DisplayRole).toString();
    EXPECT_EQ(shown, QStringList({ "Title(360p)2.mp4", "Title(360p)1.mp4", "Title(360p).mp4" }));
}

TEST_F(DownloadsListModelTest, ShuffledListFallsBackToResetAndStaysConsistent)
{
    for (int i = 0; i < 100; ++i)
        list.append(record(QString::number(i)));
    reload();
    // Reversing all 104 records is the case the model is expected to handle with a reset. The test
    // checks only that each row ends up holding the same record as the list.
    std::reverse(list.begin(), list.end());
    reload();
    ASSERT_EQ(model->rowCount(), list.size());
    for (int row = 0; row < list.size(); ++row)
        EXPECT_EQ(model->itemAtRow(row), list.at(row));
}

// Clear List under a search takes every other record: one reset, not a removal per gap, with each
// remaining row's folded title still right.
TEST_F(DownloadsListModelTest, ManyScatteredRemovalsBecomeOneReset)
{
    for (int i = 0; i < 200; ++i)
        list.append(record(QStringLiteral("Café %1").arg(i)));
    reload();
    QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
    QSignalSpy removals(model.get(), &QAbstractItemModel::rowsRemoved);
    // Leaves scattered gaps across the list after the reload above, with the spies attached only
    // afterwards.
    list.removeIf([&](const DownloadItemPtr& item) { return list.indexOf(item) % 2 == 1; });
    reload();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(removals.count(), 0);
    ASSERT_EQ(model->rowCount(), list.size());
    for (int row = 0; row < list.size(); ++row) {
        EXPECT_EQ(model->itemAtRow(row), list.at(row));
        EXPECT_EQ(model->rowOfItem(list.at(row).get()), row);
        // The folded title cache has to be rebuilt along with the rows after the reset, so each
        // row's cached title still matches its record.
        EXPECT_EQ(model->foldedTitleAt(row), foldForSearch(list.at(row)->resourceTitle));
    }

    // A few removals stay row-precise, and a reload that changes nothing announces nothing.
    list.removeAt(3);
    list.removeAt(10);
    // The two removals are ten rows apart, so they are announced separately. The second reload
    // finds nothing new and must add no signals, which keeps the counts at 1 and 2.
    reload();
    reload();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(removals.count(), 2);
}

TEST_F(DownloadsListModelTest, ANoticeWithoutARecordFoldsOnlyTheTitlesThatChanged)
{
    // The title is changed without telling the model which record changed. The notice below
    // carries no record at all.
    list.at(1)->resourceTitle = QStringLiteral("Ångström");
    NotificationCenter::defaultCenter().post(Notifications::UpdateDataForItemInDownloadList);
    // flushDirtyRows runs the pending refresh at once, so the test does not have to wait for the
    // timer.
    model->flushDirtyRows();
    // Folding drops both the case and the accents: "Ångström" is expected to become "angstrom".
    // The other rows keep their cached folds.
    EXPECT_EQ(model->foldedTitleAt(1), QStringLiteral("angstrom"));
    EXPECT_EQ(model->foldedTitleAt(0), QStringLiteral("a"));
    EXPECT_EQ(model->foldedTitleAt(2), QStringLiteral("c"));
}

TEST_F(DownloadsListModelTest, ProgressRefreshesOnlyTheRowsThatChangedCoalesced)
{
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Fifty notices for the same record should collapse into a single pending refresh of its row.
    for (int i = 0; i < 50; ++i)
        center.post(Notifications::UpdateDataForItemInDownloadList, list.at(2));
    center.post(Notifications::ChangeDataForDownloadItem, list.at(1));
    EXPECT_EQ(changed.count(), 0); // nothing until the refresh tick
    // Waits for the timed refresh, since nothing was announced while the notices were being
    // posted.
    ASSERT_TRUE(test::waitUntil([&] { return changed.count() > 0; }));
    // Rows 1 and 2 form one span, announced once.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), 2);

    // A notice without a record refreshes every row, as one range.
    changed.clear();
    center.post(Notifications::UpdateDataForItemInDownloadList);
    model->flushDirtyRows();
    ASSERT_EQ(changed.count(), 1);
    // A notice without a record refreshes every row, so the range ends at row 3, the last of the
    // four rows.
    EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), 3);
}

TEST_F(DownloadsListModelTest, HiddenListRemembersChangesAndRefreshesWhenShown)
{
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    // While the list is hidden, the model is expected to hold its changes back rather than
    // announce them.
    model->setDisplayed(false);
    NotificationCenter::defaultCenter().post(Notifications::UpdateDataForItemInDownloadList, list.at(0));
    model->flushDirtyRows();
    // Whatever the explicit flush announced is discarded here. When the list is shown again, only
    // the row 3 change may be reported.
    changed.clear();
    NotificationCenter::defaultCenter().post(Notifications::UpdateDataForItemInDownloadList, list.at(3));
    // Gives any timed refresh a chance to fire, which a hidden list must not turn into a signal.
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 0);
    model->setDisplayed(true);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 3);
}

TEST_F(DownloadsListModelTest, QueuedRefreshForARecordThatIsGoneDoesNothing)
{
    const DownloadItemPtr gone = list.at(1);
    NotificationCenter::defaultCenter().post(Notifications::UpdateDataForItemInDownloadList, gone);
    // The notice is queued while the record is still in the list, and the record is removed before
    // the flush.
    list.removeAll(gone);
    reload();
    // A record that moved meanwhile is found at its new row.
    NotificationCenter::defaultCenter().post(Notifications::UpdateDataForItemInDownloadList, list.at(2));
    // This record moves from row 2 to row 0 between its notice and the flush. The test expects the
    // refresh to follow the record to its new row, not stay at the old row number.
    list.move(2, 0);
    reload();
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    model->flushDirtyRows();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 0);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), 0);
    // Records that are not in the list at all are ignored.
    NotificationCenter::defaultCenter().post(Notifications::UpdateDataForItemInDownloadList, gone);
    changed.clear();
    model->flushDirtyRows();
    EXPECT_EQ(changed.count(), 0);
}

TEST(DownloadsListSearch, FoldsCaseAndAccents)
{
    struct Case
    {
        const char* title;
        const char* query;
        bool match;
    };
    // Only case and accents are folded, so "harbor" does not match "Harbour". An empty query
    // matches every title.
    const Case cases[] = {
        { "cafe at night", "Café", true },
        { "Café at night", "cafe", true },
        { "CAFÉ AT NIGHT", "café at", true },
        { "Crème brûlée", "creme BRULEE", true },
        { "Harbour", "harbor", false },
        { "anything", "", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(matchesSearch(foldForSearch(QString::fromUtf8(c.title)), foldForSearch(QString::fromUtf8(c.query))),
            c.match);
    }
}

TEST(DownloadsListSearch, FilterFollowsTitlesThatChange)
{
    QList<DownloadItemPtr> list { record(QStringLiteral("cafe")), record(QStringLiteral("Harbour")),
        record(QStringLiteral("Café terrace")) };
    DownloadsListModel model(&list);
    DownloadsListFilterModel filter;
    filter.setSourceModel(&model);
    QAbstractItemModelTester tester(&filter, QAbstractItemModelTester::FailureReportingMode::Fatal);

    filter.setSearchText(QStringLiteral("Café"));
    EXPECT_EQ(titles(filter), QStringList({ "cafe", "Café terrace" }));

    list.at(1)->resourceTitle = QStringLiteral("Harbour café");
    // The title changes in place, and markDirty followed by a flush is what makes the filter test
    // it again. The new title now contains "café", so the row appears in its list position.
    model.markDirty(list.at(1).get());
    model.flushDirtyRows();
    EXPECT_EQ(titles(filter), QStringList({ "cafe", "Harbour café", "Café terrace" }));

    // An empty search text lets every row through.
    filter.setSearchText(QString());
    EXPECT_EQ(filter.rowCount(), 3);
}

} // namespace

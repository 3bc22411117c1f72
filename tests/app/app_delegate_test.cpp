/*
 * Tests AppDelegate against a temporary defaults file, scripted alerts and a recording notifier.
 * The areas covered are counting records by state, the clear dialog and its four actions, storing
 * and restoring the downloads list, quitting, stopping converter children and link work, the
 * converter journal, notices, alerts and size text. The fixture points RWUserDefaults at a store
 * of its own and records every post of three notification names together with its sender, so tests
 * can check the order of posts. Records come from record() with a state number, and their titles
 * identify them in the list, the store and the posts. ClearActionTest starts each test from seven
 * records that are also written to the store.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "model/DownloadRootItem.h"
#include "model/Localizer.h"
#include "model/RWUserDefaults.h"
#include "platform/Alerts.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/UserDefaults.h"
#include "support/FakeAlerts.h"
#include "support/PackageFixtures.h"
#include "support/RecordingNotifier.h"
#include "support/Wait.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <memory>
#include <semaphore>
#include <thread>

using namespace rw;
using rw::test::giveOwnPackage;
using rw::test::RecordingNotifier;
using rw::test::ScriptedAlerts;
using rw::test::waitUntil;
using ::testing::ElementsAre;

namespace {

// One observed notification: its name and the sender the post carried, compared by address with
// the record it concerns.
struct Post
{
    QString name;
    const void* object;
};

// Builds a record in the given state. Without a title it is named from the state, so state 9 gives
// "record-9.mp4". The resource address is built from the title, so records with different titles
// have different addresses.
DownloadItemPtr record(int state, const QString& title = {})
{
    DownloadItemPtr item = DownloadItem::create();
    item->currentState = state;
    item->resourceTitle = title.isEmpty() ? QStringLiteral("record-%1.mp4").arg(state) : title;
    item->resourceType = QStringLiteral("mp4");
    item->mimeType = QStringLiteral("video/mp4");
    item->resourceUrl = QStringLiteral("https://media.example.org/%1.mp4").arg(item->resourceTitle);
    return item;
}

// Reads the titles back from the stored list in stored order. A missing list gives an empty
// result, the same as an empty list.
QStringList storedTitles()
{
    QStringList titles;
    for (const QVariant& entry : RWUserDefaults::downloadsList().value_or(QVariantList()))
        titles << entry.toMap().value(QStringLiteral("ResourceTitle")).toString();
    return titles;
}

QStringList titlesOf(const QList<DownloadItemPtr>& items)
{
    QStringList titles;
    for (const DownloadItemPtr& item : items)
        titles << item->resourceTitle;
    return titles;
}

// Writes size filler bytes, replacing any file at the path, and returns true only if all of them
// were written. It sets file sizes the code reads back, and it also plants a file where a folder
// is expected.
bool writeFile(const QString& path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, 'x')) == size;
}

class AppDelegateTest : public ::testing::Test
{
protected:
    // Each test gets its own defaults file in a fresh temporary folder, so nothing stored carries
    // over between tests. The English US locale fixes the number format the size texts are
    // compared against.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        RWUserDefaults::useStore(store.get());
        Alerts::install(alerts);
        delegate.setUserNotifier(notifier);
        delegate.sizeFormater.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        // Observers are registered with the fixture as owner, so TearDown removes all of them in
        // one call. Each post is appended with its sender, which lets tests check both the order
        // of posts and which record each one named.
        for (const char* name :
            { "ChangeDataForDownloadItem", "ReloadTheTableDownloadsList", "ReloadTableInAdvancedMode" }) {
            NotificationCenter::defaultCenter().addObserver(
                this, QString::fromLatin1(name), nullptr, [this](const Notification& note) {
                    posts.append({ note.name, note.sender });
                });
        }
    }

    // Undoes SetUp's global installs, so the next test or fixture starts with no store, no alert
    // handler and the default localization folder.
    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(this);
        Alerts::install(nullptr);
        RWUserDefaults::useStore(nullptr);
        Localizer::setResourceFolderForTesting({});
    }

    // Drops the store (writing its file) and opens the file again, as the next launch does.
    void reopenStore()
    {
        // The global store pointer is cleared before the store is destroyed, so RWUserDefaults
        // never points at a freed object in between.
        RWUserDefaults::useStore(nullptr);
        store.reset();
        store = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        RWUserDefaults::useStore(store.get());
    }

    QStringList postNames() const
    {
        QStringList names;
        for (const Post& post : posts)
            names << post.name;
        return names;
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> store;
    std::shared_ptr<ScriptedAlerts> alerts = std::make_shared<ScriptedAlerts>();
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    AppDelegate delegate;
    QList<Post> posts;
};

// --- counting and the clear dialog ---

TEST_F(AppDelegateTest, CountsRecordsByStateSets)
{
    struct Case
    {
        QList<int> states;
        quint64 active;
        quint64 suspended;
        bool saved;
        bool queuedOrSuspended;
    };
    // States 1, 3 and 4 count as active, while 0 and 10 count as nothing. States 5 and 6 both
    // count as suspended, but only 5 makes haveItemsQueuedOrSuspended true, as the third and
    // fourth cases show. State 2 is queued. With 7 and 9 the list has both saved items and queued
    // ones.
    const Case cases[] = {
        { {}, 0, 0, false, false },
        { { 1, 3, 4, 0, 10 }, 3, 0, false, false },
        { { 5, 6 }, 0, 2, false, true },
        { { 6 }, 0, 1, false, false },
        { { 2 }, 0, 0, false, true },
        { { 7, 9 }, 0, 0, true, true },
    };
    for (const Case& c : cases) {
        delegate.downloadsList.clear();
        for (int state : c.states)
            delegate.downloadsList.append(record(state));
        // The case index comes from pointer arithmetic on the array, so a failure names the row
        // that broke.
        SCOPED_TRACE(testing::Message() << "states of case " << (&c - cases));
        EXPECT_EQ(delegate.currentlyNumberOfActive(), c.active);
        EXPECT_EQ(delegate.currentlyNumberOfSuspended(), c.suspended);
        EXPECT_EQ(delegate.haveSavedItems(), c.saved);
        EXPECT_EQ(delegate.haveItemsQueuedOrSuspended(), c.queuedOrSuspended);
    }
}

TEST_F(AppDelegateTest, ClearDialogOffersButtonsForWhatTheListHolds)
{
    using A = AppDelegate::ClearAction;
    struct Case
    {
        QList<int> states;
        QList<A> buttons;
        QStringList titles;
    };
    // Clear All and Cancel are always offered. Clear Completed is added when a saved record exists
    // and Clear Queued when a queued or suspended one does, always after the first two and in that
    // order. The same button index can therefore mean a different action depending on the list.
    const Case cases[] = {
        { { 9, 9 }, { A::ClearAll, A::Cancel }, { "Clear All", "Cancel" } },
        { { 9, 5 }, { A::ClearAll, A::Cancel, A::ClearSaved, A::ClearQueued },
            { "Clear All", "Cancel", "Clear Completed", "Clear Queued" } },
        { { 9, 1 }, { A::ClearAll, A::Cancel, A::ClearSaved }, { "Clear All", "Cancel", "Clear Completed" } },
        { { 2, 0 }, { A::ClearAll, A::Cancel, A::ClearQueued }, { "Clear All", "Cancel", "Clear Queued" } },
    };
    alerts->answer.button = Alerts::SecondButton; // cancel: the list stays for the next case
    for (const Case& c : cases) {
        delegate.downloadsList.clear();
        for (int state : c.states)
            delegate.downloadsList.append(record(state));
        EXPECT_EQ(delegate.clearDialogActions(), c.buttons);
        EXPECT_EQ(delegate.showAlertChoosingOnClearingOfDownloads(), Alerts::SecondButton);
        ASSERT_FALSE(alerts->asked.isEmpty());
        EXPECT_EQ(alerts->asked.last().buttons, c.titles);
        EXPECT_EQ(alerts->asked.last().style, Alerts::Warning);
        // Cancel leaves the list length unchanged; each case clears the list itself before filling
        // it.
        EXPECT_EQ(delegate.downloadsList.size(), c.states.size());
    }
    EXPECT_EQ(alerts->asked.last().message, Localizer::localizedStringForKey("alertClearDownloadsMessage"));
    EXPECT_EQ(alerts->asked.last().informativeText, Localizer::localizedStringForKey("alertClearDownloadsInfo"));
    // Neither showing the dialog nor cancelling it posts anything.
    EXPECT_TRUE(posts.isEmpty());

    // With active downloads the text names how many.
    delegate.downloadsList = { record(1), record(3), record(9) };
    delegate.showAlertChoosingOnClearingOfDownloads();
    EXPECT_EQ(alerts->asked.last().informativeText,
        Localizer::formattedStringForKey("alertClearDownloadsFewActiveInfo", { "2" }));
}

class ClearActionTest : public AppDelegateTest
{
protected:
    void SetUp() override
    {
        AppDelegateTest::SetUp();
        // Newest first, one record of each state the dialog distinguishes.
        delegate.downloadsList = { record(1, "active"), record(9, "saved-new"), record(2, "queued"),
            record(5, "suspended"), record(7, "resume-queued"), record(0, "idle"), record(9, "saved-old") };
        // The list is stored first so storedTitles can show that a clear action rewrites it. all
        // keeps the original records because tests still inspect the states of records that
        // clearing removed.
        delegate.updateDownloadsListInUserDefaults();
        all = delegate.downloadsList;
    }

    DownloadItemPtr byTitle(const QString& title) const
    {
        for (const DownloadItemPtr& item : all) {
            if (item->resourceTitle == title)
                return item;
        }
        return nullptr;
    }

    QList<DownloadItemPtr> all;
};

TEST_F(ClearActionTest, ClearSavedRemovesCompletedRecordsAndRewritesTheStoredList)
{
    // With all four buttons present, the third button is Clear Completed.
    alerts->answer.button = Alerts::ThirdButton;
    EXPECT_EQ(delegate.showAlertChoosingOnClearingOfDownloads(), Alerts::ThirdButton);

    EXPECT_EQ(
        titlesOf(delegate.downloadsList), QStringList({ "active", "queued", "suspended", "resume-queued", "idle" }));
    EXPECT_EQ(storedTitles(), titlesOf(delegate.downloadsList));
    // A removed record is reset to the not-started state, not only dropped from the list.
    EXPECT_EQ(byTitle("saved-new")->currentState, DownloadItemStateNotStarted);
    // Walked from the end, then one reload.
    ASSERT_EQ(posts.size(), 3);
    EXPECT_EQ(posts[0].object, byTitle("saved-old").get());
    EXPECT_EQ(posts[1].object, byTitle("saved-new").get());
    EXPECT_EQ(postNames(),
        QStringList({ "ChangeDataForDownloadItem", "ChangeDataForDownloadItem", "ReloadTheTableDownloadsList" }));
}

TEST_F(ClearActionTest, ClearQueuedRemovesQueuedAndSuspendedRecords)
{
    // The fourth button, Clear Queued, comes after Clear Completed here because the list holds
    // both kinds of record.
    alerts->answer.button = Alerts::ThirdButton + 1;
    delegate.showAlertChoosingOnClearingOfDownloads();

    EXPECT_EQ(titlesOf(delegate.downloadsList), QStringList({ "active", "saved-new", "idle", "saved-old" }));
    EXPECT_EQ(storedTitles(), titlesOf(delegate.downloadsList));
    // Clear Queued removes states 2, 5 and 7, while the downloading record keeps its state.
    for (const char* title : { "queued", "suspended", "resume-queued" })
        EXPECT_EQ(byTitle(title)->currentState, DownloadItemStateNotStarted) << title;
    EXPECT_EQ(byTitle("active")->currentState, DownloadItemStateDownloading);
    // Three change posts, one for each removed record, then one reload.
    EXPECT_EQ(posts.size(), 4);
}

TEST_F(ClearActionTest, ClearAllEmptiesListAndStoreAndRefreshesProgress)
{
    int progressRefreshes = 0;
    // The progress callback is swapped for a counter to show that Clear All refreshes overall
    // progress exactly once.
    delegate.incrementOfProgressAllDownloads = [&] { ++progressRefreshes; };
    alerts->answer.button = Alerts::FirstButton;
    delegate.showAlertChoosingOnClearingOfDownloads();

    EXPECT_TRUE(delegate.downloadsList.isEmpty());
    // After Clear All the key is removed from the store, not kept as an empty list.
    EXPECT_FALSE(RWUserDefaults::downloadsList().has_value());
    for (const DownloadItemPtr& item : all)
        EXPECT_EQ(item->currentState, DownloadItemStateNotStarted) << item->resourceTitle.toStdString();
    // One change post for each of the seven records, with the reload last.
    EXPECT_EQ(posts.size(), all.size() + 1);
    EXPECT_EQ(posts.last().name, "ReloadTheTableDownloadsList");
    EXPECT_EQ(progressRefreshes, 1);
}

TEST_F(ClearActionTest, CancelOrAnUnknownAnswerChangesNothing)
{
    // 999 and ThirdButton + 7 match no button. They are returned as given and act like Cancel.
    for (int answer : { Alerts::SecondButton, 999, Alerts::ThirdButton + 7 }) {
        alerts->answer.button = answer;
        EXPECT_EQ(delegate.showAlertChoosingOnClearingOfDownloads(), answer);
    }
    // Comparing with all checks the same record pointers in the same order, not just equal titles.
    EXPECT_EQ(delegate.downloadsList, all);
    EXPECT_EQ(storedTitles(), titlesOf(all));
    EXPECT_TRUE(posts.isEmpty());
}

TEST_F(ClearActionTest, ButtonsWithTheSameTranslatedTitleKeepTheirOwnActions)
{
    // A translation table in the temporary folder gives every button the same title, so the action
    // can only follow the button's position.
    QFile table(dir.filePath("en.json"));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    table.write(R"({"btnTitleClearAll": "Clear", "btnTitleClearSaved": "Clear", "btnTitleClearQueued": "Clear",
                    "button_cancel": "Clear"})");
    table.close();
    Localizer::setResourceFolderForTesting(dir.path());

    alerts->answer.button = Alerts::ThirdButton + 1;
    delegate.showAlertChoosingOnClearingOfDownloads();
    EXPECT_EQ(alerts->asked.last().buttons, QStringList({ "Clear", "Clear", "Clear", "Clear" }));
    EXPECT_EQ(titlesOf(delegate.downloadsList), QStringList({ "active", "saved-new", "idle", "saved-old" }));
}

TEST_F(ClearActionTest, ClearAllNamesTheUnfinishedDataItDeletesAndDefaultsToCancel)
{
    // The downloads folder preference points into the temporary folder. The suspended record gets
    // its own package there, with a 3000-byte partial file inside it.
    const QString downloads = dir.filePath("Downloads");
    RWUserDefaults::setCurrentUserPreferences(QVariantMap { { RWUserDefaults::kPathToDownloadsFolderKey, downloads } });
    const DownloadItemPtr suspended = byTitle("suspended");
    ASSERT_TRUE(giveOwnPackage(*suspended, QDir(downloads).filePath("suspended.mp4.rw")));
    QFile part(QDir(suspended->pathToPackageOfDownload).filePath("suspended.mp4"));
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.write(QByteArray(3000, 'x'));
    part.close();

    alerts->answer.button = Alerts::SecondButton;
    delegate.showAlertChoosingOnClearingOfDownloads();
    const Alerts::Request& asked = alerts->asked.last();
    // The informative text names one record with unfinished data and its size as
    // stringFromSize(3000) writes it; HasSubstr allows other text around it.
    EXPECT_THAT(asked.informativeText.toStdString(),
        ::testing::HasSubstr(
            Localizer::formattedStringForKey("alertClearDownloadsDeletesInfo", { "1", delegate.stringFromSize(3000) })
                .toStdString()));
    // With data to delete, the default button is Cancel, found by its title, and the cancel answer
    // leaves the partial file on disk.
    EXPECT_EQ(asked.buttons.at(asked.defaultButton), Localizer::cancelButtonTitle());
    EXPECT_TRUE(QFileInfo::exists(part.fileName()));

    // Without unfinished data the dialog keeps its first button as the default.
    QDir(suspended->pathToPackageOfDownload).removeRecursively();
    delegate.showAlertChoosingOnClearingOfDownloads();
    EXPECT_EQ(alerts->asked.last().defaultButton, 0);
}

// Two listed records able to own a package naming one (a list an older version stored, a copy of a record): whose
// data it holds is not known, so no reset deletes it while the other names it. A record that only expects the path
// (waiting to start) or once had it (finished) does not count.
TEST_F(ClearActionTest, ClearAllKeepsAPackageThatAnotherRecordNames)
{
    const QString package = dir.filePath("Downloads/suspended.mp4.rw");
    const DownloadItemPtr maker = byTitle("suspended");
    // giveOwnPackage creates the package and gives the record a token. The state-7 record then
    // names the same path without the token, and that alone turns ownsPackage false.
    ASSERT_TRUE(giveOwnPackage(*maker, package));
    const QString token = maker->packageToken;
    byTitle("resume-queued")->setPackage(package);
    EXPECT_FALSE(maker->ownsPackage());
    delegate.clearAllDownloads();
    // The shared package survives Clear All.
    EXPECT_TRUE(QFileInfo(package).isDir());

    // Named beside its maker only by records that cannot own a package, it is the maker's.
    maker->setPackage(package, token);
    maker->currentState = DownloadItemStateSuspended;
    const DownloadItemPtr finished = byTitle("saved-old");
    finished->currentState = DownloadItemStateCompleted;
    for (const DownloadItemPtr& other : { byTitle("idle"), byTitle("queued"), finished })
        other->setPackage(package);
    byTitle("queued")->currentState = DownloadItemStateQueued;
    // The list is replaced with only these four records, so the state-7 record that named the
    // package is gone. The others are in states that do not count, so the maker owns the package
    // and Clear All deletes it.
    delegate.downloadsList = { byTitle("queued"), maker, byTitle("idle"), finished };
    EXPECT_TRUE(maker->ownsPackage());
    delegate.clearAllDownloads();
    EXPECT_FALSE(QFileInfo::exists(package));
}

// --- persistence ---

TEST_F(AppDelegateTest, StoredListSurvivesARestartInOrder)
{
    // totalExpectedBytes and pathToSavedFile are set to check that fields beyond title and state
    // survive the round trip.
    DownloadItemPtr converting = record(3, "converting");
    converting->totalExpectedBytes = 777;
    DownloadItemPtr saved = record(9, "saved");
    saved->pathToSavedFile = dir.filePath("saved.mp4");
    delegate.downloadsList = { converting, record(2, "queued"), saved };
    delegate.updateDownloadsListInUserDefaults();
    // The appended record goes to the end of the stored list. The null append adds nothing, since
    // exactly four records come back.
    delegate.appendSavedItemInUserDefaults(record(9, "just-finished"));
    delegate.appendSavedItemInUserDefaults(nullptr);
    reopenStore();

    // A second delegate reads the reopened file as a new launch would. It returns true because the
    // list holds the converting record, and it becomes the delegate that instance() returns.
    AppDelegate next;
    EXPECT_TRUE(next.createDownloadsListAfterLaunch());
    EXPECT_EQ(titlesOf(next.downloadsList), QStringList({ "converting", "queued", "saved", "just-finished" }));
    EXPECT_EQ(next.downloadsList[0]->currentState, DownloadItemStateConvertingVideo);
    EXPECT_EQ(next.downloadsList[0]->totalExpectedBytes, 777);
    EXPECT_EQ(next.downloadsList[2]->pathToSavedFile, saved->pathToSavedFile);
    EXPECT_EQ(AppDelegate::instance(), &next);
}

// A download that finishes is already in the stored list: it is stored in its place with its new state, not a
// second time at the end, so a crash before the next store leaves no stale copy of it to restore.
TEST_F(AppDelegateTest, AFinishedDownloadIsStoredOnceInItsPlace)
{
    const DownloadItemPtr finishing = record(5, "finishing");
    delegate.downloadsList = { record(9, "earlier"), finishing, record(2, "queued") };
    delegate.updateDownloadsListInUserDefaults();
    finishing->currentState = DownloadItemStateCompleted;
    // The list was stored before the state change, so the record already sits in the middle of the
    // stored list when it is appended.
    delegate.appendSavedItemInUserDefaults(finishing);
    reopenStore();

    AppDelegate next;
    next.createDownloadsListAfterLaunch();
    EXPECT_EQ(titlesOf(next.downloadsList), QStringList({ "earlier", "finishing", "queued" }));
    ASSERT_EQ(next.downloadsList.size(), 3);
    EXPECT_EQ(next.downloadsList[1]->currentState, DownloadItemStateCompleted);
}

TEST_F(AppDelegateTest, TheListIsStoredSoonAfterARecordIsAddedChangesStateOrIsRemoved)
{
    // Reads the state numbers of the stored entries in order.
    const auto storedStates = [] {
        QList<int> states;
        for (const QVariant& entry : RWUserDefaults::downloadsList().value_or(QVariantList()))
            states.append(entry.toMap().value(QStringLiteral("CurrentStateForDownloadItem")).toInt());
        return states;
    };
    // Opens a separate store on the same file, so it sees only what reached the disk, not the
    // fixture store's memory.
    const auto readBackFromTheFile = [&] {
        UserDefaults file(dir.filePath(QStringLiteral("defaults.json")));
        return file.contains(RWUserDefaults::kDownloadsListKey);
    };
    DownloadItemPtr queued = record(2, "queued");
    delegate.downloadsList.prepend(queued);
    // Posting a reload is what triggers storing here. The store happens later, so the test polls
    // for it.
    NotificationCenter::defaultCenter().post(QStringLiteral("ReloadTheTableDownloadsList"));
    ASSERT_TRUE(waitUntil([&] { return storedStates() == QList<int> { 2 }; }));
    // Written by a worker right away, not only at quit.
    EXPECT_TRUE(waitUntil(readBackFromTheFile)) << "not written to the file before quit";

    queued->currentState = DownloadItemStateDownloading;
    // A change post for the record stores the list again with its new state, 1 for downloading.
    NotificationCenter::defaultCenter().post(QStringLiteral("ChangeDataForDownloadItem"), queued);
    ASSERT_TRUE(waitUntil([&] { return storedStates() == QList<int> { 1 }; }));

    delegate.downloadsList.clear();
    NotificationCenter::defaultCenter().post(QStringLiteral("ReloadTheTableDownloadsList"));
    // An emptied list removes the key rather than storing an empty list.
    ASSERT_TRUE(waitUntil([&] { return !RWUserDefaults::downloadsList().has_value(); }));
}

TEST_F(AppDelegateTest, AStoreStillOnTheWorkerAtQuitNeitherLosesTheQuitListNorWritesOverIt)
{
    // The worker's write of the autosave's snapshot is held until the quit has written its own.
    std::binary_semaphore release(0);
    std::atomic<int> held = 0;
    // The hook runs before each background write. Only its first call blocks on the semaphore;
    // later writes pass straight through.
    store->setBeforeBackgroundWriteForTesting([&] {
        if (++held == 1)
            release.acquire();
    });
    const DownloadItemPtr first = record(1, "first");
    delegate.downloadsList = { first };
    NotificationCenter::defaultCenter().post(QStringLiteral("ReloadTheTableDownloadsList"));
    // held reaching 1 shows that the autosave's write is on the worker and waiting.
    ASSERT_TRUE(waitUntil([&] { return held.load() == 1; })) << "the first change is stored at once";

    // Changes after that snapshot, then the quit, while the older write is still on the worker.
    first->currentState = DownloadItemStateConvertingVideo;
    delegate.downloadsList.prepend(record(5, "second"));
    delegate.saveBeforeTermination();
    const QString file = dir.filePath(QStringLiteral("defaults.json"));
    // Reads each entry as "title:state" from a fresh store on the file, so the check covers the
    // disk and not memory.
    const auto storedInFile = [&] {
        QStringList titles;
        UserDefaults copy(file);
        for (const QVariant& entry : copy.listValue(RWUserDefaults::kDownloadsListKey)) {
            const QVariantMap map = entry.toMap();
            titles << QStringLiteral("%1:%2").arg(map.value(QStringLiteral("ResourceTitle")).toString(),
                map.value(QStringLiteral("CurrentStateForDownloadItem")).toString());
        }
        return titles;
    };
    // The quit list is newest first, and first's state 3 replaces the 1 it had in the held
    // snapshot.
    const QStringList atQuit { QStringLiteral("second:5"), QStringLiteral("first:3") };
    EXPECT_EQ(storedInFile(), atQuit) << "quit writes its list before returning";

    // The older snapshot finishes late and leaves the quit's list in place.
    release.release();
    // Waits up to 10000 ms for the late write to finish before checking the file again.
    ASSERT_TRUE(store->waitForBackgroundWrites(10000));
    EXPECT_EQ(storedInFile(), atQuit);
    EXPECT_EQ(storedTitles(), QStringList({ "second", "first" }));
    // The hook captures locals by reference, so it is cleared before they go out of scope.
    store->setBeforeBackgroundWriteForTesting({});
}

TEST_F(AppDelegateTest, LaunchReadingReportsResumingOnlyForActiveRecordsAndSkipsForeignEntries)
{
    // The string entry is not a map and is skipped. The one suspended record is restored, but
    // false is returned because a suspended record does not make the launch report resuming.
    RWUserDefaults::setDownloadsList(
        QVariantList { QStringLiteral("not a record"), record(5)->dictionaryRepresentation() });
    EXPECT_FALSE(delegate.createDownloadsListAfterLaunch());
    ASSERT_EQ(delegate.downloadsList.size(), 1);
    EXPECT_EQ(delegate.downloadsList[0]->currentState, DownloadItemStateSuspended);
}

TEST_F(AppDelegateTest, AnEmptyListRemovesTheStoredKey)
{
    // Both store paths, the ordinary one and the one used at quit, remove the key when
    // downloadsList is empty, even if a list was stored before.
    RWUserDefaults::setDownloadsList(QVariantList { record(9)->dictionaryRepresentation() });
    delegate.updateDownloadsListInUserDefaults();
    EXPECT_FALSE(RWUserDefaults::downloadsList().has_value());

    RWUserDefaults::setDownloadsList(QVariantList { record(9)->dictionaryRepresentation() });
    delegate.serializeDownloadsListInUserDefaults();
    EXPECT_FALSE(RWUserDefaults::downloadsList().has_value());
}

TEST_F(AppDelegateTest, QuitStoresTheBytesReallyOnDiskForAnActiveDownload)
{
    // The record is a split video and sound download with its own package. The files on disk hold
    // 4000 and 1500 bytes, while the counters claim more.
    const QString package = dir.filePath("Clip.mp4.rw");
    ASSERT_TRUE(QDir().mkpath(package));
    DownloadItemPtr dash = record(1, "Clip.mp4");
    dash->resourceUrl = "https://r3.googlevideo.com/videoplayback?itag=137&expire=1700000000&id=1";
    dash->itag = 137;
    dash->setPackage(package);
    dash->pathToFileDashVideo = package + "/Clip";
    dash->pathToFileDashSound = package + "/Clip.m4a";
    ASSERT_TRUE(writeFile(dash->pathToFileDashVideo, 4000));
    ASSERT_TRUE(writeFile(dash->pathToFileDashSound, 1500));
    // The counters ran ahead of the disk: bytes were received but not yet written.
    dash->receivedBytes = 9000;
    dash->partReceivedBytes = 0;
    dash->receivedBytesOfSound = 3000;

    // One write is in progress when quit comes; one more is still waiting behind it. The running write
    // finishes only once quit has cancelled the queue, so the waiting one can never have started before.
    std::binary_semaphore started(0);
    dash->queueOfSavingResource = OperationQueue::create("video");
    const QString videoPath = dash->pathToFileDashVideo;
    // The running operation signals its start, then spins until it is cancelled or 10000 ms pass,
    // and then appends 250 bytes. The video file therefore ends at 4250 bytes when quit waits for
    // it.
    dash->queueOfSavingResource->addOperation([&started, videoPath](const Operation& operation) {
        started.release();
        const QDeadlineTimer deadline(10000);
        while (!operation.isCancelled() && !deadline.hasExpired())
            std::this_thread::yield();
        QFile file(videoPath);
        if (file.open(QIODevice::Append))
            file.write(QByteArray(250, 'y'));
    });
    // This waiting operation would add 10000 bytes, and the final size of 4250 shows it never ran.
    dash->queueOfSavingResource->addOperation([videoPath] {
        QFile file(videoPath);
        if (file.open(QIODevice::Append))
            file.write(QByteArray(10000, 'z'));
    });
    // Blocks until the first operation is running, so quit finds it in progress.
    started.acquire();

    // A download without any file yet keeps what it had.
    DownloadItemPtr fresh = record(1, "Fresh.mp4");
    fresh->partReceivedBytes = 42;
    fresh->receivedBytes = 100;

    delegate.downloadsList = { dash, fresh };
    delegate.serializeDownloadsListInUserDefaults();

    const QVariantList stored = RWUserDefaults::downloadsList().value_or(QVariantList());
    ASSERT_EQ(stored.size(), 2);
    const QVariantMap video = stored[0].toMap();
    // The stored part counts are the file sizes: 4000 plus 250 for video and 1500 for sound. The
    // received counters are stored as zero.
    EXPECT_EQ(video.value("PartReceivedBytes").toLongLong(), 4250);
    EXPECT_EQ(video.value("ReceivedBytes").toLongLong(), 0);
    EXPECT_EQ(video.value("PartReceivedBytesOfSound").toLongLong(), 1500);
    EXPECT_EQ(video.value("ReceivedBytesOfSound").toLongLong(), 0);
    EXPECT_EQ(QFileInfo(videoPath).size(), 4250);
    // The record without files keeps its part count of 42, while its received count of 100 is
    // stored as zero.
    EXPECT_EQ(stored[1].toMap().value("PartReceivedBytes").toLongLong(), 42);
    EXPECT_EQ(stored[1].toMap().value("ReceivedBytes").toLongLong(), 0);
}

TEST_F(AppDelegateTest, EnforcedExpirationMovesExpiryEarlierWithoutWrapping)
{
    struct Case
    {
        const char* address;
        const char* expected;
    };
    // The expire value moves back by 25200, so 1700000000 becomes 1699974800. Values of 25200 or
    // less end at 0 rather than wrapping, and every occurrence followed by "&" is changed. An
    // empty value, one too large to parse, or one at the end with no "&" after it stays as it is.
    const Case cases[] = {
        { "https://r1.googlevideo.com/videoplayback?expire=1700000000&itag=22",
            "https://r1.googlevideo.com/videoplayback?expire=1699974800&itag=22" },
        { "https://r1.googlevideo.com/videoplayback?expire=25200&id=1&expire=25199&x=1",
            "https://r1.googlevideo.com/videoplayback?expire=0&id=1&expire=0&x=1" },
        { "https://r1.googlevideo.com/videoplayback?expire=100&id=1",
            "https://r1.googlevideo.com/videoplayback?expire=0&id=1" },
        { "https://r1.googlevideo.com/videoplayback?expire=&id=1",
            "https://r1.googlevideo.com/videoplayback?expire=&id=1" },
        { "https://r1.googlevideo.com/videoplayback?expire=99999999999999999999999&id=1",
            "https://r1.googlevideo.com/videoplayback?expire=99999999999999999999999&id=1" },
        { "https://r1.googlevideo.com/videoplayback?id=1&expire=1700000000",
            "https://r1.googlevideo.com/videoplayback?id=1&expire=1700000000" }, // no "&" after it
    };
    // The switch is a stored key, read on each call.
    RWUserDefaults::store().setValue(AppDelegate::kEnforcedLinkExpirationKey, true);
    for (const Case& c : cases) {
        DownloadItemPtr item = record(2);
        item->resourceUrl = QString::fromLatin1(c.address);
        delegate.enforcedExpirationForItem(item);
        EXPECT_EQ(item->resourceUrl, QString::fromLatin1(c.expected));
    }

    // Completed records and other sites are left alone; so is everything when the switch is off.
    DownloadItemPtr completed = record(9);
    completed->resourceUrl = QString::fromLatin1(cases[0].address);
    delegate.enforcedExpirationForItem(completed);
    EXPECT_EQ(completed->resourceUrl, QString::fromLatin1(cases[0].address));

    RWUserDefaults::store().setValue(AppDelegate::kEnforcedLinkExpirationKey, false);
    DownloadItemPtr off = record(2);
    off->resourceUrl = QString::fromLatin1(cases[0].address);
    delegate.enforcedExpirationForItem(off);
    EXPECT_EQ(off->resourceUrl, QString::fromLatin1(cases[0].address));
}

TEST_F(AppDelegateTest, QuitAppliesTheTestSwitchOnceAndRemovesIt)
{
    DownloadItemPtr item = record(2);
    // 30000 minus 25200 gives the expected 4800.
    item->resourceUrl = "https://r1.googlevideo.com/videoplayback?expire=30000&id=1";
    delegate.downloadsList = { item };
    RWUserDefaults::store().setValue(AppDelegate::kEnforcedLinkExpirationKey, true);
    delegate.serializeDownloadsListInUserDefaults();
    EXPECT_EQ(RWUserDefaults::downloadsList()->at(0).toMap().value("ResourceURL").toString(),
        "https://r1.googlevideo.com/videoplayback?expire=4800&id=1");
    // The key is removed after the quit store, so the next quit leaves addresses alone.
    EXPECT_FALSE(RWUserDefaults::store().contains(AppDelegate::kEnforcedLinkExpirationKey));
}

// --- stopping ---

TEST_F(AppDelegateTest, TerminatesOnlyTheRecordsOwnConverterChild)
{
    // A real child process, reading from the null device, is put into tasksExtractions so that its
    // termination can be observed.
    QProcess child;
    child.setStandardInputFile(QProcess::nullDevice());
    child.start("sleep", { "30" });
    ASSERT_TRUE(child.waitForStarted(5000));
    delegate.tasksExtractions = { QPointer<QProcess>(&child) };

    DownloadItemPtr other = record(3);
    // An identifier that is not the child's process id leaves both the list and the child
    // untouched.
    other->taskIdentifier = child.processId() + 100000;
    delegate.terminateTaskForDownloadItem(other);
    EXPECT_EQ(delegate.tasksExtractions.size(), 1);
    EXPECT_EQ(child.state(), QProcess::Running);

    DownloadItemPtr owner = record(3);
    owner->taskIdentifier = child.processId();
    delegate.terminateTaskForDownloadItem(owner);
    EXPECT_TRUE(delegate.tasksExtractions.isEmpty());
    EXPECT_EQ(owner->taskIdentifier, 0);
    // Waits up to 10000 ms for the terminated child to end.
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit); // ended by the termination signal
}

TEST_F(AppDelegateTest, InterruptCancelsThePagesLinkWorkThenReloadsTheOutline)
{
    auto page = DownloadRootItem::create();
    page->stateProcessingPlaylist = PlaylistProcessingReceivingLinks;
    page->queueReceivePlaylist = OperationQueue::create("playlist");
    auto links = OperationQueue::create("links");
    // The links queue is suspended so the pending operation cannot run; its cancelled flag then
    // shows that the interrupt cancelled the queue's work.
    links->setSuspended(true);
    auto pending = links->addOperation([] {});
    page->queueReceiveLinks = links;

    delegate.interruptOfProcessingPlaylistOrLinkForRoot(page);
    EXPECT_EQ(page->queueReceiveLinks, nullptr);
    EXPECT_NE(page->queueReceivePlaylist, nullptr); // only a requested playlist has its queue dropped
    // The reload post arrives after the call returns, so the test polls for it.
    ASSERT_TRUE(waitUntil([&] { return postNames().contains("ReloadTableInAdvancedMode"); }));
    EXPECT_EQ(page->stateProcessingPlaylist, PlaylistProcessingIdle);
    EXPECT_TRUE(pending->isCancelled());

    // A null root only has to return; nothing is checked after the call.
    delegate.interruptOfProcessingPlaylistOrLinkForRoot(nullptr);
}

// --- converter journal ---

class JournalTest : public AppDelegateTest
{
protected:
    void SetUp() override
    {
        AppDelegateTest::SetUp();
        // The data folder is redirected into the temporary folder so the journal path is
        // predictable. The old value is restored in TearDown.
        previous = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());
    }
    void TearDown() override
    {
        qputenv("XDG_DATA_HOME", previous);
        AppDelegateTest::TearDown();
    }
    QString journal() const { return dir.filePath("data/Norlace Software/Reelwright/ffmpegout.log"); }

    QByteArray previous;
};

TEST_F(JournalTest, KeepsASmallJournalAndEmptiesOneAtTheLimit)
{
    // With no journal yet, the call creates an empty file at that path and records the path in
    // pathToLogFile.
    delegate.createFileOfJournaling();
    EXPECT_EQ(delegate.pathToLogFile, journal());
    ASSERT_TRUE(QFileInfo(journal()).isFile());
    EXPECT_EQ(QFileInfo(journal()).size(), 0);

    // A file one byte below the limit is kept as it is. At the limit the file is emptied but still
    // kept.
    ASSERT_TRUE(writeFile(journal(), AppDelegate::kJournalSizeLimit - 1));
    delegate.createFileOfJournaling();
    EXPECT_EQ(QFileInfo(journal()).size(), AppDelegate::kJournalSizeLimit - 1);

    ASSERT_TRUE(writeFile(journal(), AppDelegate::kJournalSizeLimit));
    delegate.createFileOfJournaling();
    EXPECT_TRUE(QFileInfo(journal()).isFile());
    EXPECT_EQ(QFileInfo(journal()).size(), 0);
}

// The message handler is a plain function, so messages are collected in a global that is cleared
// before each use.
QStringList g_logged;
void collectMessages(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_logged << message;
}

TEST_F(JournalTest, LogsWhenNeitherFolderNorFileCanBeMade)
{
    // A file where the data folder belongs makes both the folder and the file creation fail, the
    // file with ENOTDIR.
    ASSERT_TRUE(writeFile(dir.filePath("data"), 1)); // a file where the data folder should be
    g_logged.clear();
    // The previous handler is restored right after the call, so later output is not captured.
    const QtMessageHandler before = qInstallMessageHandler(collectMessages);
    delegate.createFileOfJournaling();
    qInstallMessageHandler(before);

    ASSERT_EQ(g_logged.size(), 2);
    EXPECT_TRUE(g_logged[0].startsWith("Directory not created: ")) << g_logged[0].toStdString();
    EXPECT_EQ(g_logged[1],
        QStringLiteral("File of journaling not created. Error with code: %1 - %2").arg(ENOTDIR).arg(strerror(ENOTDIR)));
}

// --- notices and alerts ---

TEST_F(AppDelegateTest, NoticeEscapesThePageTitleForTheNotificationMarkup)
{
    // The page title contains &, <, > and quotes, and the body replaces each with its entity.
    delegate.deliverNoticeWithInfo(
        { { "noticeText", "Tom & Jerry <b>live</b> \"finished\"" }, { "pathToSavedFile", dir.filePath("a.mp4") } });
    ASSERT_EQ(notifier->notices.size(), 1);
    const UserNotifier::Notice& notice = notifier->notices[0];
    EXPECT_EQ(notice.appName, "Reelwright");
    EXPECT_EQ(notice.summary, "Reelwright");
    EXPECT_EQ(notice.body, "Tom &amp; Jerry &lt;b&gt;live&lt;/b&gt; &quot;finished&quot;");
    EXPECT_EQ(notice.actions, QStringList({ "default", "Show in folder" }));
}

TEST_F(AppDelegateTest, ClickOnANoticeRevealsItsFileOrExplainsItIsGone)
{
    const QString present = dir.filePath("present.mp4");
    ASSERT_TRUE(writeFile(present, 10));
    // Notices get ids 1, 2 and 3 in delivery order, as the trailing notes record.
    delegate.deliverNoticeWithInfo({ { "noticeText", "one" }, { "pathToSavedFile", present } }); // id 1
    delegate.deliverNoticeWithInfo({ { "noticeText", "two" }, { "pathToSavedFile", dir.filePath("gone.mp4") } }); // 2
    delegate.deliverNoticeWithInfo({ { "noticeText", "three" } }); // 3

    // An action other than "default", or an id this delegate never handed out, does nothing.
    notifier->actionInvoked(1, "other-action");
    notifier->actionInvoked(99, "default"); // another program's notice
    EXPECT_TRUE(notifier->revealed.isEmpty());
    EXPECT_TRUE(alerts->asked.isEmpty());

    notifier->actionInvoked(1, "default");
    EXPECT_EQ(notifier->revealed, QStringList { present });
    EXPECT_TRUE(alerts->asked.isEmpty());

    // A missing file, or a notice with no path, gives the same critical alert with a single OK
    // button.
    notifier->actionInvoked(2, "default");
    notifier->actionInvoked(3, "default");
    ASSERT_EQ(alerts->asked.size(), 2);
    for (const Alerts::Request& request : alerts->asked) {
        EXPECT_EQ(request.style, Alerts::Critical);
        EXPECT_EQ(request.buttons, QStringList { Localizer::okButtonTitle() });
        EXPECT_EQ(request.message, Localizer::localizedStringForKey("alertNotExistInFinderMessage"));
        EXPECT_EQ(request.informativeText, Localizer::localizedStringForKey("alertFileNotExistInfo"));
    }

    // A file manager that cannot show it ends in the same explanation; a closed notice is forgotten.
    notifier->revealFails = true;
    delegate.deliverNoticeWithInfo({ { "noticeText", "four" }, { "pathToSavedFile", present } }); // 4
    delegate.deliverNoticeWithInfo({ { "noticeText", "five" }, { "pathToSavedFile", present } }); // 5
    notifier->actionInvoked(4, "default");
    EXPECT_EQ(alerts->asked.size(), 3);
    notifier->noticeClosed(5);
    notifier->actionInvoked(5, "default");
    // Ids 1 and 4 were revealed; the closed notice 5 was not.
    EXPECT_EQ(notifier->revealed.size(), 2);
}

TEST_F(AppDelegateTest, ConfirmationStoresTheSuppressionAnswerWhateverTheButton)
{
    // The answer pairs the button with the state of the suppression box. A checked box is stored
    // under the key even though the second button was chosen.
    alerts->answer = { Alerts::SecondButton, true };
    EXPECT_EQ(delegate.showAlertConfirmation("Big file?", "It is webm.", "Do not ask again", "AskWebm"),
        Alerts::SecondButton);
    EXPECT_TRUE(RWUserDefaults::optionDontAskAgainForKey("AskWebm"));
    const Alerts::Request& asked = alerts->asked.last();
    EXPECT_EQ(asked.buttons, QStringList({ Localizer::yesButtonTitle(), Localizer::noButtonTitle() }));
    EXPECT_EQ(asked.suppressionKey, "AskWebm");
    EXPECT_EQ(asked.suppressionTitle, "Do not ask again");

    // An unchecked box on a later answer clears the stored choice.
    alerts->answer = { Alerts::FirstButton, false };
    EXPECT_EQ(
        delegate.showAlertConfirmation("Big file?", "It is webm.", "Do not ask again", "AskWebm"), Alerts::FirstButton);
    EXPECT_FALSE(RWUserDefaults::optionDontAskAgainForKey("AskWebm"));

    // Without a title and key no suppression box is requested. The error alert has only an OK
    // button.
    EXPECT_EQ(delegate.showAlertConfirmation("Sure?", "Really."), Alerts::FirstButton);
    EXPECT_TRUE(alerts->asked.last().suppressionKey.isEmpty());
    delegate.showAlertAboutError("Failed", "Why");
    EXPECT_EQ(alerts->asked.last().buttons, QStringList { Localizer::okButtonTitle() });
}

TEST_F(AppDelegateTest, SizeTextUsesDecimalUnitsAndWritesZeroAsANumber)
{
    // Units step by 1000, and the number of decimals shown differs by unit: 1499 gives "1 KB",
    // while 1500000 gives "1.5 MB" and 2250000000 gives "2.25 GB". 999999 rounds up into the next
    // unit as "1 MB".
    const std::pair<qint64, const char*> cases[] = {
        { 0, "0 bytes" },
        { 1, "1 byte" },
        { 999, "999 bytes" },
        { 1000, "1 KB" },
        { 1499, "1 KB" },
        { 999999, "1 MB" },
        { 1000000, "1 MB" },
        { 1500000, "1.5 MB" },
        { 2250000000, "2.25 GB" },
        { 3000000000000, "3 TB" },
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(delegate.stringFromSize(bytes), QString::fromLatin1(text)) << bytes;
    // A negative size gives the localized not-available text.
    EXPECT_EQ(delegate.stringFromSize(-1), Localizer::localizedStringForKey("notAvailable"));
}

} // namespace

// The launch and quit sequences of the application delegate, headless: a real delegate on a temporary
// preferences store, a real engine whose resumes are recorded instead of run, scripted alerts.
#include "app/AppDelegate.h"
#include "engine/DownloadEngine.h"
#include "extraction/LinkSearchPorts.h"
#include "model/DownloadItem.h"
#include "model/Localizer.h"
#include "model/RWUserDefaults.h"
#include "platform/Alerts.h"
#include "platform/CookieJar.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "support/FakeAlerts.h"
#include "support/LogCapture.h"
#include "support/PackageFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QNetworkCookie>
#include <QTemporaryDir>
#include <QTest>

using namespace rw;
using rw::test::giveOwnPackage;
using rw::test::ScriptedAlerts;

namespace {

// Stands in for the engine so that a restore can be watched without fetching anything:
// resumeDownloadForItem only appends the item to resumed. Every other engine call goes to
// DownloadEngine as it is, which is why a queued record can still be marked as running by the
// delegate.
class RecordingEngine : public DownloadEngine
{
public:
    void resumeDownloadForItem(const std::shared_ptr<DownloadItem>& item) override { resumed.append(item); }
    // Holds the items in the order the delegate asked for them. Because they are shared pointers,
    // contains() matches the delegate's own item object and not an equal copy. Every launch made
    // by one test reuses this engine, so tests clear the list between passes.
    QList<std::shared_ptr<DownloadItem>> resumed;
};

// Records the indexes handed to a batch refresh of expired links, in the order given. A
// single-link refresh is ignored, so refreshed shows only the batch the launch asked for.
class RecordingRefresher : public ExpiredLinkRefresher
{
public:
    void startUpdatingSetOfYoutubeLinks(const QList<qsizetype>& indexes) override { refreshed += indexes; }
    void startUpdatingYoutubeLink(const std::shared_ptr<DownloadItem>&) override { }
    QList<qsizetype> refreshed;
};

class LaunchTest : public ::testing::Test
{
protected:
    // The order matters here. The store is made and installed before setCurrentUserPreferences
    // writes into it, and the scripted alerts are installed before any delegate can raise one.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The preferences file lives in the temporary folder, so a notice accepted or a choice
        // remembered in one test starts fresh in the next.
        store = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        RWUserDefaults::useStore(store.get());
        Alerts::install(alerts);
        downloads = dir.filePath(QStringLiteral("Downloads"));
        QDir().mkpath(downloads);
        // Points the downloads-folder preference at the temporary Downloads folder, where
        // storedRecord also puts every package.
        RWUserDefaults::setCurrentUserPreferences(
            QVariantMap { { RWUserDefaults::kPathToDownloadsFolderKey, downloads } });
    }
    // Undoes the global installs made in SetUp. The store is detached here, before the fixture's
    // members are destroyed, so the preferences never keep a pointer to a deleted UserDefaults.
    void TearDown() override
    {
        Reachability::setForcedOfflineForTesting(false);
        Alerts::install(nullptr);
        RWUserDefaults::useStore(nullptr);
    }

    // A stored record in state, with or without its package folder.
    QVariantMap storedRecord(const QString& title, int state, bool package, bool expiredDirectLink = false)
    {
        // Builds a record through DownloadItem and returns only its dictionary form. The delegate
        // under test therefore makes its own items from the stored maps, as it would at a real
        // launch.
        auto item = DownloadItem::create();
        item->resourceTitle = title + QStringLiteral(".mp4");
        item->resourceType = QStringLiteral("mp4");
        item->mimeType = QStringLiteral("video/mp4");
        // The expired variant uses a videoplayback URL with expire and itag query parameters,
        // which ExpiredDirectLinksAreRefreshedOldestFirstInsteadOfResumed relies on. Other records
        // get a plain per-title URL.
        item->resourceUrl = expiredDirectLink
            ? QStringLiteral("https://r1.example.org/videoplayback?expire=1000&itag=18")
            : QStringLiteral("http://media.example.org/%1.mp4").arg(title);
        item->currentState = state;
        // The package path is always Downloads/<title>.mp4.rw. When package is false only the path
        // is recorded, so at launch it names a folder that does not exist, unless some other
        // record created it.
        const QString path = QDir(downloads).filePath(title + QStringLiteral(".mp4.rw"));
        item->setPackage(path);
        // Stored again for a later launch, the record keeps the package it made the first time.
        if (const std::optional<QString> token = DownloadPackage::tokenOf(path); package && token) {
            item->setPackage(path, *token);
        } else if (package) {
            // EXPECT and not ASSERT: gtest's ASSERT macros can only be used in functions returning
            // void, and this helper returns the map.
            EXPECT_TRUE(giveOwnPackage(*item, path));
        }
        return item->dictionaryRepresentation();
    }

    // A fresh delegate that launches headless on the stored list.
    std::unique_ptr<AppDelegate> launch(const QVariantList& stored)
    {
        // The list is written to the preferences before the delegate exists, so
        // applicationWillFinishLaunching reads it as a stored list.
        RWUserDefaults::setDownloadsList(stored);
        auto delegate = std::make_unique<AppDelegate>();
        delegate->createsMainWindow = false;
        // The fixture's engine and refresher are attached, so resumes and link refreshes are
        // recorded rather than run.
        delegate->attachEngine(&engine, &refresher);
        // applicationDidFinishLaunching is left to each test, because its return value and the
        // alerts it raises are what the tests check.
        delegate->applicationWillFinishLaunching();
        return delegate;
    }

    // Declared first so it is destroyed last, after store, whose file lives inside it.
    QTemporaryDir dir;
    QString downloads;
    std::unique_ptr<UserDefaults> store;
    // Installed globally in SetUp. Tests queue answers, which are taken one per question, and read
    // asked or messages() to see what was shown.
    std::shared_ptr<ScriptedAlerts> alerts = std::make_shared<ScriptedAlerts>();
    RecordingEngine engine;
    RecordingRefresher refresher;
};

// One row of the restore table. It gives the stored state, whether the package folder exists, the
// answer to the restore question, and then the expected state and whether the engine was asked to
// resume.
struct RestoreCase
{
    int state;
    bool package;
    bool answerYes;
    int stateAfter;
    bool resumed;
};

TEST_F(LaunchTest, RestoreFollowsTheAnswerThePackageAndTheState)
{
    // Marks the notice as already accepted, so the restore question is the only alert.
    // DecliningTheNoticeQuitsBeforeAnythingIsRestored shows the notice comes first otherwise.
    RWUserDefaults::setNoticeOfThirdPartyCopyright(true);
    // Two rows as examples. Downloading with a package and Yes stays Downloading and is resumed.
    // Downloading without a package and Yes becomes Suspended and is not resumed.
    const RestoreCase cases[] = {
        { DownloadItemStateDownloading, true, true, DownloadItemStateDownloading, true },
        { DownloadItemStateDownloading, false, true, DownloadItemStateSuspended, false },
        { DownloadItemStateDownloading, true, false, DownloadItemStateSuspended, false },
        { DownloadItemStateDownloading, false, false, DownloadItemStateSuspended, false },
        { DownloadItemStateConvertingVideo, true, false, DownloadItemStateConversionInterrupted, false },
        { DownloadItemStateConvertingAudio, false, true, DownloadItemStateSuspended, false },
        // Queued records wait after a No; after a Yes the queue goes on with them once the restore is done (this
        // engine only notes the resume).
        { DownloadItemStateQueued, false, false, DownloadItemStateQueued, false },
        { DownloadItemStateQueuedForResume, false, false, DownloadItemStateQueuedForResume, false },
        { DownloadItemStateQueuedForResume, false, true, DownloadItemStateQueuedForResume, true },
        { DownloadItemStateSuspended, true, true, DownloadItemStateSuspended, false },
        { DownloadItemStateCompleted, false, true, DownloadItemStateCompleted, false },
        // Without its package nothing is left to convert or to go on with, whatever the state said.
        { DownloadItemStateNotStarted, false, true, DownloadItemStateSuspended, false },
        { DownloadItemStateConversionInterrupted, false, true, DownloadItemStateSuspended, false },
        { DownloadItemStateStoppedByError, false, true, DownloadItemStateSuspended, false },
        { DownloadItemStateConversionInterrupted, true, true, DownloadItemStateConversionInterrupted, false },
    };
    // Numbers the titles so that each case gets its own package path, and no case finds the
    // package folder of an earlier one.
    int n = 0;
    for (const RestoreCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " package " << c.package << " yes " << c.answerYes);
        engine.resumed.clear();
        alerts->asked.clear();
        // FirstButton is Yes, SecondButton is No, and false leaves the "remember" box unticked, so
        // no choice carries into the next case.
        alerts->answers = { Alerts::Answer { c.answerYes ? Alerts::FirstButton : Alerts::SecondButton, false } };
        // An active record beside it makes the launch ask.
        const QString title = QStringLiteral("case%1").arg(n++);
        // The second record is Downloading but has no package. It guarantees the question is asked
        // even for rows whose own state is Suspended or Completed. The row's record comes first,
        // so downloadsList.first() is the one checked.
        auto delegate = launch({ storedRecord(title, c.state, c.package),
            storedRecord(title + QStringLiteral("-active"), DownloadItemStateDownloading, false) });
        ASSERT_TRUE(delegate->applicationDidFinishLaunching());
        ASSERT_EQ(alerts->asked.size(), 1);
        // The question carries the restore suppression key, the same key
        // ARememberedChoiceRestoresWithoutAsking sets to skip it.
        EXPECT_EQ(alerts->asked.first().suppressionKey, RWUserDefaults::kRememberChoiceForRestoringDownloadsKey);
        const auto& item = delegate->downloadsList.first();
        EXPECT_EQ(item->currentState.load(), c.stateAfter);
        EXPECT_EQ(engine.resumed.contains(item), c.resumed);
    }
}

TEST_F(LaunchTest, EachRestoreDecisionAndTheQuitAreLogged)
{
    RWUserDefaults::setNoticeOfThirdPartyCopyright(true);
    for (const bool yes : { true, false }) {
        SCOPED_TRACE(yes);
        test::LogCapture log;
        // The first answer goes to the restore question. The second agrees to the quit question
        // that the resumed "kept" download can raise at terminate.
        alerts->answers = { Alerts::Answer { yes ? Alerts::FirstButton : Alerts::SecondButton, false },
            Alerts::Answer { Alerts::FirstButton, false } };
        // A folder that is there but no package of the record's own (another record able to own one names it too)
        // is said to be so, never to be gone.
        const QString foreign = QDir(downloads).filePath(QStringLiteral("foreign.mp4.rw"));
        // Creates the folder as a plain directory with no package of its own. The "foreign"
        // record's default path, Downloads/foreign.mp4.rw, and the twin's overridden path both
        // name it.
        QDir().mkpath(foreign);
        QVariantMap twin = storedRecord(QStringLiteral("twin"), DownloadItemStateSuspended, false);
        // Changes only the stored map, so the twin keeps its own title but names the foreign
        // folder as its package.
        twin.insert(QStringLiteral("PathToPackageOfDownload"), foreign);
        auto delegate = launch({ storedRecord(QStringLiteral("kept"), DownloadItemStateDownloading, true),
            storedRecord(QStringLiteral("lost"), DownloadItemStateDownloading, false),
            storedRecord(QStringLiteral("foreign"), DownloadItemStateDownloading, false), twin,
            storedRecord(QStringLiteral("conv"), DownloadItemStateConvertingVideo, true) });
        ASSERT_TRUE(delegate->applicationDidFinishLaunching());
        ASSERT_TRUE(delegate->applicationShouldTerminate());

        // Lines are matched by prefix, and only their presence is checked, not their order. After
        // No, only the summary line is expected.
        QStringList wanted;
        if (yes) {
            wanted = { QStringLiteral("Restore of the downloads: resuming, as answered"),
                QStringLiteral("Restore of conv.mp4: the conversion runs again"),
                QStringLiteral("Restore of lost.mp4: its package %1 is gone; it waits suspended")
                    .arg(QDir(downloads).filePath(QStringLiteral("lost.mp4.rw"))),
                QStringLiteral("Restore of foreign.mp4: the folder %1 is no package of its own; it waits suspended")
                    .arg(foreign),
                QStringLiteral("Restore of kept.mp4: resuming from byte ") };
        } else {
            wanted = { QStringLiteral("Restore of the downloads: suspending, as answered") };
        }
        // applicationShouldTerminate logs a line starting "Quitting: " in both passes.
        wanted << QStringLiteral("Quitting: ");
        const QStringList lines = log.lines();
        for (const QString& line : std::as_const(wanted)) {
            // On failure the whole captured log is printed beside the missing line.
            EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.startsWith(line); }))
                << line.toStdString() << " in\n"
                << log.text().toStdString();
        }
    }
}

// A download killed while it ran was stored with the counts of the last autosave; what the row shows, what the
// log says and where the resume starts are the bytes on disk, whether it is restored or left suspended.
TEST_F(LaunchTest, ADownloadKilledWhileRunningCountsTheBytesOnDisk)
{
    RWUserDefaults::setNoticeOfThirdPartyCopyright(true);
    // Example: 1000 bytes are on disk while both stored counts are 0. The row, the log line
    // ("resuming from byte 1000") and the resume must all show 1000.
    const QByteArray onDisk(1000, 'x');
    for (const bool yes : { true, false }) {
        SCOPED_TRACE(yes);
        test::LogCapture log;
        engine.resumed.clear();
        alerts->answers = { Alerts::Answer { yes ? Alerts::FirstButton : Alerts::SecondButton, false } };
        // A different title per pass keeps the two packages apart.
        const QString title = yes ? QStringLiteral("restored") : QStringLiteral("suspended");
        QVariantMap stored = storedRecord(title, DownloadItemStateDownloading, true);
        // Reads back the package path that storedRecord set, so the part file goes inside the
        // record's own package.
        const QString package = stored.value(QStringLiteral("PathToPackageOfDownload")).toString();
        // A third copy of the same title: its file is numbered, and the log names that file.
        const QString part = QDir(package).filePath(title + QStringLiteral("3.mp4"));
        QFile file(part);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(onDisk);
        file.close();
        stored.insert(QStringLiteral("PathToToSavedFile"), part);
        // Both counts are zeroed as the last autosave left them, so any 1000 that is reported can
        // only come from the file.
        stored.insert(QStringLiteral("PartReceivedBytes"), qint64(0));
        stored.insert(QStringLiteral("ReceivedBytes"), qint64(0));

        auto delegate = launch({ stored });
        ASSERT_TRUE(delegate->applicationDidFinishLaunching());
        const auto& item = delegate->downloadsList.first();
        // Checked in both passes, so the count comes from disk whether the record is resumed or
        // left suspended.
        EXPECT_EQ(item->receivedByteForItemCurrently(), onDisk.size());
        EXPECT_EQ(engine.resumed.contains(item), yes);
        if (yes) {
            EXPECT_TRUE(log.text().contains(
                QStringLiteral("Restore of ") + title + QStringLiteral("3.mp4: resuming from byte 1000")))
                << log.text().toStdString();
        } else {
            EXPECT_EQ(item->currentState.load(), DownloadItemStateSuspended);
        }
    }
}

// A conversion restored at launch whose stream file is gone cannot run: the record stops with the failure
// shown instead of holding a slot as "converting" for ever, and a later resume fetches the lost stream again.
TEST_F(LaunchTest, ARestoredConversionWhoseStreamIsGoneStopsAndFreesItsSlot)
{
    RWUserDefaults::setNoticeOfThirdPartyCopyright(true);
    // A remembered choice restores without asking, as ARememberedChoiceRestoresWithoutAsking
    // shows, so the only alert left is the failure message.
    RWUserDefaults::setOptionDontAskAgain(true, RWUserDefaults::kRememberChoiceForRestoringDownloadsKey);
    auto item = DownloadItem::create();
    item->resourceTitle = QStringLiteral("Merge.mp4");
    item->resourceType = QStringLiteral("mp4");
    item->mimeType = QStringLiteral("video/mp4");
    item->itag = 137;
    // The video and sound URLs differ only in their itag parameter.
    item->resourceUrl = QStringLiteral("https://r1.example.org/videoplayback?expire=4000000000&itag=137");
    item->urlSoundItem = QStringLiteral("https://r1.example.org/videoplayback?expire=4000000000&itag=140");
    item->currentState = DownloadItemStateConvertingVideo;
    ASSERT_TRUE(giveOwnPackage(*item, QDir(downloads).filePath(QStringLiteral("Merge.mp4.rw"))));
    // The video path names a file that is never written, so the video stream is missing while the
    // sound file below exists.
    item->pathToFileDashVideo = QDir(item->pathToPackageOfDownload).filePath(QStringLiteral("Merge"));
    item->pathToFileDashSound = QDir(item->pathToPackageOfDownload).filePath(QStringLiteral("Merge.m4a"));
    QFile sound(item->pathToFileDashSound);
    ASSERT_TRUE(sound.open(QIODevice::WriteOnly));
    sound.write("sound");
    sound.close();
    // Both flags claim the streams were fetched. After the failed restore only videoWasSaved must
    // turn false.
    item->videoWasSaved = true;
    item->soundWasSaved = true;

    // A download waiting for a slot (a stream of a kind the engine only marks as running).
    auto waiting = DownloadItem::create();
    waiting->resourceTitle = QStringLiteral("Waiting.flv");
    waiting->currentState = DownloadItemStateQueued;
    // rtmpInfo makes this the kind of stream the engine only marks as running, so taking the freed
    // slot fetches nothing.
    waiting->rtmpInfo.insert(QStringLiteral("app"), QStringLiteral("live"));

    // The waiting record is listed first, so downloadsList.first() is it and last() is the
    // conversion.
    auto delegate = launch({ waiting->dictionaryRepresentation(), item->dictionaryRepresentation() });
    ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    const auto& restored = delegate->downloadsList.last();
    EXPECT_EQ(restored->currentState.load(), DownloadItemStateStoppedByError);
    // qWaitFor spins the event loop, with Qt's default timeout, because the slot passes to the
    // waiting download after the launch call returns.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return delegate->downloadsList.first()->currentState.load() == DownloadItemStateDownloading;
    })) << "the freed slot goes to the waiting download";
    // Exactly one alert: the file-not-exist message. No restore question appears, since the choice
    // is remembered.
    EXPECT_EQ(alerts->messages(), QStringList { Localizer::localizedStringForKey("alertFileNotExistMessage") });
    EXPECT_FALSE(restored->videoWasSaved.load()) << "a resume fetches the lost video again";
    EXPECT_TRUE(restored->soundWasSaved.load()) << "the sound on disk is kept";
}

// Nothing active: no question, and the finished and suspended records stay as they were. A queued record starts
// (without a network it keeps waiting, and nothing says so: nothing was asked for).
TEST_F(LaunchTest, NothingActiveMeansNoQuestionAndOnlyTheQueueMoves)
{
    RWUserDefaults::setNoticeOfThirdPartyCopyright(true);
    for (const bool online : { true, false }) {
        SCOPED_TRACE(online ? "online" : "offline");
        // Forced offline in the second pass only. TearDown clears it for later tests.
        Reachability::setForcedOfflineForTesting(!online);
        alerts->asked.clear();
        // A stream of a kind the engine only marks as running, so that nothing is fetched.
        auto queued = DownloadItem::create();
        queued->resourceTitle = QStringLiteral("queued.flv");
        queued->currentState = DownloadItemStateQueued;
        queued->rtmpInfo.insert(QStringLiteral("app"), QStringLiteral("live"));
        auto delegate = launch({ storedRecord(QStringLiteral("done"), DownloadItemStateCompleted, false),
            queued->dictionaryRepresentation(),
            storedRecord(QStringLiteral("paused"), DownloadItemStateSuspended, true) });
        // Checked before applicationDidFinishLaunching. With no active record the flag is not set.
        EXPECT_FALSE(delegate->resumingStateOfDownloads);
        ASSERT_TRUE(delegate->applicationDidFinishLaunching());
        // One turn of the event loop lets the queue start the queued record before the states are
        // read.
        QCoreApplication::processEvents();
        EXPECT_TRUE(alerts->asked.isEmpty()) << alerts->messages().join('|').toStdString();
        EXPECT_EQ(delegate->downloadsList.at(0)->currentState.load(), DownloadItemStateCompleted);
        // Online, the queue marks the record as Downloading. Offline, it stays Queued and no alert
        // says so.
        EXPECT_EQ(delegate->downloadsList.at(1)->currentState.load(),
            online ? DownloadItemStateDownloading : DownloadItemStateQueued);
        EXPECT_EQ(delegate->downloadsList.at(2)->currentState.load(), DownloadItemStateSuspended);
        EXPECT_TRUE(engine.resumed.isEmpty());
        // Cancels the queued stream the delegate started, so it does not run on into the next
        // pass.
        delegate->downloadsList.at(1)->cancelingAnyConnections();
    }
}

TEST_F(LaunchTest, ARememberedChoiceRestoresWithoutAsking)
{
    RWUserDefaults::setNoticeOfThirdPartyCopyright(true);
    // Stores a remembered Yes under the restore key. The launch then resumes the one active record
    // without a question.
    RWUserDefaults::setOptionDontAskAgain(true, RWUserDefaults::kRememberChoiceForRestoringDownloadsKey);
    auto delegate = launch({ storedRecord(QStringLiteral("active"), DownloadItemStateDownloading, true) });
    ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    EXPECT_TRUE(alerts->asked.isEmpty());
    EXPECT_EQ(engine.resumed.size(), 1);
}

TEST_F(LaunchTest, ARememberedNoSuspendsWithoutAskingUntilTheWarningsAreReset)
{
    RWUserDefaults::setNoticeOfThirdPartyCopyright(true);
    // Each launch rebuilds the same "active" record. Its existing package token is reused, as
    // storedRecord's comment says.
    const auto stored = [this] {
        return QVariantList { storedRecord(QStringLiteral("active"), DownloadItemStateDownloading, true) };
    };
    // No, with "Remember my choice" ticked.
    alerts->answers = { Alerts::Answer { Alerts::SecondButton, true } };
    auto first = launch(stored());
    ASSERT_TRUE(first->applicationDidFinishLaunching());
    ASSERT_EQ(alerts->asked.size(), 1);
    EXPECT_TRUE(engine.resumed.isEmpty());
    // Each delegate is destroyed before the next launch, so only one delegate uses the shared
    // store and engine at a time.
    first.reset();

    // The next launch neither asks nor resumes.
    alerts->asked.clear();
    auto second = launch(stored());
    ASSERT_TRUE(second->applicationDidFinishLaunching());
    EXPECT_TRUE(alerts->asked.isEmpty());
    EXPECT_TRUE(engine.resumed.isEmpty());
    EXPECT_EQ(second->downloadsList.first()->currentState.load(), DownloadItemStateSuspended);
    second.reset();

    // Reset Warnings brings the question back; Yes without the box is not remembered.
    RWUserDefaults::resetCheckboxesAllOptions();
    alerts->answers = { Alerts::Answer { Alerts::FirstButton, false } };
    auto third = launch(stored());
    ASSERT_TRUE(third->applicationDidFinishLaunching());
    EXPECT_EQ(alerts->asked.size(), 1);
    EXPECT_EQ(engine.resumed.size(), 1);
    // A Yes given without the box ticked leaves no remembered answer.
    EXPECT_FALSE(RWUserDefaults::rememberedAnswerForRestoringDownloads());
}

TEST_F(LaunchTest, ExpiredDirectLinksAreRefreshedOldestFirstInsteadOfResumed)
{
    RWUserDefaults::setNoticeOfThirdPartyCopyright(true);
    alerts->answer = Alerts::Answer { Alerts::FirstButton, false };
    // Index 0 is "newer", index 1 is "plain" and index 2 is "older", and only the first and last
    // have expired links.
    auto delegate = launch({ storedRecord(QStringLiteral("newer"), DownloadItemStateDownloading, true, true),
        storedRecord(QStringLiteral("plain"), DownloadItemStateDownloading, true),
        storedRecord(QStringLiteral("older"), DownloadItemStateDownloading, true, true) });
    ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    // Oldest first means the higher index goes first: {2, 0}. The plain record is resumed and not
    // refreshed.
    EXPECT_EQ(refresher.refreshed, (QList<qsizetype> { 2, 0 }));
    ASSERT_EQ(engine.resumed.size(), 1);
    EXPECT_EQ(engine.resumed.first()->resourceTitle, QStringLiteral("plain.mp4"));
}

TEST_F(LaunchTest, DecliningTheNoticeQuitsBeforeAnythingIsRestored)
{
    // The notice is not marked accepted in this test, so the one scripted answer, No, goes to the
    // notice itself.
    alerts->answers = { Alerts::Answer { Alerts::SecondButton, false } };
    auto delegate = launch({ storedRecord(QStringLiteral("active"), DownloadItemStateDownloading, true) });
    EXPECT_FALSE(delegate->applicationDidFinishLaunching());
    ASSERT_EQ(alerts->asked.size(), 1);
    EXPECT_EQ(alerts->asked.first().style, Alerts::Informational);
    EXPECT_FALSE(RWUserDefaults::noticeOfThirdPartyCopyright());
    EXPECT_EQ(delegate->downloadsList.first()->currentState.load(), DownloadItemStateDownloading);
    EXPECT_TRUE(engine.resumed.isEmpty());
    // Quitting now stores nothing over the list the user will find at the next launch.
    EXPECT_TRUE(delegate->applicationShouldTerminate());
    // The stored list still holds its one record after terminate.
    EXPECT_EQ(RWUserDefaults::downloadsList()->size(), 1);
}

TEST_F(LaunchTest, AgreeingIsRememberedSoTheNoticeNeverReturns)
{
    // An empty list and no scripted answer. The launch still finishes, so the notice counts as
    // agreed, and the second launch sees it stored in the shared preferences file.
    auto first = launch({});
    ASSERT_TRUE(first->applicationDidFinishLaunching());
    EXPECT_EQ(alerts->asked.size(), 1);
    first.reset();
    alerts->asked.clear();
    auto second = launch({});
    ASSERT_TRUE(second->applicationDidFinishLaunching());
    EXPECT_TRUE(alerts->asked.isEmpty());
}

TEST_F(LaunchTest, WithoutNetworkOnlyTheRestoreIsSkipped)
{
    RWUserDefaults::setNoticeOfThirdPartyCopyright(true);
    Reachability::setForcedOfflineForTesting(true);
    // Counts calls to reportIfCrash, which is set after launch() but before
    // applicationDidFinishLaunching, so it sees the later launch steps.
    int crashChecks = 0;
    auto delegate = launch({ storedRecord(QStringLiteral("active"), DownloadItemStateDownloading, true),
        storedRecord(QStringLiteral("converting"), DownloadItemStateConvertingVideo, true) });
    delegate->reportIfCrash = [&crashChecks] { ++crashChecks; };
    ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    // Offline, the active record is suspended and the conversion is marked interrupted, just as
    // after a No.
    EXPECT_EQ(delegate->downloadsList.at(0)->currentState.load(), DownloadItemStateSuspended);
    EXPECT_EQ(delegate->downloadsList.at(1)->currentState.load(), DownloadItemStateConversionInterrupted);
    EXPECT_TRUE(engine.resumed.isEmpty());
    // The later launch steps still ran.
    EXPECT_EQ(crashChecks, 1);
}

TEST_F(LaunchTest, QuitAsksOnlyWithActiveDownloadsAndNoKeepsRunning)
{
    RWUserDefaults::setNoticeOfThirdPartyCopyright(true);
    // Only a completed record exists: terminate agrees at once and asks nothing.
    auto idle = launch({ storedRecord(QStringLiteral("done"), DownloadItemStateCompleted, false) });
    ASSERT_TRUE(idle->applicationDidFinishLaunching());
    EXPECT_TRUE(idle->applicationShouldTerminate());
    EXPECT_TRUE(alerts->asked.isEmpty());
    idle.reset();

    // Remembering Yes lets the busy launch resume without a question, so the only alert below is
    // the quit question.
    RWUserDefaults::setOptionDontAskAgain(true, RWUserDefaults::kRememberChoiceForRestoringDownloadsKey);
    auto busy = launch({ storedRecord(QStringLiteral("active"), DownloadItemStateDownloading, true) });
    ASSERT_TRUE(busy->applicationDidFinishLaunching());
    int stops = 0;
    // Counts the url-event stop that a real quit performs.
    busy->stopListeningForUrlEvents = [&stops] { ++stops; };
    alerts->answers = { Alerts::Answer { Alerts::SecondButton, false } };
    // No keeps the program running and stops nothing.
    EXPECT_FALSE(busy->applicationShouldTerminate());
    ASSERT_EQ(alerts->asked.size(), 1);
    // No "remember" box: its answer would be stored under no key at all.
    EXPECT_TRUE(alerts->asked.first().suppressionKey.isEmpty());
    EXPECT_EQ(stops, 0);

    alerts->answers = { Alerts::Answer { Alerts::FirstButton, false } };
    // Yes quits and stops listening once. The third call returns true without stopping again.
    EXPECT_TRUE(busy->applicationShouldTerminate());
    EXPECT_EQ(stops, 1);
    // Saved once, whatever asks again.
    EXPECT_TRUE(busy->applicationShouldTerminate());
    EXPECT_EQ(stops, 1);
}

TEST(VideoSiteCookieString, KeepsTheFirstSiteCookiesOnlyWithALogin)
{
    // Builds a cookie with an explicit domain, since the domain decides whether it is kept.
    auto cookie = [](const char* name, const char* value, const char* domain) {
        QNetworkCookie made(name, value);
        made.setDomain(QString::fromLatin1(domain));
        return made;
    };
    const QList<QNetworkCookie> loggedIn = { cookie("SID", "a", ".youtube.com"),
        cookie("LOGIN_INFO", "b", ".youtube.com"), cookie("other", "c", ".example.org"),
        cookie("fake", "d", "youtube.com.example.org"), cookie("PREF", "e", "www.youtube.com") };
    // Each kept cookie is written as name=value; with no spaces.
    EXPECT_EQ(AppDelegate::videoSiteCookieString(loggedIn), QStringLiteral("SID=a;LOGIN_INFO=b;PREF=e;"));
    // A lone SID cookie gives an empty string. The first list, which also has LOGIN_INFO, keeps
    // every site cookie.
    EXPECT_EQ(AppDelegate::videoSiteCookieString({ cookie("SID", "a", ".youtube.com") }), QString());
}

} // namespace

// The program reads the stored list on a worker while its window comes up.
class BackgroundListTest : public LaunchTest
{
protected:
    // The restore runs once the event loop has turned, when the machine's own network state is known.
    void SetUp() override
    {
        // An alert an earlier test left queued must not reach this test's alerts.
        QCoreApplication::processEvents();
        LaunchTest::SetUp();
        // Forced online, so the restore does not depend on the machine's network. TearDown lifts
        // it before the base teardown.
        Reachability::setForcedOnlineForTesting(true);
    }
    void TearDown() override
    {
        Reachability::setForcedOnlineForTesting(false);
        LaunchTest::TearDown();
    }

    std::unique_ptr<AppDelegate> launchInBackground(const QVariantList& stored)
    {
        RWUserDefaults::setDownloadsList(stored);
        // Read back from the file, as at a real launch.
        EXPECT_TRUE(store->synchronize());
        store = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        RWUserDefaults::useStore(store.get());
        auto delegate = std::make_unique<AppDelegate>();
        delegate->createsMainWindow = false;
        // The stored list is read off the main thread. downloadsListIsLoading() reports when it
        // has arrived.
        delegate->loadsDownloadsListInBackground = true;
        delegate->attachEngine(&engine, &refresher);
        delegate->applicationWillFinishLaunching();
        return delegate;
    }

    // A download the user started before the stored list arrived.
    static DownloadItemPtr startedMeanwhile(AppDelegate& delegate)
    {
        // Prepended at index 0 before the list arrives. The stored records land after it, as the
        // tests check with at(0) and at(1).
        auto item = DownloadItem::create();
        item->resourceTitle = QStringLiteral("new.mp4");
        item->resourceUrl = QStringLiteral("http://media.example.org/new.mp4");
        item->currentState = DownloadItemStateDownloading;
        delegate.downloadsList.prepend(item);
        return item;
    }
};

// Only the stored "active" record is resumed after one question. The download started meanwhile
// stays Downloading and untouched.
TEST_F(BackgroundListTest, TheListArrivesAfterTheLaunchAndOnlyItsRecordsAreRestored)
{
    RWUserDefaults::setNoticeOfThirdPartyCopyright(true);
    alerts->answers = { Alerts::Answer { Alerts::FirstButton, false } };
    auto delegate = launchInBackground({ storedRecord(QStringLiteral("active"), DownloadItemStateDownloading, true),
        storedRecord(QStringLiteral("done"), DownloadItemStateCompleted, false) });
    ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    const DownloadItemPtr fresh = startedMeanwhile(*delegate);
    // Waits up to 10 seconds for the background read and the restore that follows it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate->downloadsListIsLoading(); }, 10000));

    ASSERT_EQ(delegate->downloadsList.size(), 3);
    EXPECT_EQ(delegate->downloadsList.at(0), fresh);
    EXPECT_EQ(delegate->downloadsList.at(1)->resourceTitle, QStringLiteral("active.mp4"));
    ASSERT_EQ(alerts->asked.size(), 1) << alerts->messages().join(" | ").toStdString();
    ASSERT_EQ(engine.resumed.size(), 1);
    EXPECT_EQ(engine.resumed.first(), delegate->downloadsList.at(1));
    EXPECT_EQ(fresh->currentState.load(), DownloadItemStateDownloading);

    // Declining on another launch suspends the stored record, never the one started meanwhile.
    delegate.reset();
    engine.resumed.clear();
    alerts->asked.clear();
    alerts->answers = { Alerts::Answer { Alerts::SecondButton, false } };
    auto second = launchInBackground({ storedRecord(QStringLiteral("again"), DownloadItemStateDownloading, true) });
    ASSERT_TRUE(second->applicationDidFinishLaunching());
    const DownloadItemPtr other = startedMeanwhile(*second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !second->downloadsListIsLoading(); }, 10000));
    // After No the stored record, at index 1, is suspended, while the one at index 0 keeps
    // running.
    EXPECT_EQ(second->downloadsList.at(1)->currentState.load(), DownloadItemStateSuspended);
    EXPECT_EQ(other->currentState.load(), DownloadItemStateDownloading);
    EXPECT_TRUE(engine.resumed.isEmpty());
}

// Quitting while the list is still being read asks nothing, restores nothing and writes back
// exactly the stored list.
TEST_F(BackgroundListTest, QuittingBeforeTheListArrivesStoresItAsReadWithoutARestore)
{
    RWUserDefaults::setNoticeOfThirdPartyCopyright(true);
    const QVariantList stored { storedRecord(QStringLiteral("active"), DownloadItemStateDownloading, true),
        storedRecord(QStringLiteral("converting"), DownloadItemStateConvertingVideo, true) };
    int launchesFinished = 0;
    auto delegate = launchInBackground(stored);
    // Counts the end of the launch, which comes only after the restore, so it is still 0 here.
    delegate->launchFinished = [&] { ++launchesFinished; };
    ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    ASSERT_TRUE(delegate->downloadsListIsLoading());
    EXPECT_EQ(launchesFinished, 0) << "the launch ended before its restore";

    // The stored downloads run nowhere yet: nothing to ask about, nothing restored.
    EXPECT_TRUE(delegate->applicationShouldTerminate());
    EXPECT_TRUE(alerts->asked.isEmpty()) << alerts->messages().join(" | ").toStdString();
    EXPECT_TRUE(engine.resumed.isEmpty());
    // The stored list compares equal to what was written, so neither record was altered by a
    // restore.
    EXPECT_EQ(RWUserDefaults::downloadsList(), stored);
    EXPECT_EQ(launchesFinished, 0);
}

// Remembered Yes, plus one download started meanwhile, with a quit requested before the list
// arrives.
TEST_F(BackgroundListTest, NoToAQuitDuringTheReadingRestoresAfterAll)
{
    RWUserDefaults::setNoticeOfThirdPartyCopyright(true);
    RWUserDefaults::setOptionDontAskAgain(true, RWUserDefaults::kRememberChoiceForRestoringDownloadsKey);
    int launchesFinished = 0;
    auto delegate = launchInBackground({ storedRecord(QStringLiteral("active"), DownloadItemStateDownloading, true) });
    delegate->launchFinished = [&] { ++launchesFinished; };
    ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    startedMeanwhile(*delegate);

    // The download started meanwhile is asked about; No keeps the program, which now restores the stored one.
    alerts->answers = { Alerts::Answer { Alerts::SecondButton, false } };
    // No keeps the program, and the restore then runs within this call. The resume is already
    // recorded without waiting.
    EXPECT_FALSE(delegate->applicationShouldTerminate());
    ASSERT_EQ(alerts->asked.size(), 1);
    // The quit question names a count containing 1: the single download started meanwhile.
    EXPECT_TRUE(alerts->asked.first().message.contains(QLatin1Char('1')))
        << alerts->messages().join(" | ").toStdString();
    ASSERT_EQ(engine.resumed.size(), 1);
    EXPECT_EQ(engine.resumed.first()->resourceTitle, QStringLiteral("active.mp4"));
    // The launch counts as finished once, after that restore.
    EXPECT_EQ(launchesFinished, 1);
}

TEST_F(BackgroundListTest, QuittingOrClearingBeforeTheListArrivesLosesNothing)
{
    RWUserDefaults::setNoticeOfThirdPartyCopyright(true);
    RWUserDefaults::setOptionDontAskAgain(true, RWUserDefaults::kRememberChoiceForRestoringDownloadsKey);
    const QVariantList stored { storedRecord(QStringLiteral("paused"), DownloadItemStateSuspended, true),
        storedRecord(QStringLiteral("done"), DownloadItemStateCompleted, false) };

    // Quit straight away: the stored records are kept beside the new one, and nothing is asked or resumed.
    auto quitting = launchInBackground(stored);
    // A queued record added meanwhile is saved at termination along with the two stored ones, and
    // it comes first.
    startedMeanwhile(*quitting)->currentState = DownloadItemStateQueued;
    quitting->saveBeforeTermination();
    const std::optional<QVariantList> kept = RWUserDefaults::downloadsList();
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->size(), 3);
    EXPECT_EQ(kept->at(0).toMap().value(QStringLiteral("ResourceTitle")).toString(), QStringLiteral("new.mp4"));
    EXPECT_TRUE(alerts->asked.isEmpty());
    quitting.reset();

    // Removing the saved downloads before the list arrives removes the stored saved one too.
    auto clearing = launchInBackground(stored);
    // Clearing the saved downloads while the list loads also drops the stored completed record.
    // Only "paused" remains, in the list and in the preferences.
    clearing->clearSavedDownloads();
    ASSERT_EQ(clearing->downloadsList.size(), 1);
    EXPECT_EQ(clearing->downloadsList.first()->resourceTitle, QStringLiteral("paused.mp4"));
    EXPECT_EQ(RWUserDefaults::downloadsList()->size(), 1);
}

/*
 * Tests of what the engine does around finished and failing downloads: it totals the space that
 * downloads need, stops records and raises alerts when saving fails, moves a result out of its
 * package under a free name, writes progress on package folders and the toolbar and page bars, and
 * reveals files. CompletionTest gives every test a fresh defaults file in its own temporary
 * folder, scripted alerts, a recording notifier and one page whose folder is Downloads/Page.
 * Records come from record() or finishedVideo() and join delegate.downloadsList only when a test
 * puts them there. Hooks that tests set (free-space probe, reveal action, alerts, store) are
 * undone in TearDown, so none outlives its test.
 */
#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "engine/DownloadEngine.h"
#include "engine/FileRevealer.h"
#include "engine/FolderProgressMarker.h"
#include "engine/FreeSpace.h"
#include "model/DesktopOpener.h"
#include "model/DownloadFileName.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/Localizer.h"
#include "model/NotificationNames.h"
#include "model/RWUserDefaults.h"
#include "platform/Alerts.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/FakeAlerts.h"
#include "support/LogCapture.h"
#include "support/PackageFixtures.h"
#include "support/RecordingNotifier.h"
#include "support/TestHttpServer.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

using namespace rw;
using rw::test::giveOwnPackage;
using rw::test::RecordingNotifier;
using rw::test::ScriptedAlerts;
using rw::test::waitUntil;

namespace {

// Keeps only the last value of each display call. The optionals stay empty until their call
// arrives, so a test can tell a bar that was never touched from one set to false or zero.
// barUpdates counts calls to setProgressAllDownloads, which is how coalescing is checked.
class FakeProgressDisplay final : public DownloadProgressDisplay
{
public:
    void progressAllDownloadsDoHidden(bool hidden) override { barHidden = hidden; }
    void setProgressAllDownloads(double minimum, double maximum, double value) override
    {
        ++barUpdates;
        barMinimum = minimum;
        barMaximum = maximum;
        barValue = value;
    }
    void setDownloadsButtonProgress(double fraction) override { buttonFraction = fraction; }
    void progressViewOfLoadingDoHidden(bool hidden) override { loadingHidden = hidden; }
    void setProgressViewOfLoadingPercent(double percent) override { loadingPercent = percent; }

    std::optional<bool> barHidden;
    // -1 means the toolbar bar was never set; real values are never negative.
    double barMinimum = -1, barMaximum = -1, barValue = -1;
    int barUpdates = 0;
    std::optional<double> buttonFraction;
    std::optional<bool> loadingHidden;
    std::optional<double> loadingPercent;
};

// True only when the file opened and every byte was written; WriteOnly truncates a file already
// there.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A file that cannot be opened reads as empty, so comparing a missing file with empty content
// passes.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class CompletionTest : public ::testing::Test
{
protected:
    // The store is a new file inside this test's temporary folder, so no preferences carry over
    // between tests.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        RWUserDefaults::useStore(store.get());
        Alerts::install(alerts);
        delegate.setUserNotifier(notifier);
        // mkpath makes both Downloads and Page; results are moved into this folder, and its free
        // space is what the probe is asked about.
        downloads = dir.filePath(QStringLiteral("Downloads/Page"));
        ASSERT_TRUE(QDir().mkpath(downloads));
        page = DownloadRootItem::create();
        page->pageTitle = QStringLiteral("Page");
        page->loadingFolderPath = downloads;
    }

    // Empty function objects drop whatever probe or reveal action a test installed, since those
    // lambdas capture the test's locals by reference.
    void TearDown() override
    {
        FreeSpace::setProbeForTesting({});
        FileRevealer::setActionForTesting({});
        Alerts::install(nullptr);
        RWUserDefaults::useStore(nullptr);
    }

    // The default total of 0 adds nothing to space sums. Every record shares the title "T.mp4", so
    // two records moved into the same folder must collide and get numbered names.
    DownloadItemPtr record(int state, qint64 total = 0)
    {
        DownloadItemPtr item = DownloadItem::create();
        item->parent = page;
        item->currentState = state;
        item->totalExpectedBytes = total;
        item->resourceTitle = QStringLiteral("T.mp4");
        item->resourceType = QStringLiteral("mp4");
        item->mimeType = QStringLiteral("video/mp4");
        item->filter = QStringLiteral("video");
        return item;
    }

    // A finished video record whose result "T.mp4" lies in its package "T.mp4.rw".
    DownloadItemPtr finishedVideo(const QByteArray& content, const QString& packageName = QStringLiteral("T.mp4.rw"))
    {
        // EXPECT rather than ASSERT, because a helper that returns a value cannot use ASSERT; a
        // failure is still reported while the test goes on.
        DownloadItemPtr item = record(DownloadItemStateCompleted, content.size());
        EXPECT_TRUE(giveOwnPackage(*item, QDir(downloads).filePath(packageName)));
        item->pathToSavedFile = QDir(item->pathToPackageOfDownload).filePath(QStringLiteral("T.mp4"));
        EXPECT_TRUE(writeFile(item->pathToSavedFile, content));
        return item;
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> store;
    std::shared_ptr<ScriptedAlerts> alerts = std::make_shared<ScriptedAlerts>();
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    AppDelegate delegate;
    DownloadEngine controller;
    QString downloads;
    DownloadRootItemPtr page;
};

// ------------------------------------------------------------------------------------------------ free space

TEST_F(CompletionTest, RequiredSpaceCountsWaitingAndRunningRecordsOnce)
{
    // Only downloading, queued and queued-for-resume records of known size count: 100 + 20 + 3 =
    // 123. The -1 record adds nothing, and the suspended, completed and converting ones (1000
    // each) are left out.
    const DownloadItemPtr running = record(DownloadItemStateDownloading, 100);
    const DownloadItemPtr queued = record(DownloadItemStateQueued, 20);
    const DownloadItemPtr queuedForResume = record(DownloadItemStateQueuedForResume, 3);
    const DownloadItemPtr unknownSize = record(DownloadItemStateDownloading, -1);
    const DownloadItemPtr suspended = record(DownloadItemStateSuspended, 1000);
    const DownloadItemPtr finished = record(DownloadItemStateCompleted, 1000);
    const DownloadItemPtr converting = record(DownloadItemStateConvertingVideo, 1000);
    delegate.downloadsList = { running, queued, queuedForResume, unknownSize, suspended, finished, converting };

    EXPECT_EQ(controller.spaceRequiredForAllDownloadsIncludingItems({}), 123);
    // A record not yet in the list adds its own size: 123 + 7 = 130.
    const DownloadItemPtr fresh = record(DownloadItemStateNotStarted, 7);
    EXPECT_EQ(controller.spaceRequiredForAllDownloadsIncludingItems({ fresh }), 130);
    // A record already waiting in the list asks for its space once.
    EXPECT_EQ(controller.spaceRequiredForAllDownloadsIncludingItems({ queued, fresh }), 130);
}

TEST_F(CompletionTest, HugeStoredSizesSaturateInsteadOfWrappingToFreeSpace)
{
    // Sizes as a damaged or hostile stored list may give them: their sum is past the largest count.
    const qint64 huge = std::numeric_limits<qint64>::max() / 2 + 1;
    delegate.downloadsList = { record(DownloadItemStateQueued, huge), record(DownloadItemStateQueuedForResume, huge),
        record(DownloadItemStateDownloading, huge) };
    // Three listed records plus this one would wrap around a 64-bit counter several times over.
    const DownloadItemPtr added = record(DownloadItemStateNotStarted, huge);
    EXPECT_EQ(controller.spaceRequiredForAllDownloadsIncludingItems({ added }), std::numeric_limits<qint64>::max());
    EXPECT_FALSE(controller.haveFreeSpaceForItems({ added }, downloads)) << "a wrapped sum would look like room";

    // A DASH video adds its sound to its video, so both the expected total (huge + huge) and the
    // received count (part + sound part) must saturate as well.
    const DownloadItemPtr dash = record(DownloadItemStateDownloading, huge);
    dash->mimeType = QStringLiteral("video/mp4");
    dash->itag = 137;
    dash->totalExpectedBytesOfSound = huge;
    dash->partReceivedBytes = huge;
    dash->partReceivedBytesOfSound = huge;
    EXPECT_EQ(dash->wholeExpectedBytesForItem(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(dash->receivedByteForItemCurrently(), std::numeric_limits<qint64>::max());
}

TEST_F(CompletionTest, RequiredSpaceOfDashVideoIncludesItsSound)
{
    // 100 bytes of video plus 30 of sound needs 130.
    const DownloadItemPtr dash = record(DownloadItemStateQueued, 100);
    dash->resourceUrl = QStringLiteral("https://r1.googlevideo.com/videoplayback?itag=137&mime=video%2Fmp4");
    dash->itag = 137;
    ASSERT_TRUE(dash->youtubeDashVideo());
    dash->totalExpectedBytesOfSound = 30;
    EXPECT_EQ(controller.spaceRequiredForAllDownloadsIncludingItems({ dash }), 130);
    // With the video size unknown, only the sound's 30 bytes are counted, not -1 + 30.
    dash->totalExpectedBytes = -1;
    EXPECT_EQ(controller.spaceRequiredForAllDownloadsIncludingItems({ dash }), 30);
}

TEST_F(CompletionTest, FreeSpaceCheckComparesWithTheDownloadFolder)
{
    // free is what the probe reports; nullopt is a file system whose free space cannot be read,
    // which must count as not enough.
    struct Case
    {
        const char* name;
        std::optional<qint64> free;
        bool passes;
    };
    // 600 bytes running plus 400 requested makes 1000 needed, so exactly 1000 free passes and 999
    // fails.
    const QList<Case> cases = {
        { "more than needed", 1001, true },
        { "exactly what is needed", 1000, true },
        { "one byte short", 999, false },
        { "unreadable file system", std::nullopt, false },
    };
    delegate.downloadsList = { record(DownloadItemStateDownloading, 600) };
    const DownloadItemPtr item = record(DownloadItemStateNotStarted, 400);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts->asked.clear();
        QStringList probed;
        // The probe records every folder it is asked about, so the test can check that the check
        // ran once and on the right folder.
        FreeSpace::setProbeForTesting([&](const QString& folder) {
            probed << folder;
            return c.free;
        });
        // The target "Title" is not created; the check must still probe downloads itself, as the
        // next line expects.
        EXPECT_EQ(
            controller.haveFreeSpaceForItems({ item }, QDir(downloads).filePath(QStringLiteral("Title"))), c.passes);
        EXPECT_EQ(probed, QStringList { downloads });
        if (c.passes) {
            EXPECT_TRUE(alerts->asked.isEmpty());
        } else {
            // A failed check shows a single OK alert saying there is no room to start.
            ASSERT_EQ(alerts->asked.size(), 1);
            EXPECT_EQ(alerts->asked.first().message,
                Localizer::localizedStringForKey(QStringLiteral("alertNoFreeSpaceMessage")));
            EXPECT_EQ(alerts->asked.first().informativeText,
                Localizer::localizedStringForKey(QStringLiteral("alertNoFreeSpaceToStartInfo")));
            EXPECT_EQ(alerts->asked.first().buttons, QStringList { Localizer::okButtonTitle() });
        }
    }
}

TEST_F(CompletionTest, RealFreeSpaceIsReadAndFailureIsReported)
{
    // An existing folder reads as more than zero bytes free.
    EXPECT_GT(controller.determineFreeSpaceOnDeviceByPath(downloads), 0);
    std::optional<Error> error;
    // A path whose parents do not exist yields 0 and fills the optional error.
    EXPECT_EQ(controller.determineFreeSpaceOnDeviceByPath(dir.filePath(QStringLiteral("missing/deeper")), &error), 0);
    EXPECT_TRUE(error.has_value());
}

// ------------------------------------------------------------------------------------------------ saving failures

TEST_F(CompletionTest, DeletedFileAlertsOncePerPageAndStopsOnlyDownloadingRecords)
{
    // Three records of the page and one of another page; each gets a session flag so the test can
    // see which ones leave the session.
    const DownloadItemPtr first = record(DownloadItemStateDownloading, 10);
    const DownloadItemPtr second = record(DownloadItemStateDownloading, 10);
    const DownloadItemPtr converting = record(DownloadItemStateConvertingVideo, 10);
    const DownloadRootItemPtr otherPage = DownloadRootItem::create();
    const DownloadItemPtr elsewhere = record(DownloadItemStateDownloading, 10);
    elsewhere->parent = otherPage;
    delegate.downloadsList = { first, second, converting, elsewhere };
    for (const DownloadItemPtr& item : delegate.downloadsList)
        item->currentDownloadSession = true;

    // The first and second calls are on the same page: only the first alerts, and the page's
    // alertAboutDeleteAlreadyShown flag keeps the second silent.
    controller.fileProbablyWasDeletedOnSaving(first);
    controller.fileProbablyWasDeletedOnSaving(second);
    controller.fileProbablyWasDeletedOnSaving(converting);
    EXPECT_EQ(alerts->messages(),
        QStringList { Localizer::localizedStringForKey(QStringLiteral("alertFileNotExistMessage")) });
    EXPECT_EQ(first->currentState.load(), DownloadItemStateStoppedByError);
    EXPECT_EQ(second->currentState.load(), DownloadItemStateStoppedByError);
    EXPECT_EQ(converting->currentState.load(), DownloadItemStateConvertingVideo);
    // Stopped records were suspended (they left the session); the converting one runs on.
    EXPECT_FALSE(first->currentDownloadSession.load());
    EXPECT_FALSE(second->currentDownloadSession.load());
    EXPECT_TRUE(converting->currentDownloadSession.load());
    EXPECT_TRUE(page->alertAboutDeleteAlreadyShown.load());

    // A record of another page is not covered by the first page's flag, so it raises the second
    // alert.
    controller.fileProbablyWasDeletedOnSaving(elsewhere);
    EXPECT_EQ(alerts->asked.size(), 2);

    // A new download of the page clears the flag, and the next deletion is reported again.
    page->alertAboutDeleteAlreadyShown = false;
    controller.fileProbablyWasDeletedOnSaving(first);
    EXPECT_EQ(alerts->asked.size(), 3);
}

TEST_F(CompletionTest, FullDiskStopsEveryDownloadingRecordAndAlertsEachTime)
{
    // Two downloading records with their own titles, so each log line can be matched to the record
    // it names.
    const DownloadItemPtr reported = record(DownloadItemStateDownloading, 10);
    const DownloadItemPtr other = record(DownloadItemStateDownloading, 10);
    reported->resourceTitle = QStringLiteral("Reported.mp4");
    other->resourceTitle = QStringLiteral("Other.mp4");
    const DownloadItemPtr queued = record(DownloadItemStateQueued, 10);
    const DownloadItemPtr finished = record(DownloadItemStateCompleted, 10);
    delegate.downloadsList = { reported, other, queued, finished };
    other->currentDownloadSession = true;
    // Counts ChangeDataForDownloadItem notices: one is expected for each record that was stopped,
    // two in all.
    int changes = 0;
    NotificationCenter::defaultCenter().addObserver(
        this, QStringLiteral("ChangeDataForDownloadItem"), nullptr, [&](const Notification&) { ++changes; });

    // Catches log output only while it is alive, which covers both failure calls.
    test::LogCapture log;
    controller.notEnoughFreeSpaceOnSaving({ reported });
    controller.notEnoughFreeSpaceOnSaving({ other });
    // The observer is removed at once, so later notices cannot touch a counter on this stack
    // frame.
    NotificationCenter::defaultCenter().removeObserver(this);
    // One line for each record it stopped, naming the record's file.
    for (const DownloadItemPtr& stopped : { reported, other })
        EXPECT_EQ(log.lines().count(
                      QStringLiteral("%1 stopped: no space left on the disk").arg(shownFileNameOfItem(*stopped))),
            1)
            << log.text().toStdString();

    // Unlike the deleted-file case, a full disk alerts on every call, once for each report.
    EXPECT_EQ(alerts->messages(),
        QStringList(2, Localizer::localizedStringForKey(QStringLiteral("alertNoFreeSpaceMessage"))));
    EXPECT_EQ(reported->currentState.load(), DownloadItemStateStoppedByError);
    EXPECT_EQ(other->currentState.load(), DownloadItemStateStoppedByError);
    EXPECT_FALSE(other->currentDownloadSession.load());
    // Queued and finished records are not touched by a full disk.
    EXPECT_EQ(queued->currentState.load(), DownloadItemStateQueued);
    EXPECT_EQ(finished->currentState.load(), DownloadItemStateCompleted);
    EXPECT_EQ(changes, 2);
}

// Alerts that run a step of the test while they are open, as the event loop of a modal alert would.
class AlertsWithOpenStep final : public Alerts
{
public:
    // Records the message and runs the pending step once, inside the alert, as a nested event loop
    // would. std::exchange clears whileOpen before the step runs, so an alert raised from inside
    // the step does not run it again. The default Answer is returned.
    Answer run(const Request& request) override
    {
        messages.append(request.message);
        if (whileOpen) {
            const std::function<void()> step = std::exchange(whileOpen, nullptr);
            step();
        }
        return {};
    }
    // Always declines to choose a folder.
    QString chooseFolder(const QString&, const QString&) override { return {}; }
    QStringList messages;
    std::function<void()> whileOpen;
};

TEST_F(CompletionTest, SavingFailuresSuspendBeforeTheirOneAlert)
{
    // Replaces the fixture's scripted alerts for this test only; the last line installs them
    // again.
    auto open = std::make_shared<AlertsWithOpenStep>();
    Alerts::install(open);
    const DownloadItemPtr first = record(DownloadItemStateDownloading, 10);
    const DownloadItemPtr second = record(DownloadItemStateDownloading, 10);
    delegate.downloadsList = { first, second };

    using Failure = std::function<void()>;
    // Each pair is a failure for the first record, and the same kind of failure for the second
    // record that arrives while the first one's alert is still open.
    const std::pair<Failure, Failure> failures[] = {
        { [&] { controller.notEnoughFreeSpaceOnSaving({ first }); },
            [&] { controller.notEnoughFreeSpaceOnSaving({ second }); } },
        { [&] { controller.deviceNotConfiguredOnSaving(first); },
            [&] { controller.deviceNotConfiguredOnSaving(second); } },
    };
    // Both records are reset to downloading because the previous pass left them stopped.
    for (const auto& [failure, failureWhileOpen] : failures) {
        first->currentState = DownloadItemStateDownloading;
        second->currentState = DownloadItemStateDownloading;
        open->messages.clear();
        QList<int> statesWhenShown;
        // Saves the first record's state as the alert shows, then sends in the second failure.
        open->whileOpen = [&] {
            statesWhenShown = { first->currentState.load() };
            failureWhileOpen();
        };
        failure();
        // The first record was already stopped when its alert appeared; the second was stopped
        // even though its failure came in under an open alert, and only one message was shown.
        EXPECT_EQ(statesWhenShown, QList<int> { DownloadItemStateStoppedByError }) << "suspended before the alert";
        EXPECT_EQ(second->currentState.load(), DownloadItemStateStoppedByError);
        EXPECT_EQ(open->messages.size(), 1) << "no alert stacked on the open one";
    }
    Alerts::install(alerts);
}

TEST_F(CompletionTest, MissingDeviceAlertsEachTimeAndStopsTheDownloadingRecord)
{
    // A converting-audio record beside the downloading one checks that only downloading records
    // are stopped.
    const DownloadItemPtr item = record(DownloadItemStateDownloading, 10);
    const DownloadItemPtr converting = record(DownloadItemStateConvertingAudio, 10);
    delegate.downloadsList = { item, converting };

    // Both calls alert, the converting one included, but only the downloading record changes
    // state.
    controller.deviceNotConfiguredOnSaving(item);
    controller.deviceNotConfiguredOnSaving(converting);
    EXPECT_EQ(alerts->messages(),
        QStringList(2, Localizer::localizedStringForKey(QStringLiteral("alertDeviceNotFoundMessage"))));
    EXPECT_EQ(item->currentState.load(), DownloadItemStateStoppedByError);
    EXPECT_EQ(converting->currentState.load(), DownloadItemStateConvertingAudio);
}

TEST_F(CompletionTest, FailureReportFromAWorkerThreadIsHandledOnTheMainThread)
{
    const DownloadItemPtr item = record(DownloadItemStateDownloading, 10);
    delegate.downloadsList = { item };
    // The report comes from a background thread; waitUntil lets the main thread handle it, and the
    // alert is still shown once.
    dispatchToBackground([this, item] { controller.fileProbablyWasDeletedOnSaving(item); });
    ASSERT_TRUE(waitUntil([&] { return item->currentState.load() == DownloadItemStateStoppedByError; }));
    EXPECT_EQ(alerts->asked.size(), 1);
}

// ------------------------------------------------------------------------------------------------ moving out

TEST_F(CompletionTest, MovedResultGetsTheFirstFreeNumberedName)
{
    // An older T.mp4 already sits in the folder, so the plain name is taken from the start.
    ASSERT_TRUE(writeFile(QDir(downloads).filePath(QStringLiteral("T.mp4")), "older"));

    // Moves from package T.mp4.rw; with T.mp4 taken the result gets the first free number, T1.mp4.
    const DownloadItemPtr first = finishedVideo("first result", QStringLiteral("T.mp4.rw"));
    const QString firstPackage = first->pathToPackageOfDownload;
    controller.movingOutOfPackageOfDownloadItem(first);
    EXPECT_EQ(first->pathToSavedFile, QDir(downloads).filePath(QStringLiteral("T1.mp4")));
    EXPECT_EQ(readFile(first->pathToSavedFile), "first result");
    // The package is removed after the move returns, so its removal is waited for.
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(firstPackage); }));
    // The removed package's path is forgotten at once: a later reset of the record cannot reach a package
    // that a new download makes under the same name.
    EXPECT_TRUE(first->pathToPackageOfDownload.isEmpty());
    EXPECT_TRUE(first->packageToken.isEmpty());

    // The second package also holds a file named T.mp4; with T.mp4 and T1.mp4 both taken it
    // becomes T2.mp4, and the older file is left as it was.
    const DownloadItemPtr second = finishedVideo("second result", QStringLiteral("T1.mp4.rw"));
    controller.movingOutOfPackageOfDownloadItem(second);
    EXPECT_EQ(second->pathToSavedFile, QDir(downloads).filePath(QStringLiteral("T2.mp4")));
    EXPECT_EQ(readFile(second->pathToSavedFile), "second result");
    EXPECT_EQ(readFile(QDir(downloads).filePath(QStringLiteral("T.mp4"))), "older");
}

// Only the last suffix counts as the extension: with a.b.mp4 taken the number goes before ".mp4",
// giving a.b1.mp4.
TEST_F(CompletionTest, DottedNameIsNumberedBeforeItsExtension)
{
    const DownloadItemPtr item = finishedVideo("x");
    const QString dotted = QDir(item->pathToPackageOfDownload).filePath(QStringLiteral("a.b.mp4"));
    ASSERT_TRUE(QFile::rename(item->pathToSavedFile, dotted));
    item->pathToSavedFile = dotted;
    ASSERT_TRUE(writeFile(QDir(downloads).filePath(QStringLiteral("a.b.mp4")), "taken"));
    EXPECT_EQ(controller.newPathToSavedFileForDownloadItem(item), QDir(downloads).filePath(QStringLiteral("a.b1.mp4")));
}

// An unknown total (-1) is replaced by the size of the moved file, 5 bytes for "12345".
TEST_F(CompletionTest, UnknownTotalBecomesTheMovedFileSize)
{
    const DownloadItemPtr item = finishedVideo("12345");
    item->totalExpectedBytes = -1;
    controller.movingOutOfPackageOfDownloadItem(item);
    EXPECT_EQ(item->totalExpectedBytes.load(), 5);
}

// Audio record: the cover-tagged copy is preferred and lands under the plain name T.mp3, not
// "(cover)T.mp3".
TEST_F(CompletionTest, AudioWithCoverIsMovedUnderThePlainName)
{
    DownloadItemPtr item = finishedVideo("unused");
    item->filter = QStringLiteral("audio");
    item->mimeType = QStringLiteral("audio/mp4");
    item->resourceType = QStringLiteral("mp3");
    const QDir package(item->pathToPackageOfDownload);
    // The video path is cleared so the audio paths alone decide the result; the T.mp4 written by
    // finishedVideo stays in the package until the package is removed.
    item->pathToSavedFile.clear();
    item->pathToSavedAudioFile = package.filePath(QStringLiteral("T.mp3"));
    item->pathToAudioFileWithCover = package.filePath(QStringLiteral("(cover)T.mp3"));
    item->pathToFileDashAudio = package.filePath(QStringLiteral("T"));
    ASSERT_TRUE(writeFile(item->pathToSavedAudioFile, "plain"));
    ASSERT_TRUE(writeFile(item->pathToAudioFileWithCover, "tagged!"));

    controller.movingOutOfPackageOfDownloadItem(item);
    EXPECT_EQ(item->pathToSavedAudioFile, QDir(downloads).filePath(QStringLiteral("T.mp3")));
    EXPECT_EQ(readFile(item->pathToSavedAudioFile), "tagged!");
    EXPECT_TRUE(item->pathToFileDashAudio.isEmpty());
    // savedSize follows the moved file: "tagged!" is 7 bytes.
    EXPECT_EQ(item->savedSize.load(), 7);
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(package.path()); }));

    // Without the tagged file (tagging failed) the plain mp3 is the result.
    item = finishedVideo("unused", QStringLiteral("U.mp3.rw"));
    item->filter = QStringLiteral("audio");
    item->pathToSavedAudioFile = QDir(item->pathToPackageOfDownload).filePath(QStringLiteral("U.mp3"));
    item->pathToAudioFileWithCover = QDir(item->pathToPackageOfDownload).filePath(QStringLiteral("(cover)U.mp3"));
    ASSERT_TRUE(writeFile(item->pathToSavedAudioFile, "plain"));
    controller.movingOutOfPackageOfDownloadItem(item);
    EXPECT_EQ(readFile(QDir(downloads).filePath(QStringLiteral("U.mp3"))), "plain");
}

// inPackage is the real T.mp4 that finishedVideo wrote, used to check that nothing in the package
// was lost.
TEST_F(CompletionTest, ResultThatCannotBeMovedKeepsPackageAndPath)
{
    const DownloadItemPtr item = finishedVideo("data");
    const QString inPackage = QDir(item->pathToPackageOfDownload).filePath(QStringLiteral("T.mp4"));
    // The record points at a file that is not there: nothing can be moved, nothing is lost.
    item->pathToSavedFile = QDir(item->pathToPackageOfDownload).filePath(QStringLiteral("gone.mp4"));
    // With the source missing, the record keeps its path inside the package and the package keeps
    // its files.
    controller.movingOutOfPackageOfDownloadItem(item);
    EXPECT_EQ(item->pathToSavedFile, QDir(item->pathToPackageOfDownload).filePath(QStringLiteral("gone.mp4")));
    EXPECT_TRUE(QFileInfo::exists(inPackage));
    EXPECT_FALSE(QFileInfo::exists(QDir(downloads).filePath(QStringLiteral("gone.mp4"))));
}

// ordinary has no ".rw" suffix and holds another file that must survive the move.
TEST_F(CompletionTest, OnlyAPackageInsideTheDownloadFolderIsRemoved)
{
    // A damaged record whose package path names an ordinary folder must not get that folder deleted.
    const QString ordinary = QDir(downloads).filePath(QStringLiteral("Keep"));
    ASSERT_TRUE(QDir().mkpath(ordinary));
    ASSERT_TRUE(writeFile(QDir(ordinary).filePath(QStringLiteral("other.txt")), "keep me"));
    DownloadItemPtr item = finishedVideo("data");
    item->setPackage(ordinary);
    controller.movingOutOfPackageOfDownloadItem(item);
    EXPECT_EQ(readFile(QDir(ordinary).filePath(QStringLiteral("other.txt"))), "keep me");

    // The same for a ".rw" folder outside the download folder.
    const QString outside = dir.filePath(QStringLiteral("Elsewhere.mp4.rw"));
    ASSERT_TRUE(QDir().mkpath(outside));
    item = finishedVideo("data", QStringLiteral("V.mp4.rw"));
    item->setPackage(outside);
    controller.movingOutOfPackageOfDownloadItem(item);
    EXPECT_TRUE(QFileInfo(outside).isDir());
}

// No saved path: no target path is worked out and the move does nothing.
TEST_F(CompletionTest, RecordWithoutSavedFileOrFolderIsNotMoved)
{
    DownloadItemPtr item = record(DownloadItemStateCompleted, 1);
    EXPECT_TRUE(controller.newPathToSavedFileForDownloadItem(item).isEmpty());
    controller.movingOutOfPackageOfDownloadItem(item);
    EXPECT_TRUE(item->pathToSavedFile.isEmpty());

    // A record without page or package falls back to the downloads folder, but only a file inside its own
    // package is ever moved there.
    item = finishedVideo("data");
    // With the page folder cleared, no parent and no package, the file stays where it is and still
    // exists.
    const QString saved = item->pathToSavedFile;
    page->loadingFolderPath.clear();
    item->parent.reset();
    item->setPackage({});
    controller.movingOutOfPackageOfDownloadItem(item);
    EXPECT_EQ(item->pathToSavedFile, saved);
    EXPECT_TRUE(QFileInfo::exists(saved));
}

// A full download from the local test server through startDownloadOfItem to the moved result.
TEST_F(CompletionTest, FinishedDownloadLandsInTheFolderUnderAFreeName)
{
    test::TestHttpServer server;
    ASSERT_TRUE(server.start());
    // Over 3 MiB of patterned bytes, so a dropped, doubled or reordered chunk changes the file.
    QByteArray body(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char((i * 131) % 251);
    server.route("/video.mp4", test::Reply::ok(body, "video/mp4"));
    ASSERT_TRUE(writeFile(QDir(downloads).filePath(QStringLiteral("T.mp4")), "older"));

    // Starts with an unknown total, which only the finished file can settle.
    const DownloadItemPtr item = record(DownloadItemStateNotStarted, -1);
    item->resourceUrl = server.url(QStringLiteral("/video.mp4")).toString();
    // The probe reports 2^40 bytes free, so the real disk never decides the outcome.
    FreeSpace::setProbeForTesting([](const QString&) { return std::optional<qint64>(1LL << 40); });
    ASSERT_TRUE(controller.haveFreeSpaceForItems({ item }, downloads));
    controller.startDownloadOfItem(item);

    // Waits for the completed state and for the file to sit directly in downloads.
    ASSERT_TRUE(waitUntil(
        [&] {
            return item->currentState.load() == DownloadItemStateCompleted
                && QFileInfo(item->pathToSavedFile).path() == QFileInfo(downloads).absoluteFilePath();
        },
        20000))
        << "state " << item->currentState.load() << ", saved at " << item->pathToSavedFile.toStdString();
    EXPECT_EQ(QFileInfo(item->pathToSavedFile).fileName().toStdString(), "T1.mp4");
    EXPECT_EQ(readFile(item->pathToSavedFile), body);
    EXPECT_EQ(readFile(QDir(downloads).filePath(QStringLiteral("T.mp4"))), "older");
    // The package goes on a worker.
    EXPECT_TRUE(waitUntil(
        [&] { return QDir(downloads).entryList({ QStringLiteral("*.rw") }, QDir::Dirs | QDir::Hidden).isEmpty(); }));
    // The unknown -1 total became the body's size.
    EXPECT_EQ(item->totalExpectedBytes.load(), body.size());

    // Nothing runs any more: the session is over and the totals are back to zero.
    ASSERT_TRUE(waitUntil([&] { return !item->currentDownloadSession.load(); }));
    EXPECT_EQ(controller.totalBytesOfCurrentDownload, 0);
}

// ------------------------------------------------------------------------------------------------ package marker

class PackageMarkerTest : public CompletionTest
{
protected:
    // Progress markers are stored as user extended attributes; where the file system cannot keep
    // them, every marker test is skipped.
    void SetUp() override
    {
        CompletionTest::SetUp();
        if (!FolderProgressMarker::isSupportedAt(downloads))
            GTEST_SKIP() << "the temporary folder's file system does not keep user extended attributes";
    }
};

// The fraction is (partReceivedBytes + receivedBytes) / total: (250 + 250) / 1000 = 0.5.
TEST_F(PackageMarkerTest, DownloadFractionIsWrittenOnThePackageFolder)
{
    const DownloadItemPtr item = finishedVideo("x");
    item->currentState = DownloadItemStateDownloading;
    item->totalExpectedBytes = 1000;
    item->partReceivedBytes = 250;
    item->receivedBytes = 250;
    controller.incrementOfProgressInFinderForItem(item);
    ASSERT_TRUE(FolderProgressMarker::fraction(item->pathToPackageOfDownload).has_value());
    EXPECT_DOUBLE_EQ(*FolderProgressMarker::fraction(item->pathToPackageOfDownload), 0.5);

    // While converting, percentOfConvert 40 becomes a fraction of 0.4.
    item->currentState = DownloadItemStateConvertingVideo;
    item->percentOfConvert = 40.0;
    controller.incrementOfProgressInFinderForItem(item);
    EXPECT_DOUBLE_EQ(*FolderProgressMarker::fraction(item->pathToPackageOfDownload), 0.4);

    // Removing deletes the marker, so fraction() is empty again.
    controller.removeOfProgressInFinderForItem(item);
    EXPECT_FALSE(FolderProgressMarker::fraction(item->pathToPackageOfDownload).has_value());

    // A late report about a finished record does not bring the marker back.
    item->currentState = DownloadItemStateCompleted;
    controller.incrementOfProgressInFinderForItem(item);
    EXPECT_FALSE(FolderProgressMarker::fraction(item->pathToPackageOfDownload).has_value());
}

// Video and sound are summed: (400 + 0 + 150 + 50) / (1000 + 200) = 600 / 1200 = 0.5.
TEST_F(PackageMarkerTest, DashVideoShowsVideoAndSoundTogether)
{
    const DownloadItemPtr item = finishedVideo("x");
    item->resourceUrl = QStringLiteral("https://r1.googlevideo.com/videoplayback?itag=137&mime=video%2Fmp4");
    item->itag = 137;
    ASSERT_TRUE(item->youtubeDashVideo());
    item->currentState = DownloadItemStateDownloading;
    item->totalExpectedBytes = 1000; // video at 40 %
    item->partReceivedBytes = 400;
    item->receivedBytes = 0;
    item->totalExpectedBytesOfSound = 200; // sound complete
    item->partReceivedBytesOfSound = 150;
    item->receivedBytesOfSound = 50;
    controller.incrementOfProgressInFinderForItem(item);
    EXPECT_DOUBLE_EQ(*FolderProgressMarker::fraction(item->pathToPackageOfDownload), 0.5);
}

// With total -1 no fraction can be formed, so no marker is written.
TEST_F(PackageMarkerTest, UnknownTotalWritesNoMarker)
{
    const DownloadItemPtr item = finishedVideo("x");
    item->currentState = DownloadItemStateDownloading;
    item->totalExpectedBytes = -1;
    item->receivedBytes = 10;
    controller.incrementOfProgressInFinderForItem(item);
    EXPECT_FALSE(FolderProgressMarker::fraction(item->pathToPackageOfDownload).has_value());
}

// ------------------------------------------------------------------------------------------------ toolbar and page bar

TEST_F(CompletionTest, ToolbarBarCoversTheCurrentSession)
{
    // The session total takes only records whose session flag is set: 1000 + 500 + 500 = 2000; the
    // earlier 7000 is left out.
    FakeProgressDisplay display;
    controller.progressDisplay = &display;
    const DownloadItemPtr running = record(DownloadItemStateDownloading, 1000);
    running->currentDownloadSession = true;
    // Received: 100 + 150 from the running record plus the finished record's whole 500 makes 750;
    // the queued one adds 0, and 750 / 2000 = 0.375 for the button.
    running->partReceivedBytes = 100;
    running->receivedBytes = 150;
    const DownloadItemPtr finished = record(DownloadItemStateCompleted, 500);
    finished->currentDownloadSession = true;
    const DownloadItemPtr queued = record(DownloadItemStateQueued, 500);
    queued->currentDownloadSession = true;
    const DownloadItemPtr earlier = record(DownloadItemStateCompleted, 7000); // an earlier session
    delegate.downloadsList = { running, finished, queued, earlier };

    controller.incrementOfProgressAllDownloads();
    // The bar is drawn after the call returns, so the test waits for the first update.
    ASSERT_TRUE(waitUntil([&] { return display.barUpdates > 0; }));
    EXPECT_EQ(controller.totalBytesOfCurrentDownload, 2000);
    EXPECT_EQ(controller.receivedBytesOfCurrentDownload, 750);
    EXPECT_EQ(display.barHidden, std::optional<bool>(false));
    EXPECT_DOUBLE_EQ(display.barMaximum, 2000.0);
    EXPECT_DOUBLE_EQ(display.barValue, 750.0);
    ASSERT_TRUE(display.buttonFraction.has_value());
    EXPECT_DOUBLE_EQ(*display.buttonFraction, 0.375);

    // A saved buffer: the record's notice moves the sums by its difference alone.
    running->receivedBytes = 400;
    NotificationCenter::defaultCenter().post(Notifications::UpdateDataForItemInDownloadList, running);
    controller.refreshProgressAllDownloads();
    EXPECT_EQ(controller.receivedBytesOfCurrentDownload, 1000);
    EXPECT_EQ(controller.totalBytesOfCurrentDownload, 2000);

    // The last active download ends: bar hidden, plain icon, session over for everyone.
    running->currentState = DownloadItemStateCompleted;
    controller.incrementOfProgressAllDownloads();
    ASSERT_TRUE(waitUntil([&] { return display.barHidden == std::optional<bool>(true); }));
    EXPECT_LT(*display.buttonFraction, 0.0);
    EXPECT_EQ(controller.totalBytesOfCurrentDownload, 0);
    EXPECT_EQ(controller.receivedBytesOfCurrentDownload, 0);
    for (const DownloadItemPtr& item : delegate.downloadsList)
        EXPECT_FALSE(item->currentDownloadSession.load());
    // The display is detached because it is a local that dies before the engine does.
    controller.progressDisplay = nullptr;
}

// 200 notices and refresh requests arrive before the event loop runs.
TEST_F(CompletionTest, ToolbarRefreshesForABurstOfSavedBuffersAreCoalesced)
{
    FakeProgressDisplay display;
    controller.progressDisplay = &display;
    const DownloadItemPtr running = record(DownloadItemStateDownloading, 1000);
    running->currentDownloadSession = true;
    delegate.downloadsList = { running };
    for (int buffer = 1; buffer <= 200; ++buffer) {
        running->receivedBytes = buffer;
        NotificationCenter::defaultCenter().post(Notifications::UpdateDataForItemInDownloadList, running);
        controller.incrementOfProgressAllDownloads();
    }
    // One refresh for the burst, showing its last state.
    ASSERT_TRUE(waitUntil([&] { return display.barUpdates > 0; }));
    // The burst gives a single bar update, drawn with the last count of 200 (0 + 200).
    EXPECT_EQ(display.barUpdates, 1);
    EXPECT_DOUBLE_EQ(display.barValue, 200.0);
    controller.progressDisplay = nullptr;
}

// No display is attached here: the sums must still be worked out, even when the request comes from
// a worker thread.
TEST_F(CompletionTest, ToolbarProgressWorksHeadlessAndFromWorkers)
{
    const DownloadItemPtr running = record(DownloadItemStateDownloading, 10);
    running->currentDownloadSession = true;
    running->receivedBytes = 4;
    delegate.downloadsList = { running };
    dispatchToBackground([this] { controller.incrementOfProgressAllDownloads(); });
    ASSERT_TRUE(waitUntil([&] { return controller.receivedBytesOfCurrentDownload == 4; }));
    EXPECT_EQ(controller.totalBytesOfCurrentDownload, 10);
}

// A zero received count (0, 100) or a zero total (50, 0) leaves the loading bar untouched.
TEST_F(CompletionTest, PageLoadingBarFollowsReceivedBytes)
{
    FakeProgressDisplay display;
    controller.progressDisplay = &display;

    controller.incrementOfProgressViewOfLoading(0, 100);
    controller.incrementOfProgressViewOfLoading(50, 0);
    EXPECT_FALSE(display.loadingPercent.has_value());

    // 25 of 100 shows 25 percent, and the bar stays visible.
    controller.incrementOfProgressViewOfLoading(25, 100);
    EXPECT_DOUBLE_EQ(*display.loadingPercent, 25.0);
    EXPECT_DOUBLE_EQ(controller.loadingProgressPercent, 25.0);
    EXPECT_FALSE(display.loadingHidden.has_value());

    // More bytes than expected is capped at 100 percent, and a full bar is hidden.
    controller.incrementOfProgressViewOfLoading(120, 100);
    EXPECT_DOUBLE_EQ(*display.loadingPercent, 100.0);
    EXPECT_EQ(display.loadingHidden, std::optional<bool>(true));
    controller.progressDisplay = nullptr;
}

// ------------------------------------------------------------------------------------------------ reveal

TEST_F(CompletionTest, RevealPicksThePathByKindAndState)
{
    // The action records each path it is given instead of opening a file manager, and reports
    // success.
    QStringList revealed;
    FileRevealer::setActionForTesting([&](const QString& path) {
        revealed << path;
        return true;
    });
    const DownloadItemPtr video = record(DownloadItemStateCompleted);
    video->pathToSavedFile = QStringLiteral("/d/T.mp4");
    video->pathToSavedAudioFile = QStringLiteral("/d/unused.mp3");
    const DownloadItemPtr webm = record(DownloadItemStateCompleted);
    webm->resourceType = QStringLiteral("webm");
    webm->mimeType = QStringLiteral("video/webm");
    webm->pathToSavedFile = QStringLiteral("/d/T.webm");
    webm->pathToSavedAudioFile = QStringLiteral("/d/unused.mp3");
    const DownloadItemPtr audio = record(DownloadItemStateCompleted);
    audio->mimeType = QStringLiteral("audio/mp4");
    audio->resourceType = QStringLiteral("mp3");
    audio->pathToSavedAudioFile = QStringLiteral("/d/T.mp3");
    const DownloadItemPtr running = record(DownloadItemStateDownloading);
    running->pathToSavedFile = QStringLiteral("/d/P.mp4.rw/P.mp4");
    running->setPackage(QStringLiteral("/d/P.mp4.rw"));

    // Each reveal returns 0. The page shows its loading folder, the video and the webm their saved
    // files (the extra audio paths are ignored), the audio its mp3, and the downloading record its
    // package folder.
    for (const std::shared_ptr<ModelNode>& node :
        QList<std::shared_ptr<ModelNode>> { page, video, webm, audio, running })
        EXPECT_EQ(controller.showInFinderDownloadItem(node), 0);
    EXPECT_EQ(revealed,
        (QStringList { downloads, QStringLiteral("/d/T.mp4"), QStringLiteral("/d/T.webm"), QStringLiteral("/d/T.mp3"),
            QStringLiteral("/d/P.mp4.rw") }));
    EXPECT_TRUE(alerts->asked.isEmpty());
}

TEST_F(CompletionTest, ARevealThatNothingCanShowTellsTheUserWhatWasTried)
{
    // Without a session bus the reveal cannot reach a file manager, which is the case this test
    // needs.
    if (QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "a session bus answers here: the reveal goes to the file manager";
    // The opener fails every URL, standing for a desktop with nothing that opens folders.
    QList<QUrl> opened;
    DesktopOpener::setOpenerForTesting([&](const QUrl& url) {
        opened << url;
        return false; // no file manager, nothing that opens folders
    });
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("T.mp4"));
    QFile(file).open(QIODevice::WriteOnly);
    // reveal still returns true once the user has been told; the only thing tried was opening the
    // containing folder.
    EXPECT_TRUE(FileRevealer::reveal(file));
    DesktopOpener::setOpenerForTesting({});

    EXPECT_EQ(opened, QList<QUrl>({ QUrl::fromLocalFile(folder.path()) }));
    ASSERT_EQ(alerts->asked.size(), 1);
    // The alert names the folder that could not be opened, and its detail says what was tried.
    EXPECT_EQ(alerts->asked.first().message,
        Localizer::formattedStringForKey(QStringLiteral("alertCannotOpenMessage"), { folder.path() }));
    EXPECT_EQ(alerts->asked.first().informativeText,
        Localizer::formattedStringForKey(QStringLiteral("alertCannotOpenInfo"),
            { Localizer::localizedStringForKey(QStringLiteral("openOutsideTriedFolder")) }));
}

TEST_F(CompletionTest, RevealOfMissingFileAsksAndReturnsTheAnswer)
{
    // A reveal action that always fails stands for a saved file that cannot be shown.
    int reveals = 0;
    FileRevealer::setActionForTesting([&](const QString&) {
        ++reveals;
        return false;
    });
    alerts->answer.button = Alerts::SecondButton;
    const DownloadItemPtr item = record(DownloadItemStateCompleted);
    item->pathToSavedFile = QStringLiteral("/nowhere/T.mp4");
    // The failure gives a critical Yes/No alert, and the button the user picks is returned.
    EXPECT_EQ(controller.showInFinderDownloadItem(item), Alerts::SecondButton);
    ASSERT_EQ(alerts->asked.size(), 1);
    EXPECT_EQ(alerts->asked.first().style, Alerts::Critical);
    EXPECT_EQ(alerts->asked.first().buttons, (QStringList { Localizer::yesButtonTitle(), Localizer::noButtonTitle() }));

    // A record with no path at all is not handed to the file manager.
    alerts->answer.button = Alerts::FirstButton;
    EXPECT_EQ(controller.showInFinderDownloadItem(record(DownloadItemStateSuspended)), Alerts::FirstButton);
    EXPECT_EQ(controller.showInFinderDownloadItem(nullptr), Alerts::FirstButton);
    EXPECT_EQ(reveals, 1);
}

// The real reveal refuses a nonexistent path and an empty one.
TEST(FileRevealer, DesktopRevealRefusesAPathThatDoesNotExist)
{
    EXPECT_FALSE(FileRevealer::reveal(QStringLiteral("/nonexistent/reelwright/file.mp4")));
    EXPECT_FALSE(FileRevealer::reveal(QString()));
}

} // namespace

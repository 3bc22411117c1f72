// What a downloads-list row shows for its record, and the name the finished file will have.
#include "model/DownloadItem.h"
#include "model/DownloadItemState.h"
#include "model/DownloadsList.h"
#include "model/Localizer.h"
#include "model/RWUserDefaults.h"
#include "platform/UserDefaults.h"
#include "support/PackageFixtures.h"
#include "support/PrintQString.h"
#include "window/DownloadRowPresenter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

using namespace rw;

namespace {

QString bytes(qint64 count)
{
    return QStringLiteral("%1 B").arg(count);
}

QString text(const char* key)
{
    return Localizer::localizedStringForKey(QString::fromLatin1(key));
}

DownloadRowInput input(int state, qint64 received = 250, qint64 whole = 1000)
{
    DownloadRowInput in;
    in.resourceTitle = QStringLiteral("clip");
    in.resourceType = QStringLiteral("mp4");
    in.mimeType = QStringLiteral("video/mp4");
    in.resolution = 720;
    in.state = state;
    in.receivedBytes = received;
    in.wholeExpectedBytes = whole;
    in.percentOfConvert = 42.4;
    return in;
}

struct StateCase
{
    int state;
    bool bar;
    QString line;
    bool rowButton;
    RowButtonImage image;
    bool finder;
};

TEST(DownloadRowPresenter, EachStateShowsItsBarLineAndButtons)
{
    const QString suspended = text("txtStateSuspended");
    const StateCase cases[] = {
        { DownloadItemStateDownloading, true, QStringLiteral("250 B  of 1000 B"), true, RowButtonImage::Cancel, true },
        { DownloadItemStateQueued, false, text("txtStateQueued"), true, RowButtonImage::Cancel, false },
        { DownloadItemStateConvertingVideo, false, text("txtVideoConverted").arg(42), false, RowButtonImage::Cancel,
            true },
        { DownloadItemStateConvertingAudio, false, text("txtAudioConverted").arg(42), false, RowButtonImage::Cancel,
            true },
        { DownloadItemStateSuspended, true, QStringLiteral("250 B  of 1000 B - ") + suspended, true,
            RowButtonImage::Reload, true },
        { DownloadItemStateConversionInterrupted, false, text("txtStateSuspendedConvert"), true, RowButtonImage::Cancel,
            true },
        { DownloadItemStateQueuedForResume, true, text("txtStateResumedAndQueued"), true, RowButtonImage::Cancel,
            true },
        { DownloadItemStateCompleted, false, QStringLiteral("1000 B"), true, RowButtonImage::Cancel, true },
        { DownloadItemStateStoppedByError, true, QStringLiteral("250 B  of 1000 B - ") + suspended, true,
            RowButtonImage::Reload, true },
        { DownloadItemStateNotStarted, false, QStringLiteral("1000 B"), false, RowButtonImage::Cancel, true },
        { 8, false, QStringLiteral("1000 B"), false, RowButtonImage::Cancel, true },
        { 11, false, QStringLiteral("1000 B"), false, RowButtonImage::Cancel, true },
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.state);
        const DownloadRowDisplay shown = presentDownloadRow(input(c.state), bytes);
        EXPECT_EQ(shown.barVisible, c.bar);
        EXPECT_EQ(shown.progressText, c.line);
        EXPECT_EQ(shown.rowButtonEnabled, c.rowButton);
        EXPECT_EQ(shown.rowButtonImage, c.image);
        EXPECT_EQ(shown.finderButtonEnabled, c.finder);
        EXPECT_EQ(shown.titleTop, c.bar ? 7 : 13);
        EXPECT_EQ(shown.infoBottom, c.bar ? 7 : 14);
        EXPECT_EQ(shown.fileName, QStringLiteral("clip.mp4"));
    }
}

TEST(DownloadRowPresenter, AFailedConversionSaysSoWhereAnInterruptedOneSaysInterrupted)
{
    const auto item = DownloadItem::create();
    item->resourceTitle = QStringLiteral("clip");
    item->resourceType = QStringLiteral("mp4");
    item->currentState = DownloadItemStateConversionInterrupted;
    const auto shown = [&] { return presentDownloadRow(DownloadRowInput::fromItem(*item), bytes); };
    // Stopped by a quit: it was never given the chance to finish.
    EXPECT_EQ(shown().progressText, text("txtStateSuspendedConvert"));
    item->conversionFailed = true;
    EXPECT_EQ(shown().progressText, QStringLiteral("Conversion failed"));
    EXPECT_EQ(shown().progressToolTip, shown().progressText);
    // Still the button that runs it again.
    EXPECT_TRUE(shown().rowButtonEnabled);
}

TEST(DownloadRowPresenter, RefreshingLinkDisablesTheRowButtonInEveryState)
{
    for (const int state : { 0, 1, 2, 5, 9, 10 }) {
        SCOPED_TRACE(state);
        DownloadRowInput in = input(state);
        in.updatingLink = true;
        const DownloadRowDisplay shown = presentDownloadRow(in, bytes);
        EXPECT_EQ(shown.progressText, text("txtStateUpdateLinks"));
        EXPECT_FALSE(shown.rowButtonEnabled);
        EXPECT_FALSE(shown.barVisible);
        EXPECT_EQ(shown.titleTop, 13);
    }
}

TEST(DownloadRowPresenter, ProgressLineAndBarFollowTheByteCounts)
{
    // A running transfer with a remaining-time text.
    DownloadRowInput running = input(DownloadItemStateDownloading);
    running.timeLeft = QStringLiteral("2 minutes left");
    EXPECT_EQ(presentDownloadRow(running, bytes).progressText, QStringLiteral("250 B  of 1000 B - 2 minutes left"));
    EXPECT_EQ(presentDownloadRow(running, bytes).barValue, 250);

    // An unknown total: a busy bar and no "-1 bytes".
    const DownloadRowDisplay unknown = presentDownloadRow(input(DownloadItemStateDownloading, 250, -1), bytes);
    EXPECT_TRUE(unknown.barVisible);
    EXPECT_TRUE(unknown.barBusy);
    EXPECT_EQ(unknown.progressText, QStringLiteral("250 B  of ") + text("notAvailable"));
    EXPECT_TRUE(presentDownloadRow(input(DownloadItemStateSuspended, 0, 0), bytes).barBusy);

    // Sizes beyond int scale into the bar's steps.
    const qint64 huge = 6LL * 1024 * 1024 * 1024;
    EXPECT_EQ(presentDownloadRow(input(DownloadItemStateDownloading, huge / 2, huge), bytes).barValue, 500);
    EXPECT_EQ(presentDownloadRow(input(DownloadItemStateDownloading, huge * 2, huge), bytes).barValue, 1000);

    // A completed record shows what was saved, or the expected total when nothing was counted.
    DownloadRowInput saved = input(DownloadItemStateCompleted);
    saved.savedSize = 777;
    EXPECT_EQ(presentDownloadRow(saved, bytes).progressText, QStringLiteral("777 B"));
    EXPECT_EQ(presentDownloadRow(input(DownloadItemStateNotStarted, 0, -1), bytes).progressText, text("notAvailable"));
}

TEST(DownloadRowPresenter, FileNameGetsTheTypeAndWebmAbove1080BecomesMp4)
{
    struct Case
    {
        const char* title;
        const char* type;
        const char* mime;
        quint64 resolution;
        const char* expected;
    };
    const Case cases[] = {
        { "clip", "mp4", "video/mp4", 720, "clip.mp4" },
        { "clip.mkv", "mp4", "video/mp4", 720, "clip.mkv" },
        { "clip.webm", "webm", "video/webm", 1081, "clip.mp4" },
        { "clip.webm", "webm", "video/webm", 1080, "clip.webm" },
        { "clip", "webm", "video/webm", 2160, "clip.mp4" },
        { "clip", "webm", "audio/webm", 2160, "clip.webm" },
        { "Episode 3.5 of the series", "mp4", "video/mp4", 720, "Episode 3.5 of the series.mp4" },
        { "clip", "", "", 0, "clip" },
        { "", "mp4", "video/mp4", 720, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(downloadFileName(QString::fromUtf8(c.title), QString::fromLatin1(c.type), QString::fromLatin1(c.mime),
                      c.resolution),
            QString::fromUtf8(c.expected));
    }
}

TEST(DownloadRowPresenter, RowsShowTheSavedFilesOwnName)
{
    struct Case
    {
        const char* nameFromTitle;
        const char* saved;
        int state;
        const char* shown;
    };
    const Case cases[] = {
        { "Title(360p).mp4", "", DownloadItemStateNotStarted, "Title(360p).mp4" },
        { "Title(360p).mp4", "/d/Title(360p).mp4", DownloadItemStateCompleted, "Title(360p).mp4" },
        // A second and third copy of the same format.
        { "Title(360p).mp4", "/d/Title(360p)1.mp4", DownloadItemStateCompleted, "Title(360p)1.mp4" },
        { "Title(360p).mp4", "/d/Title(360p)1.mp4.rw/Title(360p)1.mp4", DownloadItemStateDownloading,
            "Title(360p)1.mp4" },
        { "Title(360p).mp4", "/d/Title(360p)2.mp4", DownloadItemStateCompleted, "Title(360p)2.mp4" },
        // Still in its package, the row already shows the converted file's type.
        { "clip.mp4", "/d/clip1.webm.rw/clip1.webm", DownloadItemStateConvertingVideo, "clip1.mp4" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        EXPECT_EQ(shownFileName(QString::fromUtf8(c.nameFromTitle), QString::fromUtf8(c.saved), c.state),
            QString::fromUtf8(c.shown));
    }
    DownloadRowInput copy = input(DownloadItemStateCompleted, 10, 10);
    copy.resourceTitle = QStringLiteral("Title(360p).mp4");
    copy.pathToSavedFile = QStringLiteral("/d/Title(360p)1.mp4");
    EXPECT_EQ(presentDownloadRow(copy, bytes).fileName, QStringLiteral("Title(360p)1.mp4"));
}

} // namespace

namespace {

// Rows of a downloads list whose records share one title in one page folder.
class QueuedCopyRows : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(page.isValid()); }

    DownloadItemPtr listed(const QString& title, int state)
    {
        DownloadItemPtr record = DownloadItem::create();
        record->resourceTitle = title;
        record->resourceType = QStringLiteral("mp4");
        record->mimeType = QStringLiteral("video/mp4");
        record->currentState = state;
        record->chosenFolder = folder;
        list.prepend(record);
        return record;
    }
    static QString rowName(const DownloadItem& record)
    {
        return presentDownloadRow(DownloadRowInput::fromItem(record), bytes).fileName;
    }
    // The package the stored list names for the record: where its launch goes.
    static QString storedPackageName(DownloadItem& record)
    {
        return QFileInfo(record.dictionaryRepresentation().value(QStringLiteral("PathToPackageOfDownload")).toString())
            .fileName();
    }
    QString inFolder(const QString& name) const { return page.filePath(name); }

    rw::test::PrivatePageFolder page;
    const QString& folder = page.path();
    DownloadsList list;
};

// Two copies of a title queued while a third downloads, beside a finished file of the second's name: each row names
// the file it will have, and that is the package the stored list (and so the launch) names for it.
TEST_F(QueuedCopyRows, QueuedCopiesOfATitleShowTheNumberedNamesTheyWillHave)
{
    const DownloadItemPtr running = listed(QStringLiteral("Trip page"), DownloadItemStateDownloading);
    ASSERT_TRUE(rw::test::giveOwnPackage(*running, inFolder(QStringLiteral("Trip page.mp4.rw"))));
    running->pathToSavedFile = inFolder(QStringLiteral("Trip page.mp4.rw/Trip page.mp4"));
    QFile finished(inFolder(QStringLiteral("Trip page1.mp4")));
    ASSERT_TRUE(finished.open(QIODevice::WriteOnly));
    finished.close();
    const DownloadItemPtr first = listed(QStringLiteral("Trip page"), DownloadItemStateQueued);
    const DownloadItemPtr second = listed(QStringLiteral("Trip page"), DownloadItemStateQueued);

    EXPECT_EQ(rowName(*running), QStringLiteral("Trip page.mp4"));
    const QString firstName = rowName(*first);
    const QString secondName = rowName(*second);
    EXPECT_EQ((QSet<QString> { firstName, secondName }), (QSet<QString> { "Trip page2.mp4", "Trip page3.mp4" }));
    EXPECT_EQ(rowName(*first), firstName) << "a row asked again names the same file";
    // The list's text and tip for the row name the same files as the row.
    EXPECT_EQ(rw::rowFileNameOfItem(*first), firstName);
    EXPECT_EQ(rw::rowFileNameOfItem(*second), secondName);
    EXPECT_EQ(storedPackageName(*first), firstName + QStringLiteral(".rw"));
    EXPECT_EQ(storedPackageName(*second), secondName + QStringLiteral(".rw"));
}

// An older list's queued copy names the package a partial download of its title owns, beside the finished file of
// the plain name: its launch goes past both, and so does its row; the partial download's row names the file it will
// end as beside them.
TEST_F(QueuedCopyRows, CopiesOfAnOlderListsPackageShowTheNamesTheirFilesWillHave)
{
    const QString package = inFolder(QStringLiteral("Clip.mp4.rw"));
    const DownloadItemPtr partial = listed(QStringLiteral("Clip.mp4"), DownloadItemStateSuspended);
    ASSERT_TRUE(rw::test::giveOwnPackage(*partial, package));
    QFile finished(inFolder(QStringLiteral("Clip.mp4")));
    ASSERT_TRUE(finished.open(QIODevice::WriteOnly));
    finished.close();
    const DownloadItemPtr queued = listed(QStringLiteral("Clip.mp4"), DownloadItemStateQueued);
    queued->setPackage(package);

    EXPECT_EQ(rowName(*queued), QStringLiteral("Clip1.mp4"));
    // Once it runs, the row names the file it writes.
    queued->forgetPackage();
    ASSERT_TRUE(rw::test::giveOwnPackage(*queued, inFolder(QStringLiteral("Clip1.mp4.rw"))));
    queued->currentState = DownloadItemStateDownloading;
    queued->pathToSavedFile = inFolder(QStringLiteral("Clip1.mp4.rw/Clip1.mp4"));
    EXPECT_EQ(rowName(*queued), QStringLiteral("Clip1.mp4"));
    // The partial download goes on in "Clip.mp4.rw", but its file ends past the finished "Clip.mp4" and the name
    // the running copy's package keeps; its row says so, whether suspended or running.
    partial->pathToSavedFile = package + QStringLiteral("/Clip.mp4");
    EXPECT_EQ(rowName(*partial), QStringLiteral("Clip2.mp4"));
    EXPECT_EQ(rw::rowFileNameOfItem(*partial), QStringLiteral("Clip2.mp4"));
    partial->currentState = DownloadItemStateDownloading;
    EXPECT_EQ(rowName(*partial), QStringLiteral("Clip2.mp4"));
    // Finished, the row names the file it was saved as.
    partial->currentState = DownloadItemStateCompleted;
    partial->pathToSavedFile = inFolder(QStringLiteral("Clip2.mp4"));
    EXPECT_EQ(rowName(*partial), QStringLiteral("Clip2.mp4"));
}

} // namespace

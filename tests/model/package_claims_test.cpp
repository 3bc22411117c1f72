// The index of package claims of a downloads list: which record's claim blocks ownership and adoption, which paths a
// new package is numbered past, the package a waiting record expects, and how the index follows the list.

#include <gtest/gtest.h>

#include "model/DownloadItem.h"
#include "model/DownloadItemState.h"
#include "model/DownloadsList.h"
#include "model/PackageClaims.h"
#include "model/RWUserDefaults.h"
#include "platform/UserDefaults.h"
#include "support/PackageFixtures.h"
#include "support/PrintQString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace rw;
using rw::test::giveOwnPackage;

namespace {

class PackageClaimsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(page.isValid()); }

    // A record titled Clip.mp4 in state, naming package when one is given; it chose the page folder.
    DownloadItemPtr clip(int state, const QString& package = {}) const
    {
        DownloadItemPtr record = DownloadItem::create();
        record->resourceTitle = QStringLiteral("Clip.mp4");
        record->resourceType = QStringLiteral("mp4");
        record->currentState = state;
        record->chosenFolder = folder;
        if (!package.isEmpty())
            record->setPackage(package);
        return record;
    }
    QString inFolder(const QString& name) const { return page.filePath(name); }

    rw::test::PrivatePageFolder page;
    const QString& folder = page.path();
    DownloadsList list;
};

// Only a record that can own a package (a transfer or data on disk) blocks another's ownership; a record waiting to
// start names only a prediction and a finished one a removed package.
TEST_F(PackageClaimsTest, OnlyARecordThatCanOwnAPackageBlocksOwnership)
{
    const QString package = inFolder(QStringLiteral("Clip.mp4.rw"));
    const DownloadItemPtr owner = clip(DownloadItemStateSuspended);
    ASSERT_TRUE(giveOwnPackage(*owner, package));
    list.append(owner);
    for (const int state : { DownloadItemStateNotStarted, DownloadItemStateQueued, DownloadItemStateCompleted }) {
        SCOPED_TRACE(state);
        const DownloadItemPtr other = clip(state, package);
        list.prepend(other);
        EXPECT_TRUE(owner->ownsPackage());
        EXPECT_FALSE(list.claims().ownedByAnother(package, *owner));
        EXPECT_TRUE(list.claims().claimedByAnother(package, *owner));
        list.removeAll(other);
    }
    for (const int state : { DownloadItemStateDownloading, DownloadItemStateConvertingVideo,
             DownloadItemStateConvertingAudio, DownloadItemStateSuspended, DownloadItemStateConversionInterrupted,
             DownloadItemStateQueuedForResume, DownloadItemStateStoppedByError }) {
        SCOPED_TRACE(state);
        const DownloadItemPtr other = clip(state, package);
        list.prepend(other);
        EXPECT_FALSE(owner->ownsPackage());
        // The state is read when the question is asked: the same record finished no longer blocks.
        other->currentState = DownloadItemStateCompleted;
        EXPECT_TRUE(owner->ownsPackage());
        list.removeAll(other);
    }
    EXPECT_TRUE(owner->ownsPackage());
}

// A new package is numbered past what is on disk (a package or a finished file of the name) and past every claim,
// whatever kind; freePackagePath keeps a free path and numbers beside a taken one.
TEST_F(PackageClaimsTest, ANewPackageIsNumberedPastTheDiskAndEveryClaim)
{
    const DownloadItemPtr record = clip(DownloadItemStateNotStarted);
    list.append(record);
    EXPECT_EQ(list.claims().newPackagePath(*record, folder), inFolder(QStringLiteral("Clip.mp4.rw")));

    QFile finished(inFolder(QStringLiteral("Clip.mp4")));
    ASSERT_TRUE(finished.open(QIODevice::WriteOnly));
    finished.close();
    list.append(clip(DownloadItemStateCompleted, inFolder(QStringLiteral("Clip1.mp4.rw"))));
    list.append(clip(DownloadItemStateQueued, inFolder(QStringLiteral("Clip2.mp4.rw"))));
    ASSERT_TRUE(QDir().mkpath(inFolder(QStringLiteral("Clip3.mp4.rw"))));
    list.append(clip(DownloadItemStateSuspended, inFolder(QStringLiteral("Clip4.mp4.rw"))));
    EXPECT_EQ(list.claims().newPackagePath(*record, folder), inFolder(QStringLiteral("Clip5.mp4.rw")));

    EXPECT_EQ(list.claims().freePackagePath(*record, inFolder(QStringLiteral("Clip7.mp4.rw"))),
        inFolder(QStringLiteral("Clip7.mp4.rw")));
    for (const char* taken : { "Clip.mp4.rw", "Clip1.mp4.rw", "Clip2.mp4.rw", "Clip3.mp4.rw", "Clip4.mp4.rw" })
        EXPECT_EQ(list.claims().freePackagePath(*record, inFolder(QString::fromLatin1(taken))),
            inFolder(QStringLiteral("Clip5.mp4.rw")))
            << taken;
    // A record's own claim never blocks it.
    const DownloadItemPtr named = list.at(3);
    EXPECT_EQ(list.claims().freePackagePath(*named, named->pathToPackageOfDownload), named->pathToPackageOfDownload);
    EXPECT_TRUE(list.claims().newPackagePath(*record, QString()).isEmpty());
}

// Two copies of one title waiting to start expect two packages; the prediction is kept, so the stored list and the
// launch name the same folder, and a copy that makes its package or is reset gives the prediction up.
TEST_F(PackageClaimsTest, WaitingCopiesExpectPackagesOfTheirOwnUntilTheyMakeOne)
{
    const DownloadItemPtr first = clip(DownloadItemStateQueued);
    const DownloadItemPtr second = clip(DownloadItemStateQueued);
    list = { second, first };
    const QString key = QStringLiteral("PathToPackageOfDownload");
    EXPECT_EQ(first->dictionaryRepresentation().value(key).toString(), inFolder(QStringLiteral("Clip.mp4.rw")));
    EXPECT_EQ(second->dictionaryRepresentation().value(key).toString(), inFolder(QStringLiteral("Clip1.mp4.rw")));
    EXPECT_EQ(first->dictionaryRepresentation().value(key).toString(), inFolder(QStringLiteral("Clip.mp4.rw")))
        << "stored again, the same";
    EXPECT_EQ(list.claims().expectedPackagePath(*second), inFolder(QStringLiteral("Clip1.mp4.rw")));
    EXPECT_TRUE(list.claims().recordsNaming(inFolder(QStringLiteral("Clip.mp4.rw"))).isEmpty())
        << "a prediction is no package a record names";

    // The first makes its package where it was expected; a third copy is numbered past both.
    ASSERT_TRUE(giveOwnPackage(*first, list.claims().expectedPackagePath(*first)));
    first->currentState = DownloadItemStateDownloading;
    const DownloadItemPtr third = clip(DownloadItemStateQueued);
    list.prepend(third);
    EXPECT_EQ(third->dictionaryRepresentation().value(key).toString(), inFolder(QStringLiteral("Clip2.mp4.rw")));

    // Reset, the second gives its prediction up; the next copy may take it.
    second->restoreInactiveState();
    const DownloadItemPtr fourth = clip(DownloadItemStateQueued);
    list.prepend(fourth);
    EXPECT_EQ(fourth->dictionaryRepresentation().value(key).toString(), inFolder(QStringLiteral("Clip1.mp4.rw")));
}

// The index follows every change of the list and of its records' packages, also a removal made through a plain
// QList (the window's Clear), and a record that left the list is no longer asked about.
TEST_F(PackageClaimsTest, TheIndexFollowsTheListAndItsRecords)
{
    const QString package = inFolder(QStringLiteral("Clip.mp4.rw"));
    const DownloadItemPtr owner = clip(DownloadItemStateSuspended);
    ASSERT_TRUE(giveOwnPackage(*owner, package));
    const DownloadItemPtr other = clip(DownloadItemStateSuspended);
    list.append(owner);
    EXPECT_TRUE(owner->ownsPackage());

    // Added, its package moved to the path, then away from it.
    list.append(other);
    other->setPackage(package);
    EXPECT_FALSE(owner->ownsPackage());
    other->setPackage(inFolder(QStringLiteral("Else.mp4.rw")));
    EXPECT_TRUE(owner->ownsPackage());
    other->setPackage(package);

    // Replaced in place by a finished copy of it, then dropped.
    const DownloadItemPtr copy = other->copy();
    copy->currentState = DownloadItemStateCompleted;
    list.replace(list.indexOf(other), copy);
    EXPECT_TRUE(owner->ownsPackage());
    EXPECT_EQ(list.claims().recordsNaming(package).size(), 2);
    list.removeIf([&](const DownloadItemPtr& record) { return record == copy; });
    EXPECT_EQ(list.claims().recordsNaming(package), QList<DownloadItemPtr> { owner });

    // Through a plain QList, as the window removes records.
    list.append(other);
    EXPECT_FALSE(owner->ownsPackage());
    static_cast<QList<DownloadItemPtr>&>(list).removeAll(other);
    EXPECT_TRUE(owner->ownsPackage());
    other->setPackage(inFolder(QStringLiteral("Else.mp4.rw")));
    other->setPackage(package);
    EXPECT_TRUE(owner->ownsPackage()) << "a record that left the list claims nothing";

    // Cleared and built again in one assignment.
    list = { other, owner };
    EXPECT_FALSE(owner->ownsPackage());
    list.clear();
    EXPECT_TRUE(list.claims().recordsNaming(package).isEmpty());
}

// An index built for records being read (no list) answers the same questions.
TEST_F(PackageClaimsTest, AnIndexOfRecordsBeingReadNeedsNoList)
{
    const QString package = inFolder(QStringLiteral("Clip.mp4.rw"));
    const DownloadItemPtr partial = clip(DownloadItemStateSuspended, package);
    const DownloadItemPtr queued = clip(DownloadItemStateQueued, package);
    const DownloadItemPtr finished = clip(DownloadItemStateCompleted, package);
    PackageClaims claims;
    claims.rebuild({ queued, partial, finished });
    EXPECT_FALSE(claims.ownedByAnother(package, *partial));
    EXPECT_TRUE(claims.ownedByAnother(package, *queued));
    EXPECT_TRUE(claims.claimedByAnother(package, *partial));
    EXPECT_EQ(claims.recordsNaming(package).size(), 3);
}

} // namespace

#include "engine/DownloadEngine.h"

#include "engine/EngineObservers.h"
#include "model/ApplicationServices.h"
#include "model/DownloadFileName.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/Localizer.h"
#include "model/ModelNode.h"
#include "model/NotificationNames.h"
#include "model/RWUserDefaults.h"
#include "model/Utility.h"
#include "platform/Alerts.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace rw {

namespace {

const QString kNoticeTextKey = QStringLiteral("noticeText");
const QString kNoticePathKey = QStringLiteral("pathToSavedFile");

using ItemList = QList<std::shared_ptr<DownloadItem>>;

quint64 numberOfActive()
{
    const ApplicationServices* services = ApplicationServices::instance();
    return services ? services->currentlyNumberOfActive() : 0;
}

// A record that downloads or converts holds its slot, its package and its transfer: asked for again through
// whatever path, it goes on as it is. One whose suspension is still draining has stopped already.
bool isActive(const DownloadEngine& engine, const DownloadItem& item)
{
    if (DownloadEngine::hasRunningTransfer(item))
        return true;
    const int state = item.currentState.load();
    return (state == DownloadItemStateDownloading || state == DownloadItemStateConvertingVideo
               || state == DownloadItemStateConvertingAudio)
        && !engine.suspensionsInProgress.contains(&item);
}

bool isWaiting(const DownloadItem& item)
{
    const int state = item.currentState.load();
    return state == DownloadItemStateQueued || state == DownloadItemStateQueuedForResume;
}

bool isListed(const std::shared_ptr<DownloadItem>& item)
{
    ApplicationServices* services = ApplicationServices::instance();
    return services && services->downloads().contains(item);
}

// The record's views show its real state again (a button may still show a state the record has left).
void postRecordChanged(const std::shared_ptr<DownloadItem>& item)
{
    NotificationCenter::defaultCenter().post(Notifications::ChangeDataForDownloadItem, item);
}

bool hasExpiredDirectAddress(const DownloadItem& item)
{
    return item.youtubeDirectLinkVideo() && item.youtubeLinkExpiryDate();
}

void postListChanged()
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.post(Notifications::ChangeDataForDownloadItem);
    center.post(Notifications::ReloadTheTableDownloadsList);
}

// Puts the record at the top of the list. A record is listed once: one already listed moves to the top,
// since a second entry would count its transfer twice and outlive its removal.
void listOnTop(const std::shared_ptr<DownloadItem>& item)
{
    ApplicationServices* services = ApplicationServices::instance();
    if (!services || !item)
        return;
    DownloadsList& downloads = services->downloads();
    downloads.removeAll(item);
    downloads.insert(0, item);
}

// The engine's waitingForReconversion holds records whose transfer had finished (state 6) and that wait for
// a slot to run their conversion again. While waiting they show the resumption state 7; only that list
// tells them apart from byte-range resumes.
using ReconversionList = std::vector<std::weak_ptr<DownloadItem>>;

void forgetReconversion(ReconversionList& records, const std::shared_ptr<DownloadItem>& item)
{
    std::erase_if(records, [&item](const std::weak_ptr<DownloadItem>& entry) {
        const auto locked = entry.lock();
        return !locked || locked == item;
    });
}

bool takeReconversion(ReconversionList& records, const std::shared_ptr<DownloadItem>& item)
{
    const bool waiting = std::any_of(records.begin(), records.end(),
        [&item](const std::weak_ptr<DownloadItem>& entry) { return entry.lock() == item; });
    forgetReconversion(records, item);
    return waiting;
}

bool packageFolderExists(const DownloadItem& item)
{
    return !item.pathToPackageOfDownload.isEmpty() && QFileInfo(item.pathToPackageOfDownload).isDir();
}

// The page folder for a page title inside folder, not yet made; "" when the title would lead out of folder.
QString pageFolderFor(const QString& folder, const QString& pageTitle, bool markCut)
{
    QString name = Utility::checkNameAndCutLengthIfNeed(pageTitle);
    if (markCut && name.size() < pageTitle.size())
        name = QStringLiteral("%1...").arg(name);
    const QString pageFolder = name.isEmpty() ? folder : QDir(folder).filePath(name);
    if (!name.isEmpty() && !Utility::isPathInside(pageFolder, folder))
        return {};
    return pageFolder;
}

} // namespace

// ---------------------------------------------------------------- observers

void registerDownloadQueueObservers(DownloadEngine& engine)
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const QPointer<DownloadEngine> self(&engine);
    center.addObserver(&engine, Notifications::RelaunchingItemDownloads, nullptr, [self](const Notification& note) {
        const auto item = note.objectAs<DownloadItem>();
        if (!self || !item)
            return;
        // Posted from inside a connection callback: the restart cancels that very connection, so it runs
        // once the callback has returned.
        dispatchToMain(self.data(), [self, item]() {
            if (self)
                self->restartDownloadOfItem(item);
        });
    });
    center.addObserver(
        &engine, Notifications::ChangingProgressViewOfLoading, nullptr, [self](const Notification& note) {
            if (self)
                self->incrementOfProgressViewOfLoading(note.userInfo.value(QStringLiteral("received")).toLongLong(),
                    note.userInfo.value(QStringLiteral("expected")).toLongLong());
        });
}

void unregisterDownloadQueueObservers(DownloadEngine& engine)
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.removeObserver(&engine, Notifications::RelaunchingItemDownloads);
    center.removeObserver(&engine, Notifications::ChangingProgressViewOfLoading);
}

// ---------------------------------------------------------------- entry points

void DownloadEngine::downloadingOneResource(const std::shared_ptr<DownloadItem>& item)
{
    if (!item)
        return;
    if (isActive(*this, *item)) {
        postRecordChanged(item);
        return;
    }
    // A waiting record was given its folder when it was first asked for, and one waiting to resume keeps its
    // package and its place: there is nothing to choose.
    if (isWaiting(*item)) {
        startDownloadOfItem(item);
        return;
    }

    const std::shared_ptr<DownloadRootItem> root = DownloadRootItem::getRootItem(item);
    if (!root) {
        downloadingRestoredResource(item);
        return;
    }

    QString folder = RWUserDefaults::pathToDownloadsFolder();
    if (RWUserDefaults::askWhereSaveFile()) {
        // The panel opens where downloads go now: the desktop's Downloads folder may not even exist.
        const QString chosen = Alerts::instance().chooseFolder(QString(), folder);
        if (!chosen.isEmpty())
            folder = chosen;
    }
    folder = Utility::createFolderAtPath(folder);
    if (!Utility::folderIsAvailableByPath(folder))
        return;
    root->alertAboutDeleteAlreadyShown = false;

    // The space is checked before the page folder is made: a start refused for want of it leaves nothing.
    const QString pageFolderPath = pageFolderFor(folder, root->pageTitle, true);
    if (pageFolderPath.isEmpty() || !haveFreeSpaceForItems({ item }, pageFolderPath))
        return;
    const QString pageFolder = Utility::createFolderAtPath(pageFolderPath);
    if (pageFolder.isEmpty())
        return;
    root->loadingFolderPath = pageFolder;
    // The page goes when the user moves on: a record that waits for a slot keeps its folder.
    startInFolder(item, pageFolder);
}

void DownloadEngine::downloadingRestoredResource(const std::shared_ptr<DownloadItem>& item)
{
    // A record read back from the stored list has no page to take a folder from: it goes to the folder chosen for it
    // (for a list that stored none, the folder its package was in when that was its own or lay in the downloads
    // folder, else the downloads folder). No folder panel: the record was placed once already, and a chosen folder
    // that is gone is asked about, never replaced.
    const QString folder = Utility::createFolderAtPath(item->getPathToFolderOfDownloads());
    if (folder.isEmpty()) {
        chosenFolderIsGone(item, item->getPathToFolderOfDownloads());
        return;
    }
    if (!haveFreeSpaceForItems({ item }, folder))
        return;
    startInFolder(item, folder);
}

void DownloadEngine::startInFolder(const std::shared_ptr<DownloadItem>& item, const QString& folder)
{
    item->chosenFolder = folder;
    // An expired direct address is renewed first; the renewed record comes back through the queue.
    if (hasExpiredDirectAddress(*item)) {
        listOnTop(item);
        postListChanged();
        if (linkRefresher)
            linkRefresher->startUpdatingYoutubeLink(item);
        return;
    }
    startDownloadOfItem(item);
}

void DownloadEngine::chosenFolderIsGone(const std::shared_ptr<DownloadItem>& item, const QString& folder)
{
    qWarning().noquote() << QStringLiteral("The folder chosen for %1 is not there: %2; it waits suspended")
                                .arg(shownFileNameOfItem(*item), folder);
    const int state = item->currentState.load();
    if (state != DownloadItemStateNotStarted && state != DownloadItemStateCompleted)
        item->currentState = DownloadItemStateSuspended;
    postRecordChanged(item);
    const QPointer<DownloadEngine> guard(this);
    if (state == DownloadItemStateDownloading) {
        // Its slot goes to the next waiting record once this turn is over.
        dispatchToMain(this, [guard] {
            if (guard)
                guard->startDownloadOfNextItem();
        });
    }
    // The queue may reach the record again while the question is open; it is asked once.
    if (chosenFolderQuestionsOpen.contains(item.get()))
        return;
    chosenFolderQuestionsOpen.insert(item.get());
    dispatchToMain(this, [guard, item, folder] {
        if (!guard)
            return;
        ApplicationServices* services = ApplicationServices::instance();
        const int answer = services ? services->showAlertConfirmation(
                               Localizer::localizedStringForKey(QStringLiteral("alertChosenFolderGoneMessage")),
                               Localizer::formattedStringForKey(
                                   QStringLiteral("alertChosenFolderGoneInfo"), { shownFileNameOfItem(*item), folder }))
                                    : Alerts::SecondButton;
        if (!guard)
            return;
        guard->chosenFolderQuestionsOpen.remove(item.get());
        if (answer != Alerts::FirstButton)
            return;
        const QString downloads = Utility::createFolderAtPath(RWUserDefaults::pathToDownloadsFolder());
        if (!Utility::folderIsAvailableByPath(downloads))
            return;
        const std::shared_ptr<DownloadRootItem> root = item->getRootItem();
        const QString title = root ? root->pageTitle : item->pageTitle != item->pageUrl ? item->pageTitle : QString();
        const QString pageFolder = Utility::createFolderAtPath(pageFolderFor(downloads, title, true));
        if (pageFolder.isEmpty())
            return;
        qInfo().noquote()
            << QStringLiteral("%1 goes to %2 instead, as answered").arg(shownFileNameOfItem(*item), pageFolder);
        item->chosenFolder = pageFolder;
        guard->startDownloadOfItem(item);
    });
}

void DownloadEngine::downloadingMultipleResources(
    const QList<std::shared_ptr<DownloadItem>>& items, const std::shared_ptr<DownloadRootItem>& root, int filter)
{
    if (items.isEmpty() || !root)
        return;

    const QString folder = Utility::createFolderAtPath(RWUserDefaults::pathToDownloadsFolder());
    if (!Utility::folderIsAvailableByPath(folder))
        return;
    const QString pageFolderPath = pageFolderFor(folder, root->pageTitle, false);
    if (pageFolderPath.isEmpty() || !haveFreeSpaceForItems(items, pageFolderPath))
        return;
    const QString pageFolder = Utility::createFolderAtPath(pageFolderPath);
    if (pageFolder.isEmpty())
        return;
    root->loadingFolderPath = pageFolder;
    root->alertAboutDeleteAlreadyShown = false;

    ItemList toRefresh;
    ItemList toStart;
    for (const auto& candidate : items) {
        std::shared_ptr<DownloadItem> item = candidate;
        if (item && item->isVideoLinks())
            item = item->getActualSelectedItem(filter);
        if (!item)
            continue;
        if (isActive(*this, *item)) {
            postRecordChanged(item);
            continue;
        }
        item->isDirectDownload = false;
        // A waiting record keeps the folder chosen at its own click, and one with a package its package's folder.
        if (!isWaiting(*item) && item->pathToPackageOfDownload.isEmpty())
            item->chosenFolder = pageFolder;
        (hasExpiredDirectAddress(*item) ? toRefresh : toStart).append(item);
    }

    for (const auto& item : toRefresh) {
        listOnTop(item);
        postListChanged();
        if (linkRefresher)
            linkRefresher->startUpdatingYoutubeLink(item);
    }
    for (const auto& item : toStart)
        startDownloadOfItem(item);
}

void DownloadEngine::startDownloadOfItem(const std::shared_ptr<DownloadItem>& item)
{
    if (!item)
        return;
    // Started again it would open a second transfer, or be queued while its transfer runs on and later be
    // launched from nothing into a second package.
    if (isActive(*this, *item)) {
        postRecordChanged(item);
        return;
    }
    // Waiting already, with every slot taken: it keeps waiting where it is; the top of the list would make
    // it the last to start.
    if (isWaiting(*item) && !item->updatingLink.load() && numberOfActive() >= MaxActiveDownloads && isListed(item)) {
        item->currentDownloadSession = true;
        postRecordChanged(item);
        return;
    }

    const QString& askKey = RWUserDefaults::kDontAskAgainChooseDownloadFormatKey;
    if (item->resourceType == QLatin1String("webm") && item->resolution.load() >= 2160
        && !RWUserDefaults::optionDontAskAgainForKey(askKey)) {
        Alerts::Request request;
        request.message = Localizer::localizedStringForKey(QStringLiteral("alertChooseDownloadFormatMessage"));
        request.informativeText = Localizer::localizedStringForKey(QStringLiteral("alertChooseDownloadFormatInfo"));
        request.buttons
            = QStringList { Localizer::localizedStringForKey(QStringLiteral("btnTitleChooseDownloadFormat")),
                  Localizer::localizedStringForKey(QStringLiteral("btnTitleContinueWithConvert")) };
        request.style = Alerts::Warning;
        request.suppressionKey = askKey;
        request.suppressionTitle = Localizer::dontAskAgainButtonTitle();
        const Alerts::Answer answer = Alerts::instance().run(request);
        RWUserDefaults::setOptionDontAskAgain(answer.suppressed, askKey);
        if (answer.button == Alerts::FirstButton)
            return;
    }

    item->currentDownloadSession = true;
    ApplicationServices* services = ApplicationServices::instance();

    if (!item->updatingLink.load()) {
        const int state = item->currentState;
        if (numberOfActive() >= MaxActiveDownloads && state == DownloadItemStateQueuedForResume) {
            // Already waiting to go on from its bytes or to re-run its conversion: asked for again, it keeps
            // waiting so. Queued as new (2) it would start from nothing and orphan its package.
        } else if (numberOfActive() >= MaxActiveDownloads) {
            // A record that still has its package resumes into it once a slot frees; starting it from
            // nothing would throw away what is on disk.
            const bool resumable
                = (state == DownloadItemStateStoppedByError || state == DownloadItemStateConversionInterrupted)
                && packageFolderExists(*item);
            forgetReconversion(waitingForReconversion, item);
            if (state == DownloadItemStateConversionInterrupted && resumable)
                waitingForReconversion.push_back(item);
            if (services && state == DownloadItemStateCompleted) {
                DownloadsList& downloads = services->downloads();
                const qsizetype index = downloads.indexOf(item);
                if (index >= 0)
                    downloads.replace(index, item->copy());
            }
            item->currentState = (state == DownloadItemStateSuspended || resumable) ? DownloadItemStateQueuedForResume
                                                                                    : DownloadItemStateQueued;
        } else if (state == DownloadItemStateQueued || state == DownloadItemStateQueuedForResume) {
            // A waiting record asked for again is simply started: a copy of it would stay queued, and the
            // scan would download the same file a second time into a second package.
            startQueuedRecord(item);
        } else if (state != DownloadItemStateSuspended && state != DownloadItemStateStoppedByError) {
            forgetReconversion(waitingForReconversion, item);
            if (state == DownloadItemStateConversionInterrupted) {
                resumeConvertingForItem(item);
                return;
            }
            // Only a finished record stays listed as it is; the new download is a copy of it.
            if (services && state == DownloadItemStateCompleted) {
                DownloadsList& downloads = services->downloads();
                const qsizetype index = downloads.indexOf(item);
                if (index >= 0)
                    downloads.replace(index, item->copy());
            }
            launchingDownloadOfResource(item);
        } else {
            forgetReconversion(waitingForReconversion, item);
            if (!item->pathToPackageOfDownload.isEmpty() || !item->pathToSavedFile.isEmpty()) {
                resumeDownloadForItem(item);
                return;
            }
            launchingDownloadOfResource(item);
        }
    }

    listOnTop(item);
    postListChanged();
}

void DownloadEngine::restartDownloadOfItem(const std::shared_ptr<DownloadItem>& item)
{
    if (!item)
        return;
    ApplicationServices* services = ApplicationServices::instance();
    if (services)
        services->cancelOfConnectionAndSavingForItem(item);
    forgetReconversion(waitingForReconversion, item);
    item->restoreInactiveState();
    if (services)
        services->downloads().removeAll(item);
    startDownloadOfItem(item);
}

void DownloadEngine::startDownloadOfNextItem()
{
    if (numberOfActive() < MaxActiveDownloads)
        launchingDownloadOfNextResource();
}

void DownloadEngine::launchingDownloadOfNextResource()
{
    ApplicationServices* services = ApplicationServices::instance();
    if (!services)
        return;
    // A re-run conversion shows its converting state only once its background run has begun; until then
    // it still holds the slot it was given here.
    quint64 startingConversions = 0;
    // Counting the active records walks the whole list: it is counted once here and again only after a start,
    // never once per record (a long list would make the scan quadratic and stall the window).
    quint64 active = numberOfActive();
    for (qsizetype index = services->downloads().size() - 1; index >= 0; --index) {
        const DownloadsList& downloads = services->downloads();
        if (index >= downloads.size())
            continue;
        if (active + startingConversions >= MaxActiveDownloads)
            break;
        const std::shared_ptr<DownloadItem> item = downloads.at(index);
        if (!item)
            continue;

        const int state = item->currentState.load();
        if (state != DownloadItemStateQueuedForResume && state != DownloadItemStateQueued)
            continue;
        switch (startQueuedRecord(item)) {
        case QueuedStart::Refreshing:
            return;
        case QueuedStart::Converting:
            ++startingConversions;
            break;
        case QueuedStart::Started:
            active = numberOfActive();
            break;
        }
    }
}

DownloadEngine::QueuedStart DownloadEngine::startQueuedRecord(const std::shared_ptr<DownloadItem>& item)
{
    if (item->currentState.load() == DownloadItemStateQueuedForResume
        && takeReconversion(waitingForReconversion, item)) {
        item->currentState = DownloadItemStateConversionInterrupted;
        item->currentDownloadSession = true;
        resumeConvertingForItem(item);
        return QueuedStart::Converting;
    }
    if (hasExpiredDirectAddress(*item)) {
        // The refresh answers later; it runs the scan again once the address is fresh.
        if (linkRefresher)
            linkRefresher->startUpdatingYoutubeLink(item);
        return QueuedStart::Refreshing;
    }
    if (item->currentState.load() == DownloadItemStateQueuedForResume)
        resumeDownloadForItem(item);
    else
        launchingDownloadOfResource(item);
    postRecordChanged(item);
    return QueuedStart::Started;
}

void DownloadEngine::resourceDataWasSaved(const std::shared_ptr<DownloadItem>& item)
{
    if (!item)
        return;
    // Saving operations call this from their own threads; the list, views and alerts belong to the main one.
    dispatchToMain(this, [this, item]() {
        item->cancelingAnyConnections();
        movingOutOfPackageOfDownloadItem(item);
        qInfo().noquote() << QStringLiteral("Download finished: %1 saved as %2")
                                 .arg(item->getResourceTitle(), item->getPathToSavedFileForItem());
        ApplicationServices* services = ApplicationServices::instance();
        if (services)
            services->terminateTaskForDownloadItem(item);

        item->fileWasDeleted = true;
        item->expectedBytes = 0;
        item->expectedBytesOfSound = 0;
        item->receivedBytes = 0;
        item->receivedBytesOfSound = 0;
        item->partReceivedBytes = 0;
        item->partReceivedBytesOfSound = 0;
        item->savedUpData = QByteArray();
        item->savedUpDataOfSound = QByteArray();
        item->savedUpDataOfAudio = QByteArray();
        item->percentOfConvert = 0.0;
        item->numOfSegment = 0;
        item->numOfSoundSegment = 0;
        item->countSegRestart = 0;
        item->countSegOfSoundRestart = 0;

        startDownloadOfNextItem();

        if (services)
            services->appendSavedItemInUserDefaults(item);
        const QString text
            = Localizer::formattedStringForKey(QStringLiteral("downloadCompleteText"), { shownFileNameOfItem(*item) });
        const QString path = item->getPathToSavedFileForItem();
        if (services && !text.isEmpty() && !path.isEmpty())
            services->deliverNoticeWithInfo({ { kNoticeTextKey, text }, { kNoticePathKey, path } });
    });
}

} // namespace rw

#include "engine/DownloadEngine.h"

#include "engine/SegmentChain.h"
#include "engine/SegmentStream.h"
#include "engine/StreamAddress.h"
#include "model/ApplicationServices.h"
#include "model/DownloadFileName.h"
#include "model/DownloadItem.h"
#include "model/DownloadPackage.h"
#include "model/DownloadRootItem.h"
#include "model/Localizer.h"
#include "model/NotificationNames.h"
#include "model/Utility.h"
#include "platform/Alerts.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/UrlConnection.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace rw {

namespace {

constexpr int kRequestTimeoutSeconds = 240;

bool startsWithAudio(const QString& mimeType)
{
    return mimeType.startsWith(QLatin1String("audio"), Qt::CaseInsensitive);
}

bool isSegmented(const DownloadItem& item)
{
    // A restored record keeps its segment list but not the flag.
    return item.loadSegments.load() || !item.urlOfSegments.isEmpty();
}

// The file the whole-file writers append the video (or the only stream) to.
QString videoStreamFile(const DownloadItem& item)
{
    return item.youtubeDashVideo() ? item.pathToFileDashVideo : item.pathToSavedFile;
}

QString audioStreamFile(const DownloadItem& item)
{
    const bool mp3 = item.resourceType.compare(QLatin1String("mp3"), Qt::CaseInsensitive) == 0;
    const bool streamForMp3 = mp3 && (item.youtubeDirectLinkVideo() || item.itag.load() > 0);
    return streamForMp3 ? item.pathToFileDashAudio : item.pathToSavedAudioFile;
}

bool isWholeFileAudio(const DownloadItem& item)
{
    return (startsWithAudio(item.mimeType) || item.filter == QLatin1String("audio"))
        && Utility::isSupportedAudio(item.resourceType);
}

void stopTransfers(DownloadItem& item)
{
    item.cancelingAnyConnections();
    // Whatever kind the record is taken for, none of its transfers may go on.
    for (std::shared_ptr<UrlConnection>* connection : { &item.connectForDownload, &item.connectForDownloadSound,
             &item.connectForDownloadAudio, &item.connectForDownloadSegment, &item.connectForDownloadSoundSegment }) {
        if (*connection) {
            (*connection)->cancel();
            connection->reset();
        }
    }
}

QList<std::shared_ptr<OperationQueue>> savingQueues(const DownloadItem& item)
{
    QList<std::shared_ptr<OperationQueue>> queues;
    for (const std::shared_ptr<OperationQueue>& queue :
        { item.queueOfSavingResource, item.queueOfSavingSound, item.queueOfSavingAudio, item.queueOfSavingVideoSegments,
            item.queueOfSavingSoundSegments, item.queueOfSavingAudioSegments }) {
        if (queue)
            queues.append(queue);
    }
    return queues;
}

// After the writers have finished: what was received is what the stream files hold.
void takeCountsFromStreamFiles(DownloadItem& item)
{
    if (!item.rtmpInfo.isEmpty())
        return;
    if (isSegmented(item)) {
        const SegmentStream main = SegmentStream::mainStreamOf(item);
        if (!main.mergedPath(item).isEmpty())
            main.part(item) = sizeOfFileOnDisk(main.mergedPath(item));
        item.receivedBytes = 0;
        if (!item.pathToFileDashSound.isEmpty() && !item.urlOfSoundSegments.isEmpty())
            item.partReceivedBytesOfSound = sizeOfFileOnDisk(item.pathToFileDashSound);
        item.receivedBytesOfSound = 0;
        return;
    }
    const QString file = isWholeFileAudio(item) ? audioStreamFile(item) : videoStreamFile(item);
    if (!file.isEmpty())
        item.partReceivedBytes = sizeOfFileOnDisk(file);
    item.receivedBytes = 0;
    if (item.youtubeDashVideo() && !item.pathToFileDashSound.isEmpty()) {
        item.partReceivedBytesOfSound = sizeOfFileOnDisk(item.pathToFileDashSound);
        item.receivedBytesOfSound = 0;
    }
}

// Makes sure a stream file exists (a missing one inside the package starts from nothing) and returns the
// byte offset to resume from: the real size of the file.
std::optional<qint64> prepareStreamFile(const QString& path, const QString& package)
{
    if (path.isEmpty() || !Utility::isPathInside(path, package))
        return std::nullopt;
    if (!QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return std::nullopt;
    }
    return sizeOfFileOnDisk(path);
}

UrlRequest resumeRequest(const QUrl& url, qint64 offset, const QString& validator)
{
    UrlRequest request(url);
    request.timeoutSeconds = kRequestTimeoutSeconds;
    request.setHeader("Range", QByteArray("bytes=") + QByteArray::number(offset) + '-');
    // The rest only of the same file; a changed one comes whole (200) and starts the file over.
    if (!validator.isEmpty())
        request.setHeader("If-Range", validator.toLatin1());
    return request;
}

// A suspended queue holds nothing (the suspension drained it) and continues; a missing one, or one still
// being drained, is replaced.
void continueOrCreateQueue(std::shared_ptr<OperationQueue>& queue, const QString& name)
{
    if (queue && queue->isSuspended() && queue->operationCount() == 0) {
        queue->setSuspended(false);
        return;
    }
    queue = OperationQueue::create(name);
}

void removeIfInside(const QString& path, const QString& package)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    // Paths of a restored record come from a file: only what lies inside its own package is ours to remove.
    if (!Utility::isPathInside(path, package)) {
        qWarning().noquote() << QStringLiteral("%1 is not inside the download package; it stays.").arg(path);
        return;
    }
    QFile file(path);
    if (!file.remove())
        qWarning().noquote() << file.errorString();
}

// Whether no file of the package holds a byte: a transfer that failed before its first byte.
bool packageHoldsNoByte(const QString& package)
{
    QDirIterator it(package, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().size() > 0 && it.fileName() != DownloadPackage::kMarkerFileName)
            return false;
    }
    return true;
}

// Resets the record for a fresh launch, keeping its restart count (an address that keeps failing must still end
// its loop of refreshes) and forgetting the paths into its old package, which would send new files nowhere.
void resetForFreshLaunch(DownloadItem& item)
{
    const QString oldPackage = item.pathToPackageOfDownload;
    const bool segmented = isSegmented(item);
    item.restoreInactiveStateWithCounterReset(false);
    for (QString* path : { &item.pathToFileDashAudio, &item.pathToCurrentSegmentAudio, &item.pathToAudioFileWithCover,
             &item.pathToCoverImage, &item.pathTemporaryFolder }) {
        if (!oldPackage.isEmpty() && !path->isEmpty() && Utility::isPathInside(*path, oldPackage))
            path->clear();
    }
    item.loadSegments = segmented;
}

// Removes the empty package a failed launch left (a reset removes only the record's own package) and forgets
// its paths, so the next start launches afresh instead of asking about a lost folder.
void forgetEmptyPackage(DownloadItem& item)
{
    const QString package = item.pathToPackageOfDownload;
    if (!item.ownsPackage() || !packageHoldsNoByte(package))
        return;
    const int state = item.currentState.load();
    const QString fileName = shownFileNameOfItem(item); // the reset forgets the numbered name
    resetForFreshLaunch(item);
    item.currentState = state;
    qWarning().noquote() << QStringLiteral("Nothing was received for %1; its empty package was removed.").arg(fileName);
}

// Whether the record ever counted a byte of its own: without one, a download that lost its package loses
// nothing by starting again.
bool countedBytes(const DownloadItem& item)
{
    return item.partReceivedBytes.load() > 0 || item.partReceivedBytesOfSound.load() > 0 || item.numOfSegment.load() > 0
        || item.numOfSoundSegment.load() > 0 || item.videoWasSaved.load() || item.soundWasSaved.load();
}

// A stream of a finished transfer that is gone from the package must be fetched again by the next resume.
void forgetLostStreams(DownloadItem& item)
{
    const auto lost = [](const QString& path) { return path.isEmpty() || !QFileInfo::exists(path); };
    if (item.mimeType.startsWith(QLatin1String("audio"), Qt::CaseInsensitive)) {
        if (lost(item.pathToFileDashAudio))
            item.partReceivedBytes = 0;
        return;
    }
    if (lost(item.pathToFileDashVideo)) {
        item.videoWasSaved = false;
        item.partReceivedBytes = 0;
    }
    if (item.youtubeDashVideo() && lost(item.pathToFileDashSound)) {
        item.soundWasSaved = false;
        item.partReceivedBytesOfSound = 0;
    }
}

} // namespace

bool DownloadEngine::hasRunningTransfer(const DownloadItem& item)
{
    for (const std::shared_ptr<UrlConnection>* connection : { &item.connectForDownload, &item.connectForDownloadSound,
             &item.connectForDownloadAudio, &item.connectForDownloadSegment, &item.connectForDownloadSoundSegment }) {
        if (*connection && (*connection)->isRunning())
            return true;
    }
    return false;
}

void DownloadEngine::countBytesOnDisk(DownloadItem& item)
{
    if (item.ownsPackage())
        takeCountsFromStreamFiles(item);
}

void DownloadEngine::suspendDownloadAfterFailure(const std::shared_ptr<DownloadItem>& item)
{
    if (!item)
        return;
    packagesToDropIfEmpty.insert(item.get());
    suspendDownloadForItem(item);
}

void DownloadEngine::suspendDownloadForItem(const std::shared_ptr<DownloadItem>& item)
{
    if (!item)
        return;
    item->currentDownloadSession = false;
    incrementOfProgressAllDownloads();
    if (!item->rtmpInfo.isEmpty())
        return;

    stopTransfers(*item);
    // Bytes still buffered never reached a file; the resume asks for them again.
    item->savedUpData = QByteArray();
    item->savedUpDataOfSound = QByteArray();
    item->savedUpDataOfAudio = QByteArray();

    const bool draining = suspensionsInProgress.contains(item.get());
    suspensionsInProgress.insert(item.get(), false); // a suspension cancels a resume asked for meanwhile
    if (draining)
        return;

    const QList<std::shared_ptr<OperationQueue>> queues = savingQueues(*item);
    const QPointer<DownloadEngine> guard(this);
    const int stateAtSuspension = item->currentState.load();
    // Waiting for the writers blocks, so it never happens on the main thread.
    dispatchToBackground([guard, item, queues, stateAtSuspension] {
        for (const std::shared_ptr<OperationQueue>& queue : queues) {
            // A queue suspended before holds nothing more to wait for.
            if (!queue->isSuspended())
                queue->waitUntilAllOperationsAreFinished();
            queue->setSuspended(true);
        }
        dispatchToMain(guard.data(), [guard, item, stateAtSuspension] {
            DownloadEngine& engine = *guard;
            const bool resumeAsked = engine.suspensionsInProgress.take(item.get());
            const bool failed = engine.packagesToDropIfEmpty.remove(item.get());
            takeCountsFromStreamFiles(*item);
            const int state = item->currentState.load();
            if (state == DownloadItemStateConvertingVideo || state == DownloadItemStateConvertingAudio
                || state == DownloadItemStateCompleted) {
                // The last write finished the download while the queues drained: it goes on as finished.
                NotificationCenter::defaultCenter().post(Notifications::ChangeDataForDownloadItem, item);
                return;
            }
            const bool queuedMeanwhile = state != stateAtSuspension
                && (state == DownloadItemStateQueued || state == DownloadItemStateQueuedForResume);
            if (queuedMeanwhile) {
                // Queued again while the writers drained: the record waits for its slot, it is not suspended.
                NotificationCenter::defaultCenter().post(Notifications::ChangeDataForDownloadItem, item);
                if (resumeAsked)
                    engine.resumeDownloadForItem(item);
                return;
            }
            stopTransfers(*item);
            if (failed && !resumeAsked)
                forgetEmptyPackage(*item);
            if (state != DownloadItemStateStoppedByError) {
                item->currentState = DownloadItemStateSuspended;
                NotificationCenter::defaultCenter().post(Notifications::ChangeDataForDownloadItem, item);
                engine.startDownloadOfNextItem();
            } else {
                NotificationCenter::defaultCenter().post(Notifications::ChangeDataForDownloadItem, item);
            }
            if (resumeAsked)
                engine.resumeDownloadForItem(item);
        });
    });
}

void DownloadEngine::resumeDownloadForItem(const std::shared_ptr<DownloadItem>& item)
{
    if (!item || !item->rtmpInfo.isEmpty())
        return;
    if (hasRunningTransfer(*item)) {
        // Already transferring: a second transfer into the same files would write every byte twice.
        qInfo().noquote() << QStringLiteral("%1 is downloading already").arg(shownFileNameOfItem(*item));
        return;
    }
    if (suspensionsInProgress.contains(item.get())) {
        // The writers are still being drained; resuming now would count bytes not yet on disk.
        suspensionsInProgress[item.get()] = true;
        return;
    }

    const QString package = item->pathToPackageOfDownload;
    // A stored package path may name any folder, and another download may have made one at a path this
    // record only predicted: only a package of the record's own is resumed into.
    const bool packageIsOurs = item->ownsPackage();
    const bool somethingThere = !package.isEmpty() && (QFileInfo::exists(package) || QFileInfo(package).isSymLink());
    if (somethingThere && !packageIsOurs)
        qWarning().noquote()
            << QStringLiteral("The folder %1 is no package of this download; it is left alone.").arg(package);
    if (packageIsOurs) {
        if (item->currentState.load() == DownloadItemStateConversionInterrupted) {
            resumeConvertingForItem(item);
            return;
        }
        item->currentDownloadSession = true;
        item->receivedBytes = 0;
        item->savedUpData = QByteArray();
        item->savedUpDataOfAudio = QByteArray();
        if (item->youtubeDashVideo()) {
            item->receivedBytesOfSound = 0;
            item->savedUpDataOfSound = QByteArray();
        }

        const bool segmented = isSegmented(*item);
        const bool audio = isWholeFileAudio(*item);
        std::optional<QUrl> address;
        if (!segmented) {
            address = fetchableStreamAddress(item->resourceUrl);
            if (!address) {
                qWarning().noquote()
                    << QStringLiteral("Cannot restore download resource by url: %1").arg(item->resourceUrl);
                return;
            }
        }

        // The streams this resume restarts write again and report their own failures.
        item->savingFailed = false;
        item->fileWasDeleted = false;
        item->deviceWasDeleted = false;
        item->currentState = DownloadItemStateDownloading;

        if (segmented) {
            item->loadSegments = true;
            SegmentChain::resume(*this, item, SegmentStream::mainStreamOf(*item));
            if (!startsWithAudio(item->mimeType) && item->youtubeDashVideo() && !item->soundWasSaved.load()
                && !item->urlOfSoundSegments.isEmpty() && SegmentChain::isRunning(*this, *item))
                SegmentChain::resume(*this, item, SegmentStream::soundStream());
        } else if (audio) {
            const std::optional<qint64> offset = prepareStreamFile(audioStreamFile(*item), package);
            if (!offset) {
                fileProbablyWasDeletedOnSaving(item);
                return;
            }
            item->partReceivedBytes = *offset;
            item->audioSavingCompleted = false;
            continueOrCreateQueue(item->queueOfSavingAudio, QStringLiteral("saving-audio"));
            if (!openDownloadConnection(
                    item, StreamRole::Audio, resumeRequest(*address, *offset, item->resourceValidator))) {
                qWarning().noquote() << "Error: cannot create connection for download.";
                stopDownloadForError(*this, item);
                return;
            }
        } else {
            const bool needVideo = !(item->youtubeDashVideo() && item->videoWasSaved.load());
            const bool needSound = item->youtubeDashVideo() && !item->soundWasSaved.load();
            std::optional<QUrl> soundAddress;
            if (needSound) {
                QString text = item->urlSoundItem;
                if (text.isEmpty()) {
                    if (const std::shared_ptr<DownloadItem> sound = item->getSoundItem())
                        text = sound->resourceUrl;
                }
                soundAddress = fetchableStreamAddress(text);
                if (!soundAddress) {
                    qWarning().noquote() << "Cannot restore download sound by url.";
                    stopDownloadForError(*this, item);
                    return;
                }
            }
            if (needVideo) {
                const std::optional<qint64> offset = prepareStreamFile(videoStreamFile(*item), package);
                if (!offset) {
                    fileProbablyWasDeletedOnSaving(item);
                    return;
                }
                item->partReceivedBytes = *offset;
                item->videoSavingCompleted = false;
                continueOrCreateQueue(item->queueOfSavingResource, QStringLiteral("saving-video"));
                if (!openDownloadConnection(
                        item, StreamRole::Video, resumeRequest(*address, *offset, item->resourceValidator))) {
                    qWarning().noquote() << "Error: cannot create connection for download.";
                    stopDownloadForError(*this, item);
                    return;
                }
            }
            if (needSound) {
                const std::optional<qint64> offset = prepareStreamFile(item->pathToFileDashSound, package);
                if (!offset) {
                    fileProbablyWasDeletedOnSaving(item);
                    return;
                }
                item->partReceivedBytesOfSound = *offset;
                item->soundSavingCompleted = false;
                continueOrCreateQueue(item->queueOfSavingSound, QStringLiteral("saving-sound"));
                if (!openDownloadConnection(
                        item, StreamRole::Sound, resumeRequest(*soundAddress, *offset, item->soundValidator))) {
                    qWarning().noquote() << "Error: cannot create connection for download.";
                    stopDownloadForError(*this, item);
                    return;
                }
            }
            if (!needVideo && !needSound && !item->mergeWasClaimed.exchange(true)) {
                // Both streams were in when the download stopped: only the merge is left.
                conversionOfVideoForItem(item);
            }
        }
        if (item->currentState.load() == DownloadItemStateDownloading) {
            NotificationCenter::defaultCenter().post(Notifications::ChangeDataForDownloadItem, item);
            NotificationCenter::defaultCenter().post(Notifications::UpdateDataForItemInDownloadList, item);
        }
        return;
    }

    if (!somethingThere && !countedBytes(*item)) {
        // Nothing was ever on disk (a launch that failed before its first byte): nothing to lose, nothing to ask.
        qInfo().noquote() << QStringLiteral("%1 has nothing on disk; it starts again").arg(shownFileNameOfItem(*item));
        resetForFreshLaunch(*item);
        item->currentDownloadSession = true;
        launchingDownloadOfResource(item);
        NotificationCenter::defaultCenter().post(Notifications::ChangeDataForDownloadItem, item);
        NotificationCenter::defaultCenter().post(Notifications::UpdateDataForItemInDownloadList, item);
        return;
    }

    // The package folder is gone, or the folder there is no package of the record's own: the user decides between
    // a fresh download and staying suspended. A folder that is there is never called moved or deleted: it was not
    // made by this program or lies outside the downloads folder, and it is left as it is. The queue may reach the
    // record again while the question is open; it is asked once.
    if (downloadAgainQuestionsOpen.contains(item.get()))
        return;
    downloadAgainQuestionsOpen.insert(item.get());
    const QPointer<DownloadEngine> guard(this);
    const QString message
        = somethingThere ? QStringLiteral("alertPackageNotUsableMessage") : QStringLiteral("alertFileNotFoundMessage");
    const QString info = somethingThere ? QStringLiteral("alertPackageNotUsableInfo")
                                        : QStringLiteral("alertFileNotFoundNeedReloadInfo");
    dispatchToMain(this, [guard, item, message, info] {
        ApplicationServices* services = ApplicationServices::instance();
        if (!guard)
            return;
        if (!services) {
            guard->downloadAgainQuestionsOpen.remove(item.get());
            return;
        }
        const int answer = services->showAlertConfirmation(
            Localizer::localizedStringForKey(message), Localizer::localizedStringForKey(info));
        if (!guard)
            return;
        guard->downloadAgainQuestionsOpen.remove(item.get());
        if (answer != Alerts::FirstButton) {
            item->currentState = DownloadItemStateSuspended;
            NotificationCenter::defaultCenter().post(Notifications::ChangeDataForDownloadItem, item);
            return;
        }
        // Taken out of the list so the fresh download does not leave a copy of the old record behind.
        DownloadsList& downloads = services->downloads();
        const qsizetype index = downloads.indexOf(item);
        if (index >= 0)
            downloads.removeAt(index);
        resetForFreshLaunch(*item);
        guard->downloadingOneResource(item);
        if (index >= 0 && !downloads.contains(item)) {
            // Not started (no folder, no space): the record stays where it was, ready to try again.
            downloads.insert(std::min(index, downloads.size()), item);
            NotificationCenter::defaultCenter().post(Notifications::ReloadTheTableDownloadsList);
        }
    });
}

void DownloadEngine::conversionInputIsGone(const std::shared_ptr<DownloadItem>& item)
{
    // Whatever state it waited or ran in, nothing can be converted: it stops (resumable, fetching what was lost)
    // and its slot goes to the next waiting record once this turn is over.
    item->currentState = DownloadItemStateStoppedByError;
    forgetLostStreams(*item);
    qWarning().noquote() << QStringLiteral("The downloaded streams of %1 are gone; it cannot be converted")
                                .arg(shownFileNameOfItem(*item));
    NotificationCenter::defaultCenter().post(Notifications::ChangeDataForDownloadItem, item);
    fileProbablyWasDeletedOnSaving(item);
    const QPointer<DownloadEngine> guard(this);
    dispatchToMain(this, [guard] {
        if (guard)
            guard->startDownloadOfNextItem();
    });
}

void DownloadEngine::resumeConvertingForItem(const std::shared_ptr<DownloadItem>& item)
{
    if (!item)
        return;
    const QString package = item->pathToPackageOfDownload;
    // A conversion writes into the package and clears old output from it: only into the record's own.
    if (!item->ownsPackage()) {
        if (!package.isEmpty() && (QFileInfo::exists(package) || QFileInfo(package).isSymLink())) {
            // Nothing was lost: the folder is there but not the record's to convert in. It waits suspended, and the
            // user is asked about it as about any folder the record may not use, never told it was deleted.
            item->currentState = DownloadItemStateSuspended;
            NotificationCenter::defaultCenter().post(Notifications::ChangeDataForDownloadItem, item);
            resumeDownloadForItem(item);
            return;
        }
        conversionInputIsGone(item);
        return;
    }
    if (item->mimeType.startsWith(QLatin1String("video"), Qt::CaseInsensitive)) {
        if (item->pathToFileDashVideo.isEmpty() || !QFileInfo::exists(item->pathToFileDashVideo)) {
            conversionInputIsGone(item);
            return;
        }
        removeIfInside(item->pathToSavedFile, package);
        removeIfInside(item->pathTemporaryFolder, package);
        if (item->youtubeDashVideo() && item->videoWasSaved.load() && item->soundWasSaved.load()) {
            item->mergeWasClaimed = true;
            conversionOfVideoForItem(item);
        }
        return;
    }
    if (startsWithAudio(item->mimeType)) {
        if (item->pathToFileDashAudio.isEmpty() || !QFileInfo::exists(item->pathToFileDashAudio)) {
            conversionInputIsGone(item);
            return;
        }
        removeIfInside(item->pathToSavedAudioFile, package);
        removeIfInside(item->pathToAudioFileWithCover, package);
        removeIfInside(item->pathToCoverImage, package);
        if (item->itag.load() > 0 && item->resourceType.compare(QLatin1String("mp3"), Qt::CaseInsensitive) == 0)
            conversionOfAudioForItem(item);
    }
}

} // namespace rw

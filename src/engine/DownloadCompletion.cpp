#include "engine/DownloadEngine.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <any>

#include "engine/FileRevealer.h"
#include "engine/FolderProgressMarker.h"
#include "engine/FreeSpace.h"
#include "model/ApplicationServices.h"
#include "model/DownloadFileName.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/Localizer.h"
#include "model/ModelNode.h"
#include "model/NotificationNames.h"
#include "model/PackageClaims.h"
#include "model/Utility.h"
#include "platform/Alerts.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"

namespace rw {

namespace {

QList<std::shared_ptr<DownloadItem>> downloadsList()
{
    if (ApplicationServices* services = ApplicationServices::instance())
        return services->downloads();
    return {};
}

// The bytes a record will occupy, counting only what is known: an undetermined total (-1) must neither
// lower the sum of other records nor count as space.
qint64 knownExpectedBytes(const DownloadItem& item)
{
    qint64 total = addByteCount(0, item.totalExpectedBytes.load());
    if (item.youtubeDashVideo())
        total = addByteCount(total, item.totalExpectedBytesOfSound.load());
    return total;
}

void showOkAlert(const QString& messageKey, const QString& infoKey)
{
    Utility::showWarningAlert(Localizer::localizedStringForKey(messageKey), Localizer::localizedStringForKey(infoKey));
}

bool somethingExistsAt(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

qint64 fileSize(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

// Removes a finished record's package once its result is out, but only the record's own: a damaged or old record
// must never make us delete anything else. The record forgets the path at once, so no later reset of it can reach
// a package that a new download makes under the same name.
void removePackageFolder(DownloadItem& item)
{
    const QString package = item.pathToPackageOfDownload;
    if (package.isEmpty())
        return;
    const QFileInfo info(package);
    if (!info.exists() && !info.isSymLink()) {
        item.forgetPackage();
        return;
    }
    if (!item.ownsPackage()) {
        qWarning().noquote() << "The folder" << info.absoluteFilePath()
                             << "was left in place: it is no package this download made";
        return;
    }
    item.forgetPackage();
    // Moved aside at once (a rename costs next to nothing) and removed on a worker: on a file system that
    // discards freed blocks at once, removing a folder waits for the device (tens of milliseconds) and would hold
    // the window while downloads fill the disk. Removed later under its own name, it could take with it a new
    // package made at the same place meanwhile.
    const QString folder = info.absoluteFilePath();
    const QString aside
        = info.dir().filePath(QStringLiteral(".%1.removing-%2")
                                  .arg(info.fileName())
                                  .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    const auto remove = [](const QString& path) {
        if (!QDir(path).removeRecursively())
            qWarning().noquote() << QStringLiteral("Package folder %1 could not be removed completely").arg(path);
    };
    if (!QDir().rename(folder, aside)) {
        remove(folder);
        return;
    }
    dispatchToBackground([remove, aside] { remove(aside); });
}

} // namespace

// ------------------------------------------------------------------------------------------------ free space

bool DownloadEngine::haveFreeSpaceForItems(const QList<std::shared_ptr<DownloadItem>>& items, const QString& path)
{
    const qint64 required = spaceRequiredForAllDownloadsIncludingItems(items);
    const qint64 available = determineFreeSpaceOnDeviceByPath(QFileInfo(QDir::cleanPath(path)).path());
    if (available >= required)
        return true;
    // Nothing of these downloads is listed yet, so there is nothing to resume: they are started again.
    showOkAlert(QStringLiteral("alertNoFreeSpaceMessage"), QStringLiteral("alertNoFreeSpaceToStartInfo"));
    return false;
}

qint64 DownloadEngine::spaceRequiredForAllDownloadsIncludingItems(const QList<std::shared_ptr<DownloadItem>>& items)
{
    qint64 required = 0;
    QList<const DownloadItem*> counted;
    for (const auto& listed : downloadsList()) {
        if (!listed)
            continue;
        const int state = listed->currentState.load();
        if (state == DownloadItemStateDownloading || state == DownloadItemStateQueued
            || state == DownloadItemStateQueuedForResume) {
            required = addByteCount(required, knownExpectedBytes(*listed));
            counted.append(listed.get());
        }
    }
    // A record that is already waiting in the list is one download, not two.
    for (const auto& item : items) {
        if (item && !counted.contains(item.get()))
            required = addByteCount(required, knownExpectedBytes(*item));
    }
    return required;
}

qint64 DownloadEngine::determineFreeSpaceOnDeviceByPath(const QString& path, std::optional<Error>* error)
{
    if (const std::optional<qint64> available = FreeSpace::availableBytes(path))
        return *available;
    const Error failure(QStringLiteral("NSCocoaErrorDomain"), 260,
        QStringLiteral("The file system holding \"%1\" could not be read.").arg(path));
    qWarning().noquote() << QStringLiteral("%1 (Cann't define attributes of file: error code: %2)")
                                .arg(failure.localizedDescription())
                                .arg(failure.code);
    if (error)
        *error = failure;
    return 0;
}

// ------------------------------------------------------------------------------------------------ saving failures

void DownloadEngine::deviceNotConfiguredOnSaving(const std::shared_ptr<DownloadItem>& item)
{
    if (!isMainThread()) {
        dispatchToMain(this, [this, item] { deviceNotConfiguredOnSaving(item); });
        return;
    }
    if (!item)
        return;
    if (item->currentState.load() == DownloadItemStateDownloading) {
        item->currentState = DownloadItemStateStoppedByError;
        suspendDownloadForItem(item);
    }
    NotificationCenter::defaultCenter().post(Notifications::ChangeDataForDownloadItem, item);
    NotificationCenter::defaultCenter().post(Notifications::UpdateDataForItemInDownloadList);
    showSavingFailureAlert(QStringLiteral("alertDeviceNotFoundMessage"), QStringLiteral("alertDeviceNotFoundInfo"));
}

void DownloadEngine::notEnoughFreeSpaceOnSaving(const QList<std::shared_ptr<DownloadItem>>& items)
{
    if (!isMainThread()) {
        dispatchToMain(this, [this, items] { notEnoughFreeSpaceOnSaving(items); });
        return;
    }
    // The disk is shared: every transfer still writing would hit the same wall.
    for (const auto& listed : downloadsList()) {
        if (listed && listed->currentState.load() == DownloadItemStateDownloading) {
            qWarning().noquote()
                << QStringLiteral("%1 stopped: no space left on the disk").arg(shownFileNameOfItem(*listed));
            listed->currentState = DownloadItemStateStoppedByError;
            suspendDownloadForItem(listed);
        }
    }
    NotificationCenter::defaultCenter().postAny(Notifications::ChangeDataForDownloadItem, std::any(items), nullptr, {});
    NotificationCenter::defaultCenter().post(Notifications::UpdateDataForItemInDownloadList);
    showSavingFailureAlert(QStringLiteral("alertNoFreeSpaceMessage"), QStringLiteral("alertNoFreeSpaceInfo"));
}

void DownloadEngine::fileProbablyWasDeletedOnSaving(const std::shared_ptr<DownloadItem>& item)
{
    if (!isMainThread()) {
        dispatchToMain(this, [this, item] { fileProbablyWasDeletedOnSaving(item); });
        return;
    }
    if (!item)
        return;
    // Deleting a page's folder fails every download of that page at once; one alert says it all.
    const std::shared_ptr<DownloadRootItem> page = item->getRootItem();
    const bool alert = !page || !page->alertAboutDeleteAlreadyShown.exchange(true);
    if (item->currentState.load() == DownloadItemStateDownloading) {
        item->currentState = DownloadItemStateStoppedByError;
        suspendDownloadForItem(item);
    }
    NotificationCenter::defaultCenter().post(Notifications::ChangeDataForDownloadItem);
    NotificationCenter::defaultCenter().post(Notifications::UpdateDataForItemInDownloadList);
    if (alert)
        showSavingFailureAlert(QStringLiteral("alertFileNotExistMessage"), QStringLiteral("alertFileNotExistInfo"));
}

// The alerts are modal: while one is open the event loop goes on and other writes can fail too. Their
// downloads were suspended before the alert, and they add no second alert on top of the open one.
void DownloadEngine::showSavingFailureAlert(const QString& messageKey, const QString& infoKey)
{
    if (savingFailureAlertOpen)
        return;
    savingFailureAlertOpen = true;
    showOkAlert(messageKey, infoKey);
    savingFailureAlertOpen = false;
}

// ------------------------------------------------------------------------------------------------ moving out

QString DownloadEngine::newPathToSavedFileForDownloadItem(const std::shared_ptr<DownloadItem>& item)
{
    if (!item)
        return {};
    const QString saved = item->getPathToSavedFileForItem();
    const QString folder = item->getPathToFolderOfDownloads();
    if (saved.isEmpty() || folder.isEmpty())
        return {};
    // The name was made by the package's own cleaner when the download started; the containment test
    // below is what keeps a damaged record from pointing outside the folder.
    const QString name = QFileInfo(saved).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    const QString destination = PackageClaims::of(*item).resultPath(*item, folder, name);
    if (!Utility::isPathInside(destination, folder))
        return {};
    return destination;
}

void DownloadEngine::movingOutOfPackageOfDownloadItem(const std::shared_ptr<DownloadItem>& item)
{
    if (!item)
        return;
    const QString destination = newPathToSavedFileForDownloadItem(item);
    if (destination.isEmpty())
        return;

    // Only a result inside the record's own package is moved: the paths of a record read back from the
    // downloads list may name any file of the user's.
    const QString package = item->pathToPackageOfDownload;
    const auto inPackage
        = [&package](const QString& path) { return !package.isEmpty() && Utility::isPathInside(path, package); };
    const bool audio = item->filter == QLatin1String("audio");
    QString source;
    if (audio) {
        const QString tagged = item->pathToAudioFileWithCover;
        source = inPackage(tagged) && QFileInfo::exists(tagged) ? tagged : item->pathToSavedAudioFile;
    } else {
        source = item->pathToSavedFile;
    }
    if (!inPackage(source)) {
        if (!source.isEmpty())
            qWarning().noquote() << QStringLiteral("%1 is not inside the download package; it stays.").arg(source);
        return;
    }

    QFile file(source);
    if (!file.rename(destination)) {
        // The result stays in its package, and the record keeps pointing at it there.
        qWarning().noquote()
            << QStringLiteral("Could not move %1 to %2: %3").arg(source, destination, file.errorString());
        return;
    }
    if (audio)
        item->pathToSavedAudioFile = destination;
    else
        item->pathToSavedFile = destination;

    if (item->totalExpectedBytes.load() == -1)
        item->totalExpectedBytes = fileSize(destination);
    removePackageFolder(*item);

    if (item->filter == QLatin1String("video") && item->youtubeDashVideo()) {
        item->pathToFileDashVideo.clear();
        item->pathToFileDashSound.clear();
        item->savedSize = fileSize(item->pathToSavedFile);
    } else if (audio) {
        item->pathToFileDashAudio.clear();
        item->savedSize = fileSize(item->pathToSavedAudioFile);
    }
}

// ------------------------------------------------------------------------------------------------ progress

void DownloadEngine::incrementOfProgressInFinderForItem(const std::shared_ptr<DownloadItem>& item)
{
    if (!isMainThread()) {
        dispatchToMain(this, [this, item] { incrementOfProgressInFinderForItem(item); });
        return;
    }
    if (!item)
        return;
    const int state = item->currentState.load();
    // A finished record's marker was removed with its last write; a late progress report must not bring
    // it back on a package that outlives the record (a result that could not be moved out).
    if (state == DownloadItemStateCompleted)
        return;
    // Written after every saved buffer this would be thousands of attribute writes a second on the main
    // thread, each of which can wait for the file system's journal while the downloads fill the disk; a file
    // manager shows no finer steps than a few a second. A change of state is written at once.
    MarkerWrite& last = m_folderMarkerWrites[item.get()];
    if (last.state == state && last.clock.isValid() && last.clock.elapsed() < kFolderMarkerIntervalMs)
        return;
    last.state = state;
    last.clock.start();
    const QString package = item->pathToPackageOfDownload;
    if (package.isEmpty() || !QFileInfo(package).isDir())
        return;

    double fraction = 0.0;
    if (state == DownloadItemStateConvertingVideo || state == DownloadItemStateConvertingAudio) {
        fraction = item->percentOfConvert.load() / 100.0;
    } else {
        double done = double(item->partReceivedBytes.load()) + double(item->receivedBytes.load());
        double total = double(item->totalExpectedBytes.load());
        if (item->youtubeDashVideo()) {
            done += double(item->partReceivedBytesOfSound.load()) + double(item->receivedBytesOfSound.load());
            total += double(item->totalExpectedBytesOfSound.load());
        }
        // Without a known size there is no fraction to show.
        if (total <= 0.0)
            return;
        fraction = done / total;
    }
    if (!FolderProgressMarker::setFraction(package, fraction))
        qWarning().noquote() << "Progress marker could not be written on" << package;
}

void DownloadEngine::removeOfProgressInFinderForItem(const std::shared_ptr<DownloadItem>& item)
{
    if (!isMainThread()) {
        dispatchToMain(this, [this, item] { removeOfProgressInFinderForItem(item); });
        return;
    }
    if (!item)
        return;
    m_folderMarkerWrites.remove(item.get());
    QString dataFile;
    if (item->youtubeDashVideo() || item->youtubeSegmentedDashVideo())
        dataFile = item->pathToFileDashVideo;
    else if (item->youtubeDashSound())
        dataFile = item->urlSoundItem.isEmpty() ? item->pathToFileDashAudio : item->pathToFileDashSound;
    else
        dataFile = item->pathToSavedFile;
    // The marker lives on the package folder; the data file is cleared as well so no stale marker survives
    // on either.
    for (const QString& path : { dataFile, item->pathToPackageOfDownload }) {
        if (!path.isEmpty() && somethingExistsAt(path) && !FolderProgressMarker::remove(path))
            qWarning().noquote() << "Progress marker could not be removed from" << path;
    }
}

DownloadEngine::DownloadEngine(QObject* parent)
    : QObject(parent)
{
    m_progressRefreshTimer.setSingleShot(true);
    QObject::connect(&m_progressRefreshTimer, &QTimer::timeout, this, [this] { refreshProgressAllDownloads(); });
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Whoever changed the record (saving, the converter, the link refresh, a finished suspension), the sums move
    // and the toolbar is refreshed; the refresh is coalesced, so a burst of notices costs one.
    const auto recordChanged = [this](const Notification& note) {
        if (const auto item = note.objectAs<DownloadItem>())
            m_overallProgress.update(item);
        else
            m_overallProgressNeedsRecount = true;
        incrementOfProgressAllDownloads();
    };
    center.addObserver(this, Notifications::UpdateDataForItemInDownloadList, nullptr, recordChanged);
    center.addObserver(this, Notifications::ChangeDataForDownloadItem, nullptr, recordChanged);
    const auto listChanged = [this](const Notification&) { m_overallProgressNeedsRecount = true; };
    center.addObserver(this, Notifications::ReloadTheTableDownloadsList, nullptr, listChanged);
    center.addObserver(this, Notifications::DownloadsListWasCleared, nullptr, listChanged);
}

DownloadEngine::~DownloadEngine()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

void DownloadEngine::incrementOfProgressAllDownloads()
{
    if (!isMainThread()) {
        dispatchToMain(this, [this] { incrementOfProgressAllDownloads(); });
        return;
    }
    if (m_progressRefreshTimer.isActive())
        return;
    const qint64 since = m_sinceProgressRefresh.isValid() ? m_sinceProgressRefresh.elapsed() : kProgressRefreshMs;
    m_progressRefreshTimer.start(int(std::max<qint64>(0, kProgressRefreshMs - since)));
}

void DownloadEngine::refreshProgressAllDownloads()
{
    m_progressRefreshTimer.stop();
    m_sinceProgressRefresh.restart();
    ApplicationServices* services = ApplicationServices::instance();
    if (!services)
        return;
    // A state change that no notice named (the callers change records and then ask for a refresh) is
    // caught by a recount whenever the list changed, and the session's end is decided by the list itself.
    if (m_overallProgressNeedsRecount) {
        m_overallProgress.recount(services->downloads());
        m_overallProgressNeedsRecount = false;
    }

    if (services->currentlyNumberOfActive() < 1) {
        totalBytesOfCurrentDownload = 0;
        receivedBytesOfCurrentDownload = 0;
        // The session ends: only once, not at every refresh of an idle window.
        if (m_sessionShown || !m_overallProgress.isEmpty()) {
            for (const auto& item : std::as_const(services->downloads())) {
                if (item)
                    item->currentDownloadSession = false;
            }
            m_overallProgress.clear();
            m_overallProgressNeedsRecount = true;
            m_sessionShown = false;
        }
        if (progressDisplay) {
            progressDisplay->setDownloadsButtonProgress(-1.0);
            progressDisplay->progressAllDownloadsDoHidden(true);
        }
        return;
    }

    m_sessionShown = true;
    const qint64 expected = m_overallProgress.expected();
    const qint64 done = m_overallProgress.done();
    totalBytesOfCurrentDownload = expected;
    receivedBytesOfCurrentDownload = done;
    if (progressDisplay) {
        const double fraction = expected > 0 ? std::clamp(double(done) / double(expected), 0.0, 1.0) : 0.0;
        progressDisplay->setDownloadsButtonProgress(fraction);
        progressDisplay->setProgressAllDownloads(0.0, double(expected), double(std::min(done, expected)));
        progressDisplay->progressAllDownloadsDoHidden(false);
    }
}

void DownloadEngine::incrementOfProgressViewOfLoading(qint64 received, qint64 expected)
{
    if (!isMainThread()) {
        dispatchToMain(this, [this, received, expected] { incrementOfProgressViewOfLoading(received, expected); });
        return;
    }
    const std::optional<double> share = Utility::loadingPercent(received, expected);
    if (!share)
        return;
    const double percent = *share;
    loadingProgressPercent = percent;
    if (!progressDisplay)
        return;
    progressDisplay->setProgressViewOfLoadingPercent(percent);
    if (percent >= 100.0)
        progressDisplay->progressViewOfLoadingDoHidden(true);
}

// ------------------------------------------------------------------------------------------------ reveal

int DownloadEngine::showInFinderDownloadItem(const std::shared_ptr<ModelNode>& node)
{
    QString path;
    if (const auto page = std::dynamic_pointer_cast<DownloadRootItem>(node)) {
        path = page->loadingFolderPath;
    } else if (const auto item = std::dynamic_pointer_cast<DownloadItem>(node)) {
        if (item->currentState.load() == DownloadItemStateCompleted) {
            const bool webmVideo
                = item->resourceType == QLatin1String("webm") && item->mimeType.startsWith(QLatin1String("video"));
            const bool audio
                = item->mimeType.startsWith(QLatin1String("audio")) || Utility::isSupportedAudio(item->resourceType);
            path = !webmVideo && audio ? item->pathToSavedAudioFile : item->pathToSavedFile;
        } else {
            path = item->pathToPackageOfDownload;
        }
    }
    if (!path.isEmpty() && FileRevealer::reveal(path))
        return 0;

    Alerts::Request request;
    request.style = Alerts::Critical;
    request.message = Localizer::localizedStringForKey(QStringLiteral("alertNotExistInFinderMessage"));
    request.informativeText = Localizer::localizedStringForKey(QStringLiteral("alertNotExistInFinderInfo"));
    request.buttons = { Localizer::yesButtonTitle(), Localizer::noButtonTitle() };
    return Alerts::instance().run(request).button;
}

} // namespace rw

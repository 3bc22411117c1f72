#include "app/AppDelegate.h"

#include "app/DBusUserNotifier.h"
#include "app/DownloadsListAutosave.h"
#include "engine/DownloadEngine.h"
#include "model/DownloadPackage.h"
#include "model/DownloadRootItem.h"
#include "model/ListOfProcessedURLs.h"
#include "model/Localizer.h"
#include "model/NotificationNames.h"
#include "model/PackageClaims.h"
#include "model/RWUserDefaults.h"
#include "model/UnfinishedDownloads.h"
#include "model/Utility.h"
#include "platform/Alerts.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rw {

namespace {

const QString kJournalFileName = QStringLiteral("ffmpegout.log");
const QString kStoredPackageTokenKey = QStringLiteral("PackageToken");

// Versions before packages were marked resumed any package in the downloads folder. A package of such a list that
// holds a record's bytes becomes the record's own again, marked and its token kept, so it goes on resuming: a real
// "*.rw" folder (no symbolic link) inside the downloads folder that no other record of the list able to own a package
// names. A record that waits to start (0, 2) names only a predicted path and a finished one (9) a removed package:
// neither adopts, and neither keeps the record that holds the bytes from adopting them. Anything else stays refused.
void adoptUnmarkedPackages(const QList<DownloadItemPtr>& items, QList<QVariantMap>& forms)
{
    PackageClaims claims;
    claims.rebuild(items);
    const QString downloadsFolder = RWUserDefaults::pathToDownloadsFolder();
    for (qsizetype i = 0; i < items.size(); ++i) {
        DownloadItem* item = items.at(i).get();
        if (!item || !item->packageToken.isEmpty() || item->pathToPackageOfDownload.isEmpty()
            || !PackageClaims::canOwnPackage(*item))
            continue;
        const QString package = item->pathToPackageOfDownload;
        if (claims.ownedByAnother(package, *item) || !DownloadPackage::isPackageFolder(package)
            || !Utility::isPathInside(package, downloadsFolder) || DownloadPackage::tokenOf(package))
            continue;
        const std::optional<QString> token = DownloadPackage::mark(package);
        if (!token) {
            qWarning().noquote() << "The package" << package << "of an earlier list could not be marked";
            continue;
        }
        item->setPackage(package, *token);
        if (i < forms.size())
            forms[i].insert(kStoredPackageTokenKey, *token);
        qInfo().noquote() << "Adopted the package" << package << "of a list stored before packages were marked";
    }
}
const QString kDefaultNoticeAction = QStringLiteral("default");
const QString kApplicationName = QStringLiteral("Reelwright");

AppDelegate* g_instance = nullptr;

bool stateIsOneOf(const DownloadItemPtr& item, std::initializer_list<int> states)
{
    if (!item)
        return false;
    const int state = item->currentState;
    for (int candidate : states) {
        if (state == candidate)
            return true;
    }
    return false;
}

// The size of a regular file at path, or nothing when there is none.
std::optional<qint64> sizeOfStreamFile(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    return info.size();
}

// The file the record's main stream is written to while it downloads. A saved-file path counts only while it
// still points into the package: a finished record's path names the moved result, not a partial stream.
std::optional<qint64> sizeOfMainStream(const DownloadItem& item)
{
    QStringList candidates { item.pathToFileDashVideo };
    // A sound record downloaded on its own writes its one stream there; a DASH video uses it for its sound.
    if (!item.youtubeDashVideo())
        candidates << item.pathToFileDashSound;
    candidates << item.pathToFileDashAudio;
    for (const QString& inPackage : { item.pathToSavedAudioFile, item.pathToSavedFile }) {
        if (Utility::isPathInside(inPackage, item.pathToPackageOfDownload))
            candidates << inPackage;
    }
    for (const QString& candidate : candidates) {
        if (std::optional<qint64> size = sizeOfStreamFile(candidate))
            return size;
    }
    return std::nullopt;
}

QList<std::shared_ptr<OperationQueue>> savingQueuesOf(const DownloadItem& item)
{
    QList<std::shared_ptr<OperationQueue>> queues;
    for (const auto& queue : { item.queueOfSavingResource, item.queueOfSavingSound, item.queueOfSavingAudio,
             item.queueOfSavingVideoSegments, item.queueOfSavingSoundSegments, item.queueOfSavingAudioSegments }) {
        if (queue)
            queues.append(queue);
    }
    return queues;
}

bool enforcedLinkExpirationIsOn()
{
    UserDefaults& store = RWUserDefaults::store();
    return store.contains(AppDelegate::kEnforcedLinkExpirationKey)
        && store.boolValue(AppDelegate::kEnforcedLinkExpirationKey);
}

} // namespace

AppDelegate::AppDelegate(QObject* parent)
    : QObject(parent)
    , processedPages(&ListOfProcessedURLs::sharedInstance())
{
    if (g_instance)
        qWarning("AppDelegate: a second delegate replaces the first as the process-wide one");
    g_instance = this;
    ApplicationServices::install(this);
    m_autosave = std::make_unique<DownloadsListAutosave>(*this);
}

AppDelegate::~AppDelegate()
{
    // The autosave ends before the lists it watches go.
    m_autosave.reset();
    if (g_instance == this)
        g_instance = nullptr;
    if (ApplicationServices::instance() == this)
        ApplicationServices::install(nullptr);
}

void AppDelegate::registerConverterTask(QProcess* process)
{
    if (process && !tasksExtractions.contains(process))
        tasksExtractions.append(process);
}

void AppDelegate::unregisterConverterTask(QProcess* process)
{
    tasksExtractions.removeAll(process);
}

AppDelegate* AppDelegate::instance()
{
    return g_instance;
}

// --- counting ---

quint64 AppDelegate::currentlyNumberOfActive() const
{
    quint64 count = 0;
    for (const DownloadItemPtr& item : downloadsList) {
        if (stateIsOneOf(item,
                { DownloadItemStateDownloading, DownloadItemStateConvertingVideo, DownloadItemStateConvertingAudio }))
            ++count;
    }
    return count;
}

quint64 AppDelegate::currentlyNumberOfSuspended() const
{
    quint64 count = 0;
    for (const DownloadItemPtr& item : downloadsList) {
        if (stateIsOneOf(item, { DownloadItemStateSuspended, DownloadItemStateConversionInterrupted }))
            ++count;
    }
    return count;
}

bool AppDelegate::haveSavedItems() const
{
    return std::any_of(downloadsList.cbegin(), downloadsList.cend(),
        [](const DownloadItemPtr& item) { return stateIsOneOf(item, { DownloadItemStateCompleted }); });
}

bool AppDelegate::haveItemsQueuedOrSuspended() const
{
    return std::any_of(downloadsList.cbegin(), downloadsList.cend(), [](const DownloadItemPtr& item) {
        return stateIsOneOf(
            item, { DownloadItemStateQueued, DownloadItemStateQueuedForResume, DownloadItemStateSuspended });
    });
}

// --- persistence ---

AppDelegate::StoredRecords AppDelegate::readStoredDownloadsList()
{
    StoredRecords records;
    const std::optional<QVariantList> stored = RWUserDefaults::downloadsList();
    if (!stored)
        return records;
    records.items.reserve(stored->size());
    records.storedForms.reserve(stored->size());
    for (const QVariant& entry : *stored) {
        if (entry.typeId() != QMetaType::QVariantMap) {
            qWarning("A stored download that is not a record was skipped");
            continue;
        }
        QVariantMap form = entry.toMap();
        DownloadItemPtr item = DownloadItem::itemFromDictionaryRepresentation(form);
        if (!item)
            continue;
        if (isActiveDownloadState(item->currentState))
            records.resuming = true;
        records.items.append(std::move(item));
        records.storedForms.append(std::move(form));
    }
    adoptUnmarkedPackages(records.items, records.storedForms);
    return records;
}

bool AppDelegate::createDownloadsListAfterLaunch()
{
    if (!loadsDownloadsListInBackground) {
        StoredRecords records = readStoredDownloadsList();
        m_autosave->adoptStoredForms(records.items, records.storedForms);
        downloadsList.append(records.items);
        return records.resuming;
    }
    auto promise = std::make_shared<std::promise<StoredRecords>>();
    m_storedList = promise->get_future();
    const QPointer<AppDelegate> guard(this);
    dispatchToBackground([promise, guard] {
        promise->set_value(readStoredDownloadsList());
        dispatchToMain([guard] {
            if (guard)
                guard->ensureDownloadsListLoaded();
        });
    });
    return false;
}

void AppDelegate::ensureDownloadsListLoaded()
{
    if (!m_storedList.valid())
        return;
    StoredRecords records = m_storedList.get(); // waits for a list still being read
    qInfo("The stored downloads list was read: %lld records", qlonglong(records.items.size()));
    m_autosave->adoptStoredForms(records.items, records.storedForms);
    downloadsList.append(records.items);
    m_recordsToRestore = std::move(records.items);
    resumingStateOfDownloads = records.resuming;
    NotificationCenter::defaultCenter().post(Notifications::ReloadTheTableDownloadsList);
    if (m_restoreWaitsForList) {
        m_restoreWaitsForList = false;
        // Quitting stores the records as they were read, so the next launch asks about them again.
        if (!m_terminationSaved)
            restoreDownloadsAtLaunch();
        reportLaunchFinishedWhenReady();
    }
}

void AppDelegate::updateDownloadsListInUserDefaults()
{
    ensureDownloadsListLoaded();
    // Only a snapshot here, from the kept forms of the records that did not change; the store's worker
    // writes it.
    m_autosave->storeNow();
}

void AppDelegate::appendSavedItemInUserDefaults(const DownloadItemPtr& item)
{
    if (!item)
        return;
    ensureDownloadsListLoaded();
    // A record of the list is stored already: appended, it would be there twice, the earlier copy with its state
    // from before it finished, and a crash before the next store would bring both back. It is stored in its place.
    if (downloadsList.contains(item)) {
        m_autosave->storeNow();
        return;
    }
    QVariantMap record = m_autosave->storedFormOf(item);
    if (record.isEmpty())
        return;
    // The stored list is already in stored form: only the new record is, not the whole list again.
    QVariantList records = RWUserDefaults::downloadsList().value_or(QVariantList());
    records.append(std::move(record));
    RWUserDefaults::store().setStoredFormValue(RWUserDefaults::kDownloadsListKey, std::move(records));
}

void AppDelegate::serializeDownloadsListInUserDefaults()
{
    // Quitting: no converter child outlives the application or keeps this thread waiting on it.
    DownloadEngine::stopAllConverterChildren();
    // This store is the last: the autosave stores nothing after it, and the store's own synchronize() waits
    // for a write still on its worker and leaves it no chance to put an older list back.
    m_autosave->stop();
    ensureDownloadsListLoaded();
    QVariantList records;
    for (const DownloadItemPtr& item : std::as_const(downloadsList)) {
        if (!item)
            continue;
        if (item->currentState == DownloadItemStateDownloading) {
            if (!item->rtmpInfo.isEmpty()) {
                item->needResumeDownload = true;
            } else {
                // The handles go with the cancellation, so they are kept here to wait for the writes in flight:
                // the resume offset must be what really reached the disk.
                const QList<std::shared_ptr<OperationQueue>> queues = savingQueuesOf(*item);
                cancelOfConnectionAndSavingForItem(item);
                for (const auto& queue : queues)
                    queue->cancelAllOperations();
                for (const auto& queue : queues)
                    queue->waitUntilAllOperationsAreFinished();
            }
            // Received counts include data still buffered or queued and now dropped; the files do not.
            if (std::optional<qint64> saved = sizeOfMainStream(*item))
                item->partReceivedBytes = *saved;
            item->receivedBytes = 0;
            if (item->youtubeDashVideo()) {
                if (std::optional<qint64> saved = sizeOfStreamFile(item->pathToFileDashSound))
                    item->partReceivedBytesOfSound = *saved;
            }
            item->receivedBytesOfSound = 0;
        }
        terminateTaskForDownloadItem(item);
        enforcedExpirationForItem(item);
        QVariantMap record = item->dictionaryRepresentation();
        if (!record.isEmpty())
            records.append(std::move(record));
    }
    RWUserDefaults::setDownloadsList(records.isEmpty() ? std::nullopt : std::optional<QVariantList>(records));

    UserDefaults& store = RWUserDefaults::store();
    if (store.contains(kEnforcedLinkExpirationKey)) {
        store.remove(kEnforcedLinkExpirationKey);
        store.synchronize();
    }
}

void AppDelegate::enforcedExpirationForItem(const DownloadItemPtr& item)
{
    if (!item || !enforcedLinkExpirationIsOn() || !item->youtubeDirectLinkVideo()
        || item->currentState == DownloadItemStateCompleted)
        return;

    static const QRegularExpression expirePattern(QStringLiteral("[?&]expire=(\\d*)&"));
    QString address = item->resourceUrl;
    QList<QRegularExpressionMatch> matches;
    QRegularExpressionMatchIterator it = expirePattern.globalMatch(address);
    while (it.hasNext())
        matches.append(it.next());
    // From the back, so earlier positions stay valid as lengths change.
    for (auto match = matches.crbegin(); match != matches.crend(); ++match) {
        bool readable = false;
        const quint64 expiry = match->captured(1).toULongLong(&readable);
        if (!readable)
            continue;
        const quint64 earlier = expiry > kEnforcedExpirationShift ? expiry - kEnforcedExpirationShift : 0;
        address.replace(match->capturedStart(1), match->capturedLength(1), QString::number(earlier));
    }
    item->resourceUrl = address;
}

// --- clearing ---

QList<AppDelegate::ClearAction> AppDelegate::clearDialogActions() const
{
    QList<ClearAction> actions { ClearAction::ClearAll, ClearAction::Cancel };
    const bool queuedOrSuspended = haveItemsQueuedOrSuspended();
    if (haveSavedItems() && (currentlyNumberOfActive() > 0 || queuedOrSuspended))
        actions.append(ClearAction::ClearSaved);
    if (queuedOrSuspended)
        actions.append(ClearAction::ClearQueued);
    return actions;
}

int AppDelegate::showAlertChoosingOnClearingOfDownloads()
{
    const QList<ClearAction> actions = clearDialogActions();
    Alerts::Request request;
    request.style = Alerts::Warning;
    for (ClearAction action : actions) {
        switch (action) {
        case ClearAction::ClearAll:
            request.buttons << Localizer::localizedStringForKey(QStringLiteral("btnTitleClearAll"));
            break;
        case ClearAction::Cancel:
            request.buttons << Localizer::cancelButtonTitle();
            break;
        case ClearAction::ClearSaved:
            request.buttons << Localizer::localizedStringForKey(QStringLiteral("btnTitleClearSaved"));
            break;
        case ClearAction::ClearQueued:
            request.buttons << Localizer::localizedStringForKey(QStringLiteral("btnTitleClearQueued"));
            break;
        }
    }
    request.message = Localizer::localizedStringForKey(QStringLiteral("alertClearDownloadsMessage"));
    const quint64 active = currentlyNumberOfActive();
    request.informativeText = active > 0 ? Localizer::formattedStringForKey(
                                  QStringLiteral("alertClearDownloadsFewActiveInfo"), { QString::number(active) })
                                         : Localizer::localizedStringForKey(QStringLiteral("alertClearDownloadsInfo"));
    // Clear All resets every record, which deletes the packages of unfinished ones with their data: say so,
    // and let Return cancel.
    if (const UnfinishedData data = unfinishedDataIn(downloadsList); data.downloads > 0) {
        request.informativeText += QLatin1Char(' ')
            + Localizer::formattedStringForKey(QStringLiteral("alertClearDownloadsDeletesInfo"),
                { QString::number(data.downloads), stringFromSize(data.bytes) });
        request.defaultButton = int(actions.indexOf(ClearAction::Cancel));
    }

    const int code = Alerts::instance().run(request).button;
    // The answer is matched by position: translated titles may coincide or change.
    const qsizetype index = qsizetype(code) - Alerts::FirstButton;
    const ClearAction chosen = index >= 0 && index < actions.size() ? actions.at(index) : ClearAction::Cancel;
    switch (chosen) {
    case ClearAction::ClearAll:
        clearAllDownloads();
        break;
    case ClearAction::ClearSaved:
        clearSavedDownloads();
        break;
    case ClearAction::ClearQueued:
        clearQueuedDownloads();
        break;
    case ClearAction::Cancel:
        clickedCancelButton();
        break;
    }
    return code;
}

void AppDelegate::clearAllDownloads()
{
    ensureDownloadsListLoaded();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const QList<DownloadItemPtr> records = downloadsList;
    for (const DownloadItemPtr& item : records) {
        if (!item)
            continue;
        cancelOfConnectionAndSavingForItem(item);
        terminateTaskForDownloadItem(item);
        item->restoreInactiveState();
        center.post(Notifications::ChangeDataForDownloadItem, item);
    }
    downloadsList.clear();
    center.post(Notifications::ReloadTheTableDownloadsList);
    if (incrementOfProgressAllDownloads)
        incrementOfProgressAllDownloads();
    RWUserDefaults::setDownloadsList(std::nullopt);
}

void AppDelegate::clearSavedDownloads()
{
    ensureDownloadsListLoaded();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    for (qsizetype i = downloadsList.size() - 1; i >= 0; --i) {
        const DownloadItemPtr item = downloadsList.at(i);
        if (!stateIsOneOf(item, { DownloadItemStateCompleted }))
            continue;
        item->restoreInactiveState();
        center.post(Notifications::ChangeDataForDownloadItem, item);
        downloadsList.removeAt(i);
    }
    center.post(Notifications::ReloadTheTableDownloadsList);
    updateDownloadsListInUserDefaults();
}

void AppDelegate::clearQueuedDownloads()
{
    ensureDownloadsListLoaded();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    for (qsizetype i = downloadsList.size() - 1; i >= 0; --i) {
        const DownloadItemPtr item = downloadsList.at(i);
        if (!stateIsOneOf(
                item, { DownloadItemStateQueued, DownloadItemStateQueuedForResume, DownloadItemStateSuspended }))
            continue;
        item->currentState = DownloadItemStateNotStarted;
        center.post(Notifications::ChangeDataForDownloadItem, item);
        downloadsList.removeAt(i);
    }
    center.post(Notifications::ReloadTheTableDownloadsList);
    updateDownloadsListInUserDefaults();
}

// --- stopping ---

void AppDelegate::cancelOfConnectionAndSavingForItem(const DownloadItemPtr& item)
{
    if (!item || !item->rtmpInfo.isEmpty()
        || stateIsOneOf(item, { DownloadItemStateNotStarted, DownloadItemStateCompleted, DownloadItemStateQueued }))
        return;
    item->cancelingAnyConnections();
    item->stoppingSavingOperation();
}

void AppDelegate::terminateTaskForDownloadItem(const DownloadItemPtr& item)
{
    if (!item)
        return;
    const qint64 identifier = item->taskIdentifier;
    for (qsizetype i = 0; i < tasksExtractions.size(); ++i) {
        QProcess* task = tasksExtractions.at(i);
        // A child that already finished has process id 0, so it never matches a record without one.
        if (!task || task->processId() != identifier || identifier == 0)
            continue;
        if (task->state() == QProcess::Running)
            task->terminate();
        tasksExtractions.removeAt(i);
        item->taskIdentifier = 0;
        return;
    }
}

void AppDelegate::interruptOfProcessingPlaylistOrLinkForRoot(const std::shared_ptr<DownloadRootItem>& page)
{
    if (!page)
        return;
    // The queue fields belong to the main thread, so the handles are taken here and only the cancelling,
    // which may wait on a busy queue's lock, goes to the background.
    const int state = page->stateProcessingPlaylist;
    std::shared_ptr<OperationQueue> playlistQueue;
    std::shared_ptr<OperationQueue> linksQueue;
    if (page->queueReceivePlaylist && state == PlaylistProcessingRequested)
        playlistQueue = std::exchange(page->queueReceivePlaylist, nullptr);
    if (page->queueReceiveLinks
        && (state == PlaylistProcessingReceivingLinks || state == PlaylistProcessingEmbeddedPlayer))
        linksQueue = std::exchange(page->queueReceiveLinks, nullptr);

    dispatchToBackground([page, playlistQueue, linksQueue]() {
        if (playlistQueue)
            playlistQueue->cancelAllOperations();
        if (linksQueue)
            linksQueue->cancelAllOperations();
        dispatchToMain([page]() {
            page->stateProcessingPlaylist = PlaylistProcessingIdle;
            NotificationCenter::defaultCenter().post(Notifications::ReloadTableInAdvancedMode);
        });
    });
}

// --- converter journal ---

void AppDelegate::createFileOfJournaling()
{
    const QString folder = Paths::applicationSupportFolder();
    if (!QFileInfo::exists(folder)) {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(folder.toStdString()), error);
        if (error)
            qWarning().noquote()
                << QStringLiteral("Directory not created: %1").arg(QString::fromStdString(error.message()));
    }

    pathToLogFile = folder + QLatin1Char('/') + kJournalFileName;
    const QByteArray native = QFile::encodeName(pathToLogFile);

    struct stat info;
    const bool exists = ::lstat(native.constData(), &info) == 0;
    if (exists && info.st_size < kJournalSizeLimit)
        return;
    // Removed and made anew rather than truncated: truncating through a link would empty whatever it points at.
    if (exists)
        ::unlink(native.constData());
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int code = errno;
        qWarning().noquote() << QStringLiteral("File of journaling not created. Error with code: %1 - %2")
                                    .arg(code)
                                    .arg(QString::fromLocal8Bit(std::strerror(code)));
        return;
    }
    ::close(fd);
}

// --- notices ---

void AppDelegate::setUserNotifier(std::shared_ptr<UserNotifier> notifier)
{
    m_notifier = std::move(notifier);
    if (!m_notifier)
        return;
    QPointer<AppDelegate> guard(this);
    m_notifier->actionInvoked = [guard](quint32 id, const QString& actionKey) {
        if (guard)
            guard->didActivateNotification(id, actionKey);
    };
    m_notifier->noticeClosed = [guard](quint32 id) {
        if (guard)
            guard->forgetNotice(id);
    };
}

UserNotifier& AppDelegate::userNotifier()
{
    if (!m_notifier)
        setUserNotifier(std::make_shared<DBusUserNotifier>());
    return *m_notifier;
}

void AppDelegate::forgetNotice(quint32 id)
{
    m_noticePaths.remove(id);
}

void AppDelegate::deliverNoticeWithInfo(const QVariantMap& info)
{
    UserNotifier::Notice notice;
    notice.appName = kApplicationName;
    notice.summary = kApplicationName;
    // The body is markup for the notification service: a title holding "<" or "&" must stay text.
    notice.body = info.value(kNoticeTextKey).toString().toHtmlEscaped();
    notice.actions
        = { kDefaultNoticeAction, Localizer::localizedStringForKey(QStringLiteral("noticeActionShowInFolder")) };
    const QString path = info.value(kNoticePathKey).toString();
    QPointer<AppDelegate> guard(this);
    userNotifier().notify(notice, [guard, path](quint32 id) {
        if (guard)
            guard->m_noticePaths.insert(id, path);
    });
}

void AppDelegate::didActivateNotification(quint32 id, const QString& actionKey)
{
    // Every client of the service hears every click; only our own notices count.
    if (actionKey != kDefaultNoticeAction || !m_noticePaths.contains(id))
        return;
    const QString path = m_noticePaths.take(id);

    QPointer<AppDelegate> guard(this);
    auto showMissingFileAlert = [guard]() {
        if (!guard)
            return;
        Alerts::Request request;
        request.style = Alerts::Critical;
        request.buttons = { Localizer::okButtonTitle() };
        request.message = Localizer::localizedStringForKey(QStringLiteral("alertNotExistInFinderMessage"));
        request.informativeText = Localizer::localizedStringForKey(QStringLiteral("alertFileNotExistInfo"));
        Alerts::instance().run(request);
    };
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        showMissingFileAlert();
        return;
    }
    userNotifier().revealFile(path, showMissingFileAlert);
}

// --- alerts ---

int AppDelegate::showAlertConfirmation(
    const QString& message, const QString& info, const QString& suppressionTitle, const QString& suppressionKey)
{
    Alerts::Request request;
    request.style = Alerts::Warning;
    request.message = message;
    request.informativeText = info;
    request.buttons = { Localizer::yesButtonTitle(), Localizer::noButtonTitle() };
    request.suppressionKey = suppressionKey;
    request.suppressionTitle = suppressionTitle;
    const Alerts::Answer answer = Alerts::instance().run(request);
    if (!suppressionKey.isEmpty())
        RWUserDefaults::setOptionDontAskAgain(answer.suppressed, suppressionKey);
    return answer.button;
}

int AppDelegate::showAlertConfirmation(const QString& message, const QString& info)
{
    Alerts::Request request;
    request.style = Alerts::Warning;
    request.message = message;
    request.informativeText = info;
    request.buttons = { Localizer::yesButtonTitle(), Localizer::noButtonTitle() };
    return Alerts::instance().run(request).button;
}

void AppDelegate::showAlertAboutError(const QString& message, const QString& info)
{
    Utility::showWarningAlert(message, info);
}

// --- size text ---

QString AppDelegate::stringFromSize(qint64 bytes) const
{
    if (bytes < 0)
        return Localizer::localizedStringForKey(QStringLiteral("notAvailable"));
    return sizeFormater.stringFromByteCount(bytes);
}

} // namespace rw

/*
 * Resumes downloads that are suspended or stopped by an error, either from a menu command or from
 * a package folder opened from outside; it also clears the browsing history and opens a page
 * picked from the History menu. Every resume goes through resumeOrQueueForResume, which starts the
 * record on the engine when a slot is free and otherwise marks it queued for resume. Each changed
 * record is then posted as changed so its row updates. Opened folders are matched to records
 * through the list's package claims, and history clicks are routed through the window's link
 * router according to the view now shown.
 */
#include "app/AppDelegate.h"

#include "engine/DownloadEngine.h"
#include "extraction/LinkSearchPorts.h"
#include "model/DownloadItem.h"
#include "model/Localizer.h"
#include "model/NotificationNames.h"
#include "model/PackageClaims.h"
#include "model/RWUserDefaults.h"
#include "model/Utility.h"
#include "platform/Alerts.h"
#include "platform/NotificationCenter.h"
#include "window/LinkRouter.h"
#include "window/MainWindowController.h"

#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QtDebug>

#include <algorithm>

namespace rw {

namespace {

// Package folders end in this suffix. doOpenFiles skips any path that lacks it once its trailing
// slashes are removed.
const QString kPackageExtension = QStringLiteral(".rw");

QString comparablePath(const QString& path)
{
    // An empty path gives an empty result, so it never names a package.
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    // Links, "..", "." and trailing slashes all name the same folder; a folder that is gone is compared by its
    // cleaned absolute path.
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist. For example, a missing
    // "/a/b/../c.rw/" is compared as "/a/c.rw".
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// A null item matches no state, so callers may pass list entries without checking them first.
bool hasState(const DownloadItemPtr& item, std::initializer_list<int> states)
{
    if (!item)
        return false;
    const int state = item->currentState;
    return std::find(states.begin(), states.end(), state) != states.end();
}

// Observers of ChangeDataForDownloadItem receive the record itself and refresh what they show of
// it.
void postChanged(const DownloadItemPtr& item)
{
    NotificationCenter::defaultCenter().post(Notifications::ChangeDataForDownloadItem, item);
}

} // namespace

// Counts the same records that menuStartDownloads acts on; null entries are not counted.
qsizetype AppDelegate::numberOfResumable() const
{
    return std::count_if(downloadsList.cbegin(), downloadsList.cend(), [](const DownloadItemPtr& item) {
        return hasState(item, { DownloadItemStateSuspended, DownloadItemStateStoppedByError });
    });
}

void AppDelegate::resumeOrQueueForResume(const DownloadItemPtr& item)
{
    // With no engine attached, or with active downloads already at MaxActiveDownloads, nothing
    // starts now: the record waits as QueuedForResume.
    if (m_engine && currentlyNumberOfActive() < DownloadEngine::MaxActiveDownloads)
        m_engine->resumeDownloadForItem(item);
    else
        item->currentState = DownloadItemStateQueuedForResume;
}

void AppDelegate::menuStartDownloads()
{
    // Oldest first, over a copy: a resumed record moves to the top of the list.
    const QList<DownloadItemPtr> records = downloadsList;
    // The list is newest first, so walking it backwards resumes the oldest first and they take the
    // free slots in that order.
    for (qsizetype i = records.size() - 1; i >= 0; --i) {
        const DownloadItemPtr& item = records.at(i);
        if (!hasState(item, { DownloadItemStateSuspended, DownloadItemStateStoppedByError }))
            continue;
        resumeOrQueueForResume(item);
        postChanged(item);
    }
}

void AppDelegate::doOpenFiles(const QStringList& paths)
{
    for (const QString& path : paths) {
        QString folder = path;
        // Removes trailing slashes so "/x/y.rw//" becomes "/x/y.rw"; the size check keeps a lone
        // "/" intact.
        while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        if (!folder.endsWith(kPackageExtension))
            continue;
        // The folder as opened, and as it is reached without links.
        DownloadItemPtr match;
        const PackageClaims& claims = downloadsList.claims();
        // Looks up the path as opened first, then its link-free form. The first suspended record
        // found wins, and records in any other state are passed over.
        for (const QString& path : { folder, comparablePath(folder) }) {
            for (const DownloadItemPtr& item : claims.recordsNaming(path)) {
                if (!match && hasState(item, { DownloadItemStateSuspended }))
                    match = item;
            }
        }
        // Each folder that matches nothing gets its own warning, and the remaining paths are still
        // handled.
        if (!match) {
            qInfo().noquote() << "The opened folder belongs to no suspended download:" << folder;
            Utility::showWarningAlert(Localizer::localizedStringForKey(QStringLiteral("alertPackageNotFoundMessage")),
                Localizer::localizedStringForKey(QStringLiteral("alertPackageNotFoundInfo")));
            continue;
        }
        qInfo().noquote() << "Resuming the download of the opened folder" << folder;
        resumeOrQueueForResume(match);
        postChanged(match);
    }
}

void AppDelegate::menuClearHistory()
{
    const int answer
        = showAlertConfirmation(Localizer::localizedStringForKey(QStringLiteral("alertClearHistoryMessage")),
            Localizer::localizedStringForKey(QStringLiteral("alertClearHistoryInfo")));
    // Only the first button clears anything; any other answer leaves the history as it was.
    if (answer != Alerts::FirstButton)
        return;
    recentlyVisitedList.clear();
    // Both the list in memory and the stored copy are cleared, so the menu rebuilt next shows an
    // empty history.
    RWUserDefaults::setRecentlyVisitedList(std::nullopt);
    if (createMenuRecentlyVisitedList)
        createMenuRecentlyVisitedList();
    if (mainWindowController)
        mainWindowController->clearCurrentHistoryListHistory();
}

void AppDelegate::recentlyVisitedUrlClicked(const QVariantMap& entry)
{
    // Creates the window if needed. When no window is made, the click does nothing.
    provideMainWindowController();
    MainWindowController* window = mainWindowController;
    if (!window)
        return;
    const QString address = entry.value(QStringLiteral("url")).toString();
    if (address.isEmpty())
        return;
    window->window()->raise();
    window->window()->activateWindow();

    // Puts the window into its loading look before any request is made.
    window->setNavigationButtonsEnabled(false);
    window->progressIndicatorOfLoadingDoHidden(false);
    window->progressViewOfLoadingDoHidden(false);
    window->setBookmarkButtonHidden(true);
    window->setFaviconHidden(true);
    LinkRouter& router = window->router();
    // Stops processing of the page last entered before the new address replaces it in the field.
    LinkRouter::interruptProcessingOfPage(router.lastEnteredUrl);
    window->setAddressFieldText(LinkRouter::displayedAddress(address));
    window->clearFirstResponder();
    // A page chosen from the History menu is a new visit: the pages ahead of the current one go once it is
    // shown, not when it fails, which leaves the window as it was.
    const int view = window->decideTypeCurrentView();
    // From the start view, goToTheUrl carries out the whole visit. Other views begin the request
    // here and then either decide the link type (one-video view) or load the address once it is
    // reachable.
    if (view == ViewTypeStart) {
        router.goToTheUrl(address, LinkRouter::Origin::History, true);
        return;
    }
    router.beginRequest(LinkRouter::encodedAddress(address), LinkRouter::Origin::History, true);
    // Takes the field's displayed text, not the encoded address passed to beginRequest.
    router.lastEnteredUrl = window->addressFieldText();
    if (view == ViewTypeOneVideo)
        router.decideTypeOfLink(router.lastEnteredUrl);
    else
        router.loadingReqestedUrlWhenReachable(LinkRouter::encodedAddress(address));
}

} // namespace rw

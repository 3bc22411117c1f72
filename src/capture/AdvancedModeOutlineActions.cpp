// The found-resources outline's actions: Download All, download, resume, suspend, reveal, formats, context menu.
#include "capture/AdvancedModeViewController.h"

#include "capture/CaptureWebProfile.h"
#include "capture/FoundResourcesModel.h"
#include "capture/FoundResourcesRowDelegate.h"
#include "engine/DownloadEngine.h"
#include "extraction/YoutubeExtractor.h"
#include "model/ApplicationServices.h"
#include "model/DesktopOpener.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/FormatMenuEntry.h"
#include "model/Localizer.h"
#include "model/NotificationNames.h"
#include "model/Utility.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTreeView>

namespace rw {

namespace {

QString localized(const char* key)
{
    return Localizer::localizedStringForKey(QString::fromLatin1(key));
}

} // namespace

void AdvancedModeViewController::connectOutlineActions(FoundResourcesRowDelegate* rows)
{
    connect(
        outlineView, &QTreeView::customContextMenuRequested, this, &AdvancedModeViewController::contextMenuRequested);
    connect(rows, &FoundResourcesRowDelegate::buttonDownloadClicked, this, [this](const QModelIndex& index) {
        const auto node = m_model->nodeAt(index);
        if (!node)
            return;
        // The row's download button either reveals or downloads, as the model's ActionIsRevealRole
        // says for that index; a null node (a stale index) does nothing.
        if (index.data(FoundResourcesModel::ActionIsRevealRole).toBool()) {
            auto item = std::dynamic_pointer_cast<DownloadItem>(node);
            // A resource row reveals the entry the model chose for it, not the row's own node; a
            // page row is passed on unchanged.
            showSelectedItemInFinder(item ? std::static_pointer_cast<ModelNode>(m_model->chosenEntry(item)) : node);
        } else {
            buttonDownloadClicked(node);
        }
    });
    connect(rows, &FoundResourcesRowDelegate::buttonFormatResolutionClicked, this,
        [this](const QModelIndex& index, const QPoint& position) {
            auto item = std::dynamic_pointer_cast<DownloadItem>(m_model->nodeAt(index));
            // formatMenuForItem gives nullptr when the model has no format entries, and then no
            // menu pops up. WA_DeleteOnClose frees each menu once it closes, so menus don't pile
            // up under this controller, their parent.
            if (QMenu* menu = formatMenuForItem(item)) {
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(position);
            }
        });
}

// Hands the engine, in one call, every entry of the filtered list that can start or restart. A
// null page or a missing engine ends the call before anything is gathered.
void AdvancedModeViewController::startDownloadsAllResourcesForRootItem(const std::shared_ptr<DownloadRootItem>& page)
{
    if (!page || !m_host.engine)
        return;
    QList<std::shared_ptr<DownloadItem>> entries;
    for (const auto& item : m_model->filteredResources()) {
        const auto entry = m_model->chosenEntry(item);
        const int state = entry->currentState;
        // Only three cases are gathered: not started and still available, suspended, or stopped by
        // an error. For example, four rows that are completed, downloading, suspended and not
        // started (available) give a batch of two.
        if ((state == DownloadItemStateNotStarted && !FoundResourcesModel::isUnavailable(*entry))
            || state == DownloadItemStateSuspended || state == DownloadItemStateStoppedByError)
            entries.append(entry);
    }
    // With nothing eligible the engine isn't called at all, so an all-done page posts no empty
    // batch.
    if (!entries.isEmpty())
        m_host.engine->downloadingMultipleResources(entries, page, currentFilter());
}

// Returns false when it stopped a playlist that was still being read, and true when it went on to
// Download All, even if that found nothing to start. buttonDownloadClicked sends its statistics
// only on true.
bool AdvancedModeViewController::stopReadingOrDownloadAll(const std::shared_ptr<DownloadRootItem>& page)
{
    // page is dereferenced without a check, so callers must pass a non-null page; both callers
    // shown here test it first.
    const int processing = page->stateProcessingPlaylist;
    if (processing == PlaylistProcessingRequested || processing == PlaylistProcessingReceivingLinks) {
        // The state is set to StoppedByUser before the cancel, so the context menu greys out its
        // cancel item until the background work sets Idle.
        page->stateProcessingPlaylist = PlaylistProcessingStoppedByUser;
        cancelProcessingLinksInPlaylist(page);
        return false;
    }
    startDownloadsAllResourcesForRootItem(page);
    return true;
}

void AdvancedModeViewController::actionOfContextMenuDownload(const std::shared_ptr<ModelNode>& node)
{
    if (!node)
        return;
    // A page row never goes on to the per-item branch: it stops reading the playlist or downloads
    // all, then refreshes from the page down.
    if (auto page = std::dynamic_pointer_cast<DownloadRootItem>(node)) {
        stopReadingOrDownloadAll(page);
        refreshTableForDownloadItem(page);
        return;
    }
    auto item = std::dynamic_pointer_cast<DownloadItem>(node);
    if (!item || !m_host.engine)
        return;
    const auto entry = m_model->chosenEntry(item);
    const int state = entry->currentState;
    // The state is read from the chosen entry, not the row node. A completed entry is revealed,
    // and an unavailable one is left alone with no notification.
    if (state == DownloadItemStateCompleted) {
        showSelectedItemInFinder(entry);
        return;
    }
    if (FoundResourcesModel::isUnavailable(*entry))
        return;
    if (state == DownloadItemStateNotStarted) {
        // The engine lists the record and, while every slot is taken, queues it there: a record queued
        // anywhere else is one no freed slot ever finds.
        m_host.engine->downloadingOneResource(entry);
    } else if (state == DownloadItemStateDownloading) {
        // Suspending frees a slot, so the engine is asked straight away to start the next waiting
        // entry.
        m_host.engine->suspendDownloadForItem(entry);
        m_host.engine->startDownloadOfNextItem();
    } else if (state == DownloadItemStateSuspended || state == DownloadItemStateStoppedByError) {
        // Suspended and errored entries go through the slot check rather than resuming directly,
        // which keeps within the engine's limit.
        resumeWhenASlotIsFree(entry);
    } else if (state == DownloadItemStateConversionInterrupted) {
        m_host.engine->resumeConvertingForItem(entry);
    } else {
        // The remaining states (queued, queued for resume, converting) change nothing here, so
        // they also post no notifications and cause no refresh.
        return;
    }
    // Both notifications carry the chosen entry, while the refresh below uses the row's item, so
    // the list of downloads and the outline row both update.
    NotificationCenter::defaultCenter().post(Notifications::ChangeDataForDownloadItem, entry);
    NotificationCenter::defaultCenter().post(Notifications::UpdateDataForItemInDownloadList, entry);
    refreshTableForDownloadItem(item);
}

void AdvancedModeViewController::resumeWhenASlotIsFree(const std::shared_ptr<DownloadItem>& entry)
{
    // Never more transfers than the engine runs at once: with every slot taken the record waits to resume, and the
    // first slot that frees starts it.
    auto* services = ApplicationServices::instance();
    // With no ApplicationServices instance the active count is taken as 0, so the resume always
    // goes ahead.
    const quint64 active = services ? services->currentlyNumberOfActive() : 0;
    // At or above MaxActiveDownloads the entry isn't started: it is only marked QueuedForResume,
    // and the engine starts it when a slot frees.
    if (active < DownloadEngine::MaxActiveDownloads)
        m_host.engine->resumeDownloadForItem(entry);
    else
        entry->currentState = DownloadItemStateQueuedForResume;
}

void AdvancedModeViewController::buttonDownloadClicked(const std::shared_ptr<ModelNode>& node)
{
    // With no network connection the click is dropped silently, before any state changes.
    if (!node || !Utility::checkNetworkConnection())
        return;
    if (auto page = std::dynamic_pointer_cast<DownloadRootItem>(node)) {
        if (stopReadingOrDownloadAll(page)) {
            if (sendStatisticsEvent)
                sendStatisticsEvent(StatisticsEvents::downloadAll,
                    StatisticsEvents::downloadAllDictionary(statisticsDomainFor(page->pageUrl),
                        YoutubeExtractor::urlIncludesPlaylistID(page->pageUrl), quint64(page->allResources.size()),
                        Utility::currentFilterToString(currentFilter())));
        }
        refreshTableForDownloadItem(page);
        return;
    }
    auto item = std::dynamic_pointer_cast<DownloadItem>(node);
    // The item must still have a valid index in the model, so a click that lands on a row which
    // has since left the list does nothing.
    if (!item || !m_host.engine || !m_model->indexOfNode(item.get()).isValid())
        return;
    const auto entry = m_model->chosenEntry(item);
    if (FoundResourcesModel::isUnavailable(*entry))
        return;
    // The flag is set before the state is checked, so it is also set on entries, such as one
    // already downloading, that the branches below leave untouched. Unlike the context menu, this
    // button never suspends.
    entry->isDirectDownload = true;
    const int state = entry->currentState;
    if (state == DownloadItemStateSuspended || state == DownloadItemStateStoppedByError)
        resumeWhenASlotIsFree(entry);
    else if (state == DownloadItemStateConversionInterrupted)
        m_host.engine->resumeConvertingForItem(entry);
    else if (state == DownloadItemStateNotStarted)
        m_host.engine->downloadingOneResource(entry);
    // The notifications and the statistics event follow every click that passes the checks above,
    // whatever branch was taken.
    NotificationCenter::defaultCenter().post(Notifications::ChangeDataForDownloadItem, entry);
    NotificationCenter::defaultCenter().post(Notifications::UpdateDataForItemInDownloadList, entry);
    if (sendStatisticsEvent) {
        const QString pageAddress = entry->getPageUrl();
        sendStatisticsEvent(StatisticsEvents::downloadURL,
            StatisticsEvents::downloadURLDictionary(statisticsDomainFor(pageAddress),
                entry->wholeExpectedBytesForItem(), entry->resourceType,
                YoutubeExtractor::urlIncludesPlaylistID(pageAddress)));
    }
    refreshTableForDownloadItem(item);
}

QString AdvancedModeViewController::statisticsDomainFor(const QString& pageAddress) const
{
    const QString host = QUrl(pageAddress).host();
    // An address with no host (empty, or not an absolute URL) falls back to the host of the page
    // shown in the web view.
    return host.isEmpty() ? m_page->url().host() : host;
}

void AdvancedModeViewController::buttonFormatResolutionClicked(const std::shared_ptr<DownloadItem>& item, int menuIndex)
{
    if (!item || !item->isVideoLinks())
        return;
    const QList<FormatMenuEntry> menu = m_model->formatMenu(item);
    // Only Format entries can be chosen: an index out of range, or one that lands on a header,
    // separator or empty entry, is ignored.
    if (menuIndex < 0 || menuIndex >= menu.size() || menu.at(menuIndex).kind != FormatMenuEntry::Kind::Format)
        return;
    // Each filter keeps its own format choice. For example, picking index 3 under Audio sets
    // selectedFormatIndexForAudio to 3 and leaves the other two untouched. Any other filter
    // returns without a refresh.
    switch (currentFilter()) {
    case FoundResourcesModel::FilterAll:
        item->selectedFormatIndex = quint64(menuIndex);
        break;
    case FoundResourcesModel::FilterVideo:
        item->selectedFormatIndexForVideo = quint64(menuIndex);
        break;
    case FoundResourcesModel::FilterAudio:
        item->selectedFormatIndexForAudio = quint64(menuIndex);
        break;
    default:
        return;
    }
    // The refresh starts from the page rather than the item, which also re-expands the whole
    // outline.
    refreshTableForDownloadItem(m_model->page());
}

QMenu* AdvancedModeViewController::formatMenuForItem(const std::shared_ptr<DownloadItem>& item)
{
    // This stays -1 unless formatMenu reports a selection, and in that case no action is checked.
    int selected = -1;
    const QList<FormatMenuEntry> entries = m_model->formatMenu(item, &selected);
    if (entries.isEmpty())
        return nullptr;
    auto* menu = new QMenu(this);
    for (int i = 0; i < entries.size(); ++i) {
        const FormatMenuEntry& entry = entries.at(i);
        switch (entry.kind) {
        // Empty entries add nothing, yet they still take up an index, so i keeps matching the
        // positions that formatMenu and buttonFormatResolutionClicked use.
        case FormatMenuEntry::Kind::Empty:
            break;
        case FormatMenuEntry::Kind::Separator:
            menu->addSeparator();
            break;
        case FormatMenuEntry::Kind::Header: {
            QAction* header = menu->addAction(entry.title);
            // A header is a bold action that can't be clicked, used only as a label for the group
            // below it.
            header->setEnabled(false);
            QFont font = header->font();
            font.setBold(true);
            header->setFont(font);
            break;
        }
        case FormatMenuEntry::Kind::Format: {
            QAction* action = menu->addAction(entry.title);
            action->setCheckable(true);
            action->setChecked(i == selected);
            action->setEnabled(entry.enabled);
            // The lambda captures the item and the menu position. Choosing an action rebuilds the
            // model's menu and checks that position again, so a menu that has changed since it
            // opened cannot set a stale index.
            connect(action, &QAction::triggered, this, [this, item, i] { buttonFormatResolutionClicked(item, i); });
            break;
        }
        }
    }
    return menu;
}

void AdvancedModeViewController::cancelProcessingLinksInPlaylist(const std::shared_ptr<DownloadRootItem>& page)
{
    // Null and Idle pages return. Otherwise the page's state stays as it is until the main-thread
    // step below sets it to Idle.
    if (!page || page->stateProcessingPlaylist == PlaylistProcessingIdle)
        return;
    // The queue fields belong to the main thread: the handles are taken here; only the cancelling and the
    // wait for the running operation, which may take a while, go to the background.
    std::shared_ptr<OperationQueue> links = std::exchange(page->queueReceiveLinks, nullptr);
    std::shared_ptr<OperationQueue> playlist = std::exchange(page->queueReceivePlaylist, nullptr);
    const QPointer<AdvancedModeViewController> self(this);
    dispatchToBackground([page, links, playlist, self] {
        // The playlist queue is cancelled and drained before the links queue; a queue already
        // taken (null) is skipped.
        for (const auto& queue : { playlist, links }) {
            if (!queue)
                continue;
            queue->cancelAllOperations();
            queue->waitUntilAllOperationsAreFinished();
        }
        // The lambda captures the page by shared_ptr, so the state is reset even if the controller
        // is gone; the QPointer only guards the refresh.
        dispatchToMain([page, self] {
            page->stateProcessingPlaylist = PlaylistProcessingIdle;
            if (self)
                self->refreshTableForDownloadItem(page);
        });
    });
}

void AdvancedModeViewController::showSelectedItemInFinder(const std::shared_ptr<ModelNode>& node)
{
    if (!m_host.engine || !node)
        return;
    // Only the result 1000 goes on to the removal below; every other result from the engine
    // returns here with nothing changed.
    if (m_host.engine->showInFinderDownloadItem(node) != 1000)
        return;
    // The saved file is gone and the user chose to forget it: the entries leave the list, cancelled and reset
    // first, and the list is stored.
    auto* services = ApplicationServices::instance();
    QList<std::shared_ptr<DownloadItem>> gone;
    // A resource removes just its own node. A page removes the chosen entry of every row in the
    // current filtered list, so rows the filter hides stay.
    if (auto item = std::dynamic_pointer_cast<DownloadItem>(node))
        gone.append(item);
    else
        for (const auto& item : m_model->filteredResources())
            gone.append(m_model->chosenEntry(item));
    // Each entry is cancelled, then reset, then taken off the downloads list and its row
    // refreshed, and the list is stored once after the loop.
    for (const auto& entry : gone) {
        if (services)
            services->cancelOfConnectionAndSavingForItem(entry);
        entry->restoreInactiveState();
        if (services)
            services->downloads().removeAll(entry);
        refreshTableForDownloadItem(entry);
    }
    if (services)
        services->updateDownloadsListInUserDefaults();
    NotificationCenter::defaultCenter().post(Notifications::ReloadTheTableDownloadsList);
}

// Returns a new menu parented to this controller, or nullptr only for a null node; the caller
// decides how long it lives.
QMenu* AdvancedModeViewController::contextualMenuForNode(const std::shared_ptr<ModelNode>& node)
{
    if (!node)
        return nullptr;
    auto* menu = new QMenu(this);
    QAction* first = nullptr;
    // A page row with playlist reading underway offers a cancel item; once the user has stopped
    // it, the item stays greyed until the cancel finishes.
    if (auto page = std::dynamic_pointer_cast<DownloadRootItem>(node)) {
        const int processing = page->stateProcessingPlaylist;
        if (processing == PlaylistProcessingRequested || processing == PlaylistProcessingReceivingLinks) {
            first = menu->addAction(localized("contextMenuCancelProcessing"));
        } else if (processing == PlaylistProcessingStoppedByUser) {
            first = menu->addAction(localized("contextMenuCancelProcessing"));
            first->setEnabled(false);
        } else {
            // An empty filtered list leaves allCompleted true, so the page row offers the reveal
            // item, and it is enabled.
            bool allCompleted = true;
            bool someNotStarted = false;
            for (const auto& item : m_model->filteredResources()) {
                const int state = m_model->chosenEntry(item)->currentState;
                allCompleted = allCompleted && state == DownloadItemStateCompleted;
                someNotStarted = someNotStarted || state == DownloadItemStateNotStarted;
            }
            first = menu->addAction(localized(allCompleted ? "contextMenuShowInFinder" : "contextMenuDownloadAll"));
            // Download All is enabled only when at least one entry has not started. For example,
            // entries that are completed and suspended give a greyed Download All.
            first->setEnabled(allCompleted || someNotStarted);
            if (allCompleted) {
                // This property marks an action that already has its handler, so the generic
                // download hookup below isn't added as a second one.
                first->setProperty("wired", true);
                connect(first, &QAction::triggered, this, [this, page] { showSelectedItemInFinder(page); });
            }
        }
    } else if (auto item = std::dynamic_pointer_cast<DownloadItem>(node)) {
        const int state = m_model->chosenEntry(item)->currentState;
        // Running work offers Suspend, queued work offers a greyed Suspend, and interrupted work
        // offers Resume. The states that fall through to default offer Download, greyed when the
        // entry is unavailable.
        switch (state) {
        case DownloadItemStateDownloading:
        case DownloadItemStateConvertingVideo:
        case DownloadItemStateConvertingAudio:
            first = menu->addAction(localized("contextMenuSuspend"));
            break;
        case DownloadItemStateQueued:
        case DownloadItemStateQueuedForResume:
            first = menu->addAction(localized("contextMenuSuspend"));
            first->setEnabled(false);
            break;
        case DownloadItemStateSuspended:
        case DownloadItemStateStoppedByError:
        case DownloadItemStateConversionInterrupted:
            first = menu->addAction(localized("contextMenuResume"));
            break;
        case DownloadItemStateCompleted:
            first = menu->addAction(localized("contextMenuShowInFinder"));
            break;
        default:
            first = menu->addAction(localized("contextMenuDownload"));
            first->setEnabled(!FoundResourcesModel::isUnavailable(*m_model->chosenEntry(item)));
        }
    }
    if (first && !first->property("wired").toBool())
        connect(first, &QAction::triggered, this, [this, node] { actionOfContextMenuDownload(node); });
    // Copy Link copies the chosen entry's resource address, or the page address for a page row.
    // Open in Browser uses the page the row came from.
    const QString link = [&] {
        if (auto page = std::dynamic_pointer_cast<DownloadRootItem>(node))
            return page->pageUrl;
        auto item = std::static_pointer_cast<DownloadItem>(node);
        return m_model->chosenEntry(item)->resourceUrl;
    }();
    const QString pageLink = [&] {
        if (auto page = std::dynamic_pointer_cast<DownloadRootItem>(node))
            return page->pageUrl;
        return std::static_pointer_cast<DownloadItem>(node)->getPageUrl();
    }();
    connect(menu->addAction(localized("contextMenuCopyLink")), &QAction::triggered, this, [link] {
        // An empty link leaves the clipboard as it was.
        if (!link.isEmpty())
            QApplication::clipboard()->setText(link);
    });
    connect(menu->addAction(localized("contextMenuOpenInBrowser")), &QAction::triggered, this, [pageLink] {
        const QUrl url(pageLink);
        // The scheme is lowercased before the test, so only http and https addresses, in any case,
        // are handed to the desktop.
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            DesktopOpener::open(url);
    });
    return menu;
}

void AdvancedModeViewController::contextMenuRequested(const QPoint& position)
{
    const QModelIndex index = outlineView->indexAt(position);
    // A click on empty space below the rows opens no menu.
    if (!index.isValid())
        return;
    // The row under the pointer is selected first, so the menu visibly acts on that row.
    outlineView->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QMenu* menu = contextualMenuForNode(m_model->nodeAt(index));
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The position arrives in viewport coordinates, the same ones indexAt used, and the menu maps
    // it to the screen from the viewport.
    menu->popup(outlineView->viewport()->mapToGlobal(position));
}

} // namespace rw

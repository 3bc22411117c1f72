/*
 * Runs the downloads popover: a header holding the title or the search field, a table showing a
 * filter model over DownloadsListModel, a no-results label stacked in the table's place, and a
 * footer with Clear. Row buttons, the context menu, the Delete and Return keys and Clear each take
 * their records through itemAtRow, which maps a filtered row back to the source model. They then
 * call the engine and the services, post ChangeDataForDownloadItem, and end in
 * updatePopoverViewInterface, which syncs the model with the downloads list and picks the table or
 * the label. Search state is m_searchInProgress together with whether the search field is visible.
 * Removals that would drop fetched but unfinished data ask the user first.
 */
#include "window/DownloadsListViewController.h"

#include "controls/ControlImages.h"
#include "controls/HyperlinkButton.h"
#include "controls/RWSearchField.h"
#include "engine/DownloadEngine.h"
#include "extraction/LinkSearchPorts.h"
#include "fetchcore/SiteAddresses.h"
#include "model/ApplicationServices.h"
#include "model/DesktopOpener.h"
#include "model/DownloadItem.h"
#include "model/DownloadItemState.h"
#include "model/DownloadRootItem.h"
#include "model/Localizer.h"
#include "model/NotificationNames.h"
#include "model/PageIdentity.h"
#include "model/UnfinishedDownloads.h"
#include "platform/Alerts.h"
#include "platform/NotificationCenter.h"
#include "window/DownloadsListFilterModel.h"
#include "window/DownloadsListModel.h"
#include "window/DownloadsTableCellView.h"
#include "window/DownloadsTableRowView.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeDatabase>
#include <QSet>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace rw {

namespace {

// Looks the key up through the Localizer; keys are passed as Latin-1 literals.
QString text(const char* key)
{
    return Localizer::localizedStringForKey(QString::fromLatin1(key));
}

// Gives -1 for a null record, so callers can read a state before they test the pointer.
int stateOf(const std::shared_ptr<DownloadItem>& item)
{
    return item ? item->currentState.load() : -1;
}

// The frame of a popover section: the system's window colour with a hairline on one side.
QFrame* sectionFrame(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setAutoFillBackground(false);
    return frame;
}

} // namespace

// Gives the record's page address only when SiteAddresses accepts it as a web address. The context
// menu uses it both to enable "Open in Browser" and again when the action runs, so the entry and
// the action always agree.
std::optional<QUrl> pageAddressToOpen(const DownloadItem& item)
{
    const QUrl url(item.getPageUrl());
    if (!fetchcore::SiteAddresses::isWebAddress(url))
        return std::nullopt;
    return url;
}

DownloadsListViewController::DownloadsListViewController(Dependencies dependencies, QWidget* parent)
    : QWidget(parent)
    , m_deps(std::move(dependencies))
{
    setObjectName(QStringLiteral("DownloadsListViewController"));
    // Missing openers default to DesktopOpener, so every later call to openUrl or openFile can go
    // ahead without a null check.
    if (!m_deps.openUrl)
        m_deps.openUrl = [](const QUrl& url) { return DesktopOpener::open(url); };
    if (!m_deps.openFile)
        m_deps.openFile = [](const QUrl& url) { return DesktopOpener::open(url); };

    // Without services the model gets no list at all. Otherwise it points at the services'
    // downloads list, which must then outlive this controller.
    m_model = new DownloadsListModel(m_deps.services ? &m_deps.services->downloads() : nullptr, this);
    m_filter = new DownloadsListFilterModel(this);
    m_filter->setSourceModel(m_model);
    ApplicationServices* services = m_deps.services;
    // The cell view formats sizes through the services; without them it shows the plain byte
    // count, for example "2048".
    m_cellView = new DownloadsTableCellView(
        [services](qint64 bytes) { return services ? services->stringFromSize(bytes) : QString::number(bytes); }, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Header: the title or the search field, and the search button.
    auto* header = sectionFrame(this);
    header->setObjectName(QStringLiteral("headerView"));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 8, 8, 8);
    lblDownloads = new QLabel(header);
    lblDownloads->setObjectName(QStringLiteral("lblDownloads"));
    QFont headerFont = lblDownloads->font();
    headerFont.setBold(true);
    lblDownloads->setFont(headerFont);
    txtSearchField = new RWSearchField(header);
    txtSearchField->setObjectName(QStringLiteral("txtSearchField"));
    btnSearch = new QToolButton(header);
    btnSearch->setObjectName(QStringLiteral("btnSearch"));
    btnSearch->setCheckable(true);
    btnSearch->setAutoRaise(true);
    btnSearch->setIcon(ControlImages::templateIcon(QStringLiteral("searchIcon-Template")));
    headerLayout->addWidget(lblDownloads, 1);
    headerLayout->addWidget(txtSearchField, 1);
    headerLayout->addWidget(btnSearch);
    layout->addWidget(header);

    auto* topLine = new QFrame(this);
    topLine->setFrameShape(QFrame::HLine);
    topLine->setFrameShadow(QFrame::Sunken);
    layout->addWidget(topLine);

    // The table, or the no-results label in its place.
    auto* body = new QWidget(this);
    // updatePopoverViewInterface finds this layout through the table's parent widget and casts it.
    // The table must therefore stay a direct child of body, with this stacked layout as body's
    // layout.
    auto* bodyLayout = new QStackedLayout(body);
    tableDownloadsList = new DownloadsTableRowView(body);
    tableDownloadsList->setModel(m_filter);
    tableDownloadsList->setItemDelegate(m_cellView);
    tableDownloadsList->setContextualMenuProvider(
        [this](RWBasicTableView*, int row) { return contextualMenuForRow(row); });
    lblNoResults = new QLabel(body);
    lblNoResults->setObjectName(QStringLiteral("lblNoResults"));
    lblNoResults->setAlignment(Qt::AlignCenter);
    bodyLayout->addWidget(tableDownloadsList);
    bodyLayout->addWidget(lblNoResults);
    layout->addWidget(body, 1);

    footerView = sectionFrame(this);
    footerView->setObjectName(QStringLiteral("footerView"));
    auto* footerLayout = new QVBoxLayout(footerView);
    footerLayout->setContentsMargins(0, 0, 0, 0);
    footerLayout->setSpacing(0);
    auto* bottomLine = new QFrame(footerView);
    bottomLine->setFrameShape(QFrame::HLine);
    bottomLine->setFrameShadow(QFrame::Sunken);
    footerLayout->addWidget(bottomLine);
    auto* footerRow = new QHBoxLayout;
    footerRow->setContentsMargins(12, 6, 12, 8);
    btnClearList = new HyperlinkButton(footerView);
    btnClearList->setObjectName(QStringLiteral("btnClearList"));
    footerRow->addStretch(1);
    footerRow->addWidget(btnClearList);
    footerLayout->addLayout(footerRow);
    layout->addWidget(footerView);

    // The table takes the keyboard: Delete removes the selected rows, Return opens a finished file.
    tableDownloadsList->installEventFilter(this);

    connect(btnSearch, &QToolButton::clicked, this, [this] { buttonSearchClicked(); });
    connect(btnClearList, &QPushButton::clicked, this, [this] { buttonClearListClicked(); });
    connect(txtSearchField, &QLineEdit::textEdited, this, [this](const QString& value) {
        // The flag is raised before the search, because searchForRecordsInList hands the filter
        // the text only while a search is in progress.
        m_searchInProgress = true;
        searchForRecordsInList(value);
    });
    connect(m_cellView, &DownloadsTableCellView::buttonStopResumeRemoveClicked, this,
        [this](const QModelIndex& index) { buttonStopResumeRemoveClicked(itemAtRow(index.row())); });
    connect(m_cellView, &DownloadsTableCellView::buttonShowInFinderClicked, this,
        [this](const QModelIndex& index) { buttonShowInFinderClicked(itemAtRow(index.row())); });
    // Rows added or removed elsewhere change what the footer and the no-results label show.
    connect(m_filter, &QAbstractItemModel::rowsInserted, this, [this] { configureTitleColorForClearButton(); });
    // A removal or a reset can bring the count to zero, so the Clear button's enabled state is
    // checked again.
    connect(m_filter, &QAbstractItemModel::rowsRemoved, this, [this] { configureTitleColorForClearButton(); });
    connect(m_filter, &QAbstractItemModel::modelReset, this, [this] { configureTitleColorForClearButton(); });

    // customizeAppearance hides the search field and clears the search flag;
    // updatePopoverViewInterface reads both, so it must run second. Observers are registered last,
    // once every widget they touch exists.
    customizeAppearance();
    updatePopoverViewInterface();
    registeringForReceiveNotifications();
}

DownloadsListViewController::~DownloadsListViewController()
{
    // The observers capture this; dropping them here keeps a later notification from reaching a
    // destroyed controller.
    removingOfRegisteringNotifications();
}

void DownloadsListViewController::customizeAppearance()
{
    lblNoResults->setText(text("lblTextNoResults"));
    lblNoResults->setForegroundRole(QPalette::PlaceholderText);
    lblDownloads->setText(text("lblTextDownloads"));
    btnSearch->setToolTip(text("txtSearchInDownloads"));
    btnClearList->setText(text("btnTitleClearList"));
    btnClearList->setButtonCursor(QCursor(Qt::PointingHandCursor));
    configureTitleColorForClearButton();
    txtSearchField->setPlaceholderText(text("txtSearchInDownloads"));
    txtSearchField->hide();
    m_searchInProgress = false;
}

void DownloadsListViewController::configureTitleColorForClearButton()
{
    // Counts filtered rows. During a search that matches nothing, Clear is disabled even when the
    // list itself still holds records.
    btnClearList->setEnabled(displayedCount() > 0);
    btnClearList->styleAsLink();
}

void DownloadsListViewController::registeringForReceiveNotifications()
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, Notifications::ReloadTheTableDownloadsList, nullptr,
        [this](const Notification&) { updatePopoverViewInterface(); });
    // The field's visibility decides whether a search is open; a hide notice with the field
    // already hidden is ignored.
    center.addObserver(this, RWSearchField::HideNotification, nullptr, [this](const Notification&) {
        if (!txtSearchField->isHidden())
            cancelSearchForRecordsInList();
    });
    center.addObserver(this, RWSearchField::ClearNotification, nullptr, [this](const Notification&) {
        // A clear notice re-runs the search with whatever text the field now holds, and only while
        // the field is shown.
        if (txtSearchField->isHidden())
            return;
        m_searchInProgress = true;
        searchForRecordsInList(txtSearchField->text());
    });
}

void DownloadsListViewController::removingOfRegisteringNotifications()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

int DownloadsListViewController::displayedCount() const
{
    // Zero before the filter exists, so the button helpers stay usable during construction.
    return m_filter ? m_filter->rowCount() : 0;
}

std::shared_ptr<DownloadItem> DownloadsListViewController::itemAtRow(int row) const
{
    // An out-of-range row gives null. For example, Return with no current row passes row -1, and
    // openFinishedFile then does nothing.
    if (row < 0 || row >= m_filter->rowCount())
        return nullptr;
    return m_model->itemAt(m_filter->mapToSource(m_filter->index(row, 0)));
}

int DownloadsListViewController::rowOfItem(const DownloadItem* item) const
{
    const int sourceRow = m_model->rowOfItem(item);
    if (sourceRow < 0)
        return -1;
    // A record that the search hides maps to an invalid index, whose row is -1.
    return m_filter->mapFromSource(m_model->index(sourceRow, 0)).row();
}

void DownloadsListViewController::setDisplayed(bool displayed)
{
    // A search lasts while the list is open: left behind, it would greet the next opening with a list cut
    // short, a download started meanwhile hidden in it.
    if (!displayed && !txtSearchField->isHidden())
        cancelSearchForRecordsInList();
    // The list may have changed while the popover was closed. The rows are synced first, so that
    // setDisplayed(true) then announces the remembered dirty rows against the current rows.
    if (displayed)
        m_model->syncWithList();
    m_model->setDisplayed(displayed);
    // An open popover takes the arrow keys in its list, unless a search is waiting for text.
    if (displayed && txtSearchField->isHidden())
        tableDownloadsList->setFocus(Qt::PopupFocusReason);
}

bool DownloadsListViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != tableDownloadsList || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Keypad Enter carries KeypadModifier. Masking it out lets that key count as unmodified, while
    // any real modifier passes the key on to the table.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return QWidget::eventFilter(watched, event);
    switch (key->key()) {
    case Qt::Key_Delete:
        removeSelectedRows();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        openFinishedFile(itemAtRow(tableDownloadsList->currentIndex().row()));
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void DownloadsListViewController::removeSelectedRows()
{
    // Without a selection model, nothing is selected.
    const QModelIndexList rows = tableDownloadsList->selectionModel()
        ? tableDownloadsList->selectionModel()->selectedRows()
        : QModelIndexList();
    if (rows.isEmpty())
        return;
    // Tracks the smallest selected row, whatever order selectedRows lists the rows in.
    int first = rows.constFirst().row();
    QList<std::shared_ptr<DownloadItem>> items;
    for (const QModelIndex& index : rows) {
        first = std::min(first, index.row());
        // All records are collected before any removal, because each removal shifts the filtered
        // rows that itemAtRow reads.
        if (auto item = itemAtRow(index.row()))
            items.append(item);
    }
    // One question for all of them, then each as the context menu's Remove does it.
    if (!mayDeleteUnfinishedData(items))
        return;
    for (const auto& item : std::as_const(items))
        removeRecord(item);
    // The engine is asked once for the next download, after every record is gone.
    if (m_deps.engine)
        m_deps.engine->startDownloadOfNextItem();
    // The row that took the place of the first one removed is selected, so Delete can go on down the list.
    const int next = std::min(first, displayedCount() - 1);
    if (next >= 0)
        tableDownloadsList->setCurrentIndex(m_filter->index(next, 0));
}

void DownloadsListViewController::openFinishedFile(const std::shared_ptr<DownloadItem>& item)
{
    // Only a completed record has a file to open; any other state ignores Return.
    if (!item || item->currentState.load() != DownloadItemStateCompleted)
        return;
    const QString path = item->getPathToSavedFileForItem();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        // Gone from the disk: the same question as revealing it asks (forget the record or keep it).
        showSelectedItemInFinder(item);
        return;
    }
    // Only sound and video go to the desktop's program for them: a captured file of any other kind (a script,
    // a launcher) could run, so it is shown in its folder instead.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    if (!type.name().startsWith(QLatin1String("video/")) && !type.name().startsWith(QLatin1String("audio/"))) {
        showSelectedItemInFinder(item);
        return;
    }
    // Reaches here only for an existing file whose detected type is video or audio.
    m_deps.openFile(QUrl::fromLocalFile(path));
}

void DownloadsListViewController::updatePopoverViewInterface()
{
    m_model->syncWithList();
    // The label replaces the table only when a search is running, nothing matches and some text
    // was typed. An empty field, or an empty list with no search, still shows the table.
    const bool nothingFound = m_searchInProgress && displayedCount() == 0 && !txtSearchField->text().isEmpty();
    // The table's parent widget is the body, whose layout is the QStackedLayout built in the
    // constructor.
    auto* stack = static_cast<QStackedLayout*>(tableDownloadsList->parentWidget()->layout());
    stack->setCurrentWidget(nothingFound ? static_cast<QWidget*>(lblNoResults) : tableDownloadsList);
    // The footer hides together with the table, so Clear is not offered over an empty search
    // result.
    footerView->setVisible(!nothingFound);
    configureTitleColorForClearButton();
}

void DownloadsListViewController::refreshRow(const std::shared_ptr<DownloadItem>& item)
{
    // Flushes at once instead of waiting for the model's refresh timer, so the change shows
    // immediately.
    m_model->markDirty(item.get());
    m_model->flushDirtyRows();
}

// ---------------------------------------------------------------- row buttons

void DownloadsListViewController::buttonStopResumeRemoveClicked(const std::shared_ptr<DownloadItem>& item)
{
    if (!item)
        return;
    switch (item->currentState.load()) {
    case DownloadItemStateDownloading:
        if (m_deps.engine)
            m_deps.engine->suspendDownloadForItem(item);
        // The row says "suspended" at once; the engine finishes the suspension in the background.
        if (item->currentState.load() != DownloadItemStateStoppedByError)
            item->currentState = DownloadItemStateSuspended;
        // Posted after the state change, so listeners read the new state.
        NotificationCenter::defaultCenter().post(Notifications::ChangeDataForDownloadItem, item);
        if (m_deps.engine)
            m_deps.engine->startDownloadOfNextItem();
        updatePopoverViewInterface();
        break;
    case DownloadItemStateSuspended:
    case DownloadItemStateStoppedByError:
        // Both paused states resume through restoreDownloadingForItem, which may instead queue the
        // record or refresh its link first.
        restoreDownloadingForItem(item);
        updatePopoverViewInterface();
        break;
    // Any other state removes the record from the list; removingSelectedItem asks first when
    // unfinished data would be lost.
    default:
        removingSelectedItem(item);
        break;
    }
}

void DownloadsListViewController::buttonShowInFinderClicked(const std::shared_ptr<DownloadItem>& item)
{
    if (item)
        showSelectedItemInFinder(item);
}

// ---------------------------------------------------------------- context menu

QMenu* DownloadsListViewController::contextualMenuForRow(int row)
{
    const std::shared_ptr<DownloadItem> item = itemAtRow(row);
    if (!item)
        return nullptr;
    // Created on first use and then reused. clear() drops the previous row's entries before new
    // ones are added.
    if (!m_contextMenu)
        m_contextMenu = std::make_unique<QMenu>(this);
    QMenu* menu = m_contextMenu.get();
    menu->clear();
    menu->setObjectName(QStringLiteral("downloadsListContextMenu"));
    const int state = item->currentState.load();
    // The actions hold the record itself: a list that changes while the menu is open cannot redirect them.
    const std::weak_ptr<DownloadItem> weak = item;
    // Each entry's object name is its localization key. Its triggered signal calls the given
    // member with the record, but only if the record still exists when the entry is chosen.
    const auto add = [&](const char* key, bool enabled,
                         void (DownloadsListViewController::*action)(const std::shared_ptr<DownloadItem>&)) {
        QAction* entry = menu->addAction(text(key));
        entry->setObjectName(QString::fromLatin1(key));
        entry->setEnabled(enabled);
        connect(entry, &QAction::triggered, this, [this, weak, action] {
            if (const auto record = weak.lock())
                (this->*action)(record);
        });
    };
    // An active record gets Suspend, enabled only while it is downloading. A paused, error-stopped
    // or conversion-interrupted record gets Resume. Every other state gets neither.
    if (isActiveDownloadState(state))
        add("contextMenuSuspend", state == DownloadItemStateDownloading,
            &DownloadsListViewController::actionOfContextMenuSuspendAndResume);
    else if (state == DownloadItemStateSuspended || state == DownloadItemStateConversionInterrupted
        || state == DownloadItemStateStoppedByError)
        add("contextMenuResume", true, &DownloadsListViewController::actionOfContextMenuSuspendAndResume);
    // A queued record has nothing on disk to reveal yet.
    add("contextMenuShowInFinder", state != DownloadItemStateQueued,
        &DownloadsListViewController::actionOfContextMenuShowInFinder);
    add("contextMenuCopyLink", !item->resourceUrl.isEmpty(), &DownloadsListViewController::actionOfContextMenuCopyLink);
    add("contextMenuOpenInBrowser", pageAddressToOpen(*item).has_value(),
        &DownloadsListViewController::actionOfContextMenuOpenInBrowser);
    add("contextMenuRemove", true, &DownloadsListViewController::actionOfContextMenuRemoveFromList);
    return menu;
}

void DownloadsListViewController::actionOfContextMenuSuspendAndResume(const std::shared_ptr<DownloadItem>& item)
{
    const int state = stateOf(item);
    // A state that none of the branches below handles still posts the change and asks the engine
    // for the next download.
    if (!item || state == DownloadItemStateCompleted || state == DownloadItemStateConvertingVideo
        || state == DownloadItemStateConvertingAudio)
        return;
    if (state == DownloadItemStateDownloading)
        suspendDownloadingForItem(item);
    else if (state == DownloadItemStateSuspended || state == DownloadItemStateStoppedByError)
        restoreDownloadingForItem(item);
    else if (state == DownloadItemStateConversionInterrupted && m_deps.engine)
        m_deps.engine->resumeConvertingForItem(item);
    NotificationCenter::defaultCenter().post(Notifications::ChangeDataForDownloadItem, item);
    if (m_deps.engine)
        m_deps.engine->startDownloadOfNextItem();
}

void DownloadsListViewController::actionOfContextMenuShowInFinder(const std::shared_ptr<DownloadItem>& item)
{
    // Takes the same path as the row's reveal button, including forgetting a record whose file is
    // gone.
    showSelectedItemInFinder(item);
}

void DownloadsListViewController::actionOfContextMenuCopyLink(const std::shared_ptr<DownloadItem>& item)
{
    // Copies nothing when no clipboard is available.
    if (item && QGuiApplication::clipboard())
        QGuiApplication::clipboard()->setText(item->resourceUrl);
}

void DownloadsListViewController::actionOfContextMenuOpenInBrowser(const std::shared_ptr<DownloadItem>& item)
{
    if (!item)
        return;
    // The page address comes from a site or a stored list: only a web address goes to the browser.
    if (const std::optional<QUrl> url = pageAddressToOpen(*item))
        m_deps.openUrl(*url);
}

void DownloadsListViewController::actionOfContextMenuRemoveFromList(const std::shared_ptr<DownloadItem>& item)
{
    // The next download is started even when the user declined the removal question.
    removingSelectedItem(item);
    if (m_deps.engine)
        m_deps.engine->startDownloadOfNextItem();
}

// ---------------------------------------------------------------- operations on one record

void DownloadsListViewController::suspendDownloadingForItem(const std::shared_ptr<DownloadItem>& item)
{
    // The order is: the engine suspends, listeners hear of it, overall progress updates, the view
    // refreshes, and then the next queued item may start.
    if (!item)
        return;
    if (m_deps.engine)
        m_deps.engine->suspendDownloadForItem(item);
    NotificationCenter::defaultCenter().post(Notifications::ChangeDataForDownloadItem, item);
    if (m_deps.engine)
        m_deps.engine->incrementOfProgressAllDownloads();
    updatePopoverViewInterface();
    if (m_deps.engine)
        m_deps.engine->startDownloadOfNextItem();
}

void DownloadsListViewController::restoreDownloadingForItem(const std::shared_ptr<DownloadItem>& item)
{
    if (!item)
        return;
    if (item->youtubeDirectLinkVideo() && item->youtubeLinkExpiryDate()) {
        // The link has expired: refresh it first; the refresh resumes the record when it answers.
        item->updatingLink = true;
        // The row is redrawn at once, so the updatingLink flag shows before the refresh answers.
        refreshRow(item);
        // The link refresher takes positions in the downloads list, so the record's index is
        // passed as a one-element set; a record not in the list is not refreshed.
        const qsizetype index = m_deps.services ? m_deps.services->downloads().indexOf(item) : -1;
        if (index >= 0 && m_deps.linkRefresher)
            m_deps.linkRefresher->startUpdatingSetOfYoutubeLinks({ index });
    } else if (m_deps.services && m_deps.services->currentlyNumberOfActive() > DownloadEngine::MaxActiveDownloads - 1) {
        item->currentState = DownloadItemStateQueuedForResume;
    } else if (m_deps.engine) {
        m_deps.engine->resumeDownloadForItem(item);
    }
    // Posted in every branch, so the row shows an updating link, a queued state or a resumed
    // download alike.
    NotificationCenter::defaultCenter().post(Notifications::ChangeDataForDownloadItem, item);
}

void DownloadsListViewController::dropFromList(const std::shared_ptr<DownloadItem>& item)
{
    // removeAll drops every entry holding this pointer; a record that is not in the list leaves it
    // unchanged.
    if (m_deps.services)
        m_deps.services->downloads().removeAll(item);
}

bool DownloadsListViewController::mayDeleteUnfinishedData(const QList<std::shared_ptr<DownloadItem>>& items)
{
    // Removing a record resets it, which deletes its package with whatever an unfinished download has fetched so
    // far: never without asking, as Clear asks. A finished file has left its package and stays.
    const UnfinishedData data = unfinishedDataIn(items);
    if (data.downloads == 0)
        return true;
    const QString size = m_deps.services ? m_deps.services->stringFromSize(data.bytes) : QString::number(data.bytes);
    // Only the first button lets the removal go ahead; any other answer keeps the records.
    return Alerts::instance().run(removingUnfinishedQuestion(data, size)).button == Alerts::FirstButton;
}

void DownloadsListViewController::removingSelectedItem(const std::shared_ptr<DownloadItem>& item)
{
    // A null record or a declined question leaves the record and the list untouched.
    if (!item || !mayDeleteUnfinishedData({ item }))
        return;
    removeRecord(item);
}

void DownloadsListViewController::removeRecord(const std::shared_ptr<DownloadItem>& item)
{
    // Stops the record's task and connection before resetting it. The record is reset and
    // announced while still in the list, and updatePopoverViewInterface runs after the list
    // shrank, so its sync removes the row.
    if (m_deps.services) {
        m_deps.services->terminateTaskForDownloadItem(item);
        m_deps.services->cancelOfConnectionAndSavingForItem(item);
    }
    item->restoreInactiveState();
    NotificationCenter::defaultCenter().post(Notifications::ChangeDataForDownloadItem, item);
    dropFromList(item);
    updatePopoverViewInterface();
    if (m_deps.engine)
        m_deps.engine->incrementOfProgressAllDownloads();
    if (m_deps.services)
        m_deps.services->updateDownloadsListInUserDefaults();
}

void DownloadsListViewController::showSelectedItemInFinder(const std::shared_ptr<DownloadItem>& item)
{
    if (!item || !m_deps.engine)
        return;
    // Only a result of 1000 goes on to forget the record; any other result leaves it as it is.
    if (m_deps.engine->showInFinderDownloadItem(item) != 1000)
        return;
    // The file is gone and the user chose to forget the record.
    item->restoreInactiveState();
    NotificationCenter::defaultCenter().post(Notifications::ChangeDataForDownloadItem, item);
    dropFromList(item);
    updatePopoverViewInterface();
    // Or the forgotten record would come back with the next launch.
    if (m_deps.services)
        m_deps.services->updateDownloadsListInUserDefaults();
}

// ---------------------------------------------------------------- clear

void DownloadsListViewController::buttonClearListClicked()
{
    if (!m_deps.services)
        return;
    DownloadsList& list = m_deps.services->downloads();
    // Nothing can be cleared when every record is active. For example, 2 active in a list of 2, or
    // an empty list with 0 active, both return here.
    if (m_deps.services->currentlyNumberOfActive() >= quint64(list.size()))
        return;

    QList<std::shared_ptr<DownloadItem>> toClear;
    // Takes the displayed rows, so during a search Clear affects only the matching records.
    const int rows = displayedCount();
    for (int row = 0; row < rows; ++row) {
        const std::shared_ptr<DownloadItem> item = itemAtRow(row);
        if (item && !isActiveDownloadState(item->currentState.load()))
            toClear.append(item);
    }
    // A reset deletes the package, and with it whatever an unfinished download has fetched so far: never
    // without asking.
    if (const UnfinishedData data = unfinishedDataIn(toClear); data.downloads > 0) {
        const Alerts::Answer answer
            = Alerts::instance().run(clearingUnfinishedQuestion(data, m_deps.services->stringFromSize(data.bytes)));
        if (answer.button != Alerts::FirstButton)
            return;
    }

    // Records whose root page matches the page on screen contribute their index in that page's
    // resources. These indexes travel with the clear notification.
    const QString pageOnScreen = m_deps.lastEnteredUrl ? m_deps.lastEnteredUrl() : QString();
    QVariantList pageIndexes;
    QList<std::shared_ptr<DownloadItem>> cleared;
    for (const std::shared_ptr<DownloadItem>& item : std::as_const(toClear)) {
        // The question ran an event loop: a record may have started meanwhile.
        if (isActiveDownloadState(item->currentState.load()))
            continue;
        if (const auto root = item->getRootItem(); root && isSamePage(root->pageUrl, pageOnScreen)) {
            // A direct-link video with a parent is counted at its parent's position in the page's
            // resources.
            const std::shared_ptr<DownloadItem> entry
                = item->youtubeDirectLinkVideo() && item->parentItem() ? item->parentItem() : item;
            const qsizetype index = root->allResources.indexOf(entry);
            if (index >= 0)
                pageIndexes.append(qlonglong(index));
        }
        // Each record is stopped and reset before the list is shortened, so nothing still running
        // is dropped from the list.
        m_deps.services->cancelOfConnectionAndSavingForItem(item);
        m_deps.services->terminateTaskForDownloadItem(item);
        item->restoreInactiveState();
        cleared.append(item);
    }
    // One pass over the list, however many were cleared.
    const QSet<const DownloadItem*> gone = [&] {
        QSet<const DownloadItem*> set;
        set.reserve(cleared.size());
        for (const auto& item : std::as_const(cleared))
            set.insert(item.get());
        return set;
    }();
    // Removes the cleared records in one pass, comparing pointers through the set.
    list.removeIf([&](const std::shared_ptr<DownloadItem>& item) { return gone.contains(item.get()); });
    // Only a running search closes: a field merely opened keeps waiting for the user's text.
    if (m_searchInProgress)
        cancelSearchForRecordsInList();
    // The notification brings the model up to date with the shortened list.
    NotificationCenter::defaultCenter().post(
        Notifications::DownloadsListWasCleared, QVariantMap { { QStringLiteral("indexes"), pageIndexes } });
    if (m_deps.engine)
        m_deps.engine->incrementOfProgressAllDownloads();
    // Saves the shortened list, so the cleared records do not come back at the next launch.
    m_deps.services->updateDownloadsListInUserDefaults();
    updatePopoverViewInterface();
}

// ---------------------------------------------------------------- search

void DownloadsListViewController::buttonSearchClicked()
{
    // The field's visibility serves as the toggle's state, so one button both opens and closes the
    // search.
    if (!txtSearchField->isHidden())
        cancelSearchForRecordsInList();
    else
        startSearchForRecordsInList();
}

void DownloadsListViewController::startSearchForRecordsInList()
{
    lblDownloads->hide();
    btnSearch->hide();
    // The hidden button is kept checked, so its state matches the open search field.
    btnSearch->setChecked(true);
    txtSearchField->show();
    // The search flag is still false at this point, so the filter is cleared and every record
    // shows until the user types.
    searchForRecordsInList(QString());
    txtSearchField->setFocus(Qt::OtherFocusReason);
    // The view is refreshed after the search field takes focus.
    updatePopoverViewInterface();
}

void DownloadsListViewController::searchForRecordsInList(const QString& value)
{
    // Without a running search the filter gets empty text, which lets every record through.
    m_filter->setSearchText(m_searchInProgress ? value : QString());
    updatePopoverViewInterface();
}

void DownloadsListViewController::cancelSearchForRecordsInList()
{
    txtSearchField->clear();
    txtSearchField->hide();
    btnSearch->show();
    btnSearch->setChecked(false);
    lblDownloads->show();
    // The flag drops before the filter is cleared, so updatePopoverViewInterface cannot show the
    // no-results label.
    m_searchInProgress = false;
    m_filter->setSearchText(QString());
    updatePopoverViewInterface();
}

} // namespace rw

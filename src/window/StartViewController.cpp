/*
 * Builds the start view: three standard site buttons and a bookmark table whose QStandardItemModel
 * reloadData fills from Bookmarks. Clicks, Return and the row context menu act on a row index.
 * They either read the entry from Bookmarks and emit a signal for the window, or edit the list and
 * then the model. BookmarksTableView follows the row under the pointer so that a selection never
 * outlasts it, except while isRightClick holds it for an open row menu.
 */
#include "window/StartViewController.h"

#include "controls/ControlImages.h"
#include "extraction/LinkSearchPorts.h"
#include "model/Localizer.h"
#include "platform/Alerts.h"
#include "window/Bookmarks.h"
#include "window/BookmarksTableRowView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace rw {

namespace {

constexpr int kQuickEntryIconSize = 56;
constexpr int kContentWidth = 520;

// The images shown while a standard site button is held down (two of them spelt so since their first day).
QString pressedImageName(const QString& image)
{
    // For example, quickEntryVimeo gives quickEntryVimeoePressed, while quickEntryYouTube gives
    // quickEntryYouTubePressed.
    if (image == QLatin1String("quickEntryVimeo") || image == QLatin1String("quickEntryDailymotion"))
        return image + QStringLiteral("ePressed");
    return image + QStringLiteral("Pressed");
}

} // namespace

QuickEntryButton::QuickEntryButton(const QIcon& image, const QIcon& pressedImage, QWidget* parent)
    : QToolButton(parent)
    , m_image(image)
    , m_pressedImage(pressedImage)
{
    setIcon(m_image);
}

void QuickEntryButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The pressed icon goes into the style option only, so the button's own icon is untouched and
    // the normal image returns on release; without a pressed image the normal one stays.
    if (isDown() && !m_pressedImage.isNull())
        option.icon = m_pressedImage;
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

// ---------------------------------------------------------------- table

BookmarksTableView::BookmarksTableView(QWidget* parent)
    : RWBasicTableView(parent)
{
    setShowGrid(false);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    // One row at a time and no editing: a click or Return acts on that single row.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    // Tracking delivers mouseMoveEvent without a button held, which is how the table follows the
    // row under the pointer.
    setMouseTracking(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // The rows draw their own selection: the table's highlight behind them is left out.
    QPalette rows = palette();
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
        rows.setColor(group, QPalette::Highlight, Qt::transparent);
    setPalette(rows);
    setItemDelegate(new BookmarksTableRowView(this, this));
}

void BookmarksTableView::keyPressEvent(QKeyEvent* event)
{
    // Return or Enter on a current row is consumed and reported by row; other keys, or no current
    // row, go to the base table.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        emit returnPressed(currentIndex().row());
        return;
    }
    RWBasicTableView::keyPressEvent(event);
}

void BookmarksTableView::pointerLeftRow()
{
    // A selection never outlives the pointer, unless a row's menu is open.
    if (!isRightClick)
        forgetRow();
}

void BookmarksTableView::forgetRow()
{
    clearSelection();
    // The current row goes too: once a key has been pressed in the window (Escape in the menu) the style frames the
    // current row, and that frame would stay on a row the pointer has left, grey as a selection.
    if (selectionModel())
        selectionModel()->clearCurrentIndex();
}

void BookmarksTableView::contextMenuClosed()
{
    isRightClick = false;
    // The open menu had the pointer, so the table saw it neither leave the row nor come to rest elsewhere: it
    // learns where the pointer is only now.
    const QPoint point = viewport()->mapFromGlobal(QCursor::pos());
    // rowAt gives -1 below the last row, and a point outside the viewport also counts as -1: the
    // pointer resting outside the table clears the row, while resting on a selected row 2 keeps
    // it.
    m_rowUnderPointer = viewport()->rect().contains(point) ? rowAt(point.y()) : -1;
    if (m_rowUnderPointer < 0 || !selectionModel() || !selectionModel()->isRowSelected(m_rowUnderPointer))
        forgetRow();
    // Repaint, since the rows draw their own selection and the menu is now gone.
    viewport()->update();
}

void BookmarksTableView::mouseMoveEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position().toPoint().y());
    // Only a change of row counts: moving from row 1 to row 3 treats row 1 as left and records 3,
    // while moving within a row, or from -1 into a row, leaves no row behind.
    if (row != m_rowUnderPointer) {
        if (m_rowUnderPointer >= 0)
            pointerLeftRow();
        m_rowUnderPointer = row;
    }
    RWBasicTableView::mouseMoveEvent(event);
}

void BookmarksTableView::leaveEvent(QEvent* event)
{
    // Set to -1 so the next move into any row is taken as an entry, not as leaving a row.
    m_rowUnderPointer = -1;
    pointerLeftRow();
    RWBasicTableView::leaveEvent(event);
}

// ---------------------------------------------------------------- view

StartViewController::StartViewController(Bookmarks& bookmarks, QWidget* parent)
    : ContentView(parent)
    , m_bookmarks(bookmarks)
{
    setObjectName(QStringLiteral("StartViewController"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 40, 32, 24);
    auto* column = new QWidget(this);
    // The column never grows past kContentWidth; the stretches around it in the centred layout
    // take any width beyond that.
    column->setMaximumWidth(kContentWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(24);
    btnFirstBookmark
        = quickEntryButton(QStringLiteral("quickEntryYouTube"), QStringLiteral("YouTube"), Bookmarks::kFirstSiteTag);
    btnSecondBookmark
        = quickEntryButton(QStringLiteral("quickEntryVimeo"), QStringLiteral("Vimeo"), Bookmarks::kSecondSiteTag);
    btnThirdBookmark = quickEntryButton(
        QStringLiteral("quickEntryDailymotion"), QStringLiteral("Dailymotion"), Bookmarks::kThirdSiteTag);
    buttons->addStretch(1);
    buttons->addWidget(btnFirstBookmark);
    buttons->addWidget(btnSecondBookmark);
    buttons->addWidget(btnThirdBookmark);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    viewBookmarks = new QWidget(column);
    viewBookmarks->setObjectName(QStringLiteral("viewBookmarks"));
    auto* bookmarksLayout = new QVBoxLayout(viewBookmarks);
    bookmarksLayout->setContentsMargins(0, 12, 0, 0);
    bookmarksLayout->setSpacing(6);
    lblBookmarks = new QLabel(viewBookmarks);
    lblBookmarks->setObjectName(QStringLiteral("lblBookmarks"));
    QFont heading = lblBookmarks->font();
    heading.setBold(true);
    lblBookmarks->setFont(heading);
    tableOfBookmarks = new BookmarksTableView(viewBookmarks);
    tableOfBookmarks->setObjectName(QStringLiteral("tableOfBookmarks"));
    m_model = new QStandardItemModel(this);
    tableOfBookmarks->setModel(m_model);
    bookmarksLayout->addWidget(lblBookmarks);
    bookmarksLayout->addWidget(tableOfBookmarks, 1);
    layout->addWidget(viewBookmarks, 1);

    // The column takes the full content width when there is room and shrinks with the window otherwise.
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    // With weights 1, 100, 1 the column takes nearly all spare width until its maximum; past it
    // the two equal stretches share the rest and keep it centred.
    centred->addWidget(column, 100);
    centred->addStretch(1);
    outer->addLayout(centred, 1);

    // The menu is built anew for each request; contextualMenuForTableView returns null below the
    // last row.
    tableOfBookmarks->setContextualMenuProvider(
        [this](RWBasicTableView*, int row) { return contextualMenuForTableView(row); });
    connect(tableOfBookmarks, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        // A left click ends any right-click state before opening the row.
        tableOfBookmarks->isRightClick = false;
        contextMenuOpenBookmarkInBrowser(index.row());
    });
    connect(tableOfBookmarks, &BookmarksTableView::returnPressed, this,
        [this](int row) { contextMenuOpenBookmarkInBrowser(row); });

    // Called last, since it fills lblBookmarks and the model created above.
    customizeAppearance();
}

int StartViewController::viewType() const
{
    return ViewTypeStart;
}

QToolButton* StartViewController::quickEntryButton(const QString& image, const QString& title, int tag)
{
    // The pressed icon's name comes from pressedImageName, so the two odd spellings are found.
    auto* button = new QuickEntryButton(ControlImages::icon(image), ControlImages::icon(pressedImageName(image)), this);
    button->setObjectName(image);
    button->setIconSize(QSize(kQuickEntryIconSize, kQuickEntryIconSize));
    button->setText(title);
    button->setToolTip(Bookmarks::standardSiteAddress(tag));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setProperty("tag", tag);
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QToolButton::clicked, this, [this, tag] { emit buttonQuickEntryWasClicked(tag); });
    return button;
}

void StartViewController::customizeAppearance()
{
    lblBookmarks->setText(Localizer::localizedStringForKey(QStringLiteral("txtBookmarks")));
    lblBookmarks->setForegroundRole(QPalette::PlaceholderText);
    reloadData();
}

void StartViewController::reloadData()
{
    // clear also drops the columns, so the single column is set again before rows are added.
    m_model->clear();
    m_model->setColumnCount(1);
    // One row per entry in list order, so a table row equals its index into Bookmarks; an entry
    // without a title or address gets an empty text or tooltip.
    for (const QVariant& value : m_bookmarks.list()) {
        const QVariantMap entry = value.toMap();
        auto* item = new QStandardItem(entry.value(Bookmarks::kTitleKey).toString());
        item->setToolTip(entry.value(Bookmarks::kUrlKey).toString());
        item->setEditable(false);
        m_model->appendRow(item);
    }
    tableOfBookmarks->resizeRowsToContents();
    // An empty list hides the whole area, heading included.
    viewBookmarks->setVisible(!m_bookmarks.isEmpty());
}

// ---------------------------------------------------------------- context menu

QMenu* StartViewController::contextualMenuForTableView(int row)
{
    if (row < 0)
        return nullptr;
    // Set before the menu shows, so the pointer leaving the row for the menu does not clear its
    // selection.
    tableOfBookmarks->isRightClick = true;
    // Only one menu lives at a time; m_menu is a QPointer, so a menu already destroyed reads as
    // null and delete does nothing.
    delete m_menu;
    m_menu = new QMenu(this);
    // Each action carries its row as data and its own slot; the lambdas capture row, so an action
    // acts on the row the menu was built for.
    auto add = [this, row](const QString& key, auto slot) {
        QAction* action = m_menu->addAction(Localizer::localizedStringForKey(key));
        action->setData(row);
        connect(action, &QAction::triggered, this, slot);
    };
    add(QStringLiteral("contextMenuOpenLink"), [this, row] { contextMenuOpenBookmarkInBrowser(row); });
    add(QStringLiteral("contextMenuCopyLink"), [this, row] { contextMenuCopyAddressOfBookmark(row); });
    add(QStringLiteral("contextMenuRemove"), [this, row] { contextMenuRemoveBookmarkFromList(row); });
    m_menu->addSeparator();
    add(QStringLiteral("contextMenuClear"), [this] { contextMenuClearBookmarksList(); });
    // aboutToHide comes whether an action was chosen or the menu was dismissed, so the table
    // always learns that the menu closed.
    connect(m_menu, &QMenu::aboutToHide, tableOfBookmarks, &BookmarksTableView::contextMenuClosed);
    return m_menu;
}

void StartViewController::contextMenuOpenBookmarkInBrowser(int row)
{
    const QString url = m_bookmarks.entryAt(row).value(Bookmarks::kUrlKey).toString();
    if (!url.isEmpty())
        emit bookmarkOpenRequested(url);
}

void StartViewController::contextMenuCopyAddressOfBookmark(int row)
{
    const QString url = m_bookmarks.entryAt(row).value(Bookmarks::kUrlKey).toString();
    if (!url.isEmpty())
        QApplication::clipboard()->setText(url);
}

void StartViewController::contextMenuRemoveBookmarkFromList(int row)
{
    // When the list refuses the row, the model is left as it is; otherwise the same index goes
    // from both, keeping rows and entries in step.
    if (!m_bookmarks.removeAt(row))
        return;
    // The area stays while the view is on screen, even empty; it hides the next time the view is built.
    m_model->removeRow(row);
}

void StartViewController::contextMenuClearBookmarksList()
{
    Alerts::Request request;
    request.style = Alerts::Warning;
    request.message = Localizer::localizedStringForKey(QStringLiteral("alertClearBookmarksListMessage"));
    request.informativeText = Localizer::localizedStringForKey(QStringLiteral("alertClearBookmarksListInfo"));
    request.buttons = { Localizer::yesButtonTitle(), Localizer::noButtonTitle() };
    // Only the first button, Yes, clears the list; No or any other answer leaves it.
    if (Alerts::instance().run(request).button != Alerts::FirstButton)
        return;
    m_bookmarks.clear();
    reloadData();
}

} // namespace rw

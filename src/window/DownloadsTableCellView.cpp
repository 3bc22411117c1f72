/*
 * Paints each download row as a delegate: it reads the shared DownloadItem from ItemRole, turns it
 * into a DownloadRowDisplay through presentDownloadRow, and places the parts with
 * DownloadRowLayout::forRow from the row rect and the two font heights. paint, toolTipAt,
 * helpEvent and editorEvent all rebuild that display and layout from the same inputs, so tips and
 * clicks hit exactly what was drawn. The row button is drawn and clickable only on the row the
 * table reports as hovered. File icons are looked up once per lower-cased extension and kept in
 * m_iconCache.
 */
#include "window/DownloadsTableCellView.h"

#include "controls/ControlImages.h"
#include "controls/SystemFont.h"
#include "model/DownloadItem.h"
#include "window/DownloadRowLayout.h"
#include "window/DownloadsListModel.h"
#include "window/DownloadsTableRowView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionProgressBar>
#include <QToolTip>

namespace rw {

namespace {

// The 11-point face of the system font is used for the progress line, and its height feeds both
// the layout and sizeHint.
QFont smallFont(const QFont& base)
{
    return systemFontOfSize(base, 11);
}

// The DownloadsTableRowView's tracked row wins. State_MouseOver is used only when the delegate
// paints for some other view.
bool rowIsHovered(const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (const auto* table = qobject_cast<const DownloadsTableRowView*>(option.widget))
        return table->hoveredRow() == index.row();
    return option.state & QStyle::State_MouseOver;
}

// The layout also depends on the display's titleTop and infoBottom, so painting and hit-testing
// must pass the same display.
DownloadRowLayout layoutFor(const QStyleOptionViewItem& option, const DownloadRowDisplay& display)
{
    const QFontMetrics title(option.font);
    const QFontMetrics line(smallFont(option.font));
    return DownloadRowLayout::forRow(option.rect, title.height(), line.height(), display.titleTop, display.infoBottom);
}

} // namespace

// The three button images are loaded once here and reused on every paint.
DownloadsTableCellView::DownloadsTableCellView(SizeText sizeText, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_sizeText(std::move(sizeText))
    , m_cancelImage(ControlImages::templateIcon(QStringLiteral("downloadsListItemCancel-Template")))
    , m_reloadImage(ControlImages::templateIcon(QStringLiteral("downloadsListItemReload-Template")))
    , m_showImage(ControlImages::templateIcon(QStringLiteral("downloadsListItemShow-Template")))
{
}

QIcon DownloadsTableCellView::getSystemIconForResourceByExtension(const QString& extension) const
{
    // The key is lower-cased, so "MP4" and "mp4" share one cache entry.
    const QString key = extension.toLower();
    const auto cached = m_iconCache.constFind(key);
    if (cached != m_iconCache.cend())
        return *cached;
    // MatchExtension looks only at the name: a made-up "file.mp4" is matched by its extension, and
    // no file is read.
    const QMimeType type
        = QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + key, QMimeDatabase::MatchExtension);
    // Falls back from the type's theme icon to its generic one, then to the style's plain file
    // icon, so a result is always cached.
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    m_iconCache.insert(key, icon);
    return icon;
}

DownloadRowDisplay DownloadsTableCellView::displayFor(const QModelIndex& index) const
{
    // A row without a record gets a default display.
    const auto item = index.data(DownloadsListModel::ItemRole).value<std::shared_ptr<DownloadItem>>();
    if (!item)
        return {};
    return presentDownloadRow(DownloadRowInput::fromItem(*item), m_sizeText);
}

QString DownloadsTableCellView::toolTipAt(
    const QStyleOptionViewItem& option, const QModelIndex& index, const QPoint& point) const
{
    const DownloadRowDisplay display = displayFor(index);
    // The progress tip is returned only when the point lies on the progress line. Anywhere else,
    // the row's ToolTipRole text is returned.
    if (!display.progressToolTip.isEmpty() && layoutFor(option, display).progressLine.contains(point))
        return display.progressToolTip;
    return index.data(Qt::ToolTipRole).toString();
}

bool DownloadsTableCellView::helpEvent(
    QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // Events other than tool-tip requests, and invalid indexes, get the base behavior.
    if (!event || !view || event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString tip = toolTipAt(option, index, event->pos());
    // No text for this point: any tip still showing is hidden and the event is left unhandled.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return false;
    }
    const DownloadRowDisplay display = displayFor(index);
    const DownloadRowLayout layout = layoutFor(option, display);
    // The tip stays up while the pointer stays over the part it describes.
    const QRect area = layout.progressLine.contains(event->pos()) && tip == display.progressToolTip
        ? layout.progressLine
        : option.rect;
    QToolTip::showText(event->globalPos(), tip, view->viewport(), area);
    return true;
}

QSize DownloadsTableCellView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The height is the title's line plus the progress line plus 20 pixels of padding, e.g. 16 +
    // 14 + 20 = 50, and is used only if that exceeds kRowHeight. The fixed width of 320 is
    // stretched by the table.
    const int lines = QFontMetrics(option.font).height() + QFontMetrics(smallFont(option.font)).height();
    return QSize(320, std::max(DownloadRowLayout::kRowHeight, lines + 20));
}

void DownloadsTableCellView::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto item = index.data(DownloadsListModel::ItemRole).value<std::shared_ptr<DownloadItem>>();
    // A row without a record paints nothing, not even its selection background.
    if (!item)
        return;
    const DownloadRowDisplay display = presentDownloadRow(DownloadRowInput::fromItem(*item), m_sizeText);
    const DownloadRowLayout layout = layoutFor(option, display);
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();

    // A copy with its text and icon removed lets the style draw only the selection and hover
    // panel, while the delegate draws the contents itself.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, option.widget);

    const bool selected = option.state & QStyle::State_Selected;
    // Disabled widgets take the disabled color group, and selected rows take the highlighted-text
    // color, so the text stays readable on the highlight.
    const QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    const QColor textColor = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);

    // save and restore keep this method's font and pen changes from reaching later painting.
    painter->save();
    getSystemIconForResourceByExtension(item->resourceType).paint(painter, layout.icon);

    painter->setFont(option.font);
    painter->setPen(textColor);
    // Middle elision keeps both the start and the end of the file name, so its extension stays
    // visible.
    const QString title = QFontMetrics(option.font).elidedText(display.fileName, Qt::ElideMiddle, layout.title.width());
    painter->drawText(layout.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);

    if (display.barVisible) {
        QStyleOptionProgressBar bar;
        bar.initFrom(option.widget ? option.widget : nullptr);
        bar.rect = layout.bar;
        bar.palette = option.palette;
        bar.state = option.state | QStyle::State_Horizontal;
        bar.minimum = 0;
        // A maximum of 0 with a minimum of 0 makes the style draw a busy indicator instead of a
        // filled fraction.
        bar.maximum = display.barBusy ? 0 : DownloadRowDisplay::kBarSteps;
        bar.progress = display.barBusy ? 0 : display.barValue;
        bar.textVisible = false;
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
    }

    const QFont lineFont = smallFont(option.font);
    QColor lineColor = textColor;
    // The progress line is drawn at 70% opacity of the text color, to set it apart from the title.
    lineColor.setAlphaF(0.7f);
    painter->setFont(lineFont);
    painter->setPen(lineColor);
    const QString line
        = QFontMetrics(lineFont).elidedText(display.progressText, Qt::ElideRight, layout.progressLine.width());
    painter->drawText(layout.progressLine, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);

    const auto drawButton = [&](const QIcon& icon, const QRect& rect, bool enabled) {
        // The 16×16 glyph is placed from the button rect's center, whatever size that rect has.
        const QRect glyph(rect.center() - QPoint(7, 7), QSize(16, 16));
        icon.paint(painter, glyph, Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);
    };
    // Only the hovered row shows its suspend/resume/remove button. The reveal button is drawn on
    // every row, dimmed when disabled.
    if (rowIsHovered(option, index)) {
        drawButton(display.rowButtonImage == RowButtonImage::Reload ? m_reloadImage : m_cancelImage, layout.rowButton,
            display.rowButtonEnabled);
    }
    drawButton(m_showImage, layout.finderButton, display.finderButtonEnabled);
    painter->restore();
}

bool DownloadsTableCellView::editorEvent(
    QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // Only mouse press, release and double-click are handled here. Other events go to the base
    // delegate.
    if (event->type() != QEvent::MouseButtonRelease && event->type() != QEvent::MouseButtonPress
        && event->type() != QEvent::MouseButtonDblClick)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Other buttons are left to the view, such as a right click that opens the context menu.
    if (mouse->button() != Qt::LeftButton)
        return false;
    const DownloadRowDisplay display = displayFor(index);
    const DownloadRowLayout layout = layoutFor(option, display);
    const QPoint point = mouse->position().toPoint();
    // The row button counts only on the hovered row, as it is painted only there, so a hidden
    // button cannot be clicked.
    const bool onRowButton = layout.rowButton.contains(point) && rowIsHovered(option, index);
    const bool onFinder = layout.finderButton.contains(point);
    if (!onRowButton && !onFinder)
        return false;
    // The press is taken too, so a click on a button does not also select the row.
    if (event->type() == QEvent::MouseButtonRelease) {
        // Signals fire only on release and only for an enabled button. A click on a disabled
        // button is still consumed. The index, not the record, is passed on.
        if (onRowButton && display.rowButtonEnabled)
            emit buttonStopResumeRemoveClicked(index);
        else if (onFinder && display.finderButtonEnabled)
            emit buttonShowInFinderClicked(index);
    }
    return true;
}

} // namespace rw

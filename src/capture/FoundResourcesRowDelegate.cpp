/*
 * Paints the found-resources outline's cells and turns clicks on them into signals. paint chooses
 * a drawing by column and by the model's custom roles: the action column as a push button or an
 * underlined link, the size column as a progress bar while ProgressRole is 0..1 or -2, the page
 * title with a trailing playlist progress, the type column of a row with formats as a combo box,
 * and the remaining size text in a placeholder colour. editorEvent hit-tests left-button releases
 * against the same rectangles paint draws in (buttonRect, popUpRect), so both must change
 * together.
 */
#include "capture/FoundResourcesRowDelegate.h"

#include "capture/FoundResourcesModel.h"
#include "controls/DownloadPopUpButtonCell.h"
#include "controls/HyperlinkButton.h"
#include "controls/SystemFont.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionProgressBar>

#include <algorithm>
#include <cmath>

namespace rw {

namespace {

QStyle* styleOf(const QStyleOptionViewItem& option)
{
    // The view's own style when the option names a widget, so a style set on the view applies;
    // otherwise the application's.
    return option.widget ? option.widget->style() : QApplication::style();
}

QFont buttonFont(const QFont& base)
{
    // Buttons, links and the format pop-up all draw in this size-11 variant of the cell font, and
    // buttonRect and buttonRowHeight measure with it too.
    return systemFontOfSize(base, 11);
}

bool hasFormats(const QModelIndex& index)
{
    // The single test both paint and editorEvent use, so a row draws a pop-up exactly where clicks
    // open one.
    return index.column() == FoundResourcesModel::ResourceType
        && index.data(FoundResourcesModel::HasFormatsRole).toBool();
}

QRect popUpRect(const QStyleOptionViewItem& option)
{
    // Inset 2 pixels on top, bottom and left and 4 on the right; paint draws the combo box here
    // and editorEvent tests clicks against it.
    return option.rect.adjusted(2, 2, -4, -2);
}

} // namespace

QColor FoundResourcesRowDelegate::outletColor(Outlet outlet, const QStyleOptionViewItem& option)
{
    // Disabled wins over focus; an enabled cell takes Active or Inactive by whether its window is
    // active.
    const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
        : option.state & QStyle::State_Active                                  ? QPalette::Active
                                                                               : QPalette::Inactive;
    // On a selected row everything takes the selection's text colour: a link colour or a grey would sink into
    // the highlight.
    if (option.state & QStyle::State_Selected)
        return option.palette.color(group, QPalette::HighlightedText);
    switch (outlet) {
    case Outlet::ExpectedSize:
    case Outlet::PlaylistProgress:
        return option.palette.color(group, QPalette::PlaceholderText);
    case Outlet::RevealLink:
        return linkColor(option.palette, QPalette::Base);
    }
    // Reached only for a value outside the three Outlets, since each named one returns above.
    return option.palette.color(group, QPalette::Text);
}

FoundResourcesRowDelegate::FoundResourcesRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

QRect FoundResourcesRowDelegate::buttonRect(const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const QFontMetrics metrics(buttonFont(option.font));
    // Text width plus 24 pixels of padding, capped at the cell width less 8: in a 100-pixel cell,
    // text 90 wide gives min(92, 114) = 92.
    const int width = std::min(option.rect.width() - 8, metrics.horizontalAdvance(index.data().toString()) + 24);
    const int height = std::min(option.rect.height() - 2, metrics.height() + 8);
    // max keeps the width from going negative in a cell narrower than 8 pixels.
    QRect rect(0, 0, std::max(0, width), height);
    rect.moveCenter(option.rect.center());
    // moveCenter first centres vertically; moveLeft then overrides only the horizontal position,
    // pinning the button 4 pixels from the cell's left edge.
    rect.moveLeft(option.rect.left() + 4);
    return rect;
}

int FoundResourcesRowDelegate::progressWidth(const QString& progress, const QFont& font, QPaintDevice* device)
{
    // The text's own width, rounded up: a width rounded down would have the last characters elided.
    const QFontMetricsF metrics = device ? QFontMetricsF(font, device) : QFontMetricsF(font);
    return int(std::ceil(metrics.horizontalAdvance(progress)));
}

FoundResourcesRowDelegate::TitleAndProgress FoundResourcesRowDelegate::titleAndProgressRects(
    const QRect& cell, int progressWidth)
{
    constexpr int kTrailingMargin = 4;
    constexpr int kTitleToProgress = 8;
    // The progress gets what it needs; only a cell too narrow for it cuts it, and the title takes what is left.
    const int width = std::clamp(progressWidth, 0, std::max(0, cell.width() - kTrailingMargin - kTitleToProgress));
    TitleAndProgress rects;
    // The +1 is because QRect::right() is left + width - 1, so the progress ends exactly
    // kTrailingMargin pixels before the cell's right edge.
    rects.progress = QRect(cell.right() - kTrailingMargin - width + 1, cell.top(), width, cell.height());
    rects.title = cell.adjusted(0, 0, -(kTrailingMargin + width + kTitleToProgress), 0);
    return rects;
}

void FoundResourcesRowDelegate::paintTitleWithProgress(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index, const QString& progress) const
{
    QStyle* style = styleOf(option);
    QStyleOptionViewItem title = option;
    // Fills the title's text, font and icon from the model's roles.
    initStyleOption(&title, index);
    // The row's background and selection under the whole cell, the title in what the progress leaves of it.
    QStyleOptionViewItem background = title;
    background.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

    // Measured on the painter's device so the width matches what drawText lays out there.
    const int needed = progressWidth(progress, option.font, painter->device());
    const TitleAndProgress rects = titleAndProgressRects(option.rect, needed);
    title.rect = rects.title;
    // The background was drawn over the whole cell already; clearing focus and brush keeps the
    // second draw from painting another background or a focus frame around the title alone.
    title.state &= ~QStyle::State_HasFocus;
    title.backgroundBrush = Qt::NoBrush;
    // A cell too narrow for any title skips the draw rather than passing a zero-width rect.
    if (rects.title.width() > 0)
        style->drawControl(QStyle::CE_ItemViewItem, &title, painter, option.widget);

    painter->save();
    painter->setFont(option.font);
    painter->setPen(outletColor(Outlet::PlaylistProgress, option));
    // A cell too narrow for it cuts its words, not the count at its end.
    const QString shown = rects.progress.width() >= needed
        ? progress
        : QFontMetricsF(option.font, painter->device()).elidedText(progress, Qt::ElideLeft, rects.progress.width());
    painter->drawText(rects.progress, Qt::AlignVCenter | Qt::AlignRight, shown);
    painter->restore();
}

int FoundResourcesRowDelegate::buttonRowHeight(const QFont& font)
{
    // Font height plus 12, while buttonRect makes the button font height plus 8, leaving 2 pixels
    // above and below it.
    return QFontMetrics(buttonFont(font)).height() + 12;
}

QSize FoundResourcesRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Every row grows to at least the button height, so with the +12 row buttonRect's min(height -
    // 2, h + 8) always yields the full h + 8.
    size.setHeight(std::max(size.height(), buttonRowHeight(option.font)));
    return size;
}

void FoundResourcesRowDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyle* style = styleOf(option);
    const int column = index.column();

    if (column == FoundResourcesModel::CurrentAction) {
        // The cell's background and selection, without its text.
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

        const QString title = index.data().toString();
        // An empty action title leaves only the background: no button and no link.
        if (title.isEmpty())
            return;
        const bool enabled = index.data(FoundResourcesModel::ActionEnabledRole).toBool();
        if (index.data(FoundResourcesModel::ActionIsRevealRole).toBool()) {
            // A saved file: a link that reveals it.
            QFont font = buttonFont(option.font);
            font.setUnderline(true);
            painter->save();
            painter->setFont(font);
            painter->setPen(outletColor(Outlet::RevealLink, option));
            // The 6-pixel left and 4-pixel right insets together make the 10 subtracted for
            // eliding.
            painter->drawText(option.rect.adjusted(6, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetrics(font).elidedText(title, Qt::ElideRight, option.rect.width() - 10));
            painter->restore();
            return;
        }
        QStyleOptionButton button;
        button.initFrom(option.widget ? option.widget : nullptr);
        button.rect = buttonRect(option, index);
        button.text = title;
        button.fontMetrics = QFontMetrics(buttonFont(option.font));
        button.palette = option.palette;
        button.state = QStyle::State_Raised;
        // Without State_Enabled the style draws the button dimmed, and the Disabled colour group
        // greys its text as well.
        if (enabled)
            button.state |= QStyle::State_Enabled;
        else
            button.palette.setCurrentColorGroup(QPalette::Disabled);
        painter->save();
        painter->setFont(buttonFont(option.font));
        style->drawControl(QStyle::CE_PushButton, &button, painter, option.widget);
        painter->restore();
        return;
    }

    if (column == FoundResourcesModel::ExpectedSize) {
        const QVariant value = index.data(FoundResourcesModel::ProgressRole);
        // A missing ProgressRole counts as -1: no bar.
        const double progress = value.isValid() ? value.toDouble() : -1.0;
        // 0..1 draws a determinate bar and -2 a busy one; -1 falls through to the size text below.
        if (progress >= 0.0 || progress == -2.0) {
            QStyleOptionViewItem background = option;
            initStyleOption(&background, index);
            background.text.clear();
            style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
            QStyleOptionProgressBar bar;
            bar.initFrom(option.widget ? option.widget : nullptr);
            // About 8 pixels high, centred: a 30-pixel row insets 11 from top and bottom.
            bar.rect = option.rect.adjusted(4, option.rect.height() / 2 - 4, -6, -(option.rect.height() / 2 - 4));
            bar.minimum = 0;
            bar.maximum = progress >= 0.0 ? 1000 : 0; // no maximum: busy
            // Scaled to the 0..1000 range and truncated: 0.4567 becomes 456.
            bar.progress = progress >= 0.0 ? int(progress * 1000) : 0;
            bar.textVisible = false;
            bar.state |= QStyle::State_Horizontal;
            bar.palette = option.palette;
            style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
            return;
        }
    }

    if (column == FoundResourcesModel::ResourceTitle) {
        const QString progress = index.data(FoundResourcesModel::PlaylistProgressRole).toString();
        // Empty unless the page's playlist is being read; then the title draws like any other
        // cell.
        if (!progress.isEmpty()) {
            paintTitleWithProgress(painter, option, index, progress);
            return;
        }
    }

    // Reached only when no progress bar took the cell above, so a row with formats still shows its
    // bar in the size column.
    if (hasFormats(index)) {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
        QStyleOptionComboBox combo;
        combo.initFrom(option.widget ? option.widget : nullptr);
        combo.rect = popUpRect(option);
        combo.currentText = index.data().toString();
        combo.palette = option.palette;
        combo.state |= QStyle::State_Enabled;
        combo.editable = false;
        style->drawComplexControl(QStyle::CC_ComboBox, &combo, painter, option.widget);
        // The title in the row's small font, like the action button beside it.
        DownloadPopUpButtonCell::drawTitleWithFrame(
            *painter, combo, AttributedTitle { combo.currentText, buttonFont(option.font), QColor() }, option.widget);
        return;
    }

    // The page row's sum keeps the ordinary text colours; only resource rows take the placeholder
    // colour.
    if (column == FoundResourcesModel::ExpectedSize && !index.data(FoundResourcesModel::IsPageRole).toBool()) {
        QStyleOptionViewItem sized = option;
        initStyleOption(&sized, index);
        const QColor color = outletColor(Outlet::ExpectedSize, option);
        // Set for Text and HighlightedText in every group so the colour holds whichever group the
        // style picks; on a selected row outletColor already returned the highlighted-text colour.
        for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
            sized.palette.setColor(group, QPalette::Text, color);
            sized.palette.setColor(group, QPalette::HighlightedText, color);
        }
        style->drawControl(QStyle::CE_ItemViewItem, &sized, painter, option.widget);
        return;
    }

    // Everything else, including the page row's size, draws the standard way.
    QStyledItemDelegate::paint(painter, option, index);
}

bool FoundResourcesRowDelegate::editorEvent(
    QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // Only releases act; presses and other events keep the base class's handling.
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto* mouse = static_cast<QMouseEvent*>(event);
    // A release of any other button is left to the view.
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QPoint position = mouse->position().toPoint();
    if (index.column() == FoundResourcesModel::CurrentAction) {
        const bool reveal = index.data(FoundResourcesModel::ActionIsRevealRole).toBool();
        // A link answers anywhere in the cell, a button only inside the rectangle paint drew it
        // in.
        const QRect target = reveal ? option.rect : buttonRect(option, index);
        // A disabled action ignores the click, which then goes on to the view, for example to
        // select the row.
        if (target.contains(position) && index.data(FoundResourcesModel::ActionEnabledRole).toBool()) {
            emit buttonDownloadClicked(index);
            return true;
        }
    } else if (hasFormats(index) && popUpRect(option).contains(position)) {
        // The global position lets the receiver open the format menu at the pointer.
        emit buttonFormatResolutionClicked(index, mouse->globalPosition().toPoint());
        return true;
    }
    // Unhandled clicks return false so the view still selects or expands rows.
    return false;
}

} // namespace rw

#pragma once

#include <QStyledItemDelegate>

namespace rw {

// Draws the outline's rows the way the downloads list draws its own: the action column as a small push button
// (or as a link once the file is saved), the size column with a progress bar while the transfer runs, and the
// type column of a video-links row as a pop-up of its formats. Clicks on the button and the pop-up become
// signals; the controller decides what they do.
class FoundResourcesRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit FoundResourcesRowDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The parts of a row drawn in a colour of their own, which a selected row overrides.
    enum class Outlet { ExpectedSize, RevealLink, PlaylistProgress };
    static QColor outletColor(Outlet outlet, const QStyleOptionViewItem& option);

    // The page row's title cell while its playlist is read: the progress text at the trailing end with the width
    // it needs (all the cell has, less the margins, when that is less), the title stopping 8 pixels before it.
    struct TitleAndProgress
    {
        QRect title;
        QRect progress;
    };
    static TitleAndProgress titleAndProgressRects(const QRect& cell, int progressWidth);
    // The width the progress text takes in this font on this device (the screen's without one).
    static int progressWidth(const QString& progress, const QFont& font, QPaintDevice* device = nullptr);

    // The height a row needs for its action button.
    static int buttonRowHeight(const QFont& font);

    // Where the action button of a cell lies.
    static QRect buttonRect(const QStyleOptionViewItem& option, const QModelIndex& index);

signals:
    void buttonDownloadClicked(const QModelIndex& index);
    void buttonFormatResolutionClicked(const QModelIndex& index, const QPoint& globalPosition);

protected:
    void paintTitleWithProgress(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index, const QString& progress) const;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
};

} // namespace rw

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
    enum class Outlet { ExpectedSize, RevealLink };
    static QColor outletColor(Outlet outlet, const QStyleOptionViewItem& option);

    // Where the action button of a cell lies.
    static QRect buttonRect(const QStyleOptionViewItem& option, const QModelIndex& index);

signals:
    void buttonDownloadClicked(const QModelIndex& index);
    void buttonFormatResolutionClicked(const QModelIndex& index, const QPoint& globalPosition);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
};

} // namespace rw

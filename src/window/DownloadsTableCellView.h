#pragma once

#include "window/DownloadRowPresenter.h"

#include <QHash>
#include <QIcon>
#include <QStyledItemDelegate>

namespace rw {

// Paints a downloads-list row from its record at the moment of painting: the file-type icon, the file name, a
// progress bar, the progress line and, while the pointer is over the row, the suspend/resume/remove button
// beside the reveal button. What the row says comes from presentDownloadRow; this class only draws it and
// turns clicks on the two buttons into signals.
class DownloadsTableCellView : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit DownloadsTableCellView(SizeText sizeText, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The icon of files with this extension, from the MIME database and the icon theme.
    QIcon getSystemIconForResourceByExtension(const QString& extension) const;
    // The row's presentation, as painted.
    DownloadRowDisplay displayFor(const QModelIndex& index) const;
    // The tool tip at `point` of a row laid out in `option`: the progress line's own over that line, else the
    // row's (its title).
    QString toolTipAt(const QStyleOptionViewItem& option, const QModelIndex& index, const QPoint& point) const;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

signals:
    void buttonStopResumeRemoveClicked(const QModelIndex& index);
    void buttonShowInFinderClicked(const QModelIndex& index);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

private:
    SizeText m_sizeText;
    QIcon m_cancelImage;
    QIcon m_reloadImage;
    QIcon m_showImage;
    mutable QHash<QString, QIcon> m_iconCache;
};

} // namespace rw

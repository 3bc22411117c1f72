#pragma once

#include <QIcon>
#include <QLineEdit>

namespace rw {

// Where the two buttons of a search field of `bounds` go: the search glyph at the left, the cancel glyph at the
// right, both always shown.
QRect searchButtonRectForBounds(const QRect& bounds);
QRect cancelButtonRectForBounds(const QRect& bounds);

// The downloads list's search field. Clearing it announces "ClearSearchFieldInDownloads"; a click on the cancel
// button of an empty field announces "HideSearchFieldInDownloads" (the list then closes the search) and a click
// elsewhere in an empty field does nothing.
class RWSearchField : public QLineEdit
{
    Q_OBJECT

public:
    static inline const QString ClearNotification = QStringLiteral("ClearSearchFieldInDownloads");
    static inline const QString HideNotification = QStringLiteral("HideSearchFieldInDownloads");

    explicit RWSearchField(QWidget* parent = nullptr);

    bool isCancelHighlighted() const { return m_cancelHighlighted; }
    QRect cancelButtonRect() const { return cancelButtonRectForBounds(rect()); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setCancelHighlighted(bool highlighted);

    QIcon m_searchGlyph;
    QIcon m_cancelGlyph;
    bool m_cancelHighlighted = false;
    bool m_cancelPressed = false;
};

} // namespace rw

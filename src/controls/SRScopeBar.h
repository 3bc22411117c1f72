#pragma once

#include "controls/SRScopeBarDataSource.h"
#include "controls/SRScopeBarDelegate.h"
#include "controls/SRScopeBarGroup.h"
#include "controls/ScopeBarLayout.h"

#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QActionGroup;
class QStyleOptionToolButton;
class QStylePainter;

namespace rw {

// What one button (or a collapsed group's pop-up) shows.
struct SRScopeBarButtonCell
{
    QString title;
    QIcon image;
    bool on = false;
    bool alwaysBordered = false; // a pop-up showing its one selected object keeps its border
};

struct SRScopeBarGroupHelper;

// A horizontal filter bar: a row of groups of toggle buttons. Groups that do not fit are shrunk, then collapsed into
// pop-ups from the right, then their buttons move, right-most first, into an overflow pull-down at the right end.
// The layout is recomputed lazily, once before the next paint or mouse event, however many changes came before.
class SRScopeBar : public QWidget
{
    Q_OBJECT

public:
    static inline const QString SelectionDidChangeNotification
        = QStringLiteral("SRScopeBarSelectionDidChangeNotification");
    static inline const QString GroupIdentifierKey = QStringLiteral("SRGroupIdentifierKey");

    using Formatter = std::function<QString(const QVariant&)>;
    using GroupPtr = std::shared_ptr<SRScopeBarGroup>;

    explicit SRScopeBar(QWidget* parent = nullptr);
    ~SRScopeBar() override;

    SRScopeBarDelegate* delegate() const { return m_delegate; }
    // The delegate (not owned) hears "SRScopeBarSelectionDidChangeNotification" of every bar.
    void setDelegate(SRScopeBarDelegate* delegate);
    SRScopeBarDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(SRScopeBarDataSource* dataSource) { m_dataSource = dataSource; }

    GroupPtr addGroup();
    void addGroup(GroupPtr group);
    void insertGroup(GroupPtr group, int index);
    void removeGroup(const SRScopeBarGroup* group);
    void removeGroupAtIndex(int index);
    int numberOfGroups() const;
    GroupPtr groupAtIndex(int index) const;
    GroupPtr groupWithIdentifier(const QString& identifier) const;
    int indexOfGroup(const SRScopeBarGroup* group) const; // -1 when the bar does not list it
    void moveGroupWithIndex(int originalIndex, int destinationIndex);
    // A null element raises, leaving the elements before it in the bar.
    void setGroups(const QList<GroupPtr>& groups);
    QList<GroupPtr> groups() const;

    // Remeasures and resets the selection of single-selection groups (the first object the delegate accepts).
    void reloadData();
    void reloadDataForGroup(int index);
    void adjustSubviews();

    std::optional<SRScopeBarButtonCell> preparedButtonCellForGroup(int groupIndex, int objectIndex) const;
    SRScopeBarButtonCell preparedPopUpCellForGroup(int groupIndex) const;

    int minimumButtonWidth() const { return m_spacing.minimumButtonWidth; }
    void setMinimumButtonWidth(int width);
    int minimumPopUpWidth() const { return m_spacing.minimumPopUpWidth; }
    void setMinimumPopUpWidth(int width);
    int intercellSpacing() const { return m_spacing.intercellSpacing; }
    void setIntercellSpacing(int spacing);
    QWidget* accessoryView() const { return m_accessoryView; }
    void setAccessoryView(QWidget* view);
    void setFormatter(Formatter formatter);
    bool autoResizesGroups() const { return m_autoResizesGroups; }
    void setAutoResizesGroups(bool resizes);

    // Colours default to the palette's, so the bar follows light and dark themes until a caller sets its own.
    bool hasBackgroundGradient() const { return m_hasGradient; }
    void setBackgroundGradient(const QColor& bottom, const QColor& top);
    void removeBackgroundGradient();
    QColor backgroundTopColor() const;
    void setBackgroundTopColor(const QColor& color);
    QColor backgroundBottomColor() const;
    void setBackgroundBottomColor(const QColor& color);
    QColor borderColor() const;
    void setBorderColor(const QColor& color);
    QColor separatorColor() const;
    void setSeparatorColor(const QColor& color);
    QColor labelColor() const;
    void setLabelColor(const QColor& color);

    // The layout as it stands after the pending pass.
    void layoutIfNeeded();
    QRect groupFrame(int groupIndex);
    QRect groupButtonRect(int groupIndex);
    QList<QRect> buttonRects(int groupIndex);
    QRect labelRect(int groupIndex);
    QRect separatorRect(int groupIndex);
    bool isOverflowShown();
    QRect overflowRect();
    // The menu the overflow pull-down or a collapsed group's pop-up opened, while it is open.
    QMenu* openMenu() const { return m_openMenu; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void selectionDidChange(const QString& groupIdentifier);

protected:
    // Every event goes through here: what a data source that changed without reloadData makes the bar raise is
    // logged, never left to end the process.
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    friend class SRScopeBarGroup;

    SRScopeBarGroupHelper* helperAt(int index) const;
    void calcSize();
    ScopeBarGroupMeasure measureGroup(int index) const;
    QSize cellSize(const SRScopeBarButtonCell& cell, bool popUp) const;
    int buttonHeight() const;
    QFont buttonFont() const;
    void initButtonOption(QStyleOptionToolButton& option, const SRScopeBarButtonCell& cell, const QRect& rect,
        bool popUp, bool hovered, bool pressed) const;
    void drawBackground(QPainter& painter);
    void drawGroup(QStylePainter& painter, int index);
    void updateTracking(const QPoint& point);
    void clearTracking();
    void resetSelectionForGroup_(int index);
    bool delegateAccepts(const QVariant& object) const;
    void postSelectionDidChange(SRScopeBarGroup* group);
    static QActionGroup* exclusiveChoices(QMenu* menu, const SRScopeBarGroup& group);
    void openOverflowMenu();
    void openPopUpMenu(int groupIndex);
    void showMenu(QMenu* menu, const QRect& under);
    void popUpMenuItemSelected(const std::weak_ptr<SRScopeBarGroup>& group, int index);
    void overflowPullDownItemSelected(const std::weak_ptr<SRScopeBarGroup>& group, int index);
    QString titleForObject(const QVariant& object) const;

    SRScopeBarDelegate* m_delegate = nullptr;
    SRScopeBarDataSource* m_dataSource = nullptr;
    std::vector<std::unique_ptr<SRScopeBarGroupHelper>> m_helpers;
    ScopeBarSpacing m_spacing;
    QPointer<QWidget> m_accessoryView;
    Formatter m_formatter;
    bool m_autoResizesGroups = true;
    bool m_hasGradient = true;
    std::optional<QColor> m_topColor;
    std::optional<QColor> m_bottomColor;
    std::optional<QColor> m_borderColor;
    std::optional<QColor> m_separatorColor;
    std::optional<QColor> m_labelColor;

    bool m_layoutStale = true;
    QRect m_overflowRect;
    QList<ScopeBarOverflowEntry> m_overflowEntries;
    QIcon m_overflowImage;

    int m_trackingGroup = -1; // the group under the pointer
    int m_trackingIndex = -1; // its object under the pointer; -1 over a collapsed group's pop-up or none
    bool m_trackingOverflow = false;
    int m_pressedGroup = -1; // a button being pressed, followed until the release
    int m_pressedIndex = -1;
    bool m_pressInside = false;
    QPointer<QMenu> m_openMenu;
};

} // namespace rw

/*
 * Lays out, draws and drives a bar made of groups of toggle buttons. Each group sits in a helper
 * record that holds the shared group together with its last measurements and rects. Any change to
 * the groups, spacing or look only marks the layout stale. layoutIfNeeded then rebuilds it: each
 * group is measured, the measures go to layoutScopeBar with delegate hooks, and each group is
 * placed. Painting, hit tracking and the rect getters all read that layout. A left press on a
 * button is followed until release, which calls didClickObject. Collapsed groups and the overflow
 * button open menus that reach their group through weak pointers. Bad indexes throw
 * ScopeBarException.
 */
#include "controls/SRScopeBar.h"

#include "controls/ControlImages.h"
#include "controls/ScopeBarException.h"
#include "platform/NotificationCenter.h"

#include <QActionGroup>
#include <QCursor>
#include <QDebug>
#include <QEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace rw {

// The layout record of one group: the group, how it measured and where its parts went.
struct SRScopeBarGroupHelper
{
    SRScopeBar::GroupPtr group;
    ScopeBarGroupMeasure measure;
    ScopeBarGroupWidths widths;
    // This is the count from the layout's peeled result; isPeeled compares it with the number of
    // measured buttons.
    int peeled = 0;
    QRect frame;
    ScopeBarGroupRects rects;

    // For example, three button widths with peeled 3 give true, and with peeled 2 give false. A
    // group with no objects also counts as peeled (0 <= 0), so drawGroup and updateTracking skip
    // it, label and separator included.
    bool isPeeled() const { return measure.buttonWidths.size() <= peeled; }
};

void logScopeBarException(const ScopeBarException& exception)
{
    // Logs the exception's reason as a warning, without quotes.
    qWarning().noquote() << exception.reason();
}

namespace {

// The icon edge and the icon-to-text gap are used alike by cellSize when measuring and by
// initButtonOption when eliding, so the two agree.
constexpr int kIconSize = 16;
constexpr int kIconTextGap = 4;
// The overflow pull-down is its image plus this much room.
constexpr int kOverflowPadding = 18;

} // namespace

SRScopeBar::SRScopeBar(QWidget* parent)
    : QWidget(parent)
    , m_overflowImage(ControlImages::templateIcon(QStringLiteral("overflowImage")))
{
    // Mouse tracking lets mouseMoveEvent update hover without a button held; the size policy takes
    // any width offered but keeps the hinted height.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

SRScopeBar::~SRScopeBar()
{
    // Unregisters the delegate's observer and clears each group's back pointer. A shared group may
    // outlive the bar, and insertGroup must then never call removeGroup on a destroyed bar.
    if (m_delegate)
        NotificationCenter::defaultCenter().removeObserver(m_delegate, SelectionDidChangeNotification);
    for (const auto& helper : m_helpers)
        helper->group->m_scopeBar = nullptr;
}

void SRScopeBar::setDelegate(SRScopeBarDelegate* delegate)
{
    // Setting the same delegate again returns here, so it is never registered twice for the
    // notification.
    if (delegate == m_delegate)
        return;
    auto& center = NotificationCenter::defaultCenter();
    if (m_delegate)
        center.removeObserver(m_delegate, SelectionDidChangeNotification);
    m_delegate = delegate;
    if (m_delegate) {
        // The lambda holds the raw delegate pointer; the observer is removed when the delegate is
        // replaced or the bar is destroyed.
        center.addObserver(m_delegate, SelectionDidChangeNotification, nullptr,
            [delegate](const Notification& notification) { delegate->scopeBarSelectionDidChange(notification); });
    }
}

// Groups

SRScopeBar::GroupPtr SRScopeBar::addGroup()
{
    auto group = std::make_shared<SRScopeBarGroup>();
    // Only a group made by this overload loses its separator when it is first in the bar; groups
    // passed to addGroup(group) keep their own setting.
    if (m_helpers.empty())
        group->m_showsSeparator = false;
    addGroup(group);
    return group;
}

void SRScopeBar::addGroup(GroupPtr group)
{
    insertGroup(std::move(group), numberOfGroups());
}

void SRScopeBar::insertGroup(GroupPtr group, int index)
{
    // An index equal to the count appends. Both checks run before the group or the bar is touched.
    if (index < 0 || index > numberOfGroups())
        throw ScopeBarException(ScopeBarException::Kind::Range, "SRScopeBar:insertGroup:atIndex: groupIndex invalid");
    if (!group)
        throw ScopeBarException(
            ScopeBarException::Kind::InvalidArgument, "SRScopeBar:insertGroup:atIndex: no group given");
    // A group lives in one bar at a time.
    if (group->m_scopeBar)
        group->m_scopeBar->removeGroup(group.get());
    group->m_scopeBar = this;
    auto helper = std::make_unique<SRScopeBarGroupHelper>();
    helper->group = std::move(group);
    m_helpers.insert(m_helpers.begin() + index, std::move(helper));
    // Tracking stores group indexes, which the insert shifts, so hover and press are dropped.
    clearTracking();
    adjustSubviews();
}

void SRScopeBar::removeGroup(const SRScopeBarGroup* group)
{
    const int index = indexOfGroup(group);
    // A group that is not in this bar is ignored, whereas removeGroupAtIndex throws on a bad
    // index.
    if (index >= 0)
        removeGroupAtIndex(index);
}

void SRScopeBar::removeGroupAtIndex(int index)
{
    if (index < 0 || index >= numberOfGroups())
        throw ScopeBarException(ScopeBarException::Kind::Range, "SRScopeBar:removeGroup:atIndex: groupIndex invalid");
    clearTracking();
    // The group is detached before the erase. Destroying the helper drops the bar's reference, and
    // the group lives on only if something else holds it.
    m_helpers[index]->group->m_scopeBar = nullptr;
    m_helpers.erase(m_helpers.begin() + index);
    adjustSubviews();
}

int SRScopeBar::numberOfGroups() const
{
    return int(m_helpers.size());
}

SRScopeBarGroupHelper* SRScopeBar::helperAt(int index) const
{
    // Serves as the range check for the public getters: returns null for any index outside
    // 0..count-1.
    return index >= 0 && index < numberOfGroups() ? m_helpers[index].get() : nullptr;
}

SRScopeBar::GroupPtr SRScopeBar::groupAtIndex(int index) const
{
    if (!helperAt(index))
        throw ScopeBarException(ScopeBarException::Kind::Range, "SRScopeBar:groupAtIndex: groupIndex invalid");
    return m_helpers[index]->group;
}

SRScopeBar::GroupPtr SRScopeBar::groupWithIdentifier(const QString& identifier) const
{
    // Linear search where the first group with that identifier wins; nullptr means none matched.
    for (const auto& helper : m_helpers) {
        if (helper->group->identifier() == identifier)
            return helper->group;
    }
    return nullptr;
}

int SRScopeBar::indexOfGroup(const SRScopeBarGroup* group) const
{
    for (int i = 0; i < numberOfGroups(); ++i) {
        if (m_helpers[i]->group.get() == group)
            return i;
    }
    return -1;
}

void SRScopeBar::moveGroupWithIndex(int originalIndex, int destinationIndex)
{
    if (originalIndex < 0 || originalIndex >= numberOfGroups())
        throw ScopeBarException(
            ScopeBarException::Kind::Range, "SRScopeBar:moveGroupWithIndex:toIndex: originalIndex invalid");
    // destinationIndex is checked against the current count but applied after the erase, so it
    // names the final position. For example, with 4 groups, moving 0 to 3 erases down to 3 helpers
    // and then inserts at the end, leaving the group at index 3.
    if (destinationIndex < 0 || destinationIndex >= numberOfGroups())
        throw ScopeBarException(
            ScopeBarException::Kind::Range, "SRScopeBar:moveGroupWithIndex:toIndex: destinationIndex invalid");
    auto helper = std::move(m_helpers[originalIndex]);
    m_helpers.erase(m_helpers.begin() + originalIndex);
    m_helpers.insert(m_helpers.begin() + destinationIndex, std::move(helper));
    clearTracking();
    adjustSubviews();
}

void SRScopeBar::setGroups(const QList<GroupPtr>& groups)
{
    // Every old group is detached and the layout marked stale before any new group is added.
    clearTracking();
    for (const auto& helper : m_helpers)
        helper->group->m_scopeBar = nullptr;
    m_helpers.clear();
    adjustSubviews();
    for (const auto& group : groups) {
        // A null element throws after the elements before it were added, so the bar then holds
        // only those.
        if (!group)
            throw ScopeBarException(ScopeBarException::Kind::InvalidArgument,
                "SRScopeBar:setGroups: element in array not of class SRScopeBarGroup");
        addGroup(group);
    }
}

QList<SRScopeBar::GroupPtr> SRScopeBar::groups() const
{
    QList<GroupPtr> groups;
    for (const auto& helper : m_helpers)
        groups.append(helper->group);
    return groups;
}

// Selection

bool SRScopeBar::delegateAccepts(const QVariant& object) const
{
    // Without a delegate every object is selectable; with one, any answer other than false
    // accepts.
    return !m_delegate || m_delegate->scopeBarShouldSelectObject(const_cast<SRScopeBar*>(this), object) != false;
}

void SRScopeBar::resetSelectionForGroup_(int index)
{
    const GroupPtr group = groupAtIndex(index);
    // Groups with multiple selection keep whatever selection they have.
    if (group->isMultipleSelection())
        return;
    const ScopeBarIndexSet selection = group->selectionIndexes();
    // An empty selection takes the first object the delegate accepts; for example, objects 0..3
    // with 0 refused select {1}. If every object is refused, the selection stays empty. A
    // selection of two or more shrinks to its first element.
    if (selection.empty()) {
        const int count = group->numberOfObjects();
        for (int i = 0; i < count; ++i) {
            if (delegateAccepts(group->objectAtIndex(i))) {
                group->setSelectionIndexes({ i });
                return;
            }
        }
    } else if (selection.size() > 1) {
        group->setSelectionIndexes({ *selection.begin() });
    }
}

void SRScopeBar::reloadData()
{
    // Each group's selection is normalized before the layout is marked stale, since selections
    // decide the on state and the pop-up titles.
    for (int i = 0; i < numberOfGroups(); ++i)
        resetSelectionForGroup_(i);
    adjustSubviews();
}

void SRScopeBar::reloadDataForGroup(int index)
{
    if (!helperAt(index))
        throw ScopeBarException(ScopeBarException::Kind::Range, "SRScopeBar:reloadDataForGroup: groupIndex invalid");
    resetSelectionForGroup_(index);
    adjustSubviews();
}

void SRScopeBar::postSelectionDidChange(SRScopeBarGroup* group)
{
    QVariantMap userInfo;
    // The identifier key is present only for groups whose identifier is not empty.
    if (!group->identifier().isEmpty())
        userInfo.insert(GroupIdentifierKey, group->identifier());
    const QString identifier = group->identifier();
    // The identifier and a guarded pointer are taken before posting, because an observer may
    // destroy the bar. The Qt signal is emitted only if the bar still exists.
    QPointer<SRScopeBar> self = this;
    NotificationCenter::defaultCenter().postAny(SelectionDidChangeNotification, std::any(this), this, userInfo);
    if (self)
        Q_EMIT selectionDidChange(identifier);
}

void SRScopeBar::adjustSubviews()
{
    // Only marks the layout stale and schedules a paint. calcSize runs later from layoutIfNeeded,
    // so several changes in a row cost a single layout.
    m_layoutStale = true;
    update();
}

// Cells

QString SRScopeBar::titleForObject(const QVariant& object) const
{
    // Without a formatter, QVariant::toString supplies the title.
    return m_formatter ? m_formatter(object) : object.toString();
}

std::optional<SRScopeBarButtonCell> SRScopeBar::preparedButtonCellForGroup(int groupIndex, int objectIndex) const
{
    if (!helperAt(groupIndex))
        throw ScopeBarException(
            ScopeBarException::Kind::Range, "SRScopeBar:preparedButtonCellForGroup:object: groupIndex invalid");
    const GroupPtr& group = m_helpers[groupIndex]->group;
    // Both indexes are checked before the data source is consulted, so bad indexes throw even when
    // there is none.
    if (objectIndex < 0 || objectIndex >= group->numberOfObjects())
        throw ScopeBarException(
            ScopeBarException::Kind::Range, "SRScopeBar:preparedButtonCellForGroup:object: objectIndex invalid");
    // Without a data source there is no cell: measureGroup then gives that button a width of 0,
    // and drawing and menus skip it.
    if (!m_dataSource)
        return std::nullopt;
    auto* self = const_cast<SRScopeBar*>(this);
    SRScopeBarButtonCell cell;
    cell.title = titleForObject(m_dataSource->scopeBarValueForObjectInGroup(self, groupIndex, objectIndex));
    cell.on = group->selectionIndexes().contains(objectIndex);
    // A missing image becomes a null QIcon, which initButtonOption treats as text only.
    cell.image = m_dataSource->scopeBarImageForObjectInGroup(self, groupIndex, objectIndex).value_or(QIcon());
    return cell;
}

SRScopeBarButtonCell SRScopeBar::preparedPopUpCellForGroup(int groupIndex) const
{
    if (!helperAt(groupIndex))
        throw ScopeBarException(
            ScopeBarException::Kind::Range, "SRScopeBar:preparedPopUpCellForGroup: groupIndex invalid");
    const GroupPtr& group = m_helpers[groupIndex]->group;
    const ScopeBarIndexSet selection = group->selectionIndexes();
    SRScopeBarButtonCell cell;
    // on is set for every pop-up cell, but initButtonOption never gives pop-ups State_On.
    cell.on = true;
    // For example, selection {2, 5} shows the multiple-selection placeholder and {} shows the
    // no-selection placeholder. {2} shows object 2's title and image with a permanent border.
    if (selection.size() > 1) {
        cell.title = group->multipleSelectionPlaceholder();
    } else if (selection.empty()) {
        cell.title = group->noSelectionPlaceholder();
    } else {
        cell.alwaysBordered = true;
        const int index = *selection.begin();
        // A selected index past the object count leaves the title empty instead of throwing.
        if (index < group->numberOfObjects()) {
            if (const auto button = preparedButtonCellForGroup(groupIndex, index)) {
                cell.title = button->title;
                cell.image = button->image;
            }
        }
    }
    return cell;
}

// Properties

void SRScopeBar::setMinimumButtonWidth(int width)
{
    // Negative values are clamped to 0 here and in the two setters below. reloadData also
    // renormalizes every group's selection before the relayout.
    m_spacing.minimumButtonWidth = std::max(0, width);
    reloadData();
}

void SRScopeBar::setMinimumPopUpWidth(int width)
{
    m_spacing.minimumPopUpWidth = std::max(0, width);
    reloadData();
}

void SRScopeBar::setIntercellSpacing(int spacing)
{
    m_spacing.intercellSpacing = std::max(0, spacing);
    reloadData();
}

void SRScopeBar::setAccessoryView(QWidget* view)
{
    if (view == m_accessoryView)
        return;
    m_accessoryView = view;
    // The view is reparented to the bar and shown; calcSize later sets its geometry from the
    // layout's accessory frame.
    if (view)
        view->setParent(this), view->show();
    adjustSubviews();
}

void SRScopeBar::setFormatter(Formatter formatter)
{
    m_formatter = std::move(formatter);
    reloadData();
}

void SRScopeBar::setAutoResizesGroups(bool resizes)
{
    m_autoResizesGroups = resizes;
    adjustSubviews();
}

void SRScopeBar::setBackgroundGradient(const QColor& bottom, const QColor& top)
{
    // setBackgroundTopColor and setBackgroundBottomColor pass the other end's current value, which
    // comes from the palette if it was never set, and so they also turn the gradient on.
    m_hasGradient = true;
    m_bottomColor = bottom;
    m_topColor = top;
    adjustSubviews();
}

void SRScopeBar::removeBackgroundGradient()
{
    m_hasGradient = false;
    adjustSubviews();
}

QColor SRScopeBar::backgroundTopColor() const
{
    // Unset colors follow the palette and change with it: the top is Window lightened by 4% and
    // the bottom is Window darkened by a factor of 106.
    return m_topColor.value_or(palette().color(QPalette::Window).lighter(104));
}

void SRScopeBar::setBackgroundTopColor(const QColor& color)
{
    setBackgroundGradient(backgroundBottomColor(), color);
}

QColor SRScopeBar::backgroundBottomColor() const
{
    return m_bottomColor.value_or(palette().color(QPalette::Window).darker(106));
}

void SRScopeBar::setBackgroundBottomColor(const QColor& color)
{
    setBackgroundGradient(color, backgroundTopColor());
}

QColor SRScopeBar::borderColor() const
{
    return m_borderColor.value_or(palette().color(QPalette::Mid));
}

void SRScopeBar::setBorderColor(const QColor& color)
{
    m_borderColor = color;
    update();
}

QColor SRScopeBar::separatorColor() const
{
    return m_separatorColor.value_or(palette().color(QPalette::Mid));
}

void SRScopeBar::setSeparatorColor(const QColor& color)
{
    m_separatorColor = color;
    update();
}

QColor SRScopeBar::labelColor() const
{
    return m_labelColor.value_or(palette().color(QPalette::PlaceholderText));
}

void SRScopeBar::setLabelColor(const QColor& color)
{
    m_labelColor = color;
    update();
}

// Measuring and layout

QFont SRScopeBar::buttonFont() const
{
    // Buttons use a bold copy of the widget font. Measuring and drawing both use it, so their
    // widths match.
    QFont font = this->font();
    font.setBold(true);
    return font;
}

void SRScopeBar::initButtonOption(QStyleOptionToolButton& option, const SRScopeBarButtonCell& cell, const QRect& rect,
    bool popUp, bool hovered, bool pressed) const
{
    option.initFrom(this);
    option.rect = rect;
    option.font = buttonFont();
    option.icon = cell.image;
    option.iconSize = QSize(kIconSize, kIconSize);
    option.toolButtonStyle = cell.image.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon;
    option.subControls = QStyle::SC_ToolButton;
    option.activeSubControls = pressed ? QStyle::SC_ToolButton : QStyle::SC_None;
    option.features = QStyleOptionToolButton::None;
    option.arrowType = Qt::NoArrow;
    // Hover and focus inherited from initFrom are cleared; hover is then set only from the tracked
    // state, and only while the bar is enabled.
    option.state &= ~(QStyle::State_MouseOver | QStyle::State_HasFocus);
    // Cells without alwaysBordered are auto-raised. The bordered cell is the pop-up cell of a
    // single selection.
    if (!cell.alwaysBordered)
        option.state |= QStyle::State_AutoRaise;
    if (hovered && isEnabled())
        option.state |= QStyle::State_MouseOver;
    // Pressed wins over on. Pop-up cells are only ever raised or sunken.
    if (pressed)
        option.state |= QStyle::State_Sunken;
    else if (cell.on && !popUp)
        option.state |= QStyle::State_On;
    else
        option.state |= QStyle::State_Raised;
    option.text = cell.title;
    // Only a real rect narrower than the cell's natural width causes elision. cellSize passes an
    // empty QRect, which is not valid, so measuring never recurses into this branch.
    if (rect.isValid() && rect.width() < cellSize(cell, popUp).width()) {
        // Titles that do not fit lose their tail.
        const QFontMetrics metrics(option.font);
        // room is the rect width minus the style's frame around empty contents and two spaces of
        // padding, less the icon and gap and, for pop-ups, the arrow. It is clamped at 0, so the
        // title may shrink to nothing.
        int room = rect.width() - style()->sizeFromContents(QStyle::CT_ToolButton, &option, QSize(0, 0), this).width()
            - 2 * metrics.horizontalAdvance(QLatin1Char(' '));
        if (!cell.image.isNull())
            room -= kIconSize + kIconTextGap;
        if (popUp)
            room -= style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this);
        option.text = metrics.elidedText(cell.title, Qt::ElideRight, std::max(0, room));
    }
}

QSize SRScopeBar::cellSize(const SRScopeBarButtonCell& cell, bool popUp) const
{
    QStyleOptionToolButton option;
    initButtonOption(option, cell, QRect(), popUp, false, false);
    const QFontMetrics metrics(option.font);
    // The content is the title plus a space at each side, one text line high. For example, a 40 px
    // title with 4 px spaces and an icon gives 48 + 16 + 4 = 68 px before the style adds its
    // frame.
    QSize content(
        metrics.horizontalAdvance(cell.title) + 2 * metrics.horizontalAdvance(QLatin1Char(' ')), metrics.height());
    if (!cell.image.isNull()) {
        content.rwidth() += kIconSize + kIconTextGap;
        content.setHeight(std::max(content.height(), kIconSize));
    }
    QSize size = style()->sizeFromContents(QStyle::CT_ToolButton, &option, content, this);
    // Pop-ups add room for the menu arrow that drawGroup paints at the right edge.
    if (popUp)
        size.rwidth() += style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this);
    return size;
}

int SRScopeBar::buttonHeight() const
{
    SRScopeBarButtonCell sample;
    // A title with an ascender and a descender, together with the overflow image, makes the height
    // fit both text and icon; every button shares this height.
    sample.title = QStringLiteral("Xg");
    sample.image = m_overflowImage;
    return cellSize(sample, false).height();
}

ScopeBarGroupMeasure SRScopeBar::measureGroup(int index) const
{
    const GroupPtr& group = m_helpers[index]->group;
    ScopeBarGroupMeasure measure;
    measure.showsSeparator = group->showsSeparator();
    // A hidden label, or a group without one, measures 0 wide.
    if (group->showsLabel()) {
        const auto label = group->attributedLabel();
        measure.labelWidth = label ? QFontMetrics(label->font).horizontalAdvance(label->text) : 0;
    }
    const int count = group->numberOfObjects();
    for (int i = 0; i < count; ++i) {
        const auto cell = preparedButtonCellForGroup(index, i);
        measure.buttonWidths.append(cell ? cellSize(*cell, false).width() : 0);
    }
    // The pop-up width is always measured, so the layout can collapse a group without measuring it
    // again.
    measure.popUpWidth = cellSize(preparedPopUpCellForGroup(index), true).width();
    measure.collapsed = group->isCollapsed();
    return measure;
}

void SRScopeBar::layoutIfNeeded()
{
    if (m_layoutStale)
        calcSize();
}

void SRScopeBar::calcSize()
{
    // The flag is cleared first, so any call that reaches layoutIfNeeded during this layout does
    // not start another.
    m_layoutStale = false;
    // All three spacings follow the font's pixel size, for example 13 for a 13 px font, and
    // overwrite any earlier values.
    m_spacing.barMargin = m_spacing.groupSpacing = m_spacing.accessorySpacing = QFontInfo(font()).pixelSize();

    ScopeBarLayoutInput input;
    input.bounds = rect();
    for (int i = 0; i < numberOfGroups(); ++i)
        input.groups.append(measureGroup(i));
    if (m_accessoryView)
        input.accessorySize = m_accessoryView->size();
    const int height = buttonHeight();
    // The overflow button is 34 px wide (16 + 18) and as tall as a button.
    input.overflowSize = QSize(kIconSize + kOverflowPadding, height);
    input.autoResizesGroups = m_autoResizesGroups;
    input.spacing = m_spacing;

    ScopeBarLayoutHooks hooks;
    // The delegate can veto collapsing or expanding a group by answering false; without a delegate
    // both are allowed.
    hooks.mayCollapse = [this](int i) {
        return !m_delegate || m_delegate->scopeBarShouldCollapseGroup(this, m_helpers[i]->group.get()) != false;
    };
    hooks.mayExpand = [this](int i) {
        return !m_delegate || m_delegate->scopeBarShouldExpandGroup(this, m_helpers[i]->group.get()) != false;
    };
    const ScopeBarLayoutResult result = layoutScopeBar(input, hooks);

    for (int i = 0; i < numberOfGroups(); ++i) {
        SRScopeBarGroupHelper& helper = *m_helpers[i];
        // The layout's collapse decision is written back to the group, so isCollapsed, drawing and
        // tracking agree with it.
        helper.group->storeCollapsed(result.collapsed[i]);
        helper.measure = input.groups[i];
        helper.measure.collapsed = result.collapsed[i];
        helper.peeled = result.peeled[i];
        helper.widths = result.widths[i];
        helper.frame = result.frames[i];
        QSize labelSize;
        // The label is given its own font's height; a hidden or missing label gets an empty size.
        if (const auto label = helper.group->attributedLabel(); label && helper.group->showsLabel())
            labelSize = QSize(helper.measure.labelWidth, QFontMetrics(label->font).height());
        helper.rects = placeScopeBarGroup(helper.frame, helper.measure, helper.widths, helper.peeled, labelSize, height,
            m_spacing, result.buttonsLeft[i]);
    }
    if (m_accessoryView)
        m_accessoryView->setGeometry(result.accessoryFrame);
    m_overflowRect = result.overflowRect;
    m_overflowEntries = result.overflow;
}

QRect SRScopeBar::groupFrame(int groupIndex)
{
    // These getters lay out on demand, so they are current before the first paint. A bad index
    // gives an empty rect or an empty list.
    layoutIfNeeded();
    return helperAt(groupIndex) ? m_helpers[groupIndex]->frame : QRect();
}

QRect SRScopeBar::groupButtonRect(int groupIndex)
{
    layoutIfNeeded();
    return helperAt(groupIndex) ? m_helpers[groupIndex]->rects.buttons : QRect();
}

QList<QRect> SRScopeBar::buttonRects(int groupIndex)
{
    layoutIfNeeded();
    return helperAt(groupIndex) ? m_helpers[groupIndex]->rects.buttonRects : QList<QRect>();
}

QRect SRScopeBar::labelRect(int groupIndex)
{
    layoutIfNeeded();
    return helperAt(groupIndex) ? m_helpers[groupIndex]->rects.label : QRect();
}

QRect SRScopeBar::separatorRect(int groupIndex)
{
    layoutIfNeeded();
    return helperAt(groupIndex) ? m_helpers[groupIndex]->rects.separator : QRect();
}

bool SRScopeBar::isOverflowShown()
{
    layoutIfNeeded();
    // The overflow button exists only while the layout has left entries for it.
    return !m_overflowEntries.isEmpty();
}

QRect SRScopeBar::overflowRect()
{
    layoutIfNeeded();
    return isOverflowShown() ? m_overflowRect : QRect();
}

QSize SRScopeBar::sizeHint() const
{
    // sizeHint is const and cannot lay out, so it sums each group's maximum width from fresh
    // measures. For example, a 13 px margin with groups of 100 and 80 and no accessory gives 26 +
    // 100 + 13 + 80 = 219.
    const int margin = QFontInfo(font()).pixelSize();
    int width = 2 * margin;
    // Layouts ask outside any event of the bar's own.
    catchingScopeBarException([&] {
        for (int i = 0; i < numberOfGroups(); ++i) {
            const auto measure = measureGroup(i);
            width += measureScopeBarGroup(measure, 0, m_spacing).maximum + (i > 0 ? margin : 0);
        }
    });
    if (m_accessoryView)
        width += m_accessoryView->sizeHint().width() + margin;
    return QSize(width, minimumSizeHint().height());
}

QSize SRScopeBar::minimumSizeHint() const
{
    // Wide enough for both margins and the overflow button, for example 26 + 34 = 60 for a 13 px
    // font; the height is one button plus 8.
    return QSize(2 * QFontInfo(font()).pixelSize() + kIconSize + kOverflowPadding, buttonHeight() + 8);
}

// Drawing

bool SRScopeBar::event(QEvent* event)
{
    // handled starts true, so an event whose base handling never returns a value still counts as
    // handled.
    bool handled = true;
    catchingScopeBarException([&] { handled = QWidget::event(event); });
    return handled;
}

void SRScopeBar::paintEvent(QPaintEvent*)
{
    // The layout is refreshed first, so the rects drawn are the same ones tracking uses.
    layoutIfNeeded();
    QStylePainter painter(this);
    drawBackground(painter);
    for (int i = 0; i < numberOfGroups(); ++i)
        drawGroup(painter, i);
    if (!m_overflowEntries.isEmpty()) {
        SRScopeBarButtonCell cell;
        cell.image = m_overflowImage;
        // The overflow button looks pressed while its own menu is open.
        const bool open = m_openMenu && m_openMenu->property("rwOverflow").toBool();
        QStyleOptionToolButton option;
        initButtonOption(option, cell, m_overflowRect, false, m_trackingOverflow, open);
        option.toolButtonStyle = Qt::ToolButtonIconOnly;
        option.text.clear();
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
    }
}

void SRScopeBar::drawBackground(QPainter& painter)
{
    const QRect bounds = rect();
    if (m_hasGradient) {
        // The gradient runs from the bottom color at the bottom edge to the top color at the top,
        // and only once one has been set. The bottom border line is always drawn.
        QLinearGradient gradient(bounds.bottomLeft(), bounds.topLeft());
        gradient.setColorAt(0.0, backgroundBottomColor());
        gradient.setColorAt(1.0, backgroundTopColor());
        painter.fillRect(bounds, gradient);
    }
    painter.setPen(borderColor());
    painter.drawLine(bounds.left(), bounds.bottom(), bounds.right(), bounds.bottom());
}

void SRScopeBar::drawGroup(QStylePainter& painter, int index)
{
    const SRScopeBarGroupHelper& helper = *m_helpers[index];
    if (helper.isPeeled())
        return;
    const GroupPtr& group = helper.group;
    if (group->showsSeparator() && !helper.rects.separator.isEmpty())
        painter.fillRect(helper.rects.separator, separatorColor());
    if (group->showsLabel() && !helper.rects.label.isEmpty()) {
        if (const auto label = group->attributedLabel()) {
            painter.setFont(label->font);
            painter.setPen(label->color);
            // The label is elided to fit its rect, which the layout may have narrowed.
            painter.drawText(helper.rects.label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                QFontMetrics(label->font).elidedText(label->text, Qt::ElideRight, helper.rects.label.width()));
        }
    }
    if (group->isCollapsed()) {
        const QRect rect = helper.rects.buttons;
        const SRScopeBarButtonCell cell = preparedPopUpCellForGroup(index);
        // Pop-up menus store group index + 1. The overflow menu lacks that property and reads as
        // 0, so storing the plain index would make group 0 look open whenever the overflow menu
        // is.
        const bool open = m_openMenu && m_openMenu->property("rwGroup").toInt() == index + 1;
        QStyleOptionToolButton option;
        initButtonOption(option, cell, rect, true, m_trackingGroup == index, open);
        // The panel first, then the title beside the pop-up arrow, so the arrow never covers the title.
        QStyleOptionToolButton panel = option;
        panel.text.clear();
        panel.icon = QIcon();
        painter.drawComplexControl(QStyle::CC_ToolButton, panel);
        const int indicator = style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this);
        QStyleOptionToolButton label = option;
        // The title is inset 2 px from the left and kept clear of the arrow column. The arrow
        // fills that column, stopping 2 px short of the right edge.
        label.rect = rect.adjusted(2, 0, -indicator, 0);
        painter.drawControl(QStyle::CE_ToolButtonLabel, label);
        QStyleOption arrow = option;
        arrow.rect = QRect(rect.right() - indicator, rect.top(), indicator - 2, rect.height());
        painter.drawPrimitive(QStyle::PE_IndicatorArrowDown, arrow);
        return;
    }
    for (int i = 0; i < helper.rects.buttonRects.size(); ++i) {
        const auto cell = preparedButtonCellForGroup(index, i);
        if (!cell)
            continue;
        // Hover is suppressed while any button is held. The held button looks pressed only while
        // the pointer is inside its exact rect.
        const bool hovered = m_trackingGroup == index && m_trackingIndex == i && m_pressedGroup < 0;
        const bool pressed = m_pressedGroup == index && m_pressedIndex == i && m_pressInside;
        QStyleOptionToolButton option;
        initButtonOption(option, *cell, helper.rects.buttonRects[i], false, hovered || pressed, pressed);
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
    }
}

// Tracking

void SRScopeBar::clearTracking()
{
    // Forgets both hover and press. Called wherever group indexes shift or the group list is
    // replaced.
    m_trackingGroup = -1;
    m_trackingIndex = -1;
    m_trackingOverflow = false;
    m_pressedGroup = -1;
    m_pressedIndex = -1;
    m_pressInside = false;
}

void SRScopeBar::updateTracking(const QPoint& point)
{
    int group = -1;
    int index = -1;
    // The overflow button takes precedence; when the pointer is over it, no group is tested.
    const bool overflow = !m_overflowEntries.isEmpty() && m_overflowRect.contains(point);
    // The loop stops at the first group hit. Peeled groups and points outside a group's frame are
    // skipped.
    for (int i = 0; !overflow && i < numberOfGroups() && group < 0; ++i) {
        const SRScopeBarGroupHelper& helper = *m_helpers[i];
        if (helper.isPeeled() || !helper.frame.contains(point))
            continue;
        // A button answers over its whole column, so the pointer need not hit its exact height.
        const auto inColumn = [&](const QRect& r) { return point.x() >= r.left() && point.x() <= r.right(); };
        // A collapsed group is a single target, with index -1.
        if (helper.group->isCollapsed()) {
            if (inColumn(helper.rects.buttons))
                group = i;
        } else {
            for (int b = 0; b < helper.rects.buttonRects.size(); ++b) {
                if (inColumn(helper.rects.buttonRects[b])) {
                    group = i;
                    index = b;
                    break;
                }
            }
        }
    }
    // Repaints only when the tracked target changes.
    if (group != m_trackingGroup || index != m_trackingIndex || overflow != m_trackingOverflow) {
        m_trackingGroup = group;
        m_trackingIndex = index;
        m_trackingOverflow = overflow;
        update();
    }
}

void SRScopeBar::mouseMoveEvent(QMouseEvent* event)
{
    layoutIfNeeded();
    const QPoint point = event->position().toPoint();
    // While a button is held, only whether the pointer is inside that button matters; hover does
    // not move to other buttons until release.
    if (m_pressedGroup >= 0) {
        const QList<QRect>& rects = m_helpers[m_pressedGroup]->rects.buttonRects;
        const bool inside = m_pressedIndex < rects.size() && rects[m_pressedIndex].contains(point);
        if (inside != m_pressInside) {
            m_pressInside = inside;
            update();
        }
        return;
    }
    updateTracking(point);
}

void SRScopeBar::leaveEvent(QEvent*)
{
    // Leaving during a press keeps the press, so moving back over the button restores its pressed
    // look.
    if (m_pressedGroup >= 0)
        return;
    m_trackingGroup = -1;
    m_trackingIndex = -1;
    m_trackingOverflow = false;
    update();
}

void SRScopeBar::mousePressEvent(QMouseEvent* event)
{
    layoutIfNeeded();
    const QPoint point = event->position().toPoint();
    // Tracking is refreshed first, so the press acts on what is under the pointer even without a
    // prior move.
    updateTracking(point);
    if (event->button() == Qt::RightButton) {
        // A right click asks the data source for a menu for the hovered object. Over a collapsed
        // group the index is -1, so no menu is requested.
        if (m_trackingGroup >= 0 && m_trackingIndex >= 0 && m_dataSource) {
            const QVariant object = m_helpers[m_trackingGroup]->group->objectAtIndex(m_trackingIndex);
            if (QMenu* menu = m_dataSource->scopeBarMenuForObject(this, object))
                menu->popup(event->globalPosition().toPoint());
        }
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    if (m_trackingOverflow) {
        openOverflowMenu();
        return;
    }
    if (m_trackingGroup < 0)
        return;
    if (m_helpers[m_trackingGroup]->group->isCollapsed()) {
        openPopUpMenu(m_trackingGroup);
        return;
    }
    if (m_trackingIndex < 0)
        return;
    const GroupPtr& group = m_helpers[m_trackingGroup]->group;
    // A stale index or a delegate refusal ignores the press entirely: no pressed look and no
    // click.
    if (m_trackingIndex >= group->numberOfObjects() || !delegateAccepts(group->objectAtIndex(m_trackingIndex)))
        return;
    // The press is only recorded here; the click happens in mouseReleaseEvent if the pointer is
    // still inside the button.
    m_pressedGroup = m_trackingGroup;
    m_pressedIndex = m_trackingIndex;
    m_pressInside = m_helpers[m_pressedGroup]->rects.buttonRects[m_pressedIndex].contains(point);
    update();
}

void SRScopeBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_pressedGroup < 0)
        return;
    const QPoint point = event->position().toPoint();
    // The group is held by a shared pointer, so it survives didClickObject even if the click
    // removes it from the bar.
    const GroupPtr group = m_helpers[m_pressedGroup]->group;
    const int index = m_pressedIndex;
    const QList<QRect>& rects = m_helpers[m_pressedGroup]->rects.buttonRects;
    const bool inside = index < rects.size() && rects[index].contains(point);
    // Press state is cleared before the click, so anything the click triggers sees no held button.
    m_pressedGroup = -1;
    m_pressedIndex = -1;
    m_pressInside = false;
    update();
    if (inside && index < group->numberOfObjects())
        group->didClickObject(index);
    // The click may change the layout, so tracking is recomputed against the new rects.
    layoutIfNeeded();
    updateTracking(point);
}

void SRScopeBar::changeEvent(QEvent* event)
{
    // Font, palette and style changes alter measured sizes and default colors, so the layout is
    // marked stale.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange
        || event->type() == QEvent::StyleChange)
        adjustSubviews();
    QWidget::changeEvent(event);
}

void SRScopeBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    adjustSubviews();
}

// Menus

void SRScopeBar::showMenu(QMenu* menu, const QRect& under)
{
    m_openMenu = menu;
    // On hide, the menu is scheduled for deletion and forgotten, unless another menu has already
    // replaced it in m_openMenu.
    connect(menu, &QMenu::aboutToHide, this, [this, menu] {
        menu->deleteLater();
        if (m_openMenu == menu)
            m_openMenu = nullptr;
        // The hover state follows the pointer, wherever the menu left it.
        catchingScopeBarException([this] {
            layoutIfNeeded();
            updateTracking(mapFromGlobal(QCursor::pos()));
        });
        update();
    });
    // The menu opens 1 px below the bottom-left corner of the given rect, mapped to global
    // coordinates.
    menu->popup(mapToGlobal(under.bottomLeft() + QPoint(0, 1)));
    update();
}

QActionGroup* SRScopeBar::exclusiveChoices(QMenu* menu, const SRScopeBarGroup& group)
{
    // A single-selection group shows its objects as radio items.
    if (group.isMultipleSelection())
        return nullptr;
    // The action group is a child of the menu and is destroyed with it.
    auto* choices = new QActionGroup(menu);
    choices->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    return choices;
}

void SRScopeBar::openOverflowMenu()
{
    auto* menu = new QMenu(this);
    menu->setProperty("rwOverflow", true);
    QHash<int, QActionGroup*> choices;
    for (const ScopeBarOverflowEntry& entry : m_overflowEntries) {
        if (entry.isSeparator()) {
            menu->addSeparator();
            continue;
        }
        const auto cell = preparedButtonCellForGroup(entry.group, entry.object);
        // Entries without a cell, as when there is no data source, are left out of the menu.
        if (!cell)
            continue;
        QAction* action = menu->addAction(cell->image, cell->title);
        action->setCheckable(true);
        action->setChecked(cell->on);
        // Each group's choice object is made once and cached, nullptr included, so all of one
        // group's entries share one exclusive action group.
        if (!choices.contains(entry.group))
            choices.insert(entry.group, exclusiveChoices(menu, *m_helpers[entry.group]->group));
        if (QActionGroup* exclusive = choices.value(entry.group))
            exclusive->addAction(action);
        // The action carries its group and index, so a choice never has to find the object again.
        const std::weak_ptr<SRScopeBarGroup> group = m_helpers[entry.group]->group;
        const int index = entry.object;
        connect(action, &QAction::triggered, this,
            [this, group, index] { catchingScopeBarException([&] { overflowPullDownItemSelected(group, index); }); });
    }
    showMenu(menu, m_overflowRect);
}

void SRScopeBar::openPopUpMenu(int groupIndex)
{
    const GroupPtr& group = m_helpers[groupIndex]->group;
    auto* menu = new QMenu(this);
    // drawGroup compares this value to decide which collapsed group shows its pop-up as pressed.
    menu->setProperty("rwGroup", groupIndex + 1);
    QActionGroup* choices = exclusiveChoices(menu, *group);
    const int count = group->numberOfObjects();
    for (int i = 0; i < count; ++i) {
        const auto cell = preparedButtonCellForGroup(groupIndex, i);
        if (!cell)
            continue;
        QAction* action = menu->addAction(cell->image, cell->title);
        action->setCheckable(true);
        action->setChecked(cell->on);
        const std::weak_ptr<SRScopeBarGroup> weak = group;
        if (choices)
            choices->addAction(action);
        connect(action, &QAction::triggered, this,
            [this, weak, i] { catchingScopeBarException([&] { popUpMenuItemSelected(weak, i); }); });
    }
    showMenu(menu, m_helpers[groupIndex]->rects.buttons);
}

void SRScopeBar::popUpMenuItemSelected(const std::weak_ptr<SRScopeBarGroup>& weak, int index)
{
    const GroupPtr group = weak.lock();
    // The choice is dropped if the group was freed, moved to another bar or removed, or now has
    // fewer objects than when the menu was built.
    if (!group || indexOfGroup(group.get()) < 0 || index >= group->numberOfObjects())
        return;
    if (!delegateAccepts(group->objectAtIndex(index)))
        return;
    group->didClickObject(index);
    // The relayout picks up whatever the click changed, such as the pop-up title.
    adjustSubviews();
}

void SRScopeBar::overflowPullDownItemSelected(const std::weak_ptr<SRScopeBarGroup>& weak, int index)
{
    // Clears the overflow hover before the choice is handled.
    m_trackingOverflow = false;
    popUpMenuItemSelected(weak, index);
}

} // namespace rw

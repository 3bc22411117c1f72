/*
 * Keeps a group's settings and selection and hands every change back to its bar. Most setters
 * store the value and call reload, which asks the bar to reload this group at its current index.
 * setCollapsed first asks the delegate, then calls adjustSubviews. Objects are read from the bar's
 * data source on every call, using the group's index in the bar, so a group that no bar lists has
 * zero objects. Selection goes from didClickObject_ to setSelectionIndexes, which reloads the
 * group and posts the change only when the set differs.
 */
#include "controls/SRScopeBarGroup.h"

#include "controls/SRScopeBar.h"
#include "controls/ScopeBarException.h"

namespace rw {

SRScopeBarGroup::SRScopeBarGroup(const QString& identifier, int groupSelectionStyle)
    : m_identifier(identifier)
    , m_groupSelectionStyle(groupSelectionStyle)
{
}

int SRScopeBarGroup::indexInBar() const
{
    // A destroyed bar reads as null through the QPointer and gives -1; a living bar that no longer
    // lists the group gives -1 through indexOfGroup.
    return m_scopeBar ? m_scopeBar->indexOfGroup(this) : -1;
}

void SRScopeBarGroup::reload()
{
    const int index = indexInBar();
    // Outside a bar the new setting is only stored, and nothing is redrawn.
    if (index >= 0)
        m_scopeBar->reloadDataForGroup(index);
}

void SRScopeBarGroup::setLabel(const QString& label)
{
    if (label == m_label)
        return;
    m_label = label;
    // Recomputed on every label change, so a new non-empty label turns the label back on after an
    // earlier setShowsLabel(false).
    m_showsLabel = !m_label.isEmpty() || m_attributedLabel.has_value();
    reload();
}

std::optional<ScopeBarAttributedLabel> SRScopeBarGroup::attributedLabel() const
{
    if (m_attributedLabel)
        return m_attributedLabel;
    if (m_label.isEmpty())
        return std::nullopt;
    // Without a bar, the default font and a fixed grey are used.
    QFont font = m_scopeBar ? m_scopeBar->font() : QFont();
    font.setBold(true);
    const QColor color = m_scopeBar ? m_scopeBar->labelColor() : QColor::fromRgbF(0.46f, 0.46f, 0.46f);
    return ScopeBarAttributedLabel { m_label, font, color };
}

void SRScopeBarGroup::setAttributedLabel(const std::optional<ScopeBarAttributedLabel>& label)
{
    if (label == m_attributedLabel)
        return;
    m_attributedLabel = label;
    m_showsLabel = !m_label.isEmpty() || m_attributedLabel.has_value();
    reload();
}

void SRScopeBarGroup::setGroupSelectionStyle(int style)
{
    m_groupSelectionStyle = style;
    reload();
}

void SRScopeBarGroup::setShowsSeparator(bool shows)
{
    m_showsSeparator = shows;
    reload();
}

void SRScopeBarGroup::setShowsLabel(bool shows)
{
    m_showsLabel = shows;
    reload();
}

void SRScopeBarGroup::setCollapsed(bool collapsed)
{
    if (collapsed == m_collapsed)
        return;
    if (m_scopeBar && m_scopeBar->delegate()) {
        const auto answer = collapsed ? m_scopeBar->delegate()->scopeBarShouldCollapseGroup(m_scopeBar, this)
                                      : m_scopeBar->delegate()->scopeBarShouldExpandGroup(m_scopeBar, this);
        // Only an explicit false vetoes the change; std::nullopt (not implemented) compares
        // unequal to false, so the change goes ahead.
        if (answer == false)
            return;
    }
    m_collapsed = collapsed;
    if (m_scopeBar)
        m_scopeBar->adjustSubviews();
}

void SRScopeBarGroup::setMultipleSelectionPlaceholder(const QString& placeholder)
{
    if (placeholder == m_multipleSelectionPlaceholder)
        return;
    m_multipleSelectionPlaceholder = placeholder;
    reload();
}

QString SRScopeBarGroup::noSelectionPlaceholder() const
{
    if (m_noSelectionPlaceholder)
        return *m_noSelectionPlaceholder;
    return m_identifier.isEmpty() ? QStringLiteral("<Untitled>") : m_identifier;
}

void SRScopeBarGroup::setNoSelectionPlaceholder(const QString& placeholder)
{
    if (m_noSelectionPlaceholder == placeholder)
        return;
    m_noSelectionPlaceholder = placeholder;
    reload();
}

int SRScopeBarGroup::numberOfObjects() const
{
    const int index = indexInBar();
    if (index < 0 || !m_scopeBar->dataSource())
        return 0;
    // A negative count from the data source is treated as zero.
    return std::max(0, m_scopeBar->dataSource()->scopeBarNumberOfObjectsInScopeBarGroup(m_scopeBar, index));
}

QVariant SRScopeBarGroup::objectAtIndex(int index) const
{
    if (index < 0 || index >= numberOfObjects())
        throw ScopeBarException(ScopeBarException::Kind::Range, "SRScopeBarGroup:objectAtIndex: objectIndex invalid");
    return m_scopeBar->dataSource()->scopeBarValueForObjectInGroup(m_scopeBar, indexInBar(), index);
}

int SRScopeBarGroup::indexForObject(const QVariant& object) const
{
    const int count = numberOfObjects();
    for (int i = 0; i < count; ++i) {
        // Linear scan that calls the data source for each object; with duplicate values, the first
        // index wins.
        if (objectAtIndex(i) == object)
            return i;
    }
    return -1;
}

std::optional<QVariantList> SRScopeBarGroup::selectedObjects() const
{
    if (m_selectionIndexes.empty())
        return std::nullopt;
    QVariantList objects;
    const int count = numberOfObjects();
    for (int index : m_selectionIndexes) {
        // Stale indexes at or past the current count are skipped: selection {1,4} with 3 objects
        // yields only object 1, and an all-stale selection yields an empty list rather than none.
        if (index < count)
            objects.append(objectAtIndex(index));
    }
    return objects;
}

QVariant SRScopeBarGroup::selectedObject() const
{
    const auto objects = selectedObjects();
    return objects && !objects->isEmpty() ? objects->first() : QVariant();
}

void SRScopeBarGroup::didClickObject_(int index, bool alwaysSetToOnState)
{
    if (index < 0 || index >= numberOfObjects())
        throw ScopeBarException(
            ScopeBarException::Kind::Range, "SRScopeBarGroup:didClickObject_:alwaysSetToOnState: objectIndex invalid");
    // Selecting an already selected object keeps the selection as it is, so selectObjectWithIndex
    // never toggles an object off in a multiple-selection group.
    if (alwaysSetToOnState && m_selectionIndexes.contains(index))
        return;
    ScopeBarIndexSet selection;
    if (isMultipleSelection()) {
        selection = m_selectionIndexes;
        // erase returns how many it removed, so zero means the index was absent and is added
        // instead: from {0,2}, a click on 2 gives {0}, and a click on 1 gives {0,1,2}.
        if (!selection.erase(index))
            selection.insert(index);
    } else {
        selection.insert(index);
    }
    setSelectionIndexes(selection);
}

void SRScopeBarGroup::selectObject(const QVariant& object)
{
    const int index = indexForObject(object);
    if (index < 0)
        throw ScopeBarException(ScopeBarException::Kind::InvalidArgument,
            "SRScopeBarGroup:selectObject theObject not a member of this group");
    selectObjectWithIndex(index);
}

void SRScopeBarGroup::selectObjectWithIndex(int index)
{
    if (index < 0 || index >= numberOfObjects())
        throw ScopeBarException(
            ScopeBarException::Kind::Range, "SRScopeBarGroup:selectObjectWithIndex: objectIndex invalid");
    didClickObject_(index, true);
}

void SRScopeBarGroup::setSelectionIndexes(const ScopeBarIndexSet& indexes)
{
    // Compared before the assignment, since the old set is lost after it.
    const bool changed = indexes != m_selectionIndexes;
    m_selectionIndexes = indexes;
    const int index = indexInBar();
    if (index < 0)
        return;
    // The reload can reach other code; the QPointer copy lets the later check see whether the bar
    // was destroyed meanwhile, so nothing is posted through it.
    QPointer<SRScopeBar> bar = m_scopeBar;
    // Reloads even when the selection did not change.
    bar->reloadDataForGroup(index);
    if (changed && bar)
        bar->postSelectionDidChange(this);
}

} // namespace rw

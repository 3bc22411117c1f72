#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <optional>
#include <set>

namespace rw {

class SRScopeBar;

// A label with its own font and colour.
struct ScopeBarAttributedLabel
{
    QString text;
    QFont font;
    QColor color;
    bool operator==(const ScopeBarAttributedLabel&) const = default;
};

using ScopeBarIndexSet = std::set<int>;

// One group of toggle buttons of a scope bar: its objects come from the bar's data source, and it holds which of
// them are selected. Style 0 selects exactly the clicked object; any other style toggles it.
class SRScopeBarGroup
{
public:
    explicit SRScopeBarGroup(const QString& identifier = {}, int groupSelectionStyle = 0);
    SRScopeBarGroup(const SRScopeBarGroup&) = delete;
    SRScopeBarGroup& operator=(const SRScopeBarGroup&) = delete;

    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& identifier) { m_identifier = identifier; }

    QString label() const { return m_label; }
    void setLabel(const QString& label);
    // The stored attributed label when one was set; otherwise the label in the bar's label colour and a small bold
    // font; none without either.
    std::optional<ScopeBarAttributedLabel> attributedLabel() const;
    void setAttributedLabel(const std::optional<ScopeBarAttributedLabel>& label);

    int groupSelectionStyle() const { return m_groupSelectionStyle; }
    void setGroupSelectionStyle(int style);
    bool isMultipleSelection() const { return m_groupSelectionStyle != 0; }
    bool showsSeparator() const { return m_showsSeparator; }
    void setShowsSeparator(bool shows);
    bool showsLabel() const { return m_showsLabel; }
    void setShowsLabel(bool shows);

    bool isCollapsed() const { return m_collapsed; }
    // The bar's delegate may veto; the new form shows at the next layout.
    void setCollapsed(bool collapsed);

    ScopeBarIndexSet selectionIndexes() const { return m_selectionIndexes; }
    void setSelectionIndexes(const ScopeBarIndexSet& indexes);

    SRScopeBar* scopeBar() const { return m_scopeBar; }

    QString multipleSelectionPlaceholder() const { return m_multipleSelectionPlaceholder; }
    void setMultipleSelectionPlaceholder(const QString& placeholder);
    QString noSelectionPlaceholder() const;
    void setNoSelectionPlaceholder(const QString& placeholder);

    int numberOfObjects() const;
    QVariant objectAtIndex(int index) const;
    int indexForObject(const QVariant& object) const; // -1 when absent
    std::optional<QVariantList> selectedObjects() const; // none (not an empty list) when nothing is selected
    QVariant selectedObject() const;

    void didClickObject(int index) { didClickObject_(index, false); }
    void didClickObject_(int index, bool alwaysSetToOnState);
    void selectObject(const QVariant& object);
    void selectObjectWithIndex(int index);

private:
    friend class SRScopeBar;

    int indexInBar() const; // -1 when no bar lists the group
    void reload();
    void storeCollapsed(bool collapsed) { m_collapsed = collapsed; }

    QString m_identifier;
    QString m_label;
    std::optional<ScopeBarAttributedLabel> m_attributedLabel;
    int m_groupSelectionStyle = 0;
    bool m_showsSeparator = true;
    bool m_showsLabel = false;
    bool m_collapsed = false;
    ScopeBarIndexSet m_selectionIndexes;
    QPointer<SRScopeBar> m_scopeBar;
    QString m_multipleSelectionPlaceholder = QStringLiteral("<Multiple>");
    std::optional<QString> m_noSelectionPlaceholder;
};

} // namespace rw

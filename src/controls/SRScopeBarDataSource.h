#pragma once

#include <QIcon>
#include <QVariant>

#include <optional>

class QMenu;

namespace rw {

class SRScopeBar;
class SRScopeBarGroup;

// Gives the scope bar the objects of its groups. The optional calls answer "not implemented" by default.
class SRScopeBarDataSource
{
public:
    virtual ~SRScopeBarDataSource() = default;

    virtual int scopeBarNumberOfObjectsInScopeBarGroup(SRScopeBar* bar, int groupIndex) = 0;
    virtual QVariant scopeBarValueForObjectInGroup(SRScopeBar* bar, int groupIndex, int objectIndex) = 0;
    // std::nullopt: the data source gives no images at all; an empty icon: no image for this object.
    virtual std::optional<QIcon> scopeBarImageForObjectInGroup(SRScopeBar*, int, int) { return std::nullopt; }
    // The context menu of a button; the bar shows it and does not take ownership.
    virtual QMenu* scopeBarMenuForObject(SRScopeBar*, const QVariant&) { return nullptr; }
};

} // namespace rw

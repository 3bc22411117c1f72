#pragma once

#include <QVariant>

#include <optional>

namespace rw {

struct Notification;
class SRScopeBar;
class SRScopeBarGroup;

// Hears the selection changes of every bar and may veto selections and changes of form. A call answering
// std::nullopt counts as not implemented, so the bar goes ahead.
class SRScopeBarDelegate
{
public:
    virtual ~SRScopeBarDelegate() = default;

    // Registered for "SRScopeBarSelectionDidChangeNotification" of any bar; the notification's sender tells them apart.
    virtual void scopeBarSelectionDidChange(const Notification&) { }
    virtual std::optional<bool> scopeBarShouldSelectObject(SRScopeBar*, const QVariant&) { return std::nullopt; }
    virtual std::optional<bool> scopeBarShouldCollapseGroup(SRScopeBar*, SRScopeBarGroup*) { return std::nullopt; }
    virtual std::optional<bool> scopeBarShouldExpandGroup(SRScopeBar*, SRScopeBarGroup*) { return std::nullopt; }
};

} // namespace rw

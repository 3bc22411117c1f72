#pragma once

#include <QByteArray>

#include <sys/types.h>

namespace rw::WebEngineSandbox {

// Whether the web view's sandbox must be turned off before the engine starts: the engine refuses to start it
// for root and ends the whole process instead. Not when the environment already turned it off (the engine takes
// QTWEBENGINE_DISABLE_SANDBOX being set at all, whatever its value, or --no-sandbox among its flags).
bool mustBeTurnedOff(uid_t effectiveUser, bool disableVariableSet, const QByteArray& chromiumFlags);

// For main(), before the web view first opens: turns the sandbox off when running as root, and logs it.
void turnOffWhenRunningAsRoot();

} // namespace rw::WebEngineSandbox

#include "app/WebEngineSandbox.h"

#include <QtGlobal>

#include <unistd.h>

namespace rw::WebEngineSandbox {

bool mustBeTurnedOff(uid_t effectiveUser, bool disableVariableSet, const QByteArray& chromiumFlags)
{
    return effectiveUser == 0 && !disableVariableSet && !chromiumFlags.contains("--no-sandbox");
}

void turnOffWhenRunningAsRoot()
{
    if (!mustBeTurnedOff(::geteuid(), qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"),
            qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")))
        return;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qInfo("Running as root: the web view's sandbox is turned off");
}

} // namespace rw::WebEngineSandbox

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
    // Chromium's own switch rather than the engine's variable: the engine announces the variable with a line of its
    // own in the log, and the program says it here once.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += (flags.isEmpty() ? "" : " ") + QByteArray("--no-sandbox");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    qInfo("Running as root: the web view's sandbox is turned off");
}

} // namespace rw::WebEngineSandbox

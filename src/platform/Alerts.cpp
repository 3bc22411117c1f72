#include "platform/Alerts.h"

#include <mutex>
#include <vector>

namespace rw {

namespace {

// Used until the window layer installs its own: a headless run must never block on a question.
class DefaultButtonAlerts final : public Alerts
{
public:
    Answer run(const Request& request) override { return { FirstButton + request.defaultButton, false }; }
    QString chooseFolder(const QString&, const QString&) override { return {}; }
};

std::mutex g_mutex;
std::shared_ptr<Alerts> g_installed;
// instance() hands out plain references, and a question may still be open (inside its nested event loop) when
// its service is replaced: a replaced service is kept until the process ends. Services are installed only a
// handful of times per run. Never destroyed: a window-side service must not go after the application object.
std::vector<std::shared_ptr<Alerts>>& replacedServices()
{
    static auto* const replaced = new std::vector<std::shared_ptr<Alerts>>;
    return *replaced;
}

} // namespace

Alerts& Alerts::instance()
{
    static DefaultButtonAlerts fallback;
    std::lock_guard lock(g_mutex);
    return g_installed ? *g_installed : static_cast<Alerts&>(fallback);
}

void Alerts::install(std::shared_ptr<Alerts> alerts)
{
    std::lock_guard lock(g_mutex);
    if (g_installed && g_installed != alerts)
        replacedServices().push_back(std::move(g_installed));
    g_installed = std::move(alerts);
}

} // namespace rw

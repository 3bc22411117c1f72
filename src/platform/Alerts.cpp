#include "platform/Alerts.h"

#include <mutex>

namespace rw {

namespace {

// Used until the window layer installs its own: a headless run must never block on a question.
class FirstButtonAlerts final : public Alerts
{
public:
    Answer run(const Request&) override { return {}; }
    QString chooseFolder(const QString&, const QString&) override { return {}; }
};

std::mutex g_mutex;
std::shared_ptr<Alerts> g_installed;

} // namespace

Alerts& Alerts::instance()
{
    static FirstButtonAlerts fallback;
    std::lock_guard lock(g_mutex);
    return g_installed ? *g_installed : static_cast<Alerts&>(fallback);
}

void Alerts::install(std::shared_ptr<Alerts> alerts)
{
    std::lock_guard lock(g_mutex);
    g_installed = std::move(alerts);
}

} // namespace rw

#pragma once

#include "window/LinkRouterInterfaces.h"

#include <QList>

#include <memory>

namespace rw {

class UrlConnection;

// The router's reachability probe over the shared network layer: a HEAD request without cookies, answered
// as soon as the response headers arrive (the transfer is then dropped). A short time-out keeps a silent host
// from holding the routing for long. Main thread.
class HeadUrlProber final : public UrlProber
{
public:
    static constexpr int kDefaultTimeoutSeconds = 10;

    explicit HeadUrlProber(int timeoutSeconds = kDefaultTimeoutSeconds);
    ~HeadUrlProber() override; // cancels every probe still running; their callbacks never run

    void probe(const QUrl& url, Completion done) override;
    void cancelAll() override;
    int probesInFlight() const { return int(m_running.size()); }

private:
    void finished(const UrlConnection* connection);

    int m_timeoutSeconds;
    QList<std::shared_ptr<UrlConnection>> m_running;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace rw

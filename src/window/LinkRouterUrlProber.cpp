#include "window/LinkRouterUrlProber.h"

#include <QCoreApplication>
#include <QHostInfo>

#include "platform/UrlConnection.h"

namespace rw {

HeadUrlProber::HeadUrlProber(int timeoutSeconds)
    : m_timeoutSeconds(timeoutSeconds)
{
}

HeadUrlProber::~HeadUrlProber()
{
    *m_alive = false;
    for (const auto& connection : std::as_const(m_running))
        connection->cancel();
}

void HeadUrlProber::cancelAll()
{
    // The probes asked so far hold the old token, gone now: whatever they still hear is dropped. Their connections
    // close from the event loop, as a finished probe's do, since this may be called from inside one of their callbacks.
    m_alive = std::make_shared<bool>(true);
    for (std::shared_ptr<UrlConnection> connection : std::exchange(m_running, {}))
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [connection] { connection->cancel(); }, Qt::QueuedConnection);
}

void HeadUrlProber::probe(const QUrl& url, Completion done)
{
    UrlRequest request(url, "HEAD");
    request.timeoutSeconds = m_timeoutSeconds;
    // The probe only asks whether the host answers; it must neither send the user's cookies to an address
    // that may turn into a search nor store any.
    request.handleCookies = false;

    // The completion is shared by the callbacks; whichever comes first takes it, so it runs at most once.
    auto completion = std::make_shared<Completion>(std::move(done));
    auto connectionSlot = std::make_shared<const UrlConnection*>(nullptr);
    std::weak_ptr<bool> alive = m_alive;
    auto answer = [this, alive, completion, connectionSlot](const std::optional<Error>& error) {
        if (alive.expired() || !*completion)
            return;
        Completion callback = std::exchange(*completion, nullptr);
        finished(*connectionSlot);
        callback(error);
    };

    UrlConnection::Callbacks callbacks;
    const QString host = url.host();
    auto lookingUp = std::make_shared<bool>(false);
    callbacks.didReceiveResponse = [answer, host, alive, lookingUp](const UrlResponse& response) {
        // Behind a proxy every host answers, if only with the proxy's gateway error: for a host that does not
        // resolve that is no answer from the page's server.
        if (response.statusCode != 502 && response.statusCode != 504) {
            answer(std::nullopt);
            return;
        }
        *lookingUp = true;
        QHostInfo::lookupHost(host, QCoreApplication::instance(), [answer, alive](const QHostInfo& info) {
            if (alive.expired())
                return;
            if (info.error() == QHostInfo::HostNotFound)
                answer(Error(kUrlErrorDomain, UrlErrorCannotFindHost, QStringLiteral("host not found")));
            else
                answer(std::nullopt);
        });
    };
    callbacks.didFinishLoading = [answer, lookingUp] {
        if (!*lookingUp)
            answer(std::nullopt);
    };
    callbacks.didFailWithError = [answer](const Error& error) { answer(error); };
    auto connection = UrlConnection::start(request, std::move(callbacks));
    *connectionSlot = connection.get();
    m_running.append(std::move(connection));
}

void HeadUrlProber::finished(const UrlConnection* connection)
{
    for (qsizetype i = 0; i < m_running.size(); ++i) {
        if (m_running.at(i).get() == connection) {
            // The headers are all a probe wants: the rest of the transfer is dropped, from the event loop
            // rather than from inside the connection's own callback.
            std::shared_ptr<UrlConnection> done = m_running.takeAt(i);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [done] { done->cancel(); }, Qt::QueuedConnection);
            return;
        }
    }
}

} // namespace rw

#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThread>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>

namespace rw {

class UrlConnection;

// What a server says about a resource without sending it: the part of a response the capture needs.
struct ProbeAnswer
{
    QUrl finalUrl; // after redirects
    int statusCode = 0; // 0 when no answer came (failure or time-out)
    QString mimeType; // without parameters
    qint64 expectedLength = -1;
    QString suggestedFilename; // from Content-Disposition; empty without one
};

// Asks servers about the resources a page loads: a HEAD request, or a GET of the first byte when HEAD is
// refused. At most kMaxInFlight requests run at once; the rest wait, those of the page on screen first, at most
// kMaxWaiting of them. An address asked for while it waits or runs is asked once; each request has a time-out.
// Cookies go along only as the page's browser would send them (SameSite), so a page's session is used but a
// page cannot make a probe carry another site's strict session. Called on the main thread, where the answers
// come; the requests themselves run on a thread of their own, so that a page loading thousands of resources
// does not also hand the window thousands of network replies to read.
class ResourceProbe : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxInFlight = 4;
    static constexpr int kMaxWaiting = 1000;
    using Done = std::function<void(const ProbeAnswer&)>;

    explicit ResourceProbe(QObject* parent = nullptr);
    ~ResourceProbe() override;

    // Asks about url for the page at pageUrl (its cookies' site, and the page the probe belongs to). False when
    // the address is not http(s), is already waiting or running, or the queue is full (done is then dropped).
    bool probe(const QUrl& url, const QString& pageUrl, Done done);
    // Drops everything waiting and running; no callback follows.
    void cancelAll();
    // The page now on screen: its probes go first, and those of every other page are dropped, waiting or
    // running, so a page left behind cannot hold the slots the new one needs.
    void setCurrentPage(const QString& pageUrl);

    int timeoutSeconds = 20;
    QByteArray userAgent; // sent when set

    int inFlight() const { return int(m_running.size()); }
    int pending() const { return int(m_waiting.size()); }
    int maxInFlightSeen() const { return m_maxInFlightSeen; }
    int refusedForFullQueue() const { return m_refused; }

private:
    struct Job;
    class Worker;
    struct Outcome;
    void startNext();
    void startRequest(const std::shared_ptr<Job>& job, bool headRefused);
    void finish(const std::shared_ptr<Job>& job, const ProbeAnswer& answer);
    void cancelJob(const std::shared_ptr<Job>& job);
    void received(quint64 id, int attempt, const Outcome& outcome);
    Worker* worker();
    // Runs work on the probes' thread, after what was sent there before.
    void onWorkerThread(std::function<void(Worker&)> work);

    std::deque<std::shared_ptr<Job>> m_waiting;
    QList<std::shared_ptr<Job>> m_running;
    QSet<QString> m_known; // waiting or running
    int m_maxInFlightSeen = 0;
    int m_refused = 0;
    QString m_currentPage;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    quint64 m_nextId = 0;
    QThread m_thread; // started with the first probe
    Worker* m_worker = nullptr; // lives on m_thread
};

} // namespace rw

#include "capture/ResourceProbe.h"

#include "fetchcore/SiteAddresses.h"
#include "model/PageIdentity.h"
#include "platform/UrlConnection.h"

#include <QDebug>
#include <QRegularExpression>

#include <algorithm>

namespace rw {

namespace {

// The whole length a "bytes 0-0/1234" range answer names; -1 when it names none.
qint64 totalOfContentRange(const QByteArray& header)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*bytes\\s+\\d+-\\d+/(\\d+)\\s*$"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(header));
    if (!match.hasMatch())
        return -1;
    bool ok = false;
    const qint64 total = match.captured(1).toLongLong(&ok);
    return ok ? total : -1;
}

} // namespace

struct ResourceProbe::Job
{
    quint64 id = 0;
    QUrl url;
    QString key;
    QString page;
    Done done;
    bool finished = false;
    int attempt = 0; // answers of a replaced request (the refused HEAD) are not this job's any more
};

// What became of one request: an answer, or a HEAD the server refused, to be asked again with a GET.
struct ResourceProbe::Outcome
{
    bool headRefused = false;
    ProbeAnswer answer;
};

// The probes' thread: starts and cancels the requests and reads their headers; each outcome goes to the main
// thread through report.
class ResourceProbe::Worker : public QObject
{
public:
    using Report = std::function<void(quint64 id, int attempt, const Outcome& outcome)>;

    explicit Worker(Report report)
        : m_report(std::move(report))
    {
    }

    void start(quint64 id, int attempt, const UrlRequest& request, bool headRefused)
    {
        UrlConnection::Callbacks callbacks;
        callbacks.didReceiveResponse
            = [this, id, attempt, headRefused, url = request.url](const UrlResponse& response) {
                  // The headers are all a probe wants: the body stays unread until the connection is cancelled.
                  if (const auto connection = current(id, attempt); headRefused && connection)
                      connection->setReadingPaused(true);
                  done(id, attempt, outcomeOf(response, url, headRefused));
              };
        const auto noAnswer = [this, id, attempt, url = request.url] {
            done(id, attempt, Outcome { false, ProbeAnswer { url, 0, {}, -1, {} } });
        };
        callbacks.didFinishLoading = noAnswer;
        callbacks.didFailWithError = [noAnswer](const Error&) { noAnswer(); };
        auto connection = UrlConnection::start(request, std::move(callbacks));
        if (connection)
            m_connections.insert(id, Running { attempt, std::move(connection) });
    }

    void cancel(quint64 id)
    {
        if (const auto running = m_connections.take(id); running.connection)
            running.connection->cancel();
    }

    void cancelEverything()
    {
        const auto connections = std::exchange(m_connections, {});
        for (const Running& running : connections)
            running.connection->cancel();
    }

private:
    static Outcome outcomeOf(const UrlResponse& response, const QUrl& url, bool headRefused)
    {
        Outcome outcome;
        // Servers that do not take HEAD say so with 405 or 501 (some with 403 or 400): ask for one byte instead.
        const int status = response.statusCode;
        if (!headRefused && (status == 405 || status == 501 || status == 400 || status == 403)) {
            outcome.headRefused = true;
            return outcome;
        }
        ProbeAnswer& answer = outcome.answer;
        answer.finalUrl = response.url.isEmpty() ? url : response.url;
        answer.statusCode = status;
        answer.mimeType = response.mimeType();
        // Only a name the server gives counts; the address's own name is the capture's to read.
        if (!response.header("Content-Disposition").isEmpty())
            answer.suggestedFilename = response.suggestedFilename();
        if (headRefused && status == 206)
            answer.expectedLength = totalOfContentRange(response.header("Content-Range"));
        else
            answer.expectedLength = response.expectedContentLength;
        return outcome;
    }

    struct Running
    {
        int attempt = 0;
        std::shared_ptr<UrlConnection> connection;
    };

    std::shared_ptr<UrlConnection> current(quint64 id, int attempt) const
    {
        const auto found = m_connections.constFind(id);
        return found != m_connections.cend() && found->attempt == attempt ? found->connection : nullptr;
    }

    // The first outcome of a request is its only one: the connection is let go, its later callbacks ignored.
    void done(quint64 id, int attempt, const Outcome& outcome)
    {
        const std::shared_ptr<UrlConnection> connection = current(id, attempt);
        if (!connection)
            return;
        m_connections.remove(id);
        // Never from inside the connection's own callback.
        QMetaObject::invokeMethod(
            this, [connection] { connection->cancel(); }, Qt::QueuedConnection);
        m_report(id, attempt, outcome);
    }

    Report m_report;
    QHash<quint64, Running> m_connections;
};

ResourceProbe::ResourceProbe(QObject* parent)
    : QObject(parent)
{
}

ResourceProbe::~ResourceProbe()
{
    cancelAll();
    if (!m_worker)
        return;
    // The connections go on the thread they belong to, before it ends; nothing is reported after this.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { worker->cancelEverything(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

ResourceProbe::Worker* ResourceProbe::worker()
{
    if (m_worker)
        return m_worker;
    m_worker = new Worker([this](quint64 id, int attempt, const Outcome& outcome) {
        QMetaObject::invokeMethod(
            this, [this, id, attempt, outcome] { received(id, attempt, outcome); }, Qt::QueuedConnection);
    });
    m_worker->moveToThread(&m_thread);
    m_thread.setObjectName(QStringLiteral("Size probes"));
    m_thread.start();
    return m_worker;
}

bool ResourceProbe::probe(const QUrl& url, const QString& pageUrl, Done done)
{
    if (!fetchcore::SiteAddresses::isWebAddress(url))
        return false;
    const QString key = url.toString(QUrl::FullyEncoded);
    if (m_known.contains(key))
        return false;
    if (int(m_waiting.size()) >= kMaxWaiting) {
        if (m_refused++ == 0)
            qInfo("Size probes: the queue is full; further resources stay without a size");
        return false;
    }
    m_known.insert(key);
    auto job = std::make_shared<Job>();
    job->id = ++m_nextId;
    job->url = url;
    job->key = key;
    job->page = pageUrl;
    job->done = std::move(done);
    m_waiting.push_back(std::move(job));
    startNext();
    return true;
}

void ResourceProbe::cancelAll()
{
    *m_alive = false;
    m_alive = std::make_shared<bool>(true);
    for (const auto& job : std::as_const(m_running))
        job->finished = true;
    if (m_worker && !m_running.isEmpty())
        onWorkerThread([](Worker& worker) { worker.cancelEverything(); });
    m_running.clear();
    m_waiting.clear();
    m_known.clear();
}

void ResourceProbe::cancelJob(const std::shared_ptr<Job>& job)
{
    job->finished = true;
    m_known.remove(job->key);
    // Only a started probe has a request to stop.
    if (m_worker && job->attempt > 0)
        onWorkerThread([id = job->id](Worker& worker) { worker.cancel(id); });
}

void ResourceProbe::setCurrentPage(const QString& pageUrl)
{
    if (isSamePage(pageUrl, m_currentPage))
        return;
    m_currentPage = pageUrl;
    const auto otherPage = [&pageUrl](const std::shared_ptr<Job>& job) { return !isSamePage(job->page, pageUrl); };
    for (const auto& job : std::as_const(m_running)) {
        if (otherPage(job))
            cancelJob(job);
    }
    m_running.removeIf(otherPage);
    std::erase_if(m_waiting, [&](const std::shared_ptr<Job>& job) {
        if (!otherPage(job))
            return false;
        cancelJob(job);
        return true;
    });
    startNext();
}

void ResourceProbe::startNext()
{
    while (m_running.size() < kMaxInFlight && !m_waiting.empty()) {
        // The page on screen first; the others in the order they came.
        auto next = std::find_if(m_waiting.begin(), m_waiting.end(),
            [this](const std::shared_ptr<Job>& job) { return isSamePage(job->page, m_currentPage); });
        if (next == m_waiting.end())
            next = m_waiting.begin();
        std::shared_ptr<Job> job = std::move(*next);
        m_waiting.erase(next);
        m_running.append(job);
        m_maxInFlightSeen = std::max(m_maxInFlightSeen, int(m_running.size()));
        startRequest(job, false);
    }
}

void ResourceProbe::startRequest(const std::shared_ptr<Job>& job, bool headRefused)
{
    UrlRequest request(job->url, headRefused ? "GET" : "HEAD");
    request.timeoutSeconds = timeoutSeconds;
    if (headRefused) {
        // The first byte only: a server that ignores the range still gets no further than a few bytes read.
        request.setHeader("Range", "bytes=0-0");
        request.readAhead = 16;
    }
    if (!userAgent.isEmpty())
        request.setHeader("User-Agent", userAgent);
    request.siteForCookies = QUrl(job->page);
    const int attempt = ++job->attempt;
    onWorkerThread([id = job->id, attempt, request, headRefused](
                       Worker& worker) { worker.start(id, attempt, request, headRefused); });
}

void ResourceProbe::onWorkerThread(std::function<void(Worker&)> work)
{
    Worker* target = worker();
    QMetaObject::invokeMethod(
        target, [target, work = std::move(work)] { work(*target); }, Qt::QueuedConnection);
}

void ResourceProbe::received(quint64 id, int attempt, const Outcome& outcome)
{
    const auto found = std::find_if(
        m_running.cbegin(), m_running.cend(), [id](const std::shared_ptr<Job>& job) { return job->id == id; });
    if (found == m_running.cend())
        return; // cancelled meanwhile
    const std::shared_ptr<Job> job = *found;
    if (job->finished || job->attempt != attempt)
        return;
    if (outcome.headRefused)
        startRequest(job, true);
    else
        finish(job, outcome.answer);
}

void ResourceProbe::finish(const std::shared_ptr<Job>& job, const ProbeAnswer& answer)
{
    job->finished = true;
    m_running.removeOne(job);
    m_known.remove(job->key);
    const Done done = std::move(job->done);
    const std::weak_ptr<bool> alive = m_alive;
    if (done)
        done(answer);
    if (!alive.expired())
        startNext();
}

} // namespace rw

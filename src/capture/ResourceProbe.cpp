#include "capture/ResourceProbe.h"

#include "fetchcore/SiteAddresses.h"
#include "platform/UrlConnection.h"

#include <QCoreApplication>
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

void cancelLater(const std::shared_ptr<UrlConnection>& connection)
{
    if (!connection)
        return;
    // Never from inside the connection's own callback.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [connection] { connection->cancel(); }, Qt::QueuedConnection);
}

} // namespace

struct ResourceProbe::Job
{
    QUrl url;
    QString key;
    QString page;
    Done done;
    std::shared_ptr<UrlConnection> connection;
    bool finished = false;
    int attempt = 0; // answers of a replaced request (the refused HEAD) are not this job's any more
};

ResourceProbe::ResourceProbe(QObject* parent)
    : QObject(parent)
{
}

ResourceProbe::~ResourceProbe()
{
    cancelAll();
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
    for (const auto& job : std::as_const(m_running)) {
        job->finished = true;
        if (job->connection)
            job->connection->cancel();
    }
    m_running.clear();
    m_waiting.clear();
    m_known.clear();
}

void ResourceProbe::cancelJob(const std::shared_ptr<Job>& job)
{
    job->finished = true;
    m_known.remove(job->key);
    if (job->connection)
        cancelLater(job->connection);
}

void ResourceProbe::setCurrentPage(const QString& pageUrl)
{
    if (pageUrl == m_currentPage)
        return;
    m_currentPage = pageUrl;
    const auto otherPage = [&pageUrl](const std::shared_ptr<Job>& job) { return job->page != pageUrl; };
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
            [this](const std::shared_ptr<Job>& job) { return job->page == m_currentPage; });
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

    const std::weak_ptr<bool> alive = m_alive;
    const std::weak_ptr<Job> weakJob = job;
    const int attempt = ++job->attempt;
    auto current = [weakJob, attempt]() -> std::shared_ptr<Job> {
        auto job = weakJob.lock();
        return job && !job->finished && job->attempt == attempt ? job : nullptr;
    };
    UrlConnection::Callbacks callbacks;
    callbacks.didReceiveResponse = [this, alive, current, headRefused](const UrlResponse& response) {
        const auto job = current();
        if (alive.expired() || !job)
            return;
        // The headers are all a probe wants: the body stays unread until the connection is cancelled.
        if (headRefused && job->connection)
            job->connection->setReadingPaused(true);
        // Servers that do not take HEAD say so with 405 or 501 (some with 403 or 400): ask for one byte instead.
        const int status = response.statusCode;
        if (!headRefused && (status == 405 || status == 501 || status == 400 || status == 403)) {
            cancelLater(job->connection);
            startRequest(job, true);
            return;
        }
        ProbeAnswer answer;
        answer.finalUrl = response.url.isEmpty() ? job->url : response.url;
        answer.statusCode = status;
        answer.mimeType = response.mimeType();
        // Only a name the server gives counts; the address's own name is the capture's to read.
        if (!response.header("Content-Disposition").isEmpty())
            answer.suggestedFilename = response.suggestedFilename();
        if (headRefused && status == 206)
            answer.expectedLength = totalOfContentRange(response.header("Content-Range"));
        else
            answer.expectedLength = response.expectedContentLength;
        // The headers are all a probe wants.
        cancelLater(job->connection);
        finish(job, answer);
    };
    callbacks.didFinishLoading = [this, alive, current] {
        const auto job = current();
        if (!alive.expired() && job)
            finish(job, ProbeAnswer { job->url, 0, {}, -1, {} });
    };
    callbacks.didFailWithError = [this, alive, current](const Error&) {
        const auto job = current();
        if (!alive.expired() && job)
            finish(job, ProbeAnswer { job->url, 0, {}, -1, {} });
    };
    job->connection = UrlConnection::start(request, std::move(callbacks));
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

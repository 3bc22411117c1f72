/*
 * A loopback HTTP/1.1 server for tests, run on its own threads. start binds the listening socket
 * and starts acceptLoop, which gives each accepted connection a detached thread running
 * serveConnection. serveConnection parses each request and records it under m_mutex, waking any
 * waitForRequests callers; answerFor then picks the route's Reply, and sendReply writes it,
 * applying ranges, chunking and the deliberate faults. m_mutex guards routes, recorded requests,
 * open descriptors, the live-connection count and waiters. stop sets m_stopping, shuts every
 * socket down, wakes the poll through the eventfd, joins the accept thread and waits until the
 * live-connection count reaches zero.
 */
#include "TestHttpServer.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rw::test {

namespace {

// Bytes a connection may buffer without finding the blank line that ends a head; past this the
// connection is closed without an answer.
constexpr qsizetype kMaximumHead = 64 * 1024;
// File bodies are read and sent in pieces of this size, so a large fixture is never loaded whole.
constexpr qint64 kFileBlock = 256 * 1024;

bool sameName(const QByteArray& a, const QByteArray& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Returns the first matching header only, so a repeated header's later values are ignored; an
// absent header and an empty one read alike.
QByteArray findHeader(const HeaderList& headers, const QByteArray& name)
{
    for (const auto& [key, value] : headers) {
        if (sameName(key, name))
            return value;
    }
    return {};
}

void addHeader(HeaderList& headers, const QByteArray& name, const QByteArray& value)
{
    // Appends without replacing, so a name may repeat; sendReply checks hasHeader before adding
    // its defaults so a reply's own values win.
    headers.append(std::make_pair(name, value));
}

bool hasHeader(const HeaderList& headers, const QByteArray& name)
{
    for (const auto& entry : headers) {
        if (sameName(entry.first, name))
            return true;
    }
    return false;
}

// Any status not listed still goes out with its number, just with the generic phrase "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Loops because send may write only part of the data. MSG_NOSIGNAL turns a write to a closed peer
// into an error instead of SIGPIPE. EINTR is retried; any other failure, or 0 bytes sent, returns
// false.
bool sendAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= sent;
    }
    return true;
}

bool sendAll(int fd, const QByteArray& bytes)
{
    return sendAll(fd, bytes.constData(), bytes.size());
}

// The byte range [first, last] a "Range: bytes=..." header asks of a body of total bytes; nothing when the
// header is absent or not a single byte range (then the whole body is sent).
struct RangeRequest
{
    qint64 first = 0;
    qint64 last = -1;
    // Set when the range starts at or past the end of the body; sendReply answers it with 416.
    bool unsatisfiable = false;
};

// Worked cases for total 1000: "bytes=100-" gives 100..999, "bytes=-300" gives 700..999,
// "bytes=500-2000" is clamped to 500..999, "bytes=1000-" is unsatisfiable, and "bytes=5-3",
// "bytes=a-" or "bytes=0-1,5-9" give nothing, so the whole body is sent.
std::optional<RangeRequest> parseRange(const QByteArray& header, qint64 total)
{
    const QByteArray value = header.trimmed();
    if (!value.startsWith("bytes=") || value.contains(','))
        return std::nullopt;
    const QByteArray spec = value.mid(6).trimmed();
    const qsizetype dash = spec.indexOf('-');
    if (dash < 0)
        return std::nullopt;
    const QByteArray from = spec.left(dash).trimmed();
    const QByteArray to = spec.mid(dash + 1).trimmed();
    bool okFrom = false;
    bool okTo = false;
    RangeRequest range;
    if (from.isEmpty()) {
        const qint64 suffix = to.toLongLong(&okTo);
        if (!okTo || suffix <= 0)
            return std::nullopt;
        // A suffix longer than the body starts at 0. For an empty body the range is unsatisfiable
        // whatever the suffix.
        range.first = std::max<qint64>(0, total - suffix);
        range.last = total - 1;
        range.unsatisfiable = total == 0;
        return range;
    }
    range.first = from.toLongLong(&okFrom);
    range.last = to.isEmpty() ? total - 1 : to.toLongLong(&okTo);
    if (!okFrom || (!to.isEmpty() && (!okTo || range.last < range.first)))
        return std::nullopt;
    // An end past the body is cut to the last byte, so "bytes=0-5000" on 1000 bytes asks for
    // 0..999.
    range.last = std::min(range.last, total - 1);
    // With total 0, even "bytes=0-" ends here as unsatisfiable, since first 0 is not below 0.
    range.unsatisfiable = range.first >= total;
    return range;
}

} // namespace

QByteArray Request::header(const QByteArray& name) const
{
    return findHeader(headers, name);
}

Reply Reply::ok(QByteArray body, QByteArray contentType)
{
    Reply reply;
    reply.body = std::move(body);
    // The status stays 200, so Range requests on this reply get 206 or 416.
    addHeader(reply.headers, "Content-Type", std::move(contentType));
    return reply;
}

Reply Reply::withStatus(int status, QByteArray body)
{
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    // Any status other than 200 makes sendReply ignore Range and send the whole body.
    addHeader(reply.headers, "Content-Type", "text/plain");
    return reply;
}

Reply Reply::redirect(int status, QByteArray location)
{
    Reply reply;
    reply.status = status;
    // The body stays empty, so the answer goes out with Content-Length 0.
    addHeader(reply.headers, "Location", std::move(location));
    return reply;
}

Reply Reply::fromFile(const QString& path, QByteArray contentType)
{
    Reply reply;
    // The file is opened only when a request is answered, so it may be written after routing. If
    // it cannot be opened then, the client gets a 500.
    reply.filePath = path;
    addHeader(reply.headers, "Content-Type", std::move(contentType));
    return reply;
}

TestHttpServer::TestHttpServer() = default;

TestHttpServer::~TestHttpServer()
{
    stop();
}

bool TestHttpServer::start(quint16 port)
{
    // Already listening: returns true without rebinding, even when a different port is asked for.
    if (m_listenFd >= 0)
        return true;
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return false;
    // SO_REUSEADDR lets a restarted server bind the port it had before while old connections still
    // linger on it.
    const int yes = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listenFd, 128) != 0
        || ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    // With port 0 the kernel picks a free port; getsockname reads back the one actually bound.
    m_port = ntohs(address.sin_port);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
    // Cleared before the accept thread starts, so a server restarted after stop serves again.
    m_stopping = false;
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

void TestHttpServer::stop()
{
    if (m_listenFd < 0)
        return;
    {
        std::lock_guard lock(m_mutex);
        // m_stopping is set under the lock acceptLoop uses to register new connections, so none is
        // added after the shutdowns below.
        m_stopping = true;
        // Wakes every connection blocked in recv or send; each closes its own descriptor.
        for (int fd : m_openFds)
            ::shutdown(fd, SHUT_RDWR);
    }
    // Wakes replies stalled in waitUntilStopped; the eventfd write wakes the accept thread's poll.
    m_changed.notify_all();
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
    m_acceptThread.join();
    {
        std::unique_lock lock(m_mutex);
        // Connection threads are detached, so this wait is what keeps them from touching the
        // server after stop returns.
        m_changed.wait(lock, [this] { return m_activeConnections == 0; });
    }
    ::close(m_listenFd);
    ::close(m_wakeFd);
    m_listenFd = -1;
    m_wakeFd = -1;
}

QUrl TestHttpServer::url(const QString& path) const
{
    // The path is appended as given, so it should start with "/".
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

QString TestHttpServer::hostMapTarget() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

void TestHttpServer::route(const QByteArray& path, Reply reply)
{
    // Each request for the path gets its own copy of the same reply.
    route(path, [reply = std::move(reply)](const Request&) { return reply; });
}

void TestHttpServer::route(const QByteArray& path, Handler handler)
{
    std::lock_guard lock(m_mutex);
    // A later route for the same path replaces the earlier handler.
    m_routes[path] = std::move(handler);
}

QList<Request> TestHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy, so the caller can read it while connections keep appending.
    return m_requests;
}

int TestHttpServer::requestCount(const QByteArray& path, const QByteArray& method) const
{
    std::lock_guard lock(m_mutex);
    return int(std::count_if(m_requests.cbegin(), m_requests.cend(),
        [&](const Request& request) { return request.method == method && request.path == path; }));
}

std::optional<Request> TestHttpServer::firstRangeRequest(const QByteArray& path, qsizetype from) const
{
    std::lock_guard lock(m_mutex);
    // Indices count all requests in arrival order, across every connection; a negative from starts
    // at 0.
    for (qsizetype i = std::max<qsizetype>(0, from); i < m_requests.size(); ++i) {
        const Request& request = m_requests.at(i);
        if (request.method == "GET" && request.path == path && !request.header("Range").isEmpty())
            return request;
    }
    return std::nullopt;
}

bool TestHttpServer::waitForRequests(int count, int timeoutMs) const
{
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    int id = 0;
    {
        std::lock_guard lock(m_mutex);
        // The count check and the waiter's registration share one lock, so a request recorded
        // after the check always finds the waiter.
        if (m_requests.size() >= count)
            return true;
        id = m_nextWaiter++;
        // Called on a connection thread, so quit is posted to the loop's thread rather than called
        // directly.
        m_waiters[id] = [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); };
    }
    bool reached = false;
    // The loop may be woken by requests that do not yet reach the count; it runs again until the
    // count is met or the single-shot deadline has fired.
    while (!reached && deadline.isActive()) {
        loop.exec();
        std::lock_guard lock(m_mutex);
        reached = m_requests.size() >= count;
    }
    std::lock_guard lock(m_mutex);
    // Erased under the lock before loop goes out of scope, so no connection thread calls a waiter
    // whose loop is gone.
    m_waiters.erase(id);
    return m_requests.size() >= count;
}

void TestHttpServer::acceptLoop()
{
    while (!m_stopping) {
        pollfd fds[2] = { { m_listenFd, POLLIN, 0 }, { m_wakeFd, POLLIN, 0 } };
        // Blocks until a connection arrives or stop writes to the eventfd.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (m_stopping || !(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // TCP_NODELAY sends small head blocks and chunk pieces at once instead of holding them
        // back to merge.
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        {
            std::lock_guard lock(m_mutex);
            // A connection accepted while stop is running is closed here, so stop's wait for zero
            // live connections cannot miss it.
            if (m_stopping) {
                ::close(fd);
                return;
            }
            m_openFds.insert(fd);
            ++m_activeConnections;
        }
        // Each thread removes and closes its own descriptor under the lock, so stop never shuts
        // down a descriptor number already reused.
        std::thread([this, fd] {
            serveConnection(fd);
            std::lock_guard lock(m_mutex);
            m_openFds.erase(fd);
            ::close(fd);
            --m_activeConnections;
            m_changed.notify_all();
        }).detach();
    }
}

void TestHttpServer::serveConnection(int fd)
{
    // Bytes past the current request stay in buffer, so pipelined requests on one keep-alive
    // connection are served in turn.
    QByteArray buffer;
    char chunk[16 * 1024];
    // Appends what the peer sends next; false once it has closed the connection or the read failed.
    const auto receiveMore = [&] {
        for (;;) {
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            buffer.append(chunk, got);
            return true;
        }
    };
    for (;;) {
        qsizetype headEnd = -1;
        while ((headEnd = buffer.indexOf("\r\n\r\n")) < 0) {
            if (buffer.size() > kMaximumHead || !receiveMore())
                return;
        }
        // Splitting on '\n' leaves a trailing '\r' on each line; the trimmed calls below remove
        // it.
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        buffer.remove(0, headEnd + 4);
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        // A request line without method, target and version closes the connection unanswered.
        if (requestLine.size() < 3)
            return;
        Request request;
        request.method = requestLine[0];
        request.path = requestLine[1];
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                addHeader(request.headers, lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed());
        }
        // A missing or unreadable Content-Length counts as 0. Chunked request bodies are not
        // decoded.
        const qint64 bodyLength = request.header("Content-Length").toLongLong();
        while (buffer.size() < bodyLength) {
            if (!receiveMore())
                return;
        }
        request.body = buffer.left(bodyLength);
        buffer.remove(0, bodyLength);

        {
            std::lock_guard lock(m_mutex);
            m_requests.append(request);
            for (const auto& [id, wake] : m_waiters)
                wake();
        }
        const Reply reply = answerFor(request);
        // Only HTTP/1.1 without "Connection: close" keeps the connection; other versions close
        // after one answer.
        const bool clientKeepsAlive
            = requestLine[2].trimmed() == "HTTP/1.1" && !sameName(request.header("Connection"), "close");
        if (reply.closeWithoutAnswer)
            return;
        // A reply with no length, a cut body or a stall cannot mark where the next answer starts,
        // so the connection closes after it.
        const bool keepAlive
            = clientKeepsAlive && !reply.noContentLength && reply.dropAfter < 0 && reply.stallAfter < 0;
        if (!sendReply(fd, request, reply, keepAlive) || !keepAlive || m_stopping)
            return;
    }
}

Reply TestHttpServer::answerFor(const Request& request) const
{
    // The handler is copied under the lock and called after it is released, so a handler may call
    // route or requests without locking m_mutex twice.
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_routes.find(request.path);
        if (found == m_routes.end())
            found = m_routes.find(request.path.left(request.path.indexOf('?')));
        if (found != m_routes.end())
            handler = found->second;
    }
    return handler ? handler(request) : Reply::withStatus(404, "not found");
}

bool TestHttpServer::sendReply(int fd, const Request& request, const Reply& reply, bool keepAlive)
{
    const bool head = request.method == "HEAD";
    // A fixed 405 that ignores the reply's own headers and body.
    if (head && reply.refuseHead) {
        return sendAll(fd,
            QByteArray("HTTP/1.1 405 Method Not Allowed\r\nAllow: GET\r\nContent-Length: 0\r\n")
                + (keepAlive ? "" : "Connection: close\r\n") + "\r\n");
    }

    QFile file;
    qint64 total = reply.body.size();
    if (!reply.filePath.isEmpty()) {
        file.setFileName(reply.filePath);
        if (!file.open(QIODevice::ReadOnly)) {
            // A missing fixture file is the test's own mistake: answer 500 and end the connection.
            sendAll(fd, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return false;
        }
        total = file.size();
    }

    int status = reply.status;
    qint64 first = 0;
    qint64 length = total;
    HeaderList headers = reply.headers;
    // Only 200 answers honour Range. Accept-Ranges is added unless the reply set its own.
    const bool rangeable = status == 200 && !reply.ignoreRange;
    if (rangeable) {
        if (!hasHeader(headers, "Accept-Ranges"))
            addHeader(headers, "Accept-Ranges", "bytes");
        if (const auto range = parseRange(request.header("Range"), total)) {
            if (range->unsatisfiable) {
                status = 416;
                length = 0;
                addHeader(headers, "Content-Range", "bytes */" + QByteArray::number(total));
            } else {
                // For 1000 bytes and "bytes=200-": status 206, first 200, length 800,
                // Content-Range "bytes 200-999/1000".
                status = 206;
                first = range->first;
                length = range->last - range->first + 1;
                addHeader(headers, "Content-Range",
                    "bytes " + QByteArray::number(range->first) + '-' + QByteArray::number(range->last) + '/'
                        + QByteArray::number(total));
            }
        }
    }
    // Chunked replaces Content-Length. A Content-Length already in the reply's headers is sent as
    // it stands.
    if (reply.chunked)
        addHeader(headers, "Transfer-Encoding", "chunked");
    else if (!reply.noContentLength && !hasHeader(headers, "Content-Length"))
        addHeader(headers, "Content-Length", QByteArray::number(length));
    if (!keepAlive)
        addHeader(headers, "Connection", "close");

    QByteArray headBlock = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : headers)
        headBlock += name + ": " + value + "\r\n";
    headBlock += "\r\n";
    if (!sendAll(fd, headBlock))
        return false;
    // HEAD, 204 and 304 get no body, even when Content-Length gives a length.
    if (head || status == 204 || status == 304)
        return true;

    // The announced length stays whole while fewer bytes may be sent. With length 1000 and
    // dropAfter 400, 400 bytes go out, then false closes the connection.
    qint64 toSend = length;
    if (reply.dropAfter >= 0)
        toSend = std::min(toSend, reply.dropAfter);
    if (reply.stallAfter >= 0)
        toSend = std::min(toSend, reply.stallAfter);
    const auto sendPiece = [&](const char* data, qint64 size) {
        if (!reply.chunked)
            return sendAll(fd, data, size);
        // One chunk: the size in hex, CRLF, the data, CRLF.
        return sendAll(fd, QByteArray::number(size, 16) + "\r\n") && sendAll(fd, data, size) && sendAll(fd, "\r\n", 2);
    };
    if (file.isOpen()) {
        QByteArray block(kFileBlock, Qt::Uninitialized);
        qint64 offset = first;
        qint64 left = toSend;
        while (left > 0) {
            // pread reads at an explicit offset starting at the range's first byte. A file shorter
            // than its reported size ends the answer with false.
            const qint64 got = ::pread(file.handle(), block.data(), std::min(left, kFileBlock), offset);
            if (got <= 0 || !sendPiece(block.constData(), got))
                return false;
            offset += got;
            left -= got;
        }
    } else if (toSend > 0) {
        // Several chunks, so a client sees a chunked body arrive in pieces.
        const qint64 piece = reply.chunked ? std::max<qint64>(1, toSend / 3 + 1) : toSend;
        for (qint64 sent = 0; sent < toSend; sent += piece) {
            if (!sendPiece(reply.body.constData() + first + sent, std::min(piece, toSend - sent)))
                return false;
        }
    }

    // Blocks this connection's thread until stop, then false closes the connection. This happens
    // only when fewer than the announced bytes were sent.
    if (reply.stallAfter >= 0 && reply.stallAfter < length) {
        waitUntilStopped();
        return false;
    }
    if (reply.dropAfter >= 0 && reply.dropAfter < length)
        return false;
    // The closing zero-length chunk is sent only after a complete body.
    if (reply.chunked && !sendAll(fd, "0\r\n\r\n", 5))
        return false;
    return true;
}

void TestHttpServer::waitUntilStopped()
{
    std::unique_lock lock(m_mutex);
    // The predicate keeps waiting through notifications sent when connections end, since m_changed
    // serves both.
    m_changed.wait(lock, [this] { return m_stopping.load(); });
}

} // namespace rw::test

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

namespace rw::test {

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// What the server received, as the client sent it.
struct Request
{
    QByteArray method;
    QByteArray path; // with the query
    HeaderList headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const; // case-insensitive, empty when absent
};

// What a route answers. Bodies come from memory or, for large ones, from a file. Range requests on a 200
// answer get 206 + Content-Range (or 416 past the end) unless ignoreRange is set. The remaining fields
// make the server misbehave on purpose.
struct Reply
{
    int status = 200;
    HeaderList headers;
    QByteArray body;
    QString filePath; // serve this file's bytes instead of body

    bool ignoreRange = false; // answer 200 with the whole body whatever the Range
    bool refuseHead = false; // 405 to HEAD, normal answers to GET
    bool closeWithoutAnswer = false; // the connection is closed before a byte of the answer (an empty response)
    bool chunked = false; // Transfer-Encoding: chunked instead of Content-Length
    bool noContentLength = false; // no length at all: the body ends when the connection closes
    qint64 dropAfter = -1; // close the connection after this many body bytes (full length announced)
    qint64 stallAfter = -1; // send this many body bytes, then nothing until the server stops

    static Reply ok(QByteArray body, QByteArray contentType = "application/octet-stream");
    static Reply withStatus(int status, QByteArray body = {});
    static Reply redirect(int status, QByteArray location);
    static Reply fromFile(const QString& path, QByteArray contentType = "application/octet-stream");
};

// An HTTP/1.1 server on 127.0.0.1 with an ephemeral port, serving from its own threads so that a test may
// block its own thread (or run blocking clients on workers) while the server answers.
class TestHttpServer
{
public:
    using Handler = std::function<Reply(const Request&)>;

    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    // On a free port, or on this one (to come back where a stopped server was).
    bool start(quint16 port = 0);
    void stop(); // closes every connection, ends stalls, waits for the server's threads

    quint16 port() const { return m_port; }
    QUrl url(const QString& path = QStringLiteral("/")) const;
    QString hostMapTarget() const; // "127.0.0.1:<port>", for a host-map entry

    // Exact match on the path with its query first, then on the path alone. Unrouted paths get 404.
    void route(const QByteArray& path, Reply reply);
    void route(const QByteArray& path, Handler handler);

    QList<Request> requests() const;
    // How many requests with this method came for the path (with its query).
    int requestCount(const QByteArray& path, const QByteArray& method = "GET") const;
    // The first GET for the path (with its query) from the index from on that asks for a range: a resume. It is
    // told by its Range, not by its place: the network layer may send a request whose answer the server cut once
    // more by itself, whole, on a connection of its own.
    std::optional<Request> firstRangeRequest(const QByteArray& path, qsizetype from = 0) const;
    // Runs the calling thread's event loop until n requests have arrived or the time is up.
    bool waitForRequests(int count, int timeoutMs = 5000) const;

private:
    void acceptLoop();
    void serveConnection(int fd);
    bool sendReply(int fd, const Request& request, const Reply& reply, bool keepAlive);
    Reply answerFor(const Request& request) const;
    void waitUntilStopped();

    quint16 m_port = 0;
    int m_listenFd = -1;
    int m_wakeFd = -1;
    std::thread m_acceptThread;
    std::atomic<bool> m_stopping { false };

    mutable std::mutex m_mutex;
    std::condition_variable m_changed; // a connection ended, or the server is stopping
    std::map<QByteArray, Handler> m_routes;
    QList<Request> m_requests;
    std::set<int> m_openFds;
    int m_activeConnections = 0;
    mutable std::map<int, std::function<void()>> m_waiters;
    mutable int m_nextWaiter = 0;
};

} // namespace rw::test

/*
 * Runs one HTTP or HTTPS fetch per UrlConnection on Qt's network stack, streaming the body to
 * caller callbacks with pause and resume, an idle timeout, cookie handling and redirects followed
 * by hand. start() makes the connection own itself and calls begin(), which sets up per-hop state
 * and has sendCurrent() issue a reply. The reply's signals drive onMetaData, onReadyRead and
 * onFinished. These go through handleHeaders (follow a redirect or deliver the response), then
 * deliverAvailable, then completeTransfer, which ends in finish() or fail(). Both end paths go
 * through retire(). SlotScope counts slots on the stack so that neither callbacks nor the object
 * are destroyed under a running slot.
 */
#include "platform/UrlConnection.h"

#include "platform/CookieJar.h"
#include "platform/CookieSite.h"
#include "platform/HostMap.h"
#include "platform/Reachability.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <string_view>

namespace rw {

namespace {

// Counted over the whole connection: the eleventh redirect fails, because handleHeaders tests
// ++redirects > 10.
constexpr int kMaximumRedirects = 10;

// HTTP header names match without regard to case; every lookup, replacement and filter here goes
// through this.
bool sameName(const QByteArray& a, const QByteArray& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Gives the first match's value, so an absent header and an empty one both give an empty array.
QByteArray findHeader(const QList<std::pair<QByteArray, QByteArray>>& headers, const QByteArray& name)
{
    for (const auto& [key, value] : headers) {
        if (sameName(key, name))
            return value;
    }
    return {};
}

// A header is sent only when its name is an HTTP token and its value holds no line break or NUL: otherwise
// text that came from a page or a stored setting could end the header and add headers of its own.
bool isSafeHeader(const QByteArray& name, const QByteArray& value)
{
    // The punctuation an HTTP token allows besides ASCII letters and digits; a space, a colon or
    // any non-ASCII byte in the name fails both tests below.
    static constexpr std::string_view kTokenSymbols = "!#$%&'*+-.^_`|~";
    if (name.isEmpty())
        return false;
    for (const char c : name) {
        const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alphanumeric && kTokenSymbols.find(c) == std::string_view::npos)
            return false;
    }
    // Only CR, LF and NUL are refused in the value; other bytes pass.
    return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

bool isFetchableScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// One manager per thread, because a QNetworkAccessManager serves only the thread it lives in. The main
// thread's manager goes with the application object; a worker's goes when the worker ends.
class ThreadManager
{
public:
    // Through the QPointer, so if the application object or the thread-finished handler already
    // deleted the manager, this deletes null and does nothing.
    ~ThreadManager() { delete m_manager.data(); }

    QNetworkAccessManager* get()
    {
        if (m_manager)
            return m_manager;
        QCoreApplication* app = QCoreApplication::instance();
        QThread* thread = QThread::currentThread();
        const bool onMain = app && thread == app->thread();
        // The application object owns the main thread's manager; a worker's has no parent and goes
        // either on the thread's finished signal or in this holder's destructor, whichever runs
        // first.
        m_manager = new QNetworkAccessManager(onMain ? app : nullptr);
        CookieJar* jar = CookieJar::shared();
        m_manager->setCookieJar(jar);
        // setCookieJar may make the manager the jar's parent; the shared jar is detached again so
        // that deleting one thread's manager does not delete the jar every manager uses.
        if (jar->parent() == m_manager)
            jar->setParent(nullptr);
        // Manual, so each 3xx reaches handleHeaders, which stores its cookies, strips credentials
        // and counts it.
        m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        if (!onMain) {
            QPointer<QNetworkAccessManager> manager = m_manager;
            // Direct, so the manager is deleted in the finishing thread itself; the QPointer copy
            // makes this a no-op if the holder already deleted it.
            QObject::connect(
                thread, &QThread::finished, thread, [manager] { delete manager.data(); }, Qt::DirectConnection);
        }
        return m_manager;
    }

private:
    QPointer<QNetworkAccessManager> m_manager;
};

QNetworkAccessManager* threadManager()
{
    // thread_local gives each thread its own holder, and its destructor runs when that thread
    // exits.
    thread_local ThreadManager holder;
    return holder.get();
}

// For UrlErrorUnknown, fail() shows Qt's own error text instead when it has one; any unlisted code
// reads "unknown error".
QString describe(int code)
{
    switch (code) {
    case UrlErrorCancelled:
        return QStringLiteral("cancelled");
    case UrlErrorTimedOut:
        return QStringLiteral("The request timed out.");
    case UrlErrorUnsupportedUrl:
        return QStringLiteral("unsupported URL");
    case UrlErrorCannotFindHost:
        return QStringLiteral("A server with the specified hostname could not be found.");
    case UrlErrorCannotConnectToHost:
        return QStringLiteral("Could not connect to the server.");
    case UrlErrorNetworkConnectionLost:
        return QStringLiteral("The network connection was lost.");
    case UrlErrorTooManyRedirects:
        return QStringLiteral("too many HTTP redirects");
    case UrlErrorNotConnectedToInternet:
        return QStringLiteral("The Internet connection appears to be offline.");
    case UrlErrorBadServerResponse:
        return QStringLiteral("bad server response");
    case UrlErrorSecureConnectionFailed:
        return QStringLiteral("An SSL error has occurred and a secure connection to the server cannot be made.");
    default:
        return QStringLiteral("unknown error");
    }
}

int codeForReplyError(QNetworkReply::NetworkError error)
{
    // Unlisted Qt errors, HTTP-level ones included, become UrlErrorUnknown.
    switch (error) {
    case QNetworkReply::HostNotFoundError:
        return UrlErrorCannotFindHost;
    case QNetworkReply::ConnectionRefusedError:
        return UrlErrorCannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return UrlErrorNetworkConnectionLost;
    case QNetworkReply::TimeoutError:
        return UrlErrorTimedOut;
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::InsecureRedirectError:
        return UrlErrorSecureConnectionFailed;
    case QNetworkReply::TooManyRedirectsError:
        return UrlErrorTooManyRedirects;
    case QNetworkReply::ProtocolUnknownError:
        return UrlErrorUnsupportedUrl;
    case QNetworkReply::ProtocolFailure:
        return UrlErrorBadServerResponse;
    default:
        return UrlErrorUnknown;
    }
}

// Errors below 200 are transport failures; the others describe an HTTP answer that still has a status.
bool isTransportError(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

bool isRedirectStatus(int status)
{
    // 300 and 304 are not followed: such a reply is delivered as an ordinary response even with a
    // Location header.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Example: given "a=1; b=2" and jar cookies a=9 and c=3, a is skipped and the result is "a=1; b=2;
// c=3"; given "a=1;", it is "a=1; c=3". Names are compared with case.
QByteArray cookieHeaderFor(const QList<QNetworkCookie>& cookies, const QByteArray& given)
{
    // A Cookie header set by the caller wins over a jar cookie of the same name.
    QList<QByteArray> givenNames;
    for (const QByteArray& part : given.split(';')) {
        const QByteArray name = part.trimmed().split('=').value(0);
        if (!name.isEmpty())
            givenNames.append(name);
    }
    QByteArray header = given.trimmed();
    for (const QNetworkCookie& cookie : cookies) {
        if (givenNames.contains(cookie.name()))
            continue;
        if (!header.isEmpty() && !header.endsWith(';'))
            header += "; ";
        else if (!header.isEmpty())
            header += ' ';
        header += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    return header;
}

} // namespace

void UrlRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    // Every entry with the name, in any case, is dropped before appending, so afterwards the
    // header appears exactly once, at the end.
    headers.removeIf([&](const auto& entry) { return sameName(entry.first, name); });
    headers.append({ name, value });
}

QByteArray UrlRequest::header(const QByteArray& name) const
{
    return findHeader(headers, name);
}

QByteArray UrlResponse::header(const QByteArray& name) const
{
    return findHeader(headers, name);
}

QString UrlResponse::mimeType() const
{
    const QByteArray type = header("Content-Type");
    // "Text/HTML; charset=utf-8" gives "text/html"; a missing header gives an empty string.
    return QString::fromLatin1(type.split(';').value(0).trimmed()).toLower();
}

QString UrlResponse::suggestedFilename() const
{
    const QString disposition = QString::fromUtf8(header("Content-Disposition"));
    QString name;
    // Tried in order: the extended form charset'language'value, then a quoted name, then a bare
    // token. The extended value is percent-decoded as UTF-8 when the charset says so, otherwise as
    // Latin-1.
    static const QRegularExpression extended(
        QStringLiteral(R"(filename\*\s*=\s*([^']*)'[^']*'([^;\s]+))"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression quoted(
        QStringLiteral(R"((?:^|;)\s*filename\s*=\s*"((?:[^"\\]|\\.)*)\")"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression token(
        QStringLiteral(R"((?:^|;)\s*filename\s*=\s*([^;"\s][^;]*))"), QRegularExpression::CaseInsensitiveOption);
    if (const auto match = extended.match(disposition); match.hasMatch()) {
        const QByteArray decoded = QByteArray::fromPercentEncoding(match.captured(2).toLatin1());
        name = match.captured(1).compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0
            ? QString::fromUtf8(decoded)
            : QString::fromLatin1(decoded);
    } else if (const auto match = quoted.match(disposition); match.hasMatch()) {
        name = match.captured(1);
        // Removes backslash escapes: a quoted a\"b becomes a"b.
        name.replace(QRegularExpression(QStringLiteral(R"(\\(.))")), QStringLiteral("\\1"));
    } else if (const auto match = token.match(disposition); match.hasMatch()) {
        name = match.captured(1).trimmed();
    }
    // A server-chosen name must never reach into another folder; nor may an address ending in "%2E%2E".
    const auto isFolderName
        = [](const QString& n) { return n.isEmpty() || n == QLatin1String(".") || n == QLatin1String(".."); };
    // Keeps what follows the last slash or backslash: "../../x" becomes "x", and "dir\" becomes
    // empty, which falls back below.
    name = name.section(u'/', -1).section(u'\\', -1).trimmed();
    if (isFolderName(name))
        name = url.fileName();
    if (isFolderName(name))
        name = QStringLiteral("Unknown");
    return name;
}

// Per-connection state. The fields from currentUrl to receivedLength describe the current hop and
// are rewritten on each redirect.
struct UrlConnection::Impl
{
    UrlConnection* q = nullptr;
    Callbacks callbacks;
    Callbacks retiredCallbacks; // released after the running callback returns
    // The connection's own strong handle, set by start(); finish, fail and cancel drop it, and
    // once no caller holds another handle the object then goes.
    std::shared_ptr<UrlConnection> self;
    QPointer<QNetworkReply> reply;
    QTimer idleTimer;
    QElapsedTimer lastActivity;
    qint64 idleLimitMs = 0;
    QUrl currentUrl; // original form of the address being fetched
    QByteArray method;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    int redirects = 0;
    // How many slots of this connection are on the stack; retire() and the deleter in start()
    // check it.
    int slotDepth = 0;
    // True when HostMap sent the current address elsewhere; the Host header then carries the
    // original host.
    bool mapped = false;
    bool done = false; // finished, failed or cancelled
    bool responseDelivered = false;
    bool readingPaused = false;
    bool finishHeld = false; // the reply ended while paused: its end is reported after the held bytes
    bool resumeQueued = false;
    // -1 while the length is unknown or not usable for the completeness check.
    qint64 expectedLength = -1;
    qint64 receivedLength = 0;

    // Opened by every entry point from the event loop. When the outermost one closes, callbacks
    // retired during it are destroyed, so a callback's closure never goes while it is still
    // running.
    struct SlotScope
    {
        Impl* d;
        explicit SlotScope(Impl* impl)
            : d(impl)
        {
            ++d->slotDepth;
        }
        ~SlotScope()
        {
            if (--d->slotDepth == 0)
                d->retiredCallbacks = {};
        }
    };

    void begin();
    void sendCurrent();
    void detachReply();
    void touch() { lastActivity.start(); }
    void onIdleTimer();
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void completeTransfer();
    bool deliverAvailable(); // false when the connection ended in the callback
    void startIdleTimer();
    void resumeReading();
    bool handleHeaders(); // false when the reply was replaced by a redirect or the connection ended
    void deliverResponse();
    void storeCookies();
    void finish();
    void fail(int code, const QString& detail = {});
    void retire();
};

void UrlConnection::Impl::begin()
{
    currentUrl = q->m_request.url;
    // An empty method means GET; uppercasing lets "post" match the "POST" checks in the redirect
    // rules.
    method = q->m_request.method.isEmpty() ? QByteArray("GET") : q->m_request.method.toUpper();
    body = q->m_request.body;
    headers = q->m_request.headers;
    // An address refused here never reaches sendCurrent, so no reply or timer exists for it.
    if (!isFetchableScheme(currentUrl)) {
        // Reported from the event loop, so the caller has its handle before any callback runs.
        QMetaObject::invokeMethod(
            q,
            [this] {
                SlotScope scope(this);
                if (!done)
                    fail(UrlErrorUnsupportedUrl);
            },
            Qt::QueuedConnection);
        return;
    }
    const int timeout = q->m_request.timeoutSeconds;
    // A timeout of zero or less leaves idleLimitMs at 0, and startIdleTimer then never arms.
    if (timeout > 0) {
        // One timer per idle period rather than one restart per chunk: it re-arms for what is left of the
        // period since the last activity.
        idleLimitMs = qint64(timeout) * 1000;
        idleTimer.setSingleShot(true);
        QObject::connect(&idleTimer, &QTimer::timeout, q, [this] { onIdleTimer(); });
        startIdleTimer();
    }
    touch();
    sendCurrent();
}

void UrlConnection::Impl::sendCurrent()
{
    // The request may go to a mapped address, while currentUrl stays the original for cookies,
    // redirect resolution and UrlResponse::url.
    const std::optional<QUrl> target = HostMap::instance().redirect(currentUrl);
    mapped = target.has_value();
    QNetworkRequest request(target.value_or(currentUrl));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // No cache in either direction, so every byte comes from the network.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Cookies are matched against the original address, which the manager never sees for a mapped host.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    QByteArray givenCookies;
    for (const auto& [name, value] : headers) {
        if (!isSafeHeader(name, value)) {
            // Never the value: it may be the site's cookie string.
            qWarning("UrlConnection: a request header with a line break or an invalid name was not sent");
            continue;
        }
        // The caller's Accept-Encoding is replaced by identity so that Content-Length counts body
        // bytes, as completeTransfer checks; Host is set only for a mapped address.
        if (sameName(name, "Accept-Encoding") || sameName(name, "Host"))
            continue;
        if (sameName(name, "Cookie")) {
            givenCookies = value;
            continue;
        }
        request.setRawHeader(name, value);
    }
    request.setRawHeader("Accept-Encoding", "identity");
    if (mapped)
        request.setRawHeader("Host", HostMap::hostHeader(currentUrl));
    // With handleCookies, jar cookies for the original address, filtered by CookieSite against
    // siteForCookies, are merged with the caller's; otherwise only the caller's Cookie header
    // goes.
    const QByteArray cookieHeader = q->m_request.handleCookies
        ? cookieHeaderFor(CookieSite::sendableCookies(
                              CookieJar::shared()->cookiesForUrl(currentUrl), currentUrl, q->m_request.siteForCookies),
            givenCookies)
        : givenCookies;
    if (!cookieHeader.isEmpty())
        request.setRawHeader("Cookie", cookieHeader);

    QNetworkAccessManager* manager = threadManager();
    // GET and HEAD have their own calls; any other method, POST included, sends the body as a
    // custom request.
    if (method == "GET")
        reply = manager->get(request);
    else if (method == "HEAD")
        reply = manager->head(request);
    else
        reply = manager->sendCustomRequest(request, method, body);
    // Bounded, so that bytes nobody takes (a paused connection) stop the socket being read.
    reply->setReadBufferSize(q->m_request.readAhead > 0 ? q->m_request.readAhead : kReadBufferSize);

    QNetworkReply* r = reply;
    // All with q as context, so detachReply cuts them with one disconnect. The progress signals
    // only refresh lastActivity for the idle timer.
    QObject::connect(r, &QNetworkReply::metaDataChanged, q, [this] { onMetaData(); });
    QObject::connect(r, &QNetworkReply::readyRead, q, [this] { onReadyRead(); });
    QObject::connect(r, &QNetworkReply::finished, q, [this] { onFinished(); });
    QObject::connect(r, &QNetworkReply::uploadProgress, q, [this] { touch(); });
    QObject::connect(r, &QNetworkReply::downloadProgress, q, [this] { touch(); });
}

// Disconnects before abort(), so a finished signal raised by the abort never reaches onFinished;
// deleteLater because this may run inside one of the reply's own signals.
void UrlConnection::Impl::detachReply()
{
    if (!reply)
        return;
    QNetworkReply* r = reply;
    reply = nullptr;
    QObject::disconnect(r, nullptr, q, nullptr);
    r->abort();
    r->deleteLater();
}

void UrlConnection::Impl::startIdleTimer()
{
    if (idleLimitMs > 0)
        idleTimer.start(std::chrono::milliseconds(idleLimitMs));
}

void UrlConnection::Impl::onIdleTimer()
{
    SlotScope scope(this);
    // A paused connection is quiet because we asked for it, not because the server went silent.
    if (done || readingPaused)
        return;
    const qint64 idle = lastActivity.elapsed();
    // Example: with a 30000 ms limit and the last activity 12000 ms ago, the timer is re-armed for
    // 18000 ms. Only a full period with no activity fails.
    if (idle < idleLimitMs) {
        idleTimer.start(std::chrono::milliseconds(idleLimitMs - idle));
        return;
    }
    fail(UrlErrorTimedOut);
}

void UrlConnection::Impl::onMetaData()
{
    SlotScope scope(this);
    touch();
    if (!done)
        handleHeaders();
}

void UrlConnection::Impl::onReadyRead()
{
    SlotScope scope(this);
    touch();
    // handleHeaders gives false before a status exists, after a redirect or once ended; the bytes
    // then stay in the reply.
    if (done || !handleHeaders() || readingPaused)
        return;
    deliverAvailable();
}

// Returns true also when it stops because the reader paused; only an ended connection gives false.
bool UrlConnection::Impl::deliverAvailable()
{
    // At most one buffer's worth per callback: Qt may have read far ahead of its buffer limit when the main
    // thread was busy, and a reader that pauses must then stop taking bytes at once.
    while (!done && !readingPaused) {
        const QByteArray chunk = reply->read(UrlConnection::kReadBufferSize);
        if (chunk.isEmpty())
            return true;
        // Counted before the callback, so the total matches the bytes handed over even if the
        // callback pauses or ends the connection.
        receivedLength += chunk.size();
        if (callbacks.didReceiveData)
            callbacks.didReceiveData(chunk);
    }
    return !done;
}

void UrlConnection::Impl::onFinished()
{
    SlotScope scope(this);
    if (done)
        return;
    // The held end is later replayed by resumeReading through completeTransfer.
    if (readingPaused) {
        finishHeld = true;
        return;
    }
    completeTransfer();
}

void UrlConnection::Impl::completeTransfer()
{
    const QNetworkReply::NetworkError error = reply->error();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A cancelled reply counts as a transport failure. When Reachability says the network is down,
    // the offline code replaces whatever Qt reported.
    if (isTransportError(error) || error == QNetworkReply::OperationCanceledError) {
        const bool offline = !Reachability::isNetworkReachable();
        fail(offline ? UrlErrorNotConnectedToInternet : codeForReplyError(error), reply->errorString());
        return;
    }
    // No HTTP status and no transport error: an unknown protocol means an unsupported URL,
    // anything else a bad server response.
    if (status <= 0) {
        fail(error == QNetworkReply::ProtocolUnknownError ? UrlErrorUnsupportedUrl : UrlErrorBadServerResponse,
            reply->errorString());
        return;
    }
    // A finished 3xx becomes a redirect here: handleHeaders has already sent the next hop and
    // returns false, so this reply's end is never reported.
    if (!handleHeaders() || !deliverAvailable())
        return;
    if (readingPaused) {
        // Paused by the callback that took the last bytes: the end waits for the resume like data would.
        finishHeld = true;
        return;
    }
    // A body cut short of its announced length is a lost connection, never a complete file.
    const bool bodyExpected = method != "HEAD" && status != 204 && status != 304;
    if (bodyExpected && expectedLength >= 0 && receivedLength < expectedLength) {
        fail(UrlErrorNetworkConnectionLost,
            QStringLiteral("received %1 of %2 bytes").arg(receivedLength).arg(expectedLength));
        return;
    }
    finish();
}

bool UrlConnection::Impl::handleHeaders()
{
    // Returns true once the response has gone out; false before a status exists, after following a
    // redirect, or when the connection ended in didReceiveResponse.
    if (responseDelivered)
        return true;
    if (!reply)
        return false;
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid())
        return false;
    const int status = statusAttribute.toInt();
    const QByteArray location = reply->rawHeader("Location");
    if (!isRedirectStatus(status) || location.isEmpty()) {
        deliverResponse();
        return !done;
    }

    // Stored against the address that set them, before currentUrl moves on.
    if (q->m_request.handleCookies)
        storeCookies();
    const QUrl previous = currentUrl;
    // A relative Location resolves against the original address, never the mapped one.
    const QUrl next = previous.resolved(QUrl::fromEncoded(location.trimmed()));
    // Detached before the checks below, so a failure leaves no reply running.
    detachReply();
    if (++redirects > kMaximumRedirects) {
        fail(UrlErrorTooManyRedirects);
        return false;
    }
    if (!isFetchableScheme(next)) {
        fail(UrlErrorUnsupportedUrl, QString::fromLatin1(location));
        return false;
    }
    // 303 always turns into GET, though HEAD stays HEAD; 301 and 302 do so only for POST; 307 and
    // 308 keep method and body. Content-Type goes with the body.
    if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
        if (method != "HEAD")
            method = "GET";
        body.clear();
        headers.removeIf([](const auto& h) { return sameName(h.first, "Content-Type"); });
    }
    // Credentials the caller gave for one host must not follow a redirect to another, nor drop to plain http.
    const bool otherHost = next.host().compare(previous.host(), Qt::CaseInsensitive) != 0;
    const bool downgrade
        = previous.scheme().toLower() == QLatin1String("https") && next.scheme().toLower() != QLatin1String("https");
    if (otherHost || downgrade) {
        headers.removeIf(
            [](const auto& h) { return sameName(h.first, "Cookie") || sameName(h.first, "Authorization"); });
    }
    currentUrl = next;
    // The length counters describe the reply, so each hop starts again.
    expectedLength = -1;
    receivedLength = 0;
    sendCurrent();
    return false;
}

void UrlConnection::Impl::deliverResponse()
{
    // Set first, so a call back in from the callback cannot deliver the response twice.
    responseDelivered = true;
    if (q->m_request.handleCookies)
        storeCookies();
    UrlResponse response;
    response.url = currentUrl;
    response.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.headers = reply->rawHeaderPairs();
    const QByteArray transfer = response.header("Transfer-Encoding").trimmed().toLower();
    const QByteArray encoding = response.header("Content-Encoding").trimmed().toLower();
    bool lengthOk = false;
    const qint64 length = response.header("Content-Length").trimmed().toLongLong(&lengthOk);
    // The length is trusted only when body bytes equal wire bytes: "Content-Length: 500" with
    // chunked transfer or a gzip encoding is not used, and the response keeps its default length,
    // which expectedLength copies.
    if (lengthOk && length >= 0 && !transfer.contains("chunked") && (encoding.isEmpty() || encoding == "identity"))
        response.expectedContentLength = length;
    expectedLength = response.expectedContentLength;
    if (callbacks.didReceiveResponse)
        callbacks.didReceiveResponse(response);
}

void UrlConnection::Impl::storeCookies()
{
    const QByteArray setCookie = reply->rawHeader("Set-Cookie");
    if (setCookie.isEmpty())
        return;
    // Qt joins repeated Set-Cookie headers with line breaks, and parseCookies splits them again.
    const QList<QNetworkCookie> cookies = QNetworkCookie::parseCookies(setCookie);
    if (!cookies.isEmpty())
        CookieJar::shared()->setCookiesFromUrl(cookies, currentUrl);
}

void UrlConnection::Impl::resumeReading()
{
    resumeQueued = false;
    // Queued, so state may have changed since: the reader may have paused again, or the connection
    // may have ended.
    if (done || readingPaused || !reply)
        return;
    if (finishHeld) {
        finishHeld = false;
        completeTransfer();
        return;
    }
    // A full buffer announces nothing more until it is read, so what it holds is taken now.
    if (handleHeaders())
        deliverAvailable();
}

void UrlConnection::Impl::retire()
{
    // done is set first so that slots entered again while this runs return at once.
    done = true;
    idleTimer.stop();
    detachReply();
    // Inside a slot, a callback may be what is running: its closure is parked until the outermost
    // SlotScope closes rather than destroyed here.
    if (slotDepth > 0)
        retiredCallbacks = std::move(callbacks);
    callbacks = {};
}

void UrlConnection::Impl::finish()
{
    // keep holds the object alive until this returns, even if self was the last handle; the
    // callback is taken out before retire() clears the set.
    std::shared_ptr<UrlConnection> keep = std::move(self);
    auto callback = std::move(callbacks.didFinishLoading);
    retire();
    if (callback)
        callback();
}

void UrlConnection::Impl::fail(int code, const QString& detail)
{
    std::shared_ptr<UrlConnection> keep = std::move(self);
    auto callback = std::move(callbacks.didFailWithError);
    retire();
    if (!callback)
        return;
    QString description = describe(code);
    // Qt's own error text is used only for an unknown code; known codes keep their fixed
    // description.
    if (code == UrlErrorUnknown && !detail.isEmpty())
        description = detail;
    const QString address = currentUrl.toString();
    callback(Error(kUrlErrorDomain, code,
        QVariantMap { { QStringLiteral("NSLocalizedDescription"), description },
            { QStringLiteral("NSErrorFailingURLStringKey"), address } }));
}

// Starts nothing: start() must set self and then call begin().
UrlConnection::UrlConnection(const UrlRequest& request, Callbacks callbacks)
    : m_request(request)
    , d(std::make_unique<Impl>())
{
    d->q = this;
    d->callbacks = std::move(callbacks);
}

UrlConnection::~UrlConnection()
{
    // Ends without running any callback; done stops queued lambdas that run before the object
    // goes.
    d->done = true;
    d->idleTimer.stop();
    d->detachReply();
}

std::shared_ptr<UrlConnection> UrlConnection::start(const UrlRequest& request, Callbacks callbacks)
{
    // The last handle may be dropped inside one of the connection's own callbacks, or on another thread:
    // the object then goes from its own event loop rather than under its running slot.
    std::shared_ptr<UrlConnection> connection(new UrlConnection(request, std::move(callbacks)), [](UrlConnection* c) {
        // Deferred when on another thread or under one of the connection's own slots; otherwise
        // deleted at once.
        if (c->thread() != QThread::currentThread() || c->d->slotDepth > 0)
            c->deleteLater();
        else
            delete c;
    });
    // Set before begin(), so the connection runs to its end even if the caller drops its handle at
    // once.
    connection->d->self = connection;
    connection->d->begin();
    return connection;
}

void UrlConnection::cancel()
{
    // Runs no callback. Dropping self may release the last handle; keep delays that until retire()
    // has finished.
    if (d->done)
        return;
    std::shared_ptr<UrlConnection> keep = std::move(d->self);
    d->retire();
}

void UrlConnection::setReadingPaused(bool paused)
{
    if (d->done || d->readingPaused == paused)
        return;
    d->readingPaused = paused;
    // A paused connection also stops its idle timer; resuming counts from now, so time spent
    // paused never causes a timeout.
    if (paused) {
        d->idleTimer.stop();
        return;
    }
    d->touch();
    d->startIdleTimer();
    // Never from inside the caller, which may be one of this connection's own callbacks.
    if (d->resumeQueued)
        return;
    // Resumes that come before the queued call runs share that one call.
    d->resumeQueued = true;
    QMetaObject::invokeMethod(
        this,
        [impl = d.get()] {
            Impl::SlotScope scope(impl);
            impl->resumeReading();
        },
        Qt::QueuedConnection);
}

bool UrlConnection::isReadingPaused() const
{
    return d->readingPaused;
}

bool UrlConnection::isRunning() const
{
    // False after finish, fail or cancel, and once destruction has begun.
    return !d->done;
}

} // namespace rw

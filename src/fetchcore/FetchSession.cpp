/*
 * Performs blocking GET and POST requests and follows redirects by hand, one hop at a time. For
 * each hop, perform applies host mapping and sends the session cookies only over https to site
 * hosts. It runs a local event loop that caps the body size and polls a cancel flag owned
 * elsewhere. Transfer failures become a failure text, while HTTP statuses, errors included, come
 * back as results. Only the final hop's response is returned.
 */
#include "fetchcore/FetchSession.h"

#include "fetchcore/SiteAddresses.h"
#include "platform/HostMap.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace rw::fetchcore {

namespace {

// While a request is waiting, the cancel flag is checked every 50 ms.
constexpr int kCancelPollMs = 50;

bool sameName(const QByteArray& a, const char* b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isRedirect(int status)
{
    // Only these five statuses are followed, and only with a Location header; anything else is
    // returned as it is.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

const QByteArray FetchSession::kUserAgent = QByteArrayLiteral(
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 Safari/537.36");

FetchSession::FetchSession(const std::atomic<bool>* cancelFlag)
    : m_cancelFlag(cancelFlag)
    , m_manager(std::make_unique<QNetworkAccessManager>())
{
    // Redirects are followed here, hop by hop, so each hop is host-mapped and judged for cookies on its own.
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

FetchSession::~FetchSession() = default;

void FetchSession::setCookies(const QString& cookies)
{
    // A header value must not be able to start another header.
    QString clean = cookies;
    clean.remove(QLatin1Char('\r'));
    // For example, "a=1\r\nX: y" becomes "a=1X: y".
    clean.remove(QLatin1Char('\n'));
    m_cookies = clean.trimmed().toUtf8();
}

void FetchSession::setIdleTimeout(int milliseconds)
{
    m_idleTimeoutMs = milliseconds;
}

FetchSession::Response FetchSession::get(const QUrl& url, const HeaderList& headers)
{
    return perform("GET", url, {}, headers);
}

FetchSession::Response FetchSession::post(const QUrl& url, const QByteArray& body, const HeaderList& headers)
{
    return perform("POST", url, body, headers);
}

bool FetchSession::mayCarryCookies(const QUrl& url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && SiteAddresses::isSiteHost(url.host());
}

void FetchSession::setHostMapForTesting(const QString& spec)
{
    HostMap::setForTesting(spec);
}

FetchSession::Response FetchSession::perform(QByteArray method, QUrl url, QByteArray body, const HeaderList& headers)
{
    Response response;
    for (int hop = 0;; ++hop) {
        // Each hop starts from an empty response, so only the last hop's status, body and address
        // come back.
        response = Response();
        response.finalUrl = url;
        // Cancellation is checked before each hop as well as while it runs.
        if (m_cancelFlag && m_cancelFlag->load()) {
            response.cancelled = true;
            return response;
        }
        if (!SiteAddresses::isWebAddress(url)) {
            response.failure = QStringLiteral("unsupported address");
            return response;
        }

        // The mapped address is the one connected to; the Host header keeps the original name so
        // the server sees the intended host.
        const std::optional<QUrl> mapped = HostMap::instance().redirect(url);
        QNetworkRequest request(mapped.value_or(url));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // The site cookies are set by hand below; the manager must neither add nor keep any.
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setTransferTimeout(m_idleTimeoutMs);
        request.setRawHeader("User-Agent", kUserAgent);
        request.setRawHeader("Accept-Language", "en-US,en");
        if (mapped)
            request.setRawHeader("Host", HostMap::hostHeader(url));
        // Cookies are decided per hop from that hop's URL, so a redirect to another host or to
        // plain http drops them.
        if (!m_cookies.isEmpty() && mayCarryCookies(url))
            request.setRawHeader("Cookie", m_cookies);
        for (const auto& [name, value] : headers) {
            // Cookie and Host headers from the caller are ignored; only the session sets them.
            if (sameName(name, "Cookie") || sameName(name, "Host"))
                continue;
            request.setRawHeader(name, value);
        }

        QNetworkReply* reply
            = method == "GET" ? m_manager->get(request) : m_manager->sendCustomRequest(request, method, body);
        // Deletes the reply when the hop ends, including on the early returns below.
        const std::unique_ptr<QNetworkReply> owner(reply);
        QEventLoop loop;
        bool tooLarge = false;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
            // The body is gathered as it arrives, so an oversized answer is aborted before it is
            // fully buffered.
            response.body.append(reply->readAll());
            if (response.body.size() > kMaximumBodyBytes) {
                tooLarge = true;
                reply->abort();
            }
        });
        QTimer cancelPoll;
        if (m_cancelFlag) {
            cancelPoll.setInterval(kCancelPollMs);
            QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
                if (!m_cancelFlag->load())
                    return;
                response.cancelled = true;
                reply->abort();
            });
            cancelPoll.start();
        }
        // A reply that has already finished would never emit finished again, so the loop runs only
        // while it is pending.
        if (!reply->isFinished())
            loop.exec();
        cancelPoll.stop();
        if (!tooLarge && !response.cancelled)
            response.body.append(reply->readAll());

        if (response.cancelled)
            return response;
        if (tooLarge) {
            response.failure = QStringLiteral("answer too large");
            return response;
        }
        // HTTP error statuses come as content and server errors (200 and up) with their answer; anything below
        // is the transfer itself failing, even after the headers arrived, and the body is then incomplete.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError error = reply->error();
        // Error codes from ContentAccessDenied upward are HTTP-level and carry a status. Lower
        // ones are transport failures. Cancel and size aborts have already returned, so
        // OperationCanceledError here comes from the transfer timeout.
        if (!status.isValid() || (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)) {
            response.failure = error == QNetworkReply::OperationCanceledError
                ? QStringLiteral("timed out")
                : QStringLiteral("network error %1").arg(int(error));
            response.body.clear();
            return response;
        }
        response.status = status.toInt();

        const QByteArray location = reply->rawHeader("Location");
        // A non-redirect status, or a redirect without a Location header, is returned as it is,
        // including 4xx and 5xx.
        if (!isRedirect(response.status) || location.isEmpty())
            return response;
        // Hops count from 0, so kMaximumRedirects redirects are followed and the next one fails.
        if (hop >= kMaximumRedirects) {
            response.failure = QStringLiteral("too many redirects");
            return response;
        }
        // Location resolves against the current hop's URL, so relative redirects work.
        url = url.resolved(QUrl::fromEncoded(location));
        // A 303 always switches to GET, and so do 301 and 302 after a POST; the body is dropped.
        // 307 and 308 keep the method and the body.
        if (response.status == 303 || ((response.status == 301 || response.status == 302) && method == "POST")) {
            method = "GET";
            body.clear();
        }
    }
}

} // namespace rw::fetchcore

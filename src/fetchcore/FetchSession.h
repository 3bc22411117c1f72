#pragma once

#include "fetchcore/FetchcoreExport.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>
#include <utility>

class QNetworkAccessManager;

namespace rw::fetchcore {

// Blocking HTTP for the thread that creates the session (a worker thread of a link operation): the session
// owns its network manager, runs a local event loop per request, fails a request that stays idle too long,
// and gives up soon after the caller's cancel flag is raised. It must be used and destroyed on that thread.
//
// Requests look like a desktop browser's in English. The cookie string goes only to the first site's own hosts
// over https; a host-mapped request (REELWRIGHT_HOST_MAP) is judged by its original address, connects to the
// mapped local address over http and keeps the original Host header.
class FETCHCORE_EXPORT FetchSession
{
public:
    using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

    struct Response
    {
        int status = 0; // 0 when no answer came
        QByteArray body;
        QUrl finalUrl; // after redirects, as the caller sees it (never the mapped address)
        QString failure; // why no answer came ("" when one did)
        bool cancelled = false;

        bool ok() const { return failure.isEmpty() && !cancelled && status >= 200 && status < 300; }
        // For a log line: "HTTP 404", "HTTP 200: body too large", or why no answer came.
        QString describe() const
        {
            if (status <= 0)
                return failure.isEmpty() ? QStringLiteral("no answer") : failure;
            const QString code = QStringLiteral("HTTP %1").arg(status);
            return failure.isEmpty() ? code : QStringLiteral("%1: %2").arg(code, failure);
        }
    };

    static constexpr int kDefaultIdleTimeoutMs = 30000;
    static constexpr qint64 kMaximumBodyBytes = 64 * 1024 * 1024;
    static constexpr int kMaximumRedirects = 10;
    static const QByteArray kUserAgent;

    explicit FetchSession(const std::atomic<bool>* cancelFlag = nullptr);
    ~FetchSession();
    FetchSession(const FetchSession&) = delete;
    FetchSession& operator=(const FetchSession&) = delete;

    void setCookies(const QString& cookies); // the Cookie header text; "" sends none
    void setIdleTimeout(int milliseconds);
    bool isCancelled() const { return m_cancelFlag && m_cancelFlag->load(); }

    Response get(const QUrl& url, const HeaderList& headers = {});
    Response post(const QUrl& url, const QByteArray& body, const HeaderList& headers = {});

    // Whether a request for this (original, unmapped) address may carry the site cookies.
    static bool mayCarryCookies(const QUrl& url);
    // Replaces the library's host map (its own copy, separate from the application's), for tests.
    static void setHostMapForTesting(const QString& spec);

private:
    Response perform(QByteArray method, QUrl url, QByteArray body, const HeaderList& headers);

    const std::atomic<bool>* m_cancelFlag = nullptr;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    QByteArray m_cookies;
    int m_idleTimeoutMs = kDefaultIdleTimeoutMs;
};

} // namespace rw::fetchcore

#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <utility>

namespace rw {

struct UrlRequest
{
    QUrl url;
    QByteArray method = "GET";
    QList<std::pair<QByteArray, QByteArray>> headers; // sent as given, e.g. "Range", "User-Agent"
    QByteArray body;
    int timeoutSeconds = 240; // idle time-out: no byte in either direction for this long fails with -1001
    bool handleCookies = true; // send the shared jar's cookies and store what the server sets
    // The page a request is made for: the jar's cookies then go only as a browser would send them from that
    // page (SameSite). Empty: not made for a page.
    QUrl siteForCookies;
    qint64 readAhead = 0; // bytes of body the transfer may hold unread; 0: kReadBufferSize

    UrlRequest() = default;
    explicit UrlRequest(QUrl u, QByteArray m = "GET")
        : url(std::move(u))
        , method(std::move(m))
    {
    }
    void setHeader(const QByteArray& name, const QByteArray& value); // replaces a header of the same name
    QByteArray header(const QByteArray& name) const;                 // case-insensitive, empty when absent
};

struct UrlResponse
{
    QUrl url; // final address after redirects, as the rest of the system sees it (never host-mapped)
    int statusCode = 0;
    qint64 expectedContentLength = -1; // -1 when the answer has no usable length
    QList<std::pair<QByteArray, QByteArray>> headers;

    QByteArray header(const QByteArray& name) const; // case-insensitive, empty when absent
    QString mimeType() const;                        // Content-Type without parameters, lower case
    QString suggestedFilename() const;               // from Content-Disposition, else the last path component
};

// One HTTP transfer, the counterpart of a delegate-driven URL connection.
//
// Callbacks run on the thread that started the connection (which needs an event loop), each at most once
// and in order: didReceiveResponse, any number of didReceiveData, then exactly one of didFinishLoading or
// didFailWithError. 4xx and 5xx answers arrive as responses with their bodies, not as failures. cancel()
// stops the transfer and delivers no callback at all, not even one already queued. A running connection
// keeps itself alive: dropping the handle does not stop it.
// Requests go out with "Accept-Encoding: identity" so byte counts and Range offsets match the file.
// Only http and https are fetched; any other scheme fails with -1002.
//
// Flow control: the transfer keeps at most kReadBufferSize received bytes that no callback has taken yet.
// setReadingPaused(true) stops didReceiveData (and the didFinishLoading or didFailWithError that would
// follow the held bytes); once the buffer is full the socket is no longer read, so the server waits instead
// of the bytes piling up in memory. The idle time-out does not run while paused. Resuming delivers what is
// held from the event loop, then carries on; cancel() while paused still delivers nothing.
class UrlConnection : public QObject
{
    Q_OBJECT
public:
    struct Callbacks
    {
        std::function<void(const UrlResponse&)> didReceiveResponse;
        std::function<void(const QByteArray&)> didReceiveData;
        std::function<void()> didFinishLoading;
        std::function<void(const Error&)> didFailWithError;
    };

    static constexpr qint64 kReadBufferSize = 1024 * 1024;

    static std::shared_ptr<UrlConnection> start(const UrlRequest& request, Callbacks callbacks);
    ~UrlConnection() override;

    void cancel();
    void setReadingPaused(bool paused);
    bool isReadingPaused() const;
    const UrlRequest& request() const { return m_request; }
    bool isRunning() const;

    struct Impl;

private:
    UrlConnection(const UrlRequest& request, Callbacks callbacks);
    UrlRequest m_request;
    std::unique_ptr<Impl> d;
};

} // namespace rw

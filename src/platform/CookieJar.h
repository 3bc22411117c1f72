#pragma once

#include <QMutex>
#include <QNetworkCookieJar>

namespace rw {

// The one cookie store of the process, shared by downloads, extractors and the web view (which mirrors
// its own store into it). Safe to use from every thread's network manager.
class CookieJar : public QNetworkCookieJar
{
    Q_OBJECT
public:
    static CookieJar* shared();

    QList<QNetworkCookie> cookiesForUrl(const QUrl& url) const override;
    bool setCookiesFromUrl(const QList<QNetworkCookie>& cookieList, const QUrl& url) override;
    bool insertCookie(const QNetworkCookie& cookie) override;
    bool updateCookie(const QNetworkCookie& cookie) override;
    bool deleteCookie(const QNetworkCookie& cookie) override;

    QList<QNetworkCookie> cookies() const; // every stored cookie
    void clear();

signals:
    void cookiesChanged();

private:
    explicit CookieJar(QObject* parent = nullptr);
    mutable QRecursiveMutex m_mutex;
};

} // namespace rw

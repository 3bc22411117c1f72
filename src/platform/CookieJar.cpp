/*
 * Wraps the standard cookie jar with a mutex so that network managers on several threads can share
 * one instance, and turns each change into a single cookiesChanged signal. Every mutating method
 * opens a ChangeScope before taking the lock. A thread-local depth lets nested calls report their
 * changes to the outermost scope, which emits once.
 */
#include "platform/CookieJar.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QNetworkCookie>
#include <QThread>

namespace rw {

namespace {

// setCookiesFromUrl calls insertCookie for each cookie: one change signal is sent by the outermost call.
thread_local int t_changeDepth = 0;

// Declared before the lock in each method, so it is destroyed after the lock is released and the
// signal is emitted unlocked.
class ChangeScope
{
public:
    explicit ChangeScope(CookieJar* jar)
        : m_jar(jar)
    {
        ++t_changeDepth;
    }
    ~ChangeScope()
    {
        // Nested scopes only record; the scope that brings the depth back to zero emits, and only
        // if some scope in the chain saw a change.
        if (--t_changeDepth == 0 && m_changed)
            emit m_jar->cookiesChanged();
    }
    // Returns its argument unchanged, so callers can pass the base class result straight through.
    bool note(bool changed)
    {
        m_changed = m_changed || changed;
        return changed;
    }

private:
    CookieJar* m_jar;
    bool m_changed = false;
};

} // namespace

CookieJar::CookieJar(QObject* parent)
    : QNetworkCookieJar(parent)
{
}

CookieJar* CookieJar::shared()
{
    // Never deleted: network managers on every thread and the web view hold it until the process ends.
    static CookieJar* const jar = [] {
        auto* created = new CookieJar;
        // Without an application object, the jar stays with the thread that first called shared().
        if (QCoreApplication* app = QCoreApplication::instance())
            created->moveToThread(app->thread());
        return created;
    }();
    return jar;
}

QList<QNetworkCookie> CookieJar::cookiesForUrl(const QUrl& url) const
{
    QMutexLocker lock(&m_mutex);
    return QNetworkCookieJar::cookiesForUrl(url);
}

bool CookieJar::setCookiesFromUrl(const QList<QNetworkCookie>& cookieList, const QUrl& url)
{
    ChangeScope scope(this);
    QMutexLocker lock(&m_mutex);
    return scope.note(QNetworkCookieJar::setCookiesFromUrl(cookieList, url));
}

bool CookieJar::insertCookie(const QNetworkCookie& cookie)
{
    ChangeScope scope(this);
    QMutexLocker lock(&m_mutex);
    return scope.note(QNetworkCookieJar::insertCookie(cookie));
}

bool CookieJar::updateCookie(const QNetworkCookie& cookie)
{
    ChangeScope scope(this);
    QMutexLocker lock(&m_mutex);
    return scope.note(QNetworkCookieJar::updateCookie(cookie));
}

bool CookieJar::deleteCookie(const QNetworkCookie& cookie)
{
    ChangeScope scope(this);
    QMutexLocker lock(&m_mutex);
    return scope.note(QNetworkCookieJar::deleteCookie(cookie));
}

QList<QNetworkCookie> CookieJar::cookies() const
{
    QMutexLocker lock(&m_mutex);
    return allCookies();
}

void CookieJar::clear()
{
    ChangeScope scope(this);
    QMutexLocker lock(&m_mutex);
    // Clearing an already empty jar reports no change and emits nothing.
    scope.note(!allCookies().isEmpty());
    setAllCookies({});
}

} // namespace rw

#include "capture/CaptureWebProfile.h"

#include "capture/CaptureRules.h"
#include "capture/ResourceCapture.h"
#include "model/RWUserDefaults.h"
#include "platform/CookieJar.h"
#include "platform/IdleQueue.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>

namespace rw {

namespace {

QPointer<ResourceCapture>& currentTarget()
{
    static QPointer<ResourceCapture> target;
    return target;
}

// Takes the first navigation of a window the page opened and hands its address to the page's owner instead.
class NewWindowCatcher : public QWebEnginePage
{
public:
    NewWindowCatcher(QWebEngineProfile* profile, CapturePage* owner)
        : QWebEnginePage(profile, owner)
        , m_owner(owner)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        if (!isMainFrame)
            return false;
        const auto decision = CaptureRules::newWindowPolicy(
            url, m_owner ? m_owner->url().toString() : QString(), RWUserDefaults::blockPopUps());
        if (decision == CaptureRules::NewWindowDecision::LoadInSameView && m_owner && !url.isEmpty()
            && CaptureRules::acceptNavigation(url))
            emit m_owner->newWindowAddressRequested(url);
        deleteLater();
        return false;
    }

private:
    QPointer<CapturePage> m_owner;
};

void mirrorCookies(QWebEngineProfile* profile)
{
    QWebEngineCookieStore* store = profile->cookieStore();
    CookieJar* jar = CookieJar::shared();
    // The jar's cookies go to the web view first, so a page sees the session downloads use.
    for (const QNetworkCookie& cookie : jar->cookies()) {
        if (CaptureRules::isMirrorableCookie(cookie))
            store->setCookie(cookie);
    }
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, jar, [jar](const QNetworkCookie& cookie) {
        if (CaptureRules::isMirrorableCookie(cookie))
            jar->insertCookie(cookie);
    });
    QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, jar,
        [jar](const QNetworkCookie& cookie) { jar->deleteCookie(cookie); });
    store->loadAllCookies();
}

// Requests wait here until the main loop has nothing else to do, and at most a tenth of a second: the engine
// runs its own tasks on the same thread, and a page starting thousands of requests at once would otherwise load
// them several times slower.
constexpr int kSliceMilliseconds = 4;
constexpr int kLongestWaitMilliseconds = 100;

void enqueue(CapturedRequest request)
{
    static QPointer<IdleQueue> backlog;
    if (!backlog)
        backlog = new IdleQueue(kSliceMilliseconds, kLongestWaitMilliseconds, QCoreApplication::instance());
    backlog->post([request = std::move(request)] {
        if (ResourceCapture* capture = currentTarget())
            capture->requestSeen(request);
    });
}

void takeUp(CapturedRequest request)
{
    // The page's own request is known before its answer, which may come back as a file to download.
    if (ResourceCapture* capture = currentTarget(); capture && request.mainFrame)
        capture->mainFrameRequested(request.url, request.method);
    enqueue(std::move(request));
}

} // namespace

void CaptureRequestInterceptor::setTarget(ResourceCapture* capture)
{
    currentTarget() = capture;
}

void CaptureRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    CapturedRequest request;
    request.url = info.requestUrl();
    request.firstPartyUrl = info.firstPartyUrl();
    request.method = info.requestMethod();
    request.resourceType = int(info.resourceType());
    request.mainFrame = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
    // The engine calls from the main thread; should that change, the backlog stays the main thread's.
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        takeUp(std::move(request));
    else
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [request] { takeUp(request); }, Qt::QueuedConnection);
}

QWebEngineProfile* captureProfile()
{
    static QPointer<QWebEngineProfile> profile;
    if (profile)
        return profile;
    profile = new QWebEngineProfile(QStringLiteral("Reelwright"), QCoreApplication::instance());
    const QString folder = Paths::applicationSupportFolder() + QStringLiteral("/WebProfile");
    QDir().mkpath(folder);
    profile->setPersistentStoragePath(folder);
    profile->setCachePath(folder + QStringLiteral("/Cache"));
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    profile->setUrlRequestInterceptor(new CaptureRequestInterceptor(profile));
    // What the engine would save rather than show is captured, and the engine's own download is dropped.
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile, [](QWebEngineDownloadRequest* download) {
        if (ResourceCapture* capture = currentTarget()) {
            const QUrl page = download->page() ? download->page()->url() : QUrl();
            const auto* capturePage = qobject_cast<const CapturePage*>(download->page());
            const bool byUser = capturePage && capturePage->isUserInitiated(download->url());
            capture->downloadOffered(download->url(), page, download->mimeType(), download->suggestedFileName(),
                download->totalBytes(), byUser);
        }
        download->cancel();
    });
    mirrorCookies(profile);
    return profile;
}

CapturePage::CapturePage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent)
{
}

void CapturePage::userActed()
{
    m_userActivation.setRemainingTime(kUserActivationMilliseconds);
}

bool CapturePage::isUserInitiated(const QUrl& url) const
{
    return !m_userActivation.hasExpired() || m_userNavigations.contains(url.adjusted(QUrl::RemoveFragment));
}

bool CapturePage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (!isMainFrame)
        return true;
    const bool accepted = CaptureRules::acceptNavigation(url);
    if (accepted && (type == NavigationTypeLinkClicked || type == NavigationTypeFormSubmitted))
        emit pageInitiatedNavigation(url);
    // Only the window loads as "typed", and a server's redirect carries on what led to it. Any other navigation (a
    // link, a form, a script's) is the user's only while the user has just acted: a page may navigate by itself.
    if (type == NavigationTypeTyped)
        m_lastNavigationByUser = true;
    else if (type != NavigationTypeRedirect)
        m_lastNavigationByUser = !m_userActivation.hasExpired();
    if (accepted && m_lastNavigationByUser) {
        constexpr qsizetype kRemembered = 8;
        m_userNavigations.append(url.adjusted(QUrl::RemoveFragment));
        if (m_userNavigations.size() > kRemembered)
            m_userNavigations.removeFirst();
    }
    return accepted;
}

QWebEnginePage* CapturePage::createWindow(WebWindowType)
{
    return new NewWindowCatcher(profile(), this);
}

} // namespace rw

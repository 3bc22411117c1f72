#include "capture/CaptureWebProfile.h"

#include "capture/CaptureRules.h"
#include "capture/ResourceCapture.h"
#include "model/RWUserDefaults.h"
#include "platform/CookieJar.h"
#include "platform/IdleQueue.h"
#include "platform/Paths.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>

namespace rw {

namespace {

QPointer<ResourceCapture>& currentTarget()
{
    static QPointer<ResourceCapture> target;
    return target;
}

struct KeptAnswer
{
    QUrl url;
    QString html;
};

// The latest few answers to forms sent to a new window in this run, the newest last: Back, Forward and the history
// lead to them again long after they left the view, and after the view itself was closed and opened again. Each can
// be as large as the largest answer shown.
QList<KeptAnswer>& keptAnswers()
{
    static QList<KeptAnswer> answers;
    return answers;
}

void keepAnswer(const QUrl& url, const QString& html)
{
    constexpr qsizetype kAnswersKept = 8;
    const QUrl address = url.adjusted(QUrl::RemoveFragment);
    QList<KeptAnswer>& answers = keptAnswers();
    answers.removeIf([&](const KeptAnswer& kept) { return kept.url == address; });
    answers.append({ address, html });
    while (answers.size() > kAnswersKept)
        answers.removeFirst();
}

// Takes the first navigation of a window the page opened and hands its address to the page's owner instead. A
// form sent to a new window may carry a body that its address alone would lose: its request is let go as far as
// the engine telling its method. A GET goes to the owner like a link; anything else is sent here as it is, and
// its answer is never asked for again by address: a file is refused as a form's answer, a document it leads to
// through a redirect (which the browser asks for with a GET) is handed to the owner, and a page it answers with
// is read here (without running its scripts or loading what it shows) and shown in the owner's view.
class NewWindowCatcher : public QWebEnginePage
{
public:
    NewWindowCatcher(QWebEngineProfile* profile, CapturePage* owner)
        : QWebEnginePage(profile, owner)
        , m_owner(owner)
    {
        connect(this, &QWebEnginePage::loadFinished, this, [this](bool ok) {
            if (!m_sentForm)
                return;
            if (ok && m_redirected) {
                if (m_owner)
                    emit m_owner->newWindowAddressRequested(url());
                deleteLater();
            } else if (ok) {
                const QUrl answered = url();
                // A read still on its way when the window goes is answered as it is destroyed, with nothing read
                // and the window no longer whole: that answer is dropped.
                toHtml([this, gone = m_gone, answered](const QString& html) {
                    if (*gone)
                        return;
                    if (m_owner)
                        m_owner->showAnswerToForm(html, answered);
                    deleteLater();
                });
            } else {
                // An answer to save rather than show is offered after the load has ended; the offer ends this
                // window.
                QTimer::singleShot(kOfferWaitMilliseconds, this, &QObject::deleteLater);
            }
        });
    }

    ~NewWindowCatcher() override { *m_gone = true; }

    // Its owner has gone on to another page: what this window would bring is no longer wanted. The window ends, and
    // what it was loading is cancelled with it.
    void abandon()
    {
        m_owner = nullptr;
        deleteLater();
    }

    CapturePage* owner() const { return m_owner; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (!isMainFrame)
            return false;
        if (m_sentForm) {
            m_redirected = m_redirected || type == NavigationTypeRedirect;
            return type == NavigationTypeRedirect && CaptureRules::acceptNavigation(url);
        }
        const bool load = m_owner && !url.isEmpty()
            && CaptureRules::newWindowPolicy(url, m_owner->url().toString(), RWUserDefaults::blockPopUps())
                == CaptureRules::NewWindowDecision::LoadInSameView
            && CaptureRules::acceptNavigation(url);
        if (load && type == NavigationTypeFormSubmitted) {
            // Its method decides, as its request starts; a form whose request never starts ends the window. Its
            // answer is only read here: the owner's view runs its scripts and loads what it shows.
            settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
            setUrlRequestInterceptor(new OnlyTheDocument(this));
            m_formUrl = url;
            awaitingMethod().append(this);
            QTimer::singleShot(kOfferWaitMilliseconds, this, [this] {
                if (!m_sentForm)
                    deleteLater();
            });
            return true;
        }
        if (load)
            emit m_owner->newWindowAddressRequested(url);
        deleteLater();
        return false;
    }

public:
    // The windows whose form is about to be sent, to learn its method from the profile's interceptor (the engine
    // tells no page of a request).
    static QList<QPointer<NewWindowCatcher>>& awaitingMethod()
    {
        static QList<QPointer<NewWindowCatcher>> catchers;
        return catchers;
    }

    // The request of a main frame: when it is this window's form, it goes on only with a body (true); a GET
    // form is blocked here and handed to the owner like a link.
    static bool formRequest(QWebEngineUrlRequestInfo& info)
    {
        auto& catchers = awaitingMethod();
        catchers.removeAll(nullptr);
        const auto waiting = std::find_if(catchers.begin(), catchers.end(),
            [&](const QPointer<NewWindowCatcher>& catcher) { return catcher->m_formUrl == info.requestUrl(); });
        if (waiting == catchers.end())
            return true;
        NewWindowCatcher* catcher = *waiting;
        catchers.erase(waiting);
        return catcher->methodKnown(info);
    }

private:
    bool methodKnown(QWebEngineUrlRequestInfo& info)
    {
        if (info.requestMethod() != "GET") {
            m_sentForm = true;
            return true;
        }
        info.block(true);
        const QUrl url = info.requestUrl();
        QMetaObject::invokeMethod(
            this,
            [this, url] {
                if (m_owner)
                    emit m_owner->newWindowAddressRequested(url);
                deleteLater();
            },
            Qt::QueuedConnection);
        return false;
    }

    static constexpr int kOfferWaitMilliseconds = 60000;

    // Lets through the window's own document only.
    class OnlyTheDocument : public QWebEngineUrlRequestInterceptor
    {
    public:
        using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
        void interceptRequest(QWebEngineUrlRequestInfo& info) override
        {
            if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
                info.block(true);
        }
    };

    QPointer<CapturePage> m_owner;
    QUrl m_formUrl;
    bool m_sentForm = false; // a form's request with a body went out from here
    bool m_redirected = false;
    const std::shared_ptr<bool> m_gone = std::make_shared<bool>(false);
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
    // A document's request, the page's or a frame's, is known before its answer, which may come back as a file to
    // download.
    const bool document
        = request.mainFrame || request.resourceType == int(QWebEngineUrlRequestInfo::ResourceTypeSubFrame);
    if (ResourceCapture* capture = currentTarget(); capture && document)
        capture->documentRequested(request.url, request.method);
    enqueue(std::move(request));
}

} // namespace

void keepEngineDiagnosticsOutOfTheLog()
{
    static bool done = false;
    if (std::exchange(done, true))
        return;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--log-level") && !flags.contains("--enable-logging")) {
        constexpr int kOnlyFatal = 3;
        flags += (flags.isEmpty() ? "" : " ") + QByteArray("--log-level=") + QByteArray::number(kOnlyFatal);
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
    static const bool asked = qEnvironmentVariable("QT_LOGGING_RULES").contains(QLatin1String("webengine"))
        || qEnvironmentVariable("QT_LOGGING_RULES").contains(QLatin1String("js"))
        || qEnvironmentVariableIsSet("QT_LOGGING_CONF");
    if (asked)
        return;
    static QLoggingCategory::CategoryFilter passOn = nullptr;
    passOn = QLoggingCategory::installFilter([](QLoggingCategory* category) {
        if (passOn)
            passOn(category);
        const char* name = category->categoryName();
        if (qstrcmp(name, "qt.webenginecontext") == 0 || qstrcmp(name, "js") == 0) {
            category->setEnabled(QtDebugMsg, false);
            category->setEnabled(QtInfoMsg, false);
            category->setEnabled(QtWarningMsg, false);
            category->setEnabled(QtCriticalMsg, false); // a page's uncaught errors
        }
    });
}

void CaptureRequestInterceptor::setTarget(ResourceCapture* capture)
{
    currentTarget() = capture;
}

void CaptureRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame && !NewWindowCatcher::formRequest(info))
        return;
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
            // What a window the page opened offers belongs to the page that opened it.
            const CapturePage* capturePage = qobject_cast<const CapturePage*>(download->page());
            if (auto* catcher = dynamic_cast<NewWindowCatcher*>(download->page())) {
                capturePage = catcher->owner();
                catcher->deleteLater();
            }
            // A file at the very address the window asked for is that page: the field shows its address, and it
            // gets a record of its own while the web view keeps what it showed.
            auto* asked = qobject_cast<CapturePage*>(download->page());
            if (asked && asked->isWindowRequest(download->url())) {
                emit asked->fileOpenedAsPage(
                    download->url(), download->mimeType(), download->suggestedFileName(), download->totalBytes());
                download->cancel();
                return;
            }
            const QUrl page = capturePage ? capturePage->url() : download->page() ? download->page()->url() : QUrl();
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
    ++m_userActions;
    m_userActivation.setRemainingTime(kUserActivationMilliseconds);
}

void CapturePage::userTyped()
{
    m_userActivation = QDeadlineTimer();
}

void CapturePage::activationKeyPressed(bool submit)
{
    // What has the focus, looked for inside the frames the page may read; a frame it may not read says nothing.
    static const QString focusedControl = QStringLiteral(R"JS(
(function (submit) {
  var e = document.activeElement;
  try {
    while (e && (e.tagName === 'IFRAME' || e.tagName === 'FRAME') && e.contentDocument)
      e = e.contentDocument.activeElement;
  } catch (err) { return false; }
  if (!e || e.tagName === 'IFRAME' || e.tagName === 'FRAME') return false;
  var tag = e.tagName, role = (e.getAttribute('role') || '').toLowerCase();
  if (tag === 'A' || tag === 'AREA') return e.hasAttribute('href');
  if (tag === 'BUTTON' || tag === 'SUMMARY' || role === 'button' || role === 'link') return true;
  if (tag !== 'INPUT') return false;
  if (/^(submit|button|reset|image)$/i.test(e.type)) return true;
  return submit && !!e.form && !/^(checkbox|radio|file|range|color|hidden)$/i.test(e.type);
})(%1)
)JS");
    const QPointer<CapturePage> self(this);
    const QString script = focusedControl.arg(submit ? QStringLiteral("true") : QStringLiteral("false"));
    runJavaScript(script, QWebEngineScript::ApplicationWorld, [self](const QVariant& isControl) {
        if (self && isControl.toBool())
            self->userActed();
    });
}

bool CapturePage::isWindowRequest(const QUrl& url) const
{
    return !m_windowRequest.isEmpty() && m_windowRequest == url.adjusted(QUrl::RemoveFragment);
}

void CapturePage::showAnswerToForm(const QString& html, const QUrl& url)
{
    // The page is shown from what was read, at the address that answered: it is not asked for again. An answer too
    // large to be shown that way stays unshown rather than be asked for without its form.
    constexpr qsizetype kLargestShownAnswer = 1536 * 1024 - 4096;
    if (html.isEmpty() || html.toUtf8().size() > kLargestShownAnswer) {
        qWarning().noquote() << QStringLiteral("A form sent to a new window answered with a page too large to show: %1")
                                    .arg(url.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo).toString());
        return;
    }
    emit pageInitiatedNavigation(url);
    keepAnswer(url, html);
    m_showingAnswer = true;
    setHtml(html, url);
}

bool CapturePage::showAnswerAgain(const QUrl& url)
{
    const QUrl address = url.adjusted(QUrl::RemoveFragment);
    for (const KeptAnswer& kept : std::as_const(keptAnswers())) {
        if (kept.url != address)
            continue;
        abandonWindowsOnTheirWay();
        m_showingAnswer = true;
        setHtml(kept.html, kept.url);
        return true;
    }
    return false;
}

void CapturePage::abandonWindowsOnTheirWay()
{
    for (QWebEnginePage* window : findChildren<QWebEnginePage*>(Qt::FindDirectChildrenOnly)) {
        if (auto* catcher = dynamic_cast<NewWindowCatcher*>(window))
            catcher->abandon();
    }
}

bool CapturePage::isUserInitiated(const QUrl& url) const
{
    return !m_userActivation.hasExpired() || m_userNavigations.contains(url.adjusted(QUrl::RemoveFragment));
}

bool CapturePage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (!isMainFrame)
        return true;
    // The answer of a form sent to a new window, shown here from what was read.
    if (std::exchange(m_showingAnswer, false) && url.scheme() == QLatin1String("data"))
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
    // The window's own request, followed through its server's redirects.
    if (type == NavigationTypeTyped || (type == NavigationTypeRedirect && !m_windowRequest.isEmpty()))
        m_windowRequest = accepted ? url.adjusted(QUrl::RemoveFragment) : QUrl();
    else
        m_windowRequest.clear();
    // Another page asked for by the user or the window: a form's answer still on its way to a window this page
    // opened is no longer wanted, and would otherwise replace what the user went on to.
    const bool askedFor = type == NavigationTypeTyped || type == NavigationTypeBackForward
        || type == NavigationTypeReload || m_lastNavigationByUser;
    if (accepted && askedFor)
        abandonWindowsOnTheirWay();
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

#pragma once

#include <QDeadlineTimer>
#include <QList>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>

class QWebEngineProfile;

namespace rw {

class ResourceCapture;

// Copies each request of the web view (address, page, kind, main frame) and queues it to the capture on the
// main thread. It never blocks and never changes the request.
class CaptureRequestInterceptor : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
    // The capture of the view on screen; requests made while there is none go nowhere.
    static void setTarget(ResourceCapture* capture);
};

// Keeps the web engine's own diagnostics out of the program's log (its standard error): Chromium logs only what is
// fatal, and Qt's report of the engine's graphics and the pages' console messages stay unsaid, unless whoever started
// the program asked for them (Chromium logging flags in QTWEBENGINE_CHROMIUM_FLAGS, or logging rules naming the
// categories). Must run before the engine starts; later calls change nothing.
void keepEngineDiagnosticsOutOfTheLog();

// The browser mode's web profile: persistent under the data folder, with the request interceptor, the
// download capture and the cookie mirror into the shared cookie jar (both ways). One per process.
QWebEngineProfile* captureProfile();

// The page of the browser mode: the navigation policy, and new windows shown in the same view.
class CapturePage : public QWebEnginePage
{
    Q_OBJECT

public:
    explicit CapturePage(QWebEngineProfile* profile, QObject* parent = nullptr);

    // The user clicked in the page.
    void userActed();
    // How many times the user has acted so far: what the page does after one act, told apart from the next.
    quint64 userActions() const { return m_userActions; }
    // The user pressed a key that activates what has the focus: a click when that is a link or a button, or (submit:
    // Return) a field of a form, which sends the form.
    void activationKeyPressed(bool submit);
    // The user typed a key into the page: what the page does now answers the typing, not the click before it.
    void userTyped();
    // Whether the user's own doing led the page to this address: a load the window asked for, a link or a form
    // the user followed (and where its server sent it on), or anything asked for while the user has just acted.
    bool isUserInitiated(const QUrl& url) const;
    // Whether url is where the latest address the window asked for led (its server's redirects followed).
    bool isWindowRequest(const QUrl& url) const;
    // Shows the page a form sent to a new window answered with, read there, as the page at url: the form was sent
    // once and its answer is not asked for again.
    void showAnswerToForm(const QString& html, const QUrl& url);
    // url is the address of such an answer of this run (a reload, Back, Forward, the history): shows it again from
    // what was read, since asking for its address would send no form. False, and nothing done, otherwise.
    bool showAnswerAgain(const QUrl& url);

    // How long what the page does after the user acted counts as the user's doing, as a browser lets a click open a
    // window or start a download.
    static constexpr int kUserActivationMilliseconds = 5000;

signals:
    // The page itself, not the window, moves on to another document (a link, a form).
    void pageInitiatedNavigation(const QUrl& url);
    // The page asked for a new window showing this address; it is for the window to load it here.
    void newWindowAddressRequested(const QUrl& url);
    // The address the window asked for is a file the web view does not show (a stream's playlist, an archive).
    void fileOpenedAsPage(const QUrl& url, const QString& mimeType, const QString& suggestedName, qint64 length);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    QDeadlineTimer m_userActivation; // expired until the user first acts
    quint64 m_userActions = 0;
    QList<QUrl> m_userNavigations; // the latest main-frame addresses the user's doing asked for, oldest first
    bool m_lastNavigationByUser = false;
    QUrl m_windowRequest; // where the latest address the window asked for led, while no other navigation came
    bool m_showingAnswer = false; // the next navigation is a form's answer shown from what was read
    // The windows this page opened whose answer has not come: the user or the window asking this page for another
    // page ends them.
    void abandonWindowsOnTheirWay();
};

} // namespace rw

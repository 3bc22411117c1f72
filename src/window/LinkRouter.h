#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

#include "platform/Alerts.h"
#include "stats/Tallyvane.h"
#include "window/LinkRouterInterfaces.h"

namespace rw {

class DownloadItem;

// Decides where a page address goes: a video page of one of the three video sites to its extractor (and
// then the one-video view), a search text to the search site's video search, any other page to the web
// view of the advanced mode. It keeps the routing state of the main window, which owns one router and hands
// it the window, the link search and a reachability prober.
//
// Only http and https addresses are routed; anything else is refused. Whether a typed text names a host is
// asked asynchronously, so the main thread never waits on the network; an answer that arrives after the user
// has moved on is dropped. Nothing the user typed or opened leaves the machine except to the host it names:
// only typed text that reads as words may become a search. A request that cannot go on (no network,
// a refused scheme, a page that cannot be reached) stops the spinner and leaves the field ready for Return.
// Main thread.
class LinkRouter : public QObject
{
public:
    // The search site's host; the path and query are fixed by the search's protocol.
    static inline const QString kSearchSiteHost = QStringLiteral("www.google.com");

    LinkRouter(LinkRouterWindow& window, LinkRouterSearch& search, std::unique_ptr<UrlProber> prober,
        QObject* parent = nullptr);
    ~LinkRouter() override;

    // ---- routing state
    QString lastEnteredUrl; // the page the window treats as current
    QString prevEnteredUrl; // set by the advanced view when it moves on to another page
    QString addressOnScreen; // the page a view shows now ("" on the start and welcome views)
    bool isAppBookmark = false; // a standard site button of the start view asked for the page
    bool isUserBookmark = false; // the user's bookmark list asked for it
    bool isBrowserBookmark = false; // it came through the URL scheme

    // Where the address field's text came from: what the person typed, or an address the program put there
    // (a bookmark, a standard site).
    enum class FieldText { Typed, Listed };

    // ---- the navigation request
    // Everything the window is asked to show is one request, and only the newest one is current. Every answer
    // that comes later (the reachability probe, the link search's result, a refusal, "nothing came") names the
    // request it answers and is dropped when that is no longer the current one. A request that stops without a
    // page of its own leaves the window as it was: the page on screen, its address and star, Back and Forward.
    enum class Origin {
        Typed, // the person typed it into the field
        Listed, // a bookmark, a standard site, a page's own new window
        History, // Back, Forward, the history menus, Reload, the same page in the other view
        Outside, // the URL scheme, an address handed to the program
    };
    struct Request
    {
        quint64 id = 0;
        QString address; // as it was given: its fragment and its trailing "/" are kept
        Origin origin = Origin::Typed;
        // The page is a new step, not one of the history: the pages ahead are dropped once it is shown (by the web
        // view when its title arrives, by the one-video view when it shows the video), never before.
        bool clearsForward = false;
    };
    // A new request takes over: the one still on its way is left and its work cancelled. Returns its id.
    quint64 beginRequest(const QString& address, Origin origin, bool clearsForward);
    // The window goes elsewhere by itself (home): the request on its way is left and its work cancelled.
    void leaveRequest();
    quint64 currentRequest() const { return m_request.id; }
    // The current request has not shown a page yet.
    bool isPending() const { return m_pending; }
    // The request whose page is on screen (or loading in the web view): the web view's own searches answer it.
    quint64 shownRequest() const { return m_shown.id; }
    bool isCurrent(quint64 request) const { return request != 0 && request == m_request.id; }
    const Request& request() const { return m_request; }
    // A request is on its way and has shown nothing yet (its host or its video is still being asked about).
    bool requestOnItsWay() const { return m_pending; }
    // Whether the page the web view is taking up drops the pages ahead once its title arrives, and its change by
    // the web view itself (a link followed in the page is a new step).
    bool clearsForward() const { return m_shown.clearsForward; }
    void setClearsForward(bool clears);
    // The web view's page has entered the history: from now on it is the page on screen, and a step it takes by
    // itself is a new one.
    void shownPageArrived() { m_shownArrived = true; }
    // The request the web view loads has not brought its page into the history yet.
    bool shownOnItsWay() const { return !m_shownArrived; }
    const Request& shown() const { return m_shown; }
    // The address of a page the web view took up, as its request gave it when it names that page: its trailing "/"
    // is kept, so a reload or a bookmark asks the server for exactly what was asked.
    QString asRequested(const QString& address) const;
    // The pages ahead were dropped for the page on screen: its request asks no more.
    void forwardListCleared() { m_shown.clearsForward = m_request.clearsForward = false; }

    // ---- the web view's answers
    // The web view took up a page of its own for the request it loads: a document committed, or a file opened as
    // the page. From then on a failure of that request no longer brings back the page that was on screen before.
    void webPageShown() { m_awaitingWebPage = false; }
    // The web view's load for request (0: the page's own doing, a link or a form) ended with a page; false when that
    // request is no longer the current one, or another is on its way, so what the load would do to the window (the
    // spinner, Back and Forward, the star) is left to the request that is.
    bool webLoadFinished(quint64 request) const { return request == 0 ? !m_pending : isCurrent(request); }
    // The web view's load of address for request failed without an answer of the server (no connection, an empty
    // response, a certificate refused). The web view shows no error page of its own: a request that showed no page
    // yet is told about as one that cannot be reached, and the window is left as it was, its view included. An
    // answer for a request that is no longer current is dropped.
    void webLoadFailed(quint64 request, const QString& address);

    // ---- entry points
    void textfieldUrlInputAction(FieldText origin = FieldText::Typed);
    void gettingUrlViaBrowserBookmarkBar(const QString& address);
    // An address from outside the field (the open-contents event, the history): never a search.
    void goToTheUrl(const QString& text, Origin origin = Origin::Outside, bool clearsForward = true);
    void decideTypeOfLink(const QString& address);
    static bool urlRepresentSpecificVideo(const QString& address);
    void searchLinksForDownloading(const QString& page);
    void searchLinksForDownloadingFromSpecificPage(const QString& page, int mode);
    // Opens the address in the web view for the current request, or for request when it names one (an answer of
    // the link search), which is dropped when no longer current.
    void loadingReqestedUrl(const QString& address, quint64 request = 0);
    // Opens the address in the web view for the current request once its server answers, as a typed address is:
    // a host that is not found or that refuses the connection leaves the window as it was and says so.
    void loadingReqestedUrlWhenReachable(const QString& address);
    void goToViewForLoadingSpecificVideo(const std::shared_ptr<DownloadItem>& container, quint64 request = 0);
    // The video search of the page asked for ended with nothing to show: the page opens in the web view when
    // its server answers; otherwise the user is told it cannot be reached.
    void videoPageGaveNoLinks(const QString& page, quint64 request = 0);
    // Stops the link work still running for the page of this address, if it was processed.
    static void interruptProcessingOfPage(const QString& address);

    // ---- pure pieces of the decisions
    // The address the user meant: "http://" before a text without a scheme of its own or in place of an empty
    // one ("://x"); a web scheme written with any number of slashes, in any case, as "http://" or "https://".
    static QString repairedAddress(const QString& text);
    // The search site's video search for the text an address was made of.
    static QString searchAddressForText(const QString& address);
    // The target of a first-site redirect page: the last http(s) "q=" value, or "" when there is none.
    static QString redirectTarget(const QUrl& url);
    // The address to load for a text. One that already parses as a web address is taken as it stands and
    // encoded once: a "%20" or a "%2F" stays what it was, a "#" starts the fragment, an IDN host is written
    // in ASCII. Only text that is not yet an address is repaired and encoded; escapes already in it are kept,
    // so the result never changes when encoded again.
    static QString encodedAddress(const QString& text);
    // What the address field shows for an address: escapes of plain characters decoded, those that would
    // change its meaning ("%2F" in a query, "%23") kept, so entering the shown text names the same address.
    static QString displayedAddress(const QString& address);
    // Whether a typed text reads as words, which may become a video search: a text with a space whose first
    // word names no place, or one word with none of ":", "/", "?", "#", "@", ".". Anything else names a place
    // (a scheme with any number of slashes, a host with a dot, a port, a path, a query) and is an address.
    static bool readsAsWords(const QString& text);
    // The alert for a page whose host cannot be found or whose server does not answer.
    static Alerts::Request pageNotReachedAlert(const QString& host);
    // The alert for a text that makes no address, named as it was entered.
    static Alerts::Request invalidAddressAlert(const QString& text);
    // The text with percent escapes removed; the text itself when they do not decode to UTF-8.
    static QString removingPercentEncoding(const QString& text);
    static bool isWebAddress(const QUrl& url); // http or https, with a host

    // How "browseURL" events leave the router; tests record them instead.
    std::function<void(const QString& name, const StatisticsDictionary& dictionary)> sendStatisticsEvent
        = &Tallyvane::sendEvent;

private:
    // mayBeSearch: the text was typed without a scheme, so a host that cannot be found makes it a search.
    void routeText(const QString& text, bool mayBeSearch);
    void routeField(FieldText field, Origin origin);
    void decide(const QString& address, bool mayBeSearch);
    void routeAfterProbe(const QString& address, const std::optional<Error>& error, bool mayBeSearch);
    // Asks whether the address's server answers; then runs for the request, if it is still the current one.
    void probeForRequest(const QString& address, std::function<void(const std::optional<Error>&)> then);
    void refuseAddress(const QString& address);
    void pageCannotBeReached(const QString& address);
    // The view that was on screen before the web view took up a request that then failed, shown again.
    void bringBackViewBeforeLoad();
    // The request could not go on: the spinner stops and the page on screen is current again, so Return on
    // the same text asks anew instead of reloading.
    void requestStopped();
    // The request on its way is left: its searches stop and its page's link work is interrupted.
    void cancelWorkOfRequest();
    // The page asked for through a bookmark has arrived, or another request came some other way.
    void forgetBookmarkOrigin();

    LinkRouterWindow& m_window;
    LinkRouterSearch& m_search;
    std::unique_ptr<UrlProber> m_prober;
    Request m_request; // the current one: on its way, or the one whose page is on screen
    Request m_shown; // the one whose page is on screen or loading in the web view
    bool m_pending = false; // m_request has not shown a page yet
    // The web view loads m_shown and has shown no page of it yet; m_beforeLoad is the request whose page is on
    // screen meanwhile, in the view m_viewBeforeLoad.
    bool m_awaitingWebPage = false;
    Request m_beforeLoad;
    bool m_beforeLoadArrived = true;
    int m_viewBeforeLoad = 0;
    bool m_shownArrived = true; // m_shown's page has entered the history
    quint64 m_lastId = 0;
};

} // namespace rw

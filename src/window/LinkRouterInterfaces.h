#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "platform/Error.h"

namespace rw {

class DownloadItem;

// What the link router needs from the main window: the address bar, the loading indicators, the history
// and the content views. The window implements it; tests give a fake. Main thread.
class LinkRouterWindow
{
public:
    virtual ~LinkRouterWindow() = default;

    // The address field.
    virtual QString addressFieldText() const = 0;
    virtual void setAddressFieldText(const QString& text) = 0;
    virtual void clearFirstResponder() = 0;

    // The toolbar while an address is being routed.
    virtual void setNavigationButtonsEnabled(bool enabled) = 0; // back and forward
    virtual void refreshNavigationButtons() = 0; // back and forward as the history allows
    virtual void setBookmarkButtonHidden(bool hidden) = 0;
    virtual void setFaviconHidden(bool hidden) = 0;
    // Shows the favicon at this address (fetched by the window, asynchronously); "" shows the search icon.
    virtual void setFaviconImage(const QString& address) = 0;
    virtual void progressIndicatorOfLoadingDoHidden(bool hidden) = 0; // the spinner
    virtual void progressViewOfLoadingDoHidden(bool hidden) = 0; // the thin page-loading bar

    // The application delegate's reload of the page on screen.
    virtual void menuReload() = 0;
    // One step back in the history.
    virtual void buttonBackwardClicked() = 0;

    // The content view on screen as a ViewType (welcome included, unlike decideTypeCurrentView), and the
    // switch to another.
    virtual int currentViewType() const = 0;
    virtual void changeCurrentView(int viewType) = 0;
    // Hands a video-links container to the one-video view now on screen.
    virtual void updateViewInterfaceWithItem(const std::shared_ptr<DownloadItem>& container) = 0;
    // Records a visited page in the back/forward history.
    virtual void updatingHistoryWithUrl(const QString& address, const QString& title, int fromView) = 0;
    // A new page was shown, asked for from outside the history: the pages ahead of the current one are forgotten.
    virtual void clearMenuForwardList() { }
};

// The three site searches of the link search. mode is an ExtractionMode (1 one-video view, 2 advanced view).
// Main thread.
class LinkRouterSearch
{
public:
    virtual ~LinkRouterSearch() = default;
    virtual void searchLinksForDownloadingFromYoutube(const QString& address, int mode) = 0;
    virtual void searchLinksForDownloadingFromVimeo(const QString& page, int mode) = 0;
    virtual void searchLinksForDownloadingFromDailymotion(const QString& page, int mode) = 0;
    // The request the searches ran for was left: what they still do is given up.
    virtual void abandonSearches() { }
};

// Asks a server whether an address can be reached, without taking the page: an HTTP HEAD. Asynchronous: probe()
// returns at once and done runs later on the main thread, at most once, with no error for any answer from
// the server (whatever its status) or with the failure (-1002 unsupported address, -1003 host not found,
// -1001 time-out, ...). Destroying the prober drops the answers still due.
class UrlProber
{
public:
    using Completion = std::function<void(const std::optional<Error>& error)>;
    virtual ~UrlProber() = default;
    virtual void probe(const QUrl& url, Completion done) = 0;
    // Gives up every probe still running: their completions never run.
    virtual void cancelAll() { }
};

} // namespace rw

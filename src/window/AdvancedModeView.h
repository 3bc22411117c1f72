#pragma once

#include "window/ContentView.h"

#include <QIcon>
#include <QString>

#include <functional>
#include <memory>

namespace rw {

class DownloadEngine;
class DownloadRootItem;
class ModelNode;

// What the advanced view needs from the main window: the address field, the loading indicators, the history,
// the link search and the engine. The window fills it in when it creates the view.
struct AdvancedModeHost
{
    // Shows the page's address in the field, decoded only where that keeps naming the same page, unless the
    // person is typing another one there.
    std::function<void(const QString& address)> setAddressFieldText;
    std::function<QString()> addressFieldText;
    std::function<void(const QString&)> setLastEnteredUrl;
    std::function<QString()> lastEnteredUrl;
    std::function<void()> clearFirstResponder; // the address field gives up the keyboard focus
    std::function<void(double percent)> setLoadingPercent;
    std::function<void(bool hidden)> progressViewOfLoadingDoHidden;
    std::function<void(bool hidden)> progressIndicatorOfLoadingDoHidden;
    std::function<void(const QIcon&)> setFavicon;
    std::function<void()> updateStateOfNavigationButtons;
    // Both history buttons off while a new page is taken up; updateStateOfNavigationButtons turns them back on.
    std::function<void()> disableNavigationButtons;
    std::function<void(bool hide)> updateStateOfBookmarkButton;
    std::function<void(const QString& address, const QString& title)> updatingHistoryWithUrl;
    // The end of a load of the web view, for the request (the "request" of "StartLoadingRequestedUrl") it answers, or
    // 0 for the page's own doing (a link, a form). Finished: true when that request is still the current one (for 0:
    // when no other is on its way), so the load may end the window's loading state.
    std::function<bool(quint64 request)> webLoadFinished;
    // Failed without an answer of the server; the web view shows no error page of its own.
    std::function<void(quint64 request, const QString& address)> webLoadFailed;
    // Whether the page now loading drops the pages ahead in the history once its title arrives.
    std::function<bool()> clearForwardList;
    std::function<void(bool)> setClearForwardList;
    std::function<void()> clearMenuForwardList;
    std::function<void(const QString& page)> searchLinksForDownloadingFromSpecificPage;
    std::function<void(const QString& resource, const QString& page)> searchLinksForEmbeddedPlayer;
    std::function<void(const QString& cookies)> setCookies;
    // Where the page on screen came from, for the statistics of the next page: cleared once it has loaded.
    std::function<void(bool)> setIsUserBookmark;
    std::function<void(bool)> setIsBrowserBookmark;
    // A page the web page asked to open in a new window: shown in the address field and routed like any request,
    // so its site's user agent is chosen again.
    std::function<void(const QString& address)> loadingReqestedUrl;
    DownloadEngine* engine = nullptr;
};

// The browser mode as the window sees it. The view itself (the web page and what it loaded) lives in the
// capture module, which the program loads only when the first one is needed (AdvancedModeModule); the window
// reaches it through this interface alone.
class AdvancedModeView : public ContentView
{
    Q_OBJECT

public:
    using ContentView::ContentView;

    // The outline lists what this page loaded.
    virtual void defineArrayOfFilteredResourcesWithRoot(const std::shared_ptr<DownloadRootItem>& page) = 0;
    // One row of the outline changed (its state, progress or links).
    virtual void refreshTableForDownloadItem(const std::shared_ptr<ModelNode>& node) = 0;
};

} // namespace rw

// The browser mode's view: the web page, the filter bar, the outline, the divider and the page records.
#include "capture/AdvancedModeViewController.h"

#include "capture/AdvancedSplitLayout.h"
#include "capture/CaptureRules.h"
#include "capture/CaptureWebProfile.h"
#include "capture/DividerGrabArea.h"
#include "capture/FoundResourcesModel.h"
#include "capture/FoundResourcesRowDelegate.h"
#include "capture/ResourceCapture.h"
#include "capture/ResourceProbe.h"
#include "capture/WebViewInput.h"
#include "controls/ControlImages.h"
#include "controls/HyperlinkButton.h"
#include "controls/SRScopeBar.h"
#include "controls/ScopeBarException.h"
#include "extraction/LinkSearchPorts.h"
#include "model/DesktopOpener.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/FileNameParts.h"
#include "model/ListOfProcessedURLs.h"
#include "model/Localizer.h"
#include "model/NotificationNames.h"
#include "model/PageIdentity.h"
#include "model/RWUserDefaults.h"
#include "model/Utility.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "window/ProjectPages.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <cmath>

namespace rw {

namespace {

// The height the person last gave the resource pane in this run, for a view that opens in a window too small
// for the stored position: the pane gets it back when the window grows.
int& lastResourcePaneHeight()
{
    static int height = 0;
    return height;
}

QString localized(const char* key)
{
    return Localizer::localizedStringForKey(QString::fromLatin1(key));
}

struct FilterEntry
{
    const char* titleKey;
    const char* icon;
    int filter;
    const char* hintKey;
};

// The filter bar, by index.
constexpr FilterEntry kFilters[] = {
    { "btnTitleAll", "scopebarAll", FoundResourcesModel::FilterAll, "filterVideo" },
    { "btnTitleVideo", "scopebarVideo", FoundResourcesModel::FilterVideo, "filterVideo" },
    { "btnTitleAudio", "scopebarAudio", FoundResourcesModel::FilterAudio, "filterAudio" },
    { "btnTitleFlash", "scopebarSwf", FoundResourcesModel::FilterFlash, "filterFlash" },
};

// Lists the media elements of the document and of every frame the page may read, as plain data. Runs in its
// own world, so the page's scripts neither see nor change it.
const char* kScanScript = R"JS(
(function () {
  var found = [];
  function scan(doc) {
    ['video', 'source', 'embed', 'object'].forEach(function (tag) {
      var list = doc.getElementsByTagName(tag);
      for (var i = 0; i < list.length; ++i) {
        var e = list[i];
        var params = [];
        var ps = e.getElementsByTagName('param');
        for (var j = 0; j < ps.length; ++j) params.push(String(ps[j].getAttribute('value') || ''));
        found.push({ tag: tag, src: String(e.getAttribute('src') || e.getAttribute('data') || ''),
                     type: String(e.getAttribute('type') || ''), params: params, base: String(doc.baseURI) });
      }
    });
    var frames = doc.querySelectorAll('iframe, frame');
    for (var k = 0; k < frames.length; ++k) {
      try { if (frames[k].contentDocument) scan(frames[k].contentDocument); } catch (err) { }
    }
  }
  scan(document);
  return found;
})()
)JS";

} // namespace

AdvancedModeViewController::AdvancedModeViewController(AdvancedModeHost host, QWidget* parent)
    : AdvancedModeView(parent)
    , m_host(std::move(host))
{
    keepEngineDiagnosticsOutOfTheLog();
    setObjectName(QStringLiteral("AdvancedModeViewController"));
    for (const FilterEntry& entry : kFilters) {
        m_titles.append(localized(entry.titleKey));
        m_icons.append(ControlImages::templateIcon(QString::fromLatin1(entry.icon)));
    }

    m_capture = std::make_unique<ResourceCapture>(ListOfProcessedURLs::sharedInstance());
    m_capture->searchLinksForDownloadingFromSpecificPage = m_host.searchLinksForDownloadingFromSpecificPage;
    m_capture->searchLinksForEmbeddedPlayer = m_host.searchLinksForEmbeddedPlayer;
    m_capture->setCookies = m_host.setCookies;
    m_capture->deleteWebViewCookie
        = [](const QNetworkCookie& cookie) { captureProfile()->cookieStore()->deleteCookie(cookie); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    splitView = new QSplitter(Qt::Vertical, this);
    splitView->setObjectName(QStringLiteral("splitView"));
    splitView->setChildrenCollapsible(false);
    splitView->setHandleWidth(1);
    layout->addWidget(splitView);

    webView = new QWebEngineView(splitView);
    webView->setObjectName(QStringLiteral("webView"));
    m_page = new CapturePage(captureProfile(), webView);
    // A page that cannot be had (no connection, an empty response) leaves the page on screen where it is, and the
    // window says why, as it does for an address whose server does not answer at all.
    m_page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    webView->setPage(m_page);
    auto* input = new WebViewInput(webView);
    connect(input, &WebViewInput::userClicked, m_page, &CapturePage::userActed);
    connect(input, &WebViewInput::activationKeyPressed, m_page, &CapturePage::activationKeyPressed);
    connect(input, &WebViewInput::userTyped, m_page, &CapturePage::userTyped);
    webView->setMinimumHeight(AdvancedSplitLayout::kMinimumPaneExtent);

    auto* lower = new QWidget(splitView);
    lower->setObjectName(QStringLiteral("resourcePane"));
    lower->setMinimumHeight(AdvancedSplitLayout::kMinimumPaneExtent);
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->setSpacing(0);
    filterBar = new SRScopeBar(lower);
    filterBar->setObjectName(QStringLiteral("filterBar"));
    lowerLayout->addWidget(filterBar);

    m_model = new FoundResourcesModel(this);
    outlineView = new QTreeView(lower);
    outlineView->setObjectName(QStringLiteral("outlineView"));
    outlineView->setModel(m_model);
    outlineView->setUniformRowHeights(true);
    // Capture order until the user picks a column: with no indicator section, enabling sorting sorts nothing.
    outlineView->header()->setSortIndicator(-1, Qt::AscendingOrder);
    outlineView->setSortingEnabled(true);
    outlineView->header()->setStretchLastSection(false);
    outlineView->header()->setSectionResizeMode(FoundResourcesModel::ResourceTitle, QHeaderView::Stretch);
    outlineView->setColumnWidth(FoundResourcesModel::ResourceType, 110);
    outlineView->setColumnWidth(FoundResourcesModel::CurrentAction, 130);
    outlineView->setColumnWidth(FoundResourcesModel::ExpectedSize, 90);
    outlineView->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* rows = new FoundResourcesRowDelegate(outlineView);
    outlineView->setItemDelegate(rows);
    outlineView->setMouseTracking(true);
    lowerLayout->addWidget(outlineView, 1);

    viewHelpIfCannotFind = new QWidget(lower);
    auto* hintLayout = new QHBoxLayout(viewHelpIfCannotFind);
    hintLayout->setContentsMargins(12, 6, 12, 6);
    lblHelpIfCannotFind = new QLabel(viewHelpIfCannotFind);
    lblHelpIfCannotFind->setForegroundRole(QPalette::PlaceholderText);
    btnHelpIfCannotFind = new HyperlinkButton(localized("btnTitleClickHere"), viewHelpIfCannotFind);
    btnHelpIfCannotFind->setObjectName(QStringLiteral("btnHelpIfCannotFind"));
    btnHelpIfCannotFind->styleAsLink();
    btnHelpIfCannotFind->setButtonCursor(QCursor(Qt::PointingHandCursor));
    hintLayout->addStretch(1);
    hintLayout->addWidget(lblHelpIfCannotFind);
    hintLayout->addWidget(btnHelpIfCannotFind);
    hintLayout->addStretch(1);
    lowerLayout->addWidget(viewHelpIfCannotFind);
    // A grown or shrunk window changes the web pane; the resource pane keeps its height.
    splitView->setStretchFactor(0, 1);
    splitView->setStretchFactor(1, 0);
    auto* grabArea = new DividerGrabArea(splitView);
    connect(grabArea, &DividerGrabArea::dividerMoved, this, &AdvancedModeViewController::dividerMovedByPerson);
    connect(splitView, &QSplitter::splitterMoved, this, &AdvancedModeViewController::dividerMovedByPerson);

    connect(m_page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) { takeUpPage(url, false); });
    connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& loading) {
        if (loading.status() != QWebEngineLoadingInfo::LoadStartedStatus) {
            onLoadEnded(loading);
            return;
        }
        if (!loading.isErrorPage())
            loadStarted(loading.url());
    });
    connect(m_page, &QWebEnginePage::titleChanged, this, &AdvancedModeViewController::onTitleChanged);
    // A page the user reached from inside the web view is a new step: the pages ahead are dropped once it is there. One
    // that never comes (no answer from its server) leaves them.
    connect(m_page, &CapturePage::pageInitiatedNavigation, this, [this] {
        m_pageMovesOn = true;
        m_request = 0;
    });
    // A new window's page is a request like a typed one: the window shows it and picks its site's user agent.
    connect(m_page, &CapturePage::newWindowAddressRequested, this, [this](const QUrl& url) {
        const QString address = url.toString(QUrl::FullyEncoded);
        if (m_host.loadingReqestedUrl)
            m_host.loadingReqestedUrl(address);
        else
            startLoadingRequestedUrl(address);
    });
    // A file asked for as the page (a stream's playlist typed as the address) is listed under a record of its own,
    // named after it, like a media file the web view shows; the page on screen stays.
    connect(m_page, &CapturePage::fileOpenedAsPage, this,
        [this](const QUrl& url, const QString& mimeType, const QString& suggestedName, qint64 length) {
            const QString file = CaptureRules::resourceName(url, mimeType, suggestedName);
            const auto page = m_capture->pageCommitted(url, nameWithoutExtension(file));
            if (!page)
                return;
            showPage(page);
            // Listed and shown as a file the user asked for: under All when the filter would hide it.
            m_capture->downloadOffered(url, url, mimeType, suggestedName, length, true);
            showAddressOpened(url);
            m_pageAwaitingHistory.clear();
            recordPageInHistory(page->pageTitle.isEmpty() ? page->pageUrl : page->pageTitle);
            endLoading();
        });
    connect(m_capture.get(), &ResourceCapture::offeredFileListed, this, &AdvancedModeViewController::showOfferedFile);
    connect(m_capture.get(), &ResourceCapture::offeredFileRefused, this,
        [this](const QString& name, ResourceCapture::Refusal reason) {
            // One alert at a time, and one for all the files a page makes on one act of the user's: not a pile of
            // them, nor one after the other.
            if (m_refusalAlertOpen || m_page->userActions() == m_actionOfLastRefusal)
                return;
            m_refusalAlertOpen = true;
            m_actionOfLastRefusal = m_page->userActions();
            const QString info
                = localized(reason == ResourceCapture::Refusal::MadeByPage ? "alertOfferedFileMadeByPageInfo"
                                                                           : "alertOfferedFileAnswersFormInfo");
            // Once the engine's call has returned: the alert waits for the user.
            const QPointer<AdvancedModeViewController> self(this);
            dispatchToMain(this, [self, name, info] {
                Utility::showWarningAlert(localized("alertOfferedFileCannotBeListedMessage").arg(name), info);
                if (self)
                    self->m_refusalAlertOpen = false;
            });
        });
    connect(m_capture.get(), &ResourceCapture::pageRecordCreated, this, [this] {
        // A page the window did not ask for (a script's move) is a new step. One it asked for (a reload makes its
        // record afresh) drops the pages ahead only when its request says so.
        if (m_host.setClearForwardList && !m_page->isWindowRequest(m_page->url()))
            m_host.setClearForwardList(true);
        if (m_host.disableNavigationButtons)
            m_host.disableNavigationButtons();
    });
    connect(m_page, &QWebEnginePage::loadStarted, this, [this] {
        if (m_host.progressViewOfLoadingDoHidden)
            m_host.progressViewOfLoadingDoHidden(false);
        if (m_host.progressIndicatorOfLoadingDoHidden)
            m_host.progressIndicatorOfLoadingDoHidden(false);
    });
    connect(m_page, &QWebEnginePage::loadProgress, this, [this](int percent) {
        if (m_host.setLoadingPercent)
            m_host.setLoadingPercent(percent);
    });
    connect(m_page, &QWebEnginePage::iconChanged, this, [this](const QIcon& icon) {
        if (m_host.progressIndicatorOfLoadingDoHidden)
            m_host.progressIndicatorOfLoadingDoHidden(true);
        if (m_host.setFavicon)
            m_host.setFavicon(icon);
    });
    connect(m_capture.get(), &ResourceCapture::resourceAdded, this,
        [this](const std::shared_ptr<DownloadRootItem>& page, const std::shared_ptr<DownloadItem>& item) {
            if (page != m_model->page())
                return;
            m_model->resourceAdded(item);
            m_model->refreshTableForDownloadItem(nullptr);
            showLabelCannotFindIfNeed();
        });
    connect(
        m_capture.get(), &ResourceCapture::resourceChanged, this, [this](const std::shared_ptr<DownloadItem>& item) {
            m_model->resourceChanged(item);
            showLabelCannotFindIfNeed();
        });
    connectOutlineActions(rows);
    connect(btnHelpIfCannotFind, &QAbstractButton::clicked, this,
        [] { DesktopOpener::open(QUrl(ProjectPages::kUserGuide)); });

    CaptureRequestInterceptor::setTarget(m_capture.get());
    customizeAppearance();
}

AdvancedModeViewController::~AdvancedModeViewController()
{
    removingOfRegisteringNotifications();
    if (filterBar)
        filterBar->setDelegate(nullptr);
    m_capture->probe().cancelAll();
}

int AdvancedModeViewController::viewType() const
{
    return ViewTypeAdvanced;
}

// ---------------------------------------------------------------- set-up

void AdvancedModeViewController::initFilterButtonBar()
{
    filterBar->removeBackgroundGradient();
    filterBar->setBorderColor(palette().color(QPalette::Window));
    filterBar->setDataSource(this);
    filterBar->setDelegate(this);
    auto group = std::make_shared<SRScopeBarGroup>(QStringLiteral("Filters"), 0);
    group->setShowsSeparator(false);
    group->setShowsLabel(false);
    // A bar that refuses its data leaves the view without filters, not the program without its window.
    catchingScopeBarException([&] {
        filterBar->setGroups({ group });
        filterBar->reloadData();
    });
    catchingScopeBarException([&] { group->selectObjectWithIndex(1); });
}

void AdvancedModeViewController::customizeAppearance()
{
    initFilterButtonBar();
    m_model->setCurrentFilter(FoundResourcesModel::FilterVideo);
    toggleAvailabilityOfPlugins();
    showLabelCannotFindIfNeed();
}

void AdvancedModeViewController::registeringForReceiveNotifications()
{
    if (m_registered)
        return;
    m_registered = true;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, Notifications::StartLoadingRequestedUrl, nullptr, [this](const Notification& note) {
        startLoadingRequestedUrl(note.userInfo.value(QStringLiteral("requestedUrl")).toString(),
            note.userInfo.value(QStringLiteral("request")).toULongLong());
    });
    center.addObserver(this, Notifications::ChangeDataForDownloadItem, nullptr, [this](const Notification& note) {
        if (auto item = note.objectAs<DownloadItem>()) {
            resetCurrentStatesForItem(item);
            refreshTableForDownloadItem(item);
        }
    });
    center.addObserver(this, Notifications::UpdateDataForItemInDownloadList, nullptr, [this](const Notification& note) {
        if (auto item = note.objectAs<DownloadItem>())
            refreshTableForDownloadItem(item);
    });
    center.addObserver(this, Notifications::DownloadsListWasCleared, nullptr, [this](const Notification& note) {
        // Positions in the shown page's resources whose downloads left the list: their action changes.
        const auto page = m_model->page();
        if (!page)
            return;
        for (const QVariant& value : note.userInfo.value(QStringLiteral("indexes")).toList()) {
            const qsizetype index = value.toLongLong();
            if (index >= 0 && index < page->allResources.size())
                m_model->refreshCellOfDownloadItem(page->allResources.at(index), FoundResourcesModel::CurrentAction);
        }
    });
    center.addObserver(this, Notifications::ReloadTableInAdvancedMode, nullptr, [this](const Notification&) {
        // Without a network the links behind the rows cannot be right; the table waits for the next reload.
        if (!Utility::networkIsAvailable())
            return;
        const auto page = m_model->page();
        CaptureRules::setFilterForYoutubeDownloadItems(page, currentFilter());
        defineArrayOfFilteredResourcesWithRoot(page);
        refreshTableForDownloadItem(page);
    });
    center.addObserver(this, Notifications::PluginsAvailabilityChanged, nullptr,
        [this](const Notification&) { toggleAvailabilityOfPlugins(); });
}

void AdvancedModeViewController::toggleAvailabilityOfPlugins()
{
    // The page on screen takes the preferences as they are now, not as they were when the view was made.
    QWebEngineSettings* settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, RWUserDefaults::pluginsEnabled());
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, !RWUserDefaults::blockPopUps());
}

void AdvancedModeViewController::resetCurrentStatesForItem(const std::shared_ptr<DownloadItem>& item)
{
    if (!item)
        return;
    const int state = item->currentState;
    if (state == DownloadItemStateNotStarted || state == DownloadItemStateCompleted)
        item->resetTransferCounters();
}

void AdvancedModeViewController::removingOfRegisteringNotifications()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    m_registered = false;
}

void AdvancedModeViewController::retire()
{
    saveSplitViewDividerPosition();
    removingOfRegisteringNotifications();
    m_capture->probe().cancelAll();
}

// ---------------------------------------------------------------- divider

void AdvancedModeViewController::recalculateDividerPositionAfterLaunch()
{
    if (!m_recalculateDividerPosition || splitView->height() <= 0)
        return;
    const int height = splitView->height();
    double stored = RWUserDefaults::dividerPosition();
    if (stored <= 0) {
        stored = AdvancedSplitLayout::firstPosition(height);
        RWUserDefaults::setDividerPosition(float(stored));
    }
    m_positionToStore = stored;
    const int wanted = int(std::lround(height - stored));
    const auto panes = AdvancedSplitLayout::paneHeights(
        height, splitView->handleWidth(), wanted, splitView->widget(1)->minimumHeight());
    if (panes.lower == wanted)
        m_resourcePaneHeight = lastResourcePaneHeight() = wanted;
    else if (lastResourcePaneHeight() > 0)
        m_resourcePaneHeight = lastResourcePaneHeight(); // the window was made smaller since it was stored
    else
        m_followedPosition = stored;
    m_recalculateDividerPosition = false;
    layOutPanes();
}

void AdvancedModeViewController::layOutPanes()
{
    if (m_recalculateDividerPosition)
        return;
    const int height = splitView->height();
    const int wanted = m_resourcePaneHeight > 0 ? m_resourcePaneHeight : int(std::lround(height - m_followedPosition));
    const auto panes = AdvancedSplitLayout::paneHeights(
        height, splitView->handleWidth(), wanted, splitView->widget(1)->minimumHeight());
    const QList<int> sizes { panes.upper, panes.lower };
    if (splitView->sizes() != sizes)
        splitView->setSizes(sizes);
    if (panes.lower == wanted) {
        m_positionToStore = m_resourcePaneHeight > 0 ? AdvancedSplitLayout::positionToStore(height, panes.lower, false)
                                                     : m_followedPosition;
    }
}

void AdvancedModeViewController::dividerMovedByPerson()
{
    const QList<int> sizes = splitView->sizes();
    if (m_recalculateDividerPosition || sizes.size() != 2 || sizes.at(1) <= 0)
        return;
    m_resourcePaneHeight = lastResourcePaneHeight() = sizes.at(1);
    m_positionToStore = AdvancedSplitLayout::positionToStore(splitView->height(), sizes.at(1), false);
}

void AdvancedModeViewController::keepRoomForARow()
{
    // However large the font, the smallest resource pane shows the filter bar, the list's header and a row.
    QStyleOptionViewItem row;
    row.initFrom(outlineView);
    row.font = outlineView->font();
    row.font.setBold(true); // the page row's title
    row.fontMetrics = QFontMetrics(row.font);
    row.text = QStringLiteral("Xg");
    row.features = QStyleOptionViewItem::HasDisplay;
    const int rowHeight
        = std::max(outlineView->style()->sizeFromContents(QStyle::CT_ItemViewItem, &row, QSize(), outlineView).height(),
            FoundResourcesRowDelegate::buttonRowHeight(outlineView->font()));
    const int room = filterBar->sizeHint().height() + outlineView->header()->sizeHint().height() + rowHeight
        + 2 * outlineView->frameWidth();
    splitView->widget(1)->setMinimumHeight(std::max(AdvancedSplitLayout::kMinimumPaneExtent, room));
}

void AdvancedModeViewController::saveSplitViewDividerPosition()
{
    if (m_recalculateDividerPosition)
        return; // never laid out: keep what is stored
    const QList<int> sizes = splitView->sizes();
    if (sizes.size() != 2)
        return;
    if (sizes.at(1) <= 0)
        RWUserDefaults::setDividerPosition(float(AdvancedSplitLayout::positionToStore(splitView->height(), 0, true)));
    else
        RWUserDefaults::setDividerPosition(float(m_positionToStore));
}

void AdvancedModeViewController::resizeEvent(QResizeEvent* event)
{
    AdvancedModeView::resizeEvent(event);
    recalculateDividerPositionAfterLaunch();
    layOutPanes();
}

void AdvancedModeViewController::showEvent(QShowEvent* event)
{
    keepRoomForARow();
    AdvancedModeView::showEvent(event);
    recalculateDividerPositionAfterLaunch();
}

// ---------------------------------------------------------------- loading

void AdvancedModeViewController::startLoadingRequestedUrl(const QString& address, quint64 request)
{
    const QUrl url = QUrl::fromUserInput(address);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return;
    m_request = request;
    // The answer of a form sent to a new window is shown again as it was read (a reload, Back, Forward), never asked
    // for without its form. Shown again in place, its load names no new address, so the page is taken up here; another
    // page gives way to it as to any page that comes.
    const bool answerOnScreen = isSamePage(address, m_page->url().toString(QUrl::FullyEncoded));
    if (m_page->showAnswerAgain(url)) {
        if (answerOnScreen)
            takeUpPage(m_page->url(), true);
        return;
    }
    // The agent of the site: the engine's own for the standard-agent hosts, a browser's otherwise.
    static const QString engineAgent = QWebEngineProfile::defaultProfile()->httpUserAgent();
    const QString agent = CaptureRules::userAgentForUrl(url, engineAgent);
    m_page->profile()->setHttpUserAgent(agent.isEmpty() ? engineAgent : agent);
    m_capture->probe().userAgent = (agent.isEmpty() ? engineAgent : agent).toUtf8();
    // The engine tells of no new start while a load is still running, nor of a new address when the one asked for is
    // the one it shows (a front page typed without its "/" is the engine's "/"): the page on screen asked for again
    // before it has finished (Reload pressed while a picture still comes) is taken up here, or it would keep the
    // record let go.
    QUrl asShown = url;
    if (asShown.path().isEmpty())
        asShown.setPath(QStringLiteral("/"));
    const bool startUntold = m_page->isLoading() && asShown == m_page->url();
    m_page->load(url);
    if (startUntold)
        loadStarted(asShown);
}

void AdvancedModeViewController::loadStarted(const QUrl& url)
{
    // A reload keeps the address, so the page names no new one: it is taken up again as it starts. So is the page on
    // screen asked for again after the outline went to another record (a stream opened as the page, which the web
    // view did not show). That record's own address asked for again is no reload of what the view shows: it is taken
    // up as what it turns out to be (a file opened as the page, or a page that comes).
    const QString asked = url.toString(QUrl::FullyEncoded);
    if (isSamePage(asked, m_capture->currentPageAddress())
        && isSamePage(asked, m_page->url().toString(QUrl::FullyEncoded)))
        takeUpPage(url, true);
    else if (url == m_page->url())
        takeUpPage(url, false);
}

void AdvancedModeViewController::takeUpPage(const QUrl& url, bool loadedAgain)
{
    if (std::exchange(m_pageMovesOn, false) && m_host.setClearForwardList)
        m_host.setClearForwardList(true);
    // A move within the document on screen (an anchor, a script's location.hash, an address typed with only a
    // fragment added) is no new page: the page and its record stay.
    const QString opened = url.toString(QUrl::FullyEncoded);
    const bool movedWithin = !loadedAgain && m_model->page() && isSamePage(opened, m_capture->currentPageAddress())
        && ListOfProcessedURLs::sharedInstance().fetchRootItemByURL(opened) == m_model->page();
    // Neither it nor a script's move to another address of the document (the history API) loads anything: no title
    // and no end of loading will come, so the request ends here like a load: the indicators stop and the history
    // buttons come back on.
    const bool loadsNothing = !loadedAgain && !m_page->isLoading();
    if (movedWithin) {
        if (loadsNothing)
            endLoading();
        return;
    }
    const auto page = m_capture->pageCommitted(url, m_page->title(), loadedAgain);
    if (!page)
        return;
    showPage(page);
    m_pageAwaitingHistory = page->pageUrl;
    showAddressOpened(url);
    // Another address of the document on screen enters the history now.
    if (loadsNothing) {
        recordPageInHistory(page->pageTitle.isEmpty() ? page->pageUrl : page->pageTitle);
        endLoading();
    }
}

void AdvancedModeViewController::showAddressOpened(const QUrl& url)
{
    // The address as the page was opened, its fragment and trailing "/" included and encoded as every address is
    // kept: what the field shows (decoded there) and the history keeps.
    const QString address = url.toString(QUrl::FullyEncoded);
    m_addressShown = address;
    if (m_host.setAddressFieldText)
        m_host.setAddressFieldText(address);
    if (m_host.setLastEnteredUrl)
        m_host.setLastEnteredUrl(address);
}

void AdvancedModeViewController::endLoading()
{
    if (m_host.progressViewOfLoadingDoHidden)
        m_host.progressViewOfLoadingDoHidden(true);
    if (m_host.progressIndicatorOfLoadingDoHidden)
        m_host.progressIndicatorOfLoadingDoHidden(true);
    if (m_host.updateStateOfNavigationButtons)
        m_host.updateStateOfNavigationButtons();
    // A page that has come can be bookmarked; typing its address had hidden the button.
    if (m_host.updateStateOfBookmarkButton)
        m_host.updateStateOfBookmarkButton(false);
}

void AdvancedModeViewController::onTitleChanged(const QString& title)
{
    m_capture->pageTitleChanged(m_page->url(), title);
    if (auto page = m_model->page()) {
        m_model->refreshTableForDownloadItem(page);
        recordPageInHistory(title);
    }
}

// The page on screen enters the history when its title arrives (a later title only renames it); a page that
// never names itself enters when it has loaded.
void AdvancedModeViewController::recordPageInHistory(const QString& title)
{
    const auto page = m_model->page();
    if (!page || title.isEmpty())
        return;
    if (m_host.clearForwardList && m_host.clearForwardList() && m_host.clearMenuForwardList)
        m_host.clearMenuForwardList();
    if (m_host.updatingHistoryWithUrl)
        m_host.updatingHistoryWithUrl(m_addressShown.isEmpty() ? page->pageUrl : m_addressShown, title);
    m_pageAwaitingHistory.clear();
}

void AdvancedModeViewController::onLoadEnded(const QWebEngineLoadingInfo& loading)
{
    // No answer of the server (a refused or dropped connection, an empty response, a certificate refused): the
    // engine shows nothing in place of the page on screen, and the window tells the request why. An answer of the
    // server, whatever its status, is a page.
    if (loading.status() == QWebEngineLoadingInfo::LoadFailedStatus
        && loading.errorDomain() != QWebEngineLoadingInfo::HttpStatusCodeDomain) {
        m_pageMovesOn = false;
        if (!m_host.webLoadFailed) {
            endLoading();
            return;
        }
        // Once the engine's call has returned: the alert waits for the user.
        const QPointer<AdvancedModeViewController> self(this);
        // The request has ended: what the page on screen loads from now on is its own.
        const quint64 request = std::exchange(m_request, 0);
        const QString address = loading.url().toString(QUrl::FullyEncoded);
        dispatchToMain(this, [self, request, address] {
            if (self)
                self->m_host.webLoadFailed(request, address);
        });
        return;
    }
    const auto page = m_model->page();
    if (page && m_pageAwaitingHistory == page->pageUrl)
        recordPageInHistory(page->pageTitle.isEmpty() ? page->pageUrl : page->pageTitle);
    scanDocument();
    // Another request of the window's is on its way: the loading state, the star and where it came from are its.
    if (m_host.webLoadFinished && !m_host.webLoadFinished(m_request))
        return;
    // The page that came from a bookmark or a browser is here; what follows is reached some other way.
    if (m_host.setIsUserBookmark)
        m_host.setIsUserBookmark(false);
    if (m_host.setIsBrowserBookmark)
        m_host.setIsBrowserBookmark(false);
    endLoading();
}

void AdvancedModeViewController::scanDocument()
{
    const QPointer<AdvancedModeViewController> self(this);
    const QUrl pageUrl = m_page->url();
    m_page->runJavaScript(
        QString::fromUtf8(kScanScript), QWebEngineScript::ApplicationWorld, [self, pageUrl](const QVariant& result) {
            if (!self)
                return;
            // Elements of frames resolve against their own documents.
            QHash<QString, QVariantList> byFrame;
            for (const QVariant& value : result.toList()) {
                const QVariantMap element = value.toMap();
                byFrame[element.value(QStringLiteral("base")).toString()].append(element);
            }
            for (auto it = byFrame.cbegin(); it != byFrame.cend(); ++it) {
                const QUrl base = it.key().isEmpty() ? pageUrl : QUrl(it.key());
                self->m_capture->elementsFound(base, pageUrl, it.value());
            }
        });
}

void AdvancedModeViewController::showPage(const std::shared_ptr<DownloadRootItem>& page)
{
    CaptureRules::setFilterForYoutubeDownloadItems(page, currentFilter());
    m_model->setPage(page);
    outlineView->expandAll();
    showLabelCannotFindIfNeed();
}

void AdvancedModeViewController::showOfferedFile(const std::shared_ptr<DownloadItem>& item)
{
    // The user asked for it, so the list shows it, under All when the filter would hide it.
    if (!item || item->parent.lock() != m_model->page())
        return;
    if (!m_model->indexOfNode(item.get()).isValid())
        selectFilter(FoundResourcesModel::FilterAll);
    const QModelIndex row = m_model->indexOfNode(item.get());
    if (!row.isValid())
        return;
    outlineView->setCurrentIndex(row);
    outlineView->scrollTo(row);
}

void AdvancedModeViewController::defineArrayOfFilteredResourcesWithRoot(const std::shared_ptr<DownloadRootItem>& page)
{
    m_model->defineArrayOfFilteredResourcesWithRoot(page);
    showLabelCannotFindIfNeed();
}

void AdvancedModeViewController::refreshTableForDownloadItem(const std::shared_ptr<ModelNode>& node)
{
    m_model->refreshTableForDownloadItem(node);
    if (node == m_model->page())
        outlineView->expandAll();
}

// ---------------------------------------------------------------- filter bar

int AdvancedModeViewController::scopeBarNumberOfObjectsInScopeBarGroup(SRScopeBar*, int)
{
    return int(m_titles.size());
}

QVariant AdvancedModeViewController::scopeBarValueForObjectInGroup(SRScopeBar*, int, int objectIndex)
{
    return objectIndex >= 0 && objectIndex < m_titles.size() ? QVariant(m_titles.at(objectIndex)) : QVariant();
}

std::optional<QIcon> AdvancedModeViewController::scopeBarImageForObjectInGroup(SRScopeBar*, int, int objectIndex)
{
    return m_icons.value(objectIndex);
}

void AdvancedModeViewController::scopeBarSelectionDidChange(const Notification& notification)
{
    if (notification.sender != filterBar || !filterBar->numberOfGroups())
        return;
    // By position in the bar, not by title: two filters may one day share a translated title.
    const ScopeBarIndexSet selected = filterBar->groupAtIndex(0)->selectionIndexes();
    if (selected.empty())
        return;
    const int index = *selected.begin();
    if (index < 0 || index >= int(std::size(kFilters)))
        return;
    const int filter = kFilters[index].filter;
    // An address field the user emptied shows the page again.
    if (m_host.addressFieldText && m_host.lastEnteredUrl && m_host.setAddressFieldText
        && m_host.addressFieldText().isEmpty()) {
        m_host.setAddressFieldText(m_host.lastEnteredUrl());
        if (m_host.clearFirstResponder)
            m_host.clearFirstResponder();
    }
    CaptureRules::setFilterForYoutubeDownloadItems(m_model->page(), filter);
    m_model->setCurrentFilter(filter);
    if (m_model->filteredResources().isEmpty())
        outlineView->clearSelection();
    outlineView->expandAll();
    showLabelCannotFindIfNeed();
}

void AdvancedModeViewController::selectFilter(int scopeFilter)
{
    for (int i = 0; i < int(std::size(kFilters)); ++i) {
        if (kFilters[i].filter == scopeFilter && filterBar->numberOfGroups())
            filterBar->groupAtIndex(0)->selectObjectWithIndex(i);
    }
}

int AdvancedModeViewController::currentFilter() const
{
    return m_model->currentFilter();
}

void AdvancedModeViewController::showLabelCannotFindIfNeed()
{
    // Runs for every captured resource: the cheap tests go first, and a hidden hint is not rewritten.
    const auto page = m_model->page();
    const bool hide = !page || !m_model->filteredResources().isEmpty()
        || (page->stateProcessingPlaylist != 0 && page->isYoutubePlaylistOrChannel());
    if (hide) {
        viewHelpIfCannotFind->setHidden(true);
        return;
    }
    int hintIndex = 1;
    for (int i = 0; i < int(std::size(kFilters)); ++i) {
        if (kFilters[i].filter == currentFilter())
            hintIndex = i;
    }
    lblHelpIfCannotFind->setText(localized("lblTextCannotFind").arg(localized(kFilters[hintIndex].hintKey)));
    viewHelpIfCannotFind->setHidden(false);
}

} // namespace rw

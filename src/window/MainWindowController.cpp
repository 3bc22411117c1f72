#include "window/MainWindowController.h"

#include "controls/ControlImages.h"
#include "controls/RWSearchField.h"
#include "engine/EngineObservers.h"
#include "fetchcore/SiteAddresses.h"
#include "model/ApplicationServices.h"
#include "model/DownloadItem.h"
#include "model/ListOfProcessedURLs.h"
#include "model/Localizer.h"
#include "model/NotificationNames.h"
#include "model/PageIdentity.h"
#include "model/RWUserDefaults.h"
#include "model/Utility.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "window/AdvancedModeModule.h"
#include "window/AdvancedModeView.h"
#include "window/ContentView.h"
#include "window/DownloadsListViewController.h"
#include "window/DownloadsPopover.h"
#include "window/HistoryMenuTitle.h"
#include "window/LinkRouter.h"
#include "window/LinkRouterUrlProber.h"
#include "window/MainToolbar.h"
#include "window/MainWindow.h"
#include "window/OneVideoViewController.h"
#include "window/PreviewImageLoader.h"
#include "window/StartViewController.h"
#include "window/WelcomeViewController.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace rw {

namespace {

const QString kWindowFrameKey = QStringLiteral("WindowFrame Reelhold");
const QString kMainWindowWillClose = QStringLiteral("MainWindowWillClose");
// A favicon larger than this is no favicon.
constexpr qint64 kFaviconByteLimit = 256 * 1024;
constexpr int kFaviconTimeoutSeconds = 15;
// Room under the toolbar for the start view's site buttons and a few bookmarks.
constexpr int kMinimumWindowHeight = 360;
// The bar's range is an int: byte counts are scaled to this many steps.
constexpr int kProgressSteps = 10000;

} // namespace

MainWindowController::MainWindowController(QObject* parent)
    : QObject(parent)
    , m_engine(std::make_unique<DownloadEngine>())
    , m_linkSearch(std::make_unique<LinkSearch>())
{
    m_router = std::make_unique<LinkRouter>(*this, *this, std::make_unique<HeadUrlProber>());

    // The link search starts downloads through the engine; the engine refreshes expired links through the
    // link search; both show what they find in this window.
    m_linkSearch->engine = m_engine.get();
    m_linkSearch->views = this;
    m_engine->linkRefresher = m_linkSearch.get();
    m_engine->views = this;
    m_engine->progressDisplay = this;

    m_window = std::make_unique<MainWindow>();
    m_window->setWindowTitle(QStringLiteral("Reelwright"));
    m_window->setObjectName(QStringLiteral("MainWindowController"));
    m_toolbar = new MainToolbar(m_window.get());
    m_window->addToolBar(Qt::TopToolBarArea, m_toolbar);
    // Shrunk further, the address field would go behind the toolbar's overflow button.
    m_window->setMinimumSize(m_toolbar->widthShowingEveryItem(), kMinimumWindowHeight);
    m_faviconLoader = new PreviewImageLoader(kFaviconByteLimit, kFaviconTimeoutSeconds, this);
    connect(m_faviconLoader, &PreviewImageLoader::imageLoaded, this, [this](const QImage& image) {
        // Fetched for a page the person has left meanwhile: the icon of the page on screen stays.
        if (m_router->addressOnScreen == m_faviconPage)
            m_toolbar->setFavicon(QIcon(QPixmap::fromImage(image)));
    });
    m_window->setUnifiedTitleAndToolBarOnMac(true);
    m_stackView = new QStackedWidget(m_window.get());
    m_stackView->setObjectName(QStringLiteral("stackView"));
    m_window->setCentralWidget(m_stackView);

    connect(m_window.get(), &MainWindow::closeRequested, this, &MainWindowController::closeRequested);
    connect(m_window.get(), &MainWindow::addressDropped, this, [this](const QString& address) {
        m_toolbar->txtUrl->setText(address);
        textfieldUrlInputAction();
    });
    connect(m_toolbar->txtUrl, &QLineEdit::returnPressed, this, &MainWindowController::textfieldUrlInputAction);
    connect(m_toolbar->txtUrl, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });
    // As in a browser: Escape gives up what was typed and shows the page on screen again, ready to retype.
    connect(m_toolbar, &MainToolbar::addressEditingCancelled, this, [this] {
        // The address is shown the one way the field shows every address.
        m_toolbar->txtUrl->setText(LinkRouter::displayedAddress(m_router->lastEnteredUrl));
        m_toolbar->txtUrl->selectAll();
        // With its address the page gets back its favicon and, unless another page is still on its way, its star.
        m_toolbar->setTypingAddress(false);
        updateStateOfBookmarkButton(!isSamePage(m_router->lastEnteredUrl, m_router->addressOnScreen));
    });
    connect(m_toolbar->btnHome, &QToolButton::clicked, this, &MainWindowController::buttonHomeClicked);
    connect(m_toolbar->btnBackward, &QToolButton::clicked, this, [this] { buttonOfNavigationBarClicked(0); });
    connect(m_toolbar->btnForward, &QToolButton::clicked, this, [this] { buttonOfNavigationBarClicked(1); });
    connect(m_toolbar->menuBackwardList, &QMenu::triggered, this,
        [this](QAction* action) { actionOfNavigationBarMenu(true, action->data().toInt()); });
    connect(m_toolbar->menuForwardList, &QMenu::triggered, this,
        [this](QAction* action) { actionOfNavigationBarMenu(false, action->data().toInt()); });
    connect(m_toolbar->btnBookmark, &QAction::triggered, this, &MainWindowController::buttonBookmarkClicked);
    connect(m_toolbar->btnToggleDownloadsList, &QToolButton::toggled, this,
        &MainWindowController::buttonToggleDownloadsListClicked);

    windowDidLoad();
}

MainWindowController::~MainWindowController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    unregisterDownloadQueueObservers(*m_engine);
    // The views go first: they may still point at the engine and the link search.
    m_window.reset();
    m_engine->views = nullptr;
    m_engine->progressDisplay = nullptr;
    m_engine->linkRefresher = nullptr;
    m_linkSearch->views = nullptr;
    m_linkSearch->engine = nullptr;
}

QMainWindow* MainWindowController::window() const
{
    return m_window.get();
}

// ---------------------------------------------------------------- set-up

void MainWindowController::windowDidLoad()
{
    const QByteArray frame = RWUserDefaults::store().dataValue(kWindowFrameKey);
    if (frame.isEmpty() || !m_window->restoreGeometry(frame)) {
        m_window->resize(1000, 680);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            m_window->move(area.center() - m_window->rect().center());
        }
    }
    m_history.clearCurrentHistoryListHistory();
    registerDownloadQueueObservers(*m_engine);
    m_engine->totalBytesOfCurrentDownload = 0;
    m_engine->receivedBytesOfCurrentDownload = 0;
}

void MainWindowController::customizeAppearance()
{
    changeCurrentView(RWUserDefaults::welcomeScreenWasShown() ? ViewTypeStart : ViewTypeWelcome);
    refreshNavigationButtons();
    m_toolbar->setFavicon(QIcon());
    setBookmarkButtonHidden(true);
    progressViewOfLoadingDoHidden(true);
    progressIndicatorOfLoadingDoHidden(true);
    progressAllDownloadsDoHidden(true);
    RWUserDefaults::setYoutubeSubtitleFormat(QStringLiteral("vtt"));
}

void MainWindowController::prepareForQuit()
{
    if (m_currentView)
        m_currentView->retire();
    RWUserDefaults::store().setValue(kWindowFrameKey, m_window->saveGeometry());
    NotificationCenter::defaultCenter().post(kMainWindowWillClose);
}

// ---------------------------------------------------------------- views

void MainWindowController::changeCurrentView(int viewType)
{
    if (viewType < ViewTypeStart || viewType > ViewTypeWelcome)
        return;
    // The advanced view comes from a module opened on first use; when that fails, the view on screen stays.
    AdvancedModeView* advanced = nullptr;
    if (viewType == ViewTypeAdvanced) {
        AdvancedModeModule& module = m_advancedModeModule ? *m_advancedModeModule : AdvancedModeModule::besideProgram();
        advanced = module.createView(advancedModeHost());
        if (!advanced) {
            advancedModeUnavailable(module.errorString());
            return;
        }
    }
    if (m_currentView) {
        m_currentView->retire();
        m_stackView->removeWidget(m_currentView);
        // Later: the switch may come from a click inside the view that is leaving.
        m_currentView->hide();
        m_currentView->deleteLater();
        m_currentView = nullptr;
    }
    setNavigationButtonsEnabled(false);

    ContentView* view = nullptr;
    switch (viewType) {
    case ViewTypeStart: {
        auto* start = new StartViewController(m_bookmarks);
        connect(start, &StartViewController::buttonQuickEntryWasClicked, this, &MainWindowController::openStandardSite);
        connect(start, &StartViewController::bookmarkOpenRequested, this, &MainWindowController::openBookmark);
        view = start;
        break;
    }
    case ViewTypeOneVideo: {
        auto* video = new OneVideoViewController({ m_engine.get(), ApplicationServices::instance() });
        connect(video, &OneVideoViewController::advancedModeRequested, this, &MainWindowController::openInAdvancedMode);
        view = video;
        break;
    }
    case ViewTypeAdvanced:
        view = advanced;
        break;
    case ViewTypeWelcome: {
        auto* welcome = new WelcomeViewController;
        connect(welcome, &WelcomeViewController::continueClicked, this, [this] { changeCurrentView(ViewTypeStart); });
        view = welcome;
        break;
    }
    }
    m_currentView = view;

    const bool startLike = viewType == ViewTypeStart || viewType == ViewTypeWelcome;
    if (viewType != ViewTypeWelcome)
        view->registeringForReceiveNotifications();
    if (startLike) {
        m_toolbar->txtUrl->clear();
        m_router->lastEnteredUrl = QString();
        m_router->addressOnScreen = QString();
        m_linkSearch->lastEnteredUrl = QString();
        m_toolbar->btnHome->setEnabled(false);
        m_toolbar->setTypingAddress(false);
        m_toolbar->setFavicon(QIcon());
        m_toolbar->setFaviconVisible(true);
        progressViewOfLoadingDoHidden(true);
        progressIndicatorOfLoadingDoHidden(true);
    } else {
        m_toolbar->btnHome->setEnabled(true);
    }
    clearFirstResponder();
    setBookmarkButtonHidden(startLike);

    m_stackView->addWidget(view);
    m_stackView->setCurrentWidget(view);
    refreshNavigationButtons();
}

int MainWindowController::decideTypeCurrentView() const
{
    if (!m_currentView)
        return ViewTypeStart;
    const int type = m_currentView->viewType();
    return type == ViewTypeAdvanced || type == ViewTypeOneVideo ? type : ViewTypeStart;
}

int MainWindowController::currentViewType() const
{
    return m_currentView ? m_currentView->viewType() : ViewTypeStart;
}

// ---------------------------------------------------------------- MainWindowViews

void MainWindowController::loadingReqestedUrl(const QString& address, quint64 request)
{
    m_router->loadingReqestedUrl(address, request);
}

void MainWindowController::goToViewForLoadingSpecificVideo(
    const std::shared_ptr<DownloadItem>& container, quint64 request)
{
    m_router->goToViewForLoadingSpecificVideo(container, request);
}

void MainWindowController::videoPageGaveNoLinks(const QString& page, quint64 request)
{
    m_router->videoPageGaveNoLinks(page, request);
}

void MainWindowController::defineArrayOfFilteredResourcesWithRoot(const std::shared_ptr<DownloadRootItem>& page)
{
    if (auto* view = qobject_cast<AdvancedModeView*>(m_currentView.data()))
        view->defineArrayOfFilteredResourcesWithRoot(page);
}

void MainWindowController::refreshTableForDownloadItem(const std::shared_ptr<ModelNode>& node)
{
    if (auto* view = qobject_cast<AdvancedModeView*>(m_currentView.data()))
        view->refreshTableForDownloadItem(node);
}

AdvancedModeHost MainWindowController::advancedModeHost()
{
    AdvancedModeHost host;
    host.setAddressFieldText = [this](const QString& address) {
        // The page moves on by itself; the next address the person is typing stays, and so does the focus, and so
        // does one the person has asked for that is still on its way.
        const QLineEdit* field = m_toolbar->txtUrl;
        if ((field->hasFocus() && field->isModified() && !field->text().isEmpty()) || m_router->requestOnItsWay())
            return;
        setAddressFieldText(LinkRouter::displayedAddress(m_router->asRequested(address)));
    };
    host.setLastEnteredUrl = [this](const QString& given) {
        const QString address = m_router->asRequested(given);
        if (!isSamePage(m_router->lastEnteredUrl, address))
            m_router->prevEnteredUrl = m_router->lastEnteredUrl;
        m_router->lastEnteredUrl = address;
        m_router->addressOnScreen = address;
        m_linkSearch->lastEnteredUrl = address;
        m_router->webPageShown();
    };
    host.addressFieldText = [this] { return addressFieldText(); };
    host.lastEnteredUrl = [this] { return m_router->lastEnteredUrl; };
    host.clearFirstResponder = [this] { clearFirstResponder(); };
    host.setLoadingPercent = [this](double percent) { setProgressViewOfLoadingPercent(percent); };
    host.progressViewOfLoadingDoHidden = [this](bool hidden) { progressViewOfLoadingDoHidden(hidden); };
    host.progressIndicatorOfLoadingDoHidden = [this](bool hidden) { progressIndicatorOfLoadingDoHidden(hidden); };
    host.setFavicon = [this](const QIcon& icon) {
        m_toolbar->setFavicon(icon);
        m_toolbar->setFaviconVisible(true);
    };
    host.updateStateOfNavigationButtons = [this] { refreshNavigationButtons(); };
    host.disableNavigationButtons = [this] {
        m_toolbar->btnBackward->setEnabled(false);
        m_toolbar->btnForward->setEnabled(false);
    };
    host.updateStateOfBookmarkButton = [this](bool hide) { updateStateOfBookmarkButton(hide); };
    host.updatingHistoryWithUrl = [this](const QString& address, const QString& title) {
        updatingHistoryWithUrl(m_router->asRequested(address), title, ViewTypeAdvanced);
        m_router->shownPageArrived();
    };
    host.webLoadFinished = [this](quint64 request) { return m_router->webLoadFinished(request); };
    host.webLoadFailed = [this](quint64 request, const QString& address) { m_router->webLoadFailed(request, address); };
    host.clearForwardList = [this] { return m_router->clearsForward(); };
    host.setClearForwardList = [this](bool clear) { m_router->setClearsForward(clear); };
    host.clearMenuForwardList = [this] {
        m_router->forwardListCleared();
        clearMenuForwardList();
    };
    host.searchLinksForDownloadingFromSpecificPage = [this](const QString& page) {
        m_router->searchLinksForDownloadingFromSpecificPage(page, ExtractionModeAdvanced);
    };
    host.searchLinksForEmbeddedPlayer = [this](const QString& resource, const QString& page) {
        searchesAnswer(ExtractionModeAdvanced);
        m_linkSearch->searchLinksForDownloadingFromYoutube(resource, ExtractionModeAdvanced, page);
    };
    host.setCookies = [](const QString& cookies) {
        if (auto* services = ApplicationServices::instance())
            services->setCookies(cookies);
    };
    host.setIsUserBookmark = [this](bool on) { m_router->isUserBookmark = on; };
    host.setIsBrowserBookmark = [this](bool on) { m_router->isBrowserBookmark = on; };
    host.loadingReqestedUrl = [this](const QString& address) {
        setAddressFieldText(LinkRouter::displayedAddress(address));
        m_router->beginRequest(address, LinkRouter::Origin::Listed, true);
        m_router->loadingReqestedUrl(address);
    };
    host.engine = m_engine.get();
    return host;
}

void MainWindowController::advancedModeUnavailable(const QString& reason)
{
    progressIndicatorOfLoadingDoHidden(true);
    progressViewOfLoadingDoHidden(true);
    // The page never opened: asking for it again is a new request, not a reload of the view on screen.
    m_router->lastEnteredUrl = QString();
    m_linkSearch->lastEnteredUrl = QString();
    refreshNavigationButtons();
    // Queued: the request that wanted the view finishes first, as it does when the network is down.
    dispatchToMain(this, [reason] {
        Utility::showWarningAlert(Localizer::localizedStringForKey(QStringLiteral("alertWebViewUnavailableMessage")),
            Localizer::formattedStringForKey(QStringLiteral("alertWebViewUnavailableInfo"), { reason }));
    });
}

// ---------------------------------------------------------------- progress utilities

template <typename Work> void MainWindowController::onMain(Work work)
{
    if (isMainThread()) {
        work();
        return;
    }
    dispatchToMain(this, work);
}

void MainWindowController::progressIndicatorOfLoadingDoHidden(bool hidden)
{
    // The spinner leaves the address field's focus alone: a page that starts or ends loading while the person
    // types the next address must not take the keys. Whatever starts a load on their behalf ends the editing.
    // The spinner and the favicon share one place: when it stops, the favicon is back.
    onMain([this, hidden] {
        m_toolbar->setSpinnerVisible(!hidden);
        m_toolbar->setFaviconVisible(hidden);
    });
}

void MainWindowController::progressViewOfLoadingDoHidden(bool hidden)
{
    onMain([this, hidden] {
        if (hidden)
            m_toolbar->progressViewOfLoading->setPercent(0.0);
        m_toolbar->progressViewOfLoading->setVisible(!hidden);
    });
}

void MainWindowController::setProgressViewOfLoadingPercent(double percent)
{
    onMain([this, percent] {
        m_toolbar->progressViewOfLoading->setPercent(percent);
        if (percent > 0.0 && percent < 100.0)
            m_toolbar->progressViewOfLoading->setVisible(true);
        // A search or page that has finished loading no longer spins, whoever filled the bar.
        if (percent >= 100.0 && decideTypeCurrentView() != ViewTypeAdvanced)
            m_toolbar->setSpinnerVisible(false);
    });
}

void MainWindowController::progressAllDownloadsDoHidden(bool hidden)
{
    onMain([this, hidden] {
        QProgressBar* bar = m_toolbar->progressAllDownloads;
        bar->setVisible(!hidden);
        bar->setMinimum(0);
        if (hidden) {
            bar->setMaximum(0);
            m_toolbar->setDownloadsProgress(-1.0);
        }
    });
}

void MainWindowController::setProgressAllDownloads(double minimum, double maximum, double value)
{
    onMain([this, minimum, maximum, value] {
        QProgressBar* bar = m_toolbar->progressAllDownloads;
        // Byte counts do not fit an int: the bar shows the share in fixed steps; an unknown total is busy.
        if (!(maximum > minimum) || !std::isfinite(maximum) || !std::isfinite(value)) {
            bar->setRange(0, 0);
            return;
        }
        const double share = std::clamp((value - minimum) / (maximum - minimum), 0.0, 1.0);
        bar->setRange(0, kProgressSteps);
        bar->setValue(int(std::lround(share * kProgressSteps)));
    });
}

void MainWindowController::setDownloadsButtonProgress(double fraction)
{
    onMain([this, fraction] { m_toolbar->setDownloadsProgress(fraction); });
}

// ---------------------------------------------------------------- LinkRouterWindow

QString MainWindowController::addressFieldText() const
{
    return m_toolbar->txtUrl->text();
}

void MainWindowController::setAddressFieldText(const QString& text)
{
    m_toolbar->txtUrl->setText(text);
    m_toolbar->txtUrl->setCursorPosition(0);
    // Back to the page on screen (an address that cannot be opened, a page that stays), the field brings back the
    // page's favicon; a typed address on its way keeps the search icon until its own page gives one.
    const QString onScreen = m_router->addressOnScreen;
    if (!onScreen.isEmpty() && text == LinkRouter::displayedAddress(onScreen))
        m_toolbar->setTypingAddress(false);
}

void MainWindowController::clearFirstResponder()
{
    if (m_toolbar->txtUrl->hasFocus())
        m_toolbar->txtUrl->clearFocus();
}

void MainWindowController::setNavigationButtonsEnabled(bool enabled)
{
    m_toolbar->btnBackward->setEnabled(enabled);
    m_toolbar->btnForward->setEnabled(enabled);
}

void MainWindowController::refreshNavigationButtons()
{
    onMain([this] {
        const int type = currentViewType();
        m_toolbar->btnBackward->setEnabled(m_history.canGoBack(type));
        m_toolbar->btnForward->setEnabled(type != ViewTypeWelcome && m_history.canGoForward());
        rebuildHistoryMenus();
        emit navigationStateChanged();
    });
}

void MainWindowController::rebuildHistoryMenus()
{
    QMenu* back = m_toolbar->menuBackwardList;
    QMenu* forward = m_toolbar->menuForwardList;
    back->clear();
    forward->clear();
    const QFontMetrics metrics(back->font());
    auto add = [&metrics](QMenu* menu, const HistoryEntry& entry, int index, bool backMenu) {
        QAction* action = menu->addAction(historyMenuTitle(entry.title, metrics));
        action->setData(index);
        action->setProperty("backMenu", backMenu);
        if (!entry.url.isEmpty())
            action->setToolTip(entry.url);
    };
    // Item 0 of the back list is the page on screen: the menu lists only older pages.
    const QList<HistoryEntry> backEntries = m_history.backList();
    for (int i = 1; i < backEntries.size(); ++i)
        add(back, backEntries.at(i), i, true);
    const QList<HistoryEntry> forwardEntries = m_history.forwardList();
    for (int i = 0; i < forwardEntries.size(); ++i)
        add(forward, forwardEntries.at(i), i, false);
}

void MainWindowController::setBookmarkButtonHidden(bool hidden)
{
    updateStateOfBookmarkButton(hidden);
}

void MainWindowController::updateStateOfBookmarkButton(bool hide)
{
    onMain([this, hide] {
        QAction* button = m_toolbar->btnBookmark;
        button->setVisible(!hide);
        if (hide)
            return;
        const bool on = m_bookmarks.contains(m_router->addressOnScreen);
        const QSignalBlocker blocker(button);
        button->setChecked(on);
        button->setIcon(ControlImages::templateIcon(on ? QStringLiteral("searchBookmarkFullIcon-Template")
                                                       : QStringLiteral("searchBookmarkEmptyIcon-Template")));
        button->setToolTip(on ? tr("Remove this page from the bookmarks") : tr("Bookmark this page"));
    });
}

void MainWindowController::buttonBookmarkClicked(bool checked)
{
    // The page on screen, by the address it was opened with, encoded as every kept address is.
    const QString address
        = m_router->addressOnScreen.isEmpty() ? QString() : LinkRouter::encodedAddress(m_router->addressOnScreen);
    const std::shared_ptr<DownloadRootItem> page
        = checked ? ListOfProcessedURLs::sharedInstance().fetchRootItemByURL(address) : nullptr;
    m_bookmarks.toggle(checked, address, page);
    updateStateOfBookmarkButton(false);
}

bool MainWindowController::prepareRequestFromStartView(const QString& address)
{
    if (address.isEmpty())
        return false;
    if (!Utility::checkNetworkConnection()) {
        refreshNavigationButtons();
        return false;
    }
    setAddressFieldText(address);
    setNavigationButtonsEnabled(false);
    return true;
}

void MainWindowController::openStandardSite(int tag)
{
    if (!prepareRequestFromStartView(Bookmarks::standardSiteAddress(tag)))
        return;
    m_router->isAppBookmark = true;
    m_router->textfieldUrlInputAction(LinkRouter::FieldText::Listed);
    m_linkSearch->lastEnteredUrl = m_router->lastEnteredUrl;
}

void MainWindowController::openBookmark(const QString& url)
{
    if (!prepareRequestFromStartView(url))
        return;
    m_router->isUserBookmark = true;
    m_router->textfieldUrlInputAction(LinkRouter::FieldText::Listed);
    m_linkSearch->lastEnteredUrl = m_router->lastEnteredUrl;
}

void MainWindowController::showDownloadsSearch()
{
    if (!m_toolbar->btnToggleDownloadsList->isChecked())
        m_toolbar->btnToggleDownloadsList->setChecked(true);
    DownloadsListViewController* list = downloadsList();
    if (!list)
        return;
    // A closed search opens the way its button does; an open one takes the typing again.
    if (list->txtSearchField->isHidden())
        list->startSearchForRecordsInList();
    list->txtSearchField->setFocus(Qt::ShortcutFocusReason);
    list->txtSearchField->selectAll();
}

void MainWindowController::setFaviconHidden(bool hidden)
{
    m_toolbar->setFaviconVisible(!hidden);
}

void MainWindowController::setFaviconImage(const QString& address)
{
    m_toolbar->setFavicon(QIcon());
    m_faviconPage = m_router->addressOnScreen;
    m_faviconLoader->load(address);
}

void MainWindowController::menuReload()
{
    const QString address = m_router->lastEnteredUrl;
    if (address.isEmpty())
        return;
    // The page on screen again, however its address was typed.
    m_toolbar->setTypingAddress(false);
    // The page is processed afresh: its earlier record goes, with whatever still runs for it.
    ListOfProcessedURLs& pages = ListOfProcessedURLs::sharedInstance();
    if (const auto page = pages.fetchRootItemByURL(address)) {
        LinkRouter::interruptProcessingOfPage(address);
        pages.listOfPagesURLs.removeAll(page);
    }
    // A page still on its way is asked for once more as it was first: a video page goes to its site, and a typed
    // page is a new step all the same, whether its host is still being asked about or the web view loads it.
    if (m_router->isPending()) {
        const LinkRouter::Request pending = m_router->request();
        m_router->beginRequest(LinkRouter::encodedAddress(address), pending.origin, pending.clearsForward);
        m_router->decideTypeOfLink(LinkRouter::encodedAddress(address));
        return;
    }
    // The same page again: the pages ahead stay.
    const LinkRouter::Request again = m_router->shownOnItsWay()
        ? m_router->shown()
        : LinkRouter::Request { 0, address, LinkRouter::Origin::History, false };
    m_router->beginRequest(LinkRouter::encodedAddress(address), again.origin, again.clearsForward);
    if (decideTypeCurrentView() == ViewTypeAdvanced)
        m_router->loadingReqestedUrl(LinkRouter::encodedAddress(address));
    else
        m_router->searchLinksForDownloading(address);
}

void MainWindowController::buttonOfNavigationBarClicked(int segment)
{
    if (!Utility::checkNetworkConnection()) {
        refreshNavigationButtons();
        return;
    }
    setNavigationButtonsEnabled(false);
    const bool moved = segment == 0 ? m_history.relocateItemFromBackwardToForwardList()
                                    : m_history.relocateItemFromForwardToBackwardList();
    if (!moved) {
        refreshNavigationButtons();
        return;
    }
    showTopOfBackList();
}

void MainWindowController::actionOfNavigationBarMenu(bool backMenu, int index)
{
    if (!Utility::checkNetworkConnection()) {
        refreshNavigationButtons();
        return;
    }
    setNavigationButtonsEnabled(false);
    const bool moved = backMenu ? m_history.chooseBackItem(index) : m_history.chooseForwardItem(index);
    if (!moved) {
        refreshNavigationButtons();
        return;
    }
    showTopOfBackList();
}

void MainWindowController::buttonBackwardClicked()
{
    if (!Utility::checkNetworkConnection()) {
        refreshNavigationButtons();
        return;
    }
    showTopOfBackList();
}

void MainWindowController::buttonForwardClicked()
{
    buttonBackwardClicked();
}

void MainWindowController::showTopOfBackList()
{
    const std::optional<HistoryEntry> top = m_history.topOfBackList();
    if (!top) {
        m_router->leaveRequest();
        refreshNavigationButtons();
        return;
    }
    // A page of the history: the pages ahead stay.
    m_router->beginRequest(top->url, LinkRouter::Origin::History, false);
    setAddressFieldText(LinkRouter::displayedAddress(top->url));
    clearFirstResponder();
    m_router->lastEnteredUrl = addressFieldText();
    m_linkSearch->lastEnteredUrl = m_router->lastEnteredUrl;
    switch (top->viewType) {
    case ViewTypeAdvanced:
        // Recorded again when the web view reports it; the pages ahead stay.
        m_history.takeTopOfBackList();
        m_router->loadingReqestedUrl(top->url);
        break;
    case ViewTypeOneVideo:
        // Recorded again when the video is on screen; the pages ahead stay.
        m_history.takeTopOfBackList();
        progressIndicatorOfLoadingDoHidden(false);
        progressViewOfLoadingDoHidden(false);
        m_router->searchLinksForDownloading(top->url);
        break;
    default:
        buttonHomeClicked();
        return;
    }
    refreshNavigationButtons();
}

void MainWindowController::clearMenuForwardList()
{
    m_history.clearMenuForwardList();
    refreshNavigationButtons();
}

void MainWindowController::clearCurrentHistoryListHistory()
{
    m_history.clearCurrentHistoryListHistory();
    refreshNavigationButtons();
}

void MainWindowController::updateViewInterfaceWithItem(const std::shared_ptr<DownloadItem>& container)
{
    if (auto* view = qobject_cast<OneVideoViewController*>(m_currentView.data()))
        view->updateViewInterfaceWithItem(container);
}

void MainWindowController::updatingHistoryWithUrl(const QString& address, const QString& title, int fromView)
{
    // The router names the view it shows the page in; once on screen, that is the view that counts.
    const int onScreen = decideTypeCurrentView();
    m_history.updatingHistoryWithUrl(address, title, onScreen == ViewTypeStart ? fromView : onScreen);
    refreshNavigationButtons();
}

// ---------------------------------------------------------------- LinkRouterSearch

void MainWindowController::searchesAnswer(int mode)
{
    m_linkSearch->lastEnteredUrl = m_router->lastEnteredUrl;
    m_linkSearch->requestId = mode == ExtractionModeAdvanced ? m_router->shownRequest() : m_router->currentRequest();
}

void MainWindowController::searchLinksForDownloadingFromYoutube(const QString& address, int mode)
{
    searchesAnswer(mode);
    m_linkSearch->searchLinksForDownloadingFromYoutube(address, mode);
}

void MainWindowController::searchLinksForDownloadingFromVimeo(const QString& page, int mode)
{
    searchesAnswer(mode);
    m_linkSearch->searchLinksForDownloadingFromVimeo(page, mode);
}

void MainWindowController::searchLinksForDownloadingFromDailymotion(const QString& page, int mode)
{
    searchesAnswer(mode);
    m_linkSearch->searchLinksForDownloadingFromDailymotion(page, mode);
}

void MainWindowController::abandonSearches()
{
    m_linkSearch->abandonSearches();
}

// ---------------------------------------------------------------- actions

void MainWindowController::textfieldUrlInputAction()
{
    m_router->textfieldUrlInputAction();
    m_linkSearch->lastEnteredUrl = m_router->lastEnteredUrl;
}

void MainWindowController::controlTextDidChange()
{
    m_toolbar->setTypingAddress(true);
    setBookmarkButtonHidden(true);
}

void MainWindowController::openInAdvancedMode(const QString& address)
{
    // The single-video view's link: the page on screen (or the one named), loaded afresh in the web view.
    const QString page = LinkRouter::encodedAddress(address.isEmpty() ? m_router->addressOnScreen : address);
    if (page.isEmpty())
        return;
    progressIndicatorOfLoadingDoHidden(false);
    progressViewOfLoadingDoHidden(false);
    m_router->beginRequest(page, LinkRouter::Origin::Listed, true);
    m_router->loadingReqestedUrl(page);
}

void MainWindowController::buttonHomeClicked()
{
    // A request still on its way is abandoned: its answer must not take the window from the start view.
    LinkRouter::interruptProcessingOfPage(m_router->lastEnteredUrl);
    m_router->leaveRequest();
    // Only the start entry stays behind; the pages left can be reached again with Forward.
    m_history.moveAllButOldestToForward();
    clearFirstResponder();
    changeCurrentView(ViewTypeStart);
}

DownloadsPopover* MainWindowController::downloadsPopover()
{
    createDownloadsPopover();
    return m_popover;
}

DownloadsListViewController* MainWindowController::downloadsList()
{
    createDownloadsPopover();
    return m_downloadsList;
}

// The popover and its list are made when first opened: the window comes up without waiting for them.
void MainWindowController::createDownloadsPopover()
{
    if (m_popover)
        return;
    m_popover = new DownloadsPopover(m_window.get());
    DownloadsListViewController::Dependencies dependencies;
    dependencies.services = ApplicationServices::instance();
    dependencies.engine = m_engine.get();
    dependencies.linkRefresher = m_linkSearch.get();
    dependencies.lastEnteredUrl = [this] { return m_router->lastEnteredUrl; };
    m_downloadsList = new DownloadsListViewController(std::move(dependencies), m_popover);
    m_downloadsList->setDisplayed(false);
    m_popover->setContentWidget(m_downloadsList);
    connect(m_popover, &DownloadsPopover::popoverWillClose, this, &MainWindowController::popoverWillClose);
}

void MainWindowController::buttonToggleDownloadsListClicked(bool checked)
{
    createDownloadsPopover();
    if (checked) {
        m_downloadsList->setDisplayed(true);
        m_popover->showRelativeTo(m_toolbar->btnToggleDownloadsList);
    } else if (m_popover->isVisible())
        m_popover->hide();
}

void MainWindowController::popoverWillClose()
{
    if (m_downloadsList)
        m_downloadsList->setDisplayed(false);
    if (m_toolbar->btnToggleDownloadsList->isChecked())
        m_toolbar->btnToggleDownloadsList->setChecked(false);
}

} // namespace rw

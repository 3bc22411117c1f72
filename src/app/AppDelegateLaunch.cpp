#include "app/AppDelegate.h"

#include "app/MainMenu.h"

#include "engine/DownloadEngine.h"
#include "extraction/LinkSearchPorts.h"
#include "feedback/FRFeedbackReporter.h"
#include "fetchcore/FetchcoreHelper.h"
#include "model/DownloadFileName.h"
#include "model/DownloadItem.h"
#include "model/ListOfProcessedURLs.h"
#include "model/Localizer.h"
#include "model/RWUserDefaults.h"
#include "model/Utility.h"
#include "platform/Alerts.h"
#include "platform/CookieJar.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "stats/Tallyvane.h"
#include "window/MainWindowController.h"
#include "window/NavigationHistory.h"
#include "window/PreferencesWindowController.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QtDebug>

#include <algorithm>

namespace rw {

namespace {

const QString kMainWindowWillClose = QStringLiteral("MainWindowWillClose");
const QString kFirstSiteDomain = QStringLiteral("youtube.com");
const QString kLoginCookie = QStringLiteral("LOGIN_INFO");

bool isFirstSiteCookieDomain(QString domain)
{
    if (domain.startsWith(QLatin1Char('.')))
        domain.remove(0, 1);
    domain = domain.toLower();
    return domain == kFirstSiteDomain || domain.endsWith(QLatin1Char('.') + kFirstSiteDomain);
}

QString activeDownloadsMessage(quint64 active)
{
    return Localizer::localizedStringForKey(QStringLiteral("alertHaveActiveDownloadsMessage")).arg(active);
}

} // namespace

void AppDelegate::attachEngine(DownloadEngine* engine, ExpiredLinkRefresher* linkRefresher)
{
    m_engine = engine;
    m_linkRefresher = linkRefresher;
    // Clearing the list refreshes the toolbar's overall bar through the engine.
    if (engine) {
        const QPointer<DownloadEngine> guard(engine);
        incrementOfProgressAllDownloads = [guard] {
            if (guard)
                guard->incrementOfProgressAllDownloads();
        };
    } else {
        incrementOfProgressAllDownloads = nullptr;
    }
}

void AppDelegate::applicationWillFinishLaunching()
{
    processedPages = &ListOfProcessedURLs::sharedInstance();
    tasksExtractions.clear();
    configureStatisticsAtLaunch();

    downloadsList.clear();
    if (RWUserDefaults::store().contains(RWUserDefaults::kDownloadsListKey))
        resumingStateOfDownloads = createDownloadsListAfterLaunch();
    bookmarksList = RWUserDefaults::bookmarksList().value_or(QVariantList());
    recentlyVisitedList = RWUserDefaults::recentlyVisitedList().value_or(QVariantList());
    createFileOfJournaling();
}

bool AppDelegate::applicationDidFinishLaunching()
{
    provideMainWindowController();
    fetchingCookiesOfYoutube();
    if (createMenuRecentlyVisitedList)
        createMenuRecentlyVisitedList();

    if (!RWUserDefaults::noticeOfThirdPartyCopyright()) {
        const int answer = copyrightComplianceOfThirdParty();
        // A termination signal while the notice was open has already saved and quit.
        if (m_terminationSaved)
            return false;
        if (answer != Alerts::FirstButton) {
            qInfo("The compliance notice was declined; quitting before anything is restored");
            // Nothing was restored or changed: the stored list stays as it was for the next launch.
            m_terminationSaved = true;
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
            return false;
        }
        RWUserDefaults::setNoticeOfThirdPartyCopyright(true);
    }

    // A list still being read is restored when it arrives.
    if (downloadsListIsLoading())
        m_restoreWaitsForList = true;
    else
        restoreDownloadsAtLaunch();

    fetchingCookiesOfYoutube();
    registerOfNotifications();
    FetchcoreHelper::globalInitialization();
    if (reportIfCrash)
        reportIfCrash();
    m_didFinishLaunching = true;
    reportLaunchFinishedWhenReady();
    return true;
}

void AppDelegate::reportLaunchFinishedWhenReady()
{
    if (!m_didFinishLaunching || m_restoreWaitsForList || m_launchFinishedReported || m_terminationSaved)
        return;
    m_launchFinishedReported = true;
    if (launchFinished)
        launchFinished();
}

void AppDelegate::restoreDownloadsAtLaunch()
{
    // Without a network the waiting downloads cannot resume: they are suspended, and every other step of
    // the launch still runs.
    if (resumingStateOfDownloads && !Utility::checkNetworkConnection()) {
        qInfo("Restore of the downloads: suspending, no network connection");
        restoreStateOfDownloadsAfterLaunch(false);
    } else if (resumingStateOfDownloads) {
        bool resume = true;
        if (RWUserDefaults::optionDontAskAgainForKey(RWUserDefaults::kRememberChoiceForRestoringDownloadsKey)) {
            // The answer given with the box ticked, Yes or No; a choice remembered before answers were kept
            // stood for Yes.
            resume = RWUserDefaults::rememberedAnswerForRestoringDownloads().value_or(true);
            qInfo("Restore of the downloads: %s, as remembered", resume ? "resuming" : "suspending");
        } else {
            const int answer = showAlertConfirmation(activeDownloadsMessage(currentlyNumberOfActive()),
                Localizer::localizedStringForKey(QStringLiteral("alertRestoreActiveDownloadsInfo")),
                Localizer::localizedStringForKey(QStringLiteral("buttonRememberChoice")),
                RWUserDefaults::kRememberChoiceForRestoringDownloadsKey);
            // A termination signal while the question was open has already saved and quit.
            if (m_terminationSaved)
                return;
            resume = answer == Alerts::FirstButton;
            RWUserDefaults::setRememberedAnswerForRestoringDownloads(
                RWUserDefaults::optionDontAskAgainForKey(RWUserDefaults::kRememberChoiceForRestoringDownloadsKey)
                    ? std::optional<bool>(resume)
                    : std::nullopt);
            qInfo("Restore of the downloads: %s, as answered", resume ? "resuming" : "suspending");
        }
        restoreStateOfDownloadsAfterLaunch(resume);
    } else {
        restoreStateOfDownloadsAfterLaunch(false);
        // Nothing was running, so nothing was asked: what was queued starts as after a restore. Without a network
        // it keeps waiting (no alert: nothing was asked for). The network is only asked about when something waits.
        const bool somethingQueued = std::any_of(downloadsList.cbegin(), downloadsList.cend(), [](const auto& item) {
            const int state = item->currentState.load();
            return state == DownloadItemStateQueued || state == DownloadItemStateQueuedForResume;
        });
        if (somethingQueued && Utility::networkIsAvailable())
            startQueuedDownloadsAtLaunch();
    }
    m_recordsToRestore.reset();
}

void AppDelegate::provideMainWindowController()
{
    if (mainWindowController || !createsMainWindow)
        return;
    // A child of the delegate: it lives as long as the process unless its window goes first.
    auto* controller = new MainWindowController(this);
    mainWindowController = controller;
    // Closing the window is a quit request: there is no dock to bring a window-less application back.
    connect(controller, &MainWindowController::closeRequested, this, &AppDelegate::requestQuit);
    attachEngine(&controller->engine(), &controller->linkSearch());
    // The window's history and bookmarks work on the application's lists; the first view already shows them.
    controller->bookmarks().useList(&bookmarksList);
    NavigationHistory& history = controller->history();
    history.useRecentlyVisitedList(&recentlyVisitedList);
    history.storeRecentlyVisited = [](const QVariantList& list) { RWUserDefaults::setRecentlyVisitedList(list); };
    history.recentlyVisitedChanged = [this] {
        if (createMenuRecentlyVisitedList)
            createMenuRecentlyVisitedList();
    };
    mainMenu = new MainMenu(*this, *controller, controller);
    // The preferences window belongs to the main window (it goes with it) and is made on first use.
    mainMenu->showPreferences = [this, controller] {
        if (!preferencesWindow)
            preferencesWindow = new PreferencesWindowController(controller->window());
        preferencesWindow->showWindow();
    };
    mainMenu->sendFeedback = [] { FRFeedbackReporter::sharedReporter().reportFeedback(); };
    connect(controller, &QObject::destroyed, this, [this] { preferencesWindow = nullptr; });
    controller->customizeAppearance();
    QMainWindow* window = controller->window();
    window->show();
    window->raise();
    window->activateWindow();
}

QString AppDelegate::videoSiteCookieString(const QList<QNetworkCookie>& cookies)
{
    QString text;
    for (const QNetworkCookie& cookie : cookies) {
        if (!isFirstSiteCookieDomain(cookie.domain()))
            continue;
        text += QStringLiteral("%1=%2;").arg(QString::fromUtf8(cookie.name()), QString::fromUtf8(cookie.value()));
    }
    return text.contains(kLoginCookie) ? text : QString();
}

void AppDelegate::fetchingCookiesOfYoutube()
{
    cookies.clear();
    cookies = videoSiteCookieString(CookieJar::shared()->cookies());
}

int AppDelegate::copyrightComplianceOfThirdParty()
{
    Alerts::Request request;
    request.style = Alerts::Informational;
    request.message = Localizer::localizedStringForKey(QStringLiteral("alertCopyrightComplianceMessage"));
    request.informativeText = Localizer::localizedStringForKey(QStringLiteral("alertCopyrightComplianceInfo"));
    request.buttons = { Localizer::localizedStringForKey(QStringLiteral("btnTitleAgree")),
        Localizer::localizedStringForKey(QStringLiteral("btnTitleDecline")) };
    return Alerts::instance().run(request).button;
}

void AppDelegate::changeStateFromActiveToSupspend()
{
    const QList<DownloadItemPtr> records = recordsToRestore();
    for (qsizetype i = records.size() - 1; i >= 0; --i) {
        const DownloadItemPtr& item = records.at(i);
        if (!item)
            continue;
        const int state = item->currentState;
        if (state == DownloadItemStateDownloading) {
            // Its counts are the last autosave's; the row must show what is on disk.
            DownloadEngine::countBytesOnDisk(*item);
            item->currentState = DownloadItemStateSuspended;
        } else if (state == DownloadItemStateConvertingVideo || state == DownloadItemStateConvertingAudio) {
            item->currentState = DownloadItemStateConversionInterrupted;
        }
    }
}

void AppDelegate::restoreStateOfDownloadsAfterLaunch(bool resume)
{
    if (!resume || !m_engine) {
        if (resume)
            qWarning("No download engine to restore the downloads into; they stay suspended");
        changeStateFromActiveToSupspend();
        return;
    }
    QList<qsizetype> expired;
    // Oldest first: the list is newest first. Records are taken first, since a resume may move them.
    const QList<DownloadItemPtr> records = recordsToRestore();
    for (qsizetype i = records.size() - 1; i >= 0; --i) {
        const DownloadItemPtr& item = records.at(i);
        if (!item || item->currentState == DownloadItemStateCompleted)
            continue;
        const int state = item->currentState;
        // Only a package the record made is gone on from, wherever the user put it; a stored path may name
        // anything.
        const bool ownPackage = item->ownsPackage();
        if (!ownPackage && state != DownloadItemStateQueued && state != DownloadItemStateQueuedForResume) {
            // What is true of the folder it names: there but not its own (the question on Resume says the same),
            // or not there.
            const QString package = item->pathToPackageOfDownload;
            const QFileInfo folder(package);
            const QString why = package.isEmpty() ? QStringLiteral("it names no package")
                : folder.exists() || folder.isSymLink()
                ? QStringLiteral("the folder %1 is no package of its own").arg(package)
                : QStringLiteral("its package %1 is gone").arg(package);
            qInfo().noquote()
                << QStringLiteral("Restore of %1: %2; it waits suspended").arg(shownFileNameOfItem(*item), why);
            // A package that vanished, or one the record did not make, leaves nothing to resume or convert:
            // whatever the record was doing, it is suspended, so the only offer left is to download it again.
            item->currentState = DownloadItemStateSuspended;
            continue;
        }
        item->currentDownloadSession = true;
        if (state == DownloadItemStateConvertingVideo || state == DownloadItemStateConvertingAudio) {
            qInfo().noquote()
                << QStringLiteral("Restore of %1: the conversion runs again").arg(shownFileNameOfItem(*item));
            m_engine->resumeConvertingForItem(item);
        } else if (state == DownloadItemStateDownloading) {
            // Killed while it ran, it was stored with the counts of the last autosave: the resume, the row and
            // this log line go by the bytes on disk.
            DownloadEngine::countBytesOnDisk(*item);
            const bool addressExpired = item->youtubeDirectLinkVideo() && item->youtubeLinkExpiryDate();
            qInfo().noquote() << QStringLiteral("Restore of %1: resuming%2")
                                     .arg(shownFileNameOfItem(*item),
                                         addressExpired
                                             ? QStringLiteral(" once its expired address is refreshed")
                                             : QStringLiteral(" from byte %1").arg(item->partReceivedBytes.load()));
            if (addressExpired)
                expired.append(downloadsList.indexOf(item));
            else
                m_engine->resumeDownloadForItem(item);
        }
    }
    m_engine->incrementOfProgressAllDownloads();
    expired.removeAll(-1);
    if (!expired.isEmpty() && m_linkRefresher)
        m_linkRefresher->startUpdatingSetOfYoutubeLinks(expired);
    startQueuedDownloadsAtLaunch();
}

void AppDelegate::startQueuedDownloadsAtLaunch()
{
    // What was queued (2, 7) takes the slots left, oldest first, instead of waiting for the user or for another
    // download to end.
    if (m_engine)
        m_engine->startDownloadOfNextItem();
}

void AppDelegate::registerOfNotifications()
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.removeObserver(this, kMainWindowWillClose);
    center.addObserver(this, kMainWindowWillClose, nullptr, [this](const Notification&) { mainWindowWasClosed(); });
}

void AppDelegate::mainWindowWasClosed()
{
    mainWindowController = nullptr;
}

bool AppDelegate::applicationShouldTerminate()
{
    if (m_terminationSaved)
        return true;
    // Quitting while the stored list is still being read: the list is waited for but not restored, so it is
    // stored as it was read and the next launch decides about it again.
    const bool restorePending = m_restoreWaitsForList;
    m_restoreWaitsForList = false;
    ensureDownloadsListLoaded();
    if (restorePending)
        m_notRestored = recordsToRestore();
    // The question counts the stored downloads that run, not the ones still waiting for their restore.
    const quint64 active = numberOfActiveNotCounting(m_notRestored);
    if (active > 0) {
        // The question offers no "remember" box: an answer stored for it would never be read.
        const int answer = showAlertConfirmation(activeDownloadsMessage(active),
            Localizer::localizedStringForKey(QStringLiteral("alertTerminateActiveDownloadsInfo")));
        if (answer == Alerts::SecondButton) {
            // Staying after all: the launch's restore runs now.
            if (restorePending && !m_terminationSaved) {
                m_notRestored.clear();
                restoreDownloadsAtLaunch();
                reportLaunchFinishedWhenReady();
            }
            return false;
        }
    }

    saveBeforeTermination();
    return true;
}

quint64 AppDelegate::numberOfActiveNotCounting(const QList<DownloadItemPtr>& idle) const
{
    quint64 count = 0;
    for (const DownloadItemPtr& item : downloadsList) {
        if (item && isActiveDownloadState(item->currentState) && !idle.contains(item))
            ++count;
    }
    return count;
}

void AppDelegate::saveBeforeTermination()
{
    if (m_terminationSaved)
        return;
    m_terminationSaved = true;
    qInfo("Quitting: %lld downloads active, the list is stored", static_cast<long long>(currentlyNumberOfActive()));
    if (mainWindowController)
        mainWindowController->prepareForQuit();
    if (stopListeningForUrlEvents)
        stopListeningForUrlEvents();
    serializeDownloadsListInUserDefaults();
    RWUserDefaults::setBookmarksList(
        bookmarksList.isEmpty() ? std::nullopt : std::optional<QVariantList>(bookmarksList));
    RWUserDefaults::store().synchronize();
    FetchcoreHelper::globalCleaning();
}

void AppDelegate::requestQuit()
{
    if (!applicationShouldTerminate())
        return;
    QCoreApplication::quit();
}

void AppDelegate::requestQuitWithoutQuestion()
{
    qInfo("Quitting without a question");
    // A list still being read is stored as read, with nothing restored (the saves come before it arrives).
    saveBeforeTermination();
    // exit(), not quit(): quit() does nothing before the main loop runs, and a launch alert's modal loop may be
    // the one running now. exit() leaves every loop; the program then skips its main loop (isTerminating()).
    QCoreApplication::exit(0);
}

} // namespace rw

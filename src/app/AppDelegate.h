#pragma once

#include "app/SizeFormatter.h"
#include "app/UserNotifier.h"
#include "model/ApplicationServices.h"
#include "model/DownloadItem.h"
#include "model/DownloadsList.h"

#include <QHash>
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace rw {

class DownloadEngine;
class DownloadRootItem;
class DownloadsListAutosave;
class ExpiredLinkRefresher;
class ListOfProcessedURLs;
class MainMenu;
class MainWindowController;
class PreferencesWindowController;

// The state the whole process shares (the downloads list, the processed pages, bookmarks and history, the
// site cookie string, the converter children) and the services built on it: counting records by state,
// persisting and clearing the downloads list, stopping transfers and converter children, the converter
// journal, notices for finished downloads, the standard alerts and size texts. Main thread, except where a
// method says otherwise. Creates no window, so tests can build it on its own.
class AppDelegate : public QObject, public ApplicationServices
{
    Q_OBJECT

public:
    static inline const QString kEnforcedLinkExpirationKey = QStringLiteral("enforced_link_expiration");
    static inline const QString kNoticeTextKey = QStringLiteral("noticeText");
    static inline const QString kNoticePathKey = QStringLiteral("pathToSavedFile");
    static constexpr qint64 kJournalSizeLimit = 102400;
    static constexpr quint64 kEnforcedExpirationShift = 25200; // seven hours

    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    // The delegate of this process; null before it is built and after it is gone.
    static AppDelegate* instance();

    // --- state ---
    MainWindowController* mainWindowController = nullptr;
    QPointer<MainMenu> mainMenu; // the window's menu bar, built with the window
    PreferencesWindowController* preferencesWindow = nullptr;
    ListOfProcessedURLs* processedPages = nullptr;
    DownloadsList downloadsList; // newest first
    QVariantList bookmarksList; // of QVariantMap
    QVariantList recentlyVisitedList; // of QVariantMap
    QString cookies; // the first site's session: never logged, shown or written to plain files
    QString pathToLogFile;
    // Running converter children; their owner is the converter, the list only finds them by process id.
    QList<QPointer<QProcess>> tasksExtractions;
    SizeFormatter sizeFormater;
    QString bookmarkUrl;
    bool resumingStateOfDownloads = false;

    // Set by the engine: refreshes the overall progress display after the list was emptied.
    std::function<void()> incrementOfProgressAllDownloads;

    // --- launch and quit (AppDelegateLaunch.cpp) ---
    // The engine and the link search that launch restores into and quit stops. The main window provides
    // them when it is created; a headless run (tests) attaches its own and sets createsMainWindow to false.
    void attachEngine(DownloadEngine* engine, ExpiredLinkRefresher* linkRefresher);
    bool createsMainWindow = true;
    // The lists, statistics and journal, before any window exists.
    void applicationWillFinishLaunching();
    // The window, the cookie string, the compliance notice, the restore decision and the services. Returns
    // false when the user declined the compliance notice: nothing was restored and the application quits.
    bool applicationDidFinishLaunching();
    void provideMainWindowController();
    // `cookies` from the shared cookie jar: the first site's cookies as "name=value;" pairs, kept only when
    // they hold a login.
    void fetchingCookiesOfYoutube();
    static QString videoSiteCookieString(const QList<QNetworkCookie>& cookies);
    int copyrightComplianceOfThirdParty();
    void restoreStateOfDownloadsAfterLaunch(bool resume);
    void changeStateFromActiveToSupspend();
    void startQueuedDownloadsAtLaunch();
    void registerOfNotifications();
    void mainWindowWasClosed();
    // The quit question and the saves: true when the application may end now. Safe to call twice: the
    // saves run once.
    bool applicationShouldTerminate();
    // The saves of quitting, without the question: the downloads list with its transfers stopped, the
    // bookmarks, the link library's clean-up. Runs once, however often it is called.
    void saveBeforeTermination();
    // Quit, window close and session end all come here: asks, saves and leaves the event loop.
    void requestQuit();
    // The same quit without the question, for a termination signal: nobody may be there to answer.
    void requestQuitWithoutQuestion();
    // True once the quit's saves have run, or launch has ended in a quit: the main loop has nothing left to do.
    bool isTerminating() const { return m_terminationSaved; }
    // Called once launch is over: the window is up, the notice and the restore question answered (a restore
    // waiting for the stored list counts as part of launch). Not called when the launch ended in a quit.
    std::function<void()> launchFinished;
    // Set by the layers above: the History menu, the URL-event listener to stop at quit, the crash check.
    std::function<void()> createMenuRecentlyVisitedList;
    std::function<void()> stopListeningForUrlEvents;
    std::function<void()> reportIfCrash;

    // --- menus and opened packages (AppDelegateMenus.cpp) ---
    // Every suspended (5) or failed (10) download resumes while fewer than five run, else waits to resume (7).
    void menuStartDownloads();
    // Opened download folders: each one ending in ".rw" resumes the suspended record whose package it is
    // (compared as canonical paths); one that belongs to none is said so in an alert. Other paths are ignored.
    void doOpenFiles(const QStringList& paths);
    // Asks, then empties the recently visited pages, their store and the window's history.
    void menuClearHistory();
    // A page of the History menu ({"url", "title", "viewType"}): shown again in the view it was seen in.
    void recentlyVisitedUrlClicked(const QVariantMap& entry);
    qsizetype numberOfResumable() const; // states 5, 10

    // --- counting ---
    quint64 currentlyNumberOfActive() const override; // states 1, 3, 4
    quint64 currentlyNumberOfSuspended() const; // states 5, 6
    bool haveSavedItems() const; // state 9
    bool haveItemsQueuedOrSuspended() const; // states 2, 7, 5

    // --- persistence ---
    // Appends the stored records to downloadsList; true when one of them was downloading or converting.
    bool createDownloadsListAfterLaunch();
    // The stored records read on a worker while the window comes up, so a long list never delays it. The
    // program sets this; without it (tests) the launch reads the list before it returns.
    bool loadsDownloadsListInBackground = false;
    // Waits for a list still being read and adds it behind the records made meanwhile (they are newer). Every
    // change of the stored list calls this first, so the stored records are never written over.
    void ensureDownloadsListLoaded();
    bool downloadsListIsLoading() const { return m_storedList.valid(); }
    void updateDownloadsListInUserDefaults() override;
    void appendSavedItemInUserDefaults(const DownloadItemPtr& item) override;
    // At quit: stops every transfer and child, and stores the whole list with resumable byte counts.
    void serializeDownloadsListInUserDefaults();
    void enforcedExpirationForItem(const DownloadItemPtr& item);

    // --- clearing ---
    enum class ClearAction { ClearAll, Cancel, ClearSaved, ClearQueued };
    // The buttons of the clear dialog for the current list, in the order they are shown.
    QList<ClearAction> clearDialogActions() const;
    int showAlertChoosingOnClearingOfDownloads();
    void clearAllDownloads();
    void clearSavedDownloads();
    void clearQueuedDownloads();
    void clickedCancelButton() { }

    // --- stopping ---
    void cancelOfConnectionAndSavingForItem(const DownloadItemPtr& item) override;
    void terminateTaskForDownloadItem(const DownloadItemPtr& item) override;
    // Cancels the page's link work on a background thread, then resets its state and reloads the outline.
    void interruptOfProcessingPlaylistOrLinkForRoot(const std::shared_ptr<DownloadRootItem>& page) override;

    // --- converter journal ---
    void createFileOfJournaling();

    // --- notices ---
    // info: "noticeText" and "pathToSavedFile".
    void deliverNoticeWithInfo(const QVariantMap& info) override;
    bool shouldPresentNotification() const { return true; }
    // The user acted on notice id; "default" is a click on its contents.
    void didActivateNotification(quint32 id, const QString& actionKey);
    // Replaces the desktop notifier (tests install a recorder); null returns to the D-Bus one on next use.
    void setUserNotifier(std::shared_ptr<UserNotifier> notifier);

    // --- alerts (codes: 1000 first button, 1001 second) ---
    int showAlertConfirmation(const QString& message, const QString& info, const QString& suppressionTitle,
        const QString& suppressionKey) override;
    int showAlertConfirmation(const QString& message, const QString& info) override;
    void showAlertAboutError(const QString& message, const QString& info) override;

    // --- size text ---
    QString stringFromSize(qint64 bytes) const override;

    // --- the same state for the layers below the application ---
    DownloadsList& downloads() override { return downloadsList; }
    QString cookieString() const override { return cookies; }
    void setCookies(const QString& value) override { cookies = value; }
    QString journalPath() const override { return pathToLogFile; }
    void registerConverterTask(QProcess* process) override;
    void unregisterConverterTask(QProcess* process) override;

private:
    struct StoredRecords
    {
        QList<DownloadItemPtr> items;
        QList<QVariantMap> storedForms; // each item's record as it was read, already in stored form
        bool resuming = false; // one of them was downloading or converting
    };
    // The records of the stored list, built on any thread.
    static StoredRecords readStoredDownloadsList();
    // The restore question and the resumption of what was running at the last quit.
    void restoreDownloadsAtLaunch();
    std::future<StoredRecords> m_storedList; // being read on a worker; invalid once merged
    bool m_restoreWaitsForList = false;
    bool m_didFinishLaunching = false;
    bool m_launchFinishedReported = false;
    void reportLaunchFinishedWhenReady();
    // Records read from the store that quitting kept from being restored: they run nowhere, so the quit
    // question does not count them.
    QList<DownloadItemPtr> m_notRestored;
    quint64 numberOfActiveNotCounting(const QList<DownloadItemPtr>& idle) const;
    // The records read from the store, when records made during the reading sit beside them: only these are
    // restored. Unset, the restore goes over the whole list.
    std::optional<QList<DownloadItemPtr>> m_recordsToRestore;
    QList<DownloadItemPtr> recordsToRestore() const { return m_recordsToRestore.value_or(downloadsList); }
    void resumeOrQueueForResume(const DownloadItemPtr& item);
    UserNotifier& userNotifier();
    DownloadEngine* m_engine = nullptr;
    ExpiredLinkRefresher* m_linkRefresher = nullptr;
    bool m_terminationSaved = false;
    void forgetNotice(quint32 id);

    std::shared_ptr<UserNotifier> m_notifier;
    QHash<quint32, QString> m_noticePaths; // notice id -> file to reveal
    std::unique_ptr<DownloadsListAutosave> m_autosave;
};

} // namespace rw

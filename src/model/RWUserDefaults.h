#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace rw {

class UserDefaults;

// The one place that knows the keys of the preferences store. Every operation is static and goes to the
// store chosen by useStore() (the standard store unless a test substitutes its own). The registered
// defaults ("BookmarksStandard", "PathToDownloadsFolder", "SendStatistics") are installed into a store the
// first time it is used and are never written to its file. Main thread.
class RWUserDefaults
{
public:
    // --- top-level keys ---
    static inline const QString kCopyrightComplianceOfThirdPartyKey = QStringLiteral("CopyrightComplianceOfThirdParty");
    static inline const QString kWelcomeScreenWasShownKey = QStringLiteral("WelcomeScreenWasShown");
    static inline const QString kCurrentUserPreferencesKey = QStringLiteral("CurrentUserPreferences");
    static inline const QString kSendStatisticsKey = QStringLiteral("SendStatistics");
    static inline const QString kPathToDownloadsFolderKey = QStringLiteral("PathToDownloadsFolder");
    static inline const QString kDownloadsListKey = QStringLiteral("DownloadsList");
    static inline const QString kRecentlyVisitedListKey = QStringLiteral("RecentlyVisitedList");
    static inline const QString kBookmarksListKey = QStringLiteral("BookmarksList");
    static inline const QString kBookmarksStandardKey = QStringLiteral("BookmarksStandard");
    static inline const QString kSplitViewDividerPositionKey = QStringLiteral("SplitViewDividerPosition");
    static inline const QString kSubtitlesFormatKey = QStringLiteral("SubtitlesFormat");
    static inline const QString kDontAskAgainChooseDownloadFormatKey
        = QStringLiteral("DontAskAgainChooseDownloadFormat");
    static inline const QString kRememberChoiceForRestoringDownloadsKey
        = QStringLiteral("RememberChoiceForRestoringDownloads");
    static inline const QString kRememberedAnswerForRestoringDownloadsKey
        = QStringLiteral("RememberedAnswerForRestoringDownloads");

    // --- keys inside the "CurrentUserPreferences" dictionary ---
    // "PathToDownloadsFolder" inside the dictionary is kPathToDownloadsFolderKey.
    static inline const QString kAskWhereSaveFileKey = QStringLiteral("AskWhereSaveFile");
    static inline const QString kPluginsEnabledKey = QStringLiteral("PluginsEnabled");
    static inline const QString kBlockPopupWindowKey = QStringLiteral("BlockPopupWindow");
    static inline const QString kDownloadSubtitlesIfAvialableKey = QStringLiteral("DownloadSubtitlesIfAvialable");
    static inline const QString kDownloadAutomaticSubtitlesAlsoKey = QStringLiteral("DownloadAutomaticSubtitlesAlso");

    // Tests point the facade at a store on a temporary file; nullptr returns to UserDefaults::standard().
    // The store must outlive its use here.
    static void useStore(UserDefaults* store);
    static UserDefaults& store(); // the current store, with the registered defaults installed

    // The registered defaults, as installed into every store.
    static QVariantMap registeredDefaults();

    static bool noticeOfThirdPartyCopyright();
    static void setNoticeOfThirdPartyCopyright(bool agreed);

    static bool welcomeScreenWasShown();
    static void setWelcomeScreenWasShown(bool shown);

    // Nothing until the preferences window has stored the dictionary once.
    static std::optional<QVariantMap> currentUserPreferences();
    static void setCurrentUserPreferences(const std::optional<QVariantMap>& preferences); // nullopt removes

    static bool allowsSendStatistics();
    static void setAllowsSendStatistics(bool allowed);

    // Readers of the "CurrentUserPreferences" dictionary: false when it or the key inside is missing. Pop-ups are
    // blocked until the user stores otherwise: the preferences window shows the box ticked from the start, so that
    // is what holds before it was first closed.
    static bool blockPopUps();
    static bool pluginsEnabled();
    static bool downloadSubtitles();
    static bool downloadAutomaticSubtitles();
    static bool askWhereSaveFile();

    // The folder of "CurrentUserPreferences" whenever that dictionary exists, else the registered default.
    static QString pathToDownloadsFolder();

    // Persisted lists: nothing when absent; storing nothing (std::nullopt) removes the key. An empty list
    // is stored as an empty list, so "absent" and "empty" stay distinguishable for callers that care.
    static std::optional<QVariantList> downloadsList();
    static void setDownloadsList(const std::optional<QVariantList>& list);
    static std::optional<QVariantList> recentlyVisitedList();
    static void setRecentlyVisitedList(const std::optional<QVariantList>& list);
    static std::optional<QVariantList> bookmarksList();
    static void setBookmarksList(const std::optional<QVariantList>& list);

    static QVariantMap bookmarksStandard();

    static float dividerPosition(); // 0 when absent
    static void setDividerPosition(float position);

    static QString youtubeSubtitlesFormat(); // empty when absent
    static void setYoutubeSubtitleFormat(const QString& format);

    // "Don't ask again" answers under a key the caller chooses.
    static bool optionDontAskAgainForKey(const QString& key);
    static void setOptionDontAskAgain(bool dontAsk, const QString& key);

    // The answer to the restore question given with "Remember my choice" ticked; nothing when none was kept.
    static std::optional<bool> rememberedAnswerForRestoringDownloads();
    static void setRememberedAnswerForRestoringDownloads(std::optional<bool> resume);

    // Brings back every question the user asked not to see again: the one before a large webm download and the
    // restore question at launch.
    static void resetCheckboxesAllOptions();
};

} // namespace rw

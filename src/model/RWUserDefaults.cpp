/*
 * Routes every preference read and write to one store and installs the registered defaults into it
 * lazily: store() compares the current store with the one that last received them and registers
 * them on first use or after useStore() switched stores. Lists and the user preferences dictionary
 * are checked for type, so a value of the wrong kind reads as nothing, and their setters either
 * write or remove the key. Readers of the preferences dictionary return a caller-given value until
 * the dictionary first exists. The downloads folder prefers the dictionary's absolute path over
 * the registered default.
 */
#include "model/RWUserDefaults.h"

#include "platform/Paths.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QMetaType>

namespace rw {

namespace {

// The process-wide choice of store and the store that already holds the defaults; both start null,
// so the first store() call uses the standard store and registers into it.
struct FacadeState
{
    UserDefaults* substitute = nullptr;
    UserDefaults* installedInto = nullptr; // the store that already has the registered defaults
};

// A function-local static, built on its first call and shared by every function of the facade.
FacadeState& facadeState()
{
    static FacadeState state;
    return state;
}

bool isListValue(const QVariant& value)
{
    // A generic list and a string list both count, since either converts with toList().
    const int type = value.typeId();
    return type == QMetaType::QVariantList || type == QMetaType::QStringList;
}

// A value of the wrong type (a hand-edited or older file) reads as absent rather than as a converted guess.
std::optional<QVariantList> listOrNothing(const QString& key)
{
    if (!RWUserDefaults::store().contains(key))
        return std::nullopt;
    const QVariant value = RWUserDefaults::store().value(key);
    if (!isListValue(value))
        return std::nullopt;
    return value.toList();
}

void storeListOrRemove(const QString& key, const std::optional<QVariantList>& list)
{
    if (list)
        RWUserDefaults::store().setValue(key, *list);
    else
        RWUserDefaults::store().remove(key);
}

// Reads one flag of the preferences dictionary: beforeFirstStored while the dictionary was never
// stored; once it exists, a missing or non-boolean key reads false through toBool(). For example,
// blockPopUps() gives true before the first save and false after a save whose dictionary lacks the
// key.
bool userPreference(const QString& key, bool beforeFirstStored = false)
{
    const std::optional<QVariantMap> preferences = RWUserDefaults::currentUserPreferences();
    if (!preferences)
        return beforeFirstStored;
    return preferences->value(key).toBool();
}

} // namespace

void RWUserDefaults::useStore(UserDefaults* store)
{
    // A new store may sit at the address of a destroyed one, so the defaults are installed again.
    facadeState().substitute = store;
    // Clearing this forces the next store() call to register the defaults into the new store.
    facadeState().installedInto = nullptr;
}

UserDefaults& RWUserDefaults::store()
{
    FacadeState& state = facadeState();
    UserDefaults& current = state.substitute ? *state.substitute : UserDefaults::standard();
    // Compared by address. Registration happens before the caller's own read, so even the first
    // read of a fresh store already sees the defaults.
    if (state.installedInto != &current) {
        current.registerDefaults(registeredDefaults());
        state.installedInto = &current;
    }
    return current;
}

QVariantMap RWUserDefaults::registeredDefaults()
{
    // Each entry maps a shown name to its start address; bookmarksStandard() returns this map
    // unless the store holds another value under the key.
    const QVariantMap bookmarks {
        { QStringLiteral("Youtube"), QStringLiteral("https://www.youtube.com/") },
        { QStringLiteral("Vimeo"), QStringLiteral("https://vimeo.com/") },
        { QStringLiteral("Dailymotion"), QStringLiteral("http://www.dailymotion.com/") },
    };
    // The downloads folder default is asked of Paths at every call, so it follows whatever that
    // function returns rather than a fixed string.
    return {
        { kBookmarksStandardKey, bookmarks },
        { kPathToDownloadsFolderKey, Paths::defaultDownloadsFolder() },
        { kSendStatisticsKey, true },
    };
}

bool RWUserDefaults::noticeOfThirdPartyCopyright()
{
    return store().boolValue(kCopyrightComplianceOfThirdPartyKey);
}

void RWUserDefaults::setNoticeOfThirdPartyCopyright(bool agreed)
{
    store().setValue(kCopyrightComplianceOfThirdPartyKey, agreed);
}

bool RWUserDefaults::welcomeScreenWasShown()
{
    return store().boolValue(kWelcomeScreenWasShownKey);
}

void RWUserDefaults::setWelcomeScreenWasShown(bool shown)
{
    store().setValue(kWelcomeScreenWasShownKey, shown);
}

std::optional<QVariantMap> RWUserDefaults::currentUserPreferences()
{
    if (!store().contains(kCurrentUserPreferencesKey))
        return std::nullopt;
    const QVariant value = store().value(kCurrentUserPreferencesKey);
    // Only a real map counts: a hand-edited scalar or list under the key reads as never stored, so
    // the preference readers fall back to their defaults.
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value.toMap();
}

void RWUserDefaults::setCurrentUserPreferences(const std::optional<QVariantMap>& preferences)
{
    if (preferences)
        store().setValue(kCurrentUserPreferencesKey, *preferences);
    else
        store().remove(kCurrentUserPreferencesKey);
}

bool RWUserDefaults::allowsSendStatistics()
{
    return store().boolValue(kSendStatisticsKey);
}

void RWUserDefaults::setAllowsSendStatistics(bool allowed)
{
    store().setValue(kSendStatisticsKey, allowed);
}

bool RWUserDefaults::blockPopUps()
{
    // True until the dictionary is first stored, false afterwards unless the user kept the box
    // ticked.
    return userPreference(kBlockPopupWindowKey, true);
}

bool RWUserDefaults::pluginsEnabled()
{
    return userPreference(kPluginsEnabledKey);
}

bool RWUserDefaults::downloadSubtitles()
{
    return userPreference(kDownloadSubtitlesIfAvialableKey);
}

bool RWUserDefaults::downloadAutomaticSubtitles()
{
    return userPreference(kDownloadAutomaticSubtitlesAlsoKey);
}

bool RWUserDefaults::askWhereSaveFile()
{
    return userPreference(kAskWhereSaveFileKey);
}

QString RWUserDefaults::pathToDownloadsFolder()
{
    // Once the preferences window has stored its dictionary, the user's choice wins; a dictionary without
    // a folder falls back to the registered default rather than giving downloads no folder at all. So does a
    // value that is no absolute folder (a hand-edited file): it would resolve against the working folder. A
    // hand-edited "~" is the home folder here, so that no caller ever sees it.
    if (const std::optional<QVariantMap> preferences = currentUserPreferences()) {
        const QVariant chosen = preferences->value(kPathToDownloadsFolderKey);
        // A non-string value gives an empty folder, which fails isAbsolutePath() and falls through
        // to the default; "~/Movies" becomes the home folder followed by "/Movies".
        QString folder = chosen.typeId() == QMetaType::QString ? chosen.toString() : QString();
        if (folder == QLatin1String("~") || folder.startsWith(QLatin1String("~/")))
            folder = QDir::homePath() + folder.mid(1);
        if (QDir::isAbsolutePath(folder))
            return folder;
    }
    // The top-level key, which holds the registered default unless something stored a value there.
    return store().stringValue(kPathToDownloadsFolderKey);
}

std::optional<QVariantList> RWUserDefaults::downloadsList()
{
    return listOrNothing(kDownloadsListKey);
}

void RWUserDefaults::setDownloadsList(const std::optional<QVariantList>& list)
{
    storeListOrRemove(kDownloadsListKey, list);
}

std::optional<QVariantList> RWUserDefaults::recentlyVisitedList()
{
    return listOrNothing(kRecentlyVisitedListKey);
}

void RWUserDefaults::setRecentlyVisitedList(const std::optional<QVariantList>& list)
{
    storeListOrRemove(kRecentlyVisitedListKey, list);
}

std::optional<QVariantList> RWUserDefaults::bookmarksList()
{
    return listOrNothing(kBookmarksListKey);
}

void RWUserDefaults::setBookmarksList(const std::optional<QVariantList>& list)
{
    storeListOrRemove(kBookmarksListKey, list);
}

QVariantMap RWUserDefaults::bookmarksStandard()
{
    return store().mapValue(kBookmarksStandardKey);
}

float RWUserDefaults::dividerPosition()
{
    // The store keeps doubles, so the position goes through double both ways.
    return static_cast<float>(store().doubleValue(kSplitViewDividerPositionKey));
}

void RWUserDefaults::setDividerPosition(float position)
{
    store().setValue(kSplitViewDividerPositionKey, static_cast<double>(position));
}

QString RWUserDefaults::youtubeSubtitlesFormat()
{
    return store().stringValue(kSubtitlesFormatKey);
}

void RWUserDefaults::setYoutubeSubtitleFormat(const QString& format)
{
    store().setValue(kSubtitlesFormatKey, format);
}

bool RWUserDefaults::optionDontAskAgainForKey(const QString& key)
{
    return store().boolValue(key);
}

void RWUserDefaults::setOptionDontAskAgain(bool dontAsk, const QString& key)
{
    store().setValue(key, dontAsk);
}

std::optional<bool> RWUserDefaults::rememberedAnswerForRestoringDownloads()
{
    if (!store().contains(kRememberedAnswerForRestoringDownloadsKey))
        return std::nullopt;
    // Checked with contains() first, because boolValue() alone cannot tell a stored false from an
    // absent key.
    return store().boolValue(kRememberedAnswerForRestoringDownloadsKey);
}

void RWUserDefaults::setRememberedAnswerForRestoringDownloads(std::optional<bool> resume)
{
    if (resume)
        store().setValue(kRememberedAnswerForRestoringDownloadsKey, *resume);
    else
        store().remove(kRememberedAnswerForRestoringDownloadsKey);
}

void RWUserDefaults::resetCheckboxesAllOptions()
{
    // Unticks both "don't ask again" boxes and drops the kept answer, so
    // rememberedAnswerForRestoringDownloads() gives nothing and the restore question is asked
    // again.
    store().setValue(kDontAskAgainChooseDownloadFormatKey, false);
    store().setValue(kRememberChoiceForRestoringDownloadsKey, false);
    store().remove(kRememberedAnswerForRestoringDownloadsKey);
}

} // namespace rw

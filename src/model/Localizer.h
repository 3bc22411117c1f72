#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace rw {

class LocalizationBundle;

// A menu as the text lookup sees it: items by index, each with a title and perhaps a submenu. The window
// layer adapts its menus to this, so retitling stays testable without widgets.
class LocalizableMenu
{
public:
    virtual ~LocalizableMenu() = default;

    virtual int count() const = 0;
    virtual QString itemTitle(int index) const = 0;
    virtual void setItemTitle(int index, const QString& title) = 0;
    // The item's submenu, or null. The returned view may be a fresh wrapper; it is used only during the walk.
    virtual std::unique_ptr<LocalizableMenu> submenu(int index) = 0;

    // The menu's own title (for a submenu, the title its parent item shows).
    virtual QString title() const = 0;
    virtual void setTitle(const QString& title) = 0;
};

// Every user-visible text is looked up here by key. A key the user's language lacks falls back to the
// development language ("en"); a key missing there too comes back as the key itself, so a missing
// translation never shows an empty text. Texts that take values hold %1, %2 ... placeholders; fill them
// with formattedStringForKey (or QString::arg), never a printf-style call, so a bad translation can never
// crash.
//
// Lookups may come from any thread; the development table cache is cleaned on the main thread.
class Localizer
{
public:
    static constexpr const char* developmentLanguage = "en";
    static constexpr const char* notFoundSentinel = "__NOT_FOUND__";
    static constexpr int nativBundleLifetimeMs = 5000;

    static QString localizedStringForKey(const QString& key);
    static QString localizedStringForKey(const QString& key, const QString& table);
    static QString nonlocalizedStringForKey(const QString& key, const QString& table = {});

    // The text of key with %1, %2 ... replaced by values in one pass. Unlike chained QString::arg, a value
    // that itself holds "%2" (a page title, say) is never substituted again; a placeholder without a value
    // stays as it is.
    static QString formattedStringForKey(const QString& key, const QStringList& values, const QString& table = {});
    static QString fillPlaceholders(const QString& format, const QStringList& values);

    // The cached development-language tables, opened on first need and dropped 5 s after being opened;
    // null (and logged) when the development table is missing.
    static std::shared_ptr<const LocalizationBundle> nativBundle();
    static void cleanNativBundle();

    static QString okButtonTitle();
    static QString cancelButtonTitle();
    static QString yesButtonTitle();
    static QString noButtonTitle();
    static QString dontAskAgainButtonTitle();

    // Retitles the menu's items recursively with keys "<name>_<title>[_<subtitle>...]" looked up in table.
    static void localizeMenu(LocalizableMenu& menu, const QString& name, const QString& table);
    static void localizeMenuItem(LocalizableMenu& menu, int index, const QString& name, const QString& table);

    // The keys of a development-language table, so callers' keys can be checked against it.
    static QStringList allKeys(const QString& table = {});

    // The name that replaces "Apple" in menu titles.
    static QString applicationName();

    // --- for tests ---
    // Reads tables from folder instead of the compiled-in resources; empty restores the resources.
    static void setResourceFolderForTesting(const QString& folder);
    // Replaces the user's preferred languages (e.g. {"de_DE", "de"}); empty restores the system's.
    static void setPreferredLanguagesForTesting(const QStringList& languages);
    // Replaces the 5 s lifetime of the development table cache; 0 or less restores it.
    static void setNativBundleLifetimeForTesting(int milliseconds);
    // How many times the development tables have been opened, and whether they are cached now.
    static int nativBundleOpenCount();
    static bool nativBundleIsCached();
};

} // namespace rw

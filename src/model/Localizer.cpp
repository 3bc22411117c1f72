/*
 * Resolves user-visible texts through two cached bundles kept in one mutex-guarded state. The
 * user's language bundle is chosen once from the preferred languages. The development-language
 * bundle is dropped by a single-shot main-thread timer after each open and reopened on the next
 * need. A lookup tries the user's bundle with a sentinel fallback, then the development bundle
 * with the key as fallback, so the caller always gets some text. The test setters reset the caches
 * so the next lookup reads the tables again.
 */
#include "model/Localizer.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtDebug>

#include "model/LocalizationBundle.h"

namespace rw {

namespace {

const QString compiledResourceFolder = QStringLiteral(":/strings");

struct LocalizerState
{
    QMutex mutex;
    QString folderOverride;
    QStringList languagesOverride;
    // Read under the mutex when the timer is started, so a changed lifetime applies from the next
    // schedule on.
    int lifetimeMs = Localizer::nativBundleLifetimeMs;
    // Counts only successful opens, including those made redundant by another thread's earlier
    // open.
    int openCount = 0;
    std::shared_ptr<const LocalizationBundle> nativ;
    // The user's language tables never change while the program runs; read them once.
    bool mainResolved = false;
    std::shared_ptr<const LocalizationBundle> mainBundle;
    QPointer<QTimer> cleanupTimer; // lives on the main thread only
};

LocalizerState& state()
{
    static LocalizerState instance;
    return instance;
}

QString resourceFolder(const LocalizerState& s)
{
    return s.folderOverride.isEmpty() ? compiledResourceFolder : s.folderOverride;
}

// Candidate table names for the user's languages, most preferred first: "de_DE" also tries "de".
QStringList preferredLanguageCandidates(const LocalizerState& s)
{
    const QStringList languages = s.languagesOverride.isEmpty() ? QLocale::system().uiLanguages() : s.languagesOverride;
    QStringList candidates;
    // Each language is taken by value, so replacing the hyphen leaves the source list alone:
    // "de-DE" becomes "de_DE", then "de" follows it unless already listed.
    for (QString language : languages) {
        language.replace(QLatin1Char('-'), QLatin1Char('_'));
        // Table names become file names; a language code from the environment never names a path.
        if (language.isEmpty() || language.contains(QLatin1Char('/')) || language.contains(QLatin1Char('.')))
            continue;
        if (!candidates.contains(language))
            candidates << language;
        const QString base = language.section(QLatin1Char('_'), 0, 0);
        if (!base.isEmpty() && !candidates.contains(base))
            candidates << base;
    }
    return candidates;
}

std::shared_ptr<const LocalizationBundle> mainBundle()
{
    LocalizerState& s = state();
    QMutexLocker lock(&s.mutex);
    // The flag is set even when no bundle opens, so a missing table is not searched for on every
    // lookup; the lock is held across the disk reads, so concurrent lookups wait for the first.
    if (!s.mainResolved) {
        s.mainResolved = true;
        const QString folder = resourceFolder(s);
        // When no candidate has a default table, the development language is opened as the user's
        // bundle as well.
        QString chosen = QString::fromLatin1(Localizer::developmentLanguage);
        for (const QString& candidate : preferredLanguageCandidates(s)) {
            if (LocalizationBundle::exists(folder, candidate)) {
                chosen = candidate;
                break;
            }
        }
        s.mainBundle = LocalizationBundle::open(folder, chosen);
    }
    return s.mainBundle;
}

QString normalizedTable(const QString& table)
{
    // "Localizable" is the platform's name for the default table.
    return table == QLatin1String("Localizable") ? QString() : table;
}

// Runs on the main thread: (re)starts the single clean-up timer, which drops any earlier schedule.
void startCleanupTimer()
{
    LocalizerState& s = state();
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    int lifetime = 0;
    {
        QMutexLocker lock(&s.mutex);
        lifetime = s.lifetimeMs;
        if (!s.cleanupTimer) {
            auto* timer = new QTimer(app);
            timer->setSingleShot(true);
            QObject::connect(timer, &QTimer::timeout, timer, [] { Localizer::cleanNativBundle(); });
            s.cleanupTimer = timer;
        }
    }
    // Started outside the lock; starting a running single-shot timer restarts it, so the cache
    // lives for the full lifetime after the latest schedule.
    s.cleanupTimer->start(lifetime);
}

void scheduleCleanNativBundle()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread())
        startCleanupTimer();
    else
        QMetaObject::invokeMethod(app, &startCleanupTimer, Qt::QueuedConnection);
}

} // namespace

QString Localizer::localizedStringForKey(const QString& key)
{
    return localizedStringForKey(key, QString());
}

QString Localizer::localizedStringForKey(const QString& key, const QString& table)
{
    // The sentinel separates a missing key from a translation that equals the key itself.
    const QString sentinel = QString::fromLatin1(notFoundSentinel);
    const QString tableName = normalizedTable(table);
    if (const auto bundle = mainBundle()) {
        const QString text = bundle->localizedString(key, sentinel, tableName);
        if (text != sentinel)
            return text;
    }
    return nonlocalizedStringForKey(key, tableName);
}

QString Localizer::nonlocalizedStringForKey(const QString& key, const QString& table)
{
    if (const auto bundle = nativBundle())
        return bundle->localizedString(key, key, normalizedTable(table));
    return key;
}

QString Localizer::formattedStringForKey(const QString& key, const QStringList& values, const QString& table)
{
    return fillPlaceholders(localizedStringForKey(key, table), values);
}

QString Localizer::fillPlaceholders(const QString& format, const QStringList& values)
{
    QString result;
    result.reserve(format.size());
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        qsizetype end = i + 1;
        // Reads at most two digits after a percent sign, because end - i must stay at most 2
        // before each step: "%123" is placeholder 12 followed by "3".
        while (c == QLatin1Char('%') && end < format.size() && end - i <= 2 && format.at(end).isDigit())
            ++end;
        const int number = end > i + 1 ? QStringView(format).mid(i + 1, end - i - 1).toInt() : 0;
        // With values {"a", "b"}, "%2 of %1%" gives "b of a%"; "%0", "%3" and a lone "%" are
        // copied one character at a time, and inserted values are never scanned again.
        if (number >= 1 && number <= values.size()) {
            result += values.at(number - 1);
            i = end - 1;
        } else {
            result += c;
        }
    }
    return result;
}

std::shared_ptr<const LocalizationBundle> Localizer::nativBundle()
{
    LocalizerState& s = state();
    std::shared_ptr<const LocalizationBundle> bundle;
    QString folder;
    {
        QMutexLocker lock(&s.mutex);
        // The disk read happens outside the lock, so concurrent first lookups may each open the
        // bundle.
        if (s.nativ)
            return s.nativ;
        folder = resourceFolder(s);
    }
    const QString language = QString::fromLatin1(developmentLanguage);
    bundle = LocalizationBundle::open(folder, language);
    if (!bundle) {
        qWarning().noquote() << QStringLiteral("Can't locate native localization(%1)").arg(language);
        return nullptr;
    }
    {
        QMutexLocker lock(&s.mutex);
        ++s.openCount;
        // Another thread may have opened it meanwhile; keep the first so the schedule matches the cache.
        if (s.nativ)
            return s.nativ;
        s.nativ = bundle;
    }
    // Only the thread whose bundle became the cache schedules its clean-up.
    scheduleCleanNativBundle();
    return bundle;
}

void Localizer::cleanNativBundle()
{
    LocalizerState& s = state();
    QMutexLocker lock(&s.mutex);
    s.nativ.reset();
}

QString Localizer::okButtonTitle()
{
    return localizedStringForKey(QStringLiteral("button_ok"));
}

QString Localizer::cancelButtonTitle()
{
    return localizedStringForKey(QStringLiteral("button_cancel"));
}

QString Localizer::yesButtonTitle()
{
    return localizedStringForKey(QStringLiteral("button_yes"));
}

QString Localizer::noButtonTitle()
{
    return localizedStringForKey(QStringLiteral("button_no"));
}

QString Localizer::dontAskAgainButtonTitle()
{
    return localizedStringForKey(QStringLiteral("button_dont_ask"));
}

void Localizer::localizeMenu(LocalizableMenu& menu, const QString& name, const QString& table)
{
    // The count is read on every pass: retitling may not add or remove items, but an adapter may.
    for (int index = 0; index < menu.count(); ++index)
        localizeMenuItem(menu, index, name, table);
}

void Localizer::localizeMenuItem(LocalizableMenu& menu, int index, const QString& name, const QString& table)
{
    std::unique_ptr<LocalizableMenu> submenu = menu.submenu(index);
    QString title = submenu ? submenu->title() : menu.itemTitle(index);
    // An item without a title is neither retitled nor descended into.
    if (title.isEmpty())
        return;

    bool isApplicationMenu = false;
    if (title == QLatin1String("Apple")) {
        title = applicationName();
        isApplicationMenu = true;
    }

    // With name "main" and a File submenu holding Open, the keys are "main_File" and then
    // "main_File_Open".
    const QString key = name + QLatin1Char('_') + title;
    QString text = localizedStringForKey(key, table);
    // There is no system-drawn application menu here, so an untranslated "Apple" must still show our name.
    if (text == key && isApplicationMenu)
        text = title;
    // A lookup that found nothing returns the key itself, which leaves the title unchanged.
    if (text != key) {
        menu.setItemTitle(index, text);
        if (submenu)
            submenu->setTitle(text);
    }
    if (submenu)
        localizeMenu(*submenu, key, table);
}

QStringList Localizer::allKeys(const QString& table)
{
    if (const auto bundle = nativBundle())
        return bundle->keys(normalizedTable(table));
    return {};
}

QString Localizer::applicationName()
{
    return QStringLiteral("Reelwright");
}

void Localizer::setResourceFolderForTesting(const QString& folder)
{
    LocalizerState& s = state();
    QMutexLocker lock(&s.mutex);
    s.folderOverride = folder;
    s.nativ.reset();
    s.mainResolved = false;
    s.mainBundle.reset();
}

void Localizer::setPreferredLanguagesForTesting(const QStringList& languages)
{
    LocalizerState& s = state();
    QMutexLocker lock(&s.mutex);
    s.languagesOverride = languages;
    s.mainResolved = false;
    // The development bundle stays cached, because it does not depend on the preferred languages.
    s.mainBundle.reset();
}

void Localizer::setNativBundleLifetimeForTesting(int milliseconds)
{
    LocalizerState& s = state();
    QMutexLocker lock(&s.mutex);
    s.lifetimeMs = milliseconds > 0 ? milliseconds : nativBundleLifetimeMs;
}

int Localizer::nativBundleOpenCount()
{
    LocalizerState& s = state();
    QMutexLocker lock(&s.mutex);
    return s.openCount;
}

bool Localizer::nativBundleIsCached()
{
    LocalizerState& s = state();
    QMutexLocker lock(&s.mutex);
    return s.nativ != nullptr;
}

} // namespace rw

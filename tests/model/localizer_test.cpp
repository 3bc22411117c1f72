/*
 * Tests `Localizer` lookups against JSON tables named "<language>.json" or
 * "<language>.<table>.json" in a folder set for testing. A key resolves through the user-language
 * table, then the English development table, then the key itself. The tests also cover how the
 * language is chosen, logging of a missing development table, and the cached development bundle
 * with its timed clean-up. They also cover one-pass placeholder filling, retitling a menu tree
 * through the `LocalizableMenu` interface, and checks on the tables compiled into resources. The
 * `Localizer` state is process-wide and changed through the testing setters, so each fixture
 * restores it in `TearDown` before the next test runs.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <memory>
#include <thread>
#include <vector>

#include "model/LocalizationBundle.h"
#include "model/Localizer.h"
#include "support/Wait.h"

using rw::LocalizableMenu;
using rw::Localizer;
using rw::test::waitUntil;

namespace {

// Because a gtest `ASSERT` inside a void helper returns only from the helper, a failed open marks
// the test failed but lets it continue.
void writeTable(const QString& folder, const QString& fileName, const QJsonObject& table)
{
    QFile file(QDir(folder).filePath(fileName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(table).toJson());
}

// Collects warnings so tests can see what the lookup logs.
class MessageCapture
{
public:
    // Lines live in a static list because the handler is a captureless lambda that must convert to
    // a plain `QtMessageHandler` function pointer. For the same reason, only one capture should be
    // alive at a time. Every message type is recorded, not just warnings.
    MessageCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { s_lines << text; });
    }
    // Restoring the previous handler stops later tests from writing into `s_lines`.
    ~MessageCapture() { qInstallMessageHandler(m_previous); }
    int count(const QString& line) const { return s_lines.count(line); }

private:
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

// Tables in a temporary folder: a German user table over the English development table.
class LocalizerTablesTest : public ::testing::Test
{
protected:
    // The German table maps "sentinel" to the sentinel text and "empty" to "", which exercises the
    // rule that both count as missing. Preferring "de_DE" selects de.json.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        writeTable(folder(), QStringLiteral("en.json"),
            { { "both", "english both" }, { "onlyDev", "english only" }, { "sentinel", "english sentinel" },
                { "empty", "english empty" } });
        writeTable(folder(), QStringLiteral("de.json"),
            { { "both", "deutsch both" }, { "onlyUser", "nur deutsch" }, { "sentinel", "__NOT_FOUND__" },
                { "empty", "" } });
        writeTable(folder(), QStringLiteral("en.MainMenu.json"), { { "MainMenu_History", "History" } });
        writeTable(folder(), QStringLiteral("de.MainMenu.json"), { { "MainMenu_Downloads", "Downloads DE" } });
        Localizer::setResourceFolderForTesting(folder());
        Localizer::setPreferredLanguagesForTesting({ QStringLiteral("de_DE") });
    }

    // Resetting the folder, languages and bundle lifetime keeps later fixtures, including the
    // shipped-table tests that read compiled resources, from seeing this temporary folder.
    void TearDown() override
    {
        Localizer::setResourceFolderForTesting({});
        Localizer::setPreferredLanguagesForTesting({});
        Localizer::setNativBundleLifetimeForTesting(0);
    }

    QString folder() const { return m_dir.path(); }

    QTemporaryDir m_dir;
};

// An empty table name and "Localizable" both read the main tables. "MainMenu" reads only the
// `MainMenu` tables, so "both" falls back to its key there. An unknown table also yields the key.
// `nonlocalizedStringForKey` skips the user table, so "onlyUser" yields its key.
TEST_F(LocalizerTablesTest, LookupFallsBackFromUserToDevelopmentTableToKey)
{
    struct Case
    {
        const char* key;
        const char* table;
        const char* expected;
    };
    const Case cases[] = {
        { "both", "", "deutsch both" },
        { "onlyUser", "", "nur deutsch" },
        { "onlyDev", "", "english only" },
        { "nowhere", "", "nowhere" },
        // A translation that equals the sentinel, or is empty, is a missing translation.
        { "sentinel", "", "english sentinel" },
        { "empty", "", "english empty" },
        { "both", "Localizable", "deutsch both" },
        { "MainMenu_Downloads", "MainMenu", "Downloads DE" },
        { "MainMenu_History", "MainMenu", "History" },
        { "both", "MainMenu", "both" },
        { "MainMenu_History", "NoSuchTable", "MainMenu_History" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Localizer::localizedStringForKey(QString::fromUtf8(c.key), QString::fromUtf8(c.table)),
            QString::fromUtf8(c.expected))
            << c.key << " in table '" << c.table << "'";
    }
    EXPECT_EQ(Localizer::localizedStringForKey(QStringLiteral("both")), QStringLiteral("deutsch both"));
    EXPECT_EQ(Localizer::nonlocalizedStringForKey(QStringLiteral("both")), QStringLiteral("english both"));
    EXPECT_EQ(Localizer::nonlocalizedStringForKey(QStringLiteral("onlyUser")), QStringLiteral("onlyUser"));
}

// "de-AT" and "de_DE" both reach de.json, so the region is dropped and either separator is
// accepted. "fr" has no table, so lookups fall through to English.
TEST_F(LocalizerTablesTest, UserLanguageIsTheFirstPreferredOneWithATable)
{
    struct Case
    {
        QStringList languages;
        const char* expected;
    };
    const Case cases[] = {
        { { "de-AT" }, "deutsch both" },
        { { "fr_FR", "de" }, "deutsch both" },
        { { "fr" }, "english both" },
    };
    for (const Case& c : cases) {
        Localizer::setPreferredLanguagesForTesting(c.languages);
        EXPECT_EQ(Localizer::localizedStringForKey(QStringLiteral("both")), QString::fromUtf8(c.expected))
            << c.languages.join(',').toStdString();
    }
}

// The inner folder holds only en.json, while "../de" would name the outer de.json. Getting the
// inner English text shows the codes are never joined into a path that leaves the folder.
TEST_F(LocalizerTablesTest, LanguageCodeNeverReachesATableOutsideTheFolder)
{
    const QString inner = QDir(folder()).filePath(QStringLiteral("inner"));
    ASSERT_TRUE(QDir().mkpath(inner));
    writeTable(inner, QStringLiteral("en.json"), { { "both", "inner english" } });
    Localizer::setResourceFolderForTesting(inner);
    Localizer::setPreferredLanguagesForTesting({ QStringLiteral("../de"), QStringLiteral("./../de") });
    EXPECT_EQ(Localizer::localizedStringForKey(QStringLiteral("both")), QStringLiteral("inner english"));
}

// With en.json gone, de.json still answers "both". "onlyDev" and "sentinel" fall through to their
// keys, and the message appears three times across these calls. So the failure to open is not
// remembered.
TEST_F(LocalizerTablesTest, MissingDevelopmentTableIsLoggedOnEveryAttemptAndYieldsTheKey)
{
    ASSERT_TRUE(QFile::remove(QDir(folder()).filePath(QStringLiteral("en.json"))));
    Localizer::setResourceFolderForTesting(folder());

    MessageCapture capture;
    EXPECT_EQ(Localizer::localizedStringForKey(QStringLiteral("both")), QStringLiteral("deutsch both"));
    EXPECT_EQ(Localizer::localizedStringForKey(QStringLiteral("onlyDev")), QStringLiteral("onlyDev"));
    EXPECT_EQ(Localizer::localizedStringForKey(QStringLiteral("sentinel")), QStringLiteral("sentinel"));
    EXPECT_EQ(Localizer::nativBundle(), nullptr);
    EXPECT_EQ(capture.count(QStringLiteral("Can't locate native localization(en)")), 3);
    EXPECT_TRUE(Localizer::allKeys().isEmpty());
}

// The table is cut off mid-object, so it cannot be parsed. The lookup falls to English, and the
// capture keeps any parse message out of the test output.
TEST_F(LocalizerTablesTest, UnreadableTableCountsAsEmpty)
{
    QFile broken(QDir(folder()).filePath(QStringLiteral("de.json")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("{ \"both\": ");
    broken.close();
    Localizer::setResourceFolderForTesting(folder());

    MessageCapture capture;
    EXPECT_EQ(Localizer::localizedStringForKey(QStringLiteral("both")), QStringLiteral("english both"));
}

// With a one-minute lifetime, two lookups with events processed in between still open the
// development table only once. An explicit clean-up forces the next lookup to open it again.
TEST_F(LocalizerTablesTest, DevelopmentTableIsOpenedOncePerBurstAndReopenedAfterCleanUp)
{
    Localizer::setNativBundleLifetimeForTesting(60 * 1000);
    const int opened = Localizer::nativBundleOpenCount();
    Localizer::localizedStringForKey(QStringLiteral("onlyDev"));
    QCoreApplication::processEvents();
    Localizer::localizedStringForKey(QStringLiteral("nowhere"));
    EXPECT_EQ(Localizer::nativBundleOpenCount(), opened + 1);

    Localizer::cleanNativBundle();
    EXPECT_EQ(Localizer::localizedStringForKey(QStringLiteral("onlyDev")), QStringLiteral("english only"));
    EXPECT_EQ(Localizer::nativBundleOpenCount(), opened + 2);
}

// A 20 ms lifetime lets the scheduled clean-up run while `waitUntil` waits, up to the 5000 given.
// The lookup after that has to open the table a second time.
TEST_F(LocalizerTablesTest, ScheduledCleanUpEmptiesTheCacheOnTheMainLoop)
{
    Localizer::setNativBundleLifetimeForTesting(20);
    const int opened = Localizer::nativBundleOpenCount();
    Localizer::localizedStringForKey(QStringLiteral("onlyDev"));
    EXPECT_TRUE(Localizer::nativBundleIsCached());

    ASSERT_TRUE(waitUntil([] { return !Localizer::nativBundleIsCached(); }, 5000));
    Localizer::localizedStringForKey(QStringLiteral("onlyDev"));
    EXPECT_EQ(Localizer::nativBundleOpenCount(), opened + 2);
}

// The lookup runs on a plain `std::thread`, yet the cache is still expected to empty afterwards,
// so the clean-up is not tied to the looking-up thread.
TEST_F(LocalizerTablesTest, LookupOnAWorkerThreadSchedulesCleanUpOnTheMainLoop)
{
    Localizer::setNativBundleLifetimeForTesting(20);
    QString text;
    std::thread worker([&text] { text = Localizer::localizedStringForKey(QStringLiteral("onlyDev")); });
    worker.join();
    EXPECT_EQ(text, QStringLiteral("english only"));
    ASSERT_TRUE(waitUntil([] { return !Localizer::nativBundleIsCached(); }, 5000));
}

TEST_F(LocalizerTablesTest, OpenedBundleOutlivesCleanUp)
{
    // The bundle handle is held by the test, so it keeps answering after `cleanNativBundle` drops
    // the cached one.
    const auto bundle = Localizer::nativBundle();
    ASSERT_NE(bundle, nullptr);
    Localizer::cleanNativBundle();
    EXPECT_EQ(bundle->localizedString(QStringLiteral("onlyDev"), {}), QStringLiteral("english only"));
}

// Values are inserted once and never scanned again, so "%2" inside a value stays literal. "%10"
// reads as the tenth value, not as "%1" followed by "0". A lone "%", or a number with no value
// such as "%3", is left as written.
TEST(LocalizerFormat, FillsPlaceholdersInOnePass)
{
    struct Case
    {
        const char* format;
        QStringList values;
        const char* expected;
    };
    const Case cases[] = {
        { "%1 of %2 videos", { "3", "10" }, "3 of 10 videos" },
        { "%2 before %1", { "a", "b" }, "b before a" },
        // Values are never read as placeholders themselves.
        { "“%1” failed: %2", { "100%2 %1 title", "timed out" }, "“100%2 %1 title” failed: timed out" },
        { "Converting… %1%", { "42.5" }, "Converting… 42.5%" },
        // A translation asking for more values than given keeps the extra placeholder visible.
        { "%1 and %3", { "x", "y" }, "x and %3" },
        { "%10 items", { "1", "2", "3", "4", "5", "6", "7", "8", "9", "ten" }, "ten items" },
        { "100% sure, %", {}, "100% sure, %" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Localizer::fillPlaceholders(QString::fromUtf8(c.format), c.values), QString::fromUtf8(c.expected))
            << c.format;
}

// A menu tree in memory, seen through the interface the window layer implements for its menus.
struct FakeMenu;
// The submenu is shared, so the test keeps a handle on the same menu object the view retitles and
// can inspect it afterwards.
struct FakeItem
{
    QString title;
    std::shared_ptr<FakeMenu> submenu;
};
struct FakeMenu
{
    QString title;
    std::vector<FakeItem> items;
};

// Adapts a `FakeMenu` to the menu interface. Each `submenu` call wraps the shared child in a new
// view, or returns null for a plain item. `at()` throws on a bad index.
class FakeMenuView : public LocalizableMenu
{
public:
    explicit FakeMenuView(std::shared_ptr<FakeMenu> menu)
        : m_menu(std::move(menu))
    {
    }
    int count() const override { return int(m_menu->items.size()); }
    QString itemTitle(int index) const override { return m_menu->items.at(index).title; }
    void setItemTitle(int index, const QString& title) override { m_menu->items.at(index).title = title; }
    std::unique_ptr<LocalizableMenu> submenu(int index) override
    {
        const auto& sub = m_menu->items.at(index).submenu;
        return sub ? std::make_unique<FakeMenuView>(sub) : nullptr;
    }
    QString title() const override { return m_menu->title; }
    void setTitle(const QString& title) override { m_menu->title = title; }

private:
    std::shared_ptr<FakeMenu> m_menu;
};

std::shared_ptr<FakeMenu> menu(const QString& title, std::vector<FakeItem> items)
{
    return std::make_shared<FakeMenu>(FakeMenu { title, std::move(items) });
}

FakeItem submenuItem(const std::shared_ptr<FakeMenu>& sub)
{
    // The item shows a stale title on purpose: the submenu's title is the one that names the key.
    return { QStringLiteral("stale"), sub };
}

// Replaces en.MainMenu.json and removes de.MainMenu.json, so every menu text comes from the
// development table. The German-looking values make a successful retitle easy to tell apart from
// an untouched title.
class LocalizerMenuTest : public LocalizerTablesTest
{
protected:
    void SetUp() override
    {
        LocalizerTablesTest::SetUp();
        writeTable(folder(), QStringLiteral("en.MainMenu.json"),
            { { "MainMenu_Reelwright_About", "About It" }, { "MainMenu_History", "Verlauf" },
                { "MainMenu_History_RecentlyVisited", "Zuletzt besucht" },
                { "MainMenu_History_Untranslated_Deep", "Tief" }, { "MainMenu_Plain", "Einfach" },
                { "MainMenu__Hidden", "must not appear" }, { "MainMenu_Apple_About", "must not appear" } });
        QFile::remove(QDir(folder()).filePath(QStringLiteral("de.MainMenu.json")));
        Localizer::setResourceFolderForTesting(folder());
    }
};

TEST_F(LocalizerMenuTest, RetitlesTheTreeByKeysBuiltFromTitles)
{
    // Keys join the table prefix and the titles along the path with "_", without the root's own
    // title. For example, History > Untranslated > Deep gives
    // "MainMenu_History_Untranslated_Deep". "Apple" is replaced by the application's name in the
    // key, so "MainMenu_Apple_About" is never used.
    const auto apple = menu(QStringLiteral("Apple"), { { QStringLiteral("About"), nullptr } });
    const auto deep = menu(QStringLiteral("Untranslated"), { { QStringLiteral("Deep"), nullptr } });
    const auto history = menu(QStringLiteral("History"),
        { { QStringLiteral("RecentlyVisited"), nullptr }, submenuItem(deep), { QStringLiteral("Nothing"), nullptr } });
    const auto hidden = menu(QString(), { { QStringLiteral("Hidden"), nullptr } });
    const auto root = menu(QStringLiteral("Main"),
        { submenuItem(apple), submenuItem(history), { QString(), nullptr }, submenuItem(hidden),
            { QStringLiteral("Plain"), nullptr } });

    FakeMenuView view(root);
    // A submenu item takes its key from the submenu's title, not from its own "stale" title, and a
    // translation is written to both the item and the submenu.
    Localizer::localizeMenu(view, QStringLiteral("MainMenu"), QStringLiteral("MainMenu"));

    // "Apple" stands for the application; without a translation it still shows the application's name.
    EXPECT_EQ(root->items[0].title, QStringLiteral("Reelwright"));
    EXPECT_EQ(apple->title, QStringLiteral("Reelwright"));
    EXPECT_EQ(apple->items[0].title, QStringLiteral("About It"));

    EXPECT_EQ(root->items[1].title, QStringLiteral("Verlauf"));
    EXPECT_EQ(history->title, QStringLiteral("Verlauf"));
    EXPECT_EQ(history->items[0].title, QStringLiteral("Zuletzt besucht"));
    // No translation: the title stays, and the submenu is still walked under the untranslated key.
    EXPECT_EQ(history->items[1].title, QStringLiteral("stale"));
    EXPECT_EQ(deep->title, QStringLiteral("Untranslated"));
    EXPECT_EQ(deep->items[0].title, QStringLiteral("Tief"));
    EXPECT_EQ(history->items[2].title, QStringLiteral("Nothing"));

    // An empty title leaves the item and everything under it alone.
    EXPECT_EQ(root->items[2].title, QString());
    EXPECT_EQ(root->items[3].title, QStringLiteral("stale"));
    EXPECT_EQ(hidden->items[0].title, QStringLiteral("Hidden"));

    EXPECT_EQ(root->items[4].title, QStringLiteral("Einfach"));
}

TEST_F(LocalizerMenuTest, TranslatedApplicationMenuUsesItsTranslation)
{
    // Rewriting the table and setting the folder again gives the application menu a translation of
    // its own, which replaces the name.
    writeTable(folder(), QStringLiteral("en.MainMenu.json"), { { "MainMenu_Reelwright", "RW App" } });
    Localizer::setResourceFolderForTesting(folder());
    const auto apple = menu(QStringLiteral("Apple"), {});
    const auto root = menu(QStringLiteral("Main"), { submenuItem(apple) });

    FakeMenuView view(root);
    Localizer::localizeMenuItem(view, 0, QStringLiteral("MainMenu"), QStringLiteral("MainMenu"));
    EXPECT_EQ(root->items[0].title, QStringLiteral("RW App"));
    EXPECT_EQ(apple->title, QStringLiteral("RW App"));
}

// The shipped tables, compiled into the program's resources.
class ShippedStringsTest : public ::testing::Test
{
protected:
    // An empty folder makes lookups read the compiled `:/strings` resources, and "en" makes the
    // development table also the user table.
    void SetUp() override
    {
        Localizer::setResourceFolderForTesting({});
        Localizer::setPreferredLanguagesForTesting({ QStringLiteral("en") });
    }
    void TearDown() override { Localizer::setPreferredLanguagesForTesting({}); }
};

TEST_F(ShippedStringsTest, ButtonTitlesComeFromTheDevelopmentTable)
{
    EXPECT_EQ(Localizer::okButtonTitle(), QStringLiteral("OK"));
    EXPECT_EQ(Localizer::cancelButtonTitle(), QStringLiteral("Cancel"));
    EXPECT_EQ(Localizer::yesButtonTitle(), QStringLiteral("Yes"));
    EXPECT_EQ(Localizer::noButtonTitle(), QStringLiteral("No"));
    EXPECT_EQ(Localizer::dontAskAgainButtonTitle(), QStringLiteral("Don't ask again"));
}

// Every value must be a non-blank string without "%@". Its placeholder numbers must cover 1 to n
// without gaps: a text using %1 and %3 fails on %2, while repeating "%1" counts once.
TEST_F(ShippedStringsTest, EveryTableParsesWithNonEmptyTextsAndPlaceholdersNumberedFromOne)
{
    const QStringList files = QDir(QStringLiteral(":/strings")).entryList({ QStringLiteral("*.json") }, QDir::Files);
    ASSERT_TRUE(files.contains(QStringLiteral("en.json")));
    ASSERT_TRUE(files.contains(QStringLiteral("en.MainMenu.json")));

    const QRegularExpression placeholder(QStringLiteral("%(\\d+)"));
    for (const QString& fileName : files) {
        QFile file(QStringLiteral(":/strings/") + fileName);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << fileName.toStdString();
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        ASSERT_TRUE(document.isObject()) << fileName.toStdString() << ": " << error.errorString().toStdString();
        const QJsonObject table = document.object();
        EXPECT_FALSE(table.isEmpty()) << fileName.toStdString();
        for (auto it = table.begin(); it != table.end(); ++it) {
            const std::string where = fileName.toStdString() + ": " + it.key().toStdString();
            ASSERT_TRUE(it.value().isString()) << where;
            const QString text = it.value().toString();
            EXPECT_FALSE(text.trimmed().isEmpty()) << where;
            EXPECT_FALSE(text.contains(QStringLiteral("%@"))) << where;
            QSet<int> numbers;
            for (const auto& match : placeholder.globalMatch(text))
                numbers.insert(match.captured(1).toInt());
            for (int n = 1; n <= int(numbers.size()); ++n)
                EXPECT_TRUE(numbers.contains(n)) << where << " lacks %" << n;
        }
    }
}

// Each listed key must contain %1 up to its value count and not the next number. The `ASSERT_NE`
// catches a missing key, since a missing key comes back as itself.
TEST_F(ShippedStringsTest, TextsWithValuesTakeThemInOrder)
{
    // Keys whose callers pass values, with how many; a text with fewer placeholders would drop a value.
    const std::pair<const char*, int> formats[] = {
        { "alertLinksNotAvailableInfo", 2 },
        { "alertConnectionDidFailInfo", 2 },
        { "alertHaveActiveDownloadsMessage", 1 },
        { "alertClearDownloadsFewActiveInfo", 1 },
        { "downloadCompleteText", 1 },
        { "hourRemaining", 1 },
        { "minRemaining", 1 },
        { "secRemaining", 1 },
        { "txtVideoConverted", 1 },
        { "txtAudioConverted", 1 },
        { "parcingProcessedLinks", 2 },
        { "lblTextCannotFind", 1 },
        { "preferencesWindowTitle", 1 },
        { "checkboxTitleSendStatistics", 1 },
    };
    for (const auto& [key, count] : formats) {
        const QString text = Localizer::localizedStringForKey(QString::fromLatin1(key));
        ASSERT_NE(text, QString::fromLatin1(key)) << key;
        for (int n = 1; n <= count; ++n)
            EXPECT_TRUE(text.contains(QStringLiteral("%") + QString::number(n))) << key << " lacks %" << n;
        EXPECT_FALSE(text.contains(QStringLiteral("%") + QString::number(count + 1))) << key;
    }
    EXPECT_EQ(Localizer::formattedStringForKey(QStringLiteral("alertLinksNotAvailableInfo"), { "3", "10" }),
        QStringLiteral("3 of 10 videos have no download links and were skipped."));
}

// Without a table name, `allKeys` lists only the main development table; menu keys appear only
// when "MainMenu" is named.
TEST_F(ShippedStringsTest, AllKeysListsTheDevelopmentTables)
{
    const QStringList keys = Localizer::allKeys();
    EXPECT_TRUE(keys.contains(QStringLiteral("button_ok")));
    EXPECT_TRUE(keys.contains(QStringLiteral("alertNoFreeSpaceInfo")));
    EXPECT_FALSE(keys.contains(QStringLiteral("MainMenu_History")));
    EXPECT_TRUE(Localizer::allKeys(QStringLiteral("MainMenu")).contains(QStringLiteral("MainMenu_History")));
}

} // namespace

/*
 * Tests RWUserDefaults, a static accessor layer over a rw::UserDefaults store backed by a JSON
 * file in a temporary folder. The fixture installs a store with useStore before each test and
 * detaches it afterwards; openStore drops and reopens the store on the same file to act as a
 * restart, and fileContents flushes and reads the file back. The tests cover registered defaults
 * that answer reads but are never written, preferences taken only from the stored
 * CurrentUserPreferences dictionary, nullopt removing a list key from store and file, and wrongly
 * typed values or non-absolute folders reading as absent or default.
 */
#include <gtest/gtest.h>

#include "model/RWUserDefaults.h"
#include "platform/UserDefaults.h"
#include "support/PrintQString.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>
#include <memory>

using rw::RWUserDefaults;

namespace {

class RWUserDefaultsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        openStore();
    }

    // The store member is destroyed with the fixture, so RWUserDefaults is detached from it first.
    void TearDown() override { RWUserDefaults::useStore(nullptr); }

    QString storePath() const { return dir.filePath(QStringLiteral("defaults.json")); }

    // Drops the current store (which writes its file) and opens a fresh one on the same file, as a restart does.
    void openStore()
    {
        // Detaching before reset means RWUserDefaults never points at a freed store; resetting
        // before creating the new store lets the old one write its file before the new one reads
        // it.
        RWUserDefaults::useStore(nullptr);
        store.reset();
        store = std::make_unique<rw::UserDefaults>(storePath());
        RWUserDefaults::useStore(store.get());
    }

    QJsonObject fileContents()
    {
        // Flushes first so the file shows every value set so far; an unreadable file gives an
        // empty object, so every contains check then reads false.
        EXPECT_TRUE(store->synchronize());
        QFile file(storePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    QTemporaryDir dir;
    std::unique_ptr<rw::UserDefaults> store;
};

// Pairs a key inside the stored preferences dictionary with the accessor that reads it.
struct PreferenceReader
{
    const char* key;
    std::function<bool()> read;
    bool beforeFirstStored; // the answer while no preferences were stored
};

// Keys are spelled exactly as the dictionary stores them; only blockPopUps answers true while
// nothing is stored.
const PreferenceReader kPreferenceReaders[] = {
    { "BlockPopupWindow", RWUserDefaults::blockPopUps, true },
    { "PluginsEnabled", RWUserDefaults::pluginsEnabled, false },
    { "DownloadSubtitlesIfAvialable", RWUserDefaults::downloadSubtitles, false },
    { "DownloadAutomaticSubtitlesAlso", RWUserDefaults::downloadAutomaticSubtitles, false },
    { "AskWhereSaveFile", RWUserDefaults::askWhereSaveFile, false },
};

} // namespace

TEST_F(RWUserDefaultsTest, RegisteredDefaultsAnswerBeforeThePreferencesWindowWasClosed)
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // The default folder is a fixed subfolder of Qt's Downloads location.
    EXPECT_EQ(RWUserDefaults::pathToDownloadsFolder(), downloads + QStringLiteral("/Reelwright"));
    EXPECT_TRUE(RWUserDefaults::allowsSendStatistics());
    // No preferences dictionary exists yet, so every reader below falls back to its default.
    EXPECT_FALSE(RWUserDefaults::currentUserPreferences().has_value());
    for (const PreferenceReader& reader : kPreferenceReaders)
        EXPECT_EQ(reader.read(), reader.beforeFirstStored) << reader.key;

    const QVariantMap bookmarks = RWUserDefaults::bookmarksStandard();
    EXPECT_EQ(bookmarks.value(QStringLiteral("Youtube")).toString(), QStringLiteral("https://www.youtube.com/"));
    EXPECT_EQ(bookmarks.value(QStringLiteral("Vimeo")).toString(), QStringLiteral("https://vimeo.com/"));
    EXPECT_EQ(bookmarks.value(QStringLiteral("Dailymotion")).toString(), QStringLiteral("http://www.dailymotion.com/"));
    // Exactly three standard bookmarks are registered.
    EXPECT_EQ(bookmarks.size(), 3);

    EXPECT_FALSE(RWUserDefaults::noticeOfThirdPartyCopyright());
    EXPECT_FALSE(RWUserDefaults::welcomeScreenWasShown());
    EXPECT_EQ(RWUserDefaults::dividerPosition(), 0.0f);
    EXPECT_FALSE(RWUserDefaults::downloadsList().has_value());
}

TEST_F(RWUserDefaultsTest, RegisteredDefaultsAreNeverWrittenToTheFile)
{
    // Reading registered defaults must not write them; only the explicitly set value reaches the
    // file.
    RWUserDefaults::pathToDownloadsFolder();
    RWUserDefaults::bookmarksStandard();
    RWUserDefaults::setWelcomeScreenWasShown(true);

    QJsonObject stored = fileContents();
    EXPECT_TRUE(stored.value(QStringLiteral("WelcomeScreenWasShown")).toBool());
    EXPECT_FALSE(stored.contains(QStringLiteral("BookmarksStandard")));
    EXPECT_FALSE(stored.contains(QStringLiteral("PathToDownloadsFolder")));
    EXPECT_FALSE(stored.contains(QStringLiteral("SendStatistics")));

    // The user's own choice is a value like any other and must survive a restart.
    RWUserDefaults::setAllowsSendStatistics(false);
    stored = fileContents();
    EXPECT_EQ(stored.value(QStringLiteral("SendStatistics")), QJsonValue(false));
    // Reopening the store checks that the false read back comes from the file and not from memory.
    openStore();
    EXPECT_FALSE(RWUserDefaults::allowsSendStatistics());
}

TEST_F(RWUserDefaultsTest, StoredUserPreferencesAreTheOnlySourceOfTheirValues)
{
    // Each round stores a dictionary with only one preference true, so every other accessor must
    // read false, proving each reads only its own key.
    for (const PreferenceReader& reader : kPreferenceReaders) {
        RWUserDefaults::setCurrentUserPreferences(
            QVariantMap { { QStringLiteral("PathToDownloadsFolder"), QStringLiteral("/media/videos") },
                { QString::fromLatin1(reader.key), true } });
        for (const PreferenceReader& other : kPreferenceReaders)
            EXPECT_EQ(other.read(), &other == &reader) << "set " << reader.key << ", read " << other.key;
        EXPECT_EQ(RWUserDefaults::pathToDownloadsFolder(), QStringLiteral("/media/videos"));
    }

    // A dictionary without a folder, or with an empty one, falls back to the registered default.
    RWUserDefaults::setCurrentUserPreferences(QVariantMap { { QStringLiteral("AskWhereSaveFile"), true } });
    // A dictionary with no folder key, or an empty folder, gives the registered default.
    EXPECT_TRUE(RWUserDefaults::pathToDownloadsFolder().endsWith(QStringLiteral("/Reelwright")));
    RWUserDefaults::setCurrentUserPreferences(QVariantMap { { QStringLiteral("PathToDownloadsFolder"), QString() } });
    EXPECT_TRUE(RWUserDefaults::pathToDownloadsFolder().endsWith(QStringLiteral("/Reelwright")));

    // Removing the dictionary brings back the defaults: false for askWhereSaveFile and the default
    // folder.
    RWUserDefaults::setCurrentUserPreferences(std::nullopt);
    EXPECT_FALSE(RWUserDefaults::askWhereSaveFile());
    EXPECT_TRUE(RWUserDefaults::pathToDownloadsFolder().endsWith(QStringLiteral("/Reelwright")));
}

TEST_F(RWUserDefaultsTest, StoringNothingRemovesAList)
{
    // Pairs each list key with its reader and writer so the three lists run through one loop.
    struct ListAccess
    {
        const char* key;
        std::function<std::optional<QVariantList>()> read;
        std::function<void(const std::optional<QVariantList>&)> write;
    };
    const ListAccess lists[] = {
        { "DownloadsList", RWUserDefaults::downloadsList, RWUserDefaults::setDownloadsList },
        { "RecentlyVisitedList", RWUserDefaults::recentlyVisitedList, RWUserDefaults::setRecentlyVisitedList },
        { "BookmarksList", RWUserDefaults::bookmarksList, RWUserDefaults::setBookmarksList },
    };
    const QVariantList entries { QVariantMap { { QStringLiteral("Title"), QStringLiteral("a") } },
        QVariantMap { { QStringLiteral("Title"), QStringLiteral("b") } } };

    for (const ListAccess& list : lists) {
        const QString key = QString::fromLatin1(list.key);
        list.write(entries);
        EXPECT_EQ(list.read(), std::optional<QVariantList>(entries)) << list.key;

        // An empty list is stored as present and reads back empty, not as absent.
        list.write(QVariantList {});
        EXPECT_EQ(list.read(), std::optional<QVariantList>(QVariantList {})) << list.key;

        // Writing nullopt removes the key from both the store and the written file, so absent and
        // empty stay distinct.
        list.write(std::nullopt);
        EXPECT_FALSE(list.read().has_value()) << list.key;
        EXPECT_FALSE(store->contains(key)) << list.key;
        EXPECT_FALSE(fileContents().contains(key)) << list.key;
    }
}

TEST_F(RWUserDefaultsTest, ResetBringsBackTheFormatAndTheRestoreQuestions)
{
    const QString format = QStringLiteral("DontAskAgainChooseDownloadFormat");
    const QString restoring = QStringLiteral("RememberChoiceForRestoringDownloads");
    RWUserDefaults::setOptionDontAskAgain(true, format);
    RWUserDefaults::setOptionDontAskAgain(true, restoring);
    RWUserDefaults::setRememberedAnswerForRestoringDownloads(false);
    ASSERT_TRUE(RWUserDefaults::optionDontAskAgainForKey(format));
    ASSERT_EQ(RWUserDefaults::rememberedAnswerForRestoringDownloads(), std::optional<bool>(false));

    // Reset clears both don't-ask flags and the remembered answer.
    RWUserDefaults::resetCheckboxesAllOptions();
    EXPECT_FALSE(RWUserDefaults::optionDontAskAgainForKey(format));
    EXPECT_FALSE(RWUserDefaults::optionDontAskAgainForKey(restoring));
    // The optional must be empty, not false: optional<bool>(false) would pass EXPECT_TRUE, because
    // the check tests has_value.
    EXPECT_FALSE(RWUserDefaults::rememberedAnswerForRestoringDownloads());
}

TEST_F(RWUserDefaultsTest, ValuesSurviveARestart)
{
    RWUserDefaults::setNoticeOfThirdPartyCopyright(true);
    RWUserDefaults::setWelcomeScreenWasShown(true);
    // 312.5 is exact in binary, so the exact float comparison after the restart holds.
    RWUserDefaults::setDividerPosition(312.5f);
    RWUserDefaults::setYoutubeSubtitleFormat(QStringLiteral("vtt"));
    RWUserDefaults::setCurrentUserPreferences(
        QVariantMap { { QStringLiteral("PathToDownloadsFolder"), QStringLiteral("/media/videos") },
            { QStringLiteral("PluginsEnabled"), true } });
    RWUserDefaults::setBookmarksList(
        QVariantList { QVariantMap { { QStringLiteral("Url"), QStringLiteral("https://vimeo.com/") } } });

    // Drops and reopens the store; every value below must come back from the file.
    openStore();

    EXPECT_TRUE(RWUserDefaults::noticeOfThirdPartyCopyright());
    EXPECT_TRUE(RWUserDefaults::welcomeScreenWasShown());
    EXPECT_EQ(RWUserDefaults::dividerPosition(), 312.5f);
    EXPECT_EQ(RWUserDefaults::youtubeSubtitlesFormat(), QStringLiteral("vtt"));
    EXPECT_TRUE(RWUserDefaults::pluginsEnabled());
    EXPECT_EQ(RWUserDefaults::pathToDownloadsFolder(), QStringLiteral("/media/videos"));
    ASSERT_TRUE(RWUserDefaults::bookmarksList().has_value());
    EXPECT_EQ(RWUserDefaults::bookmarksList()->value(0).toMap().value(QStringLiteral("Url")).toString(),
        QStringLiteral("https://vimeo.com/"));
    // The defaults come back for the new store too.
    EXPECT_EQ(RWUserDefaults::bookmarksStandard().size(), 3);
}

TEST_F(RWUserDefaultsTest, ValuesOfTheWrongTypeReadAsAbsent)
{
    // A string where a list belongs and a number where a dictionary belongs.
    store->setValue(QStringLiteral("DownloadsList"), QStringLiteral("not a list"));
    store->setValue(QStringLiteral("CurrentUserPreferences"), 5);

    EXPECT_FALSE(RWUserDefaults::downloadsList().has_value());
    EXPECT_FALSE(RWUserDefaults::currentUserPreferences().has_value());
    // The unreadable dictionary makes every preference read as absent: false and the default
    // folder.
    EXPECT_FALSE(RWUserDefaults::pluginsEnabled());
    EXPECT_TRUE(RWUserDefaults::pathToDownloadsFolder().endsWith(QStringLiteral("/Reelwright")));
}

TEST_F(RWUserDefaultsTest, OnlyAnAbsoluteFolderOfTheUserPreferencesIsUsed)
{
    // Anything else would put downloads relative to whatever the working folder happens to be.
    struct Case
    {
        QVariant stored;
        QString expected; // empty: the registered default
    };
    // Only an absolute path, or one starting with "~" or "~/" for the home folder, is kept;
    // "~other", non-strings, lists and relative paths give the default.
    const Case cases[] = {
        { QStringLiteral("/media/videos"), QStringLiteral("/media/videos") },
        // A hand-edited "~" is the home folder where the preference is read, so every caller gets a real path.
        { QStringLiteral("~/Videos"), QDir::homePath() + QStringLiteral("/Videos") },
        { QStringLiteral("~"), QDir::homePath() },
        { QStringLiteral("~other/Videos"), QString() },
        { 5, QString() },
        { true, QString() },
        { QVariantList { QStringLiteral("/media/videos") }, QString() },
        { QStringLiteral("videos"), QString() },
        { QStringLiteral("../videos"), QString() },
    };
    for (const Case& c : cases) {
        RWUserDefaults::setCurrentUserPreferences(
            QVariantMap { { QStringLiteral("PathToDownloadsFolder"), c.stored } });
        const QString folder = RWUserDefaults::pathToDownloadsFolder();
        if (!c.expected.isEmpty())
            EXPECT_EQ(folder, c.expected);
        else
            EXPECT_EQ(
                folder, RWUserDefaults::registeredDefaults().value(QStringLiteral("PathToDownloadsFolder")).toString())
                << qPrintable(c.stored.toString());
    }
}

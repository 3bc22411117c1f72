/*
 * Tests the usage-statistics journal. It covers the key order of each event dictionary, the exact
 * JSON line written per event, and when the shared Tallyvane writes to its journal file. The
 * fixture gives each test a defaults store and a journal path inside a temporary folder, and
 * resets the shared object afterwards. Recording needs both the object enabled and the
 * send-statistics preference on. Launch configuration takes its key from the environment without
 * writing it out. A journal past the size limit is renamed to ".old" before the next line is
 * written.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/RWUserDefaults.h"
#include "platform/UserDefaults.h"
#include "stats/Tallyvane.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

using namespace rw;
using ::testing::ElementsAre;

namespace {

// Lists keys in the dictionary's own iteration order, which the tests compare with ElementsAre.
QStringList keysOf(const StatisticsDictionary& dictionary)
{
    QStringList keys;
    for (const auto& entry : dictionary)
        keys << entry.first;
    return keys;
}

class TallyvaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Each test gets its own defaults file, installed as the store RWUserDefaults reads and
        // writes.
        store = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        RWUserDefaults::useStore(store.get());
        Tallyvane::sharedTallyvane().setJournalPath(journal());
    }
    // The shared Tallyvane outlives each test, so its switch, key and journal path are reset here
    // or they would carry into the next test. The store is detached before the unique_ptr member
    // frees it.
    void TearDown() override
    {
        Tallyvane::sharedTallyvane().setEnabled(false);
        Tallyvane::sharedTallyvane().setApplicationKey({});
        Tallyvane::sharedTallyvane().setJournalPath({});
        RWUserDefaults::useStore(nullptr);
    }

    QString journal() const { return dir.filePath(QStringLiteral("data/UsageStatistics.jsonl")); }

    QList<QByteArray> journalLines() const
    {
        QFile file(journal());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines = file.readAll().split('\n');
        // Each line ends with a newline, so split leaves one empty trailing element, which is
        // dropped here. A missing file gives an empty list.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    void sendBrowse()
    {
        Tallyvane::sendEvent(StatisticsEvents::browseURL,
            StatisticsEvents::browseURLDictionary(QStringLiteral("example.org"), false, true, false, false));
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> store;
};

TEST(StatisticsEvents, DictionariesKeepTheirKeyOrder)
{
    EXPECT_THAT(keysOf(StatisticsEvents::browseURLDictionary({}, false, false, false, false)),
        ElementsAre("domain", "youtubePlaylist", "viaBrowserBookmark", "viaAppBookmark", "viaUserBokmark"));
    EXPECT_THAT(keysOf(StatisticsEvents::downloadURLDictionary({}, 0, {}, false)),
        ElementsAre("domain", "size", "type", "youtubePlaylist"));
    EXPECT_THAT(keysOf(StatisticsEvents::downloadAllDictionary({}, false, 0, {})),
        ElementsAre("domain", "youtubePlaylist", "count", "filter"));
}

TEST(StatisticsEvents, JournalLineKeepsOrderTypesAndFullSizes)
{
    // 2^53 + 1 does not survive a round trip through a double.
    const qint64 size = (qint64(1) << 53) + 1;
    // The expected text fixes the key order, the escaped quote in the domain, the empty type
    // string and the size written as the exact integer 9007199254740993.
    const QByteArray line = Tallyvane::journalLine(QStringLiteral("2024-01-02T03:04:05.000Z"), QStringLiteral("55"),
        StatisticsEvents::downloadURL,
        StatisticsEvents::downloadURLDictionary(QStringLiteral("a\"b.example"), size, QString(), true));
    EXPECT_EQ(line,
        QByteArray(
            R"({"time":"2024-01-02T03:04:05.000Z","event":"downloadURL","applicationId":"55",)"
            R"("properties":{"domain":"a\"b.example","size":9007199254740993,"type":"","youtubePlaylist":true}})"));
    QJsonParseError error;
    // The escaped line must also parse as JSON.
    QJsonDocument::fromJson(line, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError);

    // With empty time and application id, only the properties suffix is checked.
    const QByteArray all = Tallyvane::journalLine({}, {}, StatisticsEvents::downloadAll,
        StatisticsEvents::downloadAllDictionary(QStringLiteral("d"), false, 42, QStringLiteral("mp4")));
    EXPECT_TRUE(all.endsWith(R"("properties":{"domain":"d","youtubePlaylist":false,"count":42,"filter":"mp4"}})"));
}

TEST_F(TallyvaneTest, RecordsOnlyWhileEnabledAndThePreferenceIsOn)
{
    struct Case
    {
        bool enabled;
        bool preference;
        bool recorded;
    };
    // Of the four switch combinations, only both on should create the journal.
    for (const Case& c : { Case { false, true, false }, Case { true, false, false }, Case { false, false, false },
             Case { true, true, true } }) {
        SCOPED_TRACE(testing::Message() << "enabled=" << c.enabled << " preference=" << c.preference);
        // Removing the journal first makes its existence reflect only this case.
        QFile::remove(journal());
        RWUserDefaults::setAllowsSendStatistics(c.preference);
        Tallyvane::sharedTallyvane().setEnabled(c.enabled);
        sendBrowse();
        EXPECT_EQ(QFileInfo::exists(journal()), c.recorded);
    }
}

TEST_F(TallyvaneTest, LaunchSetUpFollowsThePreferenceAndNeverWritesTheKey)
{
    const QByteArray key = "k3y-that-must-not-appear-anywhere";
    // The key is in the environment just for the configureStatisticsAtLaunch call and is unset
    // right after, so later tests do not see it.
    qputenv("REELWRIGHT_STATISTICS_KEY", key);
    RWUserDefaults::setAllowsSendStatistics(true);
    configureStatisticsAtLaunch();
    qunsetenv("REELWRIGHT_STATISTICS_KEY");
    EXPECT_TRUE(Tallyvane::sharedTallyvane().isEnabled());
    EXPECT_EQ(Tallyvane::sharedTallyvane().applicationId(), "55");
    EXPECT_TRUE(Tallyvane::sharedTallyvane().hasApplicationKey());

    sendBrowse();
    Tallyvane::sendEvent(StatisticsEvents::downloadAll,
        StatisticsEvents::downloadAllDictionary(QStringLiteral("example.org"), true, 3, QStringLiteral("All")));
    const QList<QByteArray> lines = journalLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(lines[0]).object().value("event").toString(), "browseURL");
    EXPECT_EQ(QJsonDocument::fromJson(lines[1]).object().value("properties").toObject().value("count").toInt(), 3);
    // No journal line may contain the key.
    for (const QByteArray& line : lines)
        EXPECT_FALSE(line.contains(key));
    // The journal must be unreadable by group and others.
    EXPECT_EQ(QFileInfo(journal()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    // With the preference off, launch configuration turns recording off again.
    RWUserDefaults::setAllowsSendStatistics(false);
    configureStatisticsAtLaunch();
    EXPECT_FALSE(Tallyvane::sharedTallyvane().isEnabled());
}

TEST_F(TallyvaneTest, OversizedJournalIsMovedAsideBeforeTheNextLine)
{
    RWUserDefaults::setAllowsSendStatistics(true);
    Tallyvane::sharedTallyvane().setEnabled(true);
    sendBrowse();
    {
        QFile file(journal());
        ASSERT_TRUE(file.open(QIODevice::Append));
        // Appends kJournalSizeLimit bytes with no newline, pushing the file past the limit after
        // the first line.
        file.write(QByteArray(Tallyvane::kJournalSizeLimit, 'x'));
    }
    sendBrowse();
    // The next event finds the file too large and renames it to ".old". The new journal then holds
    // only this line. The old file keeps the first line plus the padding, so it is larger than the
    // limit.
    EXPECT_EQ(journalLines().size(), 1);
    EXPECT_GT(QFileInfo(journal() + ".old").size(), Tallyvane::kJournalSizeLimit);
}

} // namespace

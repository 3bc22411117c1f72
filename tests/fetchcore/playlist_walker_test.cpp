/*
 * Checks PlaylistWalker. walk starts from a first page and asks its fetch callback for each
 * continuation token in turn. It gathers video ids, a count of fetched pages and a stop reason,
 * while collect reads ids and tokens from a single page. The fixture helpers build page and answer
 * JSON from id lists, so each case decides exactly which tokens and ids appear.
 */
#include "fetchcore/PlaylistWalker.h"

#include "FirstSiteFixtures.h"

#include <gtest/gtest.h>

#include <QHash>

using namespace rw::fetchcore;
using namespace rw::fetchcore::test;

namespace {

// Makes count ids of eleven characters each: the prefix, then the index zero-padded to fill the
// rest. For example, ids("a", 3) gives a0000000000, a0000000001 and a0000000002.
QStringList ids(const QString& prefix, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("%1%2").arg(prefix).arg(i, 11 - prefix.size(), 10, QLatin1Char('0'));
    return out;
}

TEST(PlaylistWalker, FollowsContinuationsInOrderWithoutDuplicates)
{
    const QStringList first = ids("a", 3);
    const QStringList second = ids("b", 2);
    const QStringList third = ids("c", 2);
    // The second page repeats first[1] between its own ids, and the walk keeps only the first
    // sighting, so the result is the three lists in order.
    const QHash<QString, QJsonObject> answers {
        { "TOKEN1", continuationAnswer(playlistItems(QStringList { second[0], first[1], second[1] }, "TOKEN2")) },
        { "TOKEN2", continuationAnswer(playlistItems(third)) },
    };
    QStringList asked;
    const PlaylistWalker::Walk walk = PlaylistWalker::walk(playlistData(first, "TOKEN1"), [&](const QString& token) {
        asked << token;
        return answers.contains(token) ? std::optional(answers.value(token)) : std::nullopt;
    });
    EXPECT_EQ(asked, QStringList({ "TOKEN1", "TOKEN2" }));
    EXPECT_EQ(walk.videoIds, first + second + third);
    // Counts only fetched continuation answers, not the first page.
    EXPECT_EQ(walk.continuationPages, 2);
    EXPECT_TRUE(walk.stopReason.isEmpty());
}

TEST(PlaylistWalker, StopsOnARepeatedTokenAFailedFetchAndThePageCap)
{
    int fetches = 0;
    // Every answer hands out the same token again.
    PlaylistWalker::Walk walk = PlaylistWalker::walk(playlistData(ids("a", 1), "LOOP"), [&](const QString&) {
        ++fetches;
        return std::optional(continuationAnswer(playlistItems(ids("b", 1), "LOOP")));
    });
    // LOOP from the first page is fetched once. The answer offers LOOP again, so the walk stops
    // without a second fetch but keeps that answer's ids.
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(walk.videoIds, ids("a", 1) + ids("b", 1));
    EXPECT_EQ(walk.stopReason, "continuation token repeated");

    walk = PlaylistWalker::walk(playlistData(ids("a", 2), "GONE"), [](const QString&) { return std::nullopt; });
    EXPECT_EQ(walk.videoIds, ids("a", 2)); // what was read before the failure is kept
    EXPECT_EQ(walk.stopReason, "continuation not fetched");

    fetches = 0;
    // Each answer offers a new token (T0x, T0xx, ...), so only the cap of 5, given as the third
    // argument, ends the walk.
    walk = PlaylistWalker::walk(
        playlistData({}, "T0"),
        [&](const QString& token) {
            ++fetches;
            return std::optional(continuationAnswer(playlistItems({}, token + "x")));
        },
        5);
    EXPECT_EQ(fetches, 5);
    EXPECT_EQ(walk.stopReason, "page cap reached");
}

TEST(PlaylistWalker, CollectsEveryListShapeAndOnlyValidIds)
{
    QJsonObject mixed = channelVideosData(ids("r", 2), "NEXT");
    mixed.insert("grid",
        QJsonArray { QJsonObject { { "gridVideoRenderer", QJsonObject { { "videoId", "g0000000000" } } } },
            QJsonObject { { "gridVideoRenderer", QJsonObject { { "videoId", "bad&id=1" } } } } });
    // A video renderer outside a list item (a recommendation) is not part of the list.
    mixed.insert("secondary", QJsonObject { { "videoRenderer", QJsonObject { { "videoId", "s0000000000" } } } });
    const PlaylistWalker::PageItems items = PlaylistWalker::collect(mixed);
    // Compared as sets, so the order across list shapes is not fixed; bad&id=1 is dropped as an
    // invalid id.
    EXPECT_EQ(QSet<QString>(items.videoIds.begin(), items.videoIds.end()),
        QSet<QString>({ ids("r", 2)[0], ids("r", 2)[1], "g0000000000" }));
    EXPECT_EQ(items.continuationTokens, QStringList { "NEXT" });

    EXPECT_TRUE(PlaylistWalker::walk(playlistData({}), [](const QString&) { return std::nullopt; }).videoIds.isEmpty());
}

} // namespace

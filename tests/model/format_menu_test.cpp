/*
 * Tests how a links record builds its format menu and picks the chosen child. `container` builds a
 * parent record with one child per `Offer`, in the order given. Each test calls
 * `menuItemsForFormatsAndResolutions` with a scope filter, or `getActualSelectedItem`. The menu
 * that comes back is flattened into strings by `describe` or into itags by `formatItags`, so a
 * whole menu can be checked with one assertion. Expected texts go through the live `Localizer`, so
 * they match whatever table language is active.
 */
#include <gtest/gtest.h>

#include "model/DownloadItem.h"
#include "model/FormatMenuEntry.h"
#include "model/Localizer.h"

#include <QStringList>

#include <vector>

using namespace rw;

namespace {

// One child format as plain values: `resolution` and `fps` are used only by video offers and
// `bitrate` only by sound offers, with zero meaning the value is not set.
struct Offer
{
    QString type;
    QString mime;
    quint64 resolution = 0;
    quint64 fps = 0;
    quint64 itag = 0;
    quint64 bitrate = 0;
};

// For example, `video("mp4", 1080, 60, 299)` gives mime "video/mp4", height 1080, 60 fps, itag 299
// and bitrate 0.
Offer video(const QString& type, quint64 resolution, quint64 fps, quint64 itag)
{
    return { type, QStringLiteral("video/") + type, resolution, fps, itag, 0 };
}

// "mp3" is the one type whose mime does not follow the "audio/<type>" pattern, so `audio("m4a",
// 128, 140)` gets "audio/m4a" but mp3 gets "audio/mpeg".
Offer audio(const QString& type, quint64 bitrate, quint64 itag)
{
    const QString mime = type == QLatin1String("mp3") ? QStringLiteral("audio/mpeg") : QStringLiteral("audio/") + type;
    return { type, mime, 0, 0, itag, bitrate };
}

// Children are appended in the order offered, and several tests depend on that order: stable
// sorting, and replacement by a later offer.
DownloadItemPtr container(const std::vector<Offer>& offers)
{
    auto links = DownloadItem::create();
    links->resourceType = DownloadItem::kVideoLinksType;
    for (const Offer& offer : offers) {
        auto child = DownloadItem::create();
        child->resourceType = offer.type;
        child->mimeType = offer.mime;
        child->resolution = offer.resolution;
        child->fps = offer.fps;
        child->itag = offer.itag;
        child->audioBitrate = offer.bitrate;
        // The back link is what the selection test checks through `parentItem()`.
        child->parent = links;
        links->linksDownloadingVideos.append(child);
    }
    return links;
}

// Routing expectations through the `Localizer` keeps the tests independent of the language the
// tables are in.
QString text(const char* key)
{
    return Localizer::localizedStringForKey(QLatin1String(key));
}

// The menu as one line per entry, so a whole menu compares in one assertion.
QStringList describe(const QList<FormatMenuEntry>& menu)
{
    QStringList lines;
    for (const FormatMenuEntry& entry : menu) {
        // An empty entry prints as "<empty>" followed by its title; the tests expect a bare
        // "<empty>", so its title is empty. Headers show whether they are enabled.
        switch (entry.kind) {
        case FormatMenuEntry::Kind::Empty:
            lines << QStringLiteral("<empty>") + entry.title;
            break;
        case FormatMenuEntry::Kind::Header:
            lines << (entry.enabled ? QStringLiteral("#enabled ") : QStringLiteral("# ")) + entry.title;
            break;
        case FormatMenuEntry::Kind::Separator:
            lines << QStringLiteral("---");
            break;
        case FormatMenuEntry::Kind::Format:
            lines << entry.title;
            break;
        }
    }
    return lines;
}

// Only format entries are kept, and their item is dereferenced, so every format entry must carry
// an item.
QList<quint64> formatItags(const QList<FormatMenuEntry>& menu)
{
    QList<quint64> itags;
    for (const FormatMenuEntry& entry : menu) {
        if (entry.kind == FormatMenuEntry::Kind::Format)
            itags << entry.item->itag;
    }
    return itags;
}

} // namespace

// In this table, heights above 1080 fall into ranges (1081 already counts as 2K, 8640 still counts
// as 8K). 1080 and 720 match only exactly, so 1079 and 721 get no class word.
TEST(FormatMenu, DecideSuffixByResolutionPicksFirstMatchingClass)
{
    const struct
    {
        quint64 height;
        const char* key; // nullptr: no class word
    } cases[] = {
        { 4320, "resolution8K" },
        { 8640, "resolution8K" },
        { 2880, "resolution5K" },
        { 2160, "resolution4K" },
        { 1440, "resolution2K" },
        { 1081, "resolution2K" },
        { 1080, "resolutionFullHD" },
        { 720, "resolutionHD" },
        { 1079, nullptr },
        { 721, nullptr },
        { 480, nullptr },
        { 0, nullptr },
    };
    for (const auto& c : cases) {
        // A case with no class word expects an empty `QString`, not a localized text.
        const QString expected = c.key ? text(c.key) : QString();
        EXPECT_EQ(DownloadItem::decideSuffixByResolution(c.height), expected) << c.height;
    }
}

TEST(FormatMenu, ContainerWithoutChildrenGivesNoMenu)
{
    // With no children there is not even the leading empty entry.
    EXPECT_TRUE(container({})->menuItemsForFormatsAndResolutions(ScopeFilterAll).isEmpty());
}

// The same eight children are used for every filter. The vtt child and the webm 720p video never
// appear. An unknown filter value such as 17 yields only the empty entry, just as the flash filter
// does.
TEST(FormatMenu, AssemblyDependsOnFilter)
{
    const QString videoHeader = QStringLiteral("# ") + text("menuItemVideo");
    const QString soundHeader = QStringLiteral("# ") + text("menuItemAudio");
    const QString fullHd = QStringLiteral("(%1)").arg(text("resolutionFullHD"));
    const QString hd = QStringLiteral("(%1)").arg(text("resolutionHD"));
    const QString mp4At1080 = QStringLiteral("mp4 1080p %1 60 fps").arg(fullHd);
    const QString mp4At720 = QStringLiteral("mp4 720p %1").arg(hd);

    const struct
    {
        int filter;
        QStringList lines;
    } cases[] = {
        // The single-video view leaves webm sound out.
        { ScopeFilterSimpleView,
            { "<empty>", videoHeader, mp4At1080, mp4At720, "mp4 360p ", "---", soundHeader, "mp3 256 Kb/s",
                "m4a 128 Kb/s" } },
        { ScopeFilterAll,
            { "<empty>", videoHeader, mp4At1080, mp4At720, "mp4 360p ", "---", soundHeader, "mp3 256 Kb/s",
                "m4a 128 Kb/s", "webm 160 Kb/s" } },
        { ScopeFilterVideo, { "<empty>", mp4At1080, mp4At720, "mp4 360p " } },
        { ScopeFilterAudio, { "<empty>", "mp3 256 Kb/s", "m4a 128 Kb/s", "webm 160 Kb/s" } },
        { ScopeFilterFlash, { "<empty>" } },
        { 17, { "<empty>" } },
    };
    for (const auto& c : cases) {
        // A fresh container is built for each case, because building the menu reorders the
        // children in place.
        auto links = container({ audio("m4a", 128, 140), video("mp4", 360, 30, 18), audio("webm", 160, 251),
            video("webm", 720, 30, 247), video("mp4", 1080, 60, 299), video("mp4", 720, 30, 22), audio("mp3", 256, 18),
            { "vtt", "text/vtt", 0, 0, 0, 0 } });
        EXPECT_EQ(describe(links->menuItemsForFormatsAndResolutions(c.filter)), c.lines) << c.filter;
    }
}

TEST(FormatMenu, ChildrenAreSortedInPlaceByResolutionFrameRateAndType)
{
    // Expected order: height descending, then frame rate descending, then type descending (webm,
    // mp4, flv). For example, 298 at 720p/60 leads, and 18 at 360p comes last.
    auto links = container({ video("flv", 720, 30, 5), video("mp4", 360, 30, 18), video("mp4", 720, 30, 22),
        video("mp4", 720, 60, 298), video("webm", 720, 30, 247), video("mp4", 720, 30, 136) });
    links->menuItemsForFormatsAndResolutions(ScopeFilterVideo);

    QList<quint64> order;
    for (const auto& child : links->linksDownloadingVideos)
        order << child->itag;
    // Equal keys (22 and 136) keep the order they were offered in.
    EXPECT_EQ(order, (QList<quint64> { 298, 247, 22, 136, 5, 18 }));
}

TEST(FormatMenu, AllWebmContainerUnderSimpleViewHasOnlyTheVideoHeader)
{
    // Under the simple view, neither the webm videos nor the webm sound get entries. Only the
    // empty entry and the video header remain, with no separator and no sound header.
    auto links = container(
        { video("webm", 720, 30, 247), video("webm", 360, 30, 243), audio("webm", 160, 251), audio("webm", 70, 250) });
    EXPECT_EQ(describe(links->menuItemsForFormatsAndResolutions(ScopeFilterSimpleView)),
        (QStringList { "<empty>", QStringLiteral("# ") + text("menuItemVideo") }));
}

// Each case gets its own container and lists the format itags in menu order. In "only the first
// equal entry goes", 18 is lower than both 22 and 136, yet only 22, the first equal entry, is
// removed, which leaves 136 and 18.
TEST(FormatMenu, EqualVideoFormatGivesWayToALaterLowerItag)
{
    const struct
    {
        const char* name;
        std::vector<Offer> offers;
        QList<quint64> listed;
    } cases[] = {
        { "lower itag later replaces", { video("mp4", 720, 30, 136), video("mp4", 720, 30, 22) }, { 22 } },
        { "lower itag first keeps both", { video("mp4", 720, 30, 22), video("mp4", 720, 30, 136) }, { 22, 136 } },
        { "unknown rate matches a standard rate", { video("mp4", 720, 30, 136), video("mp4", 720, 0, 22) }, { 22 } },
        { "unknown rate does not match a high rate", { video("mp4", 720, 60, 298), video("mp4", 720, 0, 22) },
            { 298, 22 } },
        { "different rates are different formats", { video("mp4", 720, 30, 136), video("mp4", 720, 25, 22) },
            { 136, 22 } },
        { "different types are different formats", { video("mp4", 240, 30, 133), video("flv", 240, 30, 5) },
            { 133, 5 } },
        { "only the first equal entry goes",
            { video("mp4", 720, 30, 22), video("mp4", 720, 30, 136), video("mp4", 720, 30, 18) }, { 136, 18 } },
        // A 3D stream is another format even at the same type and height.
        { "3D entry stays", { video("mp4", 720, 30, 84), video("mp4", 720, 30, 22) }, { 84, 22 } },
    };
    for (const auto& c : cases) {
        auto links = container(c.offers);
        EXPECT_EQ(formatItags(links->menuItemsForFormatsAndResolutions(ScopeFilterVideo)), c.listed) << c.name;
    }
}

TEST(FormatMenu, VideoTitlesAndTags)
{
    const QString fourK = QStringLiteral("(%1)").arg(text("resolution4K"));
    const QString twoK = QStringLiteral("(%1)").arg(text("resolution2K"));
    const QString fullHd = QStringLiteral("(%1)").arg(text("resolutionFullHD"));
    // The offers are deliberately out of order, so the expected list also shows the sorting.
    auto links = container({ video("webm", 2160, 30, 313), video("mp4", 2160, 30, 138), video("webm", 2160, 60, 315),
        video("mp4", 1440, 30, 264), video("mp4", 1080, 60, 299), video("mp4", 1080, 25, 137),
        video("mp4", 480, 31, 397), video("mp4", 720, 30, 84), video("webm", 360, 30, 100) });
    const QList<FormatMenuEntry> menu = links->menuItemsForFormatsAndResolutions(ScopeFilterVideo);

    // With no class word, the title keeps an empty slot, hence the double space in "480p  31 fps".
    // Itags 84 and 100 put "3D" where the class word would go.
    EXPECT_EQ(describe(menu),
        (QStringList { "<empty>", QStringLiteral("mp4 2160p %1 60 fps").arg(fourK),
            QStringLiteral("mp4 2160p %1").arg(fourK), QStringLiteral("mp4 1440p %1").arg(twoK),
            QStringLiteral("mp4 1080p %1 60 fps").arg(fullHd), QStringLiteral("mp4 1080p %1").arg(fullHd),
            "mp4 720p 3D", "mp4 480p  31 fps", "webm 360p 3D" }));

    QList<qint64> tags;
    for (const FormatMenuEntry& entry : menu)
        tags << entry.tag;
    // Only the 4K and 2K entries carry their height as a tag; Full HD, the other rows and the
    // empty entry carry 0.
    EXPECT_EQ(tags, (QList<qint64> { 0, 2160, 2160, 1440, 0, 0, 0, 0, 0 }));
    // Index 2 is the second 2160p entry. It is titled as mp4, yet its item is the webm offer with
    // itag 313.
    EXPECT_EQ(menu.at(2).item->itag, 313u);
}

// In the first case, the mp3 offers 1, 2 and 3 come out as 192, 256, 128, the reverse of offer
// order. Whether m4a comes before or after webm depends on the other offers, as the cases show.
TEST(FormatMenu, AudioOrderAndReplacement)
{
    const struct
    {
        const char* name;
        std::vector<Offer> offers;
        QStringList lines;
    } cases[] = {
        { "several mp3 in reverse walk order before the rest",
            { audio("mp3", 128, 1), audio("webm", 160, 251), audio("mp3", 256, 2), audio("mp3", 192, 3) },
            { "<empty>", "mp3 192 Kb/s", "mp3 256 Kb/s", "mp3 128 Kb/s", "webm 160 Kb/s" } },
        { "m4a after the mp3", { audio("m4a", 128, 140), audio("mp3", 256, 18), audio("webm", 160, 251) },
            { "<empty>", "mp3 256 Kb/s", "m4a 128 Kb/s", "webm 160 Kb/s" } },
        { "m4a alone", { audio("m4a", 48, 139) }, { "<empty>", "m4a 48 Kb/s" } },
        { "higher m4a itag replaces a lower one",
            { audio("m4a", 48, 139), audio("m4a", 128, 140), audio("webm", 70, 250) },
            { "<empty>", "webm 70 Kb/s", "m4a 128 Kb/s" } },
        { "lower m4a itag later keeps both", { audio("m4a", 128, 140), audio("m4a", 48, 139), audio("webm", 70, 250) },
            { "<empty>", "webm 70 Kb/s", "m4a 48 Kb/s", "m4a 128 Kb/s" } },
        { "higher webm itag replaces a lower one",
            { audio("webm", 50, 249), audio("webm", 160, 251), audio("webm", 70, 250) },
            { "<empty>", "webm 160 Kb/s", "webm 70 Kb/s" } },
        { "other sound types are not offered", { audio("ogg", 128, 0), audio("wav", 1411, 0) }, { "<empty>" } },
    };
    for (const auto& c : cases) {
        auto links = container(c.offers);
        EXPECT_EQ(describe(links->menuItemsForFormatsAndResolutions(ScopeFilterAudio)), c.lines) << c.name;
    }
}

// The stored value is a menu position. With 0 (nothing chosen), it is moved to the first format:
// position 2 under All (empty entry, then header) and 1 under Video or Audio. A header or
// separator position gives null, and a position past the menu's end gives the container itself.
TEST(FormatMenu, ActualSelectedItemFollowsStoredIndexPerFilter)
{
    const std::vector<Offer> offers { video("mp4", 1080, 30, 137), video("mp4", 360, 30, 18), audio("m4a", 128, 140),
        audio("webm", 160, 251) };

    const struct
    {
        const char* name;
        int filter;
        quint64 stored;
        quint64 storedAfter;
        qint64 itag; // 0: a header or separator, so nothing; -1: the container itself
    } cases[] = {
        { "all, nothing chosen: first video", ScopeFilterAll, 0, 2, 137 },
        { "all, chosen sound", ScopeFilterAll, 7, 7, 140 },
        { "all, on the header", ScopeFilterAll, 1, 1, 0 },
        { "all, on the separator", ScopeFilterAll, 4, 4, 0 },
        { "all, beyond the menu", ScopeFilterAll, 9, 9, -1 },
        { "video, nothing chosen", ScopeFilterVideo, 0, 1, 137 },
        { "video, second", ScopeFilterVideo, 2, 2, 18 },
        { "video, beyond the menu", ScopeFilterVideo, 3, 3, -1 },
        { "audio, nothing chosen", ScopeFilterAudio, 0, 1, 251 },
        { "audio, second", ScopeFilterAudio, 2, 2, 140 },
        { "simple view: the container", ScopeFilterSimpleView, 0, 0, -1 },
        { "flash: the container", ScopeFilterFlash, 0, 0, -1 },
    };
    for (const auto& c : cases) {
        auto links = container(offers);
        // Video and Audio each keep their own stored index; every other filter reads and writes
        // `selectedFormatIndex`.
        std::atomic<quint64>& field = c.filter == ScopeFilterVideo ? links->selectedFormatIndexForVideo
            : c.filter == ScopeFilterAudio                         ? links->selectedFormatIndexForAudio
                                                                   : links->selectedFormatIndex;
        // The store must happen before the call, because the call may rewrite the stored index.
        field = c.stored;

        const DownloadItemPtr chosen = links->getActualSelectedItem(c.filter);

        EXPECT_EQ(field.load(), c.storedAfter) << c.name;
        if (c.itag < 0) {
            EXPECT_EQ(chosen, links) << c.name;
        } else if (c.itag == 0) {
            EXPECT_EQ(chosen, nullptr) << c.name;
        } else {
            ASSERT_NE(chosen, nullptr) << c.name;
            EXPECT_EQ(chosen->itag, quint64(c.itag)) << c.name;
            EXPECT_EQ(chosen->parentItem(), links) << c.name;
        }
    }
}

// A record counts as a container by its resource type, not by having children: once the type is
// set to "mp4", the record answers for itself.
TEST(FormatMenu, ActualSelectedItemOfARecordThatOffersNoFormatsIsTheRecord)
{
    auto links = container({});
    EXPECT_EQ(links->getActualSelectedItem(ScopeFilterAll), links);
    EXPECT_EQ(links->selectedFormatIndex.load(), 0u);

    // Children alone do not make a container.
    auto single = container({ video("mp4", 720, 30, 22) });
    single->resourceType = QStringLiteral("mp4");
    EXPECT_EQ(single->getActualSelectedItem(ScopeFilterAll), single);
}

TEST(FormatMenu, PlaceholdersInATypeStayText)
{
    // Types containing % markers must come through unchanged, so assembling the title must not
    // treat text inside the type as placeholders to fill.
    auto links = container({ video("a%1%2", 480, 60, 1), video("%2x", 360, 30, 82) });
    EXPECT_EQ(describe(links->menuItemsForFormatsAndResolutions(ScopeFilterVideo)),
        (QStringList { "<empty>", "a%1%2 480p  60 fps", "%2x 360p 3D" }));
}

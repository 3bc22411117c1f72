/*
 * Checks the address rules used by fetching: whole-label matching of the site's hosts, the cookie
 * rule built on that, and reading a video id or a listing page from an address. It also checks
 * UrlQueryText, which reads and edits one query parameter in the raw text without re-encoding the
 * rest.
 */
#include "fetchcore/FetchSession.h"
#include "fetchcore/SiteAddresses.h"
#include "fetchcore/UrlQueryText.h"

#include <gtest/gtest.h>

using namespace rw::fetchcore;

namespace {

TEST(SiteAddresses, SiteHostsAreWholeLabels)
{
    for (const char* host : { "youtube.com", "www.youtube.com", "M.YouTube.com", "music.youtube.com", "youtu.be",
             "www.youtube-nocookie.com" })
        EXPECT_TRUE(SiteAddresses::isSiteHost(host)) << host;
    // Rejected are the name as a mere substring, the name at the start of a longer host, a media
    // host outside the site, a different last label and the empty host.
    for (const char* host :
        { "notyoutube.com", "youtube.com.evil.example", "rr1---sn-abc.googlevideo.com", "youtube.co", "" })
        EXPECT_FALSE(SiteAddresses::isSiteHost(host)) << host;

    // Cookies go to the site over https only; a host-mapped request is judged by the address it stands for.
    EXPECT_TRUE(FetchSession::mayCarryCookies(QUrl("https://www.youtube.com/watch?v=x")));
    EXPECT_FALSE(FetchSession::mayCarryCookies(QUrl("http://www.youtube.com/watch?v=x")));
    // Even over https, a host outside the site gets no cookies.
    EXPECT_FALSE(FetchSession::mayCarryCookies(QUrl("https://rr1---sn-abc.googlevideo.com/videoplayback")));
    EXPECT_FALSE(FetchSession::mayCarryCookies(QUrl("https://youtube.com.evil.example/")));
}

TEST(SiteAddresses, VideoIdsComeOnlyFromSiteAddresses)
{
    // An empty expected id means no id. A percent-encoded & and = inside v would decode into an
    // extra parameter, a short value is not an id, and a foreign host or a playlist address yields
    // none.
    const std::pair<const char*, const char*> cases[] = {
        { "https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=PL1&t=3", "dQw4w9WgXcQ" },
        { "https://youtu.be/dQw4w9WgXcQ?t=1", "dQw4w9WgXcQ" },
        { "https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?autoplay=1", "dQw4w9WgXcQ" },
        { "https://www.youtube.com/shorts/dQw4w9WgXcQ", "dQw4w9WgXcQ" },
        { "https://www.youtube.com/watch?v=dQw4w9WgXcQ%26x%3D1", "" }, // would smuggle a parameter
        { "https://www.youtube.com/watch?v=short", "" },
        { "https://example.com/watch?v=dQw4w9WgXcQ", "" },
        { "https://www.youtube.com/playlist?list=PL1", "" },
    };
    for (const auto& [address, id] : cases)
        EXPECT_EQ(SiteAddresses::videoIdFromAddress(QUrl(address)).value_or(""), QString(id)) << address;
}

TEST(SiteAddresses, ListingPagesOfPlaylistsAndChannels)
{
    // Playlists are rebuilt on the www host from the list parameter alone, also from a watch
    // address. Channel, user, c and @ handle addresses map to their videos tab, replacing another
    // tab such as featured. An encoded list value, a watch address without list, and a foreign
    // host give none.
    const std::pair<const char*, const char*> cases[] = {
        { "https://www.youtube.com/playlist?list=PLabc_-1", "https://www.youtube.com/playlist?list=PLabc_-1" },
        { "https://m.youtube.com/watch?v=dQw4w9WgXcQ&list=PLabc", "https://www.youtube.com/playlist?list=PLabc" },
        { "https://www.youtube.com/channel/UCabc", "https://www.youtube.com/channel/UCabc/videos" },
        { "https://www.youtube.com/channel/UCabc/videos", "https://www.youtube.com/channel/UCabc/videos" },
        { "https://www.youtube.com/user/someone/featured", "https://www.youtube.com/user/someone/videos" },
        { "https://www.youtube.com/c/name", "https://www.youtube.com/c/name/videos" },
        { "https://www.youtube.com/@handle", "https://www.youtube.com/@handle/videos" },
        { "https://www.youtube.com/playlist?list=PL%26x%3D1", "" },
        { "https://www.youtube.com/watch?v=dQw4w9WgXcQ", "" },
        { "https://example.com/playlist?list=PLabc", "" },
    };
    for (const auto& [address, listing] : cases) {
        const std::optional<QUrl> found = SiteAddresses::listingPageFor(QUrl(address));
        EXPECT_EQ(found ? found->toString() : QString(), QString(listing)) << address;
    }
}

TEST(UrlQueryText, EditsOneParameterAndLeavesTheRestByteForByte)
{
    // The a value holds escapes in both letter cases, and these must come back unchanged from
    // every edit.
    const QString url = "https://h.example/videoplayback?a=%2C%2c&n=abc&sig=x%3D#frag";
    EXPECT_EQ(UrlQueryText::value(url, "n"), "abc");
    EXPECT_EQ(UrlQueryText::value(url, "sig"), "x=");
    EXPECT_EQ(UrlQueryText::value(url, "frag"), std::nullopt);
    EXPECT_FALSE(UrlQueryText::has(url, "s")); // not a prefix match
    // The new value is percent-encoded (space to %20, & to %26) and replaces only the n value.
    EXPECT_EQ(UrlQueryText::withValue(url, "n", "a b&c"),
        "https://h.example/videoplayback?a=%2C%2c&n=a%20b%26c&sig=x%3D#frag");
    // A missing parameter is appended at the end of the query, before the fragment.
    EXPECT_EQ(UrlQueryText::withValue(url, "clen", "12"),
        "https://h.example/videoplayback?a=%2C%2c&n=abc&sig=x%3D&clen=12#frag");
    EXPECT_EQ(UrlQueryText::withValue("https://h.example/p", "expire", "1"), "https://h.example/p?expire=1");
    // A bare ? is reused rather than doubled, a flag without = gains one, and an empty value is
    // replaced in place.
    EXPECT_EQ(UrlQueryText::withValue("https://h.example/p?", "expire", "1"), "https://h.example/p?expire=1");
    EXPECT_EQ(UrlQueryText::withValue("https://h.example/p?flag&b=2", "flag", "1"), "https://h.example/p?flag=1&b=2");
    EXPECT_EQ(UrlQueryText::withValue("https://h.example/p?b=&c=3", "b", "2"), "https://h.example/p?b=2&c=3");
}

} // namespace

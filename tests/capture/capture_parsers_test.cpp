#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "capture/CaptureParsers.h"

namespace {

const char* const kExpectedNames[] = { "app", "flashVer", "swfUrl", "tcUrl", "pageUrl", "play" };

char* heapString(const char* text)
{
    char* copy = static_cast<char*>(std::malloc(std::strlen(text) + 1));
    std::strcpy(copy, text);
    return copy;
}

void fillWithStaleValues(rw::RtmpParam* table, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        std::memset(table[i].name, 'x', sizeof table[i].name);
        table[i].value = heapString("rtmp://stale.example/live");
        table[i].length = 25;
    }
}

void expectFreshTable(const rw::RtmpParam* table)
{
    for (std::size_t i = 0; i < rw::kRtmpParamCount; ++i) {
        SCOPED_TRACE(kExpectedNames[i]);
        EXPECT_STREQ(table[i].name, kExpectedNames[i]);
        // The name field is NUL-padded to its full width, so no stale byte survives past the name.
        for (std::size_t at = std::strlen(kExpectedNames[i]); at < sizeof table[i].name; ++at)
            EXPECT_EQ(table[i].name[at], '\0') << "at " << at;
        EXPECT_EQ(table[i].value, nullptr);
        EXPECT_EQ(table[i].length, 0);
    }
}

} // namespace

TEST(RtmpParams, ResetRestoresNamesAndReleasesValues)
{
    rw::RtmpParam table[rw::kRtmpParamCount] = {};
    fillWithStaleValues(table, rw::kRtmpParamCount);

    rw::rtmp_params_reset(table, rw::kRtmpParamCount);
    expectFreshTable(table);

    // A second reset of an already empty table must not free anything twice.
    rw::rtmp_params_reset(table, rw::kRtmpParamCount);
    expectFreshTable(table);
}

TEST(RtmpParams, ResetStaysInsideTheGivenCount)
{
    rw::RtmpParam table[rw::kRtmpParamCount] = {};
    fillWithStaleValues(table, rw::kRtmpParamCount);

    rw::rtmp_params_reset(table, 2);
    EXPECT_STREQ(table[1].name, "flashVer");
    EXPECT_EQ(table[1].value, nullptr);
    EXPECT_STREQ(table[2].value, "rtmp://stale.example/live");

    rw::rtmp_params_reset(table, rw::kRtmpParamCount);
    rw::rtmp_params_reset(nullptr, rw::kRtmpParamCount);
}

TEST(RtmpParams, StartUpPreparesTheProcessWideTable)
{
    {
        std::lock_guard guard(rw::rtmp_params_lock());
        fillWithStaleValues(rw::rtmp_params, rw::kRtmpParamCount);
    }
    rw::rtmp_params_prepare();

    expectFreshTable(rw::rtmp_params);
    ASSERT_TRUE(rw::rtmp_params_lock().try_lock()) << "preparation must release the lock";
    rw::rtmp_params_lock().unlock();
}

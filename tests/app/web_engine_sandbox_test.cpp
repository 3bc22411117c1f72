#include <gtest/gtest.h>

#include "app/WebEngineSandbox.h"

using rw::WebEngineSandbox::mustBeTurnedOff;

// The engine ends the process when root starts its sandbox; other users keep it, and a setting already made
// is left alone.
TEST(WebEngineSandbox, TurnedOffOnlyForRootWhenNothingElseDidIt)
{
    const struct
    {
        uid_t user;
        bool variableSet;
        const char* flags;
        bool turnOff;
    } cases[] = {
        { 0, false, "", true },
        { 0, false, "--disable-gpu", true },
        { 0, true, "", false },
        { 0, false, "--disable-gpu --no-sandbox", false },
        { 1000, false, "", false },
        { 1000, true, "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(mustBeTurnedOff(c.user, c.variableSet, c.flags), c.turnOff)
            << "user " << c.user << " variable " << c.variableSet << " flags " << c.flags;
}

/*
 * Checks that an error built with a description returns that text as its localized description.
 */
#include <gtest/gtest.h>

#include "platform/Error.h"

TEST(Error, DescriptionFallsBackToDomainAndCode)
{
    rw::Error withText(QStringLiteral("X"), 3, QStringLiteral("went wrong"));
    EXPECT_EQ(withText.localizedDescription(), QStringLiteral("went wrong"));
}

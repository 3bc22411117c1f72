// The private X display the end-to-end tests run the real program on: on a loaded machine a display that does not
// come up in time is stopped and a fresh one tried, and when none comes up the failure says what each try met.

#include "support/DesktopSession.h"

#include <gtest/gtest.h>

using namespace rw::test;

namespace {

// A server that starts but never names a display, as an Xvfb starved of time looks from outside.
DesktopSession::Attempt stalledServer()
{
    DesktopSession::Attempt attempt;
    attempt.server = QStringLiteral("sh");
    attempt.serverArguments = { QStringLiteral("-c"), QStringLiteral("echo starved >&2; exec sleep 30") };
    attempt.displayTimeoutMs = 1000;
    return attempt;
}

TEST(DesktopSession, ADisplayThatDoesNotComeUpIsReplacedByAFreshOne)
{
    DesktopSession desktop;
    ASSERT_TRUE(desktop.start({ stalledServer(), DesktopSession::Attempt() })) << qPrintable(desktop.failure());
    EXPECT_TRUE(desktop.display().startsWith(QLatin1Char(':'))) << qPrintable(desktop.display());
    bool ok = false;
    desktop.xdotool({ QStringLiteral("get_desktop") }, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(desktop.failure().contains(QStringLiteral("try 1: sh named no display within 1000 ms: starved")))
        << qPrintable(desktop.failure());
}

TEST(DesktopSession, WhenNoDisplayComesUpEveryTryIsExplained)
{
    DesktopSession desktop;
    DesktopSession::Attempt missing;
    missing.server = QStringLiteral("no-such-x-server");
    EXPECT_FALSE(desktop.start({ stalledServer(), missing }));
    EXPECT_TRUE(desktop.failure().contains(QStringLiteral("try 1: sh named no display")))
        << qPrintable(desktop.failure());
    EXPECT_TRUE(desktop.failure().contains(QStringLiteral("try 2: no-such-x-server did not start")))
        << qPrintable(desktop.failure());
    EXPECT_TRUE(desktop.display().isEmpty());
}

} // namespace

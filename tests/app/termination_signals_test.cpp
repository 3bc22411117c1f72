#include "app/TerminationSignals.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QList>

#include <csignal>

using namespace rw;
using rw::test::waitUntil;

// Each signal the session or a terminal sends to end the program arrives as an event on this thread, in order,
// instead of ending the process where it stands.
TEST(TerminationSignals, SessionAndTerminalSignalsArriveAsEvents)
{
    TerminationSignals handler;
    ASSERT_TRUE(handler.isInstalled());
    QList<int> received;
    QObject::connect(&handler, &TerminationSignals::received, [&](int number) { received << number; });

    for (const int number : { SIGTERM, SIGINT, SIGHUP }) {
        ASSERT_EQ(std::raise(number), 0);
        EXPECT_TRUE(waitUntil([&] { return received.contains(number); })) << number;
    }
    // Two at once are both reported.
    std::raise(SIGTERM);
    std::raise(SIGHUP);
    EXPECT_TRUE(waitUntil([&] { return received.size() == 5; }));
    EXPECT_EQ(received, (QList<int> { SIGTERM, SIGINT, SIGHUP, SIGTERM, SIGHUP }));

    // Only one owner of the handlers per process.
    TerminationSignals second;
    EXPECT_FALSE(second.isInstalled());
}

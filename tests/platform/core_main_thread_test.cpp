/*
 * Checks the main-thread helpers. Closures that a worker sends with dispatchToMain run on the main
 * thread in the order they were sent. A closure bound to a QObject that has since been destroyed
 * is skipped. dispatchToBackground runs its closure off the main thread. Each test spins the event
 * loop through QTest::qWaitFor until the result shows up or the deadline passes.
 */
#include <gtest/gtest.h>

#include "platform/MainThread.h"

#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace rw;

namespace {

// Upper bound in milliseconds for each wait, so a dispatch that never arrives fails the test
// instead of hanging it.
constexpr int kDeadlineMs = 10000;

} // namespace

TEST(MainThread, DispatchFromAWorkerRunsOnTheMainThreadInOrder)
{
    EXPECT_TRUE(isMainThread());
    std::vector<int> order;
    bool allOnMain = true;
    std::thread worker([&] {
        EXPECT_FALSE(isMainThread());
        for (int i = 0; i < 100; ++i) {
            dispatchToMain([&, i] {
                allOnMain = allOnMain && isMainThread();
                order.push_back(i);
            });
        }
    });
    // After the join, all 100 dispatches have been made from the worker; only the wait below lets
    // the main loop run them.
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 100; }, kDeadlineMs));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_TRUE(allOnMain);
}

TEST(MainThread, DispatchWithADestroyedContextDoesNothing)
{
    auto alive = std::make_unique<QObject>();
    auto doomed = std::make_unique<QObject>();
    int aliveCalls = 0;
    int doomedCalls = 0;
    dispatchToMain(doomed.get(), [&] { ++doomedCalls; });
    dispatchToMain(alive.get(), [&] { ++aliveCalls; });
    // doomed is destroyed before the loop runs, so its queued closure must be dropped; alive's
    // call, queued after it, shows the queue was processed.
    doomed.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return aliveCalls == 1; }, kDeadlineMs));
    EXPECT_EQ(doomedCalls, 0);
}

TEST(MainThread, DispatchToBackgroundRunsOffTheMainThread)
{
    std::atomic<bool> done { false };
    std::atomic<bool> onMain { true };
    dispatchToBackground([&] {
        onMain = isMainThread();
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, kDeadlineMs));
    EXPECT_FALSE(onMain);
}

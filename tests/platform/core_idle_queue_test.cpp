#include <gtest/gtest.h>

#include "platform/IdleQueue.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <vector>

using namespace rw;

// Posted work waits for the loop to go idle and then runs in order; on a loop that never waits (a busy
// processEvents loop, or a stream of events) it still runs, once its longest wait is over.
TEST(IdleQueue, RunsInOrderWhenIdleAndAtTheLatestAfterItsLongestWait)
{
    IdleQueue queue(4, 100);
    std::vector<int> order;
    for (int i = 0; i < 3; ++i)
        queue.post([&order, i] { order.push_back(i); });
    EXPECT_TRUE(order.empty()) << "nothing runs inside post";
    ASSERT_TRUE(rw::test::waitUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2 }));

    bool ran = false;
    queue.post([&ran] { ran = true; });
    QElapsedTimer busy;
    busy.start();
    while (!ran && busy.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents); // never waits, so never idle
    EXPECT_TRUE(ran);
    EXPECT_GE(busy.elapsed(), 90) << "it ran before the loop was idle or its wait was over";
}

// An item may end what owns the queue, the queue with it: the rest is dropped, nothing runs on a dead queue.
TEST(IdleQueue, AnItemMayDestroyItsQueue)
{
    QPointer<IdleQueue> queue = new IdleQueue(4, 100);
    int ran = 0;
    queue->post([&] {
        ++ran;
        delete queue.data();
    });
    queue->post([&ran] { ++ran; });
    ASSERT_TRUE(rw::test::waitUntil([&] { return queue.isNull(); }));
    rw::test::waitUntil([] { return false; }, 200);
    EXPECT_EQ(ran, 1);
}

/*
 * Tests OperationQueue, a queue made through create() that runs closures or BlockOperation objects
 * one at a time on a single worker thread. The tests cover order and exclusivity, cancelling
 * queued and running operations, suspending and resuming, and dropping the queue while it is busy.
 * Further tests cover waiting from inside an operation, exceptions, an operation added twice, and
 * when the worker lets go of what an operation captured. Latches hold the worker inside an
 * operation, so the main thread can change the queue's state at a known moment.
 */
#include <gtest/gtest.h>

#include "platform/OperationQueue.h"

#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace rw;

namespace {

// Upper bound in milliseconds for polled waits, so a stuck worker fails the test instead of
// hanging it.
constexpr int kDeadlineMs = 10000;

} // namespace

TEST(OperationQueue, RunsOperationsOneAtATimeInOrderOnOneWorker)
{
    auto queue = OperationQueue::create(QStringLiteral("order"));
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::atomic<int> concurrent { 0 };
    std::atomic<int> maxConcurrent { 0 };
    // Each of the 50 operations records its index and thread. concurrent counts bodies running at
    // once, so a maxConcurrent above 1 would show two operations overlapping.
    for (int i = 0; i < 50; ++i) {
        queue->addOperation([&, i] {
            maxConcurrent = std::max(maxConcurrent.load(), ++concurrent);
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            }
            --concurrent;
        });
    }
    queue->waitUntilAllOperationsAreFinished();

    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_EQ(maxConcurrent.load(), 1);
    // Every operation ran on the same thread as the first one, and none ran on the test's own
    // thread.
    for (auto id : threads) {
        EXPECT_EQ(id, threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
    // Once the wait returns, the queue no longer counts any of the finished operations.
    EXPECT_EQ(queue->operationCount(), 0);
}

TEST(OperationQueue, CancelAllSkipsQueuedOperationsAndFlagsTheRunningOne)
{
    auto queue = OperationQueue::create();
    std::latch started(1);
    std::latch release(1);
    std::atomic<bool> sawCancel { false };
    std::atomic<int> laterRuns { 0 };

    // This operation signals started and then blocks on release, so it is still executing when
    // cancelAllOperations is called; it reads its own cancel flag only after it is released.
    auto running = queue->addOperation([&](const Operation& self) {
        started.count_down();
        release.wait();
        sawCancel = self.isCancelled();
    });
    auto queued1 = queue->addOperation([&] { ++laterRuns; });
    auto queued2 = queue->addOperation([&] { ++laterRuns; });
    started.wait();
    EXPECT_TRUE(running->isExecuting());
    // The count includes the running operation as well as the two queued ones.
    EXPECT_EQ(queue->operationCount(), 3);

    // The queued operations become cancelled and finished at once without running; the running one
    // only gets its flag set and keeps going until its body returns.
    queue->cancelAllOperations();
    EXPECT_TRUE(queued1->isCancelled());
    EXPECT_TRUE(queued1->isFinished());
    EXPECT_FALSE(queued1->isExecuting());
    release.count_down();
    queue->waitUntilAllOperationsAreFinished();

    EXPECT_TRUE(sawCancel);
    EXPECT_TRUE(running->isFinished());
    EXPECT_FALSE(running->isExecuting());
    EXPECT_EQ(laterRuns.load(), 0);

    // The queue stays usable after a cancel.
    queue->addOperation([&] { ++laterRuns; });
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(laterRuns.load(), 1);
}

TEST(OperationQueue, OperationCancelledBeforeItStartsIsSkipped)
{
    auto queue = OperationQueue::create();
    std::latch release(1);
    std::atomic<bool> ran { false };
    // This operation holds the worker, so skipped is still waiting in the queue when cancel is
    // called on it.
    queue->addOperation([&] { release.wait(); });
    auto skipped = queue->addOperation([&] { ran = true; });
    skipped->cancel();
    release.count_down();
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(skipped->isFinished());
}

TEST(OperationQueue, SuspendedQueueStartsNothingUntilResumed)
{
    auto queue = OperationQueue::create();
    std::latch release(1);
    std::atomic<bool> secondRan { false };
    auto first = queue->addOperation([&] { release.wait(); });
    // Suspension is set only after the first operation has started, so the test checks that
    // nothing further starts, not that a running operation stops.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->isExecuting(); }, kDeadlineMs));

    queue->setSuspended(true);
    EXPECT_TRUE(queue->isSuspended());
    auto second = queue->addOperation([&] { secondRan = true; });
    release.count_down();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->isFinished(); }, kDeadlineMs));
    // The worker decides on the next operation while still holding the queue's lock, so once the lock is
    // ours again the decision is visible.
    EXPECT_EQ(queue->operationCount(), 1);
    // The second operation stays queued: neither executing nor finished while the queue is
    // suspended.
    EXPECT_FALSE(second->isExecuting());
    EXPECT_FALSE(second->isFinished());
    EXPECT_FALSE(secondRan);

    // Resuming lets the worker pick up the waiting operation, and the wait then covers it.
    queue->setSuspended(false);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(secondRan);
}

TEST(OperationQueue, DroppingTheQueueLetsTheRunningOperationFinishAndDiscardsTheRest)
{
    auto queue = OperationQueue::create();
    std::latch started(1);
    std::latch release(1);
    std::atomic<bool> firstCompleted { false };
    std::atomic<bool> secondRan { false };
    auto first = queue->addOperation([&](const Operation& self) {
        started.count_down();
        release.wait();
        firstCompleted = !self.isCancelled();
    });
    auto second = queue->addOperation([&] { secondRan = true; });
    started.wait();

    // Must return at once although the operation is still blocked.
    queue.reset();
    release.count_down();

    // The first operation saw no cancel flag although its queue was gone; the queued one was
    // finished without ever running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->isFinished() && second->isFinished(); }, kDeadlineMs));
    EXPECT_TRUE(firstCompleted);
    EXPECT_FALSE(secondRan);
}

TEST(OperationQueue, WaitingFromInsideAnOperationReturnsInsteadOfDeadlocking)
{
    auto queue = OperationQueue::create();
    std::weak_ptr<OperationQueue> weak = queue;
    std::atomic<bool> returned { false };
    // The operation keeps only a weak handle, so it does not keep the queue alive; the wait it
    // makes on its own worker must return rather than wait for itself.
    queue->addOperation([&] {
        if (auto self = weak.lock())
            self->waitUntilAllOperationsAreFinished();
        returned = true;
    });
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(returned);
}

TEST(OperationQueue, OperationCanRunItsOwnEventLoop)
{
    auto queue = OperationQueue::create();
    std::atomic<bool> timerFired { false };
    std::atomic<bool> ranOffMain { false };
    queue->addOperation([&] {
        QEventLoop loop;
        // The zero-delay timer fires only if this thread processes events inside loop.exec(); with
        // the loop as context, the timer lives on the worker thread.
        QTimer::singleShot(0, &loop, [&] {
            timerFired = true;
            loop.quit();
        });
        loop.exec();
        ranOffMain = QThread::currentThread() != qApp->thread();
    });
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(timerFired);
    EXPECT_TRUE(ranOffMain);
}

TEST(OperationQueue, OperationThatThrowsDoesNotStopTheQueue)
{
    auto queue = OperationQueue::create(QStringLiteral("throws"));
    std::atomic<bool> laterRan { false };
    // The exception leaves the operation's body; the queue still marks the operation finished and
    // goes on to the next one.
    auto failing = queue->addOperation([] { throw std::runtime_error("disk gone"); });
    queue->addOperation([&] { laterRan = true; });
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(failing->isFinished());
    EXPECT_TRUE(laterRan);
}

// A record's operation often keeps the record alive while the record owns the queue, so the worker may drop
// the last handle of its own queue when it lets go of an operation, whether the operation ran or was skipped.
TEST(OperationQueue, OperationHoldingTheLastHandleOfItsQueueLetsItGo)
{
    // Stands for a record that owns its queue; its destructor drops the queue handle and then sets
    // released, which the test polls.
    struct Owner
    {
        std::shared_ptr<OperationQueue> queue;
        std::shared_ptr<std::atomic<bool>> released;
        ~Owner()
        {
            queue.reset();
            *released = true;
        }
    };
    // Both ways the worker can let go of an operation are checked: it runs, or it is cancelled and
    // skipped.
    for (const bool cancelFirst : { false, true }) {
        // Shared with the worker, so a stuck worker never touches this test's stack.
        auto released = std::make_shared<std::atomic<bool>>(false);
        auto owner = std::make_shared<Owner>();
        owner->released = released;
        owner->queue = OperationQueue::create();
        // A raw pointer, so that the test itself holds no handle that keeps the queue alive.
        OperationQueue* queue = owner->queue.get();
        // Suspended first, so the operation stays queued while the test drops its references;
        // afterwards only the queue's copy of the operation keeps owner, and so the queue, alive.
        queue->setSuspended(true);
        auto operation = std::make_shared<BlockOperation>([owner](const Operation&) {});
        queue->addOperation(operation);
        if (cancelFirst)
            operation->cancel();
        operation.reset();
        owner.reset();
        queue->setSuspended(false);
        EXPECT_TRUE(QTest::qWaitFor([&] { return released->load(); }, kDeadlineMs)) << "cancelled: " << cancelFirst;
    }
}

TEST(OperationQueue, OperationAddedTwiceRunsOnce)
{
    auto first = OperationQueue::create();
    auto second = OperationQueue::create();
    first->setSuspended(true);
    second->setSuspended(true);
    std::atomic<int> runs { 0 };
    auto operation = std::make_shared<BlockOperation>([&](const Operation&) { ++runs; });
    // The same operation is added twice to one queue and once to another, yet the counts show it
    // enqueued only once overall.
    first->addOperation(operation);
    first->addOperation(operation);
    second->addOperation(operation);
    EXPECT_EQ(first->operationCount() + second->operationCount(), 1);
    first->setSuspended(false);
    second->setSuspended(false);
    first->waitUntilAllOperationsAreFinished();
    second->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(operation->isFinished());
}

// Callers wait for a queue and then expect what its operations held (records, files) to be free.
TEST(OperationQueue, WaitReturnsOnlyOnceFinishedOperationsAreLetGo)
{
    // Over 200 rounds, the closure captures the only strong reference to resource.
    auto queue = OperationQueue::create();
    for (int round = 0; round < 200; ++round) {
        auto resource = std::make_shared<int>(round);
        std::weak_ptr<int> watch = resource;
        queue->addOperation([resource = std::move(resource)] {});
        queue->waitUntilAllOperationsAreFinished();
        // The weak pointer has expired right after the wait, so the closure was destroyed before
        // the wait returned and not later on the worker.
        ASSERT_TRUE(watch.expired()) << "round " << round;
    }
}

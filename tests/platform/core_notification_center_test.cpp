/*
 * Exercises NotificationCenter, where observers register under a name and an optional sender
 * filter. The tests cover delivery order, queuing to the main thread for posts made on a worker,
 * removal during delivery and by name, and a queued post that outlives its center. Posts made on
 * the main thread are delivered before post returns, as the checks right after each post show.
 * Posts from other threads arrive later through the event loop.
 */
#include <gtest/gtest.h>

#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"

#include <QTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace rw;

namespace {

constexpr int kDeadlineMs = 10000;
// Name shared by the tests; observers registered under any other name must not see these posts.
const QString kName = QStringLiteral("ReelwrightTestNotification");

} // namespace

TEST(NotificationCenter, DeliversInRegistrationOrderAndHonoursTheSenderFilter)
{
    NotificationCenter center;
    auto senderA = std::make_shared<int>(1);
    auto senderB = std::make_shared<int>(2);
    // Only the addresses of these locals matter, as observer keys; their values are never read.
    int observerAny, observerA, observerOther;
    QStringList calls;
    center.addObserver(&observerAny, kName, nullptr, [&](const Notification&) { calls << "any"; });
    // With senderA.get() as filter, only posts whose object is that pointer reach this observer.
    // objectAs<int> hands back the same shared pointer, and asking for a mismatched type gives
    // null.
    center.addObserver(&observerA, kName, senderA.get(), [&](const Notification& n) {
        calls << "a";
        EXPECT_EQ(n.objectAs<int>(), senderA);
        EXPECT_EQ(n.objectAs<double>(), nullptr);
        EXPECT_EQ(n.userInfo.value("k").toInt(), 7);
    });
    center.addObserver(
        &observerOther, QStringLiteral("OtherName"), nullptr, [&](const Notification&) { calls << "other"; });

    struct Case
    {
        const char* what;
        std::function<void()> post;
        QStringList expected;
    };
    // Each case posts once and lists the callbacks it expects, in registration order; the observer
    // on OtherName never appears in any of them.
    const std::vector<Case> cases {
        { "from the filtered sender",
            [&] {
                center.post(kName, senderA, { { "k", 7 } });
            },
            { "any", "a" } },
        { "from another sender", [&] { center.post(kName, senderB); }, { "any" } },
        { "without a sender", [&] { center.post(kName); }, { "any" } },
    };
    for (const auto& c : cases) {
        calls.clear();
        c.post();
        EXPECT_EQ(calls, c.expected) << c.what;
    }
}

TEST(NotificationCenter, PostsFromAWorkerArriveOnTheMainThreadInOrder)
{
    NotificationCenter center;
    int observer;
    std::vector<int> received;
    bool allOnMain = true;
    center.addObserver(&observer, kName, nullptr, [&](const Notification& n) {
        allOnMain = allOnMain && isMainThread();
        received.push_back(n.userInfo.value("i").toInt());
    });
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            center.post(kName, { { "i", i } });
    });
    // All 50 posts have been made on the worker by now; the empty check shows none of them was
    // delivered on that thread.
    worker.join();
    // Queued, not delivered on the worker.
    EXPECT_TRUE(received.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 50; }, kDeadlineMs));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(received[i], i);
    EXPECT_TRUE(allOnMain);
}

TEST(NotificationCenter, ObserverRemovedDuringDeliveryIsNotCalled)
{
    NotificationCenter center;
    int first, second;
    int secondCalls = 0;
    // first is registered before second, so this removal happens in the middle of delivering the
    // same post, and second must be skipped for it.
    center.addObserver(&first, kName, nullptr, [&](const Notification&) { center.removeObserver(&second); });
    center.addObserver(&second, kName, nullptr, [&](const Notification&) { ++secondCalls; });
    center.post(kName);
    EXPECT_EQ(secondCalls, 0);
}

TEST(NotificationCenter, RemovalByNameKeepsTheObserversOtherNames)
{
    NotificationCenter center;
    int observer;
    QStringList calls;
    const QString other = QStringLiteral("OtherName");
    center.addObserver(&observer, kName, nullptr, [&](const Notification&) { calls << kName; });
    center.addObserver(&observer, other, nullptr, [&](const Notification&) { calls << other; });

    // Removing by name leaves the observer's other registration in place; the removal without a
    // name below then drops that one too.
    center.removeObserver(&observer, kName);
    center.post(kName);
    center.post(other);
    EXPECT_EQ(calls, QStringList { other });

    center.removeObserver(&observer);
    center.post(other);
    EXPECT_EQ(calls, QStringList { other });
}

TEST(NotificationCenter, QueuedPostOutlivingItsCenterIsDropped)
{
    auto center = std::make_unique<NotificationCenter>();
    int observer;
    int calls = 0;
    center->addObserver(&observer, kName, nullptr, [&](const Notification&) { ++calls; });
    // The worker's post is queued; resetting the center before the loop runs leaves that post
    // pending against a center that no longer exists.
    std::thread([&] { center->post(kName); }).join();
    center.reset();

    bool drained = false;
    // This closure is queued after the worker's post, so once drained is true the point where the
    // dropped post would have been delivered has passed.
    dispatchToMain([&] { drained = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return drained; }, kDeadlineMs));
    EXPECT_EQ(calls, 0);
}

// An observer whose callback holds the last reference to it unregisters from its own destructor when that
// callback is let go: the center must not be locked at that moment.
TEST(NotificationCenter, CallbackReleasedByRemovalMayUseTheCenter)
{
    // Leaked on failure: a deadlocked thread keeps using it.
    auto* center = new NotificationCenter;
    // The destructor calls back into the center, so whoever lets go of the last copy of the
    // callback's capture runs removeObserver.
    struct Controller
    {
        NotificationCenter* center = nullptr;
        ~Controller() { center->removeObserver(this); }
    };
    auto controller = std::make_shared<Controller>();
    controller->center = center;
    const void* observer = controller.get();
    center->addObserver(observer, kName, nullptr, [controller](const Notification&) {});
    // From here on, the lambda stored in the center holds the only reference to controller.
    controller.reset();

    auto removed = std::make_shared<std::atomic<bool>>(false);
    // Removal on another thread releases the callback, whose destructor removes again; a center
    // still locked at that moment would block the thread, and removed would stay false. The wait
    // then fails instead of hanging, because the thread is detached.
    std::thread([center, observer, removed] {
        center->removeObserver(observer);
        *removed = true;
    }).detach();
    ASSERT_TRUE(QTest::qWaitFor([&] { return removed->load(); }, kDeadlineMs));
    delete center;
}

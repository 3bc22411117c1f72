// What becomes of main-thread calls that no event loop will ever run: a worker that finishes while the
// application object is going away, or a program without one. This binary has its own main, without the
// application object every other test binary creates, so each test makes (and ends) the one it needs.
#include <gtest/gtest.h>

#include "platform/MainThread.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace rw;

namespace {

// Stands for a record a closure keeps alive: remembers the thread it died on.
class Probe
{
public:
    static std::shared_ptr<Probe> make(std::atomic<bool>& died, std::thread::id& diedOn)
    {
        return std::shared_ptr<Probe>(new Probe, [&died, &diedOn](Probe* probe) {
            diedOn = std::this_thread::get_id();
            died = true;
            delete probe;
        });
    }
};

template <class Predicate> bool spinUntil(Predicate done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

TEST(MainThreadWithoutApplication, AClosureAWorkerCouldNotQueueDiesOnTheMainThread)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    std::atomic<bool> died = false;
    std::thread::id diedOn;
    std::thread worker([&] {
        dispatchToMain([probe = Probe::make(died, diedOn)] { FAIL() << "nothing runs without an event loop"; });
    });
    worker.join();
    EXPECT_FALSE(died) << "the worker destroyed what the closure held";

    // The next call on the main thread lets it go, here.
    dispatchToMain([] {});
    EXPECT_TRUE(died);
    EXPECT_EQ(diedOn, std::this_thread::get_id());
}

TEST(MainThreadWithoutApplication, ClosuresOfAWorkerThatOutlivesTheApplicationDieOnTheMainThread)
{
    int argc = 1;
    char name[] = "core_main_thread_shutdown_test";
    char* argv[] = { name, nullptr };
    auto* app = new QCoreApplication(argc, argv);

    std::atomic<bool> queuedDied = false;
    std::thread::id queuedDiedOn;
    std::atomic<bool> droppedDied = false;
    std::thread::id droppedDiedOn;
    std::atomic<bool> started = false;
    std::atomic<bool> sawNoApplication = false;
    dispatchToBackground([&] {
        // Queued while the application lives: never run, since its loop never runs again.
        dispatchToMain([probe = Probe::make(queuedDied, queuedDiedOn)] { FAIL() << "the event loop has ended"; });
        started = true;
        // The application object disappears while it quits, before it waits for the thread pool.
        sawNoApplication = spinUntil([] { return QCoreApplication::instance() == nullptr; });
        dispatchToMain([probe = Probe::make(droppedDied, droppedDiedOn)] { FAIL() << "there is no application"; });
    });
    ASSERT_TRUE(spinUntil([&] { return started.load(); }));
    delete app;

    EXPECT_TRUE(sawNoApplication);
    EXPECT_TRUE(queuedDied);
    EXPECT_EQ(queuedDiedOn, std::this_thread::get_id());
    EXPECT_TRUE(droppedDied);
    EXPECT_EQ(droppedDiedOn, std::this_thread::get_id());
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

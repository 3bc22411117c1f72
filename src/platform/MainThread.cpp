#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace rw {

namespace {

// Set while the library loads, which happens on the main thread: tells it apart when there is no application.
const std::thread::id kLoadingThread = std::this_thread::get_id();

// Closures that could not be queued for lack of an application object. They capture records and connections
// whose last reference may have to die on the main thread, so a worker never destroys them: they wait here
// until the application object is destroyed (after Qt has drained the thread pool) or the main thread
// dispatches again. Never freed, so a worker still running while the process exits finds it intact.
struct DroppedClosures
{
    std::mutex mutex;
    std::vector<std::function<void()>> closures;
};
DroppedClosures& droppedClosures = *new DroppedClosures;
std::atomic<QCoreApplication*> watchedApplication { nullptr };

// Main thread only.
void releaseDroppedClosures()
{
    std::vector<std::function<void()>> released;
    {
        const std::lock_guard lock(droppedClosures.mutex);
        released.swap(droppedClosures.closures);
    }
    // Outside the lock: a captured record may dispatch again as it dies.
    released.clear();
}

void releaseDroppedClosuresWhenDestroyed(QCoreApplication* app)
{
    // Most calls find it watched already: a plain read keeps them from contending for the cache line.
    if (watchedApplication.load(std::memory_order_relaxed) == app || watchedApplication.exchange(app) == app)
        return;
    QObject::connect(app, &QObject::destroyed, [] {
        watchedApplication = nullptr;
        releaseDroppedClosures();
    });
}

} // namespace

bool isMainThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void dispatchToMain(std::function<void()> fn)
{
    auto* app = QCoreApplication::instance();
    if (!app) {
        qWarning("dispatchToMain: no application object, the call is dropped");
        if (std::this_thread::get_id() == kLoadingThread) {
            releaseDroppedClosures();
        } else {
            const std::lock_guard lock(droppedClosures.mutex);
            droppedClosures.closures.push_back(std::move(fn));
        }
        return;
    }
    releaseDroppedClosuresWhenDestroyed(app);
    // Queued events to one receiver are delivered in posting order, which gives main-queue FIFO.
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void dispatchToMain(const QObject* context, std::function<void()> fn)
{
    QPointer<QObject> guard(const_cast<QObject*>(context));
    dispatchToMain([guard, fn = std::move(fn)] {
        if (guard)
            fn();
    });
}

void dispatchToBackground(std::function<void()> fn)
{
    QThreadPool::globalInstance()->start(std::move(fn));
}

} // namespace rw

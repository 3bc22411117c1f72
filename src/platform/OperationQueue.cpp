#include "platform/OperationQueue.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace rw {

// Everything the worker needs lives here and is shared with it, so the worker keeps running (and the
// operation in hand completes) after the last handle of the queue is gone.
struct OperationQueue::State
{
    QString name;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Operation>> pending;
    std::shared_ptr<Operation> running;
    bool suspended = false;
    bool abandoned = false;
    // The worker still holds an operation it is done with; a waiter returns only once it is let go.
    bool releasing = false;
    std::thread::id workerId;

    static void markFinished(Operation& operation)
    {
        operation.m_executing.store(false);
        operation.m_finished.store(true);
    }

    static void run(const std::shared_ptr<State>& state)
    {
        // An operation may hold the last handle of this very queue (a record owns its queue, its operation
        // keeps the record alive); letting go of it under the lock would deadlock in the queue's destructor.
        std::shared_ptr<Operation> released;
        std::unique_lock lock(state->mutex);
        for (;;) {
            if (released) {
                lock.unlock();
                released.reset();
                lock.lock();
                state->releasing = false;
                state->changed.notify_all();
            }
            state->changed.wait(
                lock, [&] { return state->abandoned || (!state->suspended && !state->pending.empty()); });
            if (state->abandoned) {
                std::deque<std::shared_ptr<Operation>> discarded = std::move(state->pending);
                state->pending.clear();
                for (auto& operation : discarded)
                    markFinished(*operation);
                state->changed.notify_all();
                lock.unlock();
                return;
            }
            released = std::move(state->pending.front());
            state->pending.pop_front();
            state->releasing = true;
            Operation& operation = *released;
            if (operation.isCancelled()) {
                markFinished(operation);
                state->changed.notify_all();
                continue;
            }
            state->running = released;
            operation.m_executing.store(true);
            lock.unlock();
            // An escaping exception would end the worker and leave every waiter blocked for good.
            try {
                operation.main();
            } catch (const std::exception& error) {
                qWarning("OperationQueue %s: an operation failed: %s", qPrintable(state->name), error.what());
            } catch (...) {
                qWarning("OperationQueue %s: an operation failed", qPrintable(state->name));
            }
            lock.lock();
            markFinished(operation);
            state->running.reset();
            state->changed.notify_all();
        }
    }
};

std::shared_ptr<OperationQueue> OperationQueue::create(const QString& name)
{
    return std::shared_ptr<OperationQueue>(new OperationQueue(name));
}

OperationQueue::OperationQueue(const QString& name)
    : m_state(std::make_shared<State>())
{
    m_state->name = name;
    std::lock_guard lock(m_state->mutex);
    std::thread worker([state = m_state] { State::run(state); });
    m_state->workerId = worker.get_id();
    // The worker ends by itself once the queue is dropped and its current operation returns.
    worker.detach();
}

OperationQueue::~OperationQueue()
{
    std::lock_guard lock(m_state->mutex);
    m_state->abandoned = true;
    m_state->changed.notify_all();
}

QString OperationQueue::name() const
{
    return m_state->name;
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation)
{
    // An operation runs at most once: a second add, to this queue or another, is ignored.
    if (!operation || operation->m_enqueued.exchange(true))
        return;
    std::lock_guard lock(m_state->mutex);
    m_state->pending.push_back(std::move(operation));
    m_state->changed.notify_all();
}

std::shared_ptr<Operation> OperationQueue::addOperation(std::function<void(const Operation&)> block)
{
    auto operation = std::make_shared<BlockOperation>(std::move(block));
    addOperation(std::shared_ptr<Operation>(operation));
    return operation;
}

std::shared_ptr<Operation> OperationQueue::addOperation(std::function<void()> block)
{
    return addOperation(
        std::function<void(const Operation&)>([block = std::move(block)](const Operation&) { block(); }));
}

void OperationQueue::cancelAllOperations()
{
    // Released after the lock: an operation's destructor may come back to this queue.
    std::deque<std::shared_ptr<Operation>> discarded;
    std::lock_guard lock(m_state->mutex);
    // Queued operations never start, so they are finished right away; this also lets a waiter on a
    // suspended queue return.
    discarded.swap(m_state->pending);
    for (auto& operation : discarded) {
        operation->cancel();
        State::markFinished(*operation);
    }
    if (m_state->running)
        m_state->running->cancel();
    m_state->changed.notify_all();
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    // Waiting from inside one of our own operations could only deadlock.
    if (std::this_thread::get_id() == m_state->workerId)
        return;
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait(lock, [&] { return m_state->pending.empty() && !m_state->running && !m_state->releasing; });
}

void OperationQueue::setSuspended(bool suspended)
{
    std::lock_guard lock(m_state->mutex);
    m_state->suspended = suspended;
    m_state->changed.notify_all();
}

bool OperationQueue::isSuspended() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->suspended;
}

int OperationQueue::operationCount() const
{
    std::lock_guard lock(m_state->mutex);
    return int(m_state->pending.size()) + (m_state->running ? 1 : 0);
}

} // namespace rw

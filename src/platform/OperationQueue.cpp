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
    std::thread::id workerId;

    static void markFinished(Operation& operation)
    {
        operation.m_executing.store(false);
        operation.m_finished.store(true);
    }

    static void run(const std::shared_ptr<State>& state)
    {
        std::unique_lock lock(state->mutex);
        for (;;) {
            state->changed.wait(
                lock, [&] { return state->abandoned || (!state->suspended && !state->pending.empty()); });
            if (state->abandoned) {
                for (auto& operation : state->pending)
                    markFinished(*operation);
                state->pending.clear();
                state->changed.notify_all();
                return;
            }
            auto operation = std::move(state->pending.front());
            state->pending.pop_front();
            if (operation->isCancelled()) {
                markFinished(*operation);
                state->changed.notify_all();
                continue;
            }
            state->running = operation;
            operation->m_executing.store(true);
            lock.unlock();
            // An escaping exception would end the worker and leave every waiter blocked for good.
            try {
                operation->main();
            } catch (const std::exception& error) {
                qWarning("OperationQueue %s: an operation failed: %s", qPrintable(state->name), error.what());
            } catch (...) {
                qWarning("OperationQueue %s: an operation failed", qPrintable(state->name));
            }
            lock.lock();
            markFinished(*operation);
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
    if (!operation || operation->isFinished() || operation->isExecuting())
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
    std::lock_guard lock(m_state->mutex);
    // Queued operations never start, so they are finished right away; this also lets a waiter on a
    // suspended queue return.
    for (auto& operation : m_state->pending) {
        operation->cancel();
        State::markFinished(*operation);
    }
    m_state->pending.clear();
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
    m_state->changed.wait(lock, [&] { return m_state->pending.empty() && !m_state->running; });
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

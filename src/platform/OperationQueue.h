#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace rw {

// A unit of background work. Subclasses override main() and check isCancelled() between steps.
class Operation
{
public:
    virtual ~Operation() = default;
    virtual void main() = 0;

    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }
    bool isFinished() const { return m_finished.load(); }
    bool isExecuting() const { return m_executing.load(); }

private:
    friend class OperationQueue;
    std::atomic<bool> m_cancelled { false };
    std::atomic<bool> m_finished { false };
    std::atomic<bool> m_executing { false };
    std::atomic<bool> m_enqueued { false };
};

// An operation made from a function; the function receives the operation so it can poll isCancelled().
class BlockOperation final : public Operation
{
public:
    explicit BlockOperation(std::function<void(const Operation&)> block)
        : m_block(std::move(block))
    {
    }
    void main() override { m_block(*this); }

private:
    std::function<void(const Operation&)> m_block;
};

// A serial queue with one worker thread: operations run one at a time, in the order added.
// A cancelled operation that has not started is skipped. Dropping the last handle of a queue
// lets the running operation finish on its own and discards the rest; nothing is killed.
class OperationQueue : public std::enable_shared_from_this<OperationQueue>
{
public:
    static std::shared_ptr<OperationQueue> create(const QString& name = {});
    ~OperationQueue();

    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    QString name() const;

    void addOperation(std::shared_ptr<Operation> operation);
    std::shared_ptr<Operation> addOperation(std::function<void(const Operation&)> block);
    std::shared_ptr<Operation> addOperation(std::function<void()> block);

    // Marks every queued and running operation cancelled.
    void cancelAllOperations();
    // Blocks until the queue is empty and idle. Never call it from the queue's own worker.
    void waitUntilAllOperationsAreFinished();

    void setSuspended(bool suspended);
    bool isSuspended() const;
    int operationCount() const;

    struct State;

private:
    explicit OperationQueue(const QString& name);
    std::shared_ptr<State> m_state;
};

} // namespace rw

#include "platform/IdleQueue.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QPointer>

namespace rw {

namespace {

void keepLoopAwake(QObject* owner)
{
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(owner->thread()))
        dispatcher->wakeUp();
}

} // namespace

IdleQueue::IdleQueue(int sliceMilliseconds, int longestWaitMilliseconds, QObject* parent)
    : QObject(parent)
    , m_sliceMilliseconds(sliceMilliseconds)
{
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(longestWaitMilliseconds);
    connect(&m_deadline, &QTimer::timeout, this, &IdleQueue::runSlice);
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread())) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (!m_work.empty())
                runSlice();
        });
    }
}

void IdleQueue::post(std::function<void()> work)
{
    m_work.push_back(std::move(work));
    if (m_work.size() == 1) {
        m_deadline.start();
        keepLoopAwake(this);
    }
}

void IdleQueue::runSlice()
{
    // An item that runs an event loop of its own does not start the next slice inside it.
    if (m_running)
        return;
    const QPointer<IdleQueue> alive(this);
    m_running = true;
    QElapsedTimer slice;
    slice.start();
    while (!m_work.empty()) {
        const std::function<void()> work = std::move(m_work.front());
        m_work.pop_front();
        work();
        if (!alive)
            return; // the item took the queue with it
        if (slice.elapsed() >= m_sliceMilliseconds)
            break;
    }
    m_running = false;
    if (m_work.empty()) {
        m_deadline.stop();
        return;
    }
    if (!m_deadline.isActive())
        m_deadline.start();
    // Not waiting yet: whatever else is due runs first, then the next slice.
    keepLoopAwake(this);
}

} // namespace rw

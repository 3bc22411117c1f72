#pragma once

#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>

namespace rw {

// Work that can wait until the thread's event loop has nothing else to do: it runs in slices of about
// sliceMilliseconds when the loop is about to wait for events, and an item waits at most longestWaitMilliseconds
// on a loop that never goes idle. The web engine runs its own tasks on the main thread; a page starting thousands
// of requests at once loads fastest when those go first. Items run in the order posted. Its own thread only.
class IdleQueue : public QObject
{
public:
    IdleQueue(int sliceMilliseconds, int longestWaitMilliseconds, QObject* parent = nullptr);

    void post(std::function<void()> work);

private:
    void runSlice();

    std::deque<std::function<void()>> m_work;
    QTimer m_deadline;
    const int m_sliceMilliseconds;
    bool m_running = false;
};

} // namespace rw

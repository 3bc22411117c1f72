#pragma once

#include <QEventLoop>
#include <QObject>
#include <QTimer>

namespace rw::test {

// Runs the event loop until done() holds or the deadline passes, and returns whether it held. A real event loop
// (not a processEvents spin) so queued calls, timers and deferred deletes behave as in the application; never
// sleeps. What held once counts, even if it no longer holds when asked again (a window made anew is briefly gone).
template <class Predicate> bool waitUntil(Predicate done, int timeoutMs = 10000)
{
    if (done())
        return true;
    bool held = false;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!held && done()) {
            held = true;
            loop.quit();
        }
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(5);
    deadline.start(timeoutMs);
    loop.exec();
    return held || done();
}

} // namespace rw::test

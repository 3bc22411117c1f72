#pragma once

#include <QEventLoop>
#include <QObject>
#include <QTimer>

namespace rw::test {

// Runs the event loop until done() holds or the deadline passes, and returns done(). A real event loop (not a
// processEvents spin) so queued calls, timers and deferred deletes behave as in the application; never sleeps.
template <class Predicate> bool waitUntil(Predicate done, int timeoutMs = 10000)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(5);
    deadline.start(timeoutMs);
    loop.exec();
    return done();
}

} // namespace rw::test

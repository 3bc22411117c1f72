#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

namespace rw {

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
        return;
    }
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

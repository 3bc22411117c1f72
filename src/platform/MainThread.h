#pragma once

#include <QObject>

#include <functional>

namespace rw {

bool isMainThread();

// Runs fn on the main thread's event loop, after what is already queued there (FIFO). Without an application
// object fn never runs, and is still destroyed on the main thread: at once when called there, else when the
// application object is destroyed or the main thread next calls this.
void dispatchToMain(std::function<void()> fn);
// The same, but does nothing when context has been destroyed by then.
void dispatchToMain(const QObject* context, std::function<void()> fn);
// Runs fn on the global thread pool.
void dispatchToBackground(std::function<void()> fn);

} // namespace rw

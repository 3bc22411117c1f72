#pragma once

#include <QObject>

#include <functional>

namespace rw {

bool isMainThread();

// Runs fn on the main thread's event loop, after what is already queued there (FIFO).
void dispatchToMain(std::function<void()> fn);
// The same, but does nothing when context has been destroyed by then.
void dispatchToMain(const QObject* context, std::function<void()> fn);
// Runs fn on the global thread pool.
void dispatchToBackground(std::function<void()> fn);

} // namespace rw

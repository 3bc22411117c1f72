// The script engine of the link library: runs one player function with a time limit. Opened by the library on
// its first player function, so the program never loads the engine's libraries unless it needs them.
#include "fetchcore/PlayerFunctionRunner.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QJSValue>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace rw::fetchcore {

namespace {

// Stops the engine when the call outlives the limit. The engine runs on the calling thread; only the interrupt
// flag, which the engine allows to be set from any thread, is touched from here.
class Watchdog
{
public:
    Watchdog(QJSEngine& engine, int limitMs)
        : m_thread([this, &engine, limitMs] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return m_finished; })) {
                m_fired = true;
                engine.setInterrupted(true);
            }
        })
    {
    }

    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

    bool fired()
    {
        std::lock_guard lock(m_mutex);
        return m_fired;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_fired = false;
    std::thread m_thread; // last, so it starts once the state above exists
};

} // namespace

} // namespace rw::fetchcore

extern "C" __attribute__((visibility("default"))) rw::fetchcore::PlayerFunctionResult rw_fetchcore_run_player_function(
    const QString& program, const QString& input, int limitMs)
{
    using rw::fetchcore::PlayerFunctionResult;
    // The engine aborts the whole process when there is no application object.
    if (!QCoreApplication::instance())
        return { std::nullopt, QStringLiteral("no application object to run the player function in") };
    QJSEngine engine;
    QJSValue result;
    bool interrupted = false;
    {
        rw::fetchcore::Watchdog watchdog(engine, limitMs);
        const QJSValue function = engine.evaluate(program);
        if (!engine.hasError() && function.isCallable())
            result = function.call({ QJSValue(input) });
        interrupted = watchdog.fired();
    }
    if (interrupted || engine.isInterrupted())
        return { std::nullopt, QStringLiteral("the player function did not finish in time") };
    if (engine.hasError()) {
        const QJSValue error = engine.catchError();
        return { std::nullopt, QStringLiteral("the player function failed: %1").arg(error.toString().left(200)) };
    }
    if (result.isError() || !result.isArray())
        return { std::nullopt, QStringLiteral("the player function failed: %1").arg(result.toString().left(200)) };
    const QJSValue value = result.property(1);
    if (!result.property(0).toBool())
        return { std::nullopt, QStringLiteral("the player function failed: %1").arg(value.toString().left(200)) };
    if (!value.isString())
        return { std::nullopt, QStringLiteral("the player function gave no text") };
    return { value.toString(), {} };
}

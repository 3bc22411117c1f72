#pragma once

// What the benchmark programs share: notices that are only counted and a headless engine on a throw-away
// preferences store.

#include "app/AppDelegate.h"
#include "app/UserNotifier.h"
#include "engine/DownloadEngine.h"
#include "engine/EngineObservers.h"
#include "model/RWUserDefaults.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace rw::bench {

// How long the main thread was busy elsewhere: a 10 ms timer's lateness, measured from start(), at worst and
// at the 99th percentile of the ticks.
class StallProbe
{
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kIntervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            const qint64 late = std::max<qint64>(0, now - m_lastTick - kIntervalMs);
            m_worstMs = std::max(m_worstMs, late);
            m_lateness.push_back(late);
            m_lastTick = now;
        });
    }
    void start()
    {
        m_lastTick = 0;
        m_clock.start();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    qint64 worstStallMs() const { return m_worstMs; }
    qint64 percentileStallMs(double fraction) const
    {
        if (m_lateness.empty())
            return 0;
        std::vector<qint64> sorted = m_lateness;
        const auto at = sorted.begin() + std::ptrdiff_t(fraction * double(sorted.size() - 1));
        std::nth_element(sorted.begin(), at, sorted.end());
        return *at;
    }

private:
    static constexpr qint64 kIntervalMs = 10;
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_lastTick = 0;
    qint64 m_worstMs = 0;
    std::vector<qint64> m_lateness;
};

// Notices have nowhere to go in a benchmark; counting them tells when each download is over.
class CountingNotifier final : public UserNotifier
{
public:
    void notify(const Notice&, std::function<void(quint32)> shown) override { shown(quint32(++count)); }
    void revealFile(const QString&, std::function<void()>) override { }
    int count = 0;
};

// The engine without a window, driven as a click in the window drives it: the application delegate on a
// temporary preferences store whose downloads folder is the given one, a controller and the queue's observers.
class HeadlessEngine
{
public:
    explicit HeadlessEngine(const QString& downloadsFolder)
        : m_store(QDir(m_settings.path()).filePath(QStringLiteral("defaults.json")))
    {
        // As at start-up: the store is in place before the delegate and the controller are made.
        RWUserDefaults::useStore(&m_store);
        RWUserDefaults::setCurrentUserPreferences(
            QVariantMap { { RWUserDefaults::kPathToDownloadsFolderKey, downloadsFolder } });
        m_delegate = std::make_unique<AppDelegate>();
        m_delegate->setUserNotifier(m_notifier);
        m_controller = std::make_unique<DownloadEngine>();
        registerDownloadQueueObservers(*m_controller);
    }
    ~HeadlessEngine()
    {
        unregisterDownloadQueueObservers(*m_controller);
        RWUserDefaults::useStore(nullptr);
    }
    HeadlessEngine(const HeadlessEngine&) = delete;
    HeadlessEngine& operator=(const HeadlessEngine&) = delete;

    DownloadEngine& controller() { return *m_controller; }
    AppDelegate& delegate() { return *m_delegate; }
    // How many downloads have been announced as finished.
    int finishedCount() const { return m_notifier->count; }

private:
    QTemporaryDir m_settings;
    UserDefaults m_store;
    std::shared_ptr<CountingNotifier> m_notifier = std::make_shared<CountingNotifier>();
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<DownloadEngine> m_controller;
};

} // namespace rw::bench

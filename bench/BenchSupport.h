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
#include <QTemporaryDir>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace rw::bench {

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

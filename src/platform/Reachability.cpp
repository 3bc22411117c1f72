#include "platform/Reachability.h"

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QThread>

#include <atomic>

namespace rw {

namespace {

std::atomic<bool> g_forcedOffline { false };
std::atomic<bool> g_forcedOnline { false };
std::atomic<bool> g_backendDown { false };
std::atomic<bool> g_loadRequested { false };

void loadBackendOnMainThread()
{
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info)
        return;
    const auto update = [](QNetworkInformation::Reachability reachability) {
        g_backendDown = reachability == QNetworkInformation::Reachability::Disconnected;
    };
    update(info->reachability());
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, info, update);
}

// The backend is a QObject singleton tied to the thread that loads it, so it is always loaded on the main
// thread; a worker asking first gets "reachable" until the main thread has loaded it.
void ensureBackend()
{
    // Without an application object there is nothing to load on yet; ask again on a later call.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || g_loadRequested.exchange(true))
        return;
    if (QThread::currentThread() == app->thread())
        loadBackendOnMainThread();
    else
        QMetaObject::invokeMethod(app, &loadBackendOnMainThread, Qt::QueuedConnection);
}

} // namespace

bool Reachability::isNetworkReachable()
{
    if (g_forcedOffline)
        return false;
    if (g_forcedOnline)
        return true;
    ensureBackend();
    return !g_backendDown;
}

void Reachability::setForcedOfflineForTesting(bool offline)
{
    g_forcedOffline = offline;
}

void Reachability::setForcedOnlineForTesting(bool online)
{
    g_forcedOnline = online;
}

} // namespace rw

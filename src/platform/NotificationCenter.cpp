#include "platform/NotificationCenter.h"

#include "platform/MainThread.h"

#include <QCoreApplication>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <vector>

namespace rw {

namespace {

struct Registration
{
    quint64 id;
    const void* observer;
    QString name;
    const void* sender;
    std::shared_ptr<NotificationCenter::Callback> callback;
};

// Shared with queued posts, so a post that arrives after its center was destroyed finds nothing to call.
struct Registry
{
    std::mutex mutex;
    std::vector<Registration> registrations;
    quint64 nextId = 1;

    template <class Predicate> void removeIf(Predicate matches)
    {
        // A callback may hold the last reference to its observer, whose destructor may come back here:
        // the removed callbacks are let go only after the lock.
        std::vector<Registration> removed;
        std::lock_guard lock(mutex);
        const auto kept = std::stable_partition(
            registrations.begin(), registrations.end(), [&](const Registration& r) { return !matches(r); });
        removed.assign(std::make_move_iterator(kept), std::make_move_iterator(registrations.end()));
        registrations.erase(kept, registrations.end());
    }

    bool isRegistered(quint64 id)
    {
        std::lock_guard lock(mutex);
        for (const auto& registration : registrations) {
            if (registration.id == id)
                return true;
        }
        return false;
    }

    void deliver(const Notification& notification)
    {
        std::vector<std::pair<quint64, std::shared_ptr<NotificationCenter::Callback>>> targets;
        {
            std::lock_guard lock(mutex);
            for (const auto& registration : registrations) {
                if (registration.name == notification.name
                    && (!registration.sender || registration.sender == notification.sender))
                    targets.emplace_back(registration.id, registration.callback);
            }
        }
        // Callbacks may add or remove observers; one removed meanwhile is no longer called.
        for (const auto& [id, callback] : targets) {
            if (isRegistered(id))
                (*callback)(notification);
        }
    }
};

} // namespace

struct NotificationCenter::Impl
{
    std::shared_ptr<Registry> registry = std::make_shared<Registry>();
};

NotificationCenter::NotificationCenter()
    : d(std::make_unique<Impl>())
{
}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

void NotificationCenter::addObserver(const void* observer, const QString& name, const void* sender, Callback callback)
{
    if (!callback)
        return;
    std::lock_guard lock(d->registry->mutex);
    d->registry->registrations.push_back(
        { d->registry->nextId++, observer, name, sender, std::make_shared<Callback>(std::move(callback)) });
}

void NotificationCenter::removeObserver(const void* observer)
{
    d->registry->removeIf([&](const Registration& r) { return r.observer == observer; });
}

void NotificationCenter::removeObserver(const void* observer, const QString& name)
{
    d->registry->removeIf([&](const Registration& r) { return r.observer == observer && r.name == name; });
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo)
{
    postAny(name, std::any(), nullptr, userInfo);
}

void NotificationCenter::postAny(const QString& name, std::any object, const void* sender, const QVariantMap& userInfo)
{
    Notification notification { name, std::move(object), sender, userInfo };
    // Without an application there is no main loop to queue to; the caller's thread is the only one.
    if (isMainThread() || !QCoreApplication::instance()) {
        d->registry->deliver(notification);
        return;
    }
    std::weak_ptr<Registry> registry = d->registry;
    dispatchToMain([registry, notification = std::move(notification)] {
        if (auto alive = registry.lock())
            alive->deliver(notification);
    });
}

} // namespace rw

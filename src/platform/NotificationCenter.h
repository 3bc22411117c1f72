#pragma once

#include <QString>
#include <QVariantMap>

#include <any>
#include <functional>
#include <memory>

namespace rw {

struct Notification
{
    QString name;
    std::any object;             // usually std::shared_ptr<T>; empty when the poster gave none
    const void* sender = nullptr; // identity of the object, for observers that filter by sender
    QVariantMap userInfo;

    // The object as std::shared_ptr<T>, or null when it holds something else.
    template <class T>
    std::shared_ptr<T> objectAs() const
    {
        if (auto p = std::any_cast<std::shared_ptr<T>>(&object))
            return *p;
        return nullptr;
    }
};

// Posts are delivered synchronously on the main thread, in the order observers were added;
// a post from any other thread is queued to the main thread.
class NotificationCenter
{
public:
    using Callback = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // sender == nullptr observes posts of the name from any object.
    void addObserver(const void* observer, const QString& name, const void* sender, Callback callback);
    void removeObserver(const void* observer);
    void removeObserver(const void* observer, const QString& name);

    void post(const QString& name, const QVariantMap& userInfo = {});
    template <class T>
    void post(const QString& name, const std::shared_ptr<T>& object, const QVariantMap& userInfo = {})
    {
        postAny(name, object ? std::any(object) : std::any(), object.get(), userInfo);
    }
    void postAny(const QString& name, std::any object, const void* sender, const QVariantMap& userInfo);

    struct Impl;
    NotificationCenter();
    ~NotificationCenter();

private:
    std::unique_ptr<Impl> d;
};

} // namespace rw

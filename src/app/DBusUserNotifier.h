#pragma once

#include "app/UserNotifier.h"

#include <QObject>

namespace rw {

// Notices through org.freedesktop.Notifications and reveals through org.freedesktop.FileManager1. Without
// a session bus nothing is shown and nothing fails. Calls are asynchronous so a slow or starting service
// never stalls the main thread.
class DBusUserNotifier final : public QObject, public UserNotifier
{
    Q_OBJECT

public:
    explicit DBusUserNotifier(QObject* parent = nullptr);
    ~DBusUserNotifier() override;

    void notify(const Notice& notice, std::function<void(quint32 id)> shown) override;
    void revealFile(const QString& path, std::function<void()> failed) override;

private slots:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);
};

} // namespace rw

#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

namespace rw {

// The desktop's notification and file-manager services as the delegate needs them. The real one speaks
// D-Bus; tests install a recorder so they can see what would be sent without a session bus.
class UserNotifier
{
public:
    struct Notice
    {
        QString appName;
        QString summary;
        QString body; // already escaped for the notification markup
        QStringList actions; // key, label, key, label ...
    };

    virtual ~UserNotifier() = default;

    // Shows the notice; shown receives its id once the service has answered (never when nothing was shown).
    virtual void notify(const Notice& notice, std::function<void(quint32 id)> shown) = 0;
    // Selects the file in a file-manager window; failed is called when no way of showing it worked.
    virtual void revealFile(const QString& path, std::function<void()> failed) = 0;

    // Set by the owner: the user chose action key on notice id / the notice id went away.
    std::function<void(quint32 id, const QString& actionKey)> actionInvoked;
    std::function<void(quint32 id)> noticeClosed;
};

} // namespace rw

/*
 * Sends desktop notices and reveals files through the freedesktop session-bus services, handling
 * each reply asynchronously. The constructor subscribes to the notification service's
 * ActionInvoked and NotificationClosed signals and forwards them to the actionInvoked and
 * noticeClosed callbacks. notify hands the id the service assigned to its shown callback, so the
 * owner can match later signals to its notices. revealFile asks the file manager service to show
 * the item; if there is no bus or the call fails, it opens the containing folder instead. Each
 * pending call's watcher is a child of the notifier and is deleted once it finishes.
 */
#include "app/DBusUserNotifier.h"

#include "model/DesktopOpener.h"
#include "model/Localizer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

namespace rw {

namespace {

const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

// The file's folder, with whatever opens folders; a file gone meanwhile is the caller's to report, a folder
// nothing could open is reported here with what was tried.
void openContainingFolder(const QString& path, const std::function<void()>& failed, bool fileManagerTried)
{
    const QFileInfo file(path);
    // A file that no longer exists opens nothing; only the failed callback runs, if one was given.
    if (!file.exists()) {
        if (failed)
            failed();
        return;
    }
    // The localized text passed along depends on whether the file manager service was tried first.
    DesktopOpener::open(QUrl::fromLocalFile(file.absolutePath()),
        Localizer::localizedStringForKey(fileManagerTried ? QStringLiteral("openOutsideTriedFileManager")
                                                          : QStringLiteral("openOutsideTriedFolder")));
}

} // namespace

DBusUserNotifier::DBusUserNotifier(QObject* parent)
    : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus nothing is subscribed, and the callbacks for clicks and closes never
    // fire.
    if (!bus.isConnected())
        return;
    // Every client of the service receives these signals; the owner only reacts to ids it handed out.
    const bool subscribed = bus.connect(kNotificationsService, kNotificationsPath, kNotificationsService,
                                QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)))
        && bus.connect(kNotificationsService, kNotificationsPath, kNotificationsService,
            QStringLiteral("NotificationClosed"), this, SLOT(onNotificationClosed(uint, uint)));
    // Because of the &&, the second subscription is attempted only when the first one succeeded.
    if (!subscribed)
        qWarning("Clicks on notices cannot be received: %s", qPrintable(bus.lastError().message()));
}

DBusUserNotifier::~DBusUserNotifier() = default;

void DBusUserNotifier::notify(const Notice& notice, std::function<void(quint32 id)> shown)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        kNotificationsService, kNotificationsPath, kNotificationsService, QStringLiteral("Notify"));
    // Notify arguments in order: app name, replaces-id 0 for a new notice, no icon, summary, body,
    // actions, no hints, and expire timeout -1 for the server's default.
    call << notice.appName << quint32(0) << QString() << notice.summary << notice.body << notice.actions
         << QVariantMap() << qint32(-1);
    // Parented to the notifier, so a watcher still pending goes away together with it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [shown = std::move(shown)](QDBusPendingCallWatcher* finished) {
            // Deleted later rather than now, since this runs inside the watcher's own finished
            // signal.
            finished->deleteLater();
            QDBusPendingReply<quint32> reply = *finished;
            if (reply.isError()) {
                qWarning().noquote() << "Notice not shown:" << reply.error().message();
                return;
            }
            // On an error the shown callback is never called, so the caller never learns an id for
            // that notice.
            if (shown)
                shown(reply.value());
        });
}

void DBusUserNotifier::revealFile(const QString& path, std::function<void()> failed)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // With no bus, the folder is opened directly, along with the text for the case where no
        // file manager was tried.
        openContainingFolder(path, failed, false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        kFileManagerService, kFileManagerPath, kFileManagerService, QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id, which is left empty here.
    call << QStringList { QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) } << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [path, failed = std::move(failed)](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            // Only a failed call falls back to opening the folder; a successful one leaves the
            // showing to the file manager.
            if (finished->isError())
                openContainingFolder(path, failed, true);
        });
}

void DBusUserNotifier::onActionInvoked(uint id, const QString& actionKey)
{
    // Signals for every client's notices arrive here; ignoring ids this owner did not hand out is
    // left to the callback.
    if (actionInvoked)
        actionInvoked(id, actionKey);
}

void DBusUserNotifier::onNotificationClosed(uint id, uint)
{
    // The second argument, the reason for closing, is not passed on.
    if (noticeClosed)
        noticeClosed(id);
}

} // namespace rw

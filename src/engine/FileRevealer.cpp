#include "engine/FileRevealer.h"

#include "model/DesktopOpener.h"
#include "model/Localizer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDebug>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

namespace rw {

namespace {

FileRevealer::Action g_action;

// The fallback when no file manager answers on the bus: the folder itself, with whatever opens folders. When
// that fails too the user hears what was tried.
void openContainingFolder(const QString& path, bool fileManagerTried)
{
    const QFileInfo info(path);
    const QUrl folder = QUrl::fromLocalFile(info.isDir() ? info.absoluteFilePath() : info.absolutePath());
    DesktopOpener::open(folder,
        Localizer::localizedStringForKey(fileManagerTried ? QStringLiteral("openOutsideTriedFileManager")
                                                          : QStringLiteral("openOutsideTriedFolder")));
}

bool desktopReveal(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !(info.exists() || info.isSymLink()))
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openContainingFolder(path, false);
        return true;
    }
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/FileManager1"), service, QStringLiteral("ShowItems"));
    call << QStringList { QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded) } << QString();
    // No file manager answering on the bus is common on minimal desktops; the folder itself still opens.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [path](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        if (done->isError()) {
            qWarning().noquote() << "No file manager answered on the bus:" << done->error().message();
            openContainingFolder(path, true);
        }
    });
    return true;
}

} // namespace

bool FileRevealer::reveal(const QString& path)
{
    return g_action ? g_action(path) : desktopReveal(path);
}

void FileRevealer::setActionForTesting(Action action)
{
    g_action = std::move(action);
}

} // namespace rw

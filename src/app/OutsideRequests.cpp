#include "app/OutsideRequests.h"

#include "app/AppDelegate.h"
#include "app/SingleInstance.h"
#include "window/LinkRouter.h"
#include "window/MainToolbar.h"
#include "window/MainWindowController.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QtDebug>

namespace rw {

namespace {

MainWindowController* frontWindow(AppDelegate& delegate)
{
    delegate.provideMainWindowController();
    MainWindowController* controller = delegate.mainWindowController;
    if (!controller || !controller->window())
        return nullptr;
    QMainWindow* window = controller->window();
    // Raising alone leaves a minimised window where it is.
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
    return controller;
}

} // namespace

void connectOutsideRequests(SingleInstance& instance, AppDelegate& delegate)
{
    AppDelegate* target = &delegate;
    QObject::connect(&instance, &SingleInstance::urlEventReceived, target, [target](const QString& address) {
        if (MainWindowController* controller = frontWindow(*target)) {
            qInfo("URL event received");
            controller->router().gettingUrlViaBrowserBookmarkBar(address);
        }
    });
    QObject::connect(&instance, &SingleInstance::openContentsReceived, target, [target](const QString& address) {
        if (MainWindowController* controller = frontWindow(*target)) {
            qInfo("Open-contents event received");
            controller->setAddressFieldText(address);
            // A new page: the pages ahead go once it is shown, not when it fails.
            controller->router().goToTheUrl(address);
        }
    });
    QObject::connect(&instance, &SingleInstance::openPackageReceived, target, [target](const QString& path) {
        frontWindow(*target);
        target->doOpenFiles({ path });
    });
    // A launch with nothing to open, from the desktop's menu say: the running program comes to the front.
    QObject::connect(&instance, &SingleInstance::activationRequested, target, [target] { frontWindow(*target); });
}

} // namespace rw

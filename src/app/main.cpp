#include <QApplication>
#include <QIcon>
#include <QMainWindow>
#include <QMetaObject>

#include <memory>

#include "app/AppDelegate.h"
#include "app/SingleInstance.h"
#include "app/StartUp.h"
#include "app/WidgetAlerts.h"
#include "capture/CaptureParsers.h"
#include "extraction/GenericExtractor.h"
#include "platform/Alerts.h"
#include "platform/Paths.h"
#include "window/LinkRouter.h"
#include "window/MainWindowController.h"

namespace {

// Addresses and packages that reach the program from outside: its own command line, a later process's
// command line through the socket, the desktop's URL scheme handler.
void connectOutsideRequests(rw::SingleInstance& instance, rw::AppDelegate& delegate)
{
    using rw::SingleInstance;
    auto window = [&delegate]() -> rw::MainWindowController* {
        delegate.provideMainWindowController();
        return delegate.mainWindowController;
    };
    QObject::connect(&instance, &SingleInstance::urlEventReceived, &delegate, [window](const QString& address) {
        if (rw::MainWindowController* controller = window()) {
            qInfo().noquote() << "URL event for" << address;
            controller->router().gettingUrlViaBrowserBookmarkBar(address);
            controller->window()->raise();
            controller->window()->activateWindow();
        }
    });
    QObject::connect(&instance, &SingleInstance::openContentsReceived, &delegate, [window](const QString& address) {
        if (rw::MainWindowController* controller = window()) {
            qInfo().noquote() << "Opening" << address;
            controller->router().goToTheUrl(address);
            controller->window()->raise();
            controller->window()->activateWindow();
        }
    });
    QObject::connect(&instance, &SingleInstance::openPackageReceived, &delegate,
        [](const QString& path) { qInfo().noquote() << "Opened download package" << path; });
}

} // namespace

int main(int argc, char** argv)
{
    rw::rtmp_params_prepare();

    // Names first: the platform paths and the messages below may depend on them.
    QCoreApplication::setApplicationName(QStringLiteral("Reelwright"));
    QCoreApplication::setOrganizationName(QStringLiteral("Norlace Software"));
    QCoreApplication::setApplicationVersion(QStringLiteral(REELWRIGHT_VERSION));

    // Installed before the log is prepared, so its complaints reach the original standard error already stamped.
    rw::StartUp::installMessageHandler();
    const QString logPath = rw::Paths::logFile();
    rw::StartUp::prepareLogFile(logPath);

    // The browser mode's web view shares the window's GL contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("reelwright"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/reelwright.svg")));
    QApplication::setQuitOnLastWindowClosed(false);

    // A second process hands its arguments to the first and ends before it touches the log or any list.
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    auto instance = std::make_unique<rw::SingleInstance>();
    if (instance->start(arguments) == rw::SingleInstance::Role::Forwarded)
        return 0;

    rw::StartUp::redirectStandardStreams(logPath);
    qInfo("Reelwright %s starting", REELWRIGHT_VERSION);

    rw::Alerts::install(std::make_shared<rw::WidgetAlerts>());
    rw::installExtractionServices();

    auto delegate = std::make_unique<rw::AppDelegate>();
    delegate->pathToLogFile = logPath;
    delegate->stopListeningForUrlEvents = [&instance] { instance.reset(); };
    connectOutsideRequests(*instance, *delegate);
    // Whatever ends the session, the lists are saved.
    QObject::connect(
        &app, &QCoreApplication::aboutToQuit, delegate.get(), [&delegate] { delegate->saveBeforeTermination(); });

    delegate->applicationWillFinishLaunching();
    if (delegate->applicationDidFinishLaunching()) {
        if (instance)
            instance->dispatchArguments(arguments);
        if (rw::StartUp::quitAfterLaunchRequested())
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    }
    const int status = app.exec();
    // The window, the engine and their queues go before the application object.
    delegate.reset();
    instance.reset();
    rw::Alerts::install(nullptr);
    return status;
}

#include <QApplication>
#include <QIcon>
#include <QMainWindow>
#include <QMetaObject>

#include <memory>

#include <string.h>

#include <time.h>

#include "app/AppDelegate.h"
#include "app/OutsideRequests.h"
#include "app/SingleInstance.h"
#include "app/StartUp.h"
#include "app/StartUpWarming.h"
#include "app/TerminationSignals.h"
#include "app/WebEngineSandbox.h"
#include "app/WidgetAlerts.h"
#include "capture/CaptureParsers.h"
#include "controls/ApplicationStyle.h"
#include "extraction/GenericExtractor.h"
#include "feedback/CrashHandler.h"
#include "feedback/FRFeedbackReporter.h"
#include "platform/Alerts.h"
#include "platform/Paths.h"
#include "window/LinkRouter.h"
#include "window/MainWindowController.h"

namespace {

// Smoke runs and the start-up benchmark: leave once the main window has painted, noting when (the monotonic
// clock, comparable with the launcher's).
class QuitAfterFirstPaint : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            timespec now {};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            qInfo("Main window painted (monotonic %lld ns)", qint64(now.tv_sec) * 1000000000LL + now.tv_nsec);
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_done = false;
};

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

    rw::StartUpWarming warming;

    QApplication app(argc, argv);
    warming.applicationCreated();
    QApplication::setStyle(new rw::ApplicationStyle);
    QGuiApplication::setDesktopFileName(QStringLiteral("reelwright"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/reelwright.svg")));
    QApplication::setQuitOnLastWindowClosed(false);

    // A second process hands its arguments to the first and ends before it touches the log or any list.
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    auto instance = std::make_unique<rw::SingleInstance>();
    if (instance->start(arguments) == rw::SingleInstance::Role::Forwarded) {
        warming.wait();
        return 0;
    }

    // Only the process that stays touches the log: cutting it under a running program would leave that one
    // writing to a deleted file.
    rw::StartUp::prepareLogFile(logPath);
    rw::StartUp::redirectStandardStreams(logPath);
    qInfo("Reelwright %s starting", REELWRIGHT_VERSION);
    rw::WebEngineSandbox::turnOffWhenRunningAsRoot();
    // Only the process that stays: a forwarding one must not overwrite the running one's marker.
    rw::FRFeedbackReporter::sharedReporter().setPreviousRun(
        rw::CrashHandler::install(rw::CrashHandler::defaultMarkerPath()));

    rw::Alerts::install(std::make_shared<rw::WidgetAlerts>());
    rw::installExtractionServices();

    auto delegate = std::make_unique<rw::AppDelegate>();
    delegate->pathToLogFile = logPath;
    // Closed, not destroyed: the quit may come from a request being handed on by the instance itself.
    delegate->stopListeningForUrlEvents = [&instance] { instance->stopListening(); };
    rw::connectOutsideRequests(*instance, *delegate);
    // Addresses, the process's own first, wait until the first-run notice and the restore question are answered.
    instance->holdRequests();
    instance->queueOwnArguments(arguments);
    delegate->launchFinished = [&instance] { instance->releaseHeldRequests(); };
    // Logout, kill and Ctrl+C quit as the menu does, without the question.
    rw::TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &rw::TerminationSignals::received, delegate.get(), [&delegate](int signal) {
        qInfo("Received %s", strsignal(signal));
        delegate->requestQuitWithoutQuestion();
    });
    delegate->reportIfCrash = [] { rw::FRFeedbackReporter::sharedReporter().reportIfCrash(); };
    // Whatever ends the session, the lists are saved.
    QObject::connect(
        &app, &QCoreApplication::aboutToQuit, delegate.get(), [&delegate] { delegate->saveBeforeTermination(); });

    // A long stored list must not keep the window from coming up: it is read meanwhile.
    delegate->loadsDownloadsListInBackground = true;
    delegate->applicationWillFinishLaunching();
    // The window is built while the fonts are still being listed; its first text waits for the list.
    warming.waitForFontConfiguration();
    rw::StartUpWarming::useMatchedApplicationFontFamily();
    if (delegate->applicationDidFinishLaunching()) {
        if (rw::StartUp::quitAfterLaunchRequested()) {
            if (delegate->mainWindowController)
                delegate->mainWindowController->window()->installEventFilter(new QuitAfterFirstPaint(&app));
            else
                QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        }
    }
    // The font list is long finished by now; the workers end before the application object does.
    warming.wait();
    // Launch ended in a quit (the notice declined, or a termination signal during a launch alert): the saves, if
    // any, are done and nothing is left for the main loop.
    const int status = delegate->isTerminating() ? 0 : app.exec();
    // The window, the engine and their queues go before the application object.
    delegate.reset();
    instance.reset();
    rw::Alerts::install(nullptr);
    return status;
}

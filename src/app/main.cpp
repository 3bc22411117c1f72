#include <QApplication>
#include <QMainWindow>
#include <QMetaObject>

#include "app/StartUp.h"
#include "capture/CaptureParsers.h"
#include "platform/Paths.h"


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
    rw::StartUp::redirectStandardStreams(logPath);
    qInfo("Reelwright %s starting", REELWRIGHT_VERSION);

    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Reelwright"));
    window.resize(900, 600);
    window.show();
    if (rw::StartUp::quitAfterLaunchRequested())
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    return app.exec();
}

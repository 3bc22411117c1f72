/*
 * Holds the single report window and fills it for two cases, a crash at the previous run and
 * feedback on request. prepareController() creates or reuses the window, resets it and sets the
 * texts common to both; each entry point then adds its own, and presentController() loads the log
 * and shows the window. The crash report relies on the PreviousRun passed in by setPreviousRun()
 * beforehand, and m_crashOffered keeps it to one offer.
 */
#include "feedback/FRFeedbackReporter.h"

#include "feedback/BundleInfo.h"
#include "feedback/FRApplication.h"
#include "feedback/FRConsoleLog.h"
#include "feedback/FRFeedbackController.h"
#include "model/RWUserDefaults.h"
#include "platform/Paths.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSysInfo>

namespace rw {

FRFeedbackReporter& FRFeedbackReporter::sharedReporter()
{
    // A function-local static, created on first use and shared by every caller.
    static FRFeedbackReporter reporter;
    return reporter;
}

FRFeedbackController* FRFeedbackReporter::controller() const
{
    return m_controller;
}

QString FRFeedbackReporter::systemText()
{
    QString text;
    text += QStringLiteral("Reelwright %1\n")
                .arg(FRApplication::applicationShortVersion().value_or(QStringLiteral(REELWRIGHT_VERSION)));
    text += QStringLiteral("System: %1 (%2, kernel %3)\n")
                .arg(QSysInfo::prettyProductName(), QSysInfo::currentCpuArchitecture(), QSysInfo::kernelVersion());
    text += QStringLiteral("Qt: %1\n").arg(QString::fromLatin1(qVersion()));
    text += QStringLiteral("Locale: %1\n").arg(QLocale().name());
    return text;
}

QString FRFeedbackReporter::preferencesText()
{
    QJsonObject object;
    if (const auto preferences = RWUserDefaults::currentUserPreferences())
        object.insert(RWUserDefaults::kCurrentUserPreferencesKey, QJsonObject::fromVariantMap(*preferences));
    object.insert(RWUserDefaults::kSendStatisticsKey, RWUserDefaults::allowsSendStatistics());
    object.insert(RWUserDefaults::kSubtitlesFormatKey, RWUserDefaults::youtubeSubtitlesFormat());
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

FRFeedbackController& FRFeedbackReporter::prepareController(const QString& type, const QString& heading)
{
    // The QPointer becomes null if the window was deleted, and a fresh one is created.
    if (!m_controller)
        m_controller = new FRFeedbackController;
    FRFeedbackController& controller = *m_controller;
    // Closing then only hides the window, so the same instance is reused later.
    controller.setAttribute(Qt::WA_DeleteOnClose, false);
    controller.reset();
    controller.reportType = type;
    controller.setHeading(heading);
    // An empty override keeps the controller's folder, which reset() does not change.
    if (!reportsFolder.isEmpty())
        controller.reportsFolder = reportsFolder;
    // No usable version leaves the report's version empty rather than using the raw build version.
    controller.version = FRApplication::applicationShortVersion().value_or(QString());
    controller.system = systemText();
    controller.preferences = preferencesText();
    // Cleared so a feedback report opened after a crash report doesn't carry the crash text;
    // reportIfCrash() sets crashLog again afterwards.
    controller.crashLog.clear();
    controller.scriptLog.clear();
    return controller;
}

bool FRFeedbackReporter::reportIfCrash()
{
    // Nothing to offer when the run didn't crash or the offer was already made.
    if (!m_previousRun.crashed || m_crashOffered)
        return false;
    m_crashOffered = true;
    FRFeedbackController& controller
        = prepareController(QStringLiteral("crash"), FRFeedbackController::text(QStringLiteral("crashHeading")));
    const QLocale posix = QLocale::c();
    QString crash
        = QStringLiteral("The previous run ended with %1").arg(CrashHandler::describeSignal(m_previousRun.signal));
    if (m_previousRun.crashedAt.isValid())
        crash += QStringLiteral(" at %1").arg(posix.toString(m_previousRun.crashedAt, FRConsoleLog::kStampFormat));
    crash += QStringLiteral(".\n");
    if (m_previousRun.startedAt.isValid())
        crash += QStringLiteral("It had started at %1.\n")
                     .arg(posix.toString(m_previousRun.startedAt, FRConsoleLog::kStampFormat));
    controller.crashLog = crash;
    // The end of the log: from the start of the run that crashed (one second early, as stamps have no fraction).
    const QDateTime since = m_previousRun.startedAt.isValid() ? m_previousRun.startedAt.addSecs(-1) : QDateTime();
    presentController(controller, since);
    return true;
}

void FRFeedbackReporter::reportFeedback()
{
    FRFeedbackController& controller
        = prepareController(QStringLiteral("feedback"), FRFeedbackController::text(QStringLiteral("feedbackHeading")));
    // A null time makes linesSince() return the last 20 lines.
    presentController(controller, QDateTime());
}

void FRFeedbackReporter::presentController(FRFeedbackController& controller, const QDateTime& since)
{
    controller.consoleLog
        = FRConsoleLog::logSince(logPath.isEmpty() ? Paths::logFile() : logPath, since, BundleInfo::mainBundle());
    controller.populate();
    controller.show();
    controller.raise();
    controller.activateWindow();
}

} // namespace rw

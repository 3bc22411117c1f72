#pragma once

#include "feedback/CrashHandler.h"
#include "feedback/FRFeedbackController.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

namespace rw {

// Opens the report window: for feedback on request, and at launch when the previous run crashed.
class FRFeedbackReporter : public QObject
{
    Q_OBJECT

public:
    static FRFeedbackReporter& sharedReporter();

    // What the crash handler found at this launch (CrashHandler::install's result).
    void setPreviousRun(const CrashHandler::PreviousRun& run) { m_previousRun = run; }
    const CrashHandler::PreviousRun& previousRun() const { return m_previousRun; }

    // Where the log is read from and reports are written to; the standard places unless a caller sets them.
    QString logPath;
    QString reportsFolder;

    // When the previous run crashed, shows the report window with the crash and the log since that run began, and
    // returns true; only once per launch.
    bool reportIfCrash();
    // The report window with the console log of the last 20 lines.
    void reportFeedback();

    // The window, once opened; it is kept for the rest of the run.
    FRFeedbackController* controller() const;

    // The system text of a report: the program's version, the system and the Qt version.
    static QString systemText();
    // The stored preferences the program acts on, as indented JSON; never the lists or any cookie.
    static QString preferencesText();

private:
    FRFeedbackController& prepareController(const QString& type, const QString& heading);
    // Fills in the console log from `since` on and brings the window up.
    void presentController(FRFeedbackController& controller, const QDateTime& since);
    CrashHandler::PreviousRun m_previousRun;
    bool m_crashOffered = false;
    QPointer<FRFeedbackController> m_controller;
};

} // namespace rw

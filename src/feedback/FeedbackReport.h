#pragma once

#include <QDateTime>
#include <QString>

namespace rw {

// What a report holds. Nothing here is sent anywhere: saving writes it to a file the user can pass on.
struct FeedbackReport
{
    QString type; // "feedback" or "crash"
    QString message;
    QString sender; // "anonymous"
    QString version;
    QString system;
    bool includeDetails = true;
    QString consoleLog;
    QString crashLog;
    QString scriptLog;
    QString preferences;
    QString exception;

    // The file's text: a header, the message, then (with details) each non-empty section under its own title,
    // every text exactly as it was shown.
    QString text() const;

    struct Saved
    {
        QString path; // empty on failure
        QString error;
    };
    // Writes text() to "<folder>/Report <yyyy-MM-dd HH.mm.ss>.txt" (a number appended when taken), readable only
    // by the user; the folder is created when missing.
    Saved save(const QString& folder, const QDateTime& when = QDateTime::currentDateTime()) const;

    // <application data folder>/Reports.
    static QString defaultFolder();
};

} // namespace rw

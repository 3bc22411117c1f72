#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include "platform/LogTime.h"

namespace rw::StartUp {

// Above this size the log is cut at start-up, keeping only its last kLogKeptBytes.
inline constexpr qint64 kLogSizeLimit = 10 * 1024 * 1024;
inline constexpr qint64 kLogKeptBytes = 1024 * 1024;

enum class LogTrim {
    NotNeeded, // missing or within the limit
    Trimmed, // cut to its last kLogKeptBytes
    LeftWhole, // over the limit, but reading or rewriting failed, so nothing was touched
};

struct LogPreparation
{
    bool folderReady = false;
    qint64 originalSize = 0; // 0 when the log did not exist
    LogTrim trim = LogTrim::NotNeeded;
    QString error; // what went wrong, already written to standard error; empty when nothing did
};

// Creates the log's folder and keeps the log within its size limit. Failures are reported on standard error
// (before the redirection, so the terminal or the session journal sees them) and never stop start-up.
LogPreparation prepareLogFile(const QString& path);

// Opens the log for appending, creating it with mode 0600 (an existing file keeps its mode). Returns the descriptor
// (close-on-exec) or -1 with errno set.
int openLogForAppend(const QString& path);

// Points standard output and then standard error at the end of the log. Returns false when the log could not be
// opened; the streams are then left as they were.
bool redirectStandardStreams(const QString& path);

// Routes every qDebug/qInfo/qWarning/qCritical/qFatal line to standard error in the log's line format.
// Returns the handler that was installed before.
QtMessageHandler installMessageHandler();

// "yyyy-MM-dd HH:mm:ss.zzz Reelwright[pid] message\n" (the link library writes its lines in it too).
using ::rw::formatLogLine;

// REELWRIGHT_QUIT_AFTER_LAUNCH=1: leave the event loop once the main window has painted (smoke runs, the start-up
// benchmark).
bool quitAfterLaunchRequested();

} // namespace rw::StartUp

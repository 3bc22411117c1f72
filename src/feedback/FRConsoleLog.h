#pragma once

#include "feedback/BundleInfo.h"

#include <QDateTime>
#include <QString>

namespace rw {

// The console log of a report: the application's own log file, as it stands.
class FRConsoleLog
{
public:
    static constexpr int kTailLines = 20;
    static constexpr int kShortestStampedLine = 25;
    // The stamp at the start of a log line, to the second.
    static inline const QString kStampFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

    // From the first line stamped later than `since` to the end of the log; when no line qualifies (or `since` is
    // null), the last 20 lines. Every line is followed by "\n". A line starts the copy only when it has at least 25
    // characters and its first 19 read as "yyyy-MM-dd HH:mm:ss".
    static QString linesSince(const QString& logText, const QDateTime& since);

    // linesSince() of the log file (empty when it cannot be read) followed by the load-address line of `bundle`
    // and "\n". `maxSize` is accepted for callers that pass one: the user sees the log whole.
    static QString logSince(const QString& logPath, const QDateTime& since, const BundleInfo& bundle);
    static QString logSince(const QDateTime& since, qint64 maxSize);
};

} // namespace rw

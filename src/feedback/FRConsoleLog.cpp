/*
 * Extracts the part of the application log relevant to a report and appends the bundle's load
 * addresses. linesSince() scans the text once, holding the last kTailLines lines as a fallback and
 * starting a copy at the first line stamped after `since`; logSince() reads the file and adds the
 * load-address line.
 */
#include "feedback/FRConsoleLog.h"

#include "feedback/LoadAddresses.h"
#include "platform/Paths.h"

#include <QFile>
#include <QLocale>
#include <QStringList>

#include <deque>

namespace rw {

namespace {

// The length of "yyyy-MM-dd HH:mm:ss", so left() passes exactly the stamp to the parser.
constexpr int kStampLength = 19;

} // namespace

QString FRConsoleLog::linesSince(const QString& logText, const QDateTime& since)
{
    QStringList lines = logText.split(QLatin1Char('\n'));
    // A log that ends its last line has no line after it.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();

    const QLocale posix = QLocale::c();
    // The tail is built during the same pass, so the fallback needs no second scan.
    std::deque<QString> tail;
    QString copied;
    bool copying = false;
    for (const QString& line : std::as_const(lines)) {
        tail.push_back(line);
        if (tail.size() > static_cast<std::size_t>(kTailLines))
            tail.pop_front();
        // Once copying starts it never stops, so later unstamped lines follow; the comparison is
        // strict, so a line stamped exactly at `since` doesn't start it.
        if (!copying && since.isValid() && line.size() >= kShortestStampedLine) {
            const QDateTime stamp = posix.toDateTime(line.left(kStampLength), kStampFormat);
            copying = stamp.isValid() && stamp > since;
        }
        if (copying) {
            copied += line;
            copied += QLatin1Char('\n');
        }
    }
    if (copying)
        return copied;
    QString result;
    for (const QString& line : tail) {
        result += line;
        result += QLatin1Char('\n');
    }
    return result;
}

QString FRConsoleLog::logSince(const QString& logPath, const QDateTime& since, const BundleInfo& bundle)
{
    QString text;
    QFile file(logPath);
    if (file.open(QIODevice::ReadOnly))
        text = linesSince(QString::fromUtf8(file.readAll()), since);
    // The load addresses are appended even when the log can't be read.
    return text + LoadAddresses::dumpLoadAddresses2String(bundle) + QLatin1Char('\n');
}

QString FRConsoleLog::logSince(const QDateTime& since, qint64 maxSize)
{
    Q_UNUSED(maxSize);
    return logSince(Paths::logFile(), since, BundleInfo::mainBundle());
}

} // namespace rw

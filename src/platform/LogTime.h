#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace rw {

// The one time stamp of every log this program writes (the process log, the converter journal, the link
// library's log), so that lines of the three can be laid side by side.
inline QString logTimestamp(const QDateTime& when = QDateTime::currentDateTime())
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// The one line format of the process log and of the link library's lines in it:
// "yyyy-MM-dd HH:mm:ss.zzz Reelwright[pid] message\n". Line breaks inside the message become indented continuation
// lines, so no text inside a message can pose as a time-stamped line of its own. A blank message gives nothing.
inline QByteArray formatLogLine(const QDateTime& when, qint64 pid, const QString& message)
{
    // A stamp with nothing after it says nothing: a message with nothing readable gives no line, and one that
    // begins with line breaks (the web engine's report of its graphics does) starts with its first words.
    if (message.trimmed().isEmpty())
        return {};
    QString text = message;
    while (text.startsWith(QLatin1Char('\n')) || text.startsWith(QLatin1Char('\r')))
        text.remove(0, 1);
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1String("\n"), QLatin1String("\n\t"));

    QByteArray line = logTimestamp(when).toUtf8();
    line += " Reelwright[" + QByteArray::number(pid) + "] ";
    line += text.toUtf8();
    line += '\n';
    return line;
}

} // namespace rw

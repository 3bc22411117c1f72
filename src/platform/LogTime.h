#pragma once

#include <QDateTime>
#include <QString>

namespace rw {

// The one time stamp of every log this program writes (the process log, the converter journal, the link
// library's log), so that lines of the three can be laid side by side.
inline QString logTimestamp(const QDateTime& when = QDateTime::currentDateTime())
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace rw

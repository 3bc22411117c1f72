/*
 * Appends timestamped lines to a log file whose path may change at any time. One mutex guards both
 * the path and each write, so lines from several threads never interleave.
 */
#include "fetchcore/FetchLog.h"

#include "platform/LogTime.h"

#include <QCoreApplication>
#include <QFile>

namespace rw::fetchcore {

void FetchLog::setPath(const QString& path)
{
    std::lock_guard lock(m_mutex);
    m_path = path;
}

void FetchLog::write(const QString& line)
{
    std::lock_guard lock(m_mutex);
    // Without a path the line is dropped silently.
    if (m_path.isEmpty())
        return;
    QFile file(m_path);
    const bool existed = file.exists();
    // The file is opened per line, so a new path takes effect at the next write; if the open
    // fails, the line is dropped.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    // Owner-only permissions are set only on a file this call created, leaving an existing file as
    // it was.
    if (!existed)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The program's own line format: the library writes into the program's log.
    file.write(formatLogLine(QDateTime::currentDateTime(), QCoreApplication::applicationPid(), line));
}

} // namespace rw::fetchcore

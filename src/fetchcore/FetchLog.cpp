#include "fetchcore/FetchLog.h"

#include "platform/LogTime.h"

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
    if (m_path.isEmpty())
        return;
    QFile file(m_path);
    const bool existed = file.exists();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    if (!existed)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(logTimestamp().toUtf8() + ' ' + line.toUtf8() + '\n');
}

} // namespace rw::fetchcore

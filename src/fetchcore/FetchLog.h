#pragma once

#include <QString>

#include <mutex>

namespace rw::fetchcore {

// The library's own log: one line per event, appended to the file the caller named, and nowhere else.
// Without a file nothing is written. Callers never pass cookies and strip queries from addresses.
class FetchLog
{
public:
    void setPath(const QString& path);
    void write(const QString& line);

private:
    std::mutex m_mutex;
    QString m_path;
};

} // namespace rw::fetchcore

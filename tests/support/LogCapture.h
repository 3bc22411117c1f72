/*
 * Records each Qt log message into a list while an instance exists, then hands the message on to
 * whatever handler was installed before it. A single static pointer names the capture that
 * receives lines, and a static mutex guards that pointer together with the list, so messages from
 * any thread and reads through lines() do not interleave.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

namespace rw::test {

// Collects every log line the process writes while it lives, from any thread, and passes them on.
class LogCapture
{
public:
    LogCapture()
    {
        std::lock_guard lock(mutex());
        current() = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        // The old handler goes back first, so once current() is cleared, no new message reaches
        // handle() for this object.
        qInstallMessageHandler(m_previous);
        std::lock_guard lock(mutex());
        current() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const
    {
        std::lock_guard lock(mutex());
        return m_lines;
    }
    QString text() const { return lines().join(QLatin1Char('\n')); }

private:
    static std::mutex& mutex()
    {
        static std::mutex instance;
        return instance;
    }
    static LogCapture*& current()
    {
        static LogCapture* instance = nullptr;
        return instance;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        // The earlier handler is copied under the lock but called after it is released, so that
        // handler's own work never runs while this mutex is held.
        QtMessageHandler previous = nullptr;
        {
            std::lock_guard lock(mutex());
            if (LogCapture* capture = current()) {
                capture->m_lines.append(message);
                previous = capture->m_previous;
            }
        }
        if (previous)
            previous(type, context, message);
    }

    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};

} // namespace rw::test

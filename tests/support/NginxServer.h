#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

class QProcess;

namespace rw::test {

// Debian's nginx serving one folder on a free 127.0.0.1 port: a real server with real Range/206 answers and
// sendfile, for end-to-end downloads. Its configuration, pid file, logs and temporary folders live in a
// temporary folder of their own, so it runs alike as root and as a normal user and leaves nothing behind.
class NginxServer
{
public:
    static QString executable(); // /usr/sbin/nginx
    static bool isAvailable();

    explicit NginxServer(QString rootFolder);
    ~NginxServer(); // stops the server
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // Bytes per second each answer is limited to (nginx's limit_rate); 0, the default, for no limit. Set
    // before start().
    void setRateLimit(qint64 bytesPerSecond) { m_rateLimit = bytesPerSecond; }

    // Starts nginx and returns once its port answers; false with errorString() when it does not.
    bool start();
    // Graceful stop (SIGQUIT), then SIGKILL when it does not end in time.
    void stop();
    bool isRunning() const;

    quint16 port() const { return m_port; }
    QUrl url(const QString& path = QStringLiteral("/")) const;
    QString hostMapTarget() const; // "127.0.0.1:<port>", for a host-map entry
    QString errorString() const { return m_error; }
    QString errorLogPath() const;

private:
    bool startOnce(quint16 port);
    QByteArray configuration(quint16 port) const;
    QString readErrorOutput() const;

    QString m_root;
    QTemporaryDir m_folder;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    qint64 m_rateLimit = 0;
    QString m_error;
};

} // namespace rw::test

/*
 * Runs a private nginx that serves the files below a root folder on a loopback port, for download
 * tests. start() refuses paths it cannot quote, makes nginx's temporary folders, and tries up to
 * five ports taken from the kernel. For each port, startOnce writes a configuration into a
 * temporary folder, launches nginx in the foreground, and waits until the port accepts
 * connections. The process, the port and the log files live together in that folder, and stop()
 * ends the process and resets the port to 0.
 */
#include "support/NginxServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rw::test {

namespace {

constexpr int kStartDeadlineMs = 10000;
constexpr int kStopDeadlineMs = 5000;
constexpr int kPortAttempts = 5;

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A port the kernel has just handed out; nginx binds it a moment later (a lost race is retried).
quint16 freeLoopbackPort()
{
    // The kernel picks a free port for port 0. The socket is closed at once so that nginx can bind
    // the port, and 0 comes back when any step fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address = loopback(0);
    quint16 port = 0;
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// A completed TCP connect counts as nginx listening; the connection is closed without sending
// anything.
bool portAnswers(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const sockaddr_in address = loopback(port);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

// nginx reads quoted strings with backslash escapes; a path that needs them is refused instead.
bool safeForConfiguration(const QString& path)
{
    // Control characters below 0x20 are refused too, since they could break a line of the
    // configuration.
    for (const QChar c : path)
        if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c == QLatin1Char('$') || c.unicode() < 0x20)
            return false;
    return !path.isEmpty();
}

QByteArray quoted(const QString& path)
{
    // encodeName gives the path's bytes in the file system's local encoding, which is what nginx
    // will open.
    return '"' + QFile::encodeName(path) + '"';
}

} // namespace

QString NginxServer::executable()
{
    return QStringLiteral("/usr/sbin/nginx");
}

bool NginxServer::isAvailable()
{
    return QFileInfo(executable()).isExecutable();
}

NginxServer::NginxServer(QString rootFolder)
    : m_root(QDir(rootFolder).absolutePath())
{
}

NginxServer::~NginxServer()
{
    stop();
}

QUrl NginxServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

QString NginxServer::hostMapTarget() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QString NginxServer::errorLogPath() const
{
    return m_folder.filePath(QStringLiteral("error.log"));
}

bool NginxServer::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

bool NginxServer::start()
{
    // Any earlier server is stopped first, so start() can also restart on a fresh port.
    stop();
    m_error.clear();
    if (!isAvailable()) {
        m_error = executable() + QStringLiteral(" is not installed");
        return false;
    }
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("no temporary folder for the configuration");
        return false;
    }
    if (!safeForConfiguration(m_root) || !safeForConfiguration(m_folder.path())) {
        m_error = QStringLiteral("a path cannot be written into the configuration: ") + m_root;
        return false;
    }
    // nginx creates or uses these temporary folders for request bodies and proxying, so they are
    // made inside the test folder rather than in a system location.
    for (const char* temp : { "client_body", "proxy", "fastcgi", "uwsgi", "scgi" })
        QDir().mkpath(m_folder.filePath(QString::fromLatin1(temp)));

    // A port of 0 or a failed try is retried only when the error output names an address in use.
    // Any other failure ends the loop, so a real fault is not retried away.
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        const quint16 port = freeLoopbackPort();
        if (port != 0 && startOnce(port))
            return true;
        // Another process may have taken the port between our probe and nginx's bind: try another one.
        if (!readErrorOutput().contains(QLatin1String("Address already in use")))
            break;
    }
    return false;
}

bool NginxServer::startOnce(quint16 port)
{
    const QString configPath = m_folder.filePath(QStringLiteral("nginx.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate) || config.write(configuration(port)) < 0) {
        m_error = QStringLiteral("cannot write ") + configPath;
        return false;
    }
    config.close();
    // The old error log is removed so that readErrorOutput reflects only this try. output.log is
    // rewritten for the same reason, since standard output truncates it and standard error appends
    // after that.
    QFile::remove(errorLogPath());

    m_process = std::make_unique<QProcess>();
    m_process->setProgram(executable());
    // -e takes effect before the configuration is read, so nginx never touches the system's log folder.
    m_process->setArguments({ QStringLiteral("-p"), m_folder.path() + QLatin1Char('/'), QStringLiteral("-e"),
        errorLogPath(), QStringLiteral("-c"), configPath });
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(m_folder.filePath(QStringLiteral("output.log")));
    m_process->setStandardErrorFile(m_folder.filePath(QStringLiteral("output.log")), QIODevice::Append);
    m_process->start();
    if (!m_process->waitForStarted(kStartDeadlineMs)) {
        m_error = QStringLiteral("nginx did not start: ") + m_process->errorString();
        m_process.reset();
        return false;
    }

    bool exited = false;
    // qWaitFor keeps processing events while it polls. An nginx that has already exited, for
    // example after a failed bind, ends the wait early and is treated as a failure even if
    // something else answers on the port.
    const bool answered = QTest::qWaitFor(
        [&] {
            exited = m_process->state() == QProcess::NotRunning;
            return exited || portAnswers(port);
        },
        kStartDeadlineMs);
    if (answered && !exited) {
        m_port = port;
        return true;
    }
    m_error = QStringLiteral("nginx did not answer on port %1: %2").arg(port).arg(readErrorOutput());
    stop();
    return false;
}

void NginxServer::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(m_process->processId()), SIGQUIT);
        if (!m_process->waitForFinished(kStopDeadlineMs)) {
            m_process->kill();
            m_process->waitForFinished(kStopDeadlineMs);
        }
    }
    m_process.reset();
    m_port = 0;
}

QByteArray NginxServer::configuration(quint16 port) const
{
    const auto path = [this](const char* name) { return quoted(m_folder.filePath(QString::fromLatin1(name))); };
    QByteArray text;
    // As root nginx would hand its work to an unprivileged user that cannot read a private test folder.
    if (::geteuid() == 0)
        text += "user root;\n";
    // "daemon off" and "master_process off" keep nginx as a single foreground process, so the
    // QProcess holds the server itself and stop() signals the right process.
    text += "daemon off;\n"
            "master_process off;\n"
            "worker_processes 1;\n"
            "pid "
        + path("nginx.pid") + ";\n";
    text += "error_log " + quoted(errorLogPath()) + " warn;\n";
    text += "events { worker_connections 256; }\n"
            "http {\n"
            "    access_log off;\n"
            "    sendfile on;\n"
            "    tcp_nopush on;\n"
            "    default_type application/octet-stream;\n";
    text += "    client_body_temp_path " + path("client_body") + ";\n";
    text += "    proxy_temp_path " + path("proxy") + ";\n";
    text += "    fastcgi_temp_path " + path("fastcgi") + ";\n";
    text += "    uwsgi_temp_path " + path("uwsgi") + ";\n";
    text += "    scgi_temp_path " + path("scgi") + ";\n";
    text += "    server {\n"
            "        listen 127.0.0.1:"
        + QByteArray::number(port) + ";\n";
    text += "        root " + quoted(m_root) + ";\n";
    // When set, limit_rate slows each response to that many bytes per second, which lets tests
    // observe a download while it is still in progress.
    if (m_rateLimit > 0)
        text += "        limit_rate " + QByteArray::number(m_rateLimit) + ";\n";
    // An empty location block serves files from root with nginx's default handling.
    text += "        location / { }\n"
            "    }\n"
            "}\n";
    return text;
}

QString NginxServer::readErrorOutput() const
{
    QString text;
    // Both logs are read in turn and joined, so start-up messages and server errors show up in one
    // text.
    for (const QString& name : { QStringLiteral("output.log"), QStringLiteral("error.log") }) {
        QFile file(m_folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromLocal8Bit(file.readAll());
    }
    return text.trimmed();
}

} // namespace rw::test

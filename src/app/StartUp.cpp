#include "app/StartUp.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "platform/LogTime.h"

namespace rw::StartUp {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

void reportFailure(LogPreparation& result, const QString& message)
{
    result.error = message;
    qWarning().noquote() << message;
}

bool writeWhole(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// Writes bytes to a temporary file beside path and renames it over path. The copy gets the log's mode, never a
// wider one. Returns the reason of a failure, empty on success; on failure path is untouched.
QString replaceWithTail(const QString& path, const QByteArray& bytes)
{
    const QByteArray target = QFile::encodeName(path);
    struct stat status;
    if (::stat(target.constData(), &status) != 0)
        return errnoText(errno);
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC); // created with mode 0600
    if (fd < 0)
        return errnoText(errno);
    const auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temporary.constData());
        return errnoText(error);
    };
    if (::fchmod(fd, status.st_mode & 0777) != 0)
        return fail(errno);
    if (!writeWhole(fd, bytes) || ::fsync(fd) != 0)
        return fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return errnoText(error);
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return errnoText(error);
    }
    return {};
}

// Keeps the log's last kLogKeptBytes. The tail goes to a temporary file beside the log that then replaces it, so a
// failed read or write leaves the whole log in place instead of losing it.
void cutLogToTail(const QString& path, LogPreparation& result)
{
    result.trim = LogTrim::LeftWhole;
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly)) {
        reportFailure(result, QStringLiteral("Could not read the log file %1: %2").arg(path, log.errorString()));
        return;
    }
    // A size that moved since it was measured means someone else is writing: keep everything rather than guess.
    if (log.size() != result.originalSize) {
        reportFailure(result, QStringLiteral("The log file %1 changed while it was being shortened").arg(path));
        return;
    }
    // Only the kept tail is read: a runaway log may be far larger than memory should hold.
    if (!log.seek(result.originalSize - kLogKeptBytes)) {
        reportFailure(result, QStringLiteral("Could not read the log file %1: %2").arg(path, log.errorString()));
        return;
    }
    const QByteArray tail = log.read(kLogKeptBytes);
    if (tail.size() != kLogKeptBytes) {
        reportFailure(result, QStringLiteral("Could not read the log file %1: %2").arg(path, log.errorString()));
        return;
    }
    log.close();

    // Written by hand rather than with QSaveFile: that one commits after a short write on a full disk, which would
    // swap the log for a cut-off copy of its tail.
    const QString failure = replaceWithTail(path, tail);
    if (!failure.isEmpty()) {
        reportFailure(result, QStringLiteral("Could not shorten the log file %1: %2").arg(path, failure));
        return;
    }
    result.trim = LogTrim::Trimmed;
}

void writeLogLine(QtMsgType, const QMessageLogContext&, const QString& message)
{
    // One write() per line: lines from several threads land whole, and the log's O_APPEND puts each at the end.
    // A failure has nowhere left to be reported.
    const QByteArray line = formatLogLine(QDateTime::currentDateTime(), ::getpid(), message);
    if (!line.isEmpty())
        writeWhole(STDERR_FILENO, line);
}

} // namespace

LogPreparation prepareLogFile(const QString& path)
{
    LogPreparation result;
    const QString folder = QFileInfo(path).absolutePath();
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), error);
    result.folderReady = !error;
    if (error) {
        // Without its folder there is no log to measure; the redirection will fail quietly too.
        reportFailure(result,
            QStringLiteral("Could not create the log folder %1: %2")
                .arg(folder, QString::fromLocal8Bit(error.message().c_str())));
        return result;
    }

    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        if (errno != ENOENT)
            reportFailure(result, QStringLiteral("Could not read the log file %1: %2").arg(path, errnoText(errno)));
        return result;
    }
    if (!S_ISREG(status.st_mode))
        return result;
    result.originalSize = status.st_size;
    if (result.originalSize > kLogSizeLimit)
        cutLogToTail(path, result);
    return result;
}

int openLogForAppend(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

bool redirectStandardStreams(const QString& path)
{
    int fd = openLogForAppend(path);
    if (fd < 0)
        return false;
    // A process started with a standard stream closed gets that very number back; dup2 onto itself would keep
    // close-on-exec and child processes would lose their output, so move it out of the way first.
    if (fd <= STDERR_FILENO) {
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        ::close(fd);
        if (moved < 0)
            return false;
        fd = moved;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    // Printed text should sit among the log lines in the order it was produced, not in a block at exit.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return true;
}

QtMessageHandler installMessageHandler()
{
    return qInstallMessageHandler(writeLogLine);
}

bool quitAfterLaunchRequested()
{
    return qEnvironmentVariable("REELWRIGHT_QUIT_AFTER_LAUNCH") == QLatin1String("1");
}

} // namespace rw::StartUp

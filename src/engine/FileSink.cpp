/*
 * Appends bytes to an existing file through POSIX calls and hands out the sink shared by saving
 * operations. PosixFileSink opens without O_CREAT, so a vanished file fails with its errno instead
 * of being recreated. It then writes until every byte is out, retrying on EINTR, and reports the
 * bytes written, the resulting size and the first error. standard() returns a test override when
 * one is set, else one process-wide POSIX sink, under a mutex so swaps and reads on different
 * threads do not race. reasonForError maps errno values to the fixed texts by which failures are
 * classified.
 */
#include "engine/FileSink.h"

#include <mutex>

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rw {

namespace {

class PosixFileSink final : public FileSink
{
public:
    Result append(const QString& path, const QByteArray& bytes) override
    {
        Result result;
        const QByteArray nativePath = QFile::encodeName(path);
        int fd = -1;
        do {
            fd = ::open(nativePath.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            result.error = errno;
            return result;
        }
        result.opened = true;

        const char* next = bytes.constData();
        qint64 left = bytes.size();
        while (left > 0) {
            // A short write leaves count below left and the loop carries on from next; a 10-byte
            // append taken as 6 then 4 ends with written at 10.
            const ssize_t count = ::write(fd, next, static_cast<size_t>(left));
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                result.error = errno;
                break;
            }
            if (count == 0) {
                // A regular file that accepts nothing will not accept more on a retry.
                result.error = EIO;
                break;
            }
            next += count;
            left -= count;
            result.written += count;
        }

        struct stat status
        {
        };
        // The size is read before closing, even after a failed write, so callers see how much the
        // file really holds.
        if (::fstat(fd, &status) == 0)
            result.fileSize = status.st_size;
        // Network and some removable file systems report a lost write only when the file is closed.
        if (::close(fd) != 0 && errno != EINTR && result.error == 0)
            result.error = errno;
        return result;
    }
};

} // namespace

namespace {

std::mutex g_standardMutex;
std::shared_ptr<FileSink> g_standardOverride;

} // namespace

std::shared_ptr<FileSink> FileSink::standard()
{
    static const std::shared_ptr<FileSink> posix = std::make_shared<PosixFileSink>();
    std::lock_guard lock(g_standardMutex);
    return g_standardOverride ? g_standardOverride : posix;
}

void FileSink::setStandardForTesting(std::shared_ptr<FileSink> sink)
{
    std::lock_guard lock(g_standardMutex);
    g_standardOverride = std::move(sink);
}

QString FileSink::reasonForError(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("No space left on device");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("File not found on system");
    case ENXIO:
    case ENODEV:
    case EIO:
        return QStringLiteral("Device not configured");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

} // namespace rw

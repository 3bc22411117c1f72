/*
 * Stores a download's completed fraction as a user extended attribute on a path and reads it back.
 * setFraction clamps the value and writes its %f text. remove and setFraction count a file system
 * without attribute support as success, so callers see false only for other errors. isSupportedAt
 * probes by writing and then removing a throwaway attribute.
 */
#include "engine/FolderProgressMarker.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include <sys/xattr.h>

namespace rw {

namespace {

bool unsupported(int error)
{
    return error == ENOTSUP || error == EOPNOTSUPP;
}

} // namespace

bool FolderProgressMarker::setFraction(const QString& path, double fraction)
{
    if (path.isEmpty())
        return false;
    if (!std::isfinite(fraction))
        fraction = 0.0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    char text[32];
    // The value is finite and within 0..1 here, so %f gives short text such as 0.250000 for 0.25,
    // well inside the 32-byte buffer.
    const int length = std::snprintf(text, sizeof text, "%f", fraction);
    const QByteArray name = QFile::encodeName(path);
    if (::setxattr(name.constData(), kAttributeName, text, size_t(length), 0) == 0)
        return true;
    return unsupported(errno);
}

bool FolderProgressMarker::remove(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray name = QFile::encodeName(path);
    if (::removexattr(name.constData(), kAttributeName) == 0)
        return true;
    return errno == ENODATA || unsupported(errno);
}

std::optional<double> FolderProgressMarker::fraction(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    char text[64];
    const ssize_t length = ::getxattr(name.constData(), kAttributeName, text, sizeof text - 1);
    // A negative length covers both a missing attribute and a read error; text that does not parse
    // as a number also gives nullopt.
    if (length < 0)
        return std::nullopt;
    bool ok = false;
    const double value = QByteArray(text, int(length)).toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

bool FolderProgressMarker::isSupportedAt(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    static const char* const probeName = "user.reelwright.probe";
    if (::setxattr(name.constData(), probeName, "1", 1, 0) != 0)
        return false;
    ::removexattr(name.constData(), probeName);
    return true;
}

} // namespace rw

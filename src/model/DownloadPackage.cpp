#include "model/DownloadPackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace rw::DownloadPackage {

namespace {

// A token is a UUID; anything much longer in a marker is not one of ours.
constexpr qint64 kMaxMarkerSize = 64;

} // namespace

std::optional<QString> create(const QString& path)
{
    const QFileInfo info(QDir::cleanPath(path));
    if (!info.fileName().endsWith(QLatin1String(".rw")) || !QDir().mkpath(info.path()))
        return std::nullopt;
    // mkdir, not mkpath: a folder that is already there belongs to someone else and is never marked as ours.
    if (!QDir().mkdir(info.filePath()))
        return std::nullopt;
    const std::optional<QString> token = mark(info.filePath());
    if (!token)
        QDir().rmdir(info.filePath());
    return token;
}

std::optional<QString> mark(const QString& path)
{
    if (!isPackageFolder(path))
        return std::nullopt;
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // NewOnly: a marker that is there already (even a broken one) is never replaced.
    QFile marker(QDir(QDir::cleanPath(path)).filePath(kMarkerFileName));
    if (!marker.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return std::nullopt;
    if (marker.write(token.toLatin1()) != token.size() || !marker.flush()) {
        marker.remove();
        return std::nullopt;
    }
    return token;
}

bool isPackageFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(QDir::cleanPath(path));
    return info.fileName().endsWith(QLatin1String(".rw")) && info.isDir() && !info.isSymLink();
}

std::optional<QString> tokenOf(const QString& path)
{
    if (!isPackageFolder(path))
        return std::nullopt;
    const QFileInfo markerInfo(QDir(QDir::cleanPath(path)).filePath(kMarkerFileName));
    if (markerInfo.isSymLink() || !markerInfo.isFile() || markerInfo.size() > kMaxMarkerSize)
        return std::nullopt;
    QFile marker(markerInfo.filePath());
    if (!marker.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString token = QString::fromLatin1(marker.read(kMaxMarkerSize)).trimmed();
    if (token.isEmpty())
        return std::nullopt;
    return token;
}

bool samePath(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    return a == b
        || QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

} // namespace rw::DownloadPackage

#include "platform/Paths.h"

#include <QDir>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace rw::Paths {

namespace {

// XDG base directories: an unset, empty or relative value is ignored in favour of the fallback.
QString xdgFolder(const char* variable, const QString& fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + QLatin1Char('/') + fallbackUnderHome;
}

// True when path is a real folder (not a link) owned by us; its mode is narrowed to 0700.
bool isPrivateFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    return (info.st_mode & 0777) == 0700 || ::chmod(native.constData(), 0700) == 0;
}

} // namespace

QString logFolder()
{
    return xdgFolder("XDG_STATE_HOME", QStringLiteral(".local/state")) + QStringLiteral("/Reelwright");
}

QString logFile()
{
    return logFolder() + QStringLiteral("/Reelwright.log");
}

QString applicationSupportFolder()
{
    return xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/Norlace Software/Reelwright");
}

QString configFolder()
{
    return xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/Reelwright");
}

QString defaultsFile()
{
    return configFolder() + QStringLiteral("/defaults.json");
}

QString defaultDownloadsFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/Downloads");
    return base + QStringLiteral("/Reelwright");
}

QString runtimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        return QDir::cleanPath(runtime);
    // The name must be the same for every process of this user (they meet there), yet another user may
    // have taken it in the shared temporary folder: walk to the first candidate that is ours.
    const QString base = QDir::tempPath() + QStringLiteral("/reelwright-") + QString::number(::getuid());
    for (int n = 0; n < 100; ++n) {
        const QString candidate = n == 0 ? base : base + QLatin1Char('-') + QString::number(n);
        if (::mkdir(QFile::encodeName(candidate).constData(), 0700) == 0 || isPrivateFolder(candidate))
            return candidate;
    }
    return {};
}

} // namespace rw::Paths

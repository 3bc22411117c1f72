/*
 * Finds ffmpeg and ffprobe: a non-empty override variable wins, then an executable file bundled
 * under ../share/reelwright beside the program, then a PATH search.
 */
#include "platform/Executables.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace rw::Executables {

namespace {

QString executableFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without an application object, the folder is /proc/self/exe resolved to its target, minus
    // the last path segment.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

QString locate(const char* overrideVariable, const QString& name)
{
    const QString overridden = qEnvironmentVariable(overrideVariable);
    if (!overridden.isEmpty())
        return overridden;
    // cleanPath folds the dots, so folder /opt/rw/bin gives /opt/rw/share/reelwright/ffmpeg.
    const QString bundled = QDir::cleanPath(executableFolder() + QStringLiteral("/../share/reelwright/") + name);
    const QFileInfo info(bundled);
    if (info.isFile() && info.isExecutable())
        return bundled;
    return QStandardPaths::findExecutable(name);
}

} // namespace

QString ffmpeg()
{
    return locate("REELWRIGHT_FFMPEG", QStringLiteral("ffmpeg"));
}

QString ffprobe()
{
    return locate("REELWRIGHT_FFPROBE", QStringLiteral("ffprobe"));
}

} // namespace rw::Executables

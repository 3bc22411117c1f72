#include "model/DownloadFileName.h"

#include "model/DownloadItem.h"
#include "model/DownloadItemState.h"
#include "model/PackageClaims.h"

#include <QFileInfo>

namespace rw {

namespace {

// A file-name extension is a short word after the last dot; "Episode 3.5 of the series" has none.
qsizetype extensionDot(const QString& title)
{
    const qsizetype dot = title.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == title.size() - 1 || title.size() - dot - 1 > 5)
        return -1;
    for (qsizetype i = dot + 1; i < title.size(); ++i) {
        if (!title.at(i).isLetterOrNumber())
            return -1;
    }
    return dot;
}

} // namespace

QString downloadFileName(const QString& title, const QString& type, const QString& mimeType, quint64 resolution)
{
    if (title.isEmpty())
        return title;
    QString name = title;
    const qsizetype dot = extensionDot(title);
    if (dot < 0 && !type.isEmpty())
        name = QStringLiteral("%1.%2").arg(title, type);
    if (type == QLatin1String("webm") && mimeType.startsWith(QLatin1String("video")) && resolution >= 1081)
        name = QStringLiteral("%1.mp4").arg(dot < 0 ? title : title.left(dot));
    return name;
}

QString shownFileName(const QString& nameFromTitle, const QString& pathToSavedFile, int state)
{
    // Plain string work: the list asks for every row's name, and a long list must not pay for path parsing.
    const QString saved = pathToSavedFile.mid(pathToSavedFile.lastIndexOf(QLatin1Char('/')) + 1);
    if (saved.isEmpty() || nameFromTitle.isEmpty())
        return nameFromTitle;
    if (state == DownloadItemStateCompleted)
        return saved;
    const qsizetype savedDot = saved.lastIndexOf(QLatin1Char('.'));
    const QString base = savedDot > 0 ? saved.left(savedDot) : saved;
    const qsizetype dot = extensionDot(nameFromTitle);
    return dot < 0 ? base : base + nameFromTitle.mid(dot);
}

QString shownFileNameOfItem(const DownloadItem& item)
{
    return shownFileName(downloadFileName(item.resourceTitle, item.resourceType, item.mimeType, item.resolution.load()),
        item.getPathToSavedFileForItem(), item.currentState.load());
}

QString pathToFileShownForItem(const DownloadItem& item)
{
    QString path = item.getPathToSavedFileForItem();
    // A queued copy of a title that another download of its folder has (or had, or expects) starts into a numbered
    // package: the row names the file it will have from the start, so that two queued copies never read alike.
    if (path.isEmpty() && item.currentState.load() == DownloadItemStateQueued) {
        PackageClaims& claims = PackageClaims::of(item);
        const QString package = claims.freePackagePath(item, claims.expectedPackagePath(item));
        if (package.endsWith(QLatin1String(".rw")))
            path = package.chopped(3);
    } else if (const QString& package = item.pathToPackageOfDownload; !package.isEmpty()
               && item.currentState.load() != DownloadItemStateCompleted && path.startsWith(package + QLatin1Char('/'))) {
        // Its file goes out of the package under the first name beside it that no file and no other record's
        // package takes: an older list's package "Clip.mp4.rw" may be resumed beside a finished "Clip.mp4".
        path = PackageClaims::of(item).resultPath(item, QFileInfo(package).path(), QFileInfo(path).fileName());
    }
    return path;
}

QString rowFileNameOfItem(const DownloadItem& item)
{
    return shownFileName(downloadFileName(item.resourceTitle, item.resourceType, item.mimeType, item.resolution.load()),
        pathToFileShownForItem(item), item.currentState.load());
}

} // namespace rw

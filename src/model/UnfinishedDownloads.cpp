/*
 * Measures the downloaded data that a reset of unfinished records would delete, and builds the
 * warnings shown before a clear or a removal. unfinishedDataIn() walks the records, skips null and
 * completed ones, and sums bytesInPackageOf(), which counts only packages the record owns. The two
 * question builders then take that sum together with a size text the caller formats.
 */
#include "model/UnfinishedDownloads.h"

#include "model/DownloadItem.h"
#include "model/DownloadItemState.h"
#include "model/DownloadPackage.h"
#include "model/Localizer.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace rw {

qint64 bytesInPackageOf(const DownloadItem& item)
{
    // The same rule under which a reset removes the package: anything else stays, so it does not count.
    if (!item.ownsPackage())
        return 0;
    // Made absolute and cleaned, so that a relative or dotted stored path is walked as one
    // absolute folder.
    const QFileInfo package(QDir::cleanPath(QFileInfo(item.pathToPackageOfDownload).absoluteFilePath()));
    qint64 bytes = 0;
    // Lists files in every subfolder, hidden and system ones included; symbolic links are skipped,
    // so data outside the package never counts.
    QDirIterator files(package.absoluteFilePath(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
        QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        // The package marker file is not download data, so it is left out; a negative size is
        // taken as 0.
        if (files.fileName() != DownloadPackage::kMarkerFileName)
            bytes += std::max<qint64>(0, files.fileInfo().size());
    }
    return bytes;
}

UnfinishedData unfinishedDataIn(const QList<std::shared_ptr<DownloadItem>>& records)
{
    UnfinishedData data;
    for (const auto& item : records) {
        if (!item || item->currentState.load() == DownloadItemStateCompleted)
            continue;
        const qint64 bytes = bytesInPackageOf(*item);
        // A record whose package is empty or not its own adds nothing, so downloads counts only
        // records with data at stake.
        if (bytes <= 0)
            continue;
        ++data.downloads;
        data.bytes += bytes;
    }
    return data;
}

Alerts::Request clearingUnfinishedQuestion(const UnfinishedData& data, const QString& sizeText)
{
    Alerts::Request request;
    request.style = Alerts::Warning;
    request.message = Localizer::localizedStringForKey(QStringLiteral("alertClearUnfinishedMessage"));
    // The singular text takes only the size, while the plural text takes the count and then the
    // size, for example 3 and "1.2 GB".
    request.informativeText = data.downloads == 1
        ? Localizer::formattedStringForKey(QStringLiteral("alertClearUnfinishedInfoOne"), { sizeText })
        : Localizer::formattedStringForKey(
            QStringLiteral("alertClearUnfinishedInfoMany"), { QString::number(data.downloads), sizeText });
    request.buttons = { Localizer::localizedStringForKey(QStringLiteral("btnTitleClearAndDelete")),
        Localizer::cancelButtonTitle() };
    // Index 1 is Cancel, so accepting the default keeps the data.
    request.defaultButton = 1;
    return request;
}

Alerts::Request removingUnfinishedQuestion(const UnfinishedData& data, const QString& sizeText)
{
    Alerts::Request request;
    request.style = Alerts::Warning;
    // Unlike the clear question, whose message is the same for any count, the message itself
    // switches between singular and plural here.
    request.message
        = Localizer::localizedStringForKey(data.downloads == 1 ? QStringLiteral("alertRemoveUnfinishedMessage")
                                                               : QStringLiteral("alertRemoveUnfinishedMessageMany"));
    request.informativeText = data.downloads == 1
        ? Localizer::formattedStringForKey(QStringLiteral("alertRemoveUnfinishedInfoOne"), { sizeText })
        : Localizer::formattedStringForKey(
            QStringLiteral("alertRemoveUnfinishedInfoMany"), { QString::number(data.downloads), sizeText });
    request.buttons = { Localizer::localizedStringForKey(QStringLiteral("btnTitleRemoveAndDelete")),
        Localizer::cancelButtonTitle() };
    request.defaultButton = 1;
    return request;
}

} // namespace rw

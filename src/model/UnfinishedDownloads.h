#pragma once

#include "platform/Alerts.h"

#include <QList>
#include <QString>

#include <memory>

namespace rw {

class DownloadItem;

// What clearing records would throw away: the bytes already downloaded into the packages of unfinished
// records, which a reset deletes. A finished file has left its package, so finished records never count.
struct UnfinishedData
{
    int downloads = 0; // unfinished records whose package holds data
    qint64 bytes = 0;
};

// The bytes a reset of the record would delete from the disk: its package's files when the reset removes the
// package (the record's own, DownloadItem::ownsPackage), else 0.
qint64 bytesInPackageOf(const DownloadItem& item);

// Sums the packages of every record not in state 9.
UnfinishedData unfinishedDataIn(const QList<std::shared_ptr<DownloadItem>>& records);

// The question before the downloads list's Clear deletes unfinished data: the first button clears and
// deletes, the second (the default) cancels. sizeText is data.bytes as the user reads sizes.
Alerts::Request clearingUnfinishedQuestion(const UnfinishedData& data, const QString& sizeText);

// The same question before removing records from the downloads list (the row button, the context menu, the
// Delete key) deletes their unfinished data: the first button removes and deletes, the second (the default)
// cancels.
Alerts::Request removingUnfinishedQuestion(const UnfinishedData& data, const QString& sizeText);

} // namespace rw

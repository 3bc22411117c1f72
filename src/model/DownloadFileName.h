#pragma once

#include <QString>

namespace rw {

class DownloadItem;

// The name the finished file will have: a title without an extension gets the record's type; a webm video
// above 1080 lines is converted to mp4 and named so.
QString downloadFileName(const QString& title, const QString& type, const QString& mimeType, quint64 resolution);

// The name a row shows: the saved file's own name once the download has one (a second copy of the same
// format is numbered, "Title(360p)1.mp4"), else downloadFileName of the title. While the file still sits in
// its package the row already shows the name it will have.
QString shownFileName(const QString& nameFromTitle, const QString& pathToSavedFile, int state);

// The record's own file by the name its row shows; what an alert about the record names. Main thread.
QString shownFileNameOfItem(const DownloadItem& item);

// The path of the file a row names: the saved file once there is one; for a queued copy of a title, the numbered
// file its package will give; for a file still in its package, the name it will take beside the other records'
// files and packages. Asks the list's index of package claims. Main thread.
QString pathToFileShownForItem(const DownloadItem& item);

// The name a downloads row shows and tips, from pathToFileShownForItem. Main thread.
QString rowFileNameOfItem(const DownloadItem& item);

} // namespace rw

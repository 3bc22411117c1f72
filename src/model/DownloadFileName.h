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

} // namespace rw

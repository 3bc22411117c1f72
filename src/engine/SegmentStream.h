#pragma once

#include "engine/DownloadEngine.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

namespace rw {

class DownloadItem;
class OperationQueue;
class UrlConnection;

// One segmented stream of a record and the record fields it keeps: the video stream (or the one stream of
// an audio-only record) or the separate sound of a DASH video. The string fields belong to the main thread.
class SegmentStream
{
public:
    enum Kind { Video, Audio, Sound };

    // The video or audio-only stream; a record is audio here when its MIME type says so.
    static SegmentStream mainStreamOf(const DownloadItem& item);
    static SegmentStream soundStream() { return SegmentStream(Sound); }
    static SegmentStream forRole(const DownloadItem& item, StreamRole role);

    Kind kind() const { return m_kind; }
    StreamRole role() const { return m_kind == Sound ? StreamRole::SoundSegment : StreamRole::Segment; }
    QString label() const; // "video" or "sound", as in the log lines
    QString mergedFileName() const;
    QString segmentFileName(quint64 index) const;

    const QStringList& addresses(const DownloadItem& item) const;
    std::atomic<quint64>& counter(DownloadItem& item) const;
    std::atomic<qint64>& restarts(DownloadItem& item) const;
    std::atomic<qint64>& received(DownloadItem& item) const;
    std::atomic<qint64>& expected(DownloadItem& item) const;
    std::atomic<qint64>& part(DownloadItem& item) const;
    QString& currentSegmentPath(DownloadItem& item) const;
    QString& mergedPath(DownloadItem& item) const;
    std::shared_ptr<UrlConnection>& connection(DownloadItem& item) const;
    std::shared_ptr<OperationQueue>& savingQueue(DownloadItem& item) const;

private:
    explicit SegmentStream(Kind kind)
        : m_kind(kind)
    {
    }
    Kind m_kind;
};

} // namespace rw

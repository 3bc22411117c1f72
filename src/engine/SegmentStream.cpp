/*
 * Maps each stream kind to the record fields it reads and writes, so the chain code handles one
 * stream without knowing which. Video and Audio share the addresses, counter, restart count, byte
 * counts and connection, and differ only in the current segment path, the merged path and the
 * saving queue. Sound has its own field for each of these.
 */
#include "engine/SegmentStream.h"

#include "model/DownloadItem.h"

namespace rw {

SegmentStream SegmentStream::mainStreamOf(const DownloadItem& item)
{
    // Any MIME type starting with audio, in any case, makes the stream Audio. Everything else is
    // Video, an empty type included.
    return SegmentStream(item.mimeType.startsWith(QLatin1String("audio"), Qt::CaseInsensitive) ? Audio : Video);
}

SegmentStream SegmentStream::forRole(const DownloadItem& item, StreamRole role)
{
    // Any role other than SoundSegment falls back to the record's main stream.
    return role == StreamRole::SoundSegment ? soundStream() : mainStreamOf(item);
}

QString SegmentStream::label() const
{
    // Audio also logs as video.
    return m_kind == Sound ? QStringLiteral("sound") : QStringLiteral("video");
}

QString SegmentStream::mergedFileName() const
{
    switch (m_kind) {
    case Video:
        return QStringLiteral("mergedVideoSegments.m4v");
    case Audio:
        return QStringLiteral("mergedAdioSegments.m4a");
    case Sound:
        break;
    }
    return QStringLiteral("mergedSoundSegments.m4a");
}

QString SegmentStream::segmentFileName(quint64 index) const
{
    // Index 7 gives 7_seg.m4v for Video and 7_seg.m4a for Audio and Sound.
    return QStringLiteral("%1_seg.%2").arg(index).arg(m_kind == Video ? QStringLiteral("m4v") : QStringLiteral("m4a"));
}

const QStringList& SegmentStream::addresses(const DownloadItem& item) const
{
    // Video and Audio read the same list, urlOfSegments.
    return m_kind == Sound ? item.urlOfSoundSegments : item.urlOfSegments;
}

std::atomic<quint64>& SegmentStream::counter(DownloadItem& item) const
{
    return m_kind == Sound ? item.numOfSoundSegment : item.numOfSegment;
}

std::atomic<qint64>& SegmentStream::restarts(DownloadItem& item) const
{
    return m_kind == Sound ? item.countSegOfSoundRestart : item.countSegRestart;
}

std::atomic<qint64>& SegmentStream::received(DownloadItem& item) const
{
    return m_kind == Sound ? item.receivedBytesOfSound : item.receivedBytes;
}

std::atomic<qint64>& SegmentStream::expected(DownloadItem& item) const
{
    return m_kind == Sound ? item.expectedBytesOfSound : item.expectedBytes;
}

std::atomic<qint64>& SegmentStream::part(DownloadItem& item) const
{
    return m_kind == Sound ? item.partReceivedBytesOfSound : item.partReceivedBytes;
}

QString& SegmentStream::currentSegmentPath(DownloadItem& item) const
{
    switch (m_kind) {
    case Video:
        return item.pathToCurrentSegment;
    case Audio:
        return item.pathToCurrentSegmentAudio;
    case Sound:
        break;
    }
    return item.pathToCurrentSegmentSound;
}

QString& SegmentStream::mergedPath(DownloadItem& item) const
{
    switch (m_kind) {
    case Video:
        return item.pathToFileDashVideo;
    case Audio:
        return item.pathToFileDashAudio;
    case Sound:
        break;
    }
    return item.pathToFileDashSound;
}

std::shared_ptr<UrlConnection>& SegmentStream::connection(DownloadItem& item) const
{
    return m_kind == Sound ? item.connectForDownloadSoundSegment : item.connectForDownloadSegment;
}

std::shared_ptr<OperationQueue>& SegmentStream::savingQueue(DownloadItem& item) const
{
    switch (m_kind) {
    case Video:
        return item.queueOfSavingVideoSegments;
    case Audio:
        return item.queueOfSavingAudioSegments;
    case Sound:
        break;
    }
    return item.queueOfSavingSoundSegments;
}

} // namespace rw

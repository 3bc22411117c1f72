#pragma once

#include "engine/SegmentStream.h"

#include <QString>

#include <functional>
#include <memory>

namespace rw {

class DownloadItem;
class DownloadEngine;
struct Error;

// The steps of a segment chain: a stream fetched one segment at a time, each segment appended to the
// stream's merged file once it is complete and whole. Main thread.
class SegmentChain
{
public:
    // Appends the finished current segment to the merged file, then fetches the next one or, after the last,
    // hands the stream on. A step for a record that is not downloading (suspended, stopped, finished) does
    // nothing: a late step must never open a transfer nobody will stop.
    static void step(DownloadEngine& engine, const std::shared_ptr<DownloadItem>& item, SegmentStream stream);

    // Fetches the segment at the stream's counter into an emptied segment file, so a partial earlier
    // attempt never reaches the merged file.
    static void fetchCurrentSegment(
        DownloadEngine& engine, const std::shared_ptr<DownloadItem>& item, SegmentStream stream);

    // A transfer of the stream's current segment failed: it is fetched again, at most three times, from an
    // emptied segment file; then the download stops, resumable at that segment, and gives up its slot.
    static void restartSegment(
        DownloadEngine& engine, const std::shared_ptr<DownloadItem>& item, SegmentStream stream, const Error& error);

    // Runs onMain on the main thread once the writes already queued for the stream are on disk; onQueue, when
    // set, runs on the saving queue right after them.
    static void afterQueuedWrites(DownloadEngine& engine, const std::shared_ptr<DownloadItem>& item,
        SegmentStream stream, std::function<void()> onQueue, std::function<void(DownloadEngine&)> onMain);

    // Resumes a stream: the merged file is what counts as received; the interrupted segment is fetched anew,
    // or the stream is handed on when every segment is already in.
    static void resume(DownloadEngine& engine, const std::shared_ptr<DownloadItem>& item, SegmentStream stream);

    // The stream is complete: the merge, the mp3 extraction, or the merged file becomes the result.
    static void finishStream(DownloadEngine& engine, const std::shared_ptr<DownloadItem>& item, SegmentStream stream);

    // Whether a chain step may go on for the record now.
    static bool isRunning(const DownloadEngine& engine, const DownloadItem& item);
};

// The size of a file on disk; 0 when it does not exist.
qint64 sizeOfFileOnDisk(const QString& path);

// A download that cannot go on: state 10 (resumable), its transfers stopped and its slot given to the next
// queued record.
void stopDownloadForError(DownloadEngine& engine, const std::shared_ptr<DownloadItem>& item);

} // namespace rw

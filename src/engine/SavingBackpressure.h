#pragma once

#include <QtGlobal>

#include <memory>

namespace rw {

class DownloadItem;
class UrlConnection;

// Bounds the memory a download holds. The network delivers faster than a disk may write, and every byte
// handed to a saving queue waits there in memory until its write runs. The bytes of each stream that are
// queued and not yet written are counted on the record; above the high-water mark the stream's connection
// stops reading (the server then waits on the socket), below the low-water mark it reads again.
//
// Two streams per record: the main one (video, audio or their segments; they never run at once) and the
// sound of a DASH video, which downloads beside its video.
class SavingBackpressure
{
public:
    static constexpr qint64 kHighWaterBytes = 4 * 1024 * 1024;
    static constexpr qint64 kLowWaterBytes = 1024 * 1024;

    // Main thread: bytes of the stream were just queued for writing; pauses the connection that delivered
    // them when the stream holds too many.
    static void handedOver(DownloadItem& item, bool soundStream, qint64 bytes, UrlConnection* connection);

    // Any thread: queued bytes left memory (written, dropped, or discarded with their queue). When the stream
    // falls below the low-water mark, its connections read again (on the main thread).
    static void released(const std::shared_ptr<DownloadItem>& item, bool soundStream, qint64 bytes);

    // Main thread: resumes the stream's connections if it holds little enough.
    static void resumeIfDrained(DownloadItem& item, bool soundStream);
};

} // namespace rw

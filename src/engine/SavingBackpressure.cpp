#include "engine/SavingBackpressure.h"

#include "model/DownloadItem.h"
#include "platform/MainThread.h"
#include "platform/UrlConnection.h"

namespace rw {

namespace {

std::atomic<qint64>& unsavedCounter(DownloadItem& item, bool soundStream)
{
    return soundStream ? item.unsavedBytesOfSound : item.unsavedBytes;
}

void setPaused(const std::shared_ptr<UrlConnection>& connection, bool paused)
{
    if (connection && connection->isRunning())
        connection->setReadingPaused(paused);
}

} // namespace

void SavingBackpressure::handedOver(DownloadItem& item, bool soundStream, qint64 bytes, UrlConnection* connection)
{
    if (bytes <= 0)
        return;
    const qint64 held = unsavedCounter(item, soundStream).fetch_add(bytes) + bytes;
    // A writer that drains the stream below the low mark meanwhile queues resumeIfDrained behind this call,
    // so a pause made here is never left standing on an empty queue.
    if (held > kHighWaterBytes && connection)
        connection->setReadingPaused(true);
}

void SavingBackpressure::released(const std::shared_ptr<DownloadItem>& item, bool soundStream, qint64 bytes)
{
    if (!item || bytes <= 0)
        return;
    std::atomic<qint64>& counter = unsavedCounter(*item, soundStream);
    // A counter reset by a relaunch meanwhile stays at 0 rather than going negative.
    qint64 before = counter.load();
    while (!counter.compare_exchange_weak(before, before > bytes ? before - bytes : 0)) { }
    const qint64 after = before > bytes ? before - bytes : 0;
    if (before < kLowWaterBytes || after >= kLowWaterBytes)
        return;
    const std::weak_ptr<DownloadItem> weakItem = item;
    dispatchToMain([weakItem, soundStream] {
        if (const std::shared_ptr<DownloadItem> record = weakItem.lock())
            resumeIfDrained(*record, soundStream);
    });
}

void SavingBackpressure::resumeIfDrained(DownloadItem& item, bool soundStream)
{
    if (unsavedCounter(item, soundStream).load() >= kLowWaterBytes)
        return;
    if (soundStream) {
        setPaused(item.connectForDownloadSound, false);
        setPaused(item.connectForDownloadSoundSegment, false);
        return;
    }
    setPaused(item.connectForDownload, false);
    setPaused(item.connectForDownloadAudio, false);
    setPaused(item.connectForDownloadSegment, false);
}

} // namespace rw

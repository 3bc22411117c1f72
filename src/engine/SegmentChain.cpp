/*
 * Moves a segmented stream forward one segment at a time on the main thread. fetchCurrentSegment
 * empties the segment file and opens a transfer. step appends the finished file to the stream's
 * merged file and advances the counter. restartSegment fetches a failed segment again behind the
 * queued writes, and resume rebuilds the counters from the merged file. Every step reads and
 * writes the record through a SegmentStream, so the same code serves the video, audio-only and
 * separate sound streams; past the last address finishStream starts the merge or conversion or
 * takes the merged file as the result.
 */
#include "engine/SegmentChain.h"

#include "engine/DownloadEngine.h"
#include "model/DownloadFileName.h"
#include "model/DownloadItem.h"
#include "model/Utility.h"
#include "platform/Error.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"
#include "platform/UrlConnection.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace rw {

namespace {

// Timeout given to every segment request this file opens.
constexpr int kRequestTimeoutSeconds = 240;
// Failures tolerated for one segment. Because fetch_add returns the old count, counts 0, 1 and 2
// restart and the failure that finds 3 stops the download.
constexpr qint64 kSegmentRestartLimit = 3;

// The two missing cases tell step which file could not be opened, so the report matches the file.
enum class AppendOutcome { Appended, MergedFileMissing, SegmentFileMissing, Failed };

struct AppendResult
{
    AppendOutcome outcome = AppendOutcome::Appended;
    // errno of the failure; 0 on success.
    int error = 0;
    // Growth of the merged file, set only when the append succeeded.
    qint64 bytes = 0;
};

// Loops over partial writes and retries after EINTR. Any other error is left in error, returns
// false, and part of the data may already be written.
bool writeAll(int fd, const char* data, ssize_t length, int& error)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, size_t(length));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        data += written;
        length -= written;
    }
    return true;
}

// Copies in to the end of out. The kernel copies when it can, so a segment never passes through our memory.
bool copyToEnd(int in, int out, int& error)
{
    // copy_file_range gets null offsets, so it reads from and advances the file positions of in
    // and out. The caller has already placed out at its end.
    bool kernelCopy = true;
    bool copiedAny = false;
    for (;;) {
        if (kernelCopy) {
            // Up to 1 GiB per call. A positive result loops for more, and zero means in is
            // exhausted.
            const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
            if (copied > 0) {
                copiedAny = true;
                continue;
            }
            if (copied == 0)
                return true;
            if (errno == EINTR)
                continue;
            const bool unsupported
                = errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF;
            // The fallback to read and write is taken only before any byte went through the
            // kernel. After a partial copy the error is returned, and the caller cuts the merged
            // file back.
            if (unsupported && !copiedAny) {
                kernelCopy = false;
                continue;
            }
            error = errno;
            return false;
        }
        // A 1 MiB buffer, allocated once for the fallback. Each chunk read is written whole before
        // the next read.
        std::vector<char> buffer(size_t(1) << 20);
        for (;;) {
            const ssize_t got = ::read(in, buffer.data(), buffer.size());
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                error = errno;
                return false;
            }
            if (got == 0)
                return true;
            if (!writeAll(out, buffer.data(), got, error))
                return false;
        }
    }
}

// Appends a finished segment file to the merged file. On a failure the merged file is cut back to its
// size before, so it never holds part of a segment.
AppendResult appendSegmentToMergedFile(const QString& segmentPath, const QString& mergedPath)
{
    // Opened without O_CREAT. resume creates the merged file, so a missing one here is its own
    // outcome rather than being recreated empty.
    const int out = ::open(QFile::encodeName(mergedPath).constData(), O_WRONLY | O_CLOEXEC);
    if (out < 0)
        return { AppendOutcome::MergedFileMissing, errno };
    const int in = ::open(QFile::encodeName(segmentPath).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        const int error = errno;
        ::close(out);
        return { AppendOutcome::SegmentFileMissing, error };
    }
    AppendResult result;
    // The size before the append, the point a failed copy is cut back to. A failing lseek also
    // counts as Failed, with nothing to cut back.
    const off_t before = ::lseek(out, 0, SEEK_END);
    int error = 0;
    if (before < 0 || !copyToEnd(in, out, error)) {
        // The errno kept by copyToEnd wins; otherwise the errno of the failed lseek is used.
        result = { AppendOutcome::Failed, error ? error : errno };
        if (before >= 0 && ::ftruncate(out, before) != 0)
            qWarning().noquote() << "Cannot cut back" << mergedPath << "after a failed append:" << std::strerror(errno);
    }
    if (result.outcome == AppendOutcome::Appended) {
        const off_t after = ::lseek(out, 0, SEEK_END);
        // For example, a merged file of 4000 bytes that reaches 6500 reports 2500.
        result.bytes = after > before ? qint64(after - before) : 0;
    }
    ::close(in);
    ::close(out);
    return result;
}

bool isDeviceError(int error)
{
    // These codes are reported as a missing device rather than as a deleted file.
    return error == ENXIO || error == ENODEV || error == EIO;
}

// The saving reports a writer would make for the same failure, so the user learns of it the same way.
void reportSavingFailure(DownloadEngine& engine, const std::shared_ptr<DownloadItem>& item, int error)
{
    // Set for every error kind, before any report is sent.
    item->savingFailed = true;
    // Free-space failures are reported every time. The other kinds are reported once each through
    // the flags, whose exchange returns the earlier value.
    if (error == ENOSPC || error == EDQUOT) {
        engine.notEnoughFreeSpaceOnSaving({ item });
        return;
    }
    if (isDeviceError(error)) {
        // A first device error also sets fileWasDeleted, so a later non-device error is not
        // reported again but stops the download.
        if (!item->deviceWasDeleted.exchange(true)) {
            item->fileWasDeleted = true;
            engine.deviceNotConfiguredOnSaving(item);
            return;
        }
    } else if (!item->fileWasDeleted.exchange(true)) {
        engine.fileProbablyWasDeletedOnSaving(item);
        return;
    }
    // Reported before: still make sure this download does not wait for ever.
    stopDownloadForError(engine, item);
}

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // Only a valid URL whose scheme is http or https, in any case, gets a connection.
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void startMerge(DownloadEngine& engine, const std::shared_ptr<DownloadItem>& item)
{
    // Both streams must be saved, so only the stream that finishes second gets past here.
    if (!item->videoWasSaved.load() || !item->soundWasSaved.load())
        return;
    // exchange returns the earlier value, so only one caller starts the conversion even if both
    // streams reach this point.
    if (item->mergeWasClaimed.exchange(true))
        return;
    // The converter moves to a thread of its own: it blocks that thread until ffmpeg exits.
    engine.conversionOfVideoForItem(item, item->pathToFileDashVideo, item->pathToFileDashSound);
}

// A stream that needs no conversion: its merged file is the result.
void takeMergedFileAsResult(
    DownloadEngine& engine, const std::shared_ptr<DownloadItem>& item, SegmentStream stream, QString& target)
{
    DownloadItem& record = *item;
    QString& merged = stream.mergedPath(record);
    const QString package = record.pathToPackageOfDownload;
    // With an empty target or one outside the package, the merged file stays where it is and its
    // path becomes the result.
    if (target.isEmpty() || !Utility::isPathInside(target, package)) {
        target = merged;
    } else if (target != merged) {
        // An older file at the target is removed first so the rename can take its name.
        QFile::remove(target);
        if (!QFile::rename(merged, target)) {
            qWarning().noquote() << QStringLiteral("Cannot move %1 to %2.").arg(merged, target);
            // EIO when the merged file is still there, reported as a device error; ENOENT when it
            // is gone, reported as a deleted file.
            reportSavingFailure(engine, item, QFileInfo::exists(merged) ? EIO : ENOENT);
            return;
        }
        // Cleared once the file has moved, so the record no longer names a merged file that is
        // gone.
        merged.clear();
    }
    // Saving is ended before the saved notification is sent.
    engine.endingSavingOrConvertingResource(item);
    engine.resourceDataWasSaved(item);
}

} // namespace

qint64 sizeOfFileOnDisk(const QString& path)
{
    // An empty path or any stat failure gives 0. stat reads the size without opening the file.
    if (path.isEmpty())
        return 0;
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return qint64(status.st_size);
}

void stopDownloadForError(DownloadEngine& engine, const std::shared_ptr<DownloadItem>& item)
{
    // The state changes before the suspension, so isRunning is already false for any chain step
    // that runs meanwhile.
    item->currentState = DownloadItemStateStoppedByError;
    engine.suspendDownloadForItem(item);
    engine.startDownloadOfNextItem();
}

bool SegmentChain::isRunning(const DownloadEngine& engine, const DownloadItem& item)
{
    // A suspension in progress counts as not running, even while the state still says downloading.
    return item.currentState.load() == DownloadItemStateDownloading && !engine.suspensionsInProgress.contains(&item);
}

void SegmentChain::step(DownloadEngine& engine, const std::shared_ptr<DownloadItem>& item, SegmentStream stream)
{
    // A missing record, or one no longer running, ends the step with the segment file left on
    // disk.
    if (!item || !isRunning(engine, *item))
        return;
    DownloadItem& record = *item;
    const QString merged = stream.mergedPath(record);
    const QString segment = stream.currentSegmentPath(record);

    const AppendResult appended = appendSegmentToMergedFile(segment, merged);
    switch (appended.outcome) {
    case AppendOutcome::Appended:
        break;
    case AppendOutcome::MergedFileMissing:
        qWarning().noquote() << "The file of merging video not finding  for writing.";
        reportSavingFailure(engine, item, appended.error);
        return;
    case AppendOutcome::SegmentFileMissing:
    case AppendOutcome::Failed:
        qWarning().noquote() << QStringLiteral("Segment %1 of %2 cannot be merged: %3")
                                    .arg(stream.counter(record).load())
                                    .arg(shownFileNameOfItem(record),
                                        QString::fromLocal8Bit(std::strerror(appended.error)));
        reportSavingFailure(engine, item, appended.error);
        return;
    }
    // Removed only after a successful append. On every failure above, the segment file stays on
    // disk.
    QFile::remove(segment);

    // The restart budget is per segment: this one is complete.
    stream.restarts(record) = 0;
    // The incremented counter names the next segment. With 5 addresses, finishing segment 4 makes
    // it 5, which is not below 5, so the stream is finished.
    const quint64 next = ++stream.counter(record);
    const QStringList& addresses = stream.addresses(record);
    // An empty address list neither fetches a segment nor finishes the stream.
    if (addresses.isEmpty())
        return;
    if (next >= quint64(addresses.size())) {
        finishStream(engine, item, stream);
        return;
    }
    fetchCurrentSegment(engine, item, stream);
}

void SegmentChain::fetchCurrentSegment(
    DownloadEngine& engine, const std::shared_ptr<DownloadItem>& item, SegmentStream stream)
{
    DownloadItem& record = *item;
    const QStringList& addresses = stream.addresses(record);
    const quint64 index = stream.counter(record);
    // A counter at or past the end of the list fetches nothing, and the record is left as it is.
    if (index >= quint64(addresses.size()))
        return;

    const QString package = record.pathToPackageOfDownload;
    if (package.isEmpty()) {
        qWarning().noquote() << "Error: cannot create connection for download.";
        stopDownloadForError(engine, item);
        return;
    }
    // For example, index 3 of the video stream gives 3_seg.m4v inside the package.
    const QString path = QDir(package).filePath(stream.segmentFileName(index));
    stream.currentSegmentPath(record) = path;
    // Emptied first: whatever an interrupted attempt left must not reach the merged file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int error = errno;
        const QString line = stream.kind() == SegmentStream::Sound
            ? QStringLiteral("File for mp3 was not created. Error with code: %1 - %2")
            : QStringLiteral("File was not created. Error with code: %1 - %2");
        qWarning().noquote() << line.arg(error).arg(QString::fromLocal8Bit(std::strerror(error)));
        // A package that is no longer a directory is reported as ENOENT, a deleted file, instead
        // of the open error.
        reportSavingFailure(engine, item, QFileInfo(package).isDir() ? error : ENOENT);
        return;
    }
    ::close(fd);

    // Progress counts restart for this segment. The bytes already merged are counted separately,
    // in part.
    stream.received(record) = 0;
    stream.expected(record) = 0;

    std::shared_ptr<UrlConnection> connection;
    // An address that cannot be parsed, or is not http or https, leaves connection empty, which
    // stops the download below.
    const std::optional<QUrl> url = Utility::createCorrectUrlFromString(addresses.at(qsizetype(index)));
    if (url && isWebAddress(*url)) {
        UrlRequest request(*url);
        request.timeoutSeconds = kRequestTimeoutSeconds;
        connection = engine.openDownloadConnection(item, stream.role(), request);
    }
    if (!connection) {
        qWarning().noquote() << "Error: cannot create connection for download.";
        stopDownloadForError(engine, item);
    }
}

void SegmentChain::restartSegment(
    DownloadEngine& engine, const std::shared_ptr<DownloadItem>& item, SegmentStream stream, const Error& error)
{
    DownloadItem& record = *item;
    // Kept for the check in the queued callback, and cancelled before anything else happens.
    const std::shared_ptr<UrlConnection> failed = stream.connection(record);
    if (failed)
        failed->cancel();
    // fetch_add returns the count before this failure: 0, 1 and 2 restart as attempts 1 to 3, and
    // 3 stops.
    const qint64 old = stream.restarts(record).fetch_add(1);
    if (old >= kSegmentRestartLimit) {
        // Reset, so a later resume starts this segment with a full budget.
        stream.restarts(record) = 0;
        qWarning().noquote() << QStringLiteral("%1: %2(with error code: %3)")
                                    .arg(shownFileNameOfItem(record), error.localizedDescription())
                                    .arg(error.code);
        // The merged file holds every segment before this one, so a resume fetches this segment again.
        stopDownloadForError(engine, item);
        // The alert follows the stop, so the slot is already handed on when it shows.
        engine.showAlertIfConnectionFailed(error, item);
        return;
    }

    const quint64 index = stream.counter(record).load();
    qWarning().noquote() << QStringLiteral("Restart %1 segment %2 download (attempt %3 of 3)...")
                                .arg(stream.label())
                                .arg(index)
                                .arg(old + 1);
    // Fetched again only behind the writes of the failed attempt, which would otherwise land in the emptied
    // file. A suspension, a stop or a resume meanwhile owns the segment: the resume fetches it itself.
    const std::weak_ptr<UrlConnection> failedConnection = failed;
    // The closure holds the record and only a weak pointer to the failed connection. It fetches
    // only while the record runs, the counter still names this segment, and the stream's
    // connection is still the one that failed.
    afterQueuedWrites(engine, item, stream, {}, [item, stream, index, failedConnection](DownloadEngine& owner) {
        DownloadItem& current = *item;
        if (!isRunning(owner, current) || stream.counter(current).load() != index
            || stream.connection(current) != failedConnection.lock())
            return;
        fetchCurrentSegment(owner, item, stream);
    });
}

void SegmentChain::afterQueuedWrites(DownloadEngine& engine, const std::shared_ptr<DownloadItem>& item,
    SegmentStream stream, std::function<void()> onQueue, std::function<void(DownloadEngine&)> onMain)
{
    // The QPointer becomes null once the engine is destroyed, so onMain is then skipped.
    const QPointer<DownloadEngine> guard(&engine);
    auto onMainThread = [guard, onMain = std::move(onMain)]() {
        if (guard)
            onMain(*guard);
    };
    const std::shared_ptr<OperationQueue> queue = stream.savingQueue(*item);
    // Without a saving queue there are no queued writes to wait for. onQueue runs at once and
    // onMain is posted to the main thread.
    if (!queue) {
        if (onQueue)
            onQueue();
        dispatchToMain(&engine, std::move(onMainThread));
        return;
    }
    // Added behind the operations already on the stream's queue. onMain is posted from there after
    // onQueue has run.
    queue->addOperation([onQueue = std::move(onQueue), onMainThread = std::move(onMainThread)]() {
        if (onQueue)
            onQueue();
        dispatchToMain(onMainThread);
    });
}

void SegmentChain::resume(DownloadEngine& engine, const std::shared_ptr<DownloadItem>& item, SegmentStream stream)
{
    DownloadItem& record = *item;
    // A reference into the record, so the corrected path below is stored in it.
    QString& merged = stream.mergedPath(record);
    // A record read back from the downloads list may name any file; segments are merged only in its package.
    if (merged.isEmpty() || !Utility::isPathInside(merged, record.pathToPackageOfDownload))
        merged = QDir(record.pathToPackageOfDownload).filePath(stream.mergedFileName());
    // When the merged file is missing, the counter goes back to 0 and an empty file is created,
    // because appendSegmentToMergedFile does not create it.
    if (!QFileInfo::exists(merged)) {
        // The segments merged so far are gone: the stream starts again from its first segment.
        stream.counter(record) = 0;
        QFile file(merged);
        if (!file.open(QIODevice::WriteOnly)) {
            qWarning().noquote() << QStringLiteral("File for merging %1 segments was not created").arg(stream.label());
            // EIO when the package is still a directory, ENOENT when it is gone, to match the
            // report kind.
            reportSavingFailure(engine, item, QFileInfo(record.pathToPackageOfDownload).isDir() ? EIO : ENOENT);
            return;
        }
    }
    // What counts as received is what the merged file holds, whatever the counters said.
    stream.part(record) = sizeOfFileOnDisk(merged);
    stream.received(record) = 0;
    stream.restarts(record) = 0;
    // A fresh queue: anything a stopped transfer left behind must not be written after the segment file is
    // emptied.
    stream.savingQueue(record) = OperationQueue::create(QStringLiteral("segments-%1").arg(stream.label()));

    const QStringList& addresses = stream.addresses(record);
    // An empty list skips this and reaches fetchCurrentSegment, which returns at once for it.
    if (!addresses.isEmpty() && stream.counter(record).load() >= quint64(addresses.size())) {
        finishStream(engine, item, stream);
        return;
    }
    fetchCurrentSegment(engine, item, stream);
}

void SegmentChain::finishStream(DownloadEngine& engine, const std::shared_ptr<DownloadItem>& item, SegmentStream stream)
{
    DownloadItem& record = *item;
    // Video and Audio share the segment list and counter but finish differently.
    switch (stream.kind()) {
    case SegmentStream::Sound:
        record.soundWasSaved = true;
        startMerge(engine, item);
        return;
    case SegmentStream::Video:
        record.videoWasSaved = true;
        if (record.youtubeDashVideo()) {
            startMerge(engine, item);
            return;
        }
        // No separate sound: the joined segments are the video.
        takeMergedFileAsResult(engine, item, stream, record.pathToSavedFile);
        return;
    case SegmentStream::Audio:
        break;
    }
    // An audio-only stream is converted when the resource type is mp3, in any case; otherwise its
    // merged file is the result.
    if (record.resourceType.compare(QLatin1String("mp3"), Qt::CaseInsensitive) == 0) {
        engine.conversionOfAudioForItem(item);
        return;
    }
    takeMergedFileAsResult(engine, item, stream, record.pathToSavedAudioFile);
}

} // namespace rw

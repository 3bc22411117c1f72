#pragma once

#include "platform/OperationQueue.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>

namespace rw {

class DownloadItem;
class FileSink;
class SavingDelegate;

// One buffer of received bytes appended to a file of a download package, on the serial saving queue of
// its stream. Subclasses pick the file and what follows when the stream is complete.
//
// What a subclass writes to and what it decides on completion is taken from the record when the operation
// is made (on the main thread, which owns the record's strings), so the write itself reads only atomics.
//
// What the code that makes them relies on:
// - Whole-file writers expect their bytes to be counted in receivedBytes (sound: receivedBytesOfSound)
//   before they are queued, and take back whatever does not reach the file. Segment writers count what
//   they write themselves.
// - A stream ends with an operation marked last (with or without data) behind its last write; extra
//   finishers are harmless, the follow-up of a stream runs once.
// - After a failed write the record's savingFailed keeps every later write out. A resume clears it; a
//   launch of a record that has been completed before calls resetSavingGuards() (a reset already does).
class OperationOfSavingData : public Operation
{
public:
    // A failed write. It is classified by its reason text and never leaves main().
    class SavingException : public std::runtime_error
    {
    public:
        SavingException(const QString& name, const QString& reason);
        const QString& name() const { return m_name; }
        const QString& reason() const { return m_reason; }

    private:
        QString m_name;
        QString m_reason;
    };

    OperationOfSavingData(QByteArray data, std::shared_ptr<DownloadItem> item, SavingDelegate* delegate);
    ~OperationOfSavingData() override;

    const std::shared_ptr<DownloadItem>& item() const { return m_item; }
    SavingDelegate* savingDelegate() const { return m_delegate; }
    // The bytes still to write; empty once the operation has ended.
    QByteArray data() const { return m_data; }
    const QString& targetPath() const { return m_targetPath; }

    bool isLastOperation() const { return m_isLastOperation.load(); }
    void setLastOperation(bool last) { m_isLastOperation = last; }

    // Counts this write's bytes as held in memory for the stream's flow control (SavingBackpressure) until
    // the write ends, is skipped or is discarded unrun. Called by the connection code before queueing.
    void holdInMemory(bool soundStream);

    // Replaces the POSIX sink, for tests that need a disk that fails.
    void setFileSink(std::shared_ptr<FileSink> sink);

    void handlingExceptions(const SavingException& exception);

protected:
    enum class MissingFile {
        RaiseUnlessReported, // once the record's file is known to be gone, later writes stay quiet
        AlwaysRaise,
    };

    void setTargetPath(const QString& path) { m_targetPath = path; }
    bool hasData() const { return !m_data.isEmpty(); }
    void releaseData();

    // A cancelled write: its bytes never reach the file, so they leave the counter they were added to, and
    // the operation lets go of them. Returns whether the write was cancelled.
    bool discardIfCancelled(std::atomic<qint64>& handedOver);
    // A write that arrives after its stream completed (a finisher behind the write that reached the total):
    // the result may already have left the package, so it touches no file. Returns whether it was dropped.
    bool discardAfterCompletion(std::atomic<qint64>& handedOver, const std::atomic<bool>& streamCompleted);

    // Appends the data to the target file and, when this is the last write of the stream, calls completed;
    // a write that reached the file updates the progress displays. A failure is reported once (savingFailed).
    // handedOver is the counter to which the connection added these bytes before queueing them; whatever
    // does not reach the file is taken back out of it, so the counter keeps matching the file.
    void saveWholeFileData(
        std::atomic<qint64>& handedOver, MissingFile missingFile, const std::function<void()>& completed);

    // Appends the data to the current segment file, counts what was written in received and, when this
    // write completes the segment, adds the segment to part and queues chainStep on the main thread. A write
    // that reached the file updates the progress displays; a failure is reported once (savingFailed).
    void saveSegmentData(std::atomic<qint64>& received, const std::atomic<qint64>& expected, std::atomic<qint64>& part,
        std::function<void(SavingDelegate&)> chainStep);

    // The merge needs both streams of a DASH video; whichever finishes last starts it, exactly once even
    // when both finish at the same moment on their two queues.
    void startMergeWhenBothStreamsSaved();

    // Post "UpdateDataForItemInDownloadList" and update the toolbar and package progress.
    void updateProgressDisplays();

    void runOnMain(std::function<void(SavingDelegate&)> call) const;

private:
    // Returns false when nothing more should follow this write; throws SavingException on a failure to report.
    bool appendWholeFileData(std::atomic<qint64>& handedOver, MissingFile missingFile);
    // Returns false when nothing was written; throws SavingException on a failure to report.
    bool appendSegmentData(std::atomic<qint64>& received, const std::atomic<qint64>& expected,
        std::atomic<qint64>& part, std::function<void(SavingDelegate&)> chainStep);
    // Reports the first failure of the record, so a file never gets bytes after a gap and a failure is shown
    // once.
    void savingFailed(const SavingException& exception);

    std::shared_ptr<DownloadItem> m_item;
    SavingDelegate* m_delegate = nullptr;
    QPointer<QObject> m_delegateObject; // set when the delegate is a QObject: queued calls die with it
    bool m_delegateIsObject = false;
    QByteArray m_data;
    QString m_targetPath;
    std::atomic<bool> m_isLastOperation { false };
    std::shared_ptr<FileSink> m_sink;
    qint64 m_heldBytes = 0; // counted by holdInMemory and not yet released
    bool m_heldForSound = false;
};

} // namespace rw

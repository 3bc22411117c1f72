#include "engine/OperationOfSavingData.h"

#include "engine/FileSink.h"
#include "engine/SavingBackpressure.h"
#include "engine/SavingDelegate.h"
#include "model/DownloadItem.h"
#include "model/NotificationNames.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"

#include <QDebug>
#include <QFileInfo>

#include <cerrno>
#include <utility>

namespace rw {

namespace {

const QString kFileNotFoundException = QStringLiteral("FileNotFoundException");
const QString kFileWriteException = QStringLiteral("FileWriteException");
const QString kDeviceNotConfigured = QStringLiteral("Device not configured");
const QString kFileNotFound = QStringLiteral("File not found on system");
const QString kNoSpaceLeft = QStringLiteral("No space left on device");

bool isDeviceError(int error)
{
    return error == ENXIO || error == ENODEV || error == EIO;
}

// A file that cannot be opened is reported as gone, unless the disk under it has gone.
QString reasonForOpenFailure(int error)
{
    return isDeviceError(error) ? kDeviceNotConfigured : kFileNotFound;
}

// Takes bytes that never reached the file back out of a counter the connection had already raised. A
// counter that was reset meanwhile (a relaunch) stays at 0 rather than going negative.
void takeBack(std::atomic<qint64>& counter, qint64 bytes)
{
    if (bytes <= 0)
        return;
    qint64 current = counter.load();
    while (!counter.compare_exchange_weak(current, current > bytes ? current - bytes : 0)) { }
}

} // namespace

OperationOfSavingData::SavingException::SavingException(const QString& name, const QString& reason)
    : std::runtime_error(reason.toStdString())
    , m_name(name)
    , m_reason(reason)
{
}

OperationOfSavingData::OperationOfSavingData(
    QByteArray data, std::shared_ptr<DownloadItem> item, SavingDelegate* delegate)
    : m_item(std::move(item))
    , m_delegate(delegate)
    , m_data(std::move(data))
    , m_sink(FileSink::standard())
{
    if (auto* object = dynamic_cast<QObject*>(delegate)) {
        m_delegateObject = object;
        m_delegateIsObject = true;
    }
}

OperationOfSavingData::~OperationOfSavingData()
{
    // A write discarded unrun (its queue dropped) no longer holds its bytes either.
    releaseData();
}

void OperationOfSavingData::holdInMemory(bool soundStream)
{
    m_heldBytes = m_data.size();
    m_heldForSound = soundStream;
}

void OperationOfSavingData::releaseData()
{
    m_data = QByteArray();
    if (m_heldBytes > 0)
        SavingBackpressure::released(m_item, m_heldForSound, std::exchange(m_heldBytes, 0));
}

void OperationOfSavingData::setFileSink(std::shared_ptr<FileSink> sink)
{
    m_sink = sink ? std::move(sink) : FileSink::standard();
}

bool OperationOfSavingData::discardIfCancelled(std::atomic<qint64>& handedOver)
{
    if (!isCancelled())
        return false;
    takeBack(handedOver, m_data.size());
    releaseData();
    return true;
}

bool OperationOfSavingData::discardAfterCompletion(
    std::atomic<qint64>& handedOver, const std::atomic<bool>& streamCompleted)
{
    if (!streamCompleted.load())
        return false;
    takeBack(handedOver, m_data.size());
    releaseData();
    return true;
}

void OperationOfSavingData::saveWholeFileData(
    std::atomic<qint64>& handedOver, MissingFile missingFile, const std::function<void()>& completed)
{
    try {
        if (appendWholeFileData(handedOver, missingFile)) {
            if (isLastOperation())
                completed();
            updateProgressDisplays();
        }
    } catch (const SavingException& exception) {
        savingFailed(exception);
    }
    releaseData();
}

void OperationOfSavingData::saveSegmentData(std::atomic<qint64>& received, const std::atomic<qint64>& expected,
    std::atomic<qint64>& part, std::function<void(SavingDelegate&)> chainStep)
{
    try {
        if (appendSegmentData(received, expected, part, std::move(chainStep)))
            updateProgressDisplays();
    } catch (const SavingException& exception) {
        savingFailed(exception);
    }
    releaseData();
}

bool OperationOfSavingData::appendWholeFileData(std::atomic<qint64>& handedOver, MissingFile missingFile)
{
    const qint64 size = m_data.size();
    if (m_item->savingFailed.load()) {
        takeBack(handedOver, size);
        return false;
    }

    const FileSink::Result result = m_sink->append(m_targetPath, m_data);
    if (!result.opened) {
        takeBack(handedOver, size);
        if (missingFile == MissingFile::RaiseUnlessReported && m_item->fileWasDeleted.load()) {
            // Already reported: the stream is broken, and completing it would hand on a file with a hole.
            if (!isCancelled())
                m_item->savingFailed = true;
            return false;
        }
        throw SavingException(kFileNotFoundException, reasonForOpenFailure(result.error));
    }
    takeBack(handedOver, size - result.written);
    if (result.error != 0)
        throw SavingException(kFileWriteException, FileSink::reasonForError(result.error));
    return true;
}

bool OperationOfSavingData::appendSegmentData(std::atomic<qint64>& received, const std::atomic<qint64>& expected,
    std::atomic<qint64>& part, std::function<void(SavingDelegate&)> chainStep)
{
    if (m_item->savingFailed.load())
        return false;

    const FileSink::Result result = m_sink->append(m_targetPath, m_data);
    if (!result.opened) {
        if (isDeviceError(result.error))
            throw SavingException(kFileNotFoundException, kDeviceNotConfigured);
        // A segment file the chain step has already merged and removed only drops late bytes; a package
        // folder that is gone is the user's doing and must not leave the download hanging.
        const QString folder = QFileInfo(m_targetPath).absolutePath();
        if (!m_targetPath.isEmpty() && !QFileInfo::exists(folder) && !m_item->fileWasDeleted.load())
            throw SavingException(kFileNotFoundException, kFileNotFound);
        return false;
    }

    received.fetch_add(result.written);
    if (result.error != 0)
        throw SavingException(kFileWriteException, FileSink::reasonForError(result.error));

    // The segment is complete when this write carries its size over the expected length: once, even if a
    // server sends more than it announced. An unknown length (0 or -1) is never reached here.
    const qint64 target = expected.load();
    const qint64 before = result.fileSize - result.written;
    if (result.fileSize >= 0 && target > 0 && before < target && result.fileSize >= target) {
        part.fetch_add(received.load());
        runOnMain(std::move(chainStep));
    }
    return true;
}

void OperationOfSavingData::savingFailed(const SavingException& exception)
{
    // A stream stopped on purpose (reset, restart) may fail on a folder that was removed under it: no news.
    if (isCancelled())
        return;
    if (m_item->savingFailed.exchange(true))
        return;
    handlingExceptions(exception);
}

void OperationOfSavingData::handlingExceptions(const SavingException& exception)
{
    const QString& reason = exception.reason();
    const std::shared_ptr<DownloadItem> item = m_item;
    if (reason.contains(kDeviceNotConfigured)) {
        if (!item->deviceWasDeleted.exchange(true)) {
            item->fileWasDeleted = true;
            runOnMain([item](SavingDelegate& delegate) { delegate.deviceNotConfiguredOnSaving(item); });
        }
    } else if (reason.contains(kFileNotFound)) {
        if (!item->fileWasDeleted.exchange(true))
            runOnMain([item](SavingDelegate& delegate) { delegate.fileProbablyWasDeletedOnSaving(item); });
    } else if (reason.contains(kNoSpaceLeft)) {
        runOnMain([item](SavingDelegate& delegate) { delegate.notEnoughFreeSpaceOnSaving({ item }); });
    } else {
        qWarning().noquote() << "Saving of" << m_targetPath << "failed:" << reason;
    }
}

void OperationOfSavingData::startMergeWhenBothStreamsSaved()
{
    // Each stream sets its own flag before reading the other's (sequentially consistent), so at least one
    // of two simultaneous finishers sees both set; the exchange lets only one of them start the merge.
    if (!m_item->videoWasSaved.load() || !m_item->soundWasSaved.load())
        return;
    if (m_item->mergeWasClaimed.exchange(true))
        return;
    if (m_delegate)
        m_delegate->conversionOfVideoForItem(m_item);
}

void OperationOfSavingData::updateProgressDisplays()
{
    const std::shared_ptr<DownloadItem> item = m_item;
    runOnMain([item](SavingDelegate& delegate) {
        NotificationCenter::defaultCenter().post(Notifications::UpdateDataForItemInDownloadList, item);
        delegate.incrementOfProgressAllDownloads();
        delegate.incrementOfProgressInFinderForItem(item);
    });
}

void OperationOfSavingData::runOnMain(std::function<void(SavingDelegate&)> call) const
{
    if (!m_delegate)
        return;
    SavingDelegate* delegate = m_delegate;
    const QPointer<QObject> guard = m_delegateObject;
    const bool guarded = m_delegateIsObject;
    dispatchToMain([delegate, guard, guarded, call = std::move(call)] {
        if (guarded && !guard)
            return;
        call(*delegate);
    });
}

} // namespace rw

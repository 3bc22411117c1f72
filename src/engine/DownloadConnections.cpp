#include "engine/DownloadEngine.h"

#include "engine/DownloadRequestTimeout.h"
#include "engine/HttpStatusText.h"
#include "engine/OperationOfSavingAudioData.h"
#include "engine/OperationOfSavingSegmentsData.h"
#include "engine/OperationOfSavingSoundData.h"
#include "engine/OperationOfSavingSoundSegmentsData.h"
#include "engine/OperationOfSavingVideoData.h"
#include "engine/SavingBackpressure.h"
#include "engine/SegmentChain.h"
#include "engine/SegmentStream.h"
#include "model/ApplicationServices.h"
#include "model/DownloadFileName.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/Localizer.h"
#include "model/ModelNode.h"
#include "model/NotificationNames.h"
#include "model/Utility.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/Reachability.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <optional>

namespace rw {

namespace {

const QString kHttpStatusDomain = QStringLiteral("HTTP status codes");
constexpr double kBytesPerMiB = 1048576.0;

// Set on a connection whose answer announced its length. A transfer of unknown length is complete only
// when it finishes, so none of its writes may be marked as the stream's last.
constexpr const char* kLengthKnownProperty = "rwTransferLengthKnown";

std::shared_ptr<UrlConnection>& connectionProperty(DownloadItem& item, StreamRole role)
{
    switch (role) {
    case StreamRole::Video:
        return item.connectForDownload;
    case StreamRole::Sound:
        return item.connectForDownloadSound;
    case StreamRole::Audio:
        return item.connectForDownloadAudio;
    case StreamRole::Segment:
        return item.connectForDownloadSegment;
    case StreamRole::SoundSegment:
        return item.connectForDownloadSoundSegment;
    }
    return item.connectForDownload;
}

bool isDownloadableUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

bool isWholeFile(StreamRole role)
{
    return role == StreamRole::Video || role == StreamRole::Sound || role == StreamRole::Audio;
}

bool isAudioMime(const DownloadItem& item)
{
    return item.mimeType.startsWith(QLatin1String("audio"), Qt::CaseInsensitive);
}

// The offset of a "Range: bytes=<offset>-" request; nullopt for a request without a range.
std::optional<qint64> requestedOffset(const UrlRequest& request)
{
    const QByteArray range = request.header("Range").trimmed();
    if (!range.startsWith("bytes="))
        return std::nullopt;
    const QByteArray first = range.mid(6).split('-').value(0).trimmed();
    bool ok = false;
    const qint64 offset = first.toLongLong(&ok);
    return ok && offset >= 0 ? std::optional<qint64>(offset) : std::nullopt;
}

struct ContentRange
{
    qint64 start = -1; // -1 for "bytes */total"
    qint64 end = -1;
    qint64 total = -1; // -1 for "*"
};

// "bytes a-b/total", "bytes a-b/*" or "bytes */total".
std::optional<ContentRange> parseContentRange(const QByteArray& value)
{
    QByteArray text = value.trimmed();
    if (!text.startsWith("bytes"))
        return std::nullopt;
    text = text.mid(5).trimmed();
    const qsizetype slash = text.indexOf('/');
    if (slash < 0)
        return std::nullopt;
    const QByteArray span = text.left(slash).trimmed();
    const QByteArray total = text.mid(slash + 1).trimmed();
    ContentRange range;
    bool ok = true;
    if (total != "*") {
        range.total = total.toLongLong(&ok);
        if (!ok || range.total < 0)
            return std::nullopt;
    }
    if (span == "*")
        return range;
    const QList<QByteArray> bounds = span.split('-');
    if (bounds.size() != 2)
        return std::nullopt;
    range.start = bounds[0].trimmed().toLongLong(&ok);
    if (!ok || range.start < 0)
        return std::nullopt;
    range.end = bounds[1].trimmed().toLongLong(&ok);
    if (!ok || range.end < range.start)
        return std::nullopt;
    return range;
}

// What an answer says the file is, for a later If-Range: a strong ETag, else Last-Modified; "" when it has
// neither (a weak ETag cannot validate a range) or when the value is not a plain header value.
QString validatorOf(const UrlResponse& response)
{
    constexpr qsizetype kMaxValidatorLength = 256;
    const auto usable = [](const QByteArray& value) {
        if (value.isEmpty() || value.size() > kMaxValidatorLength)
            return false;
        return std::all_of(value.cbegin(), value.cend(), [](char c) { return c >= 0x20 && c < 0x7f; });
    };
    const QByteArray etag = response.header("ETag").trimmed();
    if (usable(etag) && !etag.startsWith("W/"))
        return QString::fromLatin1(etag);
    const QByteArray modified = response.header("Last-Modified").trimmed();
    return usable(modified) ? QString::fromLatin1(modified) : QString();
}

QString& storedValidator(DownloadItem& item, StreamRole role)
{
    return role == StreamRole::Sound ? item.soundValidator : item.resourceValidator;
}

// The counters, buffer and queue of one whole-file stream. The audio stream shares the video counters.
struct WholeFileStream
{
    std::atomic<qint64>& received;
    std::atomic<qint64>& part;
    std::atomic<qint64>& total;
    QByteArray& buffer;
    std::shared_ptr<OperationQueue>& queue;
};

WholeFileStream wholeFileStream(DownloadItem& item, StreamRole role)
{
    switch (role) {
    case StreamRole::Sound:
        return { item.receivedBytesOfSound, item.partReceivedBytesOfSound, item.totalExpectedBytesOfSound,
            item.savedUpDataOfSound, item.queueOfSavingSound };
    case StreamRole::Audio:
        return { item.receivedBytes, item.partReceivedBytes, item.totalExpectedBytes, item.savedUpDataOfAudio,
            item.queueOfSavingAudio };
    default:
        return { item.receivedBytes, item.partReceivedBytes, item.totalExpectedBytes, item.savedUpData,
            item.queueOfSavingResource };
    }
}

std::shared_ptr<OperationOfSavingData> makeWholeFileWrite(
    StreamRole role, QByteArray data, const std::shared_ptr<DownloadItem>& item, SavingDelegate* engine)
{
    switch (role) {
    case StreamRole::Sound:
        return std::make_shared<OperationOfSavingSoundData>(std::move(data), item, engine);
    case StreamRole::Audio:
        return std::make_shared<OperationOfSavingAudioData>(std::move(data), item, engine);
    default:
        return std::make_shared<OperationOfSavingVideoData>(std::move(data), item, engine);
    }
}

// The file the writers of a whole-file stream append to, as they choose it.
QString wholeFileTarget(StreamRole role, const std::shared_ptr<DownloadItem>& item)
{
    return makeWholeFileWrite(role, QByteArray(), item, nullptr)->targetPath();
}

std::shared_ptr<OperationQueue> newSavingQueue(const char* name)
{
    return OperationQueue::create(QString::fromLatin1(name));
}

const char* queueName(StreamRole role)
{
    switch (role) {
    case StreamRole::Sound:
        return "com.reelwright.SavingSound";
    case StreamRole::Audio:
        return "com.reelwright.SavingAudio";
    default:
        return "com.reelwright.SavingResource";
    }
}

// The queue the writes of the item's current segment go to; null when the stream has none yet.
std::shared_ptr<OperationQueue>& segmentQueue(DownloadItem& item, StreamRole role)
{
    return SegmentStream::forRole(item, role).savingQueue(item);
}

void postItemChanged(const std::shared_ptr<DownloadItem>& item)
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.post(Notifications::ChangeDataForDownloadItem, item);
    center.post(Notifications::UpdateDataForItemInDownloadList, item);
}

void failWithHttpStatus(DownloadEngine& engine, const std::shared_ptr<DownloadItem>& item, StreamRole role, int status,
    const QString& description)
{
    // The body of an error answer must never reach the stream's file.
    if (const std::shared_ptr<UrlConnection> connection = connectionProperty(*item, role))
        connection->cancel();
    const Error error(kHttpStatusDomain, status, description);
    // A server error on one segment is that server's trouble of the moment; the segment is asked for again.
    const bool segmentServerError = !isWholeFile(role) && status >= 500 && status <= 599;
    const bool restarts = item->youtubeDirectLinkVideo() || segmentServerError;
    // Which download and what follows, beside the status: the line alone must explain the failure.
    qWarning().noquote() << QStringLiteral("Got server HTTP error #%1: %2 for %3; %4")
                                .arg(status)
                                .arg(description.trimmed(), shownFileNameOfItem(*item),
                                    restarts ? QStringLiteral("asked again") : QStringLiteral("suspended"));
    if (restarts) {
        engine.restartDownloadForItem(item, role, error);
        return;
    }
    engine.suspendDownloadAfterFailure(item);
    if (item->isDirectDownload.load())
        engine.showAlertIfConnectionFailed(error, item);
}

void acceptSegmentResponse(const std::shared_ptr<DownloadItem>& item, StreamRole role, qint64 length)
{
    if (role == StreamRole::SoundSegment) {
        item->expectedBytesOfSound = length;
        if (!item->queueOfSavingSoundSegments)
            item->queueOfSavingSoundSegments = newSavingQueue("com.reelwright.SavingSoundSegments");
        return;
    }
    item->expectedBytes = length;
    // The queue of the stream the chain runs: a type naming neither video nor audio is the video stream.
    if (isAudioMime(*item)) {
        if (!item->queueOfSavingAudioSegments)
            item->queueOfSavingAudioSegments = newSavingQueue("com.reelwright.SavingAudioSegments");
    } else if (!item->queueOfSavingVideoSegments) {
        item->queueOfSavingVideoSegments = newSavingQueue("com.reelwright.SavingVideoSegments");
    }
}

// ---------------------------------------------------------------- flow control

// A file announced this small is written chunk by chunk as it arrives (the multiplier is 0 for it).
constexpr qint64 kSmallFileBytes = 5 * 1024 * 1024;
// The least a whole-file write carries when the multiplier is 0 but the file is not known to be small:
// its size was unknown when the multiplier was set, and one write per network chunk would flood the queue.
constexpr qint64 kMinimumWriteBytes = 256 * 1024;

bool isSoundStream(StreamRole role)
{
    return role == StreamRole::Sound || role == StreamRole::SoundSegment;
}

// How many bytes a whole-file stream gathers before it hands them to a writer.
qint64 wholeFileWriteThreshold(const DownloadItem& item, const WholeFileStream& stream)
{
    const double multiplier = item.multiplier.load();
    if (multiplier > 0)
        return qint64(multiplier * kBytesPerMiB);
    const qint64 total = stream.total.load();
    return total > 0 && total <= kSmallFileBytes ? 0 : kMinimumWriteBytes;
}

// Queues a write whose bytes count as held in memory until it ends; the connection that delivered them
// stops reading while its stream holds too many. Counted before queueing, so a write that runs at once
// cannot give back bytes that were never counted.
void queueHeldWrite(
    DownloadItem& item, StreamRole role, OperationQueue& queue, const std::shared_ptr<OperationOfSavingData>& write)
{
    const bool sound = isSoundStream(role);
    const qint64 size = write->data().size();
    write->holdInMemory(sound);
    SavingBackpressure::handedOver(item, sound, size, connectionProperty(item, role).get());
    queue.addOperation(write);
}

// ---------------------------------------------------------------- end of flow control

// Hands the stream's buffer to a writer. Bytes are counted before they are queued; the writer takes back
// what does not reach the file. At the end of a transfer a write marked last always follows, even without
// data, so the stream completes once and only after everything before it is on disk.
void flushWholeFileBuffer(
    DownloadEngine& engine, const std::shared_ptr<DownloadItem>& item, StreamRole role, bool lengthKnown, bool atFinish)
{
    WholeFileStream stream = wholeFileStream(*item, role);
    QByteArray data = std::move(stream.buffer);
    stream.buffer = QByteArray();
    if (!stream.queue || (data.isEmpty() && !atFinish))
        return;
    stream.received += data.size();
    const qint64 total = stream.total.load();
    const bool last = atFinish || (lengthKnown && total > 0 && stream.part.load() + stream.received.load() >= total);
    std::shared_ptr<OperationOfSavingData> write = makeWholeFileWrite(role, std::move(data), item, &engine);
    write->setLastOperation(last);
    queueHeldWrite(*item, role, *stream.queue, write);
}

// A resumed stream whose file already holds every byte: only its completion is left.
void completeWholeFileStream(
    DownloadEngine& engine, const std::shared_ptr<DownloadItem>& item, StreamRole role, qint64 size)
{
    WholeFileStream stream = wholeFileStream(*item, role);
    stream.part = size;
    stream.received = 0;
    stream.buffer = QByteArray();
    if (stream.total.load() <= 0)
        stream.total = size;
    if (role != StreamRole::Sound)
        item->expectedBytes = 0;
    if (!stream.queue)
        stream.queue = newSavingQueue(queueName(role));
    flushWholeFileBuffer(engine, item, role, true, true);
}

void networkWasLost(DownloadEngine& engine, const std::shared_ptr<DownloadItem>& item)
{
    const bool showAlert = !engine.alertNotConnectedAlreadyShown;
    engine.alertNotConnectedAlreadyShown = true;

    ApplicationServices* services = ApplicationServices::instance();
    QList<std::shared_ptr<DownloadItem>> downloading;
    if (services)
        downloading = services->downloads();
    if (!downloading.contains(item))
        downloading.append(item);
    for (const std::shared_ptr<DownloadItem>& each : downloading) {
        if (each && each->currentState.load() == DownloadItemStateDownloading) {
            each->currentState = DownloadItemStateStoppedByError;
            engine.suspendDownloadForItem(each);
        }
    }

    if (const std::shared_ptr<DownloadRootItem> page = item->getRootItem()) {
        if (services)
            services->interruptOfProcessingPlaylistOrLinkForRoot(page);
        if (engine.views && engine.views->decideTypeCurrentView() == ViewTypeAdvanced) {
            engine.views->defineArrayOfFilteredResourcesWithRoot(page);
            engine.views->refreshTableForDownloadItem(page);
        }
    }
    // Shown after the downloads have stopped, so none of them goes on while the question waits.
    if (showAlert)
        engine.showAlertIfConnectionFailed(Error(), nullptr);
}

} // namespace

// ---------------------------------------------------------------- opening

std::shared_ptr<UrlConnection> DownloadEngine::openDownloadConnection(
    const std::shared_ptr<DownloadItem>& item, StreamRole role, const UrlRequest& request)
{
    if (!item || !isDownloadableUrl(request.url))
        return nullptr;

    // The connection is only known once start() returns, but callbacks are delivered later on this thread,
    // so each callback looks its connection up through this shared slot.
    auto self = std::make_shared<std::weak_ptr<UrlConnection>>();
    QPointer<DownloadEngine> engine(this);
    std::weak_ptr<DownloadItem> weakItem = item;

    UrlConnection::Callbacks callbacks;
    callbacks.didReceiveResponse = [engine, weakItem, role, self](const UrlResponse& response) {
        auto it = weakItem.lock();
        auto connection = self->lock();
        if (engine && it && connection)
            engine->connectionDidReceiveResponse(it, role, connection.get(), response);
    };
    callbacks.didReceiveData = [engine, weakItem, role, self](const QByteArray& data) {
        auto it = weakItem.lock();
        auto connection = self->lock();
        if (engine && it && connection)
            engine->connectionDidReceiveData(it, role, connection.get(), data);
    };
    callbacks.didFinishLoading = [engine, weakItem, role, self]() {
        auto it = weakItem.lock();
        auto connection = self->lock();
        if (engine && it && connection)
            engine->connectionDidFinishLoading(it, role, connection.get());
    };
    callbacks.didFailWithError = [engine, weakItem, role, self](const Error& error) {
        auto it = weakItem.lock();
        auto connection = self->lock();
        if (engine && it && connection)
            engine->connectionDidFailWithError(it, role, connection.get(), error);
    };

    UrlRequest sent = request;
    if (DownloadRequestTimeout::seconds() != DownloadRequestTimeout::kDefaultSeconds)
        sent.timeoutSeconds = DownloadRequestTimeout::seconds();
    auto connection = UrlConnection::start(sent, std::move(callbacks));
    if (!connection)
        return nullptr;
    *self = connection;
    connectionProperty(*item, role) = connection;
    return connection;
}

// ---------------------------------------------------------------- callbacks

void DownloadEngine::connectionDidReceiveResponse(const std::shared_ptr<DownloadItem>& item, StreamRole role,
    const UrlConnection* connection, const UrlResponse& response)
{
    if (!item || !connection)
        return;
    const std::shared_ptr<UrlConnection> current = connectionProperty(*item, role);
    if (current.get() != connection)
        return;

    alertNotConnectedAlreadyShown = false;
    const int status = response.statusCode;
    httpStatusCode = quint64(qMax(status, 0));
    const qint64 length = response.expectedContentLength;
    current->setProperty(kLengthKnownProperty, length >= 0);

    const std::optional<qint64> offset = requestedOffset(connection->request());
    const std::optional<ContentRange> range = parseContentRange(response.header("Content-Range"));

    if (status == 206) {
        // A partial answer must continue the file exactly where the request asked for.
        const qint64 wanted = offset.value_or(0);
        const bool continues = range && range->start == wanted
            && (offset.has_value() || (range->total >= 0 && range->end + 1 == range->total));
        if (!continues) {
            failWithHttpStatus(*this, item, role, status, QStringLiteral("partial content from an unexpected offset"));
            return;
        }
        if (!isWholeFile(role)) {
            // The whole segment in a 206 of a request without a range: as good as a 200.
            acceptSegmentResponse(item, role, length);
            return;
        }
        WholeFileStream stream = wholeFileStream(*item, role);
        // The rest of the same file, or the tail of another one? A total or a validator that differs from
        // what the first answer said means the file changed: appending would complete a mix of two files.
        const qint64 knownTotal = stream.total.load();
        const QString stored = storedValidator(*item, role);
        const QString answered = validatorOf(response);
        const bool totalChanged = knownTotal > 0 && range->total >= 0 && range->total != knownTotal;
        const bool validatorChanged = !stored.isEmpty() && !answered.isEmpty() && answered != stored;
        if (totalChanged || validatorChanged) {
            qWarning().noquote()
                << QStringLiteral("The file of %1 changed on the server (%2); it is downloaded again "
                                  "from the start.")
                       .arg(shownFileNameOfItem(*item),
                           totalChanged ? QStringLiteral("size %1 instead of %2").arg(range->total).arg(knownTotal)
                                        : QStringLiteral("validator %1 instead of %2").arg(answered, stored));
            current->cancel();
            item->totalExpectedBytes = -1;
            item->totalExpectedBytesOfSound = -1;
            NotificationCenter::defaultCenter().post(Notifications::RelaunchingItemDownloads, item);
            return;
        }
        if (stored.isEmpty())
            storedValidator(*item, role) = answered;
        if (stream.total.load() <= 0 && range->total > 0)
            stream.total = range->total;
        if (role == StreamRole::Sound) {
            if (!stream.queue)
                stream.queue = newSavingQueue(queueName(role));
            return;
        }
        item->expectedBytes = length;
        item->startDownload = QDateTime::currentDateTime();
        if (!stream.queue) {
            // A resumed transfer with nowhere to write (its queue went with an earlier run): start anew.
            current->cancel();
            NotificationCenter::defaultCenter().post(Notifications::RelaunchingItemDownloads, item);
        }
        return;
    }

    if (status == 416 && isWholeFile(role) && offset) {
        // The resume asked for the bytes after the end: complete when the file already holds them all.
        const qint64 onDisk = QFileInfo(wholeFileTarget(role, item)).size();
        if (range && range->start < 0 && range->total >= 0 && range->total == onDisk) {
            current->cancel();
            completeWholeFileStream(*this, item, role, onDisk);
            return;
        }
    }

    if (status != 200) {
        failWithHttpStatus(*this, item, role, status, HttpStatusText::localizedStringForStatusCode(status));
        return;
    }

    // 200.
    if (isWholeFile(role))
        storedValidator(*item, role) = validatorOf(response);
    if (isWholeFile(role) && offset && *offset > 0) {
        // The server ignored the range, or the file changed since the validator sent as If-Range: the
        // whole file comes, and the file starts over.
        qWarning().noquote() << QStringLiteral("The server sent the whole file of %1 again; it starts over.")
                                    .arg(shownFileNameOfItem(*item));
        WholeFileStream stream = wholeFileStream(*item, role);
        if (length >= 0)
            stream.total = length;
        const QString target = wholeFileTarget(role, item);
        QFile file(target);
        if (file.exists() && !file.resize(0))
            qWarning().noquote() << "Cannot truncate" << target
                                 << "for a download that starts over:" << file.errorString();
        stream.part = 0;
        stream.received = 0;
        stream.buffer.clear();
    }

    switch (role) {
    case StreamRole::Video: {
        const qint64 total = item->totalExpectedBytes.load();
        if (length != -1 && (total <= 0 || total < length)) {
            item->expectedBytes = length;
            item->totalExpectedBytes = length;
            if (item->youtubeDirectLinkVideo() && item->youtubeDashVideo()) {
                if (const std::shared_ptr<DownloadItem> sound = item->getSoundItem())
                    item->totalExpectedBytesOfSound = sound->totalExpectedBytes.load();
            }
        }
        item->queueOfSavingResource = newSavingQueue(queueName(role));
        break;
    }
    case StreamRole::Sound: {
        const qint64 total = item->totalExpectedBytesOfSound.load();
        if (length != -1 && (total <= 0 || total < length))
            item->totalExpectedBytesOfSound = length;
        item->queueOfSavingSound = newSavingQueue(queueName(role));
        break;
    }
    case StreamRole::Audio:
        item->expectedBytes = length;
        item->totalExpectedBytes = length;
        item->queueOfSavingAudio = newSavingQueue(queueName(role));
        break;
    case StreamRole::Segment:
    case StreamRole::SoundSegment:
        acceptSegmentResponse(item, role, length);
        break;
    }
}

void DownloadEngine::connectionDidReceiveData(
    const std::shared_ptr<DownloadItem>& item, StreamRole role, const UrlConnection* connection, const QByteArray& data)
{
    if (!item || !connection || connectionProperty(*item, role).get() != connection || data.isEmpty())
        return;

    if (!isWholeFile(role)) {
        const std::shared_ptr<OperationQueue> queue = segmentQueue(*item, role);
        if (!queue)
            return;
        std::shared_ptr<OperationOfSavingData> write;
        if (role == StreamRole::SoundSegment)
            write = std::make_shared<OperationOfSavingSoundSegmentsData>(data, item, this);
        else
            write = std::make_shared<OperationOfSavingSegmentsData>(data, item, this);
        queueHeldWrite(*item, role, *queue, write);
        return;
    }

    WholeFileStream stream = wholeFileStream(*item, role);
    stream.buffer.append(data);
    if (stream.buffer.size() > wholeFileWriteThreshold(*item, stream)) {
        const bool lengthKnown = connection->property(kLengthKnownProperty).toBool();
        flushWholeFileBuffer(*this, item, role, lengthKnown, false);
    }
}

void DownloadEngine::connectionDidFinishLoading(
    const std::shared_ptr<DownloadItem>& item, StreamRole role, const UrlConnection* connection)
{
    if (!item || !connection || connectionProperty(*item, role).get() != connection)
        return;

    if (isWholeFile(role)) {
        WholeFileStream stream = wholeFileStream(*item, role);
        const bool lengthKnown = connection->property(kLengthKnownProperty).toBool();
        const bool totalKnown = stream.total.load() > 0 && lengthKnown;
        if (!totalKnown) {
            // The transfer told no length: it is the whole stream.
            stream.total = stream.part.load() + stream.received.load() + stream.buffer.size();
            if (role == StreamRole::Audio)
                postItemChanged(item);
        }
        flushWholeFileBuffer(*this, item, role, lengthKnown, true);
        return;
    }

    // A segment of known length is completed by the write that reaches it. One of unknown length is
    // complete now: the chain goes on once its writes are on disk.
    const SegmentStream stream = SegmentStream::forRole(*item, role);
    if (stream.expected(*item).load() > 0 && connection->property(kLengthKnownProperty).toBool())
        return;
    SegmentChain::afterQueuedWrites(
        *this, item, stream, [item, stream] { stream.part(*item) += stream.received(*item).load(); },
        [item, stream](DownloadEngine& engine) {
            if (stream.kind() == SegmentStream::Sound)
                engine.startDownloadOfNextSoundSegmentForItem(item);
            else
                engine.startDownloadOfNextSegmentForItem(item);
        });
}

void DownloadEngine::connectionDidFailWithError(
    const std::shared_ptr<DownloadItem>& item, StreamRole role, const UrlConnection* connection, const Error& error)
{
    if (!item || !connection || connectionProperty(*item, role).get() != connection)
        return;
    const int code = error.code;
    const bool urlError = error.domain == kUrlErrorDomain;

    // Only the machine being offline stops every download; one server dropping a connection concerns the
    // download that used it.
    if ((urlError && code == UrlErrorNotConnectedToInternet) || !Reachability::isNetworkReachable()) {
        networkWasLost(*this, item);
        return;
    }

    // A segment whose server dropped it, cut it short or let it time out is asked for again, whatever site
    // the stream comes from.
    const bool segmentTransportFailure
        = !isWholeFile(role) && urlError && (code == UrlErrorTimedOut || code == UrlErrorNetworkConnectionLost);
    const bool directAddressFailure = item->youtubeDirectLinkVideo() && urlError
        && (code == UrlErrorTimedOut || code == UrlErrorUnsupportedUrl || code == UrlErrorNetworkConnectionLost);
    if (segmentTransportFailure || directAddressFailure) {
        restartDownloadForItem(item, role, error);
        return;
    }

    // The sound of a DASH video fails like its video: a download whose sound never completes would never
    // merge and would hold its slot for ever.
    qWarning().noquote() << QStringLiteral("%1: %2(with error: %3)")
                                .arg(shownFileNameOfItem(*item), error.localizedDescription())
                                .arg(code);
    suspendDownloadAfterFailure(item);
    showAlertIfConnectionFailed(error, item);
}

// ---------------------------------------------------------------- restarts and alerts

void DownloadEngine::restartDownloadForItem(
    const std::shared_ptr<DownloadItem>& item, StreamRole role, const Error& error)
{
    if (!item)
        return;

    if (!isWholeFile(role)) {
        SegmentChain::restartSegment(*this, item, SegmentStream::forRole(*item, role), error);
        return;
    }
    if (!item->youtubeDirectLinkVideo())
        return;

    const qint64 old = item->countForbiddenRestart.fetch_add(1);
    if (old > 1) {
        qWarning().noquote() << QStringLiteral("%1: %2(with error code: %3)")
                                    .arg(shownFileNameOfItem(*item), error.localizedDescription())
                                    .arg(error.code);
        suspendDownloadAfterFailure(item);
        showAlertIfConnectionFailed(error, item);
        return;
    }

    // A signed address is a credential ("sig"), and names the user's own address ("ip"): only what it leads to is
    // written.
    const QString address
        = QUrl(item->resourceUrl).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
    qWarning().noquote() << QStringLiteral("oops... error (%1) for %2, will be restarted of link...(resource url: %3)")
                                .arg(error.localizedDescription(), item->getPageUrl(), address);

    if (item->urlOfSegments.isEmpty()) {
        // An expired address says nothing about the bytes already on disk: the package stays, the writers
        // drain, and the refreshed address resumes from the real file sizes (a 200 to that resume still
        // starts the file over). The restart count is kept, so the third failure ends the loop.
        item->currentState = DownloadItemStateStoppedByError;
        suspendDownloadForItem(item);
        if (linkRefresher)
            linkRefresher->startUpdatingYoutubeLink(item);
        return;
    }

    // The segment list replaces the whole file: that is a different set of files, started from nothing.
    item->cancelingAnyConnections();
    item->stoppingSavingOperation();
    item->restoreInactiveStateWithCounterReset(false);
    item->loadSegments = true;
    if (ApplicationServices* services = ApplicationServices::instance()) {
        if (services->downloads().removeAll(item) > 0) {
            NotificationCenter& center = NotificationCenter::defaultCenter();
            center.post(Notifications::ChangeDataForDownloadItem);
            center.post(Notifications::ReloadTheTableDownloadsList);
        }
    }
    startDownloadOfItem(item);
}

void DownloadEngine::showAlertIfConnectionFailed(const Error& error, const std::shared_ptr<DownloadItem>& item)
{
    QString message;
    QString info;
    if (item) {
        message = Localizer::localizedStringForKey(QStringLiteral("alertConnectionDidFailMessage"));
        info = Localizer::formattedStringForKey(
            QStringLiteral("alertConnectionDidFailInfo"), { shownFileNameOfItem(*item), error.localizedDescription() });
    } else {
        message = Localizer::localizedStringForKey(QStringLiteral("alertNetworkAvailableMessage"));
        info = Localizer::localizedStringForKey(QStringLiteral("alertNetworkAvailableInfo"));
    }
    if (ApplicationServices* services = ApplicationServices::instance())
        services->showAlertAboutError(message, info);
    else
        Utility::showWarningAlert(message, info);
}

} // namespace rw

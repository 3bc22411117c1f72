/*
 * Starts the segment chains for the engine and measures segmented and separate sound downloads
 * with HEAD requests. The two start methods only pick the stream and hand it to
 * SegmentChain::step. summarySizeOfSegmentsForItem stores a new generation number for the record
 * in sizeProbeGenerations and starts a SegmentSizeProbe. The probe asks for each segment's length
 * in turn and writes the sum to the record; an older probe sees the newer number and stops.
 * sizeOfSound asks once for the length of a single sound address.
 */
#include "engine/DownloadEngine.h"

#include "engine/SegmentChain.h"
#include "engine/SegmentStream.h"
#include "engine/StreamAddress.h"
#include "model/ApplicationServices.h"
#include "model/DownloadItem.h"
#include "model/NotificationNames.h"
#include "model/Utility.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/UrlConnection.h"

#include <QDebug>
#include <QPointer>

namespace rw {

namespace {

constexpr int kProbeTimeoutSeconds = 240;

// False when there are no application services.
bool isListed(const std::shared_ptr<DownloadItem>& item)
{
    ApplicationServices* services = ApplicationServices::instance();
    return services && services->downloads().contains(item);
}

// The total size of a segment list, one HEAD request after the other. Each request holds the calculation
// alive through its callbacks; a newer calculation for the same record supersedes it.
class SegmentSizeProbe : public std::enable_shared_from_this<SegmentSizeProbe>
{
public:
    // m_addresses is a copy of the list at construction, so later changes to the record's list do
    // not reach this probe.
    SegmentSizeProbe(DownloadEngine* engine, std::shared_ptr<DownloadItem> item, quint64 generation,
        std::weak_ptr<DownloadItem> videoOfSound)
        : m_engine(engine)
        , m_item(std::move(item))
        , m_videoOfSound(std::move(videoOfSound))
        , m_addresses(m_item->urlOfSegments)
        , m_generation(generation)
        // A record that was neither listed nor downloading (the sound of a DASH video) cannot be removed.
        , m_tracked(isListed(m_item) || m_item->currentState.load() == DownloadItemStateDownloading)
    {
    }

    void probeNext()
    {
        // A superseded probe stops without forgetting, because the map entry now belongs to the
        // newer probe.
        if (superseded())
            return;
        if (removed()) {
            forget();
            return;
        }
        while (m_next < m_addresses.size()) {
            // m_next advances before the request, so each address is asked at most once.
            const std::optional<QUrl> url = fetchableStreamAddress(m_addresses.at(m_next++));
            if (!url)
                continue; // counts as answered, adds nothing
            UrlRequest request(*url, "HEAD");
            request.timeoutSeconds = kProbeTimeoutSeconds;
            // Each callback holds self, which keeps the probe alive until its request answers.
            const std::shared_ptr<SegmentSizeProbe> self = shared_from_this();
            UrlConnection::Callbacks callbacks;
            callbacks.didReceiveResponse = [self](const UrlResponse& response) {
                // Only a 2xx response with a known length counts.
                if (response.statusCode >= 200 && response.statusCode < 300 && response.expectedContentLength >= 0)
                    self->m_answeredLength = response.expectedContentLength;
            };
            callbacks.didFinishLoading = [self] { self->answered(); };
            callbacks.didFailWithError = [self](const Error&) {
                self->m_answeredLength = -1;
                self->answered();
            };
            // A request that cannot start is treated like an unfetchable address, and the loop
            // moves on.
            if (UrlConnection::start(request, std::move(callbacks)))
                return;
        }
        // Reached after the last address, once no request is left in flight.
        finish();
    }

private:
    bool superseded() const { return !m_engine || m_engine->sizeProbeGenerations.value(m_item.get()) != m_generation; }

    bool removed() const
    {
        return m_tracked && !isListed(m_item) && m_item->currentState.load() != DownloadItemStateDownloading;
    }

    void forget()
    {
        if (m_engine && m_engine->sizeProbeGenerations.value(m_item.get()) == m_generation)
            m_engine->sizeProbeGenerations.remove(m_item.get());
    }

    void answered()
    {
        // For example, lengths 100, unknown and 250 sum to 350, with m_anyLength set.
        if (m_answeredLength >= 0) {
            m_total += m_answeredLength;
            m_anyLength = true;
        }
        // Reset so the next segment adds nothing unless its own response carries a length.
        m_answeredLength = -1;
        probeNext();
    }

    void finish()
    {
        // Forgotten before the removal check, so a removed record leaves no entry in the map.
        forget();
        if (removed())
            return;
        // Only sizes: the state belongs to the transfers.
        if (m_anyLength) {
            m_item->totalExpectedBytes = m_total;
            // The video that downloads this sound counts it in its progress and in the space it needs.
            if (const std::shared_ptr<DownloadItem> video = m_videoOfSound.lock()) {
                video->totalExpectedBytesOfSound = m_total;
                NotificationCenter::defaultCenter().post(Notifications::ChangeDataForDownloadItem, video);
            }
        } else if (m_item->totalExpectedBytes.load() <= 0)
            m_item->totalExpectedBytes = -1;
        NotificationCenter::defaultCenter().post(Notifications::ChangeDataForDownloadItem, m_item);
    }

    QPointer<DownloadEngine> m_engine;
    std::shared_ptr<DownloadItem> m_item;
    std::weak_ptr<DownloadItem> m_videoOfSound;
    QStringList m_addresses;
    quint64 m_generation = 0;
    bool m_tracked = false;
    qsizetype m_next = 0;
    qint64 m_total = 0;
    qint64 m_answeredLength = -1;
    bool m_anyLength = false;
};

quint64 nextProbeGeneration()
{
    // Starts at 1 on the first call and only grows, so each probe gets a number of its own.
    static quint64 generation = 0; // main thread only
    return ++generation;
}

} // namespace

void DownloadEngine::startDownloadOfNextSegmentForItem(const std::shared_ptr<DownloadItem>& item)
{
    if (item)
        SegmentChain::step(*this, item, SegmentStream::mainStreamOf(*item));
}

void DownloadEngine::startDownloadOfNextSoundSegmentForItem(const std::shared_ptr<DownloadItem>& item)
{
    if (item)
        SegmentChain::step(*this, item, SegmentStream::soundStream());
}

void DownloadEngine::summarySizeOfSegmentsForItem(
    const std::shared_ptr<DownloadItem>& item, const std::shared_ptr<DownloadItem>& videoOfSound)
{
    if (!item || item->urlOfSegments.isEmpty())
        return;
    const quint64 generation = nextProbeGeneration();
    // Replaces any earlier number for this record, which makes a running probe stop at its next
    // step.
    sizeProbeGenerations.insert(item.get(), generation);
    std::make_shared<SegmentSizeProbe>(this, item, generation, videoOfSound)->probeNext();
}

void DownloadEngine::sizeOfSound(
    const std::shared_ptr<DownloadItem>& soundItem, const std::shared_ptr<DownloadItem>& videoItem)
{
    if (!soundItem)
        return;
    const std::optional<QUrl> url = fetchableStreamAddress(soundItem->resourceUrl);
    if (!url)
        return;
    UrlRequest request(*url, "HEAD");
    request.timeoutSeconds = kProbeTimeoutSeconds;
    // Shared, because each callback holds its own copy of its lambda.
    auto length = std::make_shared<qint64>(-1);
    UrlConnection::Callbacks callbacks;
    callbacks.didReceiveResponse = [length](const UrlResponse& response) {
        if (response.statusCode >= 200 && response.statusCode < 300)
            *length = response.expectedContentLength;
    };
    // Only a 2xx length reaches here. -1, from no answer or an unknown length, changes nothing.
    callbacks.didFinishLoading = [length, soundItem, videoItem] {
        // An answer without a length leaves the sizes as they are.
        if (*length < 0)
            return;
        if (videoItem)
            videoItem->totalExpectedBytesOfSound = *length;
        soundItem->totalExpectedBytes = *length;
    };
    // A failed request leaves both sizes as they were.
    callbacks.didFailWithError = [](const Error&) {};
    UrlConnection::start(request, std::move(callbacks));
}

} // namespace rw

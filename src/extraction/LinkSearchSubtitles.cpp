#include "extraction/LinkSearch.h"

#include "extraction/SubtitleLoader.h"
#include "extraction/YoutubeExtractor.h"
#include "model/DownloadItem.h"
#include "platform/MainThread.h"
#include "platform/UrlConnection.h"

#include <QPointer>
#include <QXmlStreamReader>
#include <QtDebug>

#include <utility>

namespace rw {

namespace {

// The list is small; a slow answer may wait as long as any other request of the site.
constexpr int kTrackListTimeoutSeconds = 240;
// A real list names a few hundred languages in some tens of kilobytes. Anything far larger is not a track
// list, and reading it would only cost memory and time.
constexpr qsizetype kMaxTrackListBytes = 1024 * 1024;

struct ParsedTrackList
{
    QVariantMap tracks;
    bool malformed = false;
};

// Reads a track list; any thread. Tracks are kept only from a list that parses to its end, so a broken
// answer leaves no half list.
ParsedTrackList parseTrackList(const QByteArray& data, const QString& videoId, const QString& format)
{
    ParsedTrackList parsed;
    QXmlStreamReader reader(data);
    bool capReported = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement() || reader.name() != QLatin1String("track"))
            continue;
        const QString language = reader.attributes().value(QLatin1String("lang_code")).toString();
        const QString name = reader.attributes().value(QLatin1String("name")).toString();
        if (!SubtitleLoader::isSafeKey(language)) {
            qWarning().noquote() << QStringLiteral("Subtitle track refused: language code %1").arg(language);
            continue;
        }
        if (parsed.tracks.size() >= LinkSearch::kMaxSubtitleTracks && !parsed.tracks.contains(language)) {
            if (!capReported)
                qWarning().noquote() << QStringLiteral("The subtitle track list names more than %1 tracks; the "
                                                       "rest is ignored.")
                                            .arg(LinkSearch::kMaxSubtitleTracks);
            capReported = true;
            continue;
        }
        parsed.tracks.insert(
            language, SubtitleLoader::trackAddress(language, videoId, format, name).toString(QUrl::FullyEncoded));
    }
    if (reader.hasError()) {
        qWarning().noquote() << reader.errorString();
        parsed.malformed = true;
        parsed.tracks.clear();
    }
    return parsed;
}

} // namespace

void LinkSearch::requestOfDownloaditemSubtitleTrack(const std::shared_ptr<DownloadItem>& container)
{
    if (!container)
        return;
    container->dataSubTrack = QByteArray();
    const QString videoId = YoutubeExtractor::extractVideoIdFromURL(container->pageUrl);
    if (videoId.isEmpty()) {
        qWarning().noquote() << QStringLiteral("No video id for the subtitle tracks of %1").arg(container->pageUrl);
        return;
    }
    if (container->connectGetInfoSubTrack)
        container->connectGetInfoSubTrack->cancel();

    UrlRequest request(SubtitleLoader::trackListAddress(videoId));
    request.timeoutSeconds = kTrackListTimeoutSeconds;

    const std::weak_ptr<DownloadItem> weakContainer = container;
    const QPointer<LinkSearch> self(this);
    auto statusCode = std::make_shared<int>(0);
    UrlConnection::Callbacks callbacks;
    callbacks.didReceiveResponse = [statusCode](const UrlResponse& response) { *statusCode = response.statusCode; };
    callbacks.didReceiveData = [weakContainer](const QByteArray& data) {
        const auto owner = weakContainer.lock();
        if (!owner || !owner->connectGetInfoSubTrack)
            return;
        if (owner->dataSubTrack.size() + data.size() > kMaxTrackListBytes) {
            qWarning().noquote() << QStringLiteral("The subtitle track list is larger than %1 bytes; it is ignored.")
                                        .arg(kMaxTrackListBytes);
            owner->dataSubTrack = QByteArray();
            owner->connectGetInfoSubTrack->cancel();
            owner->connectGetInfoSubTrack = nullptr;
            return;
        }
        owner->dataSubTrack.append(data);
    };
    callbacks.didFinishLoading = [weakContainer, self, statusCode] {
        const auto owner = weakContainer.lock();
        if (!owner)
            return;
        // An error page is no track list.
        if (*statusCode < 200 || *statusCode >= 300 || !self) {
            qWarning().noquote()
                << QStringLiteral("The subtitle track list was refused (HTTP status %1).").arg(*statusCode);
            owner->connectGetInfoSubTrack = nullptr;
            owner->dataSubTrack = QByteArray();
            return;
        }
        // The connection stays the container's until the list is read, so a newer request supersedes it.
        self->parseSubtitleTrackList(owner);
    };
    callbacks.didFailWithError = [weakContainer](const Error& error) {
        qWarning().noquote() << error.localizedDescription();
        if (const auto owner = weakContainer.lock())
            owner->connectGetInfoSubTrack = nullptr;
    };
    container->connectGetInfoSubTrack = UrlConnection::start(request, std::move(callbacks));
}

void LinkSearch::parseSubtitleTrackList(const std::shared_ptr<DownloadItem>& container)
{
    if (!container)
        return;
    const QString format = SubtitleLoader::subtitlesFormat();
    const QString videoId = YoutubeExtractor::extractVideoIdFromURL(container->getPageUrl());
    const QByteArray data = std::exchange(container->dataSubTrack, QByteArray());
    std::shared_ptr<UrlConnection> connection = container->connectGetInfoSubTrack;
    if (videoId.isEmpty() || !SubtitleLoader::isSafeKey(format) || data.size() > kMaxTrackListBytes) {
        container->connectGetInfoSubTrack = nullptr;
        return;
    }

    // A list can be large and is outside text: it is read on a worker, never on the main thread.
    const std::weak_ptr<DownloadItem> weakContainer = container;
    const QPointer<LinkSearch> self(this);
    // The worker hands its reference to the connection on instead of keeping a copy: the connection is a
    // main-thread object, and the worker's copy could otherwise be the last one and die there.
    dispatchToBackground([self, weakContainer, connection, data, videoId, format]() mutable {
        ParsedTrackList parsed = parseTrackList(data, videoId, format);
        dispatchToMain([self, weakContainer, connection = std::move(connection), parsed = std::move(parsed)] {
            const auto owner = weakContainer.lock();
            // A newer request for the container started meanwhile: its own answer fills the tracks.
            if (!self || !owner || owner->connectGetInfoSubTrack != connection)
                return;
            owner->connectGetInfoSubTrack = nullptr;
            for (auto it = parsed.tracks.cbegin(); it != parsed.tracks.cend(); ++it)
                owner->subtitleTracks.insert(it.key(), it.value());
        });
    });
}

} // namespace rw

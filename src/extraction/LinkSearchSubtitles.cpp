#include "extraction/LinkSearch.h"

#include "extraction/SubtitleLoader.h"
#include "extraction/YoutubeExtractor.h"
#include "model/DownloadItem.h"
#include "platform/UrlConnection.h"

#include <QPointer>
#include <QXmlStreamReader>
#include <QtDebug>

namespace rw {

namespace {

// The list is small; a slow answer may wait as long as any other request of the site.
constexpr int kTrackListTimeoutSeconds = 240;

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
        if (const auto owner = weakContainer.lock())
            owner->dataSubTrack.append(data);
    };
    callbacks.didFinishLoading = [weakContainer, self, statusCode] {
        const auto owner = weakContainer.lock();
        if (!owner)
            return;
        owner->connectGetInfoSubTrack = nullptr;
        // An error page is no track list.
        if (*statusCode < 200 || *statusCode >= 300) {
            qWarning().noquote()
                << QStringLiteral("The subtitle track list was refused (HTTP status %1).").arg(*statusCode);
            return;
        }
        if (self)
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
    if (videoId.isEmpty() || !SubtitleLoader::isSafeKey(format))
        return;

    container->xmlParser = std::make_shared<QXmlStreamReader>(container->dataSubTrack);
    QXmlStreamReader& reader = *container->xmlParser;
    // Tracks are recorded only from a list that parses to its end, so a broken answer leaves no half list.
    QVariantMap found;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("track")) {
            container->captureTrackInfo = true;
            const QString language = reader.attributes().value(QLatin1String("lang_code")).toString();
            const QString name = reader.attributes().value(QLatin1String("name")).toString();
            if (!SubtitleLoader::isSafeKey(language)) {
                qWarning().noquote() << QStringLiteral("Subtitle track refused: language code %1").arg(language);
                continue;
            }
            found.insert(
                language, SubtitleLoader::trackAddress(language, videoId, format, name).toString(QUrl::FullyEncoded));
        } else if (reader.isEndElement() && reader.name() == QLatin1String("track")) {
            container->captureTrackInfo = false;
        }
    }
    const bool malformed = reader.hasError();
    if (malformed)
        qWarning().noquote() << QStringLiteral("%1").arg(reader.errorString());
    container->captureTrackInfo = false;
    container->xmlParser = nullptr;
    if (malformed)
        return;
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        container->subtitleTracks.insert(it.key(), it.value());
}

} // namespace rw

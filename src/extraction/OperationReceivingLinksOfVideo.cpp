/*
 * Resolves a list of video addresses one by one on a worker and, after each, posts a cumulative
 * `VideoLinksProgress` to the extractor on the main thread. Every report carries all videos found
 * so far with handled, skipped and total counts. Cancellation or a lost network sends one last
 * flagged report and stops.
 */
#include "extraction/OperationReceivingLinksOfVideo.h"

#include "extraction/LinkResolver.h"
#include "extraction/VideoLinksProgress.h"
#include "extraction/YoutubeExtractor.h"
#include "model/Utility.h"
#include "platform/MainThread.h"

namespace rw {

namespace {

// Hands a snapshot of the report to the extractor on the main thread, in the order the reports were made.
void sendReport(const std::shared_ptr<YoutubeExtractor>& extractor, const VideoLinksProgress& report,
    const std::optional<Error>& error)
{
    dispatchToMain([extractor, report, error] { extractor->deliverProgress(report, error); });
}

} // namespace

OperationReceivingLinksOfVideo::OperationReceivingLinksOfVideo(
    const QStringList& urls, const QString& pageUrl, const QString& cookie, std::shared_ptr<YoutubeExtractor> extractor)
    : m_extractor(std::move(extractor))
    , m_urls(urls)
    , m_pageUrl(!pageUrl.isEmpty() ? pageUrl : urls.value(0))
    , m_cookie(cookie.isNull() ? QStringLiteral("") : cookie)
    , m_isPlaylistPart(YoutubeExtractor::urlIncludesPlaylistID(m_pageUrl))
{
}

void OperationReceivingLinksOfVideo::main()
{
    const std::unique_ptr<LinkResolver> resolver = makeLinkResolver();
    resolver->setCookies(m_cookie);
    if (isCancelled())
        return;

    VideoLinksProgress report;
    report.pageUrl = m_pageUrl;
    QMap<QString, ExtractionResult> videoLinks;
    qint64 handled = 0;
    qint64 skipped = 0;
    const qint64 total = m_urls.size();

    for (const QString& original : m_urls) {
        if (isCancelled()) {
            report.isCanceled = true;
            sendReport(m_extractor, report, std::nullopt);
            return;
        }
        if (!Utility::networkIsAvailable()) {
            report.networkUnavailable = true;
            sendReport(m_extractor, report, std::nullopt);
            return;
        }

        QString address = original;
        // Outside a playlist each address is converted to its standard form before resolving.
        if (!m_isPlaylistPart)
            address = YoutubeExtractor::convertLinkToStandardView(original);
        const QString videoId = YoutubeExtractor::extractVideoIdFromURL(address);

        std::optional<Error> error;
        // Skipped addresses count as handled too: with three addresses where the second fails, the
        // reports read 1/0, 2/1, 3/1 (handled/skipped).
        ++handled;
        // An address that names no video is skipped like a page without links, so the counts still reach the
        // total and a playlist run is seen to end.
        const std::optional<ExtractionResult> result
            = address.isEmpty() ? std::nullopt : resolver->getAllLinksForVideo(address);
        if (!result) {
            ++skipped;
        } else if (result->hasError()) {
            ++skipped;
            // The error travels with this report, and the video is not added.
            error = Error(kLoadingErrorDomain, -1, result->error);
        } else {
            ExtractionResult stored = *result;
            if (!stored.generalInfo)
                stored.generalInfo = VideoGeneralInfo();
            stored.generalInfo->videoID = videoId;
            videoLinks.insert(address, stored);
            report.isPlaylistPart = m_isPlaylistPart;
            // The whole map is resent each time, so any one report holds every video found so far.
            report.videoLinks = videoLinks;
            report.lastAddedURL = address;
        }
        // The counts are set on every pass, including failures, so the last report always reaches
        // the total.
        report.totalOfUrls = total;
        report.currentUrlsNum = handled;
        report.skippedUrlsNum = skipped;
        sendReport(m_extractor, report, error);
    }
}

} // namespace rw

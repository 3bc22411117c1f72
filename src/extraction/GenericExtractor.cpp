#include "extraction/GenericExtractor.h"

#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/ListOfProcessedURLs.h"
#include "model/NotificationNames.h"
#include "model/Utility.h"
#include "platform/BlockingHttp.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/UrlConnection.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace rw {

namespace {

// The probe keeps the platform's usual idle time-out for a short request.
constexpr int kSizeProbeTimeoutSeconds = 60;
// A page may be slow to start answering; the lookup runs off the main thread and can afford to wait.
constexpr int kFaviconPageTimeoutSeconds = 240;

bool isHttpScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

GenericExtractor::~GenericExtractor() = default;

void GenericExtractor::extractVideoURLsWithCompletionBlock(ExtractionCompletionBlock completionBlock)
{
    m_completionBlock = std::move(completionBlock);
    if (m_abandoned)
        return;
    cancelRequests();
    startRequests();
}

void GenericExtractor::abandon()
{
    m_abandoned = true;
    m_completionBlock = nullptr;
    cancelRequests();
}

void GenericExtractor::report(const std::optional<ExtractionResult>& result, const std::optional<Error>& error) const
{
    if (m_abandoned || !m_completionBlock)
        return;
    // The block may abandon or replace this extractor; a copy keeps the running call intact.
    const ExtractionCompletionBlock block = m_completionBlock;
    block(result, error);
}

std::shared_ptr<DownloadRootItem> GenericExtractor::fetchDownloadRootItem(const QString& address)
{
    ListOfProcessedURLs& list = ListOfProcessedURLs::sharedInstance();
    if (auto page = list.fetchRootItemByURL(address))
        return page;
    return list.addDownloadRootItemWithUrl(address, QString());
}

void GenericExtractor::detectExpectedSizeForItem(
    const std::shared_ptr<DownloadItem>& item, std::function<void()> probeEnded)
{
    const auto endWithoutRequest = [&probeEnded] {
        if (probeEnded)
            dispatchToMain(std::move(probeEnded));
    };
    if (!item)
        return endWithoutRequest();
    const std::optional<QUrl> url = Utility::createCorrectUrlFromString(item->resourceUrl);
    // The address came from a page or a configuration: only web addresses are requested.
    if (!url || !isHttpScheme(*url))
        return endWithoutRequest();

    UrlRequest request(*url, "HEAD");
    request.timeoutSeconds = kSizeProbeTimeoutSeconds;

    // The answer's status and length are kept until the transfer has really finished: a HEAD answer has no
    // body, so a clean finish is what "brings data" means here.
    struct ProbeState
    {
        int statusCode = 0;
        qint64 expectedLength = -1;
        std::function<void()> probeEnded;
    };
    auto state = std::make_shared<ProbeState>();
    state->probeEnded = std::move(probeEnded);
    UrlConnection::Callbacks callbacks;
    callbacks.didReceiveResponse = [state](const UrlResponse& response) {
        state->statusCode = response.statusCode;
        state->expectedLength = response.expectedContentLength;
    };
    callbacks.didFinishLoading = [state, item] {
        if (state->statusCode >= 200 && state->statusCode < 300) {
            item->totalExpectedBytes = state->expectedLength < 0 ? -1 : state->expectedLength;
            NotificationCenter::defaultCenter().post(Notifications::ChangeDataForDownloadItem, item);
        }
        if (state->probeEnded)
            state->probeEnded();
    };
    callbacks.didFailWithError = [state](const Error&) {
        if (state->probeEnded)
            state->probeEnded();
    };
    UrlConnection::start(request, std::move(callbacks));
}

QString GenericExtractor::separateFaviconUrlForPage(const QString& pageUrl)
{
    const std::optional<QUrl> url = Utility::createCorrectUrlFromString(pageUrl);
    if (!url)
        return {};
    UrlRequest request(*url);
    request.timeoutSeconds = kFaviconPageTimeoutSeconds;
    const BlockingHttp::Result result = BlockingHttp::perform(request);
    if (result.error || result.body.isEmpty())
        return {};
    return faviconUrlFromHtml(result.body, *url);
}

QString GenericExtractor::faviconUrlFromHtml(const QByteArray& html, const QUrl& pageUrl)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(html);
    if (decoder.hasError())
        return {};

    static const QRegularExpression iconLink(
        QStringLiteral(R"re(<link(.+?)rel="(shortcut icon|icon)"(.*?)>)re"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = iconLink.match(text);
    if (!match.hasMatch())
        return {};

    QString element = match.captured(0);
    if (element.startsWith(QLatin1Char('<')))
        element.remove(0, 1);
    if (element.endsWith(QLatin1Char('>')))
        element.chop(1);

    // The lazy match may start at an earlier link element (a style sheet) and run up to the icon's rel
    // attribute; splitting at each element's "link" keeps only the element that carries the rel attribute in
    // view. Only an element start splits, so an address such as "/linkicon.png" stays whole.
    static const QRegularExpression elementStart(
        QStringLiteral("(?:^|<)link"), QRegularExpression::CaseInsensitiveOption);
    QString found;
    const QStringList pieces = element.split(elementStart);
    for (const QString& piece : pieces) {
        if (!piece.contains(QLatin1String(R"(rel="shortcut icon")")) && !piece.contains(QLatin1String(R"(rel="icon")")))
            continue;
        const QStringList tokens = piece.split(QLatin1Char(' '));
        for (const QString& token : tokens) {
            if (!token.startsWith(QLatin1String("href=")))
                continue;
            QString value = token.mid(5);
            value.remove(QLatin1Char('"'));
            if (value.startsWith(QLatin1String("//")))
                found = QStringLiteral("http:") + value;
            else if (value.startsWith(QLatin1Char('/')))
                found = QStringLiteral("http://") + pageUrl.host() + value;
            else
                found = value;
        }
    }
    return found;
}

void installExtractionServices()
{
    DownloadRootItem::setFaviconLookup(&GenericExtractor::separateFaviconUrlForPage);
}

} // namespace rw

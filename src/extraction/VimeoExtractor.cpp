/*
 * Finds the downloadable files of a video page by fetching the page, locating its player
 * configuration and turning that JSON into general information and media links. startRequests
 * fetches the page; pageRequestCompleted stores the body and hands it to parsingLinksInResponse,
 * which either parses a configuration embedded in the page or makes a second request for the
 * address the page names. Every path ends in report, directly from a network callback or through
 * reportLater when the outcome is known without a request. Both connections are held weakly so
 * cancelRequests can stop them, and each callback keeps the extractor alive and checks m_abandoned
 * before it reports.
 */
#include "extraction/VimeoExtractor.h"

#include "model/Utility.h"
#include "platform/MainThread.h"
#include "platform/UrlConnection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <cmath>
#include <limits>

namespace rw {

namespace {

const QString kNoDataDescription = QStringLiteral("There are no data for parsing.");
const QString kPrivateVideoDescription = QStringLiteral("Private video on Vimeo");

// The length of " data-config-url=": what is left after the cut is the quoted address.
constexpr qsizetype kConfigUrlPrefixLength = 17;

Error loadingError(const QString& description)
{
    return Error(kLoadingErrorDomain, -1, QVariantMap { { QStringLiteral("description"), description } });
}

bool isHttpScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

const QRegularExpression& inlineConfigExpression()
{
    static const QRegularExpression expression(
        QStringLiteral(R"(var config\s+=\s+\{.+?\};)"), QRegularExpression::CaseInsensitiveOption);
    return expression;
}

const QRegularExpression& configUrlExpression()
{
    static const QRegularExpression expression(
        QStringLiteral(R"re( data-config-url="(.+?)")re"), QRegularExpression::CaseInsensitiveOption);
    return expression;
}

// The number at the start of a text, read the way the site's own numbers are meant ("720p" -> 720,
// " 42" -> 42, "base" -> 0); saturates instead of overflowing.
qint64 leadingInteger(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            break;
        const int digit = c - u'0';
        if (value > (kMax - digit) / 10)
            return negative ? std::numeric_limits<qint64>::min() : kMax;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// Not-a-number and infinities give 0. With round set, 29.97 becomes 30; without it, 29.97 becomes
// 29.
qint64 doubleToInteger(double number, bool round)
{
    if (!std::isfinite(number))
        return 0;
    const double whole = round ? std::round(number) : std::trunc(number);
    // 2^63 is exactly representable; anything at or beyond it would not fit.
    constexpr double kLimit = 9223372036854775808.0;
    if (whole >= kLimit)
        return std::numeric_limits<qint64>::max();
    if (whole < -kLimit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(whole);
}

// A configuration number that may also come as text ("720p", "1080").
qint64 integerOf(const QJsonValue& value, bool round = false)
{
    if (value.isString())
        return leadingInteger(value.toString());
    // Whole JSON numbers come back from toVariant as LongLong and are taken exactly; any other
    // number goes through doubleToInteger. Bools give 1 or 0, and null, arrays and objects give 0.
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    if (value.isDouble())
        return doubleToInteger(value.toDouble(), round);
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    return 0;
}

QString stringOf(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return QString::number(variant.toLongLong());
    // A whole number prints without a fraction or exponent, so an id of 12345.0 reads "12345";
    // other numbers use the shortest form that reads back the same.
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::trunc(number) == number && std::abs(number) < 9007199254740992.0)
            return QString::number(static_cast<qint64>(number));
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    // Anything that is neither a string nor a number gives "", which callers take as absent.
    return {};
}

// The image under the largest size key; keys that are not sizes ("base", "0") never win.
QString previewFromThumbs(const QJsonObject& thumbs)
{
    QString preview;
    bool found = false;
    qint64 largest = 0;
    for (auto it = thumbs.begin(); it != thumbs.end(); ++it) {
        const qint64 size = leadingInteger(it.key());
        if (size == 0 || !it.value().isString())
            continue;
        // Sizes are compared by their leading number, so "640x360" counts as 640. On a tie the
        // first key in the object's order stays, because only a strictly larger size replaces it.
        if (!found || size > largest) {
            found = true;
            largest = size;
            preview = it.value().toString();
        }
    }
    return preview;
}

QList<MediaLink> progressiveLinks(const QJsonArray& entries)
{
    QList<MediaLink> links;
    for (const QJsonValue& entryValue : entries) {
        const QJsonObject entry = entryValue.toObject();
        const QString url = stringOf(entry.value(QLatin1String("url")));
        // An entry without an address offers nothing to download.
        if (url.isEmpty())
            continue;
        MediaLink link;
        link.url = url;
        link.resolution = integerOf(entry.value(QLatin1String("quality")));
        const QString mime = stringOf(entry.value(QLatin1String("mime")));
        const qsizetype slash = mime.indexOf(u'/');
        // "video/mp4" gives the format "mp4"; a type without a slash leaves the format empty while
        // mimeType keeps the whole text.
        link.format = slash < 0 ? QString() : mime.mid(slash + 1);
        // Only the frame rate is rounded (29.97 -> 30); quality numbers such as "720p" are read by
        // their leading digits.
        link.fps = integerOf(entry.value(QLatin1String("fps")), true);
        link.mimeType = mime;
        links.append(link);
    }
    return links;
}

QList<MediaLink> legacyLinks(const QJsonObject& h264)
{
    QList<MediaLink> links;
    // The older layout is read in this fixed order, and each link takes its key as its quality
    // label and its height as its resolution.
    for (const QString& quality : { QStringLiteral("hd"), QStringLiteral("sd"), QStringLiteral("mobile") }) {
        const QJsonObject entry = h264.value(quality).toObject();
        const QString url = stringOf(entry.value(QLatin1String("url")));
        if (url.isEmpty())
            continue;
        MediaLink link;
        link.url = url;
        link.quality = quality;
        link.resolution = integerOf(entry.value(QLatin1String("height")));
        links.append(link);
    }
    return links;
}

} // namespace

VimeoExtractor::VimeoExtractor(const QString& pageUrl)
    : m_pageUrl(pageUrl)
{
}

// sharedSelf relies on shared_from_this, so an extractor must be owned by a shared_ptr before any
// request starts; create builds it that way.
std::shared_ptr<VimeoExtractor> VimeoExtractor::create(const QString& pageUrl)
{
    return std::shared_ptr<VimeoExtractor>(new VimeoExtractor(pageUrl));
}

std::shared_ptr<VimeoExtractor> VimeoExtractor::sharedSelf()
{
    return std::static_pointer_cast<VimeoExtractor>(shared_from_this());
}

void VimeoExtractor::startRequests()
{
    // Cleared so that a repeated start does not add the new page to the text of an earlier one.
    m_bufferResponse.clear();
    m_expectedContentLength = -1;
    startPageRequest();
}

void VimeoExtractor::cancelRequests()
{
    // The connections are weak, so a transfer that has already ended is simply skipped.
    if (auto connection = m_pageConnection.lock())
        connection->cancel();
    if (auto connection = m_configConnection.lock())
        connection->cancel();
    m_pageConnection.reset();
    m_configConnection.reset();
}

void VimeoExtractor::startPageRequest()
{
    auto self = sharedSelf();
    const QUrl url(m_pageUrl);
    if (!isHttpScheme(url)) {
        // Another scheme is never fetched; it ends like a request that brought no data.
        dispatchToMain([self] {
            if (!self->m_abandoned)
                self->pageRequestCompleted({}, -1);
        });
        return;
    }

    struct PageState
    {
        QByteArray data;
        qint64 expectedLength = -1;
    };
    // The response and data callbacks share this state, and the completion callbacks read it,
    // which is how the body and the announced length reach pageRequestCompleted.
    auto state = std::make_shared<PageState>();
    UrlConnection::Callbacks callbacks;
    callbacks.didReceiveResponse
        = [state](const UrlResponse& response) { state->expectedLength = response.expectedContentLength; };
    callbacks.didReceiveData = [state](const QByteArray& chunk) { state->data.append(chunk); };
    callbacks.didFinishLoading = [self, state] {
        if (!self->m_abandoned)
            self->pageRequestCompleted(state->data, state->expectedLength);
    };
    // A failed transfer brings no page, whatever part of it arrived.
    callbacks.didFailWithError = [self, state](const Error&) {
        if (!self->m_abandoned)
            self->pageRequestCompleted({}, state->expectedLength);
    };
    m_pageConnection = UrlConnection::start(UrlRequest(url), std::move(callbacks));
}

void VimeoExtractor::pageRequestCompleted(const QByteArray& data, qint64 expectedContentLength)
{
    m_pageConnection.reset();
    m_expectedContentLength = expectedContentLength;
    m_bufferResponse.append(data);
    parsingLinksInResponse();
    // Parsing runs first, but its outcome is delivered through the event loop, so this progress
    // notice still comes before the result.
    Utility::notifyOnQuantityOfReceivedData(m_bufferResponse.size(), m_expectedContentLength);
}

void VimeoExtractor::parsingLinksInResponse()
{
    ExtractionResult result;
    result.pageUrl = m_pageUrl;

    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString page = decoder.decode(m_bufferResponse);
    if (decoder.hasError()) {
        qWarning("%s",
            qUtf8Printable(QStringLiteral("An exception occured while parsing the data received from %1: %2.")
                               .arg(m_pageUrl, QStringLiteral("the page is not valid UTF-8"))));
        reportLater(result, loadingError(kNoDataDescription));
        return;
    }

    // Player pages carry the configuration inline; other pages first look for the attribute that
    // names the configuration address and fall back to an inline configuration.
    const bool playerPage = m_pageUrl.contains(QLatin1String("://player."));
    const QRegularExpressionMatch firstMatch
        = (playerPage ? inlineConfigExpression() : configUrlExpression()).match(page);
    if (!firstMatch.hasMatch()) {
        const QRegularExpressionMatch inlineMatch = inlineConfigExpression().match(page);
        if (!inlineMatch.hasMatch()) {
            // A page with neither form of configuration is reported as a private video.
            reportLater(result, loadingError(kPrivateVideoDescription));
            return;
        }
        reportInlineConfiguration(inlineMatch.captured(0), result);
        return;
    }
    if (playerPage) {
        reportInlineConfiguration(firstMatch.captured(0), result);
        return;
    }

    // captured(0) is the whole match including the attribute name, so the prefix is cut off, the
    // quotes are removed and "&amp;" is unescaped to get the address itself.
    QString configAddress = firstMatch.captured(0).mid(kConfigUrlPrefixLength);
    configAddress.remove(u'"');
    configAddress.replace(QLatin1String("&amp;"), QLatin1String("&"));
    requestConfiguration(configAddress, result);
}

void VimeoExtractor::reportInlineConfiguration(const QString& matchedText, ExtractionResult result)
{
    // From one character before the first "{" up to, not including, the closing ";".
    const qsizetype brace = matchedText.indexOf(u'{');
    // For "var config = {"a":1};" the brace is at index 13, so start is 12 and the length is 21 -
    // 1 - 12 = 8, which gives " {"a":1}"; the leading space is allowed before JSON. The expression
    // always contains a brace, and qMax keeps start from going below 0.
    const qsizetype start = qMax<qsizetype>(0, brace - 1);
    const QString json = matchedText.mid(start, matchedText.size() - 1 - start);
    const ExtractionResult parsed = convertJSONCodeToDictionary(json);
    // Only the information and the links are taken from the parse, so the page address already set
    // in the result stays.
    result.generalInfo = parsed.generalInfo;
    result.links = parsed.links;
    reportLater(result, std::nullopt);
}

void VimeoExtractor::requestConfiguration(const QString& configAddress, const ExtractionResult& result)
{
    const QUrl url(configAddress);
    // The address comes from the page: anything but a web address (file:, javascript:, a relative path) is
    // never requested.
    if (!isHttpScheme(url) || url.host().isEmpty()) {
        reportLater(result, loadingError(kNoDataDescription));
        return;
    }

    auto self = sharedSelf();
    auto body = std::make_shared<QByteArray>();
    UrlConnection::Callbacks callbacks;
    callbacks.didReceiveData = [body](const QByteArray& chunk) { body->append(chunk); };
    callbacks.didFinishLoading = [self, body, result] {
        // The connection is dropped before the abandoned check, so a finished transfer is never
        // cancelled later.
        self->m_configConnection.reset();
        if (self->m_abandoned)
            return;
        // An empty reply is an error, while a reply that is not valid UTF-8 or not valid JSON is
        // reported as a result with no links and no error.
        if (body->isEmpty()) {
            self->report(result, loadingError(kNoDataDescription));
            return;
        }
        ExtractionResult complete = result;
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(*body);
        // Text that is not UTF-8 cannot be a configuration: the result stays without links, as for bad JSON.
        if (!decoder.hasError()) {
            const ExtractionResult parsed = convertJSONCodeToDictionary(text);
            complete.generalInfo = parsed.generalInfo;
            complete.links = parsed.links;
        }
        self->report(complete, std::nullopt);
    };
    // The network's own error is passed on, and the result still carries only the page address.
    callbacks.didFailWithError = [self, result](const Error& error) {
        self->m_configConnection.reset();
        if (!self->m_abandoned)
            self->report(result, error);
    };
    m_configConnection = UrlConnection::start(UrlRequest(url), std::move(callbacks));
}

void VimeoExtractor::reportLater(const ExtractionResult& result, const std::optional<Error>& error)
{
    // Like a reply from the network, the result arrives from the event loop: after the loading progress of
    // the page, and never inside the call that started the search.
    auto self = sharedSelf();
    dispatchToMain([self, result, error] { self->report(result, error); });
}

bool VimeoExtractor::urlIncludesVideoID(const QString& address)
{
    const QString withScheme = QUrl(address).scheme().isEmpty() ? QStringLiteral("http://%1").arg(address) : address;
    const QUrl url(withScheme, QUrl::StrictMode);
    QString path = url.isValid() ? url.path() : QString();
    // Trailing slashes are removed so that "vimeo.com/123/" still ends in "123". An address that
    // does not parse has no path and gives false.
    while (path.endsWith(u'/'))
        path.chop(1);
    const QString lastComponent = path.section(u'/', -1);
    // Any last component that starts with a number other than zero counts as an id, such as "123"
    // or "123abc"; "staff" and "0" do not.
    if (leadingInteger(lastComponent) != 0)
        return true;
    qInfo("Can not get the video ID");
    return false;
}

ExtractionResult VimeoExtractor::convertJSONCodeToDictionary(const QString& jsonText)
{
    ExtractionResult result;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(jsonText.toUtf8(), &parseError);
    // JSON that does not parse, or is not an object, gives a result with nothing filled in.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return result;

    const QJsonObject root = document.object();
    // Missing keys give empty objects, so absent fields end up as "" or 0 and are never reported
    // as an error.
    const QJsonObject video = root.value(QLatin1String("video")).toObject();
    VideoGeneralInfo info;
    info.videoID = stringOf(video.value(QLatin1String("id")));
    info.title = stringOf(video.value(QLatin1String("title")));
    info.duration = integerOf(video.value(QLatin1String("duration")));
    info.preview = previewFromThumbs(video.value(QLatin1String("thumbs")).toObject());
    result.generalInfo = info;

    const QJsonObject files = root.value(QLatin1String("request")).toObject().value(QLatin1String("files")).toObject();
    const QJsonValue progressive = files.value(QLatin1String("progressive"));
    // The progressive list is used whenever it is an array, even an empty one; only when it is
    // absent or not an array are the older hd, sd and mobile entries read.
    if (progressive.isArray())
        result.links = progressiveLinks(progressive.toArray());
    else
        result.links = legacyLinks(files.value(QLatin1String("h264")).toObject());
    return result;
}

} // namespace rw

/*
 * Extracts downloadable video links from a Dailymotion page. startRequests fetches the embed page
 * for the video id, and parsingLinksInResponse cuts the player context JSON out of it, fills
 * general info from its metadata and turns each quality entry into a link. When "auto" is the only
 * quality, extractUrlFromPlaylist fetches every HLS master playlist it lists, and
 * addVariantsOfMasterPlaylist merges their variants by resolution into one list, reported once the
 * last playlist answers. Every connection callback holds a shared pointer to the extractor and
 * does nothing once m_abandoned is set; cancelRequests cancels the page connection and every
 * playlist connection still alive.
 */
#include "extraction/DailymotionExtractor.h"

#include "model/Utility.h"
#include "platform/UrlConnection.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QRegularExpression>
#include <QStringView>

#include <limits>

namespace rw {

namespace {

// Prefix of the page actually fetched; buildRequestUrlOfInfo appends the percent-encoded video id.
const QString kEmbedPageAddress = QStringLiteral("https://www.dailymotion.com/embed/video/");
// Tag opening a variant line of a master playlist; the rest of the line is its attribute list.
const QString kStreamInfTag = QStringLiteral("#EXT-X-STREAM-INF:");
// The largest master playlist read; the site's list a handful of variants in a few kilobytes.
constexpr qsizetype kMaximumMasterPlaylistBytes = 4 * 1024 * 1024;
// A context that does not parse is reported with the conventional domain and code of a JSON reading error.
const QString kJsonErrorDomain = QStringLiteral("NSCocoaErrorDomain");
constexpr int kJsonErrorCode = 3840;

// Only http or https with a host passes, so relative variant addresses must be resolved before
// this check.
bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// The address as the site's links are written, taken as http when it carries no scheme.
std::optional<QUrl> parseAddress(const QString& address)
{
    QUrl url(address);
    if (url.isValid() && url.scheme().isEmpty())
        url = QUrl(QStringLiteral("http://") + address);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// The leading integer of a text, as the site writes quality names ("1080", "720p"); "auto" and other words
// give 0.
qint64 leadingInteger(const QString& text)
{
    // Traced: "720p" gives 720, " -5" gives -5, "auto" gives 0; an optional sign, then ASCII
    // digits up to the first other character.
    const QString trimmed = text.trimmed();
    qsizetype pos = 0;
    bool negative = false;
    if (pos < trimmed.size() && (trimmed[pos] == u'+' || trimmed[pos] == u'-')) {
        negative = trimmed[pos] == u'-';
        ++pos;
    }
    qint64 value = 0;
    // The unicode check keeps digits of other scripts out, since subtracting '0' from them would
    // give no digit value.
    for (; pos < trimmed.size() && trimmed[pos].isDigit() && trimmed[pos].unicode() < 128; ++pos) {
        const int digit = trimmed[pos].unicode() - '0';
        // value * 10 + digit stays within range only while value <= (max - digit) / 10; past that
        // the result clamps to max, or to min when negative.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

bool isPresent(const QJsonValue& value)
{
    // A missing key (undefined) and an explicit JSON null both count as absent, so the caller
    // moves on to its fallbacks.
    return !value.isUndefined() && !value.isNull();
}

QString textOf(const QJsonValue& value)
{
    // A number becomes its text, so an id of 123 gives "123"; objects, arrays and booleans give
    // "".
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return value.toVariant().toString();
    return {};
}

// The part of a MIME type after its first "/", "" when it has none.
QString subtypeOf(const QString& type)
{
    // "video/mp4" gives "mp4", which becomes the link's format.
    const qsizetype slash = type.indexOf(u'/');
    return slash < 0 ? QString() : type.mid(slash + 1);
}

// One NAME=VALUE pair of an HLS attribute list, with the value's quotes removed.
struct Attribute
{
    QString name;
    QString value;
};

// An HLS attribute list: comma-separated NAME=VALUE pairs whose quoted values may themselves hold "," and
// "=". Quotes are dropped from the values.
QList<Attribute> parseAttributeList(QStringView text)
{
    QList<Attribute> attributes;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype equals = pos;
        while (equals < text.size() && text[equals] != u'=' && text[equals] != u',')
            ++equals;
        const QString name = text.mid(pos, equals - pos).trimmed().toString();
        // An item with no "=" is dropped: "A,B=1" yields only B.
        if (equals >= text.size() || text[equals] == u',') {
            pos = equals + 1;
            continue;
        }
        qsizetype valueStart = equals + 1;
        while (valueStart < text.size() && text[valueStart] == u' ')
            ++valueStart;
        QString value;
        qsizetype end = valueStart;
        // A quoted value runs to the next quote, so commas inside it stay; with no closing quote
        // it takes the rest of the text.
        if (valueStart < text.size() && text[valueStart] == u'"') {
            const qsizetype close = text.indexOf(u'"', valueStart + 1);
            const qsizetype valueEnd = close < 0 ? text.size() : close;
            value = text.mid(valueStart + 1, valueEnd - valueStart - 1).toString();
            end = close < 0 ? text.size() : close + 1;
        }
        // Anything between a closing quote and the next comma is ignored: from NAME="720"x,B=1 the
        // value is 720.
        const qsizetype comma = text.indexOf(u',', end);
        const qsizetype valueEnd = comma < 0 ? text.size() : comma;
        // Only an unquoted value is read up to the next comma, trimmed.
        if (end == valueStart)
            value = text.mid(valueStart, valueEnd - valueStart).trimmed().toString();
        // Quotes left inside an unquoted value are removed as well.
        value.remove(u'"');
        attributes.append({ name, value });
        pos = valueEnd + 1;
    }
    return attributes;
}

// Walks JSON text that already parsed, to learn the order in which an object lists its keys (QJsonObject
// keeps them sorted, while the site lists qualities from best to worst).
class JsonKeyScanner
{
public:
    // The scanner views the caller's text, which must outlive it. It does not validate: literals
    // and numbers are accepted as any run of non-delimiters.
    explicit JsonKeyScanner(QStringView text)
        : m_text(text)
    {
    }

    // Scans the object at the current position. When depth has reached the end of path, the object's keys are
    // collected (a later object on the same path replaces them, as a later duplicate key wins in parsing).
    bool scanObject(const QStringList& path, qsizetype depth, QStringList& found)
    {
        // Path {"metadata","qualities"} from depth 0: the top object looks for "metadata", that
        // object looks for "qualities" at depth 1, and at depth 2 the keys are collected.
        const bool collecting = depth == path.size();
        if (!expect(u'{'))
            return false;
        if (collecting)
            found.clear();
        skipSpace();
        if (peek() == u'}') {
            ++m_pos;
            return true;
        }
        while (true) {
            skipSpace();
            QString key;
            if (!readString(key))
                return false;
            skipSpace();
            if (!expect(u':'))
                return false;
            skipSpace();
            if (collecting) {
                // A key repeated in the same object keeps the position of its first occurrence.
                if (!found.contains(key))
                    found.append(key);
                if (!skipValue())
                    return false;
            } else if (key == path[depth] && peek() == u'{') {
                if (!scanObject(path, depth + 1, found))
                    return false;
            } else if (!skipValue()) {
                return false;
            }
            skipSpace();
            if (peek() == u',') {
                ++m_pos;
                continue;
            }
            // Anything other than "," or "}" after a member fails the scan, and
            // qualityNamesInDocumentOrder then returns an empty list.
            return expect(u'}');
        }
    }

private:
    // Past the end a null QChar is returned, which matches none of the expected characters, so
    // every reader fails at the end of the text.
    QChar peek() const { return m_pos < m_text.size() ? m_text[m_pos] : QChar(); }

    bool expect(QChar c)
    {
        if (peek() != c)
            return false;
        ++m_pos;
        return true;
    }

    void skipSpace()
    {
        while (m_pos < m_text.size()
            && (m_text[m_pos] == u' ' || m_text[m_pos] == u'\t' || m_text[m_pos] == u'\n' || m_text[m_pos] == u'\r'))
            ++m_pos;
    }

    // Appends the decoded string to out without clearing it; an unterminated string or a trailing
    // backslash fails.
    bool readString(QString& out)
    {
        if (!expect(u'"'))
            return false;
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos++];
            if (c == u'"')
                return true;
            if (c != u'\\') {
                out.append(c);
                continue;
            }
            if (m_pos >= m_text.size())
                return false;
            const QChar escaped = m_text[m_pos++];
            switch (escaped.unicode()) {
            case 'b':
                out.append(u'\b');
                break;
            case 'f':
                out.append(u'\f');
                break;
            case 'n':
                out.append(u'\n');
                break;
            case 'r':
                out.append(u'\r');
                break;
            case 't':
                out.append(u'\t');
                break;
            case 'u': {
                bool ok = false;
                const ushort unit = m_text.mid(m_pos, 4).toString().toUShort(&ok, 16);
                // toUShort can succeed on fewer than four digits near the end, so the bounds check
                // is also needed to reject a truncated escape.
                if (!ok || m_pos + 4 > m_text.size())
                    return false;
                // Surrogate halves arrive one escape each and pair up in the UTF-16 string.
                out.append(QChar(unit));
                m_pos += 4;
                break;
            }
            default:
                out.append(escaped);
            }
        }
        return false;
    }

    // Skips exactly one value of any kind, nested containers included, leaving m_pos after it.
    bool skipValue()
    {
        const QChar c = peek();
        if (c == u'"') {
            QString ignored;
            return readString(ignored);
        }
        if (c == u'{' || c == u'[') {
            const QChar close = c == u'{' ? QChar(u'}') : QChar(u']');
            ++m_pos;
            skipSpace();
            if (peek() == close) {
                ++m_pos;
                return true;
            }
            while (true) {
                skipSpace();
                // Object members need a key and a colon before their value; array elements do not.
                if (c == u'{') {
                    QString ignored;
                    if (!readString(ignored))
                        return false;
                    skipSpace();
                    if (!expect(u':'))
                        return false;
                    skipSpace();
                }
                if (!skipValue())
                    return false;
                skipSpace();
                if (peek() == u',') {
                    ++m_pos;
                    continue;
                }
                return expect(close);
            }
        }
        // A scalar is taken as a run up to a delimiter or whitespace; an empty run, as at a stray
        // ",", fails.
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] != u',' && m_text[m_pos] != u'}' && m_text[m_pos] != u']'
            && m_text[m_pos] != u' ' && m_text[m_pos] != u'\t' && m_text[m_pos] != u'\n' && m_text[m_pos] != u'\r')
            ++m_pos;
        return m_pos > start;
    }

    QStringView m_text;
    // Cursor into m_text, shared and advanced by every reading method.
    qsizetype m_pos = 0;
};

// The quality names in the order the page lists them; names the scan missed follow in sorted order.
QStringList orderedQualityNames(const QString& contextJson, const QJsonObject& qualities)
{
    // Page-order names that actually exist in the parsed qualities, each once.
    QStringList names;
    for (const QString& name : DailymotionExtractor::qualityNamesInDocumentOrder(contextJson)) {
        if (qualities.contains(name) && !names.contains(name))
            names.append(name);
    }
    // keys() comes back sorted, so when the scan failed every name appears in sorted order.
    for (const QString& name : qualities.keys()) {
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

VideoGeneralInfo generalInfoFromMetadata(const QJsonObject& metadata)
{
    VideoGeneralInfo info;
    info.videoID = textOf(metadata.value(QLatin1String("id")));
    info.title = textOf(metadata.value(QLatin1String("title")));
    // A missing or non-numeric duration gives 0.
    info.duration = metadata.value(QLatin1String("duration")).toVariant().toLongLong();
    QJsonValue poster = metadata.value(QLatin1String("poster_url"));
    // Poster lookup order: poster_url, then posters["360"], then posters["480"]; if none is
    // present the preview stays empty.
    if (!isPresent(poster)) {
        const QJsonObject posters = metadata.value(QLatin1String("posters")).toObject();
        poster = posters.value(QLatin1String("360"));
        if (!isPresent(poster))
            poster = posters.value(QLatin1String("480"));
    }
    info.preview = textOf(poster);
    return info;
}

} // namespace

// Construction goes through create so the extractor is always owned by a shared_ptr, which
// shared_from_this in sharedSelf requires.
std::shared_ptr<DailymotionExtractor> DailymotionExtractor::create(const QString& pageUrl)
{
    return std::shared_ptr<DailymotionExtractor>(new DailymotionExtractor(pageUrl));
}

DailymotionExtractor::DailymotionExtractor(const QString& pageUrl)
    : m_pageUrl(pageUrl)
{
}

std::shared_ptr<DailymotionExtractor> DailymotionExtractor::sharedSelf()
{
    // The callbacks capture this pointer, keeping the extractor alive while a connection can still
    // call them.
    return std::static_pointer_cast<DailymotionExtractor>(shared_from_this());
}

bool DailymotionExtractor::urlIncludesVideoID(const QString& address)
{
    const std::optional<QUrl> url = parseAddress(address);
    return url && url->path().startsWith(QLatin1String("/video"));
}

std::optional<QString> DailymotionExtractor::getVideoIdFromUrl(const QString& address)
{
    const std::optional<QUrl> url = parseAddress(address);
    if (!url)
        return std::nullopt;
    const QString path = url->path();
    QString videoId;
    // Traced: path "/video/x7abcde_some-title/" loses its trailing slash, keeps the last segment
    // "x7abcde_some-title" and cuts at "_", giving "x7abcde".
    if (path.startsWith(QLatin1String("/video"))) {
        QString trimmed = path;
        while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
            trimmed.chop(1);
        videoId = trimmed.section(u'/', -1).section(u'_', 0, 0);
    } else if (path.startsWith(QLatin1String("/playlist"))) {
        const QString fragment = url->fragment();
        const qsizetype first = fragment.indexOf(u'=');
        if (first < 0)
            return std::nullopt;
        const qsizetype second = fragment.indexOf(u'=', first + 1);
        videoId = second < 0 ? fragment.mid(first + 1) : fragment.mid(first + 1, second - first - 1);
    }
    // Any other path, or an empty id, gives nothing.
    if (videoId.isEmpty())
        return std::nullopt;
    return videoId;
}

QString DailymotionExtractor::buildRequestUrlOfInfo(const QString& address)
{
    const std::optional<QString> videoId = getVideoIdFromUrl(address);
    // The id comes from outside text: it stays one path segment and never walks out of the embed path.
    if (!videoId || *videoId == QLatin1String(".") || *videoId == QLatin1String(".."))
        return address;
    // Percent-encoding turns any "/", "?" or "#" in the id into escapes, so it stays one path
    // segment.
    return kEmbedPageAddress + QString::fromLatin1(QUrl::toPercentEncoding(*videoId));
}

void DailymotionExtractor::addVariantsOfMasterPlaylist(
    const QString& playlistText, const QUrl& playlistUrl, QList<MediaLink>& links)
{
    struct Variant
    {
        QString name;
        QString address;
        bool hasAddress = false;
    };
    // One pass: a variant without a URI attribute takes the next address line, and every variant waiting
    // for it takes the same one. Variants are added in the order of their tags.
    QList<Variant> variants;
    QList<qsizetype> waiting;
    // Lines are split on "\n" and lose a trailing "\r", so CRLF playlists read the same.
    for (QStringView line : QStringView(playlistText).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.startsWith(kStreamInfTag)) {
            Variant variant;
            for (const Attribute& attribute : parseAttributeList(line.mid(kStreamInfTag.size()))) {
                // Names are matched loosely: "URI" also matches names that merely contain it, and
                // a later matching attribute overwrites an earlier one.
                if (attribute.name.startsWith(QLatin1String("NAME")))
                    variant.name = attribute.value;
                if (attribute.name.contains(QLatin1String("URI"))) {
                    variant.address = attribute.value;
                    variant.hasAddress = true;
                }
            }
            if (!variant.hasAddress)
                waiting.append(variants.size());
            variants.append(variant);
            continue;
        }
        const QStringView candidate = line.trimmed();
        // Comments, other tags and address lines with no variant waiting are skipped.
        if (candidate.isEmpty() || candidate.startsWith(u'#') || waiting.isEmpty())
            continue;
        // Two tags without URI followed by one address line both take that address.
        for (const qsizetype index : std::as_const(waiting))
            variants[index].address = candidate.toString();
        waiting.clear();
    }

    // Resolutions already listed, to their link: each variant finds its resolution at once.
    QHash<qint64, qsizetype> byResolution;
    // When links already hold one resolution twice, the later index wins.
    for (qsizetype i = 0; i < links.size(); ++i)
        byResolution.insert(links[i].resolution, i);
    for (const Variant& variant : std::as_const(variants)) {
        const QUrl variantUrl = playlistUrl.resolved(QUrl(variant.address.trimmed()));
        // The empty check must come first: an empty address resolves to the playlist itself and
        // would otherwise pass as a web address.
        if (variant.address.trimmed().isEmpty() || !isWebAddress(variantUrl)) {
            qWarning().noquote() << QStringLiteral("Skipped a playlist variant without a web address: %1")
                                        .arg(variant.address.left(200));
            continue;
        }
        const QString variantAddress = variantUrl.toString(QUrl::FullyEncoded);
        const qint64 resolution = leadingInteger(variant.name);
        // A repeated resolution, from this playlist or an earlier one, sets secondUrl of the first
        // link; a third overwrites that secondUrl.
        if (const auto existing = byResolution.constFind(resolution); existing != byResolution.cend()) {
            links[*existing].secondUrl = variantAddress;
            continue;
        }
        MediaLink link;
        link.url = variantAddress;
        link.resolution = resolution;
        // Every variant link is labelled mp4 whatever the playlist says.
        link.format = QStringLiteral("mp4");
        link.mimeType = QStringLiteral("video/mp4");
        // The new link is registered at once so later variants of the same resolution attach to
        // it.
        byResolution.insert(resolution, links.size());
        links.append(link);
    }
}

QStringList DailymotionExtractor::qualityNamesInDocumentOrder(const QString& contextJson)
{
    QStringList found;
    // scanObject expects "{" at the very first character and skips no leading whitespace, hence
    // the trim.
    JsonKeyScanner scanner(QStringView(contextJson).trimmed());
    if (!scanner.scanObject({ QStringLiteral("metadata"), QStringLiteral("qualities") }, 0, found))
        return {};
    return found;
}

void DailymotionExtractor::startRequests()
{
    // Cleared so a repeated start does not parse an older page's bytes along with the new one.
    m_bufferResponse.clear();
    m_expectedContentLength = -1;
    // The page connection's own response gives the expected length, so no separate probe request is sent.
    startLoadingWithRequest(QUrl(buildRequestUrlOfInfo(m_pageUrl)));
}

void DailymotionExtractor::cancelRequests()
{
    // Handles are weak: connections that already finished and were freed are simply skipped.
    if (auto connection = m_connectToGetInfo.lock())
        connection->cancel();
    m_connectToGetInfo.reset();
    for (const std::weak_ptr<UrlConnection>& handle : std::as_const(m_playlistConnections)) {
        if (auto connection = handle.lock())
            connection->cancel();
    }
    m_playlistConnections.clear();
}

void DailymotionExtractor::startLoadingWithRequest(const QUrl& requestUrl)
{
    const std::shared_ptr<DailymotionExtractor> self = sharedSelf();
    UrlConnection::Callbacks callbacks;
    callbacks.didReceiveResponse = [self](const UrlResponse& response) {
        if (self->m_abandoned)
            return;
        self->m_expectedContentLength = response.expectedContentLength;
        // Progress restarts at 0 with the length the response announced.
        Utility::notifyOnQuantityOfReceivedData(0, self->m_expectedContentLength);
    };
    callbacks.didReceiveData = [self](const QByteArray& data) {
        if (self->m_abandoned)
            return;
        self->m_bufferResponse.append(data);
        Utility::notifyOnQuantityOfReceivedData(self->m_bufferResponse.size(), self->m_expectedContentLength);
    };
    callbacks.didFinishLoading = [self] {
        // The handle is dropped before the abandonment check, so a finished connection is released
        // either way.
        self->m_connectToGetInfo.reset();
        if (self->m_abandoned)
            return;
        self->parsingLinksInResponse();
        Utility::notifyOnQuantityOfReceivedData(self->m_bufferResponse.size(), self->m_expectedContentLength);
    };
    // Any connection failure is reported in the request-URL error domain with the failure's
    // description.
    callbacks.didFailWithError = [self](const Error& error) {
        self->m_connectToGetInfo.reset();
        if (self->m_abandoned)
            return;
        // The page address goes with the error, so the caller can still open the page itself.
        ExtractionResult result;
        result.pageUrl = self->m_pageUrl;
        self->report(result,
            Error(kRequestUrlErrorDomain, -1,
                QVariantMap { { QStringLiteral("description"), error.localizedDescription() } }));
    };
    m_connectToGetInfo = UrlConnection::start(UrlRequest(requestUrl), std::move(callbacks));
}

void DailymotionExtractor::parsingLinksInResponse()
{
    ExtractionResult result;
    result.pageUrl = m_pageUrl;

    const QString page = QString::fromUtf8(m_bufferResponse);
    // "." does not cross line breaks, and the greedy ".+" runs to the last "}" followed by ";" on
    // that line, so the match ends in "};".
    static const QRegularExpression contextExpression(
        QStringLiteral(R"(\{"context":.+\};+?)"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = contextExpression.match(page);
    if (!match.hasMatch()) {
        qWarning().noquote() << QStringLiteral("No player data found on the page: %1").arg(m_pageUrl);
        report(result,
            Error(kLoadingErrorDomain, -1,
                QVariantMap {
                    { QStringLiteral("description"), QStringLiteral("No player data found on the page.") } }));
        return;
    }
    QString contextJson = match.captured(0);
    // Drops the ";", leaving the JSON object.
    contextJson.chop(1);

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(contextJson.toUtf8(), &parseError);
    // Both a parse error and valid JSON that is not an object are reported as a reading error.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        const QString description = parseError.error != QJsonParseError::NoError
            ? QStringLiteral("%1 (at offset %2)").arg(parseError.errorString()).arg(parseError.offset)
            : QStringLiteral("the player data is not an object");
        qWarning().noquote() << QStringLiteral("Error of decoding  JSON: %1").arg(description);
        report(result, Error(kJsonErrorDomain, kJsonErrorCode, description));
        return;
    }

    const QJsonObject metadata = document.object().value(QLatin1String("metadata")).toObject();
    result.generalInfo = generalInfoFromMetadata(metadata);

    const QJsonObject qualities = metadata.value(QLatin1String("qualities")).toObject();
    // Only the adaptive "auto" entry is present, so its links come from the master playlists.
    const bool onlyAdaptive = qualities.size() == 1 && qualities.contains(QLatin1String("auto"));
    if (onlyAdaptive) {
        // The playlist step reports the links once it has read them: reporting no links first would open
        // the page in the web view, only to switch to the video when the links arrive.
        if (extractUrlFromPlaylist(qualities.value(QLatin1String("auto")).toArray(), result) > 0)
            return;
        result.links = QList<MediaLink>();
        report(result, std::nullopt);
        return;
    }
    QList<MediaLink> links;
    for (const QString& name : orderedQualityNames(contextJson, qualities)) {
        const QJsonArray entries = qualities.value(name).toArray();
        for (const QJsonValue& value : entries) {
            const QJsonObject entry = value.toObject();
            const QString type = textOf(entry.value(QLatin1String("type")));
            const QString url = textOf(entry.value(QLatin1String("url")));
            // Non-video entries and entries without an address add no link.
            if (!type.startsWith(QLatin1String("video")) || url.isEmpty())
                continue;
            MediaLink link;
            link.url = url;
            // The quality name gives the resolution: "1080" gives 1080, "auto" gives 0.
            link.resolution = leadingInteger(name);
            link.format = subtypeOf(type);
            link.mimeType = type;
            // Prepending reverses the order: with names "1080" then "720" the result is [720,
            // 1080], and entries within one name are reversed too.
            links.prepend(link);
        }
    }
    result.links = links;
    report(result, std::nullopt);
}

int DailymotionExtractor::extractUrlFromPlaylist(const QJsonArray& entries, const ExtractionResult& info)
{
    // One links array for the whole step: variants of several playlists merge by resolution, and the step
    // reports once, when its last playlist has answered (with whatever links were found, maybe none).
    struct Step
    {
        QList<MediaLink> links;
        int pending = 0;
    };
    // One Step is shared by every callback of this call; pending counts playlists that have not
    // answered yet.
    auto step = std::make_shared<Step>();
    const std::shared_ptr<DailymotionExtractor> self = sharedSelf();
    // Handles of finished connections are pruned so the list does not grow over repeated calls.
    m_playlistConnections.removeIf([](const std::weak_ptr<UrlConnection>& handle) { return handle.expired(); });
    const auto settle = [self, step, info] {
        // Each request settles once, and only the last one reports; after abandonment nothing is
        // reported.
        if (--step->pending > 0 || self->m_abandoned)
            return;
        ExtractionResult result = info;
        result.links = step->links;
        self->report(result, std::nullopt);
    };

    struct Reply
    {
        int statusCode = 0;
        QUrl url;
        QByteArray body;
        std::weak_ptr<UrlConnection> connection;
        bool tooLarge = false;
    };
    QList<std::pair<QUrl, std::shared_ptr<Reply>>> requests;
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = value.toObject();
        // Only entries whose type ends in "x-mpegURL" are fetched as playlists.
        if (!textOf(entry.value(QLatin1String("type"))).endsWith(QLatin1String("x-mpegURL")))
            continue;
        const QString address = textOf(entry.value(QLatin1String("url")));
        const QUrl playlistUrl(address);
        if (!isWebAddress(playlistUrl)) {
            qWarning().noquote() << QStringLiteral("Getting m3u playlinst error: %1")
                                        .arg(QStringLiteral("not a web address: %1").arg(address));
            continue;
        }
        auto reply = std::make_shared<Reply>();
        reply->url = playlistUrl;
        requests.append({ playlistUrl, reply });
    }
    // pending is set before any connection starts, so an early answer cannot reach zero and report
    // while requests remain to start.
    step->pending = int(requests.size());

    for (const auto& request : std::as_const(requests)) {
        // Named copies: lambdas cannot capture structured bindings on every compiler we build with.
        const auto& playlistUrl = request.first;
        const auto reply = request.second;
        UrlConnection::Callbacks callbacks;
        // The final address after redirects replaces the request address as the base for resolving
        // variants.
        callbacks.didReceiveResponse = [reply](const UrlResponse& response) {
            reply->statusCode = response.statusCode;
            if (response.url.isValid())
                reply->url = response.url;
        };
        callbacks.didReceiveData = [reply, settle](const QByteArray& data) {
            if (reply->tooLarge)
                return;
            // The cap is 4 MiB (4194304 bytes), checked before appending so the body never exceeds
            // it.
            if (reply->body.size() + data.size() <= kMaximumMasterPlaylistBytes) {
                reply->body.append(data);
                return;
            }
            // A master playlist lists a handful of variants; one this large is no playlist of the site.
            qWarning().noquote()
                << QStringLiteral("Getting m3u playlinst error: %1")
                       .arg(QStringLiteral("the playlist is larger than %1 bytes").arg(kMaximumMasterPlaylistBytes));
            reply->tooLarge = true;
            reply->body.clear();
            // The oversized reply settles here, with its body cleared, instead of in
            // didFinishLoading.
            if (const auto connection = reply->connection.lock())
                connection->cancel(); // delivers nothing more
            settle();
        };
        callbacks.didFinishLoading = [self, reply, step, settle] {
            if (self->m_abandoned)
                return;
            // A status outside 2xx, including 0 when no response arrived, adds no variants, yet
            // still settles.
            if (reply->statusCode < 200 || reply->statusCode >= 300) {
                // An error page is no playlist.
                qWarning().noquote() << QStringLiteral("Getting m3u playlinst error: %1")
                                            .arg(QStringLiteral("HTTP status %1").arg(reply->statusCode));
            } else if (!reply->body.isEmpty()) {
                addVariantsOfMasterPlaylist(QString::fromUtf8(reply->body), reply->url, step->links);
            }
            settle();
        };
        callbacks.didFailWithError = [self, settle](const Error& error) {
            if (self->m_abandoned)
                return;
            qWarning().noquote() << QStringLiteral("Getting m3u playlinst error: %1").arg(error.localizedDescription());
            settle();
        };
        // Kept in the reply so the size check can cancel it, and in m_playlistConnections so
        // cancelRequests can.
        reply->connection = UrlConnection::start(UrlRequest(playlistUrl), std::move(callbacks));
        m_playlistConnections.append(reply->connection);
    }
    // The number of playlists requested; 0 tells the caller no report will come from this step.
    return int(requests.size());
}

} // namespace rw

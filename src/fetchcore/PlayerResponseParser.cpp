/*
 * Turns the site's player response JSON into media links and video facts. parse first looks for a
 * refusal in playabilityStatus and stops when it finds one. Otherwise it reads the title,
 * duration, preview and automatic captions, settles the link lifetime, and turns each entry of
 * "formats" and "adaptiveFormats" into a MediaLink whose address is deciphered and n-transformed
 * through a solver fetched at most once per parse. Entries with no address, or of segmented type,
 * are recorded by index in waitingForManifest. completeFromManifest fills them from the DASH
 * manifest, dropIncomplete removes any still without an address, and toResult shapes the final
 * answer.
 */
#include "fetchcore/PlayerResponseParser.h"

#include "fetchcore/SiteAddresses.h"
#include "fetchcore/UrlQueryText.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace rw::fetchcore {

ExtractionResult ParsedPlayerResponse::toResult() const
{
    ExtractionResult result;
    if (!error.isEmpty()) {
        result.error = error;
        return result;
    }
    result.generalInfo = generalInfo;
    // Links still without an address are left out here too, so a caller that skipped the manifest
    // step never offers empty links.
    QList<MediaLink> usable;
    for (const MediaLink& link : links) {
        if (!link.url.isEmpty())
            usable << link;
    }
    // Formats left out for want of a signature would all fail with 403: without any other format the page
    // cannot be downloaded, and the answer says why instead of offering nothing.
    if (usable.isEmpty() && unsignedFormats > 0) {
        // generalInfo is cleared so that the result holds only the error, as ExtractionResult
        // expects of a refused page.
        result.generalInfo.reset();
        result.error = { { QStringLiteral("description"), kPlayerUnreadableDescription },
            { QStringLiteral("reason"), QStringLiteral("") } };
        return result;
    }
    result.links = usable;
    return result;
}

namespace PlayerResponseParser {

namespace {

// The shorter of two picture sides, or the one that is known.
qint64 shorterSide(qint64 width, qint64 height)
{
    if (width > 0 && height > 0)
        return std::min(width, height);
    // With one side unknown the other is taken, e.g. 0x720 gives 720; the extra 0 floors negative
    // sides at 0.
    return std::max<qint64>({ width, height, 0 });
}

// now + lifetime, never wrapping: a lifetime that would overflow is the site's usual one.
qint64 expiryTime(qint64 now, qint64 lifetime)
{
    qint64 expiry = 0;
    // A lifetime of 0 or less also takes the default; otherwise the exact sum is returned, e.g.
    // now 1000 and lifetime 21540 give 22540.
    if (lifetime <= 0 || __builtin_add_overflow(now, lifetime, &expiry))
        return now + kDefaultExpiresInSeconds;
    return expiry;
}

qint64 integerOf(const QJsonValue& value)
{
    if (value.isDouble())
        return value.toInteger(); // 0 for a number outside the 64-bit range
    // Strings such as "21540" are parsed as numbers; any other value, or text that is not a whole
    // number, counts as 0.
    bool ok = false;
    const qint64 number = value.toString().toLongLong(&ok);
    return ok ? number : 0;
}

// The picture height a format is offered as: the number of its quality label ("1080p60" -> 1080), else the
// shorter side of its picture, so that vertical and letterboxed videos are not taken for larger ones.
qint64 resolutionOf(const QJsonObject& format)
{
    // Only digits directly before a "p" at the start count, so "720p60" gives 720, while a label
    // without a number falls through to the picture size.
    static const QRegularExpression labelNumber(QStringLiteral("^\\s*(\\d{1,6})p"));
    const QRegularExpressionMatch match = labelNumber.match(format.value(QLatin1String("qualityLabel")).toString());
    if (match.hasMatch())
        return match.captured(1).toLongLong();
    const qint64 width = integerOf(format.value(QLatin1String("width")));
    const qint64 height = integerOf(format.value(QLatin1String("height")));
    return shorterSide(width, height);
}

// Site addresses may come protocol-relative ("//i.ytimg.com/...") or site-relative ("/api/timedtext?...").
std::optional<QString> webAddress(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    // Resolving against the origin turns "//host/x.jpg" into an https address and
    // "/api/timedtext?v=..." into one on the site origin; absolute addresses pass unchanged.
    const QUrl url = QUrl(SiteAddresses::kSiteOrigin + QLatin1Char('/')).resolved(QUrl(text));
    if (!SiteAddresses::isWebAddress(url))
        return std::nullopt;
    // FullyEncoded keeps the percent-escapes, so the text can be used as a request address as it
    // is.
    return url.toString(QUrl::FullyEncoded);
}

QString decoded(const QString& text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// "s=...&sp=sig&url=https%3A..." -> its parts, decoded.
QHash<QString, QString> cipherParts(const QString& cipher)
{
    QHash<QString, QString> parts;
    // Parts without "=" or with an empty name are skipped; a repeated name keeps its last value,
    // since insert replaces.
    for (const QString& part : cipher.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        if (equals > 0)
            parts.insert(part.left(equals), decoded(part.mid(equals + 1)));
    }
    return parts;
}

// State of one parse: the output being filled, the current time in seconds, and a solver fetched
// lazily, so a response whose formats need no deciphering never calls solverSource.
struct Parser
{
    const SolverSource& solverSource;
    qint64 now;
    ParsedPlayerResponse& out;
    bool solverAsked = false;
    const SignatureSolver* solver = nullptr;

    const SignatureSolver* currentSolver()
    {
        // solverAsked makes the lookup happen once even when solverSource yields nothing, so a
        // missing solver is not requested again for each format.
        if (!solverAsked) {
            solverAsked = true;
            solver = solverSource ? solverSource() : nullptr;
        }
        return solver;
    }

    QString stamped(QString url, qint64 contentLength) const
    {
        // An address that already states its expiry keeps it; otherwise now plus the response's
        // lifetime is added, e.g. now 1000 with 21540 gives expire=22540.
        if (!UrlQueryText::has(url, QStringLiteral("expire")))
            url = UrlQueryText::withValue(
                url, QStringLiteral("expire"), QString::number(expiryTime(now, out.expiresInSeconds)));
        // clen is added only for a known positive length, and never overrides a clen already in
        // the address.
        if (contentLength > 0 && !UrlQueryText::has(url, QStringLiteral("clen")))
            url = UrlQueryText::withValue(url, QStringLiteral("clen"), QString::number(contentLength));
        return url;
    }

    std::optional<QString> addressOf(const QJsonObject& format, qint64 itag)
    {
        QString url = format.value(QLatin1String("url")).toString();
        QString cipher = format.value(QLatin1String("signatureCipher")).toString();
        // Either cipher key is accepted, with signatureCipher taking precedence.
        if (cipher.isEmpty())
            cipher = format.value(QLatin1String("cipher")).toString();
        if (url.isEmpty() && cipher.isEmpty())
            return QString(); // waits for the manifest, if there is one

        if (url.isEmpty()) {
            const QHash<QString, QString> parts = cipherParts(cipher);
            url = parts.value(QStringLiteral("url"));
            const QString signature = parts.value(QStringLiteral("s"));
            // The solved signature goes into the parameter named by sp, or into "signature" when
            // the cipher names none.
            const QString parameter = parts.value(QStringLiteral("sp"), QStringLiteral("signature"));
            // A cipher lacking "s" keeps its url unsigned; one lacking "url" leaves an empty
            // address, which the web-address check below rejects.
            if (!url.isEmpty() && !signature.isEmpty()) {
                const SignatureSolver* solver = currentSolver();
                const std::optional<QString> solved = solver ? solver->decipherSignature(signature) : std::nullopt;
                if (!solved || solved->isEmpty()) {
                    // The media server refuses an unsigned address: offering it would only fail later.
                    out.problems << QStringLiteral("itag %1: signature not deciphered, format left out").arg(itag);
                    ++out.unsignedFormats;
                    return std::nullopt;
                }
                url = UrlQueryText::withValue(url, parameter, *solved);
            }
        }

        // A failed n transform keeps the format with its original n and only notes the problem,
        // unlike a missing signature, which drops the format.
        if (const std::optional<QString> n = UrlQueryText::value(url, QStringLiteral("n")); n && !n->isEmpty()) {
            const SignatureSolver* solver = currentSolver();
            const std::optional<QString> transformed = solver ? solver->transformN(*n) : std::nullopt;
            if (transformed && !transformed->isEmpty())
                url = UrlQueryText::withValue(url, QStringLiteral("n"), *transformed);
            else
                out.problems << QStringLiteral("itag %1: \"n\" not transformed, kept as it was").arg(itag);
        }

        const QUrl parsed(url);
        if (!SiteAddresses::isWebAddress(parsed)) {
            out.problems << QStringLiteral("itag %1: dropped, not a web address").arg(itag);
            return std::nullopt;
        }
        return url;
    }

    void addFormat(const QJsonObject& format)
    {
        MediaLink link;
        link.itag = integerOf(format.value(QLatin1String("itag")));
        link.mimeType = format.value(QLatin1String("mimeType")).toString();
        link.format = formatOfMimeType(link.mimeType);
        // Audio formats get resolution 0 whatever size fields they carry.
        link.resolution = link.mimeType.startsWith(QLatin1String("audio")) ? 0 : resolutionOf(format);
        link.fps = integerOf(format.value(QLatin1String("fps")));
        const qint64 contentLength = integerOf(format.value(QLatin1String("contentLength")));

        const std::optional<QString> address = addressOf(format, link.itag);
        // A format left out (unsigned, or not a web address) adds nothing, not even a placeholder
        // link.
        if (!address)
            return;
        const bool segmented
            = format.value(QLatin1String("type")).toString() == QLatin1String("FORMAT_STREAM_TYPE_OTF");
        // A segmented (OTF) format with an address keeps that address but still waits for the
        // manifest, which supplies its segment list.
        if (!address->isEmpty())
            link.url = stamped(*address, contentLength);
        if (address->isEmpty() || segmented)
            out.waitingForManifest << out.links.size();
        out.links << link;
    }

    void readGeneralInfo(const QJsonObject& response)
    {
        const QJsonObject details = response.value(QLatin1String("videoDetails")).toObject();
        VideoGeneralInfo& info = out.generalInfo;
        info.videoID = details.value(QLatin1String("videoId")).toString();
        info.title = details.value(QLatin1String("title")).toString();
        info.duration = integerOf(details.value(QLatin1String("lengthSeconds")));

        // Starting below 0 lets a thumbnail of unknown size (area 0) still be chosen; with >=, the
        // last of several equal-sized thumbnails wins.
        qint64 largest = -1;
        const QJsonArray thumbnails
            = details.value(QLatin1String("thumbnail")).toObject().value(QLatin1String("thumbnails")).toArray();
        for (const QJsonValue& value : thumbnails) {
            const QJsonObject thumbnail = value.toObject();
            const qint64 width = integerOf(thumbnail.value(QLatin1String("width")));
            const qint64 height = integerOf(thumbnail.value(QLatin1String("height")));
            qint64 area = 0;
            // A size no picture has is malformed; such a thumbnail is not offered.
            if (width < 0 || height < 0 || __builtin_mul_overflow(width, height, &area))
                continue;
            const std::optional<QString> url = webAddress(thumbnail.value(QLatin1String("url")).toString());
            if (url && area >= largest) {
                largest = area;
                info.preview = *url;
            }
        }

        const QJsonArray tracks = response.value(QLatin1String("captions"))
                                      .toObject()
                                      .value(QLatin1String("playerCaptionsTracklistRenderer"))
                                      .toObject()
                                      .value(QLatin1String("captionTracks"))
                                      .toArray();
        for (const QJsonValue& value : tracks) {
            const QJsonObject track = value.toObject();
            const QString language = track.value(QLatin1String("languageCode")).toString();
            const std::optional<QString> url = webAddress(track.value(QLatin1String("baseUrl")).toString());
            // Only automatic ("asr") tracks with a language and a web address are kept; a language
            // seen twice keeps its last address.
            if (track.value(QLatin1String("kind")).toString() == QLatin1String("asr") && !language.isEmpty() && url)
                info.automaticCaptions.insert(language, *url);
        }
    }

    bool readRefusal(const QJsonObject& response)
    {
        const QJsonObject status = response.value(QLatin1String("playabilityStatus")).toObject();
        const QString code = status.value(QLatin1String("status")).toString();
        // A missing status counts as playable, just like OK.
        if (code.isEmpty() || code == QLatin1String("OK"))
            return false;
        const QJsonObject screen = status.value(QLatin1String("errorScreen"))
                                       .toObject()
                                       .value(QLatin1String("playerErrorMessageRenderer"))
                                       .toObject();
        // The first non-empty of the status reason, the error-screen reason, the first message and
        // the raw status code becomes the description, so an error is never written with an empty
        // description.
        QString description = textOf(status.value(QLatin1String("reason")));
        if (description.isEmpty())
            description = textOf(screen.value(QLatin1String("reason")));
        if (description.isEmpty())
            description = textOf(status.value(QLatin1String("messages")).toArray().first());
        if (description.isEmpty())
            description = code;
        out.error = { { QStringLiteral("description"), description },
            { QStringLiteral("reason"), textOf(screen.value(QLatin1String("subreason"))) } };
        return true;
    }
};

} // namespace

QString formatOfMimeType(const QString& mimeType)
{
    // "video/mp4; codecs=..." gives "mp4"; a type without "/" gives "".
    const QString type = mimeType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    return type.section(QLatin1Char('/'), 1, 1).trimmed();
}

QString textOf(const QJsonValue& value)
{
    // Accepts a plain string, an object with simpleText, or an object whose runs are joined;
    // anything else gives "".
    if (value.isString())
        return value.toString();
    const QJsonObject object = value.toObject();
    if (object.contains(QLatin1String("simpleText")))
        return object.value(QLatin1String("simpleText")).toString();
    QString text;
    for (const QJsonValue& run : object.value(QLatin1String("runs")).toArray())
        text += run.toObject().value(QLatin1String("text")).toString();
    return text;
}

ParsedPlayerResponse parse(const QJsonObject& response, const SolverSource& solver, qint64 nowSeconds)
{
    ParsedPlayerResponse out;
    Parser parser { solver, nowSeconds, out };
    // A refused response returns with only error set, before any format or lifetime is read.
    if (parser.readRefusal(response))
        return out;
    parser.readGeneralInfo(response);

    const QJsonObject streaming = response.value(QLatin1String("streamingData")).toObject();
    out.expiresInSeconds = integerOf(streaming.value(QLatin1String("expiresInSeconds")));
    qint64 expiry = 0;
    if (out.expiresInSeconds > 0 && __builtin_add_overflow(nowSeconds, out.expiresInSeconds, &expiry)) {
        // A lifetime past the end of time would wrap into the past and make every link look expired.
        out.problems
            << QStringLiteral("expiresInSeconds %1 out of range, the usual lifetime taken").arg(out.expiresInSeconds);
        out.expiresInSeconds = 0;
    }
    // Missing, zero or negative lifetimes all become kDefaultExpiresInSeconds, so later expiry
    // stamps never use a non-positive lifetime.
    if (out.expiresInSeconds <= 0)
        out.expiresInSeconds = kDefaultExpiresInSeconds;
    if (const std::optional<QString> manifest
        = webAddress(streaming.value(QLatin1String("dashManifestUrl")).toString()))
        out.dashManifestUrl = *manifest;
    // Muxed formats come first, then adaptive ones, and links keep that order.
    for (const char* key : { "formats", "adaptiveFormats" }) {
        for (const QJsonValue& format : streaming.value(QLatin1String(key)).toArray())
            parser.addFormat(format.toObject());
    }
    return out;
}

void completeFromManifest(ParsedPlayerResponse& parsed, const QList<DashRepresentation>& manifest, qint64 nowSeconds)
{
    // The indices stay valid because parse only appends links, and removal happens in
    // dropIncomplete, which runs after this loop.
    for (const qsizetype index : std::as_const(parsed.waitingForManifest)) {
        MediaLink& link = parsed.links[index];
        // Representations are matched by id against the itag as decimal text, e.g. itag 137
        // matches id "137"; the first match wins.
        const auto found = std::find_if(manifest.cbegin(), manifest.cend(),
            [&](const DashRepresentation& stream) { return stream.id == QString::number(link.itag); });
        // An unmatched link keeps its empty url if it had none, and is then removed by
        // dropIncomplete.
        if (found == manifest.cend()) {
            parsed.problems << QStringLiteral("itag %1: not in the manifest").arg(link.itag);
            continue;
        }
        // A link that already had an address keeps it; the manifest then supplies only segments
        // and missing fields.
        if (link.url.isEmpty()) {
            QString url = found->baseUrl;
            if (!UrlQueryText::has(url, QStringLiteral("expire")))
                url = UrlQueryText::withValue(
                    url, QStringLiteral("expire"), QString::number(expiryTime(nowSeconds, parsed.expiresInSeconds)));
            link.url = url;
        }
        link.segments = found->segments;
        if (link.mimeType.isEmpty() && !found->mimeType.isEmpty()) {
            // E.g. mimeType video/mp4 with codecs avc1.640028 gives video/mp4;
            // codecs="avc1.640028".
            link.mimeType = found->codecs.isEmpty()
                ? found->mimeType
                : QStringLiteral("%1; codecs=\"%2\"").arg(found->mimeType, found->codecs);
            link.format = formatOfMimeType(link.mimeType);
        }
        if (link.resolution == 0 && !link.mimeType.startsWith(QLatin1String("audio")))
            link.resolution = shorterSide(found->width, found->height);
        if (link.fps == 0)
            link.fps = found->fps;
    }
    parsed.waitingForManifest.clear();
    dropIncomplete(parsed);
}

void dropIncomplete(ParsedPlayerResponse& parsed)
{
    parsed.waitingForManifest.clear();
    // Only links without an address are removed; an addressed OTF link that never got its segments
    // survives.
    parsed.links.removeIf([](const MediaLink& link) { return link.url.isEmpty(); });
}

} // namespace PlayerResponseParser

} // namespace rw::fetchcore

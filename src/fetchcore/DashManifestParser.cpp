/*
 * Turns a DASH manifest into a list of streams, each segment address resolved to an absolute http
 * or https URL. readTree first builds a bounded element tree. parse then walks MPD, Period,
 * AdaptationSet and Representation, copying a Context at each level so that BaseURL, attributes,
 * SegmentTemplate and SegmentList pile up from outer to inner. readRepresentation expands each
 * stream from a list or a template. One Expansion shared by the whole walk charges every resolved
 * address and is marked refused on an overrun or a 64-bit overflow, which makes parse return
 * nothing. Segment caps only drop single streams.
 */
#include "fetchcore/DashManifestParser.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cmath>
#include <memory>
#include <vector>

namespace rw::fetchcore::DashManifestParser {

namespace {

// Counts start tags over the whole document; one past this abandons the tree.
constexpr int kMaximumElements = 500000;
// A manifest is a few levels deep; the tree is freed recursively, so hostile nesting must not reach the stack.
constexpr int kMaximumDepth = 32;

struct Node
{
    QString name;
    QXmlStreamAttributes attributes;
    QString text;
    std::vector<std::unique_ptr<Node>> children;

    // A missing attribute reads as an empty string, so callers treat missing and empty alike.
    QString attribute(QLatin1String key) const { return attributes.value(key).toString(); }
    // Returns the first child with that name; later ones are never consulted.
    const Node* child(QLatin1String childName) const
    {
        for (const auto& node : children) {
            if (node->name == childName)
                return node.get();
        }
        return nullptr;
    }
};

std::unique_ptr<Node> readTree(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    std::unique_ptr<Node> root;
    // Elements not yet closed, innermost last. The pointers are owned through root's tree.
    std::vector<Node*> open;
    int elements = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (++elements > kMaximumElements)
                return nullptr;
            // With 32 elements already open, a 33rd start tag returns nothing.
            if (open.size() >= kMaximumDepth)
                return nullptr;
            auto node = std::make_unique<Node>();
            node->name = reader.name().toString();
            node->attributes = reader.attributes();
            Node* raw = node.get();
            if (open.empty()) {
                // A second top-level element is refused.
                if (root)
                    return nullptr;
                root = std::move(node);
            } else {
                open.back()->children.push_back(std::move(node));
            }
            open.push_back(raw);
        } else if (token == QXmlStreamReader::EndElement) {
            if (!open.empty())
                open.pop_back();
        } else if (token == QXmlStreamReader::Characters && !open.empty()) {
            // Text is appended, so character data split into pieces, or broken up by child
            // elements, ends up joined.
            open.back()->text += reader.text();
        }
    }
    // Malformed XML returns nothing, even when part of a tree was built.
    if (reader.hasError())
        return nullptr;
    return root;
}

// How far a manifest may still expand, and whether it has been refused as a whole: past the budget of
// address characters, or on a number whose arithmetic would leave the range of 64-bit integers.
struct Expansion
{
    qsizetype charactersLeft = kMaximumAddressCharacters;
    bool refused = false;

    bool spend(qsizetype characters)
    {
        // Once refused, the state stays refused: every later spend, sum or product returns false.
        charactersLeft -= characters;
        if (charactersLeft < 0)
            refused = true;
        return !refused;
    }
    bool sum(qint64 a, qint64 b, qint64& out)
    {
        if (__builtin_add_overflow(a, b, &out))
            refused = true;
        return !refused;
    }
    bool product(qint64 a, qint64 b, qint64& out)
    {
        if (__builtin_mul_overflow(a, b, &out))
            refused = true;
        return !refused;
    }
};

// A count of segments worked out in floating point, limited before it becomes an integer.
qint64 boundedCount(double count, qint64 limit)
{
    // The negated test also rejects NaN. For example, endTime 10, time 12 and duration 2 give
    // ceil(-1) = -1, so 0 segments.
    if (!(count > 0))
        return 0;
    // The comparison is made in double before converting, because converting an out-of-range
    // double to qint64 is undefined.
    return count >= double(limit) ? limit : qint64(count);
}

// What an element hands down to the elements inside it.
struct Context
{
    QUrl base;
    QString mimeType;
    QString codecs;
    QString width;
    QString height;
    QString frameRate;
    std::vector<const Node*> templates; // outermost first
    std::vector<const Node*> lists;
    double duration = 0; // of the period, in seconds
};

void inherit(Context& context, const Node& node)
{
    if (const Node* base = node.child(QLatin1String("BaseURL")))
        context.base = context.base.resolved(QUrl(base->text.trimmed()));
    for (const auto& [key, field] : { std::pair { "mimeType", &Context::mimeType }, { "codecs", &Context::codecs },
             { "width", &Context::width }, { "height", &Context::height }, { "frameRate", &Context::frameRate } }) {
        const QString value = node.attribute(QLatin1String(key));
        // An empty or missing attribute keeps the value inherited from outside.
        if (!value.isEmpty())
            context.*field = value;
    }
    if (const Node* segmentTemplate = node.child(QLatin1String("SegmentTemplate")))
        context.templates.push_back(segmentTemplate);
    if (const Node* list = node.child(QLatin1String("SegmentList")))
        context.lists.push_back(list);
}

// The innermost value of an attribute or child along the nested templates.
QString templateAttribute(const Context& context, QLatin1String key)
{
    // Walks from the innermost template outward, so an inner value overrides an outer one.
    for (auto it = context.templates.rbegin(); it != context.templates.rend(); ++it) {
        const QString value = (*it)->attribute(key);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

const Node* templateTimeline(const Context& context)
{
    for (auto it = context.templates.rbegin(); it != context.templates.rend(); ++it) {
        if (const Node* timeline = (*it)->child(QLatin1String("SegmentTimeline")))
            return timeline;
    }
    return nullptr;
}

QString fillTemplate(
    const QString& pattern, const QString& representationId, const QString& bandwidth, qint64 number, qint64 time)
{
    static const QRegularExpression identifier(
        QStringLiteral("\\$(RepresentationID|Number|Bandwidth|Time|)(%0(\\d+)d)?\\$"));
    QString out;
    qsizetype last = 0;
    for (auto it = identifier.globalMatch(pattern); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(pattern).mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
        const QString name = match.captured(1);
        // The width is clamped to 0..20. For example, $Number%05d$ with number 42 gives "00042".
        const int width = match.captured(3).isEmpty() ? 0 : qBound(0, match.captured(3).toInt(), 20);
        auto padded = [width](qint64 value) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); };
        if (name.isEmpty())
            out += QLatin1Char('$');
        else if (name == QLatin1String("RepresentationID"))
            out += representationId;
        else if (name == QLatin1String("Bandwidth"))
            out += bandwidth;
        else if (name == QLatin1String("Number"))
            out += padded(number);
        else
            out += padded(time);
    }
    // Copies the text after the last identifier; a lone "$" that matches nothing is copied as it
    // is.
    out += QStringView(pattern).mid(last);
    return out;
}

// The relative addresses of a stream. The text generated here is bounded by what the resolved addresses may
// still take (a copy of the expansion); only those are charged for real.
QStringList segmentsFromTemplate(
    const Context& context, const Node& representation, qsizetype limit, Expansion& expansion)
{
    const QString id = representation.attribute(QLatin1String("id"));
    const QString bandwidth = representation.attribute(QLatin1String("bandwidth"));
    const QString media = templateAttribute(context, QLatin1String("media"));
    const QString initialization = templateAttribute(context, QLatin1String("initialization"));
    bool ok = false;
    qint64 number = templateAttribute(context, QLatin1String("startNumber")).toLongLong(&ok);
    // startNumber defaults to 1 when it is absent or not a number; timescale defaults to 1 also
    // when it is zero or negative.
    if (!ok)
        number = 1;
    qint64 timescale = templateAttribute(context, QLatin1String("timescale")).toLongLong(&ok);
    if (!ok || timescale <= 0)
        timescale = 1;

    QStringList segments;
    // The template's text is checked against a copy of the remaining budget and is not deducted;
    // readRepresentation charges the resolved addresses. Running out of the copy still refuses the
    // real expansion.
    Expansion generated = expansion;
    const auto add = [&](const QString& address) {
        if (generated.spend(address.size()))
            segments << address;
        else
            expansion.refused = true;
        return !expansion.refused;
    };
    if (!initialization.isEmpty())
        add(fillTemplate(initialization, id, bandwidth, number, 0));
    if (media.isEmpty())
        return segments;

    // The period's end in timescale units: 60 s at timescale 90000 gives 5,400,000.
    const double endTime = context.duration * double(timescale);
    if (const Node* timeline = templateTimeline(context)) {
        qint64 time = 0;
        for (const auto& entry : timeline->children) {
            if (entry->name != QLatin1String("S"))
                continue;
            const QString start = entry->attribute(QLatin1String("t"));
            if (!start.isEmpty())
                time = start.toLongLong();
            const qint64 duration = entry->attribute(QLatin1String("d")).toLongLong();
            // A zero, missing or negative "d" ends the timeline.
            if (duration <= 0)
                break;
            const qint64 repeat = entry->attribute(QLatin1String("r")).toLongLong();
            // r = -1 repeats up to the end of the period.
            const qint64 count = repeat >= 0
                ? std::min<qint64>(repeat, limit) + 1
                : boundedCount(std::ceil((endTime - double(time)) / double(duration)), limit);
            for (qint64 i = 0; i < count && segments.size() < limit; ++i) {
                // Each segment advances the number by 1 and the time by d; an overflow refuses the
                // manifest and returns an empty list.
                if (!add(fillTemplate(media, id, bandwidth, number, time)) || !expansion.sum(number, 1, number)
                    || !expansion.sum(time, duration, time))
                    return {};
            }
        }
        return segments;
    }
    // Without a timeline, segments have a fixed duration: endTime 100 and duration 30 give
    // ceil(3.33) = 4 segments, at times 0, 30, 60 and 90, numbered from startNumber upward.
    const qint64 duration = templateAttribute(context, QLatin1String("duration")).toLongLong();
    // When the period length is unknown, only the initialization address is returned.
    if (duration <= 0 || !(endTime > 0))
        return segments;
    const qint64 count = boundedCount(std::ceil(endTime / double(duration)), limit);
    for (qint64 i = 0; i < count; ++i) {
        qint64 segmentNumber = 0;
        qint64 time = 0;
        if (!expansion.sum(number, i, segmentNumber) || !expansion.product(i, duration, time)
            || !add(fillTemplate(media, id, bandwidth, segmentNumber, time)))
            return {};
    }
    return segments;
}

QStringList segmentsFromList(const Context& context, qsizetype limit, Expansion& expansion)
{
    Expansion generated = expansion;
    QStringList segments;
    const Node* withUrls = nullptr;
    const Node* initialization = nullptr;
    // Searches innermost first; the SegmentURL entries and the Initialization may come from
    // different levels.
    for (auto it = context.lists.rbegin(); it != context.lists.rend(); ++it) {
        if (!withUrls && (*it)->child(QLatin1String("SegmentURL")))
            withUrls = *it;
        if (!initialization)
            initialization = (*it)->child(QLatin1String("Initialization"));
    }
    if (initialization) {
        const QString source = initialization->attribute(QLatin1String("sourceURL"));
        if (!source.isEmpty()) {
            if (!generated.spend(source.size())) {
                expansion.refused = true;
                return {};
            }
            segments << source;
        }
    }
    if (withUrls) {
        for (const auto& entry : withUrls->children) {
            // SegmentURL entries beyond the limit are skipped without error.
            if (entry->name == QLatin1String("SegmentURL") && segments.size() < limit) {
                const QString media = entry->attribute(QLatin1String("media"));
                if (!generated.spend(media.size())) {
                    expansion.refused = true;
                    return {};
                }
                segments << media;
            }
        }
    }
    return segments;
}

bool isWeb(const QUrl& url)
{
    // Requires an http or https scheme and a host.
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        && !url.host().isEmpty();
}

// limit: the most segments this stream may list, beside its initialization segment.
// "30000/1001" is a frame rate too. A rate no picture has (negative, not finite, absurdly high) is unknown.
qint64 framesPerSecond(const QString& rate)
{
    constexpr double kHighestRate = 1000.0;
    const qsizetype slash = rate.indexOf(QLatin1Char('/'));
    double value = 0;
    if (slash < 0) {
        value = rate.toDouble();
    } else {
        const double denominator = rate.mid(slash + 1).toDouble();
        // "30000/1001" gives 29.97, which rounds to 30. A zero or negative denominator gives 0.
        value = denominator > 0 ? rate.left(slash).toDouble() / denominator : 0;
    }
    return std::isfinite(value) && value > 0 && value <= kHighestRate ? qRound64(value) : 0;
}

// A picture dimension; anything negative is unknown.
qint64 dimension(const QString& text)
{
    // Text that is not a number also reads as 0 here.
    return std::max<qint64>(text.toLongLong(), 0);
}

// limit: the most segments this stream may list, beside its initialization segment.
std::optional<DashRepresentation> readRepresentation(
    Context context, const Node& node, qsizetype limit, Expansion& expansion)
{
    // context is a copy, so the Representation's own BaseURL and attributes apply to it alone.
    inherit(context, node);
    DashRepresentation representation;
    representation.id = node.attribute(QLatin1String("id"));
    representation.mimeType = context.mimeType;
    representation.codecs = context.codecs;
    representation.width = dimension(context.width);
    representation.height = dimension(context.height);
    representation.fps = framesPerSecond(context.frameRate);
    // A stream without an http or https base is dropped, but the manifest is not refused.
    if (!isWeb(context.base))
        return std::nullopt;
    representation.baseUrl = context.base.toString(QUrl::FullyEncoded);

    // When a SegmentList exists at any level, it wins over every template.
    const QStringList relative = !context.lists.empty()
        ? segmentsFromList(context, limit, expansion)
        : (!context.templates.empty() ? segmentsFromTemplate(context, node, limit, expansion) : QStringList());
    if (expansion.refused)
        return std::nullopt;
    for (const QString& address : relative) {
        const QUrl resolved = context.base.resolved(QUrl(address));
        // An empty address, or one that does not resolve to http or https, drops the whole stream.
        if (address.isEmpty() || !isWeb(resolved))
            return std::nullopt; // a stream with a hole or a foreign scheme cannot be played back
        representation.segments << resolved.toString(QUrl::FullyEncoded);
        // This is the real charge. An overrun marks the expansion refused, and parse then returns
        // nothing.
        if (!expansion.spend(representation.segments.last().size()))
            return std::nullopt;
    }
    return representation;
}

} // namespace

std::optional<double> parseDuration(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^P(?:(\\d+(?:\\.\\d+)?)D)?(?:T(?:(\\d+(?:\\.\\d+)?)H)?(?:(\\d+(?:\\.\\d+)?)M)?(?:(\\d+(?:\\.\\d+)?)S)?)?$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    // The size test rejects a bare "P", which the pattern matches with every group empty.
    if (!match.hasMatch() || text.trimmed().size() <= 1)
        return std::nullopt;
    // For example, "P1DT2H" gives 86400 + 7200 = 93600 seconds.
    const double seconds = match.captured(1).toDouble() * 86400 + match.captured(2).toDouble() * 3600
        + match.captured(3).toDouble() * 60 + match.captured(4).toDouble();
    if (!std::isfinite(seconds))
        return std::nullopt;
    return seconds;
}

std::optional<QList<DashRepresentation>> parse(const QByteArray& xml, const QUrl& manifestUrl)
{
    const std::unique_ptr<Node> root = readTree(xml);
    if (!root || root->name != QLatin1String("MPD"))
        return std::nullopt;
    Context top;
    top.base = manifestUrl;
    inherit(top, *root);
    // Used as the duration of any period that has none of its own; it is 0 when absent.
    const double presentation = parseDuration(root->attribute(QLatin1String("mediaPresentationDuration"))).value_or(0);

    QList<DashRepresentation> representations;
    qsizetype totalSegments = 0;
    qsizetype periods = 0;
    Expansion expansion;
    for (const auto& period : root->children) {
        if (period->name != QLatin1String("Period"))
            continue;
        // More than kMaximumPeriods Period elements refuse the whole manifest.
        if (++periods > kMaximumPeriods)
            return std::nullopt;
        Context periodContext = top;
        inherit(periodContext, *period);
        periodContext.duration = parseDuration(period->attribute(QLatin1String("duration"))).value_or(presentation);
        for (const auto& set : period->children) {
            if (set->name != QLatin1String("AdaptationSet"))
                continue;
            Context setContext = periodContext;
            inherit(setContext, *set);
            for (const auto& node : set->children) {
                if (node->name != QLatin1String("Representation"))
                    continue;
                // Streams share their set's segment list or template: each may expand to the per-stream cap,
                // so the whole manifest answers to one budget.
                const qsizetype remaining = kMaximumTotalSegments - totalSegments;
                std::optional<DashRepresentation> representation
                    = readRepresentation(setContext, *node, std::min(kMaximumSegments, remaining), expansion);
                if (expansion.refused)
                    return std::nullopt;
                // A stream that would cross the total cap is left out, and parsing goes on with
                // the next one.
                if (!representation || representation->segments.size() > remaining)
                    continue;
                totalSegments += representation->segments.size();
                representations << std::move(*representation);
            }
        }
    }
    return representations;
}

} // namespace rw::fetchcore::DashManifestParser

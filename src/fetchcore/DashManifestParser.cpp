#include "fetchcore/DashManifestParser.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cmath>
#include <memory>
#include <vector>

namespace rw::fetchcore::DashManifestParser {

namespace {

constexpr int kMaximumElements = 500000;
// A manifest is a few levels deep; the tree is freed recursively, so hostile nesting must not reach the stack.
constexpr int kMaximumDepth = 32;

struct Node
{
    QString name;
    QXmlStreamAttributes attributes;
    QString text;
    std::vector<std::unique_ptr<Node>> children;

    QString attribute(QLatin1String key) const { return attributes.value(key).toString(); }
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
    std::vector<Node*> open;
    int elements = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (++elements > kMaximumElements)
                return nullptr;
            if (open.size() >= kMaximumDepth)
                return nullptr;
            auto node = std::make_unique<Node>();
            node->name = reader.name().toString();
            node->attributes = reader.attributes();
            Node* raw = node.get();
            if (open.empty()) {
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
            open.back()->text += reader.text();
        }
    }
    if (reader.hasError())
        return nullptr;
    return root;
}

// What an element hands down to the elements inside it.
struct Context
{
    QUrl base;
    QString mimeType;
    QString codecs;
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
             { "height", &Context::height }, { "frameRate", &Context::frameRate } }) {
        const QString value = node.attribute(QLatin1String(key));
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
    out += QStringView(pattern).mid(last);
    return out;
}

QStringList segmentsFromTemplate(const Context& context, const Node& representation, qsizetype limit)
{
    const QString id = representation.attribute(QLatin1String("id"));
    const QString bandwidth = representation.attribute(QLatin1String("bandwidth"));
    const QString media = templateAttribute(context, QLatin1String("media"));
    const QString initialization = templateAttribute(context, QLatin1String("initialization"));
    bool ok = false;
    qint64 number = templateAttribute(context, QLatin1String("startNumber")).toLongLong(&ok);
    if (!ok)
        number = 1;
    qint64 timescale = templateAttribute(context, QLatin1String("timescale")).toLongLong(&ok);
    if (!ok || timescale <= 0)
        timescale = 1;

    QStringList segments;
    if (!initialization.isEmpty())
        segments << fillTemplate(initialization, id, bandwidth, number, 0);
    if (media.isEmpty())
        return segments;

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
            if (duration <= 0)
                break;
            const qint64 repeat = entry->attribute(QLatin1String("r")).toLongLong();
            // r = -1 repeats up to the end of the period.
            const qint64 count = repeat >= 0
                ? repeat + 1
                : (endTime > double(time) ? qint64(std::ceil((endTime - double(time)) / double(duration))) : 0);
            for (qint64 i = 0; i < count && segments.size() < limit; ++i) {
                segments << fillTemplate(media, id, bandwidth, number++, time);
                time += duration;
            }
        }
        return segments;
    }
    const qint64 duration = templateAttribute(context, QLatin1String("duration")).toLongLong();
    if (duration <= 0 || endTime <= 0)
        return segments;
    const qint64 count = std::min<qint64>(qint64(std::ceil(endTime / double(duration))), limit);
    for (qint64 i = 0; i < count; ++i)
        segments << fillTemplate(media, id, bandwidth, number + i, i * duration);
    return segments;
}

QStringList segmentsFromList(const Context& context, qsizetype limit)
{
    QStringList segments;
    const Node* withUrls = nullptr;
    const Node* initialization = nullptr;
    for (auto it = context.lists.rbegin(); it != context.lists.rend(); ++it) {
        if (!withUrls && (*it)->child(QLatin1String("SegmentURL")))
            withUrls = *it;
        if (!initialization)
            initialization = (*it)->child(QLatin1String("Initialization"));
    }
    if (initialization) {
        const QString source = initialization->attribute(QLatin1String("sourceURL"));
        if (!source.isEmpty())
            segments << source;
    }
    if (withUrls) {
        for (const auto& entry : withUrls->children) {
            if (entry->name == QLatin1String("SegmentURL") && segments.size() < limit)
                segments << entry->attribute(QLatin1String("media"));
        }
    }
    return segments;
}

bool isWeb(const QUrl& url)
{
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        && !url.host().isEmpty();
}

// limit: the most segments this stream may list, beside its initialization segment.
std::optional<DashRepresentation> readRepresentation(Context context, const Node& node, qsizetype limit)
{
    inherit(context, node);
    DashRepresentation representation;
    representation.id = node.attribute(QLatin1String("id"));
    representation.mimeType = context.mimeType;
    representation.codecs = context.codecs;
    representation.height = context.height.toLongLong();
    // "30000/1001" is a frame rate too.
    const QString rate = context.frameRate;
    const qsizetype slash = rate.indexOf(QLatin1Char('/'));
    if (slash < 0) {
        representation.fps = qRound64(rate.toDouble());
    } else {
        const double denominator = rate.mid(slash + 1).toDouble();
        representation.fps = denominator > 0 ? qRound64(rate.left(slash).toDouble() / denominator) : 0;
    }
    if (!isWeb(context.base))
        return std::nullopt;
    representation.baseUrl = context.base.toString(QUrl::FullyEncoded);

    const QStringList relative = !context.lists.empty()
        ? segmentsFromList(context, limit)
        : (!context.templates.empty() ? segmentsFromTemplate(context, node, limit) : QStringList());
    for (const QString& address : relative) {
        const QUrl resolved = context.base.resolved(QUrl(address));
        if (address.isEmpty() || !isWeb(resolved))
            return std::nullopt; // a stream with a hole or a foreign scheme cannot be played back
        representation.segments << resolved.toString(QUrl::FullyEncoded);
    }
    return representation;
}

} // namespace

std::optional<double> parseDuration(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^P(?:(\\d+(?:\\.\\d+)?)D)?(?:T(?:(\\d+(?:\\.\\d+)?)H)?(?:(\\d+(?:\\.\\d+)?)M)?(?:(\\d+(?:\\.\\d+)?)S)?)?$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch() || text.trimmed().size() <= 1)
        return std::nullopt;
    return match.captured(1).toDouble() * 86400 + match.captured(2).toDouble() * 3600
        + match.captured(3).toDouble() * 60 + match.captured(4).toDouble();
}

std::optional<QList<DashRepresentation>> parse(const QByteArray& xml, const QUrl& manifestUrl)
{
    const std::unique_ptr<Node> root = readTree(xml);
    if (!root || root->name != QLatin1String("MPD"))
        return std::nullopt;
    Context top;
    top.base = manifestUrl;
    inherit(top, *root);
    const double presentation = parseDuration(root->attribute(QLatin1String("mediaPresentationDuration"))).value_or(0);

    QList<DashRepresentation> representations;
    qsizetype totalSegments = 0;
    for (const auto& period : root->children) {
        if (period->name != QLatin1String("Period"))
            continue;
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
                    = readRepresentation(setContext, *node, std::min(kMaximumSegments, remaining));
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

#include "platform/UserDefaults.h"

#include "platform/MainThread.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSaveFile>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include <sys/stat.h>

namespace rw {

namespace {

// Literal views, not QString globals: the store may be used during static initialisation.
constexpr QLatin1String kDataTag("$data");
constexpr QLatin1String kDateTag("$date");
constexpr int kWriteDelayMs = 1000;

// A value still held as the text it was read as; written back as it stands.
struct RawJson
{
    QByteArray text;
};

// Bytes and dates have no JSON type: each is stored as an object holding one string under its tag.
QVariantMap tagged(const QVariant& bytesOrDate)
{
    if (bytesOrDate.typeId() == QMetaType::QByteArray)
        return { { kDataTag, QString::fromLatin1(bytesOrDate.toByteArray().toBase64()) } };
    return { { kDateTag, bytesOrDate.toDateTime().toUTC().toString(Qt::ISODateWithMs) } };
}

// The value a lone tagged string stands for; invalid when key is no tag.
QVariant untagged(const QString& key, const QString& text)
{
    if (key == kDataTag)
        return QByteArray::fromBase64(text.toLatin1());
    if (key == kDateTag)
        return QDateTime::fromString(text, Qt::ISODateWithMs);
    return {};
}

QJsonValue toJson(const QVariant& value);

QJsonObject mapToJson(const QVariantMap& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it) {
        QJsonValue json = toJson(it.value());
        if (!json.isUndefined())
            object.insert(it.key(), json);
    }
    return object;
}

// Booleans, numbers and text as the store keeps them: every integer as qint64 (an unsigned one beyond its range
// as a double, the only type that can hold it), floats as double. Nothing for any other type.
std::optional<QVariant> storedScalar(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return value.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return double(value.toULongLong());
        return value.toLongLong();
    case QMetaType::Float:
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString();
    default:
        return std::nullopt;
    }
}

QJsonValue toJson(const QVariant& value)
{
    if (const std::optional<QVariant> scalar = storedScalar(value))
        return QJsonValue::fromVariant(*scalar);
    switch (value.typeId()) {
    case QMetaType::QByteArray:
    case QMetaType::QDateTime:
        return QJsonObject::fromVariantMap(tagged(value));
    case QMetaType::QUrl:
        return value.toUrl().toString();
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& element : value.toList()) {
            QJsonValue json = toJson(element);
            array.append(json.isUndefined() ? QJsonValue() : json);
        }
        return array;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return mapToJson(value.toMap());
    default:
        if (value.canConvert<QVariantMap>() && value.typeId() != QMetaType::UnknownType)
            return mapToJson(value.toMap());
        if (value.canConvert<QVariantList>() && value.typeId() != QMetaType::UnknownType)
            return toJson(QVariant(value.toList()));
        if (value.canConvert<QString>())
            return value.toString();
        return QJsonValue(QJsonValue::Undefined);
    }
}

QVariant fromJson(const QJsonValue& json)
{
    switch (json.type()) {
    case QJsonValue::Bool:
        return json.toBool();
    case QJsonValue::Double: {
        // The parser keeps whole numbers that fit qint64 as integers; keep them integers here too.
        const QVariant number = json.toVariant();
        if (number.typeId() == QMetaType::LongLong)
            return number.toLongLong();
        return json.toDouble();
    }
    case QJsonValue::String:
        return json.toString();
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue& element : json.toArray())
            list.append(fromJson(element));
        return list;
    }
    case QJsonValue::Object: {
        const QJsonObject object = json.toObject();
        if (object.size() == 1 && object.begin().value().isString()) {
            QVariant decoded = untagged(object.begin().key(), object.begin().value().toString());
            if (decoded.isValid())
                return decoded;
        }
        QVariantMap map;
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), fromJson(it.value()));
        return map;
    }
    default:
        return {};
    }
}

bool isLargeContainer(const QVariant& value)
{
    constexpr qsizetype kCompareLimit = 256;
    if (value.typeId() == QMetaType::QVariantList)
        return value.toList().size() > kCompareLimit;
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap().size() > kCompareLimit;
    return false;
}

// True when normalized(value) gives back the value itself: only the stored scalar types, byte arrays, and
// lists and maps made of them (a lone tagged string excepted). Checking allocates nothing, so a long list
// that is already in stored form is kept as it is instead of being rebuilt record by record.
bool isNormal(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return true;
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        return std::all_of(list.cbegin(), list.cend(), [](const QVariant& element) { return isNormal(element); });
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        if (map.size() == 1 && map.begin().value().typeId() == QMetaType::QString
            && untagged(map.begin().key(), map.begin().value().toString()).isValid())
            return false;
        return std::all_of(map.cbegin(), map.cend(), [](const QVariant& element) { return isNormal(element); });
    }
    default:
        return false;
    }
}

// The same value as fromJson(toJson(value)), without building a JSON tree: every change passes through here,
// and the downloads list can hold thousands of records.
QVariant normalized(const QVariant& value)
{
    if (isNormal(value))
        return value;
    if (std::optional<QVariant> scalar = storedScalar(value))
        return std::move(*scalar);
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return value.toByteArray();
    case QMetaType::QStringList: {
        const QStringList strings = value.toStringList();
        QVariantList list;
        list.reserve(strings.size());
        for (const QString& string : strings)
            list.append(string);
        return list;
    }
    case QMetaType::QVariantList: {
        const QVariantList source = value.toList();
        QVariantList list;
        list.reserve(source.size());
        for (const QVariant& element : source)
            list.append(normalized(element));
        return list;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        const QVariantMap source = value.toMap();
        QVariantMap map;
        for (auto it = source.begin(); it != source.end(); ++it) {
            QVariant element = normalized(it.value());
            if (element.isValid())
                map.insert(it.key(), std::move(element));
        }
        // A lone tagged string reads back as the value it tags.
        if (map.size() == 1 && map.begin().value().typeId() == QMetaType::QString) {
            QVariant decoded = untagged(map.begin().key(), map.begin().value().toString());
            if (decoded.isValid())
                return decoded;
        }
        return map;
    }
    default:
        // Dates, addresses and anything rarer take the long way, which defines the result.
        return fromJson(toJson(value));
    }
}

void appendIndent(QByteArray& out, int indent)
{
    out.append(4 * indent, ' ');
}

void appendJsonString(QByteArray& out, const QString& text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.append('"');
    // Most stored text (keys, addresses, paths) is plain ASCII: copy it straight into the output without a
    // UTF-8 conversion of its own.
    const qsizetype start = out.size();
    out.resize(start + text.size());
    char* dst = out.data() + start;
    qsizetype plain = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u >= 0x80 || u == '"' || u == '\\')
            break;
        *dst++ = char(u);
        ++plain;
    }
    if (plain == text.size()) {
        out.append('"');
        return;
    }
    out.resize(start);
    const QByteArray utf8 = text.toUtf8();
    const char* run = utf8.constBegin();
    const char* const end = utf8.constEnd();
    // Plain stretches are copied whole; only quotes, backslashes and control characters are escaped.
    for (const char* p = run; p != end; ++p) {
        const uchar u = uchar(*p);
        if (u >= 0x20 && u != '"' && u != '\\')
            continue;
        out.append(run, p - run);
        run = p + 1;
        switch (u) {
        case '"':
            out.append("\\\"", 2);
            break;
        case '\\':
            out.append("\\\\", 2);
            break;
        case '\b':
            out.append("\\b", 2);
            break;
        case '\f':
            out.append("\\f", 2);
            break;
        case '\n':
            out.append("\\n", 2);
            break;
        case '\r':
            out.append("\\r", 2);
            break;
        case '\t':
            out.append("\\t", 2);
            break;
        default: {
            const char escaped[] = { '\\', 'u', '0', '0', hex[u >> 4], hex[u & 0xf] };
            out.append(escaped, sizeof escaped);
        }
        }
    }
    out.append(run, end - run);
    out.append('"');
}

void appendJsonValue(QByteArray& out, const QVariant& value, int indent);

void appendJsonObject(QByteArray& out, const QVariantMap& map, int indent)
{
    out.append("{\n");
    bool first = true;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (!it.value().isValid())
            continue;
        if (!first)
            out.append(",\n");
        first = false;
        appendIndent(out, indent + 1);
        appendJsonString(out, it.key());
        out.append(": ");
        appendJsonValue(out, it.value(), indent + 1);
    }
    if (!first)
        out.append('\n');
    appendIndent(out, indent);
    out.append('}');
}

// Writes the indented JSON text that QJsonDocument would write for toJson(value), straight from the value. Only
// the types normalized() produces occur in the store; anything else goes through toJson() first.
void appendJsonValue(QByteArray& out, const QVariant& value, int indent)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        out.append(value.toBool() ? "true" : "false");
        return;
    case QMetaType::LongLong:
        out.append(QByteArray::number(value.toLongLong()));
        return;
    case QMetaType::Double: {
        const double number = value.toDouble();
        if (std::isfinite(number))
            out.append(QByteArray::number(number, 'g', QLocale::FloatingPointShortest));
        else
            out.append("null");
        return;
    }
    case QMetaType::QString:
        appendJsonString(out, value.toString());
        return;
    case QMetaType::QByteArray:
    case QMetaType::QDateTime:
        appendJsonObject(out, tagged(value), indent);
        return;
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        out.append("[\n");
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i > 0)
                out.append(",\n");
            appendIndent(out, indent + 1);
            if (list.at(i).isValid())
                appendJsonValue(out, list.at(i), indent + 1);
            else
                out.append("null");
        }
        if (!list.isEmpty())
            out.append('\n');
        appendIndent(out, indent);
        out.append(']');
        return;
    }
    case QMetaType::QVariantMap:
        appendJsonObject(out, value.toMap(), indent);
        return;
    default: {
        if (value.metaType() == QMetaType::fromType<RawJson>()) {
            out.append(value.value<RawJson>().text);
            return;
        }
        const QVariant simple = normalized(value);
        if (simple.isValid() && simple.typeId() != value.typeId())
            appendJsonValue(out, simple, indent);
        else
            out.append("null");
        return;
    }
    }
}

// Top-level values whose text is at least this long (the downloads list) are kept as text when the file is read
// and parsed on first use, so reading the preferences at launch does not wait for them.
constexpr qsizetype kDeferredValueBytes = 64 * 1024;

using RawValues = QMap<QString, QByteArray>;

// The document's text: the values, and the still-unparsed ones as they were read, all in key order.
QByteArray documentText(const QVariantMap& values, const RawValues& raw = {})
{
    QByteArray out;
    out.reserve(64 * 1024);
    if (raw.isEmpty()) {
        appendJsonObject(out, values, 0);
    } else {
        QVariantMap all = values;
        for (auto it = raw.begin(); it != raw.end(); ++it)
            all.insert(it.key(), QVariant::fromValue(RawJson { it.value() }));
        appendJsonObject(out, all, 0);
    }
    out.append('\n');
    return out;
}

// Where a key or a value starts and ends in the file's text; only brackets and strings are followed, the parser
// checks the rest.
struct Span
{
    qsizetype begin = 0;
    qsizetype end = 0;
};

qsizetype skipSpace(const char* text, qsizetype at, qsizetype size)
{
    while (at < size && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t'))
        ++at;
    return at;
}

// The end of the string opening at `at`, or -1.
qsizetype skipString(const char* text, qsizetype at, qsizetype size)
{
    for (++at; at < size; ++at) {
        if (text[at] == '\\')
            ++at;
        else if (text[at] == '"')
            return at + 1;
    }
    return -1;
}

// The end of the value starting at `at`, or -1 when brackets or strings do not close.
qsizetype skipValue(const char* text, qsizetype at, qsizetype size)
{
    if (at >= size)
        return -1;
    if (text[at] == '"')
        return skipString(text, at, size);
    if (text[at] != '[' && text[at] != '{') {
        while (at < size && text[at] != ',' && text[at] != '}' && text[at] != ']' && text[at] != ' ' && text[at] != '\n'
            && text[at] != '\r' && text[at] != '\t')
            ++at;
        return at;
    }
    int depth = 0;
    for (; at < size; ++at) {
        const char c = text[at];
        if (c == '"') {
            at = skipString(text, at, size);
            if (at < 0)
                return -1;
            --at;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (--depth == 0)
                return at + 1;
        }
    }
    return -1;
}

// The members of a top-level object as (key, value) spans, or nothing when the text is not one.
std::optional<QList<std::pair<Span, Span>>> topLevelMembers(const QByteArray& content)
{
    const char* text = content.constData();
    const qsizetype size = content.size();
    QList<std::pair<Span, Span>> members;
    qsizetype at = skipSpace(text, 0, size);
    if (at >= size || text[at] != '{')
        return std::nullopt;
    at = skipSpace(text, at + 1, size);
    if (at < size && text[at] == '}')
        return skipSpace(text, at + 1, size) == size ? std::optional(members) : std::nullopt;
    for (;;) {
        if (at >= size || text[at] != '"')
            return std::nullopt;
        const Span key { at, skipString(text, at, size) };
        if (key.end < 0)
            return std::nullopt;
        at = skipSpace(text, key.end, size);
        if (at >= size || text[at] != ':')
            return std::nullopt;
        at = skipSpace(text, at + 1, size);
        const Span value { at, skipValue(text, at, size) };
        if (value.end < 0 || value.end == value.begin)
            return std::nullopt;
        members.append({ key, value });
        at = skipSpace(text, value.end, size);
        if (at < size && text[at] == ',') {
            at = skipSpace(text, at + 1, size);
            continue;
        }
        if (at < size && text[at] == '}')
            return skipSpace(text, at + 1, size) == size ? std::optional(members) : std::nullopt;
        return std::nullopt;
    }
}

// The next line that starts a member (four spaces and a quote) at or after from, as the position of its line
// break; -1 when there is none before end. Line breaks are found with memchr, which runs far ahead of a
// byte-by-byte search in text that is mostly indentation.
qsizetype nextMemberLine(const char* text, qsizetype from, qsizetype end)
{
    while (from < end) {
        const void* found = std::memchr(text + from, '\n', size_t(end - from));
        if (!found)
            return -1;
        const qsizetype at = static_cast<const char*>(found) - text;
        if (at + 5 < end && std::memcmp(text + at + 1, "    \"", 5) == 0)
            return at;
        from = at + 1;
    }
    return -1;
}

// The members of a top-level object as this store writes it: each at the start of a line indented by four
// spaces, where nothing nested ever starts (raw line breaks cannot occur inside JSON strings). Found with a
// search for line starts rather than a walk through every bracket, so a long file is split in a fraction of
// the time; a split that is wrong for a file written by hand shows up as a member that does not parse.
std::optional<QList<std::pair<Span, Span>>> indentedMembers(const QByteArray& content)
{
    const char* text = content.constData();
    const qsizetype size = content.size();
    if (!content.startsWith("{\n"))
        return std::nullopt;
    qsizetype close = size;
    while (close > 0 && (text[close - 1] == '\n' || text[close - 1] == ' ' || text[close - 1] == '\r'))
        --close;
    if (close == 0 || text[--close] != '}')
        return std::nullopt;
    QList<std::pair<Span, Span>> members;
    qsizetype start = nextMemberLine(text, 1, close);
    if (start != 1 && !(start < 0 && close == skipSpace(text, 1, size)))
        return std::nullopt;
    while (start >= 0) {
        const qsizetype keyBegin = start + 5;
        const qsizetype keyEnd = skipString(text, keyBegin, size);
        if (keyEnd < 0 || keyEnd + 2 > size || text[keyEnd] != ':' || text[keyEnd + 1] != ' ')
            return std::nullopt;
        const qsizetype next = nextMemberLine(text, keyEnd, close);
        qsizetype valueEnd = next >= 0 ? next : close;
        while (valueEnd > keyEnd && (text[valueEnd - 1] == '\n' || text[valueEnd - 1] == ' '))
            --valueEnd;
        if (next >= 0) {
            if (text[valueEnd - 1] != ',')
                return std::nullopt;
            --valueEnd;
        }
        const Span value { keyEnd + 2, valueEnd };
        if (value.end <= value.begin)
            return std::nullopt;
        members.append({ Span { keyBegin, keyEnd }, value });
        start = next;
    }
    return members;
}

// A deferred value's text parsed into the store's form; nothing when it is no valid JSON list or object.
std::optional<QVariant> parseDeferred(const QByteArray& raw, QString* problem)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(raw, &error);
    if (error.error != QJsonParseError::NoError) {
        *problem = error.errorString();
        return std::nullopt;
    }
    if (document.isArray())
        return fromJson(document.array());
    return fromJson(document.object());
}

} // namespace

// The state lives apart from the UserDefaults object so that a delayed write scheduled on the main thread
// can tell, through a weak reference, that the store is gone.
struct UserDefaults::Impl
{
    struct Store : std::enable_shared_from_this<Store>
    {
        QString path;
        mutable std::mutex mutex;
        QVariantMap values;
        // Long values read from the file and not yet parsed (see kDeferredValueBytes): a key is in values or
        // here, never both. They are parsed outside the lock by the first reader; other readers wait.
        RawValues deferred;
        QByteArray source; // the text of the file the deferred values point into, while there are any
        QSet<QString> parsing;
        std::condition_variable parsed;
        QVariantMap registered;
        bool dirty = false;
        bool writeScheduled = false;
        // False when an existing file could not be read or moved aside: writing would destroy it.
        bool writable = true;
        // Every change makes a new version; the file holds the newest version written. Scheduled writes run
        // on a worker from a copy of the values, so an older copy finishing late never replaces a newer file.
        quint64 version = 0;
        std::mutex fileMutex; // taken after mutex, or alone; guards the file and writtenVersion
        quint64 writtenVersion = 0;
        quint64 dispatchedVersion = 0; // the newest version handed to a worker
        bool writerRunning = false; // a worker writes, and takes up changes made meanwhile when it is done
        std::condition_variable writerIdle;
        std::function<void()> beforeBackgroundWrite; // tests hold a worker's write here

        void load();
        bool loadDeferring(const QByteArray& content);
        bool loadDeferring(const QByteArray& content, const QList<std::pair<Span, Span>>& members);
        // The value of key from a full parse of the file's text, for a long value that did not parse alone.
        static std::optional<QVariant> valueFromWholeText(const QByteArray& text, const QString& key);
        // Once no value points into the file's text, it is let go.
        void releaseSourceIfUnused()
        {
            if (deferred.isEmpty())
                source.clear();
        }
        void resolveLocked(std::unique_lock<std::mutex>& lock, const QString& key);
        bool writeLocked();
        bool writeVersion(const QVariantMap& snapshot, const RawValues& raw, quint64 snapshotVersion);
        void writeInBackground();
        void runBackgroundWrites();
    };
    std::shared_ptr<Store> store = std::make_shared<Store>();

    void scheduleWrite();
};

void UserDefaults::Impl::Store::load()
{
    QFile file(path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("UserDefaults: cannot read %s (%s); changes will not be saved", qPrintable(path),
            qPrintable(file.errorString()));
        writable = false;
        return;
    }
    const QByteArray content = file.readAll();
    file.close();
    if (content.size() >= kDeferredValueBytes && loadDeferring(content))
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        values = fromJson(document.object()).toMap();
        return;
    }

    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".corrupt-") + stamp;
    for (int n = 1; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    if (QFile::rename(path, aside)) {
        qWarning("UserDefaults: %s could not be read (%s); it was moved to %s and defaults are used", qPrintable(path),
            document.isNull() ? qPrintable(error.errorString()) : "not an object", qPrintable(aside));
    } else {
        qWarning("UserDefaults: %s could not be read and could not be moved aside; changes will not be saved",
            qPrintable(path));
        writable = false;
    }
}

// Reads a long file without parsing its long values: their text is kept, and parsed when first read. False when
// the text is not a well-formed object, for the full parse to report.
bool UserDefaults::Impl::Store::loadDeferring(const QByteArray& content)
{
    if (const auto members = indentedMembers(content); members && loadDeferring(content, *members))
        return true;
    const auto members = topLevelMembers(content);
    return members && loadDeferring(content, *members);
}

bool UserDefaults::Impl::Store::loadDeferring(const QByteArray& content, const QList<std::pair<Span, Span>>& members)
{
    QByteArray shortMembers("{");
    QByteArray longKeys("[");
    QList<QByteArray> longTexts;
    for (const auto& [key, value] : members) {
        const char opening = content.at(value.begin);
        if (value.end - value.begin >= kDeferredValueBytes && (opening == '[' || opening == '{')) {
            if (longKeys.size() > 1)
                longKeys.append(',');
            longKeys.append(content.constData() + key.begin, key.end - key.begin);
            // Views into the file's text, which the store keeps: nothing long is copied.
            longTexts.append(QByteArray::fromRawData(content.constData() + value.begin, value.end - value.begin));
            continue;
        }
        if (shortMembers.size() > 1)
            shortMembers.append(',');
        shortMembers.append(content.constData() + key.begin, value.end - key.begin);
    }
    shortMembers.append('}');
    longKeys.append(']');
    QJsonParseError error;
    const QJsonDocument shortDocument = QJsonDocument::fromJson(shortMembers, &error);
    const QJsonDocument keyDocument = QJsonDocument::fromJson(longKeys, &error);
    if (!shortDocument.isObject() || !keyDocument.isArray() || keyDocument.array().size() != longTexts.size())
        return false;
    values = fromJson(shortDocument.object()).toMap();
    source = content;
    const QJsonArray keys = keyDocument.array();
    for (qsizetype i = 0; i < keys.size(); ++i) {
        values.remove(keys.at(i).toString());
        deferred.insert(keys.at(i).toString(), longTexts.at(i));
    }
    return true;
}

std::optional<QVariant> UserDefaults::Impl::Store::valueFromWholeText(const QByteArray& text, const QString& key)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject() || !document.object().contains(key))
        return std::nullopt;
    return fromJson(document.object().value(key));
}

void UserDefaults::Impl::Store::resolveLocked(std::unique_lock<std::mutex>& lock, const QString& key)
{
    for (;;) {
        const auto it = deferred.constFind(key);
        if (it == deferred.constEnd())
            return;
        if (parsing.contains(key)) {
            parsed.wait(lock);
            continue;
        }
        parsing.insert(key);
        // The text the value points into stays alive with this copy, whatever happens to the store meanwhile.
        const QByteArray wholeText = source;
        const QByteArray raw = it.value();
        lock.unlock();
        QString problem;
        std::optional<QVariant> value = parseDeferred(raw, &problem);
        // A file formatted by hand may have been split in the wrong place: the whole text decides.
        if (!value)
            value = valueFromWholeText(wholeText, key);
        lock.lock();
        parsing.remove(key);
        // A value set or removed meanwhile wins over the one read from the file.
        if (deferred.remove(key) > 0) {
            if (value) {
                values.insert(key, std::move(*value));
            } else {
                // The rest of the file was good: it stays, and a copy keeps the bad value for the user.
                const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
                const QString copy = path + QStringLiteral(".corrupt-") + stamp;
                QFile::copy(path, copy);
                qWarning("UserDefaults: the value of %s in %s could not be read (%s); it is left out, and the file "
                         "was copied to %s",
                    qPrintable(key), qPrintable(path), qPrintable(problem), qPrintable(copy));
                dirty = true;
                ++version;
            }
        }
        releaseSourceIfUnused();
        parsed.notify_all();
        return;
    }
}

bool UserDefaults::Impl::Store::writeLocked()
{
    // A write handed to a worker may not have run yet: the values are written here, and it finds them newer.
    const bool backgroundPending = [&] {
        std::lock_guard fileLock(fileMutex);
        return dispatchedVersion > writtenVersion;
    }();
    if (!dirty && !backgroundPending)
        return true;
    if (!writable)
        return false;
    if (!writeVersion(values, deferred, version))
        return false;
    dirty = false;
    return true;
}

// A scheduled write: the values are copied under the lock (the copy shares their data) and turned into the
// file's text on a worker, so a long downloads list never holds the window while it is written. One worker at
// a time writes; when it is done it starts again from the newest values, so a burst of changes costs at most
// one more write and the file never goes back to an older version.
void UserDefaults::Impl::Store::writeInBackground()
{
    if (!dirty || !writable || writerRunning)
        return;
    writerRunning = true;
    std::weak_ptr<Store> weak = shared_from_this();
    dispatchToBackground([weak] {
        if (const auto alive = weak.lock())
            alive->runBackgroundWrites();
    });
}

void UserDefaults::Impl::Store::runBackgroundWrites()
{
    for (;;) {
        QVariantMap snapshot;
        RawValues raw;
        QByteArray wholeText; // keeps the text that raw points into
        quint64 snapshotVersion = 0;
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex);
            if (!dirty || !writable) {
                writerRunning = false;
                writerIdle.notify_all();
                return;
            }
            snapshot = values;
            raw = deferred;
            wholeText = source;
            snapshotVersion = version;
            dirty = false;
            hook = beforeBackgroundWrite;
            std::lock_guard fileLock(fileMutex);
            dispatchedVersion = std::max(dispatchedVersion, snapshotVersion);
        }
        if (hook)
            hook();
        if (writeVersion(snapshot, raw, snapshotVersion))
            continue;
        // Failed: the next write or synchronize() tries again.
        std::lock_guard lock(mutex);
        if (version == snapshotVersion)
            dirty = true;
        writerRunning = false;
        writerIdle.notify_all();
        return;
    }
}

bool UserDefaults::Impl::Store::writeVersion(const QVariantMap& snapshot, const RawValues& raw, quint64 snapshotVersion)
{
    std::lock_guard fileLock(fileMutex);
    if (snapshotVersion != 0 && snapshotVersion <= writtenVersion)
        return true;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir(folder).exists()) {
        if (!QDir().mkpath(folder)) {
            qWarning("UserDefaults: cannot create %s", qPrintable(folder));
            return false;
        }
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning("UserDefaults: cannot write %s (%s)", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    // The file may hold the site's session data: user-only from the first byte.
    ::fchmod(file.handle(), 0600);
    file.write(documentText(snapshot, raw));
    if (!file.commit()) {
        qWarning("UserDefaults: cannot write %s (%s)", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    writtenVersion = std::max(writtenVersion, snapshotVersion);
    return true;
}

void UserDefaults::Impl::scheduleWrite()
{
    {
        std::lock_guard lock(store->mutex);
        store->dirty = true;
        ++store->version;
        // Without an application nothing can wait for a timer; synchronize() and the destructor write.
        if (store->writeScheduled || !QCoreApplication::instance())
            return;
        store->writeScheduled = true;
    }
    std::weak_ptr<Store> weak = store;
    auto startTimer = [weak] {
        QTimer::singleShot(kWriteDelayMs, QCoreApplication::instance(), [weak] {
            if (auto alive = weak.lock()) {
                std::lock_guard lock(alive->mutex);
                alive->writeScheduled = false;
                alive->writeInBackground();
            }
        });
    };
    if (isMainThread())
        startTimer();
    else
        dispatchToMain(startTimer);
}

UserDefaults& UserDefaults::standard()
{
    static UserDefaults defaults(Paths::defaultsFile());
    return defaults;
}

UserDefaults::UserDefaults(const QString& path)
    : d(std::make_unique<Impl>())
{
    d->store->path = path;
    d->store->load();
}

UserDefaults::~UserDefaults()
{
    synchronize();
}

QString UserDefaults::path() const
{
    return d->store->path;
}

void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    std::lock_guard lock(d->store->mutex);
    d->store->registered.insert(defaults);
}

QVariant UserDefaults::value(const QString& key) const
{
    std::unique_lock lock(d->store->mutex);
    d->store->resolveLocked(lock, key);
    auto it = d->store->values.constFind(key);
    if (it != d->store->values.constEnd())
        return it.value();
    return d->store->registered.value(key);
}

bool UserDefaults::contains(const QString& key) const
{
    std::lock_guard lock(d->store->mutex);
    return d->store->values.contains(key) || d->store->deferred.contains(key);
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    if (!value.isValid()) {
        remove(key);
        return;
    }
    {
        std::lock_guard lock(d->store->mutex);
        // Kept in the form a reload gives back (bytes, dates and nested maps included), so readers see the
        // same value before and after a restart.
        QVariant stored = normalized(value);
        if (!stored.isValid())
            return;
        // An unchanged value schedules no write. A long list is not compared element by element: writing
        // it again (on a worker) costs less than the comparison on the caller's thread.
        if (d->store->deferred.remove(key) > 0)
            d->store->releaseSourceIfUnused();
        auto it = d->store->values.find(key);
        if (it != d->store->values.end() && !isLargeContainer(stored) && it.value() == stored)
            return;
        d->store->values.insert(key, std::move(stored));
    }
    d->scheduleWrite();
}

QVariant UserDefaults::storedForm(const QVariant& value)
{
    return normalized(value);
}

void UserDefaults::setStoredFormValue(const QString& key, QVariant value)
{
    if (!value.isValid()) {
        remove(key);
        return;
    }
    {
        std::lock_guard lock(d->store->mutex);
        if (d->store->deferred.remove(key) > 0)
            d->store->releaseSourceIfUnused();
        d->store->values.insert(key, std::move(value));
    }
    d->scheduleWrite();
}

bool UserDefaults::waitForBackgroundWrites(int timeoutMs)
{
    std::unique_lock lock(d->store->mutex);
    return d->store->writerIdle.wait_for(
        lock, std::chrono::milliseconds(timeoutMs), [this] { return !d->store->writerRunning; });
}

void UserDefaults::setBeforeBackgroundWriteForTesting(std::function<void()> hook)
{
    std::lock_guard lock(d->store->mutex);
    d->store->beforeBackgroundWrite = std::move(hook);
}

void UserDefaults::remove(const QString& key)
{
    {
        std::lock_guard lock(d->store->mutex);
        const bool hadText = d->store->deferred.remove(key) > 0;
        d->store->releaseSourceIfUnused();
        if (d->store->values.remove(key) == 0 && !hadText)
            return;
    }
    d->scheduleWrite();
}

bool UserDefaults::boolValue(const QString& key) const
{
    return value(key).toBool();
}

qint64 UserDefaults::integerValue(const QString& key) const
{
    return value(key).toLongLong();
}

double UserDefaults::doubleValue(const QString& key) const
{
    return value(key).toDouble();
}

QString UserDefaults::stringValue(const QString& key) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

QVariantList UserDefaults::listValue(const QString& key) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList ? v.toList() : QVariantList();
}

QVariantMap UserDefaults::mapValue(const QString& key) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

QByteArray UserDefaults::dataValue(const QString& key) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

void UserDefaults::synchronizeInBackground()
{
    std::lock_guard lock(d->store->mutex);
    d->store->writeInBackground();
}

bool UserDefaults::synchronize()
{
    std::lock_guard lock(d->store->mutex);
    return d->store->writeLocked();
}

} // namespace rw

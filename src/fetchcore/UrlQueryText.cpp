#include "fetchcore/UrlQueryText.h"

#include <QUrl>

namespace rw::fetchcore::UrlQueryText {

namespace {

struct Span
{
    qsizetype valueStart = -1;
    qsizetype valueEnd = -1;
};

// The value's place in the query, skipping the fragment.
Span find(const QString& url, const QString& key)
{
    const qsizetype question = url.indexOf(QLatin1Char('?'));
    if (question < 0)
        return {};
    qsizetype end = url.indexOf(QLatin1Char('#'), question);
    if (end < 0)
        end = url.size();
    qsizetype start = question + 1;
    while (start <= end) {
        qsizetype next = url.indexOf(QLatin1Char('&'), start);
        if (next < 0 || next > end)
            next = end;
        const QStringView part = QStringView(url).mid(start, next - start);
        if (part.startsWith(key) && part.size() > key.size() && part[key.size()] == QLatin1Char('='))
            return { start + key.size() + 1, next };
        if (part == key)
            return { next, next };
        start = next + 1;
    }
    return {};
}

QString encoded(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

std::optional<QString> value(const QString& url, const QString& key)
{
    const Span span = find(url, key);
    if (span.valueStart < 0)
        return std::nullopt;
    // "+" stays "+": media parameters are base64 text, where it is a digit and never a space.
    return QUrl::fromPercentEncoding(url.mid(span.valueStart, span.valueEnd - span.valueStart).toUtf8());
}

bool has(const QString& url, const QString& key)
{
    return find(url, key).valueStart >= 0;
}

QString withValue(const QString& url, const QString& key, const QString& value)
{
    const Span span = find(url, key);
    if (span.valueStart >= 0) {
        if (url[span.valueStart - 1] != u'=')
            return QString(url).insert(span.valueEnd, QLatin1Char('=') + encoded(value)); // bare "key"
        return QString(url).replace(span.valueStart, span.valueEnd - span.valueStart, encoded(value));
    }
    const qsizetype hash = url.indexOf(QLatin1Char('#'));
    const QString base = hash < 0 ? url : url.left(hash);
    const QString fragment = hash < 0 ? QString() : url.mid(hash);
    QString separator;
    if (!base.contains(QLatin1Char('?')))
        separator = QStringLiteral("?");
    else if (!base.endsWith(QLatin1Char('?')) && !base.endsWith(QLatin1Char('&')))
        separator = QStringLiteral("&");
    return base + separator + key + QLatin1Char('=') + encoded(value) + fragment;
}

} // namespace rw::fetchcore::UrlQueryText

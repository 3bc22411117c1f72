#include "engine/FfmpegProgressParser.h"

#include <QRegularExpression>

#include <algorithm>

namespace rw {

namespace {

const QString kStreamMarker = QStringLiteral("Stream #0:0");
const QString kDurationMarker = QStringLiteral("Duration:");

// "[-]HH:MM:SS[.fraction]" at the start of text (after blanks). ffmpeg prints "N/A" when it cannot tell,
// and a small negative time at the start of some runs.
std::optional<double> parseClock(QStringView text)
{
    static const QRegularExpression clock(QStringLiteral("^\\s*(-?)(\\d+):(\\d{1,2}):(\\d{1,2}(?:\\.\\d+)?)"));
    const QRegularExpressionMatch match = clock.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const double seconds = match.capturedView(2).toDouble() * 3600.0 + match.capturedView(3).toDouble() * 60.0
        + match.capturedView(4).toDouble();
    return match.capturedView(1).isEmpty() ? seconds : -seconds;
}

// The value between marker and endMarker (or the end of the text), read as a clock.
std::optional<double> parseMarked(QStringView text, QStringView marker, QStringView endMarker)
{
    const qsizetype start = text.indexOf(marker);
    if (start < 0)
        return std::nullopt;
    QStringView value = text.mid(start + marker.size());
    const qsizetype end = value.indexOf(endMarker);
    if (end >= 0)
        value = value.left(end);
    return parseClock(value);
}

} // namespace

FfmpegProgressParser::FfmpegProgressParser(Reader reader)
    : m_reader(reader)
{
}

std::optional<double> FfmpegProgressParser::parseDuration(QStringView text)
{
    return parseMarked(text, u"Duration:", u",");
}

std::optional<double> FfmpegProgressParser::parseTime(QStringView text)
{
    return parseMarked(text, u"time=", u" bitrate");
}

std::optional<double> FfmpegProgressParser::feed(const QByteArray& chunk)
{
    m_pending += m_decoder.decode(chunk);
    qsizetype lastBreak = -1;
    for (qsizetype i = m_pending.size() - 1; i >= 0; --i) {
        const QChar c = m_pending.at(i);
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            lastBreak = i;
            break;
        }
    }
    if (lastBreak < 0)
        return std::nullopt;
    const QString complete = m_pending.left(lastBreak + 1);
    m_pending.remove(0, lastBreak + 1);
    return process(complete);
}

std::optional<double> FfmpegProgressParser::finish()
{
    m_pending += m_decoder.decode(QByteArray());
    const QString rest = std::exchange(m_pending, QString());
    return rest.isEmpty() ? std::nullopt : process(rest);
}

std::optional<double> FfmpegProgressParser::process(const QString& chunkText)
{
    QString text = chunkText;
    if (!m_header.contains(kStreamMarker)) {
        static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]+"));
        text = chunkText.split(lineBreaks, Qt::SkipEmptyParts).join(QLatin1Char(' '));
        if (!m_header.isEmpty() && !text.isEmpty())
            m_header += QLatin1Char(' ');
        m_header += text;
    }

    if (m_duration <= 0.0) {
        std::optional<double> duration;
        switch (m_reader) {
        case Reader::Video:
            if (m_header.contains(kDurationMarker, Qt::CaseInsensitive))
                duration = parseDuration(m_header);
            break;
        case Reader::Audio:
            if (m_header.contains(kDurationMarker, Qt::CaseInsensitive)
                && m_header.contains(kStreamMarker, Qt::CaseInsensitive))
                duration = parseDuration(m_header);
            break;
        case Reader::Tagging:
            if (chunkText.contains(kDurationMarker))
                duration = parseDuration(chunkText);
            break;
        }
        if (duration && *duration > 0.0)
            m_duration = *duration;
    }

    // A chunk can hold several progress lines; the last one is the newest.
    const qsizetype lastTime = text.lastIndexOf(QStringLiteral("time="));
    if (lastTime < 0)
        return std::nullopt;
    const std::optional<double> time = parseTime(QStringView(text).mid(lastTime));
    if (!time || m_duration <= 0.0)
        return std::nullopt;
    return std::clamp(*time / m_duration * 100.0, 0.0, 100.0);
}

} // namespace rw

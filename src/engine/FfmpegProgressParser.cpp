#include "engine/FfmpegProgressParser.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <utility>

namespace rw {

namespace {

const QString kStreamMarker = QStringLiteral("Stream #0:0");
const QString kDurationMarker = QStringLiteral("Duration:");

// "[-]HH:MM:SS[.fraction]" at the start of text (after blanks). ffmpeg prints "N/A" when it cannot tell,
// and a small negative time at the start of some runs. Hours too large for a double are no time.
std::optional<double> parseClock(QStringView text)
{
    static const QRegularExpression clock(
        QStringLiteral("^\\s*(-?)(\\d+):(\\d{1,2}):(\\d{1,2}(?:\\.\\d+)?)(?![\\d.])"));
    const QRegularExpressionMatch match = clock.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const double seconds = match.capturedView(2).toDouble() * 3600.0 + match.capturedView(3).toDouble() * 60.0
        + match.capturedView(4).toDouble();
    if (!std::isfinite(seconds))
        return std::nullopt;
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

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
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
    const QString decoded = m_decoder.decode(chunk);
    // Only the new text is searched for a line end, so a long line costs nothing per chunk.
    qsizetype lastBreak = -1;
    for (qsizetype i = decoded.size() - 1; i >= 0; --i) {
        if (isLineBreak(decoded.at(i))) {
            lastBreak = i;
            break;
        }
    }
    if (lastBreak < 0) {
        m_pending += decoded;
        if (m_pending.size() > kMaximumPendingCharacters) {
            m_pending.clear();
            m_droppingOverlongLine = true;
        }
        return std::nullopt;
    }
    QString complete = m_pending;
    complete += QStringView(decoded).left(lastBreak + 1);
    m_pending = decoded.mid(lastBreak + 1);
    if (m_droppingOverlongLine) {
        // The rest of the overlong line ends at the first break.
        qsizetype end = 0;
        while (!isLineBreak(complete.at(end)))
            ++end;
        complete.remove(0, end + 1);
        m_droppingOverlongLine = false;
    }
    if (m_pending.size() > kMaximumPendingCharacters) {
        m_pending.clear();
        m_droppingOverlongLine = true;
    }
    return process(complete);
}

std::optional<double> FfmpegProgressParser::finish()
{
    m_pending += m_decoder.decode(QByteArray());
    const QString rest = std::exchange(m_pending, QString());
    if (std::exchange(m_droppingOverlongLine, false))
        return std::nullopt;
    return rest.isEmpty() ? std::nullopt : process(rest);
}

void FfmpegProgressParser::readHeaderLine(QStringView line)
{
    const qsizetype separator = m_header.isEmpty() ? 0 : 1;
    const qsizetype room = kMaximumHeaderCharacters - m_header.size() - separator;
    if (room > 0 && !line.isEmpty()) {
        if (separator)
            m_header += QLatin1Char(' ');
        m_header += line.left(room);
    }
    // Only the first input's duration line counts; later inputs describe other files.
    if (!m_durationLineRead && line.trimmed().startsWith(kDurationMarker)) {
        m_durationLineRead = true;
        const std::optional<double> duration = parseDuration(line);
        if (duration && *duration > 0.0)
            m_headerDuration = duration;
    }
    if (line.contains(kStreamMarker, Qt::CaseInsensitive))
        m_headerComplete = true;
}

std::optional<double> FfmpegProgressParser::process(const QString& chunkText)
{
    if (!m_headerComplete) {
        static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]+"));
        for (const QStringView line : QStringView(chunkText).split(lineBreaks, Qt::SkipEmptyParts)) {
            readHeaderLine(line);
            if (m_headerComplete)
                break;
        }
    }

    if (m_duration <= 0.0 && m_headerDuration && (m_reader != Reader::Audio || m_headerComplete))
        m_duration = *m_headerDuration;

    // A chunk can hold several progress lines; the last one is the newest.
    const qsizetype lastTime = chunkText.lastIndexOf(QStringLiteral("time="));
    if (lastTime < 0)
        return std::nullopt;
    const std::optional<double> time = parseTime(QStringView(chunkText).mid(lastTime));
    if (!time || m_duration <= 0.0)
        return std::nullopt;
    const double percent = *time / m_duration * 100.0;
    if (!std::isfinite(percent))
        return std::nullopt;
    return std::clamp(percent, 0.0, 100.0);
}

} // namespace rw

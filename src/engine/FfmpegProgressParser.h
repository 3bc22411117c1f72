#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringView>

#include <optional>

namespace rw {

// Follows one ffmpeg run's diagnostic output and turns it into a percentage. ffmpeg prints a header
// (inputs, "Duration: HH:MM:SS.cc", streams) and then progress lines ending in "\r" that carry
// "time=HH:MM:SS.cc". Chunks of a pipe can split lines and UTF-8 sequences anywhere, so incomplete text is
// carried over to the next chunk.
class FfmpegProgressParser
{
public:
    // Which input the duration is taken from. Merge runs read the first "Duration:" of the header; the mp3
    // extraction waits until the first stream is described, so it never reads a half-printed header; the
    // tagging run reads the duration from the line that carries it.
    enum class Reader { Video, Audio, Tagging };

    explicit FfmpegProgressParser(Reader reader = Reader::Video);

    // Feeds one chunk; returns the new percentage (0..100) when the chunk completed a progress line with a
    // readable time while the duration is known.
    std::optional<double> feed(const QByteArray& chunk);
    // Processes text left without a line break at the end of the run.
    std::optional<double> finish();

    double duration() const { return m_duration; }
    const QString& header() const { return m_header; }

    // Seconds of "Duration: 00:01:02.50, ..." and of "... time=00:00:31.25 bitrate=...", or nothing when the
    // marker is missing or the value is not a time (such as "N/A").
    static std::optional<double> parseDuration(QStringView text);
    static std::optional<double> parseTime(QStringView text);

private:
    std::optional<double> process(const QString& text);

    Reader m_reader;
    QStringDecoder m_decoder { QStringDecoder::Utf8 };
    QString m_pending;
    QString m_header;
    double m_duration = 0.0;
};

} // namespace rw

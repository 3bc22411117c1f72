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
//
// The duration comes only from the first input's own duration line: a line of the header (the text up to
// the first stream's description) that begins, after blanks, with "Duration:". Metadata such as a title
// may hold the same words but never starts a line, since ffmpeg indents it behind its key. Text waiting for
// its line end and the header are bounded, so output without line breaks costs neither memory nor time.
class FfmpegProgressParser
{
public:
    // When the duration is applied. Merge and tagging runs use it as soon as its line is read; the mp3
    // extraction waits until the first stream is described, so it never reads a half-printed header.
    enum class Reader { Video, Audio, Tagging };

    // A line longer than this is no line ffmpeg prints; it is dropped whole.
    static constexpr qsizetype kMaximumPendingCharacters = 64 * 1024;
    static constexpr qsizetype kMaximumHeaderCharacters = 256 * 1024;

    explicit FfmpegProgressParser(Reader reader = Reader::Video);

    // Feeds one chunk; returns the new percentage (0..100) when the chunk completed a progress line with a
    // readable time while the duration is known.
    std::optional<double> feed(const QByteArray& chunk);
    // Processes text left without a line break at the end of the run.
    std::optional<double> finish();

    double duration() const { return m_duration; }
    const QString& header() const { return m_header; }
    qsizetype pendingSize() const { return m_pending.size(); }

    // Seconds of "Duration: 00:01:02.50, ..." and of "... time=00:00:31.25 bitrate=...", or nothing when the
    // marker is missing or the value is not a finite time (such as "N/A").
    static std::optional<double> parseDuration(QStringView text);
    static std::optional<double> parseTime(QStringView text);

private:
    std::optional<double> process(const QString& text);
    void readHeaderLine(QStringView line);

    Reader m_reader;
    QStringDecoder m_decoder { QStringDecoder::Utf8 };
    QString m_pending;
    bool m_droppingOverlongLine = false;
    QString m_header;
    bool m_headerComplete = false;
    bool m_durationLineRead = false;
    std::optional<double> m_headerDuration;
    double m_duration = 0.0;
};

} // namespace rw

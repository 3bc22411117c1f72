#pragma once

#include "fetchcore/FetchcoreTypes.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace rw {

class DownloadItem;

// Downloads the subtitle tracks of a first-site video into the folder of its download and converts each to
// SubRip with ffmpeg. Language codes, caption keys and the format reach a file name or a request only when
// they are plain tokens (isSafeKey), so a hostile track list can neither leave the folder nor alter a request.
class SubtitleLoader
{
public:
    // Everything a load reads from the records, taken on the main thread (the records' texts belong to it).
    struct Job
    {
        SubtitleTrackMap manualTracks; // language code -> track address
        SubtitleTrackMap automaticCaptions; // key (maybe "a."-prefixed) -> caption base address
        QString pageUrl;
        // The video the page names, read as the link search reads it; "" when the page names none.
        QString videoId;
        QString folder;
        QString resourceTitle;
        QString format;
        bool downloadAutomaticSubtitles = false;
    };

    // What a load did, for its caller's log and for tests.
    struct Outcome
    {
        QStringList savedFiles; // tracks written (each then handed to the converter)
        QStringList fetchedUrls; // every track requested
        QStringList refusedKeys; // keys that are not plain tokens
    };

    // Called on the converter's thread when a conversion is over: whether the .srt was made.
    using ConversionEnded = std::function<void(const QString& sourcePath, bool converted)>;

    // The job of a download: tracks from its container (or the item itself), the folder of its downloads,
    // the format and the caption preference. Main thread.
    static Job jobForItem(const std::shared_ptr<DownloadItem>& item);

    // Blocking: downloads the item's tracks. Runs on a background thread; the item's texts must not change
    // meanwhile (they do not once its download was launched). Conversions start on the thread pool.
    static Outcome loadingOfSubtitlesForDownloadItem(const std::shared_ptr<DownloadItem>& item);
    static Outcome loadSubtitles(const Job& job, ConversionEnded conversionEnded = {});
    // Main thread: takes the job now and loads it on the thread pool.
    static void startLoadingOfSubtitlesForDownloadItem(const std::shared_ptr<DownloadItem>& item);

    // Converts one track on the thread pool.
    static void convertSubtitlesToSrtFormat(const QString& path, ConversionEnded conversionEnded = {});
    // Blocking conversion: true when ffmpeg exited normally with 0 and left a non-empty .srt; only then is
    // the source deleted. A format ffmpeg cannot read is not converted and stays as it is.
    static bool convertSubtitlesToSrtFormatNow(const QString& path);

    // ffmpeg's demuxer for a subtitle format, nothing when ffmpeg cannot read it.
    static std::optional<QString> ffmpegInputFormat(const QString& subtitleFormat);
    // A language code, caption key or format that may become part of a file name or a request.
    static bool isSafeKey(const QString& key);

    static QUrl trackListAddress(const QString& videoId);
    static QUrl trackAddress(
        const QString& language, const QString& videoId, const QString& format, const QString& name);
    // The caption base address with tlang and fmt added; nothing unless it is an http(s) address.
    static std::optional<QUrl> captionAddress(
        const QString& baseAddress, const QString& language, const QString& format);
    // The format asked for: the preference, vtt when none is set.
    static QString subtitlesFormat();
};

} // namespace rw

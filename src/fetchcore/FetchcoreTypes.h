#pragma once

#include "fetchcore/FetchcoreExport.h"
#include "platform/Error.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace rw {

// Language code -> address of a subtitle track (or of an automatic caption's base address).
using SubtitleTrackMap = QMap<QString, QString>;

// Facts of one video. The dictionary keys of toVariantMap() are "videoID", "title", "duration", "preview"
// and, when present, "automaticCaptions".
struct FETCHCORE_EXPORT VideoGeneralInfo
{
    QString videoID;
    QString title;
    qint64 duration = 0; // seconds
    QString preview;     // address of a preview image, "" when none
    SubtitleTrackMap automaticCaptions;

    QVariantMap toVariantMap() const;
};

// One offered media link. Empty strings, zero numbers and empty lists count as absent: toVariantMap()
// writes only the keys that are present, so each site's links keep exactly their own keys
// ("url", "resolution", "format", "mimeType", "fps", "itag", "segments", "quality", "secondUrl").
struct FETCHCORE_EXPORT MediaLink
{
    QString url;
    qint64 resolution = 0; // picture height in pixels; always written
    QString format;        // container: "mp4", "webm", ...
    QString mimeType;      // may carry codec parameters after ";"
    qint64 fps = 0;
    qint64 itag = 0;
    QStringList segments;
    QString quality;   // legacy second-site entries: "hd", "sd" or "mobile"
    QString secondUrl; // third-site HLS entries: a second address of the same resolution

    QVariantMap toVariantMap() const;
    bool operator==(const MediaLink&) const = default;
};

// What an extractor hands to its completion. A result may hold only "pageUrl" (no generalInfo, no links),
// e.g. when a configuration did not parse.
struct FETCHCORE_EXPORT ExtractionResult
{
    QString pageUrl; // "" when the result did not come with one (the link library's own results)
    std::optional<VideoGeneralInfo> generalInfo;
    std::optional<QList<MediaLink>> links;
    // The link library's error dictionary {"description", "reason"}; non-empty means the page was refused
    // (for example a private or removed video) and nothing else is set.
    QVariantMap error;

    bool hasError() const { return !error.isEmpty(); }
    QVariantMap toVariantMap() const; // "pageUrl", "generalInfo", "links" or "error", for tools and logs
};

// The videos of a playlist or channel, as standard watch addresses.
struct FETCHCORE_EXPORT PlaylistLinks
{
    QString playlistUrl;
    QStringList urls;
};

// Error domains of the extraction, spelled as the rest of the system compares them.
inline const QString kLoadingErrorDomain = QStringLiteral("ReelwrightLoadingEror");
inline const QString kRequestUrlErrorDomain = QStringLiteral("DownloaderRequestUrlError");
inline const QString kUpdatingVideoUrlErrorDomain = QStringLiteral("UpdatingVideoUrlError");

} // namespace rw

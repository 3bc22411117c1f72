#pragma once

#include "fetchcore/FetchcoreExport.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace rw::fetchcore {

// One stream of a DASH manifest, with every address resolved and every segment listed.
struct FETCHCORE_EXPORT DashRepresentation
{
    QString id; // the itag, in the site's manifests
    QString mimeType;
    QString codecs;
    qint64 width = 0;
    qint64 height = 0;
    qint64 fps = 0;
    QString baseUrl;
    QStringList segments; // the initialization segment first, when there is one

    bool operator==(const DashRepresentation&) const = default;
};

// Reads the segment lists of a DASH manifest: SegmentList (Initialization sourceURL + SegmentURL media) and
// SegmentTemplate (with or without a SegmentTimeline). BaseURL elements nest: each resolves against the one
// above it, the outermost against the manifest's own address. Only http and https addresses come out.
namespace DashManifestParser {

constexpr qsizetype kMaximumSegments = 100000;
// Over the whole manifest: streams beyond it are left out rather than let a small manifest fill the memory.
constexpr qsizetype kMaximumTotalSegments = 1000000;
// The characters of every address the manifest expands to. A template of a few kilobytes repeated for each
// segment, or many periods, would otherwise grow a small manifest into gigabytes: past this the manifest
// is refused as a whole.
constexpr qsizetype kMaximumAddressCharacters = 32 * 1024 * 1024;
constexpr qsizetype kMaximumPeriods = 1000;

// Nothing when the text is not a DASH manifest, expands past the budgets above, or holds numbers whose
// arithmetic would leave the range of 64-bit integers (times, segment numbers).
FETCHCORE_EXPORT std::optional<QList<DashRepresentation>> parse(const QByteArray& xml, const QUrl& manifestUrl);
// "PT1H2M3.5S" -> 3723.5; nothing when it does not parse.
FETCHCORE_EXPORT std::optional<double> parseDuration(const QString& text);

} // namespace DashManifestParser

} // namespace rw::fetchcore

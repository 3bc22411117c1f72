#pragma once

#include "fetchcore/FetchcoreTypes.h"

#include <QMap>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace rw {

// One report of a video-links run: what has been resolved so far and how far the run has come. Each report is
// a snapshot; the run never changes a report after it was sent.
struct VideoLinksProgress
{
    static inline const QString kPageUrl = QStringLiteral("pageUrl");
    static inline const QString kVideoLinks = QStringLiteral("videoLinks");
    static inline const QString kLastAddedURL = QStringLiteral("lastAddedURL");
    static inline const QString kIsPlaylistPart = QStringLiteral("isPlaylistPart");
    static inline const QString kTotalOfUrls = QStringLiteral("totalOfUrls");
    static inline const QString kCurrentUrlsNum = QStringLiteral("currentUrlsNum");
    static inline const QString kSkippedUrlsNum = QStringLiteral("skippedUrlsNum");
    static inline const QString kIsCanceled = QStringLiteral("isCanceled");
    static inline const QString kNetworkUnavailable = QStringLiteral("networkUnavailable");

    QString pageUrl;
    // Page address -> result of every page resolved so far; absent until the first page gave links.
    std::optional<QMap<QString, ExtractionResult>> videoLinks;
    QString lastAddedURL; // with videoLinks only
    bool isPlaylistPart = false; // with videoLinks only
    // Absent in the reports that stop a run before its first address was handled.
    std::optional<qint64> totalOfUrls;
    std::optional<qint64> currentUrlsNum;
    std::optional<qint64> skippedUrlsNum;
    bool isCanceled = false;
    bool networkUnavailable = false;

    // The result stored last, or nothing before the first success.
    std::optional<ExtractionResult> lastAddedResult() const;
    // The report under its keys ("isCanceled" and "networkUnavailable" only when set), for tools and logs.
    QVariantMap toVariantMap() const;
};

} // namespace rw

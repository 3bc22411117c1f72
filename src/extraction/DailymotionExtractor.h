#pragma once

#include "extraction/GenericExtractor.h"

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace rw {

class UrlConnection;

// Resolves a video page of the third site by itself: loads the site's embed page of the video, reads the
// player's context JSON and reports an ExtractionResult. When the player offers only an adaptive ("auto")
// stream, the HLS master playlist is read first and the one report carries its variants as links.
// Every request keeps the extractor alive until its callback has run; all work and every report happen on
// the main thread.
class DailymotionExtractor : public GenericExtractor
{
public:
    static std::shared_ptr<DailymotionExtractor> create(const QString& pageUrl);

    // Whether the address (taken as http when it has no scheme) has a path beginning with "/video".
    static bool urlIncludesVideoID(const QString& address);
    // The video id of a "/video/<id>_<title>" address, or of a "/playlist/..." address the id named in its
    // fragment ("#video=<id>"); nothing otherwise.
    static std::optional<QString> getVideoIdFromUrl(const QString& address);
    // The embed page of the video the address names, or the address unchanged when it names none.
    static QString buildRequestUrlOfInfo(const QString& address);
    // Adds the variants of an HLS master playlist to links: a new resolution gets its own mp4 link, a
    // resolution already present gets the variant's address as "secondUrl". Relative variant addresses are
    // resolved against playlistUrl; variants that do not resolve to an http(s) address are left out.
    static void addVariantsOfMasterPlaylist(
        const QString& playlistText, const QUrl& playlistUrl, QList<MediaLink>& links);
    // The keys of metadata.qualities in the order the JSON text lists them.
    static QStringList qualityNamesInDocumentOrder(const QString& contextJson);

    const QString& pageUrl() const { return m_pageUrl; }
    const QByteArray& bufferResponse() const { return m_bufferResponse; }
    qint64 expectedContentLength() const { return m_expectedContentLength; }

private:
    explicit DailymotionExtractor(const QString& pageUrl);

    std::shared_ptr<DailymotionExtractor> sharedSelf();
    void startLoadingWithRequest(const QUrl& requestUrl);
    void parsingLinksInResponse();
    // Starts the HLS step; answers how many playlists it asked for. With at least one, the step reports
    // once, after the last of them has answered.
    int extractUrlFromPlaylist(const QJsonArray& entries, const ExtractionResult& info);
    void startRequests() override;
    void cancelRequests() override;

    QString m_pageUrl;
    QByteArray m_bufferResponse;
    qint64 m_expectedContentLength = -1;
    // Running connections keep themselves alive; these handles only serve to cancel them.
    std::weak_ptr<UrlConnection> m_connectToGetInfo;
    QList<std::weak_ptr<UrlConnection>> m_playlistConnections;
};

} // namespace rw

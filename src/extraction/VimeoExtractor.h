#pragma once

#include "extraction/GenericExtractor.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace rw {

class UrlConnection;

// Resolves a video page of the second site by itself: fetches the page, finds the player configuration
// (inline, or behind the configuration address the page names) and reports one ExtractionResult.
// Every request keeps the extractor alive until its callback has run; all work and every report happen on
// the main thread.
class VimeoExtractor : public GenericExtractor
{
public:
    static std::shared_ptr<VimeoExtractor> create(const QString& pageUrl);

    // Whether the last path component of the address (taken as http when it has no scheme) is a
    // non-zero number.
    static bool urlIncludesVideoID(const QString& address);
    // The result of a player configuration, without "pageUrl"; empty when the text is not a JSON object.
    static ExtractionResult convertJSONCodeToDictionary(const QString& jsonText);

    const QString& pageUrl() const { return m_pageUrl; }
    const QByteArray& bufferResponse() const { return m_bufferResponse; }

private:
    explicit VimeoExtractor(const QString& pageUrl);

    std::shared_ptr<VimeoExtractor> sharedSelf();
    void startPageRequest();
    void pageRequestCompleted(const QByteArray& data, qint64 expectedContentLength);
    void parsingLinksInResponse();
    void requestConfiguration(const QString& configAddress, const ExtractionResult& result);
    void reportInlineConfiguration(const QString& matchedText, ExtractionResult result);
    void reportLater(const ExtractionResult& result, const std::optional<Error>& error);
    void startRequests() override;
    void cancelRequests() override;

    QString m_pageUrl;
    QByteArray m_bufferResponse;
    qint64 m_expectedContentLength = -1;
    // Running connections keep themselves alive; these handles only serve to cancel them.
    std::weak_ptr<UrlConnection> m_pageConnection;
    std::weak_ptr<UrlConnection> m_configConnection;
};

} // namespace rw

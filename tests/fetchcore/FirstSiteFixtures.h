/*
 * Builds JSON objects and HTML pages shaped like the first site's watch and listing pages, as
 * fixtures for the link library's tests. The format helpers give stream entries, and
 * cipheredFormat can turn one into the signed-address form. playerResponse gathers the format
 * arrays into a player response, which watchPage embeds in a page's scripts. playlistData and
 * channelVideosData build the initial data for listingPage, each able to end with a continuation
 * item whose token is followed up through continuationAnswer. Every helper is inline and returns a
 * fresh value, with no shared state.
 */
#pragma once

// Pages and answers of the first site, built the way the public site shapes them, for the link library's tests.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace rw::fetchcore::test {

inline QJsonObject progressiveFormat(int itag, const QString& url, int height = 360, qint64 contentLength = 0)
{
    // Width is derived with integer arithmetic as height × 16 / 9: 360 gives 640, 720 gives 1280,
    // and 480 gives 853. The quality label is the height followed by "p".
    QJsonObject format { { "itag", itag }, { "url", url },
        { "mimeType", "video/mp4; codecs=\"avc1.42001E, mp4a.40.2\"" }, { "width", height * 16 / 9 },
        { "height", height }, { "fps", 30 }, { "qualityLabel", QString::number(height) + "p" } };
    // contentLength is added only when positive, and as a string rather than a number, so a zero
    // argument leaves the key out entirely.
    if (contentLength > 0)
        format.insert("contentLength", QString::number(contentLength));
    return format;
}

inline QJsonObject audioFormat(int itag, const QString& url, const QString& mimeType, qint64 contentLength = 0)
{
    // Every audio format gets the same bitrate, quality and sample rate. The sample rate is a
    // string while the bitrate is a number.
    QJsonObject format { { "itag", itag }, { "url", url }, { "mimeType", mimeType }, { "bitrate", 130000 },
        { "audioQuality", "AUDIO_QUALITY_MEDIUM" }, { "audioSampleRate", "44100" } };
    if (contentLength > 0)
        format.insert("contentLength", QString::number(contentLength));
    return format;
}

// A format whose address must be signed: the cipher holds the scrambled signature and the unsigned address.
inline QJsonObject cipheredFormat(QJsonObject format, const QString& signature, const QString& parameter = "sig")
{
    // take() removes "url", so the returned format has only the cipher and no usable address.
    const QString url = format.take("url").toString();
    QString cipher = "s=" + QString::fromLatin1(QUrl::toPercentEncoding(signature));
    // An empty parameter name leaves out the "sp" part.
    if (!parameter.isEmpty())
        cipher += "&sp=" + parameter;
    cipher += "&url=" + QString::fromLatin1(QUrl::toPercentEncoding(url));
    format.insert("signatureCipher", cipher);
    return format;
}

inline QJsonObject playerResponse(const QString& videoId, const QString& title, const QJsonArray& formats,
    const QJsonArray& adaptiveFormats = {}, const QJsonObject& extraStreaming = {})
{
    QJsonObject streaming { { "expiresInSeconds", "21540" }, { "formats", formats },
        { "adaptiveFormats", adaptiveFormats } };
    // Each key of extraStreaming is inserted last, so it replaces a default such as "formats" or
    // adds a new field.
    for (auto it = extraStreaming.begin(); it != extraStreaming.end(); ++it)
        streaming.insert(it.key(), it.value());
    return QJsonObject {
        { "responseContext", QJsonObject { { "visitorData", "Cgt2aXNpdG9y" } } },
        { "playabilityStatus", QJsonObject { { "status", "OK" }, { "playableInEmbed", true } } },
        { "streamingData", streaming },
        { "videoDetails",
            QJsonObject { { "videoId", videoId }, { "title", title }, { "lengthSeconds", "212" },
                { "author", "Somebody" },
                { "thumbnail",
                    QJsonObject { { "thumbnails",
                        QJsonArray { QJsonObject { { "url", "https://i.ytimg.com/vi/" + videoId + "/default.jpg" },
                                         { "width", 120 }, { "height", 90 } },
                            QJsonObject { { "url", "https://i.ytimg.com/vi/" + videoId + "/maxresdefault.jpg" },
                                { "width", 1280 }, { "height", 720 } },
                            QJsonObject { { "url", "https://i.ytimg.com/vi/" + videoId + "/hqdefault.jpg" },
                                { "width", 480 }, { "height", 360 } } } } } } } },
    };
}

inline QByteArray json(const QJsonObject& object)
{
    // Compact output keeps the JSON on one line with no newlines inside the page.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A watch page: configuration, the player script's address and the player response inside the page's scripts.
inline QByteArray watchPage(const QJsonObject& response, const QString& playerPath = {})
{
    QByteArray page = "<!DOCTYPE html><html lang=\"en\"><head><title>Video</title></head><body>"
                      "<script>ytcfg.set({\"INNERTUBE_API_KEY\":\"AIzaSyTestKey_123\","
                      "\"INNERTUBE_CONTEXT_CLIENT_VERSION\":\"2.20240101.01.00\",\"STS\":19876";
    // PLAYER_JS_URL is written only when a player path is given. Without it, the configuration
    // holds just the key, client version and STS.
    if (!playerPath.isEmpty())
        page += ",\"PLAYER_JS_URL\":\"" + playerPath.toUtf8() + "\"";
    page += "});</script>";
    // An empty response leaves out the whole ytInitialPlayerResponse script. Otherwise more code
    // follows the JSON in the same script, so the object is not the script's last text.
    if (!response.isEmpty())
        page += "<script nonce=\"x\">var ytInitialPlayerResponse = " + json(response)
            + ";var meta = document.createElement('meta');</script>";
    page += "<script>var ytInitialData = {\"contents\":{}};</script></body></html>";
    return page;
}

// A listing page (playlist or channel tab) carrying its initial data.
inline QByteArray listingPage(const QJsonObject& initialData)
{
    // The listing page has only the client version in its configuration, followed by the initial
    // data.
    return "<html><body><script>ytcfg.set({\"INNERTUBE_CONTEXT_CLIENT_VERSION\":\"2.20240101.01.00\"});</script>"
           "<script>var ytInitialData = "
        + json(initialData) + ";</script></body></html>";
}

inline QJsonObject continuationItem(const QString& token)
{
    // The token is placed at continuationEndpoint.continuationCommand.token inside a
    // continuationItemRenderer.
    return { { "continuationItemRenderer",
        QJsonObject { { "trigger", "CONTINUATION_TRIGGER_ON_ITEM_SHOWN" },
            { "continuationEndpoint",
                QJsonObject { { "clickTrackingParams", "CBQQ" },
                    { "continuationCommand",
                        QJsonObject {
                            { "token", token }, { "request", "CONTINUATION_REQUEST_TYPE_BROWSE" } } } } } } } };
}

inline QJsonArray playlistItems(const QStringList& ids, const QString& token = {})
{
    QJsonArray items;
    for (const QString& id : ids) {
        items.append(QJsonObject { { "playlistVideoRenderer",
            QJsonObject { { "videoId", id },
                { "title", QJsonObject { { "runs", QJsonArray { QJsonObject { { "text", "Video " + id } } } } } },
                { "navigationEndpoint", QJsonObject { { "watchEndpoint", QJsonObject { { "videoId", id } } } } } } } });
    }
    if (!token.isEmpty())
        items.append(continuationItem(token));
    return items;
}

// The initial data of a "/playlist?list=" page.
inline QJsonObject playlistData(const QStringList& ids, const QString& token = {})
{
    // The videos sit at
    // contents.twoColumnBrowseResultsRenderer.tabs[0].tabRenderer.content.sectionListRenderer.contents[0].itemSectionRenderer.contents[0].playlistVideoListRenderer.contents.
    const QJsonObject list { { "playlistVideoListRenderer",
        QJsonObject { { "contents", playlistItems(ids, token) }, { "playlistId", "PLtest" } } } };
    const QJsonObject section { { "itemSectionRenderer", QJsonObject { { "contents", QJsonArray { list } } } } };
    const QJsonObject tab { { "tabRenderer",
        QJsonObject { { "selected", true },
            { "content",
                QJsonObject {
                    { "sectionListRenderer", QJsonObject { { "contents", QJsonArray { section } } } } } } } } };
    return { { "contents",
                 QJsonObject { { "twoColumnBrowseResultsRenderer", QJsonObject { { "tabs", QJsonArray { tab } } } } } },
        { "sidebar", QJsonObject { { "playlistSidebarRenderer", QJsonObject { { "items", QJsonArray {} } } } } } };
}

// The initial data of a channel's "/videos" tab (rich grid).
inline QJsonObject channelVideosData(const QStringList& ids, const QString& token = {})
{
    QJsonArray items;
    for (const QString& id : ids) {
        items.append(QJsonObject { { "richItemRenderer",
            QJsonObject { { "content", QJsonObject { { "videoRenderer", QJsonObject { { "videoId", id } } } } } } } });
    }
    if (!token.isEmpty())
        items.append(continuationItem(token));
    const QJsonObject grid { { "richGridRenderer", QJsonObject { { "contents", items } } } };
    // The Home tab has no content and is not selected, so a reader must find the selected Videos
    // tab, the second one, to reach the grid.
    const QJsonObject home { { "tabRenderer", QJsonObject { { "title", "Home" } } } };
    const QJsonObject videos { { "tabRenderer",
        QJsonObject { { "title", "Videos" }, { "selected", true }, { "content", grid } } } };
    return { { "contents",
        QJsonObject {
            { "twoColumnBrowseResultsRenderer", QJsonObject { { "tabs", QJsonArray { home, videos } } } } } } };
}

// The answer to a browse continuation request.
inline QJsonObject continuationAnswer(const QJsonArray& items)
{
    // The items sit at
    // onResponseReceivedActions[0].appendContinuationItemsAction.continuationItems. A continuation
    // item among them carries the next token.
    return { { "onResponseReceivedActions",
        QJsonArray { QJsonObject { { "appendContinuationItemsAction",
            QJsonObject { { "continuationItems", items }, { "targetId", "pl-video-list" } } } } } } };
}

} // namespace rw::fetchcore::test

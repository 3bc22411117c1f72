#pragma once

#include "capture/CaptureRules.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <memory>

namespace rw {

class DownloadItem;
class DownloadRootItem;
class ListOfProcessedURLs;
class ResourceProbe;

// One request the web view made, as the request interceptor copied it.
struct CapturedRequest
{
    QUrl url;
    QUrl firstPartyUrl; // the page the request belongs to
    QByteArray method = "GET";
    int resourceType = 0; // a QWebEngineUrlRequestInfo::ResourceType
    bool mainFrame = false; // a navigation of the page itself
};

// Turns what a page loads into DownloadItems under the page's record: requests seen by the web view (probed
// for their type, length and name), media elements of its documents, and files it offers for download. Each
// result goes to the record of the page its request belonged to; a result for a page without a record is
// dropped. The rules are CaptureRules. Main thread.
class ResourceCapture : public QObject
{
    Q_OBJECT

public:
    explicit ResourceCapture(ListOfProcessedURLs& pages, QObject* parent = nullptr);
    ~ResourceCapture() override;

    // How the capture reaches the link search and the application (set by the view; tests record them).
    std::function<void(const QString& page)> searchLinksForDownloadingFromSpecificPage;
    std::function<void(const QString& resource, const QString& page)> searchLinksForEmbeddedPlayer;
    std::function<void(const QString& cookies)> setCookies;
    // The first site's cookies, asked for when one of its pages commits (the shared cookie jar by default).
    std::function<QList<QNetworkCookie>()> cookieSource;
    // Stops the link reading of a playlist page the user left (the application's by default).
    std::function<void(const std::shared_ptr<DownloadRootItem>&)> interruptProcessingForPage;
    // A first-site cookie the sign-out removed from the shared jar, for the web view's own store to drop too.
    std::function<void(const QNetworkCookie&)> deleteWebViewCookie;

    // The page now shown; its record is created on first sight, with the page itself as its first resource.
    // loadedAgain: the page on screen loads once more (a reload), which comes back to it like any revisit.
    std::shared_ptr<DownloadRootItem> pageCommitted(
        const QUrl& mainFrameUrl, const QString& title, bool loadedAgain = false);
    // A later title of the page now shown.
    void pageTitleChanged(const QUrl& mainFrameUrl, const QString& title);
    QString currentPageAddress() const { return m_currentPage; }

    void requestSeen(const CapturedRequest& request);
    // The media elements a document scan found: maps {"tag", "src", "type", "params": [values]}, document order.
    void elementsFound(const QUrl& frameUrl, const QUrl& pageUrl, const QVariantList& elements);
    // A file the web view would download rather than show. Media is listed whoever asked for it, any other file only
    // when the user's own doing asked for it (byUser): then it is listed, or the user is told why it cannot be.
    void downloadOffered(const QUrl& url, const QUrl& pageUrl, const QString& mimeType, const QString& suggestedName,
        qint64 length, bool byUser = false);
    // The page or one of its frames asked for a document with this method; the answer may come back as a file to
    // download.
    void documentRequested(const QUrl& url, const QByteArray& method);
    // Why a file the user asked for is not listed.
    enum class Refusal {
        MadeByPage, // the page made it itself: there is no address to fetch it from again
        AnswerToForm, // the server's answer to a form: asking its address again would ask for something else
    };

    // Captures the resource for the page (a second sight of an address updates its record instead).
    void receivingResourceWithInfo(const ResourceInfo& info, const std::shared_ptr<DownloadRootItem>& page);

    ResourceProbe& probe() { return *m_probe; }

    // A page lists at most this many resources and remembers at most kMaxSeenPerPage addresses; what it loads
    // past that is counted and logged once, when the capture leaves the page.
    static constexpr qsizetype kMaxListedPerPage = 5000;
    static constexpr qsizetype kMaxSeenPerPage = 4 * kMaxListedPerPage;
    qint64 unlistedCount(const QString& pageKey) const { return m_unlisted.value(pageKey); }

signals:
    void resourceAdded(const std::shared_ptr<DownloadRootItem>& page, const std::shared_ptr<DownloadItem>& item);
    void resourceChanged(const std::shared_ptr<DownloadItem>& item);
    void pageRecordCreated(const std::shared_ptr<DownloadRootItem>& page);
    // A file the user asked for is listed, or cannot be.
    void offeredFileListed(const std::shared_ptr<DownloadItem>& item);
    void offeredFileRefused(const QString& name, ResourceCapture::Refusal reason);

private:
    std::shared_ptr<DownloadRootItem> pageFor(const QUrl& firstPartyUrl) const;
    void addResource(const ResourceInfo& info, const std::shared_ptr<DownloadRootItem>& page, bool probeUnknownLength);
    // Asks the server about a captured record (its size, type and name) or, with onlyWhenMedia, about an address
    // that is listed only when the answer is media.
    void probeFor(const QUrl& url, const QString& pageKey, bool onlyWhenMedia);
    void updateExistingItem(const std::shared_ptr<DownloadItem>& item, const ResourceInfo& info,
        const std::shared_ptr<DownloadRootItem>& page);
    // Titles the record from the name found for it, or the name its file was offered under; returns the title.
    QString nameRecord(DownloadItem& item, const QString& name, const DownloadRootItem& page) const;
    // Files the record under the list it is shown in (video, audio, flash or none), from its type.
    static void fileUnderItsType(DownloadItem& item, const QString& pageUrl);
    void wipeFirstSiteCookies();
    void stopReadingOfPageLeft(const QString& previousAddress);
    // An idle playlist comes back without the links and counts of its last reading; false for any other page.
    bool forgetPlaylistLinks(DownloadRootItem& page);
    // False, counting one more unlisted resource, when the page has reached its bound.
    bool pageAdmitsMore(const DownloadRootItem& page, qsizetype seen = 0);
    void logUnlisted(const QString& pageKey);
    // The download in the downloads list of this address found on this page that no listed page record holds: one
    // of an earlier run, read back into the list, or one of a page record dropped to read the page afresh (a reload).
    std::shared_ptr<DownloadItem> earlierDownloadOf(const QString& address, const DownloadRootItem& page) const;
    // The address answered one of the latest forms the page or a frame sent.
    bool answersForm(const QString& address) const;

    ListOfProcessedURLs& m_pages;
    std::unique_ptr<ResourceProbe> m_probe;
    QString m_currentPage;
    std::weak_ptr<DownloadRootItem> m_committed; // the record of the page committed last
    QHash<QString, QSet<QString>> m_seen; // page key -> addresses already taken up
    QHash<QString, qint64> m_unlisted; // page key -> resources past the bound, not yet logged
    QHash<QString, QString> m_offeredNames; // address -> the name the engine offered the file under
    QStringList m_postedAddresses; // the latest addresses the page or a frame sent a form to, oldest first
};

} // namespace rw

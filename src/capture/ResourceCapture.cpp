#include "capture/ResourceCapture.h"

#include "capture/ResourceProbe.h"
#include "fetchcore/SiteAddresses.h"
#include "model/ApplicationServices.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/FileNameParts.h"
#include "model/ListOfProcessedURLs.h"
#include "model/PageIdentity.h"
#include "model/Utility.h"
#include "model/VideoSites.h"
#include "platform/CookieJar.h"

#include <QDebug>
#include <QNetworkCookie>
#include <QPointer>

#include <algorithm>

namespace rw {

namespace {

QString recordAddressOf(const QUrl& url)
{
    return CaptureRules::pageRecordAddress(url.toString(QUrl::FullyEncoded));
}

} // namespace

ResourceCapture::ResourceCapture(ListOfProcessedURLs& pages, QObject* parent)
    : QObject(parent)
    , m_pages(pages)
    , m_probe(std::make_unique<ResourceProbe>())
{
    cookieSource = [] { return CookieJar::shared()->cookies(); };
    interruptProcessingForPage = [](const std::shared_ptr<DownloadRootItem>& page) {
        if (auto* services = ApplicationServices::instance())
            services->interruptOfProcessingPlaylistOrLinkForRoot(page);
    };
}

ResourceCapture::~ResourceCapture()
{
    for (const QString& page : m_unlisted.keys())
        logUnlisted(page);
}

bool ResourceCapture::pageAdmitsMore(const DownloadRootItem& page, qsizetype seen)
{
    if (page.allResources.size() < kMaxListedPerPage && seen < kMaxSeenPerPage)
        return true;
    ++m_unlisted[page.pageUrl];
    return false;
}

void ResourceCapture::logUnlisted(const QString& pageKey)
{
    const qint64 count = m_unlisted.take(pageKey);
    if (count <= 0)
        return;
    // The address without its query, which may carry a session.
    const QString page
        = QUrl(pageKey).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
    qWarning().noquote() << QStringLiteral("%1 resources of %2 were not listed: a page lists at most %3")
                                .arg(count)
                                .arg(page)
                                .arg(kMaxListedPerPage);
}

std::shared_ptr<DownloadRootItem> ResourceCapture::pageFor(const QUrl& firstPartyUrl) const
{
    const QString key = firstPartyUrl.isEmpty() ? m_currentPage : recordAddressOf(firstPartyUrl);
    return key.isEmpty() ? nullptr : m_pages.fetchRootItemByURL(key);
}

std::shared_ptr<DownloadRootItem> ResourceCapture::pageCommitted(
    const QUrl& mainFrameUrl, const QString& title, bool loadedAgain)
{
    const QString address = recordAddressOf(mainFrameUrl);
    // A stream opened as the page itself (a direct stream address followed or typed) is a page like any: its
    // record lists the stream. What is not on the web, or never a resource, has none.
    const bool directStream = CaptureRules::urlIsYoutubeDirectLink(address);
    if (address.isEmpty() || !fetchcore::SiteAddresses::isWebAddress(mainFrameUrl)
        || (CaptureRules::illegalResponseURL(mainFrameUrl.toString()) && !directStream))
        return nullptr;
    const bool samePage = isSamePage(address, m_currentPage);
    if (!samePage)
        logUnlisted(m_currentPage);
    const QString previousAddress = std::exchange(m_currentPage, address);
    m_probe->setCurrentPage(address);
    if (!samePage)
        stopReadingOfPageLeft(previousAddress);
    // The record committed before was dropped (the window reads its page afresh, as a reload does): its downloads
    // still to finish keep its address, so that the page's next record takes them as its rows rather than list them
    // anew. A finished file is listed anew, to be downloaded again if the user wants a second copy.
    if (const auto dropped = std::exchange(m_committed, {}).lock();
        dropped && !m_pages.listOfPagesURLs.contains(dropped)) {
        for (const auto& item : std::as_const(dropped->allResources)) {
            if (item && item->currentState != DownloadItemStateNotStarted
                && item->currentState != DownloadItemStateCompleted && item->pageUrl.isEmpty()) {
                item->pageUrl = dropped->pageUrl;
                item->pageTitle = dropped->pageTitle;
            }
        }
    }
    auto page = m_pages.fetchRootItemByURL(address);
    m_committed = page;
    const bool readAfresh = page && (loadedAgain || !samePage) && forgetPlaylistLinks(*page);

    if (isFirstSiteUrl(mainFrameUrl) && setCookies) {
        const QString cookies = CaptureRules::videoSiteCookieString(cookieSource(), mainFrameUrl);
        setCookies(cookies);
        // Signed in: the link search reads the page with the user's session.
        if (cookies.contains(QLatin1String("LOGIN_INFO")) && searchLinksForDownloadingFromSpecificPage) {
            searchLinksForDownloadingFromSpecificPage(address);
            return m_pages.fetchRootItemByURL(address);
        }
    }

    if (page) {
        if (readAfresh && searchLinksForDownloadingFromSpecificPage)
            searchLinksForDownloadingFromSpecificPage(page->pageUrl);
        return page;
    }
    page = m_pages.addDownloadRootItemWithUrl(address, CaptureRules::pageTitleFromWebView(title, address));
    if (!page)
        return nullptr;
    m_committed = page;
    // A record made afresh (the window drops a page's record to process it anew) takes up all the page loads.
    m_seen.remove(page->pageUrl);
    emit pageRecordCreated(page);
    // A page that answered a form is not asked for again, not even for its size; nor is its document listed, as
    // downloading it would ask for its address without the form.
    if (!answersForm(page->pageUrl))
        addResource(ResourceInfo { page->pageUrl, page->pageTitle, QString(), -1 }, page, true);
    if (!CaptureRules::urlIsYoutubeDirectLink(address) && searchLinksForDownloadingFromSpecificPage)
        searchLinksForDownloadingFromSpecificPage(address);
    return page;
}

void ResourceCapture::stopReadingOfPageLeft(const QString& previousAddress)
{
    // Whatever page comes next, a playlist still being read for the page left behind stops there.
    const auto previous = m_pages.fetchRootItemByURL(previousAddress);
    if (previous && previous->asPlaylist && previous->stateProcessingPlaylist != PlaylistProcessingIdle
        && interruptProcessingForPage)
        interruptProcessingForPage(previous);
}

bool ResourceCapture::forgetPlaylistLinks(DownloadRootItem& page)
{
    if (!page.asPlaylist || page.stateProcessingPlaylist != PlaylistProcessingIdle)
        return false;
    // An idle playlist is read afresh: its videos may have changed, and the old links would be listed twice.
    const auto removed
        = page.allResources.removeIf([](const std::shared_ptr<DownloadItem>& item) { return item->isYoutubeLink(); });
    if (removed > 0) {
        page.numberOfLinksInPlaylist = 0;
        page.numberOfCurrentLinkInPlaylist = 0;
    }
    return true;
}

void ResourceCapture::pageTitleChanged(const QUrl& mainFrameUrl, const QString& title)
{
    if (title.isEmpty())
        return;
    if (auto page = m_pages.fetchRootItemByURL(recordAddressOf(mainFrameUrl)))
        page->pageTitle = CaptureRules::pageTitleFromWebView(title, page->pageUrl);
}

void ResourceCapture::requestSeen(const CapturedRequest& request)
{
    if (request.mainFrame) {
        // Only the user going to the sign-out page signs out: any page can point an image or a script there.
        if (CaptureRules::isSignOutAddress(request.url))
            wipeFirstSiteCookies();
        return; // the page itself: pageCommitted takes it
    }
    // A page's POST (or PUT, DELETE...) is its own business: never replayed, never listed.
    if (request.method != "GET")
        return;
    const QString address = request.url.toString(QUrl::FullyEncoded);
    if (CaptureRules::illegalResponseURL(address))
        return;
    const auto page = pageFor(request.firstPartyUrl);
    if (!page)
        return;
    QSet<QString>& seen = m_seen[page->pageUrl];
    if (seen.contains(address))
        return;
    if (!pageAdmitsMore(*page, seen.size()))
        return;
    seen.insert(address);
    if (page->getDownloadItemByURL(address))
        return;

    if (CaptureRules::isEmbeddedFirstSitePlayer(address, page->pageUrl)) {
        if (searchLinksForEmbeddedPlayer)
            searchLinksForEmbeddedPlayer(address, page->pageUrl);
        return;
    }
    switch (CaptureRules::classifyRequest(request.url, request.resourceType)) {
    case CaptureRules::RequestKind::Media:
        receivingResourceWithInfo(
            ResourceInfo { address, CaptureRules::resourceName(request.url, QString(), QString()), QString(), -1 },
            page);
        break;
    case CaptureRules::RequestKind::AskTheServer:
        probeFor(request.url, page->pageUrl, true);
        break;
    case CaptureRules::RequestKind::Ignored:
        break;
    }
}

void ResourceCapture::probeFor(const QUrl& url, const QString& pageKey, bool onlyWhenMedia)
{
    const QPointer<ResourceCapture> self(this);
    m_probe->probe(url, pageKey, [self, url, pageKey, onlyWhenMedia](const ProbeAnswer& answer) {
        if (!self)
            return;
        // The page may be gone from the list by now; its results go nowhere then.
        const auto page = self->m_pages.fetchRootItemByURL(pageKey);
        if (!page)
            return;
        const QString address = url.toString(QUrl::FullyEncoded);
        if (answer.statusCode >= 400) {
            // Nothing there to download: a listed record says so instead of offering an empty file.
            if (const auto item = page->getDownloadItemByURL(address); item && !item->isVideoLinks()) {
                item->unavailableStatus = answer.statusCode;
                emit self->resourceChanged(item);
            }
            return;
        }
        if (onlyWhenMedia && (answer.statusCode == 0 || !CaptureRules::isMediaContentType(answer.mimeType)))
            return;
        const QUrl finalUrl = answer.finalUrl.isValid() ? answer.finalUrl : url;
        // The page itself is its own record's even where the capture ignores its address (a stream opened as
        // the page).
        if (CaptureRules::illegalResponseURL(finalUrl.toString(QUrl::FullyEncoded))
            && !isSamePage(address, page->pageUrl))
            return;
        if (answer.statusCode == 0)
            return; // no answer: the record keeps what it knew
        ResourceInfo info;
        info.url = address;
        info.type = answer.mimeType;
        info.length = answer.expectedLength;
        // A name the server gives (Content-Disposition) wins over the address's; a name the file was offered under
        // stays when the server names none.
        if (!answer.suggestedFilename.isEmpty())
            info.name = CaptureRules::resourceName(QUrl(), answer.mimeType, answer.suggestedFilename);
        else if (!self->m_offeredNames.contains(address))
            info.name = CaptureRules::resourceName(finalUrl, answer.mimeType, QString());
        self->addResource(info, page, false);
    });
}

void ResourceCapture::elementsFound(const QUrl& frameUrl, const QUrl& pageUrl, const QVariantList& elements)
{
    const auto page = pageFor(pageUrl);
    if (!page)
        return;
    for (const char* tag : { "video", "source", "embed", "object" }) {
        for (const QVariant& value : elements) {
            const QVariantMap element = value.toMap();
            if (element.value(QStringLiteral("tag")).toString().compare(QLatin1String(tag), Qt::CaseInsensitive))
                continue;
            if (element.value(QStringLiteral("type")).toString() == QLatin1String("application/x-shockwave-flash")) {
                for (const QVariant& param : element.value(QStringLiteral("params")).toList()) {
                    const QUrl url = frameUrl.resolved(QUrl(param.toString()));
                    const QString scheme = url.scheme().toLower();
                    const QString name = url.fileName();
                    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https"))
                        && extensionOfName(name).compare(QLatin1String("swf"), Qt::CaseInsensitive) == 0) {
                        receivingResourceWithInfo(
                            ResourceInfo { url.toString(QUrl::FullyEncoded), CaptureRules::resourceName(url, {}, {}),
                                QStringLiteral("swf"), -1 },
                            page);
                    }
                }
            }
            const QString src = element.value(QStringLiteral("src")).toString();
            if (src.isEmpty())
                continue;
            if (CaptureRules::illegalResponseURL(frameUrl.resolved(QUrl(src)).toString()))
                break; // an ignored address ends the scan of this tag
            const std::optional<QString> address = CaptureRules::unwrapElementAddress(src, frameUrl);
            if (!address)
                break;
            const QUrl url(*address);
            const QString name = CaptureRules::resourceName(url, {}, {});
            m_seen[page->pageUrl].insert(*address);
            receivingResourceWithInfo(ResourceInfo { *address, name, extensionOfName(name), -1 }, page);
        }
    }
}

void ResourceCapture::downloadOffered(const QUrl& url, const QUrl& pageUrl, const QString& mimeType,
    const QString& suggestedName, qint64 length, bool byUser)
{
    const QString address = url.toString(QUrl::FullyEncoded);
    // The name the engine offers (a link's download="…", the server's Content-Disposition) is the file's.
    const QString name = suggestedName.isEmpty() ? CaptureRules::resourceName(url, mimeType, QString())
                                                 : CaptureRules::resourceName(QUrl(), mimeType, suggestedName);
    // The engine offers any file it would not show. Media belongs in the list; another file only when the user
    // asked for it, as a page must not fill the list with what it downloads by itself.
    const bool media
        = CaptureRules::isMediaContentType(mimeType) || CaptureRules::isMediaExtension(extensionOfName(name));
    if (!media && !byUser)
        return;
    if (!fetchcore::SiteAddresses::isWebAddress(url)) {
        if (byUser)
            emit offeredFileRefused(suggestedName.isEmpty() ? name : suggestedName, Refusal::MadeByPage);
        return;
    }
    if (CaptureRules::illegalResponseURL(address))
        return;
    const auto page = pageFor(pageUrl);
    if (!page)
        return;
    if (answersForm(address)) {
        if (byUser)
            emit offeredFileRefused(name, Refusal::AnswerToForm);
        return;
    }
    m_seen[page->pageUrl].insert(address);
    if (!suggestedName.isEmpty())
        m_offeredNames.insert(address, name);
    receivingResourceWithInfo(ResourceInfo { address, name, mimeType, length }, page);
    if (byUser) {
        if (const auto item = page->getDownloadItemByURL(address))
            emit offeredFileListed(item);
    }
}

std::shared_ptr<DownloadItem> ResourceCapture::earlierDownloadOf(
    const QString& address, const DownloadRootItem& page) const
{
    auto* services = ApplicationServices::instance();
    if (!services)
        return nullptr;
    std::shared_ptr<DownloadItem> finished;
    for (const auto& listed : services->downloads()) {
        if (!listed || listed->resourceUrl != address || !isSamePage(listed->pageUrl, page.pageUrl)
            || listed->isVideoLinks())
            continue;
        // A record the pages list still holds keeps its rows.
        const auto owner = listed->parent.lock();
        if (owner && m_pages.listOfPagesURLs.contains(owner))
            continue;
        // Of a file downloaded more than once, the download still to finish is the one the row acts on.
        if (listed->currentState != DownloadItemStateCompleted)
            return listed;
        if (!finished)
            finished = listed;
    }
    return finished;
}

bool ResourceCapture::answersForm(const QString& address) const
{
    return std::any_of(m_postedAddresses.cbegin(), m_postedAddresses.cend(),
        [&](const QString& posted) { return isSamePage(posted, address); });
}

void ResourceCapture::documentRequested(const QUrl& url, const QByteArray& method)
{
    const QString address = url.toString(QUrl::FullyEncoded);
    m_postedAddresses.removeAll(address);
    if (method == "GET")
        return;
    constexpr qsizetype kRemembered = 16;
    m_postedAddresses.append(address);
    if (m_postedAddresses.size() > kRemembered)
        m_postedAddresses.removeFirst();
}

void ResourceCapture::receivingResourceWithInfo(const ResourceInfo& info, const std::shared_ptr<DownloadRootItem>& page)
{
    addResource(info, page, true);
}

void ResourceCapture::addResource(
    const ResourceInfo& info, const std::shared_ptr<DownloadRootItem>& page, bool probeUnknownLength)
{
    if (!page || info.url.isEmpty())
        return;
    if (const auto existing = page->getDownloadItemByURL(info.url)) {
        updateExistingItem(existing, info, page);
        return;
    }
    if (!pageAdmitsMore(*page))
        return;
    // The page's resource has a download of an earlier run in the list (suspended when the program quit, say): the
    // row is that download, with what it has on disk, not a second one from nothing.
    if (const auto earlier = earlierDownloadOf(info.url, *page)) {
        // It stays in the folder it was saved in, which the page's downloads go to until the page has one.
        const QString folder = earlier->getPathToFolderOfDownloads();
        earlier->chosenFolder = folder;
        if (page->loadingFolderPath.isEmpty())
            page->loadingFolderPath = folder;
        earlier->parent = page;
        // The stored list keeps no filter for a finished record: it is filed again, so that the list of its type
        // shows it.
        fileUnderItsType(*earlier, page->pageUrl);
        page->allResources.append(earlier);
        emit resourceAdded(page, earlier);
        return;
    }
    auto item = DownloadItem::create();
    item->parent = page;
    item->resourceUrl = info.url;
    item->mimeType = info.type;
    item->currentState = DownloadItemStateNotStarted;
    const QString title = nameRecord(*item, info.name, *page);
    const QString extension = extensionOfName(title);
    item->resourceType = extension.isEmpty() ? QStringLiteral("unknown") : extension;
    item->filter = CaptureRules::defineFilterForResource(info.url, page->pageUrl);
    CaptureRules::changeFilterForVideoFragments(*item, page->pageUrl);
    item->expectedBytes = info.length;
    item->totalExpectedBytes = info.length;
    page->allResources.append(item);
    emit resourceAdded(page, item);
    // However it was found (a request, a document element, a file the engine offered), a record without a size
    // asks the server for one.
    if (probeUnknownLength && info.length == -1)
        probeFor(QUrl(info.url), page->pageUrl, false);
}

void ResourceCapture::updateExistingItem(
    const std::shared_ptr<DownloadItem>& item, const ResourceInfo& info, const std::shared_ptr<DownloadRootItem>& page)
{
    if (item->isVideoLinks())
        return;
    item->resourceUrl = info.url;
    const QString oldType = item->resourceType;
    if (!info.name.isEmpty()) {
        const QString title = nameRecord(*item, info.name, *page);
        // Read from the clean title: the stored one may be "<page title>.<extension>", and a page title may hold "/".
        const QString extension = extensionOfName(title);
        if ((oldType.isEmpty() || oldType == QLatin1String("unknown")) && !extension.isEmpty()
            && extension != QLatin1String("unknown"))
            item->resourceType = extension;
    }
    // A later answer's type replaces the record's; a document element's extension says less than an answer.
    if (info.type.contains(QLatin1Char('/')) || (item->mimeType.isEmpty() && !info.type.isEmpty()))
        item->mimeType = info.type;
    if (info.length != -1 && (item->totalExpectedBytes == -1 || item->totalExpectedBytes < info.length)) {
        item->expectedBytes = info.length;
        item->totalExpectedBytes = info.length;
        item->calculateMultiplier();
    }
    fileUnderItsType(*item, page->pageUrl);
    emit resourceChanged(item);
}

void ResourceCapture::fileUnderItsType(DownloadItem& item, const QString& pageUrl)
{
    const QString mime = item.mimeType;
    const QString type = item.resourceType;
    if (mime.startsWith(QLatin1String("video")) || mime.startsWith(QLatin1String("application/f4m"))
        || Utility::isSupportedVideo(type)) {
        if (mime.endsWith(QLatin1String("x-f4f")))
            item.resourceType = QStringLiteral("f4f");
        item.filter = QStringLiteral("video");
    } else if (mime.startsWith(QLatin1String("audio")) || Utility::isSupportedAudio(type)) {
        item.filter = QStringLiteral("audio");
    } else if (mime.endsWith(QLatin1String("x-shockwave-flash")) || Utility::isSupportedFlash(type)) {
        item.resourceType = QStringLiteral("swf");
        item.filter = QStringLiteral("flash");
    } else {
        item.filter = QString();
    }
    CaptureRules::changeFilterForVideoFragments(item, pageUrl);
}

QString ResourceCapture::nameRecord(DownloadItem& item, const QString& name, const DownloadRootItem& page) const
{
    const QString offered = m_offeredNames.value(item.resourceUrl);
    const QString title = CaptureRules::titleForResource(
        item.resourceUrl, page.pageUrl, page.pageTitle, offered.isEmpty() ? name : offered);
    item.putResourceTitle(title);
    // The name a file was offered under is its own, whatever its type: a video offered under one is not named after
    // the page.
    if (!offered.isEmpty())
        item.resourceTitle = title;
    return title;
}

void ResourceCapture::wipeFirstSiteCookies()
{
    CookieJar* jar = CookieJar::shared();
    for (const QNetworkCookie& cookie : jar->cookies()) {
        if (!CaptureRules::isFirstSiteCookie(cookie))
            continue;
        jar->deleteCookie(cookie);
        // The web view keeps its own copy, which it would mirror straight back.
        if (deleteWebViewCookie)
            deleteWebViewCookie(cookie);
    }
}

} // namespace rw

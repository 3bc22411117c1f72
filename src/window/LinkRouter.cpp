#include "window/LinkRouter.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QtDebug>

#include "extraction/DailymotionExtractor.h"
#include "extraction/LinkSearchPorts.h"
#include "extraction/VimeoExtractor.h"
#include "extraction/YoutubeExtractor.h"
#include "model/ApplicationServices.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/ListOfProcessedURLs.h"
#include "model/Localizer.h"
#include "model/NotificationNames.h"
#include "model/PageIdentity.h"
#include "model/RWUserDefaults.h"
#include "model/Utility.h"
#include "model/VideoSites.h"
#include "platform/NotificationCenter.h"

namespace rw {

namespace {

const QString kSchemeSeparator = QStringLiteral("://");

QUrl urlOf(const QString& address)
{
    return QUrl(address, QUrl::TolerantMode);
}

QString lastPathComponent(const QUrl& url)
{
    const QStringList parts = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

void interruptProcessing(const std::shared_ptr<DownloadRootItem>& page)
{
    if (!page)
        return;
    if (ApplicationServices* services = ApplicationServices::instance())
        services->interruptOfProcessingPlaylistOrLinkForRoot(page);
}

} // namespace

LinkRouter::LinkRouter(
    LinkRouterWindow& window, LinkRouterSearch& search, std::unique_ptr<UrlProber> prober, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_search(search)
    , m_prober(std::move(prober))
{
}

LinkRouter::~LinkRouter() = default;

// ---------------------------------------------------------------- the navigation request

quint64 LinkRouter::beginRequest(const QString& address, Origin origin, bool clearsForward)
{
    // A request still on its way is given up, and what it still answers is dropped.
    if (m_pending)
        cancelWorkOfRequest();
    m_request = Request { ++m_lastId, address, origin, clearsForward };
    m_pending = true;
    return m_request.id;
}

void LinkRouter::cancelWorkOfRequest()
{
    // The site searches of a video page are that request's own; those of the page on screen (its embedded
    // players) go on.
    if (urlRepresentSpecificVideo(m_request.address))
        m_search.abandonSearches();
    interruptProcessingOfPage(m_request.address);
    // Every probe belongs to the request on its way: its host need not be asked about any more.
    if (m_prober)
        m_prober->cancelAll();
}

QString LinkRouter::asRequested(const QString& address) const
{
    const QString& requested = m_shown.address;
    if (isSamePage(address, requested) && urlOf(address).fragment() == urlOf(requested).fragment())
        return requested;
    return address;
}

void LinkRouter::setClearsForward(bool clears)
{
    // A page Back, Forward, the history or Reload asked for is the same step of the history until it has arrived:
    // the web view making its record afresh (a reload drops it) is no step of its own.
    if (clears && m_shown.origin == Origin::History && !m_shownArrived)
        return;
    m_shown.clearsForward = clears;
}

void LinkRouter::leaveRequest()
{
    if (m_pending)
        cancelWorkOfRequest();
    m_awaitingWebPage = false;
    // Nothing is current until the next request: whatever answers now is dropped.
    m_request = Request { ++m_lastId, QString(), Origin::History, false };
    m_shown = m_request;
    m_pending = false;
}

// ---------------------------------------------------------------- pure pieces

QString LinkRouter::removingPercentEncoding(const QString& text)
{
    if (!text.contains(QLatin1Char('%')))
        return text;
    const QByteArray bytes = QByteArray::fromPercentEncoding(text.toUtf8());
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder(bytes);
    return decoder.hasError() ? text : decoded;
}

bool LinkRouter::isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

namespace {

// "name:" at the start of a text, and what follows it: the slashes, then the rest.
const QRegularExpression& schemeAtStart()
{
    static const QRegularExpression pattern(
        QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):(/*)(.*)$"), QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

// The text starts with a scheme of its own, however many slashes follow it ("https:/x", "HTTPS:x", "ftp://x"),
// not with a host and its port ("localhost:8080", "example.org:81/x").
bool startsWithScheme(const QString& text)
{
    const QRegularExpressionMatch match = schemeAtStart().match(text);
    if (!match.hasMatch())
        return false;
    if (!match.capturedView(2).isEmpty())
        return true;
    static const QRegularExpression port(
        QStringLiteral("^\\d+([/?#].*)?$"), QRegularExpression::DotMatchesEverythingOption);
    // A dotted name with no slash after its colon is a host: "example.org:".
    return !match.captured(1).contains(QLatin1Char('.')) && !port.match(match.captured(3)).hasMatch();
}

} // namespace

QString LinkRouter::repairedAddress(const QString& text)
{
    if (text.startsWith(kSchemeSeparator))
        return QStringLiteral("http://") + text.mid(3);
    if (!startsWithScheme(text))
        return QStringLiteral("http://") + text;
    // A web scheme is written the one way a web address has it, whatever the slashes and the case it came with;
    // any other scheme stays as it is, to be refused by name.
    const QRegularExpressionMatch match = schemeAtStart().match(text);
    const QString scheme = match.captured(1).toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return scheme + kSchemeSeparator + match.captured(3);
    return text;
}

bool LinkRouter::readsAsWords(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    static const QRegularExpression space(QStringLiteral("\\s"));
    const qsizetype firstSpace = trimmed.indexOf(space);
    if (firstSpace < 0) {
        static const QRegularExpression placeCharacter(QStringLiteral("[:/?#@.]"));
        return !trimmed.contains(placeCharacter);
    }
    // Words, unless the first of them already names a place: a scheme, or a dotted host with its path, port,
    // query or fragment ("files.example.org/my report.mp4").
    const QString firstWord = trimmed.left(firstSpace);
    static const QRegularExpression hostThenMore(QStringLiteral("^[^/?#:@]+\\.[^/?#:@.]+[/?#:]"));
    return !firstWord.startsWith(kSchemeSeparator) && !startsWithScheme(firstWord)
        && !hostThenMore.match(firstWord).hasMatch();
}

QString LinkRouter::encodedAddress(const QString& text)
{
    const QString repaired = repairedAddress(text);
    const QUrl url(repaired, QUrl::TolerantMode);
    if (url.isValid() && isWebAddress(url))
        return url.toString(QUrl::FullyEncoded);
    // Letters, digits and what may stand in a host or a query; an escape already there is kept as it is, so
    // encoding the result again changes nothing.
    static const QByteArray allowed = QByteArrayLiteral("!$&'()*+,-./:;=?@_~[]");
    static const QRegularExpression escape(QStringLiteral("%[0-9A-Fa-f]{2}"));
    QString encoded;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = escape.globalMatch(repaired); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        encoded
            += QString::fromLatin1(QUrl::toPercentEncoding(repaired.mid(from, match.capturedStart() - from), allowed));
        encoded += match.captured();
        from = match.capturedEnd();
    }
    return encoded + QString::fromLatin1(QUrl::toPercentEncoding(repaired.mid(from), allowed));
}

QString LinkRouter::displayedAddress(const QString& address)
{
    const QUrl url(address, QUrl::TolerantMode);
    if (url.isValid() && isWebAddress(url))
        return url.toString(QUrl::PrettyDecoded);
    return removingPercentEncoding(address);
}

QString LinkRouter::searchAddressForText(const QString& address)
{
    // What the user typed sits between the scheme the repair added and any separator of their own.
    const QString decoded = removingPercentEncoding(address);
    const QStringList parts = decoded.split(kSchemeSeparator);
    const QString text = parts.size() > 1 ? parts.at(1) : decoded;
    // Built as text, so the cleaned value reaches the search site exactly as cleaned.
    return QStringLiteral("https://%1/search?q=%2&safe=off&tbm=vid")
        .arg(kSearchSiteHost, Utility::displaceInvalidSymbolsInQueryString(text));
}

QString LinkRouter::redirectTarget(const QUrl& url)
{
    QString target;
    // Split before decoding: an encoded "&" belongs to the value it stands in.
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString& part : query.split(QLatin1Char('&'))) {
        if (!part.startsWith(QLatin1String("q=")))
            continue;
        QString value = removingPercentEncoding(part.mid(2));
        // Some pages encode the target twice.
        if (!value.contains(kSchemeSeparator))
            value = removingPercentEncoding(value);
        // A redirect page is outside text: only a web address may be followed from it.
        if (isWebAddress(QUrl(value, QUrl::StrictMode)))
            target = value;
    }
    return target;
}

bool LinkRouter::urlRepresentSpecificVideo(const QString& address)
{
    const QUrl url = urlOf(address);
    if (!url.isValid() || url.path().isEmpty())
        return false;
    if (YoutubeExtractor::urlIncludesVideoID(address))
        return true;
    if (isSecondSiteUrl(url) && VimeoExtractor::urlIncludesVideoID(url.toString(QUrl::FullyEncoded)))
        return true;
    return isThirdSiteUrl(url) && DailymotionExtractor::urlIncludesVideoID(address);
}

// ---------------------------------------------------------------- entry points

void LinkRouter::textfieldUrlInputAction(FieldText origin)
{
    routeField(origin, origin == FieldText::Typed ? Origin::Typed : Origin::Listed);
}

void LinkRouter::routeField(FieldText field, Origin origin)
{
    const QString text = m_window.addressFieldText().trimmed();
    // Blank text names nothing: it neither reloads nor starts a request.
    if (text.isEmpty())
        return;
    // Typed, the request came through no bookmark, whatever the last one did; a listed address keeps what
    // its caller set.
    if (field == FieldText::Typed)
        forgetBookmarkOrigin();
    // Only the page on screen is reloaded, however its address was written (one trailing "/" more or less);
    // a place in it of its own (a fragment) is asked for. An address still on its way is asked for once more,
    // or its pending answer would be dropped by the reload and the spinner turn for ever.
    const QString asked = encodedAddress(text);
    if (!m_pending && isSamePage(asked, encodedAddress(addressOnScreen))
        && urlOf(asked).fragment() == urlOf(encodedAddress(addressOnScreen)).fragment()) {
        m_window.menuReload();
        return;
    }

    m_window.setNavigationButtonsEnabled(false);
    m_window.setBookmarkButtonHidden(true);
    m_window.setFaviconHidden(true);
    if (!lastEnteredUrl.isEmpty())
        interruptProcessing(ListOfProcessedURLs::sharedInstance().fetchRootItemByURL(lastEnteredUrl));
    m_window.progressIndicatorOfLoadingDoHidden(false);
    m_window.progressViewOfLoadingDoHidden(false);

    // A page asked for by name, not through back or forward: the pages ahead of the current one go once it is
    // shown; a request that fails leaves them.
    beginRequest(asked, origin, true);
    // Only words the person typed may be a search; anything that names a place is an address, and nothing of
    // it goes to the search site.
    const bool mayBeSearch = field == FieldText::Typed && readsAsWords(text);
    lastEnteredUrl = displayedAddress(asked);
    if (YoutubeExtractor::urlIncludesVideoID(lastEnteredUrl))
        lastEnteredUrl = YoutubeExtractor::convertLinkToStandardView(lastEnteredUrl);
    routeText(lastEnteredUrl, mayBeSearch);
}

void LinkRouter::gettingUrlViaBrowserBookmarkBar(const QString& address)
{
    isBrowserBookmark = true;
    // Browsers hand the page over either as it stands or wholly encoded ("https%3A%2F%2F…"); only the
    // latter is decoded, once.
    const bool isAddress = address.contains(kSchemeSeparator) && isWebAddress(QUrl(address, QUrl::TolerantMode));
    m_window.setAddressFieldText(displayedAddress(isAddress ? address : removingPercentEncoding(address)));
    routeField(FieldText::Listed, Origin::Outside);
}

void LinkRouter::goToTheUrl(const QString& text, Origin origin, bool clearsForward)
{
    forgetBookmarkOrigin();
    if (text.trimmed().isEmpty())
        return;
    beginRequest(encodedAddress(text.trimmed()), origin, clearsForward);
    // The page asked for, as the field's action names it: the video search that follows, the reload and the
    // bookmark button all go by it.
    lastEnteredUrl = displayedAddress(encodedAddress(text.trimmed()));
    if (YoutubeExtractor::urlIncludesVideoID(lastEnteredUrl))
        lastEnteredUrl = YoutubeExtractor::convertLinkToStandardView(lastEnteredUrl);
    routeText(lastEnteredUrl, false);
}

void LinkRouter::forgetBookmarkOrigin()
{
    isUserBookmark = false;
    isBrowserBookmark = false;
}

void LinkRouter::routeText(const QString& text, bool mayBeSearch)
{
    if (text.isEmpty())
        return;
    if (m_window.currentViewType() == ViewTypeWelcome && !RWUserDefaults::welcomeScreenWasShown())
        RWUserDefaults::setWelcomeScreenWasShown(true);

    QString address = encodedAddress(text);
    if (YoutubeExtractor::urlIncludesVideoID(address))
        address = YoutubeExtractor::convertLinkToStandardView(address);
    m_window.setAddressFieldText(displayedAddress(address));
    m_window.clearFirstResponder();
    decide(address, mayBeSearch);
}

void LinkRouter::decideTypeOfLink(const QString& address)
{
    decide(address, false);
}

void LinkRouter::decide(const QString& address, bool mayBeSearch)
{
    if (address.isEmpty())
        return;
    const QString encoded = encodedAddress(address);
    const QUrl url = urlOf(encoded);

    // Only web pages are routed: a typed "file://" or "javascript://" address must never reach the web view
    // or the network.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        refuseAddress(encoded);
        return;
    }

    if (isAppBookmark) {
        // Cleared only once the page is on its way, so its "browseURL" event still says where it came from.
        if (urlRepresentSpecificVideo(encoded))
            searchLinksForDownloading(encoded);
        else
            loadingReqestedUrl(encoded);
        isAppBookmark = false;
        return;
    }

    if (url.isEmpty() || (url.isValid() && url.host().isEmpty())) {
        m_window.buttonBackwardClicked();
        return;
    }
    if (!url.isValid()) {
        // A host name that cannot exist ("cute cats", "a..b"): the answer a lookup would give, without asking.
        routeAfterProbe(
            encoded, Error(kUrlErrorDomain, UrlErrorCannotFindHost, QStringLiteral("invalid host name")), mayBeSearch);
        return;
    }

    if (isFirstSiteUrl(url) && lastPathComponent(url) == QLatin1String("redirect")) {
        const QString target = redirectTarget(url);
        loadingReqestedUrl(target.isEmpty() ? encoded : target);
        return;
    }

    if (urlRepresentSpecificVideo(encoded)) {
        m_window.progressIndicatorOfLoadingDoHidden(false);
        m_window.progressViewOfLoadingDoHidden(false);
        searchLinksForDownloading(encoded);
        return;
    }

    probeForRequest(encoded, [this, encoded, mayBeSearch](const std::optional<Error>& error) {
        routeAfterProbe(encoded, error, mayBeSearch);
    });
}

void LinkRouter::probeForRequest(const QString& address, std::function<void(const std::optional<Error>&)> then)
{
    if (!m_prober) {
        then(std::nullopt);
        return;
    }
    const quint64 request = m_request.id;
    QPointer<LinkRouter> self(this);
    m_prober->probe(urlOf(address), [self, request, then](const std::optional<Error>& error) {
        // The user may have gone elsewhere while the host was asked; then the answer is stale.
        if (self && self->isCurrent(request) && self->m_pending)
            then(error);
    });
}

void LinkRouter::routeAfterProbe(const QString& address, const std::optional<Error>& error, bool mayBeSearch)
{
    const bool hostUnknown = error && (error->code == UrlErrorCannotFindHost || error->code == UrlErrorUnsupportedUrl);
    // A server that takes its time, or speaks in a way the probe does not understand, may still give the page:
    // the web view asks for it. Only a host that is not found or that refuses the connection is unreachable.
    const bool unreachable = hostUnknown
        || (error && (error->code == UrlErrorCannotConnectToHost || error->code == UrlErrorNotConnectedToInternet));
    if (!unreachable)
        loadingReqestedUrl(address);
    else if (hostUnknown && mayBeSearch)
        loadingReqestedUrl(searchAddressForText(address));
    else
        // No host, or no server that takes the connection: the window keeps its page and says so, instead of the
        // web view showing an error page of its own in its place.
        pageCannotBeReached(address);
}

void LinkRouter::requestStopped()
{
    // The request ends without a page of its own: the one on screen is current again, with its address, its
    // star and its way back and forward; what the stopped one still answers is dropped.
    m_request = m_shown;
    m_pending = false;
    m_window.progressIndicatorOfLoadingDoHidden(true);
    m_window.progressViewOfLoadingDoHidden(true);
    m_window.setFaviconHidden(false);
    lastEnteredUrl = addressOnScreen;
    m_window.setBookmarkButtonHidden(addressOnScreen.isEmpty());
    m_window.refreshNavigationButtons();
}

void LinkRouter::refuseAddress(const QString& address)
{
    // Only the scheme is logged: the rest of an address may carry private data.
    qWarning().noquote() << "Refused to open an address with the scheme"
                         << urlOf(address).scheme().left(32) + QStringLiteral(":");
    requestStopped();
    // Such an address can never be opened: the field names the page on screen again.
    m_window.setAddressFieldText(displayedAddress(addressOnScreen));
    Utility::showWarningAlert(Localizer::localizedStringForKey(QStringLiteral("alertUnsupportedAddressMessage")),
        Localizer::localizedStringForKey(QStringLiteral("alertUnsupportedAddressInfo")));
}

Alerts::Request LinkRouter::invalidAddressAlert(const QString& text)
{
    // A pasted text may be long: its middle gives way, so the alert stays readable.
    constexpr qsizetype kLongest = 120;
    QString shown = text;
    if (shown.size() > kLongest)
        shown = shown.left(kLongest / 2) + QChar(0x2026) + shown.right(kLongest / 2 - 1);
    Alerts::Request request;
    request.style = Alerts::Warning;
    request.message = Localizer::localizedStringForKey(QStringLiteral("alertInvalidAddressMessage"));
    request.informativeText = Localizer::formattedStringForKey(QStringLiteral("alertInvalidAddressInfo"), { shown });
    request.buttons = QStringList { Localizer::okButtonTitle() };
    return request;
}

Alerts::Request LinkRouter::pageNotReachedAlert(const QString& host)
{
    Alerts::Request request;
    request.style = Alerts::Warning;
    request.message = Localizer::localizedStringForKey(QStringLiteral("alertPageNotReachedMessage"));
    request.informativeText = Localizer::formattedStringForKey(QStringLiteral("alertPageNotReachedInfo"), { host });
    request.buttons = QStringList { Localizer::okButtonTitle() };
    return request;
}

void LinkRouter::pageCannotBeReached(const QString& address)
{
    // Nothing of the address is logged: it may carry private data.
    qInfo("A page could not be reached");
    requestStopped();
    // The page on screen stays, and so do Reload and Escape, which name it. The address stays in the field for
    // Return to ask again, or for the person to correct it; the star, which is the page's, waits for the page's
    // address to come back.
    const QString shown = displayedAddress(address);
    m_window.setAddressFieldText(shown);
    m_window.setBookmarkButtonHidden(true);
    const QUrl url = urlOf(address);
    // An address that makes no URL has no host to name: the text itself is what the person can correct.
    Alerts::instance().run(url.isValid() && !url.host().isEmpty() ? pageNotReachedAlert(url.host())
                                                                  : invalidAddressAlert(shown));
}

void LinkRouter::videoPageGaveNoLinks(const QString& page, quint64 request)
{
    // Only the page still asked for: the person may have moved on meanwhile.
    if (page.isEmpty() || (request != 0 && !isCurrent(request)) || !isSamePage(page, encodedAddress(lastEnteredUrl)))
        return;
    if (!Utility::checkNetworkConnection()) {
        requestStopped();
        return;
    }
    const QString address = encodedAddress(page);
    m_pending = true;
    probeForRequest(address, [this, address](const std::optional<Error>& error) {
        // A server that answers has the page, only not a video we can read: the web view shows what it has.
        if (error)
            pageCannotBeReached(address);
        else
            loadingReqestedUrl(address);
    });
}

void LinkRouter::searchLinksForDownloading(const QString& page)
{
    searchLinksForDownloadingFromSpecificPage(page, ExtractionModeSimple);
}

void LinkRouter::searchLinksForDownloadingFromSpecificPage(const QString& page, int mode)
{
    const QUrl url = urlOf(page);
    if (!url.isValid() || url.toString().isEmpty() || url.host().isEmpty())
        return;
    if (!isWebAddress(url)) {
        refuseAddress(page);
        return;
    }
    // The web view's look-up of the page it shows (the advanced mode) is no navigation of the user's: an address
    // typed meanwhile, still being asked about, goes on.
    ListOfProcessedURLs& pages = ListOfProcessedURLs::sharedInstance();

    if (isFirstSiteUrl(url)) {
        if (!prevEnteredUrl.isEmpty() && prevEnteredUrl != lastEnteredUrl) {
            const auto previous = pages.fetchRootItemByURL(prevEnteredUrl);
            if (previous && previous->asPlaylist && previous->stateProcessingPlaylist != PlaylistProcessingIdle)
                interruptProcessing(previous);
        }
        m_search.searchLinksForDownloadingFromYoutube(page, mode);
    }
    if (isSecondSiteUrl(url))
        m_search.searchLinksForDownloadingFromVimeo(page, mode);
    if (isThirdSiteUrl(url))
        m_search.searchLinksForDownloadingFromDailymotion(page, mode);

    // A page processed before is shown at once while the new extraction runs.
    if (const auto root = pages.fetchRootItemByURL(page)) {
        const auto container = root->getVideoLinksItemForPage(page);
        if (container && mode == ExtractionModeSimple)
            goToViewForLoadingSpecificVideo(container);
    }
}

void LinkRouter::loadingReqestedUrl(const QString& address, quint64 request)
{
    // A late answer of the link search for a request that was left.
    if (request != 0 && !isCurrent(request))
        return;
    const QUrl url = urlOf(address);
    if (!isWebAddress(url)) {
        refuseAddress(address);
        return;
    }
    if (!Utility::checkNetworkConnection()) {
        requestStopped();
        return;
    }
    Utility::notifyOnQuantityOfReceivedData(10, 100);

    ListOfProcessedURLs& pages = ListOfProcessedURLs::sharedInstance();
    if (YoutubeExtractor::urlIsPlaylistPart(address) || YoutubeExtractor::isPlaylistOrAllChannelVideos(address)) {
        // The page is processed afresh: its earlier record goes, with whatever is still running for it.
        if (const auto root = pages.fetchRootItemByURL(address)) {
            for (const auto& container : root->getAllYoutubeDownloadItems()) {
                if ((container->isPlaylistPart && isSamePage(container->pageUrl, address))
                    || container->isVideoLinks()) {
                    interruptProcessing(root);
                    pages.listOfPagesURLs.removeAll(root);
                    break;
                }
            }
        }
    }

    // What is on screen until the web view shows a page of this request; a request still awaiting its page never
    // was on screen.
    if (!m_awaitingWebPage) {
        m_beforeLoad = m_shown;
        m_beforeLoadArrived = m_shownArrived;
        m_viewBeforeLoad = m_window.currentViewType();
    }
    if (m_window.currentViewType() == ViewTypeAdvanced) {
        if (!prevEnteredUrl.isEmpty())
            interruptProcessing(pages.fetchRootItemByURL(prevEnteredUrl));
        NotificationCenter::defaultCenter().post(Notifications::ReloadTableInAdvancedMode);
    } else {
        m_window.changeCurrentView(ViewTypeAdvanced);
        if (!url.host().isEmpty() && sendStatisticsEvent) {
            sendStatisticsEvent(StatisticsEvents::browseURL,
                StatisticsEvents::browseURLDictionary(url.host(), YoutubeExtractor::urlIncludesPlaylistID(address),
                    isBrowserBookmark, isAppBookmark, isUserBookmark));
        }
    }

    m_window.setFaviconHidden(true);
    // The web view takes the request up: it is the one its page answers, and drops the pages ahead when its title
    // arrives if the request asks so.
    m_shown = m_request;
    m_shown.address = address;
    m_shownArrived = false;
    m_pending = false;
    m_awaitingWebPage = true;
    // The request travels with the load: the web view's end of it names the request it answers.
    NotificationCenter::defaultCenter().post(Notifications::StartLoadingRequestedUrl,
        QVariantMap { { QStringLiteral("requestedUrl"), address }, { QStringLiteral("request"), m_shown.id } });
}

void LinkRouter::webLoadFailed(quint64 request, const QString& address)
{
    // Dropped as a finished load would be: for a request left, or for the page's own doing while another is on its way.
    if (!webLoadFinished(request))
        return;
    // The address as the request gave it, for Return to ask again: the engine may have been sent on elsewhere.
    const bool nothingShown = request != 0 && m_awaitingWebPage;
    const QString failed = nothingShown && !m_shown.address.isEmpty() ? m_shown.address : address;
    if (nothingShown) {
        // Nothing of the request was shown: the page before it is the one on screen again, in its own view.
        m_awaitingWebPage = false;
        m_shown = m_beforeLoad;
        m_shownArrived = m_beforeLoadArrived;
        bringBackViewBeforeLoad();
    }
    pageCannotBeReached(failed);
}

void LinkRouter::bringBackViewBeforeLoad()
{
    const int view = m_viewBeforeLoad;
    if (view == m_window.currentViewType())
        return;
    if (view == ViewTypeOneVideo) {
        const auto root = ListOfProcessedURLs::sharedInstance().fetchRootItemByURL(addressOnScreen);
        const auto container = root ? root->getVideoLinksItemForPage(addressOnScreen) : nullptr;
        if (container) {
            m_window.changeCurrentView(ViewTypeOneVideo);
            m_window.updateViewInterfaceWithItem(container);
        }
    } else if (view == ViewTypeStart || view == ViewTypeWelcome)
        m_window.changeCurrentView(view);
}

void LinkRouter::loadingReqestedUrlWhenReachable(const QString& address)
{
    probeForRequest(
        address, [this, address](const std::optional<Error>& error) { routeAfterProbe(address, error, false); });
}

void LinkRouter::interruptProcessingOfPage(const QString& address)
{
    if (!address.isEmpty())
        interruptProcessing(ListOfProcessedURLs::sharedInstance().fetchRootItemByURL(address));
}

void LinkRouter::goToViewForLoadingSpecificVideo(const std::shared_ptr<DownloadItem>& container, quint64 request)
{
    // A late answer for a request that was left.
    if (!container || (request != 0 && !isCurrent(request)))
        return;
    if (!Utility::checkNetworkConnection()) {
        requestStopped();
        return;
    }

    addressOnScreen = lastEnteredUrl;
    // The page has arrived: the bookmark that asked for it says nothing about the next one, as in the web view.
    forgetBookmarkOrigin();
    if (const auto root = DownloadRootItem::getRootItem(container)) {
        QPointer<LinkRouter> self(this);
        std::weak_ptr<DownloadRootItem> page = root;
        const QString shown = addressOnScreen;
        root->separateFaviconUrlForPage([self, page, shown] {
            const auto root = page.lock();
            // Found late, after the person moved on: the icon belongs to a page no longer on screen.
            if (self && root && self->addressOnScreen == shown)
                self->m_window.setFaviconImage(root->faviconUrl);
        });
    }
    m_window.setFaviconHidden(false);

    m_shown = m_request;
    m_pending = false;
    m_awaitingWebPage = false;
    m_window.changeCurrentView(ViewTypeOneVideo);
    m_window.updateViewInterfaceWithItem(container);
    if (m_shown.clearsForward) {
        forwardListCleared();
        m_window.clearMenuForwardList();
    }

    QString title;
    if (!container->resourceTitle.isEmpty() && !container->isVideoLinks())
        title = container->resourceTitle;
    else
        title = !container->pageTitle.isEmpty() ? container->pageTitle : container->getPageTitle();
    if (title.isEmpty())
        title = container->resourceUrl;
    m_window.updatingHistoryWithUrl(container->pageUrl, title, ViewTypeOneVideo);

    m_window.progressViewOfLoadingDoHidden(true);
    m_window.progressIndicatorOfLoadingDoHidden(true);
}

} // namespace rw

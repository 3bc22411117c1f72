#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "extraction/LinkSearchPorts.h"
#include "extraction/YoutubeExtractor.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/ListOfProcessedURLs.h"
#include "model/NotificationNames.h"
#include "model/RWUserDefaults.h"
#include "platform/Alerts.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "support/FakeAlerts.h"
#include "support/PrintQString.h"
#include "support/TestHttpServer.h"
#include "support/Wait.h"
#include "window/LinkRouter.h"
#include "window/LinkRouterUrlProber.h"

#include <QHash>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <semaphore>

using namespace rw;
using rw::test::waitUntil;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class FakeWindow final : public LinkRouterWindow
{
public:
    QString addressFieldText() const override { return field; }
    void setAddressFieldText(const QString& text) override { field = text; }
    void clearFirstResponder() override { }
    void setNavigationButtonsEnabled(bool enabled) override { navigationEnabled = enabled; }
    void refreshNavigationButtons() override { ++navigationRefreshes; }
    void setBookmarkButtonHidden(bool hidden) override { bookmarkHidden = hidden; }
    void setFaviconHidden(bool hidden) override { faviconHidden = hidden; }
    void setFaviconImage(const QString& address) override { favicons << address; }
    void progressIndicatorOfLoadingDoHidden(bool hidden) override { spinnerHidden = hidden; }
    void progressViewOfLoadingDoHidden(bool hidden) override { loadingBarHidden = hidden; }
    void menuReload() override { ++reloads; }
    void buttonBackwardClicked() override { ++backs; }
    int currentViewType() const override { return view; }
    void changeCurrentView(int viewType) override
    {
        view = viewType;
        switches << viewType;
    }
    void updateViewInterfaceWithItem(const std::shared_ptr<DownloadItem>& container) override { shown = container; }
    void updatingHistoryWithUrl(const QString& address, const QString& title, int fromView) override
    {
        history << QStringList { address, title, QString::number(fromView) };
    }
    void clearMenuForwardList() override { ++forwardClears; }

    QString field;
    int view = 0;
    QList<int> switches;
    bool navigationEnabled = true;
    int navigationRefreshes = 0;
    bool bookmarkHidden = false;
    bool faviconHidden = false;
    bool spinnerHidden = true;
    bool loadingBarHidden = true;
    QStringList favicons;
    int reloads = 0;
    int backs = 0;
    std::shared_ptr<DownloadItem> shown;
    QList<QStringList> history;
    int forwardClears = 0;
};

class FakeSearch final : public LinkRouterSearch
{
public:
    void searchLinksForDownloadingFromYoutube(const QString& address, int mode) override
    {
        calls << QStringLiteral("first %1 %2").arg(mode).arg(address);
    }
    void searchLinksForDownloadingFromVimeo(const QString& page, int mode) override
    {
        calls << QStringLiteral("second %1 %2").arg(mode).arg(page);
    }
    void searchLinksForDownloadingFromDailymotion(const QString& page, int mode) override
    {
        calls << QStringLiteral("third %1 %2").arg(mode).arg(page);
    }
    void abandonSearches() override { ++abandoned; }
    QStringList calls;
    int abandoned = 0;
};

// Answers by host from a table (no entry: the server answered), from the event loop as the real one does;
// with hold set, keeps the answers until release().
class FakeProber final : public UrlProber
{
public:
    void probe(const QUrl& url, Completion done) override
    {
        probed << url.toString();
        std::optional<Error> error;
        if (errors.contains(url.host()))
            error = Error(kUrlErrorDomain, errors.value(url.host()));
        else if (otherHostsError)
            error = Error(kUrlErrorDomain, *otherHostsError);
        held.append([this, done, error] {
            ++delivered;
            done(error);
        });
        if (!hold)
            release();
    }
    void release()
    {
        for (const auto& answer : std::exchange(held, {}))
            QTimer::singleShot(0, answer);
    }
    void cancelAll() override
    {
        cancelled += int(held.size());
        held.clear();
    }

    QHash<QString, int> errors;
    std::optional<int> otherHostsError; // the answer for a host the table does not name
    bool hold = false;
    QStringList probed;
    int delivered = 0;
    int cancelled = 0;
    QList<std::function<void()>> held;
};

class LinkRouterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        RWUserDefaults::useStore(store.get());
        Alerts::install(alerts);
        Reachability::setForcedOfflineForTesting(false);
        auto fake = std::make_unique<FakeProber>();
        prober = fake.get();
        router = std::make_unique<LinkRouter>(window, search, std::move(fake));
        router->sendStatisticsEvent = [this](const QString& name, const StatisticsDictionary& dictionary) {
            events.append({ name, dictionary });
        };
        NotificationCenter::defaultCenter().addObserver(
            this, Notifications::StartLoadingRequestedUrl, nullptr, [this](const Notification& note) {
                loaded << note.userInfo.value(QStringLiteral("requestedUrl")).toString();
            });
        NotificationCenter::defaultCenter().addObserver(this, Notifications::ReloadTableInAdvancedMode, nullptr,
            [this](const Notification&) { ++advancedReloads; });
    }
    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(this);
        ListOfProcessedURLs::sharedInstance().listOfPagesURLs.clear();
        Alerts::install(nullptr);
        RWUserDefaults::useStore(nullptr);
    }

    // Types the text into the address field and presses Return, then lets a probe answer arrive.
    void enter(const QString& text)
    {
        window.field = text;
        router->textfieldUrlInputAction();
        if (!prober->hold) {
            ASSERT_TRUE(waitUntil([this] { return prober->delivered == prober->probed.size(); }));
        }
    }

    // The ways an address reaches the router.
    enum class Origin { Typed, OpenContents, UrlScheme, History, Bookmark };
    void arrive(Origin origin, const QString& address)
    {
        switch (origin) {
        case Origin::Typed:
            enter(address);
            break;
        case Origin::OpenContents:
            router->goToTheUrl(address);
            break;
        case Origin::UrlScheme:
            router->gettingUrlViaBrowserBookmarkBar(address);
            break;
        case Origin::History:
            router->beginRequest(address, LinkRouter::Origin::History, true);
            router->decideTypeOfLink(address);
            break;
        case Origin::Bookmark:
            window.field = address;
            router->textfieldUrlInputAction(LinkRouter::FieldText::Listed);
            break;
        }
        ASSERT_TRUE(waitUntil([this] { return prober->delivered == prober->probed.size(); }));
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> store;
    std::shared_ptr<test::RecordingAlerts> alerts = std::make_shared<test::RecordingAlerts>();
    FakeWindow window;
    FakeSearch search;
    FakeProber* prober = nullptr;
    std::unique_ptr<LinkRouter> router;
    QList<std::pair<QString, StatisticsDictionary>> events;
    QStringList loaded;
    int advancedReloads = 0;
};

// --- the address field, as a table ---

struct RouteCase
{
    const char* typed;
    const char* failingHost; // the probe fails for this host with hostError
    int hostError;
    const char* loadedInWebView; // "" when nothing is loaded
    const char* extraction; // "" when no site search starts
    bool probed;
};

class LinkRouterRouteTest : public LinkRouterTest, public ::testing::WithParamInterface<RouteCase>
{
};

TEST_P(LinkRouterRouteTest, RoutesTypedAddress)
{
    const RouteCase& c = GetParam();
    if (*c.failingHost)
        prober->errors.insert(QString::fromUtf8(c.failingHost), c.hostError);
    enter(QString::fromUtf8(c.typed));
    EXPECT_EQ(loaded.value(0).toStdString(), c.loadedInWebView);
    EXPECT_EQ(search.calls.value(0).toStdString(), c.extraction);
    EXPECT_EQ(!prober->probed.isEmpty(), c.probed);
    EXPECT_LE(loaded.size() + search.calls.size(), 1);
    EXPECT_THAT(alerts->requests, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(AddressField, LinkRouterRouteTest,
    ::testing::Values(
        // A text that cannot be a host name is a search at once; one that could be is asked first.
        RouteCase { "cute cats", "", 0, "https://www.google.com/search?q=cute%20cats&safe=off&tbm=vid", "", false },
        RouteCase { "cutecats", "cutecats", UrlErrorCannotFindHost,
            "https://www.google.com/search?q=cutecats&safe=off&tbm=vid", "", true },
        RouteCase {
            "rock & roll?", "", 0, "https://www.google.com/search?q=rock%20%26%20roll?&safe=off&tbm=vid", "", false },
        // Any other answer, even a failure, loads the page itself.
        RouteCase { "://example.org", "", 0, "http://example.org", "", true },
        RouteCase { "example.org/a b", "", 0, "http://example.org/a%20b", "", true },
        RouteCase { "https://slow.example/x", "slow.example", UrlErrorTimedOut, "https://slow.example/x", "", true },
        // The first site's redirect page: the last web "q=" target, else the page itself.
        RouteCase { "https://www.youtube.com/redirect?event=v&q=https%3A%2F%2Fone.example%2F&q=https%3A%2F%2Ftwo."
                    "example%2Fp",
            "", 0, "https://two.example/p", "", false },
        RouteCase { "https://www.youtube.com/redirect?q=javascript:alert(1)", "", 0,
            "https://www.youtube.com/redirect?q=javascript:alert(1)", "", false },
        RouteCase {
            "https://www.youtube.com/redirect?event=v", "", 0, "https://www.youtube.com/redirect?event=v", "", false },
        // A host that only starts like the first site's is an ordinary page.
        RouteCase { "https://youtube.com.example.org/redirect?q=https://two.example/", "", 0,
            "https://youtube.com.example.org/redirect?q=https://two.example/", "", true },
        RouteCase { "https://youtube.com.example.org/watch?v=abcdefghijk", "", 0,
            "https://youtube.com.example.org/watch?v=abcdefghijk", "", true },
        // Video pages go to their site's search.
        RouteCase { "https://www.youtube.com/watch?v=abcdefghijk", "", 0, "",
            "first 1 https://www.youtube.com/watch?v=abcdefghijk", false },
        RouteCase { "youtu.be/abcdefghijk", "", 0, "", "first 1 https://www.youtube.com/watch?v=abcdefghijk", false },
        RouteCase { "https://vimeo.com/123456", "", 0, "", "second 1 https://vimeo.com/123456", false },
        RouteCase { "https://vimeo.com/", "", 0, "https://vimeo.com/", "", true },
        RouteCase { "https://www.dailymotion.com/video/x7abcde", "", 0, "",
            "third 1 https://www.dailymotion.com/video/x7abcde", false }));

// An address that is already one is loaded as it stands, encoded once, whichever way it came in; what the
// field shows names the same address when entered again.
TEST_F(LinkRouterTest, AnAddressIsLoadedAsItStandsEncodedOnce)
{
    struct Case
    {
        const char* typed;
        const char* loaded;
        const char* shown;
    };
    const Case cases[] = {
        { "https://example.org/docs#intro", "https://example.org/docs#intro", "https://example.org/docs#intro" },
        { "https://example.org/a%20b", "https://example.org/a%20b", "https://example.org/a b" },
        { "https://example.org/a b?q=c d#f g", "https://example.org/a%20b?q=c%20d#f%20g",
            "https://example.org/a b?q=c d#f g" },
        { "https://example.org/p?u=http%3A%2F%2Fx.com%2F%3Fa%3D1%26b%3D2",
            "https://example.org/p?u=http%3A%2F%2Fx.com%2F%3Fa%3D1%26b%3D2",
            "https://example.org/p?u=http%3A%2F%2Fx.com%2F%3Fa%3D1%26b%3D2" },
        { "https://bücher.de/straße", "https://xn--bcher-kva.de/stra%C3%9Fe", "https://bücher.de/straße" },
        { "https://example.org/a|b{c}?x=|{}", "https://example.org/a%7Cb%7Bc%7D?x=%7C%7B%7D",
            "https://example.org/a%7Cb%7Bc%7D?x=%7C%7B%7D" },
        { "example.org/docs#intro", "http://example.org/docs#intro", "http://example.org/docs#intro" },
    };
    for (const Origin origin : { Origin::Typed, Origin::OpenContents, Origin::UrlScheme }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << int(origin) << " " << c.typed);
            loaded.clear();
            router->lastEnteredUrl.clear();
            arrive(origin, QString::fromUtf8(c.typed));
            EXPECT_THAT(loaded, ElementsAre(QString::fromUtf8(c.loaded)));
            EXPECT_EQ(window.field, QString::fromUtf8(c.shown));

            // The shown text, entered again once the page is on screen, is the same address: a reload, not
            // another page.
            window.reloads = 0;
            router->addressOnScreen = router->lastEnteredUrl;
            if (origin == Origin::Typed) {
                window.field = QString::fromUtf8(c.shown);
                router->textfieldUrlInputAction();
                EXPECT_EQ(window.reloads, 1);
            }
            EXPECT_EQ(LinkRouter::encodedAddress(QString::fromUtf8(c.shown)), QString::fromUtf8(c.loaded));
        }
    }
    // An address handed over wholly encoded is decoded once, not twice.
    loaded.clear();
    router->gettingUrlViaBrowserBookmarkBar(QStringLiteral("https%3A%2F%2Fexample.org%2Fa%2520b"));
    ASSERT_TRUE(waitUntil([this] { return prober->delivered == prober->probed.size(); }));
    EXPECT_THAT(loaded, ElementsAre("https://example.org/a%20b"));
}

TEST_F(LinkRouterTest, ReturnOnBlankTextDoesNothing)
{
    enter(QStringLiteral("https://example.org/page"));
    window.navigationEnabled = true;
    window.spinnerHidden = true;
    window.loadingBarHidden = true;
    loaded.clear();
    for (const char* blank : { "", "   ", " \t\n" }) {
        window.field = QString::fromUtf8(blank);
        router->textfieldUrlInputAction();
    }
    EXPECT_EQ(router->lastEnteredUrl, "https://example.org/page");
    EXPECT_TRUE(window.navigationEnabled);
    EXPECT_TRUE(window.spinnerHidden);
    EXPECT_TRUE(window.loadingBarHidden);
    EXPECT_EQ(window.reloads, 0);
    EXPECT_THAT(loaded, IsEmpty());
    EXPECT_THAT(prober->probed, ElementsAre("https://example.org/page"));

    // Nor when nothing was entered before.
    router->lastEnteredUrl.clear();
    window.field = QStringLiteral("  ");
    router->textfieldUrlInputAction();
    EXPECT_EQ(window.reloads, 0);
    EXPECT_TRUE(window.spinnerHidden);
}

TEST_F(LinkRouterTest, RefusesEveryAddressThatIsNotAWebPage)
{
    for (const char* typed : { "file:///etc/passwd", "javascript://alert(1)", "ftp://example.org/file", "data://x" }) {
        SCOPED_TRACE(typed);
        alerts->requests.clear();
        router->lastEnteredUrl.clear();
        enter(QString::fromUtf8(typed));
        EXPECT_THAT(loaded, IsEmpty());
        EXPECT_THAT(search.calls, IsEmpty());
        EXPECT_THAT(prober->probed, IsEmpty());
        EXPECT_EQ(alerts->requests.size(), 1);
        EXPECT_TRUE(window.spinnerHidden);
        EXPECT_TRUE(window.loadingBarHidden);
    }
    // Callers that skip the address field are held to the same rule.
    router->loadingReqestedUrl(QStringLiteral("file:///etc/passwd"));
    router->searchLinksForDownloadingFromSpecificPage(QStringLiteral("file://www.youtube.com/watch?v=abcdefghijk"), 1);
    EXPECT_THAT(loaded, IsEmpty());
    EXPECT_THAT(search.calls, IsEmpty());
}

// Only text typed without a scheme of its own may become a search: an address that names its scheme, from
// wherever it came, goes to its own host or nowhere, and the user is told.
TEST_F(LinkRouterTest, AnAddressWithItsOwnSchemeIsNeverSentToTheSearchSite)
{
    const QString secret = QStringLiteral("https://files.intranet.invalid/private/report.mp4?token=SECRET123");
    prober->errors.insert(QStringLiteral("files.intranet.invalid"), UrlErrorCannotFindHost);
    prober->errors.insert(QStringLiteral("gone.example"), UrlErrorUnsupportedUrl);
    const struct
    {
        Origin origin;
        const char* address;
    } cases[] = {
        { Origin::Typed, "https://files.intranet.invalid/private/report.mp4?token=SECRET123" },
        { Origin::Typed, "http://gone.example/a" },
        { Origin::Typed, "https://cute cats/x" }, // no host could have that name: not even asked, and not valid
        { Origin::UrlScheme, "https://files.intranet.invalid/private/report.mp4?token=SECRET123" },
        { Origin::OpenContents, "https://files.intranet.invalid/private/report.mp4?token=SECRET123" },
        { Origin::History, "https://files.intranet.invalid/private/report.mp4?token=SECRET123" },
        { Origin::Bookmark, "https://files.intranet.invalid/private/report.mp4?token=SECRET123" },
    };
    for (const auto& c : cases) {
        const QString address = QString::fromUtf8(c.address);
        SCOPED_TRACE(testing::Message() << int(c.origin) << " " << c.address);
        alerts->requests.clear();
        loaded.clear();
        router->lastEnteredUrl.clear();
        window.view = ViewTypeStart;
        arrive(c.origin, address);
        EXPECT_THAT(loaded, IsEmpty());
        ASSERT_EQ(alerts->requests.size(), 1);
        EXPECT_EQ(alerts->requests.first().message,
            address.contains(QLatin1Char(' ')) ? "This address isn't valid" : "This page can't be reached");
        EXPECT_THAT(alerts->requests.first().informativeText.toStdString(), testing::Not(testing::HasSubstr("SECRET")));
        EXPECT_TRUE(window.spinnerHidden);
        EXPECT_TRUE(window.loadingBarHidden);
        // What was asked for stays in the field, and Return asks for it again rather than reloading.
        EXPECT_EQ(LinkRouter::encodedAddress(window.field), LinkRouter::encodedAddress(address));
        EXPECT_TRUE(router->lastEnteredUrl.isEmpty());
    }
    // The same word typed without a scheme is still a search, as it always was.
    prober->errors.insert(QStringLiteral("catvideos"), UrlErrorCannotFindHost);
    alerts->requests.clear();
    enter(QStringLiteral("catvideos"));
    EXPECT_THAT(loaded, ElementsAre("https://www.google.com/search?q=catvideos&safe=off&tbm=vid"));
    EXPECT_THAT(alerts->requests, IsEmpty());
}

// Only text that reads as words may become a video search: anything that names a place, however it is written,
// goes to its own host or nowhere. Every host here is unknown, as a private one is outside its network.
TEST_F(LinkRouterTest, OnlyTextThatReadsAsWordsBecomesASearch)
{
    prober->otherHostsError = UrlErrorCannotFindHost;
    const struct
    {
        const char* typed;
        const char* search; // the search loaded, or "" when the user is told the page cannot be reached
    } cases[] = {
        { "catvideos", "https://www.google.com/search?q=catvideos&safe=off&tbm=vid" },
        { "cat videos", "https://www.google.com/search?q=cat%20videos&safe=off&tbm=vid" },
        { "how to fix e.g. this", "https://www.google.com/search?q=how%20to%20fix%20e.g.%20this&safe=off&tbm=vid" },
        // A scheme with any number of slashes, in any case.
        { "https:/files.intranet.invalid/private/report.mp4?token=SECRET123", "" },
        { "https:files.intranet.invalid/private/report.mp4?token=SECRET124", "" },
        { "HTTPS://files.intranet.invalid/private/report.mp4?token=SECRET125", "" },
        { "Http:///files.intranet.invalid/private/report.mp4?token=SECRET126", "" },
        // No scheme: a host with a dot, a port, a path, a query, a fragment, a user.
        { "files.intranet.invalid/private/report.mp4?token=SECRET456", "" },
        { "files.intranet.invalid", "" },
        { "intranet:8080", "" },
        { "intranet/private", "" },
        { "intranet?token=SECRET457", "" },
        { "intranet#SECRET458", "" },
        { "me@intranet", "" },
        { "localhost:8080/private?token=SECRET460", "" },
        // A space further on does not make words of an address.
        { "files.intranet.invalid/private/my report.mp4?token=SECRET459", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        loaded.clear();
        alerts->requests.clear();
        router->lastEnteredUrl.clear();
        enter(QString::fromUtf8(c.typed));
        if (*c.search) {
            EXPECT_THAT(loaded, ElementsAre(QString::fromUtf8(c.search)));
            EXPECT_THAT(alerts->requests, IsEmpty());
            continue;
        }
        EXPECT_THAT(loaded, IsEmpty());
        ASSERT_EQ(alerts->requests.size(), 1);
        EXPECT_EQ(alerts->requests.first().message, "This page can't be reached");
        EXPECT_THAT(alerts->requests.first().informativeText.toStdString(), testing::Not(testing::HasSubstr("SECRET")));
        // Return asks for the same address again.
        EXPECT_EQ(LinkRouter::encodedAddress(window.field), LinkRouter::encodedAddress(QString::fromUtf8(c.typed)));
    }
    // Each address was asked of its own host, written as a web address.
    for (const QString& probed : prober->probed)
        EXPECT_TRUE(probed.startsWith(QLatin1String("http://")) || probed.startsWith(QLatin1String("https://")))
            << qPrintable(probed);
    EXPECT_TRUE(prober->probed.contains("https://files.intranet.invalid/private/report.mp4?token=SECRET123"));
}

// A text that makes no address at all is named in the alert as it was typed, never as an empty host.
TEST_F(LinkRouterTest, AnAddressThatCannotBeParsedIsNamedAsTyped)
{
    for (const Origin origin : { Origin::Typed, Origin::OpenContents, Origin::Bookmark }) {
        SCOPED_TRACE(int(origin));
        alerts->requests.clear();
        router->lastEnteredUrl.clear();
        arrive(origin, QStringLiteral("http://exa mple..com/%%zz"));
        EXPECT_THAT(loaded, IsEmpty());
        EXPECT_THAT(prober->probed, IsEmpty());
        ASSERT_EQ(alerts->requests.size(), 1);
        EXPECT_EQ(alerts->requests.first().message, "This address isn't valid");
        EXPECT_THAT(alerts->requests.first().informativeText.toStdString(),
            testing::HasSubstr("\u201chttp://exa mple..com/%%zz\u201d"));
        EXPECT_EQ(window.field, "http://exa mple..com/%%zz");
        EXPECT_TRUE(window.spinnerHidden);
    }
}

// An address opened from outside the field is the page asked for, as one typed is: offline its video search
// ends with the network alert, and once shown it is the page Return reloads.
TEST_F(LinkRouterTest, AnAddressOpenedFromOutsideIsThePageAskedFor)
{
    const QString video = QStringLiteral("http://www.youtube.com/watch?v=abcdefghijk");
    router->lastEnteredUrl = router->addressOnScreen = QStringLiteral("https://example.org/before");
    router->goToTheUrl(QStringLiteral("www.youtube.com/watch?v=abcdefghijk"));
    EXPECT_EQ(router->lastEnteredUrl, video);
    EXPECT_THAT(search.calls, ElementsAre("first 1 " + video));

    window.spinnerHidden = false;
    Reachability::setForcedOfflineForTesting(true);
    router->videoPageGaveNoLinks(video);
    Reachability::setForcedOfflineForTesting(false);
    EXPECT_TRUE(window.spinnerHidden);
    ASSERT_TRUE(waitUntil([this] { return !alerts->requests.isEmpty(); }));
    EXPECT_EQ(alerts->requests.first().message, "No Internet connection");

    // Shown, Return on it reloads that page, not the one before.
    router->goToTheUrl(video);
    router->goToViewForLoadingSpecificVideo(DownloadItem::create());
    window.field = video;
    router->textfieldUrlInputAction();
    EXPECT_EQ(window.reloads, 1);
}

// A page the window could not reach (no such host, a refused connection) is told about and leaves the window as
// it was: the page on screen, which Reload and Escape name; Return on the address again asks again.
TEST_F(LinkRouterTest, AnUnreachablePageLeavesTheWindowAsItWas)
{
    prober->errors.insert(QStringLiteral("down.example"), UrlErrorCannotFindHost);
    prober->errors.insert(QStringLiteral("127.0.0.1"), UrlErrorCannotConnectToHost);
    const QString onScreen = QStringLiteral("https://example.org/on-screen");
    for (const int view : { ViewTypeOneVideo, ViewTypeAdvanced }) {
        for (const char* address : { "https://down.example/x", "http://127.0.0.1:9/" }) {
            SCOPED_TRACE(qPrintable(QStringLiteral("%1 %2").arg(view).arg(QLatin1String(address))));
            window.view = view;
            window.switches.clear();
            alerts->requests.clear();
            router->lastEnteredUrl = router->addressOnScreen = onScreen;
            enter(QLatin1String(address));
            EXPECT_THAT(window.switches, IsEmpty());
            EXPECT_THAT(loaded, IsEmpty());
            // The address stays in the field for Return to ask again; the page keeps its place behind it.
            EXPECT_EQ(LinkRouter::encodedAddress(window.field), LinkRouter::encodedAddress(QLatin1String(address)));
            EXPECT_EQ(router->addressOnScreen, onScreen);
            EXPECT_EQ(router->lastEnteredUrl, onScreen);
            EXPECT_EQ(window.forwardClears, 0);
            ASSERT_EQ(alerts->requests.size(), 1);
            EXPECT_EQ(alerts->requests.first().message, "This page can't be reached");
        }
    }
    // Back again, Return on the same text asks for it once more.
    prober->errors.clear();
    window.reloads = 0;
    enter(QStringLiteral("https://down.example/x"));
    EXPECT_EQ(window.reloads, 0);
    EXPECT_THAT(loaded, ElementsAre("https://down.example/x"));
}

// Every late answer names the request it answers: one for a request that was left (home, another request) is
// dropped, and leaving a video request gives up its site searches.
TEST_F(LinkRouterTest, AnswersForARequestThatWasLeftAreDropped)
{
    const QString video = QStringLiteral("https://vimeo.com/123456");
    window.view = ViewTypeStart;
    enter(video);
    const quint64 left = router->currentRequest();
    ASSERT_NE(left, 0u);
    router->leaveRequest();
    EXPECT_EQ(search.abandoned, 1);

    prober->hold = true;
    router->goToViewForLoadingSpecificVideo(DownloadItem::create(), left);
    router->loadingReqestedUrl(video, left);
    router->videoPageGaveNoLinks(video, left);
    EXPECT_THAT(window.switches, IsEmpty());
    EXPECT_THAT(loaded, IsEmpty());
    EXPECT_THAT(prober->probed, IsEmpty());

    // A new request: the answers of the one before it are dropped too; its own are taken.
    window.field = QStringLiteral("https://example.org/page");
    router->textfieldUrlInputAction();
    EXPECT_EQ(search.abandoned, 1); // a web page's request has no site search of its own to give up
    router->loadingReqestedUrl(video, left);
    EXPECT_THAT(loaded, IsEmpty());
    prober->release();
    ASSERT_TRUE(waitUntil([this] { return !loaded.isEmpty(); }));
    EXPECT_THAT(loaded, ElementsAre("https://example.org/page"));
}

// The pages ahead are forgotten when a new page is shown, never when it is only asked for or fails, and never for
// a page shown again from the history.
TEST_F(LinkRouterTest, ThePagesAheadGoOnlyWhenANewPageIsShown)
{
    const QString video = QStringLiteral("https://vimeo.com/123456");
    window.view = ViewTypeAdvanced;
    router->lastEnteredUrl = router->addressOnScreen = QStringLiteral("https://example.org/on-screen");
    enter(video);
    EXPECT_EQ(window.forwardClears, 0);
    router->goToViewForLoadingSpecificVideo(DownloadItem::create());
    EXPECT_EQ(window.forwardClears, 1);
    // Shown again (the search's later results, a reload): nothing more goes.
    router->goToViewForLoadingSpecificVideo(DownloadItem::create());
    EXPECT_EQ(window.forwardClears, 1);

    // A new page that fails: the page on screen stays, and so do the pages ahead.
    prober->errors.insert(QStringLiteral("down.example"), UrlErrorCannotFindHost);
    enter(QStringLiteral("https://down.example/x"));
    EXPECT_EQ(window.forwardClears, 1);
    // A web page asked for clears them when the web view shows it.
    enter(QStringLiteral("https://example.org/next"));
    EXPECT_TRUE(router->clearsForward());
    EXPECT_EQ(window.forwardClears, 1);
}

// The one-video search of the page asked for found nothing: a server that answers has the page, which the web
// view then shows; one that does not is reported, and only for the page still asked for.
TEST_F(LinkRouterTest, AVideoPageThatGaveNothingIsShownOrReported)
{
    const QString down = QStringLiteral("https://www.youtube.com/watch?v=abcdefghijk");
    window.view = ViewTypeOneVideo;
    router->beginRequest(down, LinkRouter::Origin::Typed, true);
    router->lastEnteredUrl = down;
    prober->errors.insert(QStringLiteral("www.youtube.com"), UrlErrorCannotConnectToHost);
    router->videoPageGaveNoLinks(QStringLiteral("https://www.youtube.com/watch?v=otherpage01"));
    EXPECT_THAT(prober->probed, IsEmpty());

    window.spinnerHidden = false;
    router->videoPageGaveNoLinks(down);
    ASSERT_TRUE(waitUntil([this] { return prober->delivered == 1; }));
    EXPECT_THAT(loaded, IsEmpty());
    ASSERT_EQ(alerts->requests.size(), 1);
    EXPECT_EQ(alerts->requests.first().informativeText,
        "Reelwright couldn't connect to www.youtube.com. Check the address, then press Return in the address field "
        "to try again.");
    EXPECT_TRUE(window.spinnerHidden);
    EXPECT_THAT(window.switches, IsEmpty());
    EXPECT_EQ(window.field, down);

    prober->errors.clear();
    router->beginRequest(down, LinkRouter::Origin::Typed, true);
    router->lastEnteredUrl = down;
    router->videoPageGaveNoLinks(down);
    ASSERT_TRUE(waitUntil([this] { return prober->delivered == 2; }));
    EXPECT_THAT(loaded, ElementsAre(down));
    EXPECT_EQ(alerts->requests.size(), 1);
}

// Without a network nothing loads; once it is back, Return on the same text loads the page.
TEST_F(LinkRouterTest, ReturnAfterTheNetworkCameBackLoadsThePage)
{
    router->lastEnteredUrl = router->addressOnScreen = QStringLiteral("https://example.org/on-screen");
    window.view = ViewTypeAdvanced;
    Reachability::setForcedOfflineForTesting(true);
    enter(QStringLiteral("https://example.org/next"));
    Reachability::setForcedOfflineForTesting(false);
    EXPECT_THAT(loaded, IsEmpty());
    EXPECT_TRUE(window.spinnerHidden);
    EXPECT_TRUE(window.loadingBarHidden);
    EXPECT_FALSE(window.faviconHidden);
    EXPECT_EQ(window.field, "https://example.org/next");
    EXPECT_EQ(router->lastEnteredUrl, "https://example.org/on-screen");

    enter(QStringLiteral("https://example.org/next"));
    EXPECT_EQ(window.reloads, 0);
    EXPECT_THAT(loaded, ElementsAre("https://example.org/next"));
}

TEST_F(LinkRouterTest, ARefusedAddressGivesTheFieldBackToThePageOnScreen)
{
    router->lastEnteredUrl = router->addressOnScreen = QStringLiteral("https://example.org/a b");
    window.view = ViewTypeAdvanced;
    enter(QStringLiteral("ftp://example.org/file"));
    EXPECT_EQ(alerts->requests.size(), 1);
    EXPECT_EQ(window.field, "https://example.org/a b");
    EXPECT_EQ(router->lastEnteredUrl, "https://example.org/a b");
    EXPECT_FALSE(window.bookmarkHidden);
    EXPECT_FALSE(window.faviconHidden);
    // Nothing on screen: the field empties.
    router->lastEnteredUrl = router->addressOnScreen = QString();
    window.view = ViewTypeStart;
    enter(QStringLiteral("ftp://example.org/file"));
    EXPECT_TRUE(window.field.isEmpty());
}

TEST_F(LinkRouterTest, EnteringTheCurrentAddressAgainReloadsIt)
{
    router->lastEnteredUrl = router->addressOnScreen = QStringLiteral("https://example.org/page");
    window.field = QStringLiteral("  https://example.org/page/\n");
    router->textfieldUrlInputAction();
    EXPECT_EQ(window.reloads, 1);
    EXPECT_THAT(prober->probed, IsEmpty());
    EXPECT_TRUE(window.spinnerHidden);

    enter(QStringLiteral("https://example.org/other"));
    EXPECT_EQ(window.reloads, 1);
    EXPECT_EQ(router->lastEnteredUrl, "https://example.org/other");
    EXPECT_THAT(loaded, ElementsAre("https://example.org/other"));
}

// Only the page on screen is reloaded: Return again on an address still being asked for asks once more, and its
// answer loads the page.
TEST_F(LinkRouterTest, ReturnAgainBeforeThePageCameAsksAgain)
{
    router->lastEnteredUrl = router->addressOnScreen = QStringLiteral("https://example.org/on-screen");
    prober->hold = true;
    enter(QStringLiteral("https://slow.example/x"));
    enter(QStringLiteral("https://slow.example/x"));
    EXPECT_EQ(window.reloads, 0);
    EXPECT_EQ(prober->probed.size(), 2);
    EXPECT_EQ(prober->cancelled, 1); // the first asking is given up
    prober->release();
    ASSERT_TRUE(waitUntil([this] { return prober->delivered == 1; }));
    EXPECT_THAT(loaded, ElementsAre("https://slow.example/x"));
}

TEST_F(LinkRouterTest, ProbeAnswerForAnAbandonedAddressIsDropped)
{
    prober->hold = true;
    window.field = QStringLiteral("slow.example");
    router->textfieldUrlInputAction();
    ASSERT_EQ(prober->probed.size(), 1);
    EXPECT_FALSE(window.spinnerHidden); // the main thread is free while the host is asked

    enter(QStringLiteral("https://vimeo.com/123456"));
    EXPECT_EQ(prober->cancelled, 1); // its host is no longer asked about
    prober->release();
    EXPECT_FALSE(waitUntil([this] { return !loaded.isEmpty(); }, 300));
    EXPECT_THAT(search.calls, ElementsAre("second 1 https://vimeo.com/123456"));
}

// The web view's own look-up of the page it shows is no navigation of the user's: arriving late, while a typed
// address is still being asked about, it leaves that request to load.
TEST_F(LinkRouterTest, TheWebViewsLookUpOfItsPageLeavesATypedAddressToLoad)
{
    prober->hold = true;
    enter(QStringLiteral("https://example.org/typed"));
    ASSERT_EQ(prober->probed.size(), 1);
    router->searchLinksForDownloadingFromSpecificPage(
        QStringLiteral("https://example.org/shown"), ExtractionModeAdvanced);
    prober->release();
    ASSERT_TRUE(waitUntil([this] { return prober->delivered == 1; }));
    EXPECT_THAT(loaded, ElementsAre("https://example.org/typed"));
}

TEST_F(LinkRouterTest, AppBookmarkSkipsTheProbeAndIsReported)
{
    router->isAppBookmark = true;
    router->goToTheUrl(QStringLiteral("https://example.org/start"));
    EXPECT_THAT(prober->probed, IsEmpty());
    EXPECT_THAT(loaded, ElementsAre("https://example.org/start"));
    EXPECT_FALSE(router->isAppBookmark);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].second.at(3), std::make_pair(QStringLiteral("viaAppBookmark"), QVariant(true)));

    router->isAppBookmark = true;
    router->goToTheUrl(QStringLiteral("https://vimeo.com/42"));
    EXPECT_THAT(search.calls, ElementsAre("second 1 https://vimeo.com/42"));
    EXPECT_FALSE(router->isAppBookmark);
}

// A bookmark's origin is told for its own page only: once that page is on screen, or when the next request
// comes some other way, the "browseURL" events say nothing of bookmarks.
TEST_F(LinkRouterTest, ABookmarksOriginIsToldOnlyForItsOwnPage)
{
    const auto viaBookmark = [this] {
        const StatisticsDictionary& event = events.last().second;
        return std::make_pair(event.at(2).second.toBool(), event.at(4).second.toBool());
    };
    const QString video = QStringLiteral("https://www.youtube.com/watch?v=abcdefghijk");
    const struct
    {
        const char* name;
        bool videoArrives;
    } cases[] = { { "the video page arrived", true }, { "the video page never came", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        window.view = ViewTypeStart;
        router->isUserBookmark = true;
        arrive(Origin::Bookmark, video);
        if (c.videoArrives)
            router->goToViewForLoadingSpecificVideo(DownloadItem::create());
        arrive(Origin::Typed, QStringLiteral("https://example.org/typed-%1").arg(c.videoArrives));
        ASSERT_FALSE(events.isEmpty());
        EXPECT_EQ(events.last().first, "browseURL");
        EXPECT_EQ(viaBookmark(), std::make_pair(false, false));
    }

    router->isBrowserBookmark = true;
    router->goToTheUrl(QStringLiteral("https://example.org/from-a-file-manager"));
    ASSERT_TRUE(waitUntil([this] { return prober->delivered == prober->probed.size(); }));
    EXPECT_FALSE(router->isBrowserBookmark);
}

TEST_F(LinkRouterTest, UrlSchemeAddressIsRoutedAsABrowserBookmark)
{
    router->gettingUrlViaBrowserBookmarkBar(QStringLiteral("https%3A%2F%2Fwww.example.org%2Flist%3Flist%3DPL1"));
    ASSERT_TRUE(waitUntil([this] { return prober->delivered == 1; }));
    EXPECT_EQ(window.field, "https://www.example.org/list?list=PL1");
    ASSERT_THAT(loaded, ElementsAre("https://www.example.org/list?list=PL1"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].first, "browseURL");
    EXPECT_EQ(events[0].second,
        (StatisticsDictionary { { "domain", QStringLiteral("www.example.org") }, { "youtubePlaylist", true },
            { "viaBrowserBookmark", true }, { "viaAppBookmark", false }, { "viaUserBokmark", false } }));
}

TEST_F(LinkRouterTest, LoadingSwitchesToTheWebViewOnceThenReloadsItsTable)
{
    router->beginRequest(QStringLiteral("https://example.org/1"), LinkRouter::Origin::History, false);
    router->loadingReqestedUrl(QStringLiteral("https://example.org/1"));
    EXPECT_THAT(window.switches, ElementsAre(2));
    EXPECT_FALSE(router->clearsForward());
    EXPECT_TRUE(window.faviconHidden);
    EXPECT_EQ(events.size(), 1);
    EXPECT_EQ(advancedReloads, 0);

    router->beginRequest(QStringLiteral("https://example.org/2"), LinkRouter::Origin::Typed, true);
    router->loadingReqestedUrl(QStringLiteral("https://example.org/2"));
    EXPECT_THAT(window.switches, ElementsAre(2));
    EXPECT_TRUE(router->clearsForward());
    EXPECT_EQ(events.size(), 1); // no "browseURL" while the web view stays on screen
    EXPECT_EQ(advancedReloads, 1);
    EXPECT_THAT(loaded, ElementsAre("https://example.org/1", "https://example.org/2"));
}

TEST_F(LinkRouterTest, WithoutNetworkNothingIsLoadedOrShown)
{
    Reachability::setForcedOfflineForTesting(true);
    router->loadingReqestedUrl(QStringLiteral("https://example.org/1"));
    router->goToViewForLoadingSpecificVideo(DownloadItem::create());
    Reachability::setForcedOfflineForTesting(false);
    EXPECT_THAT(loaded, IsEmpty());
    EXPECT_THAT(window.switches, IsEmpty());
    // Each stop gives the buttons back and ends the spinner.
    EXPECT_EQ(window.navigationRefreshes, 2);
    EXPECT_TRUE(window.spinnerHidden);
}

TEST_F(LinkRouterTest, PageProcessedBeforeIsShownAtOnceWhileSearchedAgain)
{
    const QString page = QStringLiteral("https://vimeo.com/123456");
    auto root = ListOfProcessedURLs::sharedInstance().addDownloadRootItemWithUrl(page, QStringLiteral("Page title"));
    auto container = DownloadItem::create();
    container->resourceType = DownloadItem::kVideoLinksType;
    container->pageUrl = page;
    container->resourceTitle = QStringLiteral("ignored for a container");
    container->parent = root;
    root->allResources.append(container);

    router->searchLinksForDownloadingFromSpecificPage(page, 2);
    EXPECT_EQ(window.shown, nullptr); // the advanced view shows its own table

    router->searchLinksForDownloading(page);
    EXPECT_THAT(search.calls, ElementsAre("second 2 " + page, "second 1 " + page));
    EXPECT_EQ(window.shown, container);
    EXPECT_THAT(window.switches, ElementsAre(1));
    ASSERT_EQ(window.history.size(), 1);
    EXPECT_THAT(window.history[0], ElementsAre(page, "Page title", "1"));
    EXPECT_FALSE(window.faviconHidden);
    EXPECT_TRUE(window.spinnerHidden);
    EXPECT_TRUE(window.loadingBarHidden);
}

// A favicon address found after the person moved to another video belongs to a page no longer on screen.
TEST_F(LinkRouterTest, AFaviconFoundLateForAPageLeftIsNotShown)
{
    std::counting_semaphore<4> gate(0);
    const auto opened = qScopeGuard([&gate] { gate.release(); });
    const auto videoOf = [](const QString& page) {
        auto root = ListOfProcessedURLs::sharedInstance().addDownloadRootItemWithUrl(page, QStringLiteral("Page"));
        auto container = DownloadItem::create();
        container->resourceType = DownloadItem::kVideoLinksType;
        container->pageUrl = page;
        container->parent = root;
        root->allResources.append(container);
        return std::make_pair(root, container);
    };
    const QString first = QStringLiteral("https://vimeo.com/111");
    const QString second = QStringLiteral("https://vimeo.com/222");
    DownloadRootItem::setFaviconLookup([&gate, first](const QString& page) {
        if (page == first)
            gate.acquire();
        return page + QStringLiteral("/favicon.ico");
    });
    const auto resetLookup = qScopeGuard([] { DownloadRootItem::setFaviconLookup({}); });
    const auto [firstRoot, firstVideo] = videoOf(first);
    const auto [secondRoot, secondVideo] = videoOf(second);

    router->lastEnteredUrl = first;
    router->goToViewForLoadingSpecificVideo(firstVideo);
    router->lastEnteredUrl = second;
    router->goToViewForLoadingSpecificVideo(secondVideo);
    ASSERT_TRUE(waitUntil([&] { return !window.favicons.isEmpty(); }));
    gate.release();
    // The page's record takes the address and hands it on in the same step.
    ASSERT_TRUE(waitUntil([&] { return !firstRoot->faviconUrl.isEmpty(); }));
    EXPECT_THAT(window.favicons, ElementsAre(second + QStringLiteral("/favicon.ico")));
}

TEST_F(LinkRouterTest, FirstEntryLeavesTheWelcomeScreenForGood)
{
    window.view = 3;
    ASSERT_FALSE(RWUserDefaults::welcomeScreenWasShown());
    enter(QStringLiteral("https://example.org"));
    EXPECT_TRUE(RWUserDefaults::welcomeScreenWasShown());
}

// --- the real probe, against the test server ---

TEST(HeadUrlProber, AnyAnswerIsReachableAndFailuresCarryTheirCode)
{
    test::TestHttpServer server;
    ASSERT_TRUE(server.start());
    server.route("/missing-head", [](const test::Request&) {
        test::Reply reply = test::Reply::ok("body");
        reply.refuseHead = true;
        return reply;
    });

    HeadUrlProber prober(5);
    QList<std::optional<Error>> answers;
    auto record = [&answers](const std::optional<Error>& error) { answers.append(error); };
    prober.probe(server.url(QStringLiteral("/missing-head")), record);
    prober.probe(server.url(QStringLiteral("/nothing-here")), record);
    prober.probe(QUrl(QStringLiteral("ftp://127.0.0.1/file")), record);
    EXPECT_THAT(answers, IsEmpty()); // never answered from inside probe()
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 3; }));

    int failures = 0;
    for (const auto& answer : answers) {
        if (answer) {
            ++failures;
            EXPECT_EQ(answer->code, UrlErrorUnsupportedUrl);
        }
    }
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(prober.probesInFlight(), 0);
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.method, "HEAD");
        EXPECT_TRUE(request.header("Cookie").isEmpty());
    }
}

// Behind a proxy every host answers, if only with the proxy's gateway error. For a host that does not resolve that is
// "not found", so a typed word still becomes a search; a host that resolves has answered, whatever the status.
TEST(HeadUrlProber, AProxysGatewayErrorForAHostThatDoesNotResolveIsNotFound)
{
    test::TestHttpServer proxy;
    ASSERT_TRUE(proxy.start());
    proxy.route("http://catvideos.invalid/", test::Reply::withStatus(502, "Bad Gateway"));
    // A name this machine resolves that the proxy is asked for (loopback names go around a proxy).
    const QString resolvable = QHostInfo::localHostName();
    if (QHostInfo::fromName(resolvable).error() != QHostInfo::NoError)
        GTEST_SKIP() << "this machine's name does not resolve";
    const QString known = QStringLiteral("http://%1:9/").arg(resolvable);
    proxy.route(known.toUtf8(), test::Reply::withStatus(504, "Gateway Timeout"));
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
    const auto direct = qScopeGuard([] { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); });

    HeadUrlProber prober(5);
    std::optional<std::optional<Error>> unknownAnswer;
    std::optional<std::optional<Error>> knownAnswer;
    prober.probe(QUrl(QStringLiteral("http://catvideos.invalid/")), [&](const auto& e) { unknownAnswer = e; });
    prober.probe(QUrl(known), [&](const std::optional<Error>& e) { knownAnswer = e; });
    ASSERT_TRUE(waitUntil([&] { return unknownAnswer && knownAnswer; }, 20000));
    ASSERT_TRUE(unknownAnswer->has_value());
    EXPECT_EQ((*unknownAnswer)->code, UrlErrorCannotFindHost);
    EXPECT_FALSE(knownAnswer->has_value());
    EXPECT_EQ(proxy.requests().size(), 2);
}

// A probe given up never answers, and its connection is closed: the server's answer that comes later is unheard.
TEST(HeadUrlProber, AProbeGivenUpNeverAnswers)
{
    test::TestHttpServer server;
    ASSERT_TRUE(server.start());
    std::counting_semaphore<4> gate(0);
    const auto opened = qScopeGuard([&gate] { gate.release(4); });
    server.route("/held", [&gate](const test::Request&) {
        gate.acquire();
        return test::Reply::ok("x");
    });
    server.route("/", test::Reply::ok("x"));
    HeadUrlProber prober(5);
    bool answered = false;
    prober.probe(server.url(QStringLiteral("/held")), [&answered](const std::optional<Error>&) { answered = true; });
    ASSERT_TRUE(waitUntil([&] { return server.requestCount("/held", "HEAD") == 1; }));
    prober.cancelAll();
    EXPECT_EQ(prober.probesInFlight(), 0);
    gate.release();
    // The next probe goes on as usual, and its answer comes through the event loop the dropped one would use.
    bool laterAnswered = false;
    prober.probe(server.url(), [&laterAnswered](const std::optional<Error>&) { laterAnswered = true; });
    ASSERT_TRUE(waitUntil([&] { return laterAnswered; }));
    EXPECT_FALSE(waitUntil([&] { return answered; }, 300));
}

TEST(HeadUrlProber, DestroyedProberNeverAnswers)
{
    test::TestHttpServer server;
    ASSERT_TRUE(server.start());
    server.route("/", test::Reply::ok("x"));
    bool answered = false;
    {
        HeadUrlProber prober(5);
        // Gone before the event loop could deliver anything.
        prober.probe(server.url(), [&answered](const std::optional<Error>&) { answered = true; });
    }
    // A later probe's answer comes through the same event loop as the dropped one would have.
    HeadUrlProber later(5);
    bool laterAnswered = false;
    later.probe(server.url(), [&laterAnswered](const std::optional<Error>&) { laterAnswered = true; });
    ASSERT_TRUE(waitUntil([&] { return laterAnswered; }));
    EXPECT_FALSE(answered);
}

} // namespace

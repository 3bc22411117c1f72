// The capture benchmark of bench/run: a local page that loads 500 media addresses, opened once in a plain web
// view (capture off) and once in the browser mode; then, in the browser mode, a page of 4 000 requests and one
// of 16 000 (half media fetched by script, half images). Prints
//   capture: listed=<n> probes_max=<n> stall_max_ms=<…> ratio=<with/without> scale=<t16000/t4000>
//            floor_stall_ms=<…> floor_scale=<…>
// where listed and ratio are the 500-address page's (ratio: the time to the full list over the time the page
// takes to load the same addresses), stall_max_ms the worst main-thread gap over all the browser-mode pages,
// and scale how the time from load to a settled capture grows with four times the requests. The floor values
// are the same two large pages in a plain web view with the browser mode's set-up and none of our code: the
// engine runs its own tasks on the main thread, and its gaps there are ours too.

#include "capture/AdvancedModeViewController.h"
#include "capture/ResourceCapture.h"
#include "capture/ResourceProbe.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/ListOfProcessedURLs.h"
#include "model/RWUserDefaults.h"
#include "platform/UserDefaults.h"
#include "support/TestHttpServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <cstdio>
#include <ctime>
#include <functional>

using namespace rw;
using rw::test::Reply;
using rw::test::TestHttpServer;

namespace {

constexpr int kAddresses = 500;
constexpr int kDeadlineMs = 300000;

bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start(2);
    loop.exec();
    return done();
}

QByteArray pageHtml()
{
    return QByteArray(R"(<html><head><title>loading</title></head><body><script>
var all = [];
for (var i = 0; i < )")
        + QByteArray::number(kAddresses) + R"(; ++i)
  all.push(fetch('/m?n=' + i + '&f=.mp4').then(function (r) { return r.arrayBuffer(); }));
Promise.all(all).then(function () { document.title = 'loaded'; });
</script></body></html>)";
}

// A page of n requests: n/2 media addresses fetched by script, n/2 images; titled "loaded <n>" when all are done.
QByteArray mixedPageHtml(int requests)
{
    return QByteArray(R"(<html><head><title>loading</title></head><body><script>
var half = )")
        + QByteArray::number(requests / 2) + R"(, left = 2 * half;
function one() { if (--left === 0) document.title = 'loaded ' + 2 * half; }
for (var i = 0; i < half; ++i) {
  fetch('/m?n=' + i + '&f=.mp4').then(function (r) { return r.arrayBuffer(); }).then(one, one);
  var image = new Image();
  image.onload = one;
  image.onerror = one;
  image.src = '/i?n=' + i;
}
</script></body></html>)";
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qgetenv("QTWEBENGINE_DISABLE_SANDBOX").isEmpty())
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").isEmpty())
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking");
    QApplication app(argc, argv);
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    UserDefaults store(data.filePath(QStringLiteral("defaults.json")));
    RWUserDefaults::useStore(&store);

    TestHttpServer server;
    server.route("/with", Reply::ok(pageHtml(), "text/html"));
    server.route("/without", Reply::ok(pageHtml(), "text/html"));
    server.route("/warm", Reply::ok(pageHtml(), "text/html"));
    server.route("/mixed4000", Reply::ok(mixedPageHtml(4000), "text/html"));
    server.route("/mixed16000", Reply::ok(mixedPageHtml(16000), "text/html"));
    // The smallest GIF there is.
    static const QByteArray gif = QByteArray::fromBase64("R0lGODlhAQABAAAAACH5BAEKAAEALAAAAAABAAEAAAICTAEAOw==");
    server.route("/i", [](const rw::test::Request&) { return Reply::ok(gif, "image/gif"); });
    server.route("/m", [](const rw::test::Request&) { return Reply::ok(QByteArray(2048, 'm'), "video/mp4"); });
    if (!server.start()) {
        std::fprintf(stderr, "capture: the local server did not start\n");
        return 1;
    }

    QElapsedTimer lag;
    double stallMaxMs = 0; // over the browser-mode pages
    double phaseStallMs = 0; // the worst gap of the page being loaded, for the log
    // The part of a gap the main thread spent running (its own processor time), for the log: on a busy machine
    // a gap may be mostly time the thread waited for a processor.
    double phaseBusyMs = 0;
    auto threadCpuMs = [] {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    };
    double cpuAtTick = threadCpuMs();
    QTimer sampler;
    sampler.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const double since = double(lag.nsecsElapsed()) / 1e6;
        stallMaxMs = std::max(stallMaxMs, since - 5.0);
        phaseStallMs = std::max(phaseStallMs, since - 5.0);
        const double cpu = threadCpuMs();
        phaseBusyMs = std::max(phaseBusyMs, std::min(since, cpu - cpuAtTick) - 5.0);
        cpuAtTick = cpu;
        lag.restart();
    });
    // A measured page starts: its clock, its own worst gaps from here, and the sampler running.
    auto startPhase = [&](QElapsedTimer& clock) {
        clock.start();
        lag.start();
        phaseStallMs = 0;
        phaseBusyMs = 0;
        sampler.start(5);
    };

    // Capture off: a plain shown view on a profile of its own, until the page has every address. The first load
    // only warms the engine up (its processes start), so neither run pays for that.
    double withoutMs = 0;
    for (int run = 0; run < 2; ++run) {
        QWebEngineProfile profile;
        QWebEngineView shown;
        auto* pagePointer = new QWebEnginePage(&profile, &shown);
        QWebEnginePage& page = *pagePointer;
        shown.setPage(pagePointer);
        shown.resize(900, 700);
        shown.show();
        QElapsedTimer clock;
        clock.start();
        page.load(server.url(run == 0 ? QStringLiteral("/warm") : QStringLiteral("/without")));
        if (!runUntil([&] { return page.title() == QLatin1String("loaded"); }, kDeadlineMs)) {
            std::fprintf(stderr, "capture: the page without capture did not finish\n");
            return 1;
        }
        withoutMs = double(clock.nsecsElapsed()) / 1e6;
    }
    // The engine's own share, for the log: the large pages in a plain view set up as the browser mode's is (a
    // profile kept on disk, a request interceptor) but with nothing of ours behind it; their times and gaps.
    double floorStallMs = 0; // the plain view's worst gap over the large pages
    double plainMs[2] = { 0, 0 };
    struct PassingInterceptor : QWebEngineUrlRequestInterceptor
    {
        void interceptRequest(QWebEngineUrlRequestInfo&) override { }
    };
    for (const int requests : { 4000, 16000 }) {
        QTemporaryDir storage;
        QWebEngineProfile profile(QStringLiteral("Plain%1").arg(requests));
        profile.setPersistentStoragePath(storage.path());
        profile.setCachePath(storage.filePath(QStringLiteral("Cache")));
        PassingInterceptor interceptor;
        profile.setUrlRequestInterceptor(&interceptor);
        QWebEngineView shown;
        auto* page = new QWebEnginePage(&profile, &shown);
        shown.setPage(page);
        shown.resize(900, 700);
        shown.show();
        QElapsedTimer clock;
        startPhase(clock);
        page->load(server.url(QStringLiteral("/mixed%1").arg(requests)));
        const QString title = QStringLiteral("loaded %1").arg(requests);
        runUntil([&] { return page->title() == title; }, kDeadlineMs);
        sampler.stop();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        plainMs[requests == 4000 ? 0 : 1] = ms;
        floorStallMs = std::max(floorStallMs, phaseStallMs);
        std::fprintf(stderr, "capture: plain view /mixed%d ms=%.0f stall_ms=%.1f busy_ms=%.1f\n", requests, ms,
            phaseStallMs, phaseBusyMs);
        stallMaxMs = 0;
    }

    // Capture on: the browser mode, until all addresses are listed with their sizes; the main thread's lag
    // is sampled by a 5 ms timer meanwhile.
    AdvancedModeViewController view { AdvancedModeHost {} };
    view.resize(900, 700);
    view.show();
    const QString pageAddress = server.url(QStringLiteral("/with")).toString();
    auto listed = [&] {
        const auto page = ListOfProcessedURLs::sharedInstance().fetchRootItemByURL(pageAddress);
        if (!page)
            return 0;
        int count = 0;
        for (const auto& item : page->allResources)
            if (item->resourceUrl.contains(QLatin1String("/m?n=")) && item->totalExpectedBytes == 2048)
                ++count;
        return count;
    };
    QElapsedTimer clock;
    startPhase(clock);
    view.startLoadingRequestedUrl(pageAddress);
    bool complete = runUntil([&] { return listed() >= kAddresses; }, kDeadlineMs);
    const double withMs = double(clock.nsecsElapsed()) / 1e6;
    const int listedSmall = listed();
    std::fprintf(stderr, "capture: /with stall_ms=%.1f busy_ms=%.1f\n", phaseStallMs, phaseBusyMs);

    // The large pages, one after the other in the same view: from the start of the load until the page has
    // loaded everything and no probe runs or waits.
    double mixedMs[2] = { 0, 0 };
    const char* mixedPaths[2] = { "/mixed4000", "/mixed16000" };
    const char* mixedTitles[2] = { "loaded 4000", "loaded 16000" };
    for (int i = 0; i < 2 && complete; ++i) {
        startPhase(clock);
        view.startLoadingRequestedUrl(server.url(QString::fromLatin1(mixedPaths[i])).toString());
        double loadedMs = -1; // when the page itself had everything
        complete = runUntil(
            [&] {
                const ResourceProbe& probe = view.capture()->probe();
                const bool loaded = view.webView->title() == QLatin1String(mixedTitles[i]);
                if (loaded && loadedMs < 0)
                    loadedMs = double(clock.nsecsElapsed()) / 1e6;
                return loaded && probe.inFlight() == 0 && probe.pending() == 0;
            },
            kDeadlineMs);
        mixedMs[i] = double(clock.nsecsElapsed()) / 1e6;
        const auto page = ListOfProcessedURLs::sharedInstance().fetchRootItemByURL(
            server.url(QString::fromLatin1(mixedPaths[i])).toString());
        std::fprintf(stderr, "capture: %s ms=%.0f loaded_ms=%.0f listed=%lld stall_ms=%.1f busy_ms=%.1f\n",
            mixedPaths[i], mixedMs[i], loadedMs, page ? qlonglong(page->allResources.size()) : -1LL, phaseStallMs,
            phaseBusyMs);
    }
    sampler.stop();

    std::printf("capture: listed=%d probes_max=%d stall_max_ms=%.1f ratio=%.2f scale=%.2f floor_stall_ms=%.1f "
                "floor_scale=%.2f\n",
        listedSmall, view.capture()->probe().maxInFlightSeen(), stallMaxMs, withMs / std::max(1.0, withoutMs),
        mixedMs[1] / std::max(1.0, mixedMs[0]), floorStallMs, plainMs[1] / std::max(1.0, plainMs[0]));
    std::fprintf(stderr, "capture: with_ms=%.0f without_ms=%.0f\n", withMs, withoutMs);
    if (!complete)
        std::fprintf(stderr, "capture: a page did not settle before the deadline\n");
    RWUserDefaults::useStore(nullptr);
    return complete ? 0 : 1;
}

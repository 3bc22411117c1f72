// The capture benchmark of bench/run: a local page that loads 500 media addresses, opened once in a plain web
// view (capture off) and once in the browser mode. Prints
//   capture: listed=<n> probes_max=<n> stall_max_ms=<…> ratio=<with/without>
// where ratio compares the time to the full list with the time the page takes to load the same addresses.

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
#include <QWebEngineView>

#include <cstdio>
#include <functional>

using namespace rw;
using rw::test::Reply;
using rw::test::TestHttpServer;

namespace {

constexpr int kAddresses = 500;
constexpr int kDeadlineMs = 120000;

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
    server.route("/m", [](const rw::test::Request&) { return Reply::ok(QByteArray(2048, 'm'), "video/mp4"); });
    if (!server.start()) {
        std::fprintf(stderr, "capture: the local server did not start\n");
        return 1;
    }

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
    QElapsedTimer lag;
    double stallMaxMs = 0;
    QTimer sampler;
    sampler.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const double since = double(lag.nsecsElapsed()) / 1e6;
        stallMaxMs = std::max(stallMaxMs, since - 5.0);
        lag.restart();
    });
    QElapsedTimer clock;
    clock.start();
    lag.start();
    sampler.start(5);
    view.startLoadingRequestedUrl(pageAddress);
    const bool complete = runUntil([&] { return listed() >= kAddresses; }, kDeadlineMs);
    const double withMs = double(clock.nsecsElapsed()) / 1e6;
    sampler.stop();

    std::printf("capture: listed=%d probes_max=%d stall_max_ms=%.1f ratio=%.2f\n", listed(),
        view.capture()->probe().maxInFlightSeen(), stallMaxMs, withMs / std::max(1.0, withoutMs));
    std::fprintf(stderr, "capture: with_ms=%.0f without_ms=%.0f\n", withMs, withoutMs);
    RWUserDefaults::useStore(nullptr);
    return complete ? 0 : 1;
}

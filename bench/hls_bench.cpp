// The engine's segment path on a real stream, for `bench/run hls`.
//
//   hls_bench PLAYLIST_URL FOLDER
//
// Reads the playlist's segment addresses into one record's segment list, downloads it through the engine
// headless (started through downloadingOneResource like a click in the window) and follows it to its
// completion. Prints "<path> <size>" and "seconds=<s>".
#include "BenchSupport.h"

#include "app/AppDelegate.h"
#include "engine/DownloadEngine.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "platform/UrlConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <memory>

using namespace rw;

namespace {

// Each trimmed line that is not empty and does not start with '#' counts as a segment address, so
// tag lines are skipped. Addresses are resolved against the playlist's own, so "seg1.ts" in a
// playlist at …/a/list.m3u8 becomes …/a/seg1.ts.
QStringList segmentAddresses(const QUrl& playlist, const QByteArray& text)
{
    QStringList addresses;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.isEmpty() && !line.startsWith('#'))
            addresses << playlist.resolved(QUrl(QString::fromUtf8(line))).toString();
    }
    return addresses;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: hls_bench PLAYLIST_URL FOLDER\n");
        return 2;
    }
    const QUrl playlist(arguments.at(0));
    // Made absolute before HeadlessEngine puts it in the preferences as the downloads folder.
    const QString folder = QFileInfo(arguments.at(1)).absoluteFilePath();
    if (!QDir().mkpath(folder))
        return 1;

    bench::HeadlessEngine engine(folder);
    DownloadEngine& controller = engine.controller();

    auto page = DownloadRootItem::create();
    page->pageTitle = QStringLiteral("hls");
    page->pageUrl = playlist.toString();
    DownloadItemPtr record = DownloadItem::create();
    record->parent = page;
    record->resourceUrl = playlist.toString();
    record->resourceTitle = QStringLiteral("stream.ts");
    record->resourceType = QStringLiteral("ts");
    record->mimeType = QStringLiteral("video/mp2t");
    // The segment list is filled in only when the playlist has been read, just before the record
    // goes to the engine.
    record->loadSegments = true;
    page->allResources.append(record);

    QElapsedTimer clock;
    int exitCode = 0;
    QByteArray listText;
    UrlConnection::Callbacks callbacks;
    // The playlist may arrive in several pieces, so they are gathered here until loading finishes.
    callbacks.didReceiveData = [&](const QByteArray& data) { listText += data; };
    // The download starts only once the whole playlist text is in, because segmentAddresses needs
    // every line.
    callbacks.didFinishLoading = [&] {
        // The clock covers the playlist too: ffmpeg reads it as part of its run.
        record->urlOfSegments = segmentAddresses(playlist, listText);
        controller.downloadingOneResource(record);
    };
    // If the playlist cannot be read, the record is never started, and the run ends here with exit
    // code 1.
    callbacks.didFailWithError = [&](const Error&) {
        std::fprintf(stderr, "cannot read the playlist\n");
        exitCode = 1;
        app.quit();
    };
    clock.start();
    // Held in a variable for the rest of main, so the shared pointer to the connection lives while
    // the event loop runs.
    const std::shared_ptr<UrlConnection> list = UrlConnection::start(UrlRequest(playlist), callbacks);

    QTimer watch;
    // Checked every 5 ms, so the measured time can run up to one interval past the finish.
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const int state = record->currentState;
        // Only a suspension or an error counts as a stop. The first finished notice ends the run.
        if (state == DownloadItemStateSuspended || state == DownloadItemStateStoppedByError) {
            std::fprintf(stderr, "the stream stopped in state %d\n", state);
            exitCode = 1;
            app.quit();
        } else if (engine.finishedCount() >= 1) {
            app.quit();
        }
    });
    watch.start();
    app.exec();
    // The time runs from the playlist request to the check that saw the end.
    const double seconds = double(clock.nsecsElapsed()) / 1e9;

    // The path and size are printed after a failure too. QFileInfo reports 0 for a file that is
    // not there.
    const QString path = record->getPathToSavedFileForItem();
    std::printf("%s %lld\n", qPrintable(path), static_cast<long long>(QFileInfo(path).size()));
    std::printf("segments=%lld seconds=%.3f\n", static_cast<long long>(record->urlOfSegments.size()), seconds);
    return exitCode;
}

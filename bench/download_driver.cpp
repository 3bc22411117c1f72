// Runs real downloads through the engine without a window, for the benchmarks in bench/run.
//
//   download_driver URL FOLDER             one download into FOLDER
//   download_driver --parallel FOLDER URL…  several downloads at once
//
// Each download is a record of a page, started through downloadingOneResource like a click in the window,
// and followed to its completion (moved out of its package and announced). Prints one line per file
// ("<path> <size>"), then the timings, the worst main-thread stall seen by a 10 ms timer and the memory.
#include "BenchSupport.h"

#include "app/AppDelegate.h"
#include "engine/DownloadEngine.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <memory>

using namespace rw;

namespace {

// VmRSS or VmHWM of this process in KiB.
qint64 memoryKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: download_driver URL FOLDER\n       download_driver --parallel FOLDER URL...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    QString folder;
    QStringList addresses;
    if (arguments.value(0) == QLatin1String("--parallel")) {
        if (arguments.size() < 3)
            return usage();
        folder = arguments.at(1);
        addresses = arguments.mid(2);
    } else {
        if (arguments.size() != 2)
            return usage();
        addresses = { arguments.at(0) };
        folder = arguments.at(1);
    }
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }
    folder = QFileInfo(folder).absoluteFilePath();

    bench::HeadlessEngine engine(folder);
    DownloadEngine& controller = engine.controller();

    bench::StallProbe probe;

    const qint64 idleKiB = memoryKiB("VmRSS");
    QList<std::shared_ptr<DownloadRootItem>> pages;
    QList<DownloadItemPtr> records;
    for (int i = 0; i < addresses.size(); ++i) {
        const QUrl url(addresses.at(i));
        const QString name = QFileInfo(url.path()).fileName();
        auto page = DownloadRootItem::create();
        page->pageTitle = QStringLiteral("bench%1").arg(i);
        page->pageUrl = url.toString();
        DownloadItemPtr record = DownloadItem::create();
        record->parent = page;
        record->resourceUrl = url.toString();
        record->resourceTitle = name.isEmpty() ? QStringLiteral("download") : name;
        record->resourceType = QFileInfo(name).suffix().isEmpty() ? QStringLiteral("bin") : QFileInfo(name).suffix();
        record->mimeType = QStringLiteral("video/mp4");
        record->totalExpectedBytes = -1;
        page->allResources.append(record);
        pages.append(page);
        records.append(record);
    }

    QElapsedTimer clock;
    clock.start();
    probe.start();
    for (const auto& record : records)
        controller.downloadingOneResource(record);

    int exitCode = 0;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (const auto& record : records) {
            const int state = record->currentState;
            if (state == DownloadItemStateSuspended || state == DownloadItemStateStoppedByError
                || state == DownloadItemStateNotStarted) {
                std::fprintf(stderr, "download of %s stopped in state %d\n", qPrintable(record->resourceUrl), state);
                exitCode = 1;
                app.quit();
                return;
            }
        }
        if (engine.finishedCount() >= records.size())
            app.quit();
    });
    watch.start();
    app.exec();
    probe.stop();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;

    qint64 bytes = 0;
    for (const auto& record : records) {
        const QString path = record->getPathToSavedFileForItem();
        const qint64 size = QFileInfo(path).size();
        bytes += size;
        std::printf("%s %lld\n", qPrintable(path), static_cast<long long>(size));
    }
    std::printf("seconds=%.3f bytes=%lld throughput_mbps=%.1f\n", seconds, static_cast<long long>(bytes),
        seconds > 0 ? double(bytes) / 1048576.0 / seconds : 0.0);
    std::printf("stall_max_ms=%lld\n", static_cast<long long>(probe.worstStallMs()));
    std::printf("rss_idle_kib=%lld rss_peak_kib=%lld\n", static_cast<long long>(idleKiB),
        static_cast<long long>(memoryKiB("VmHWM")));

    return exitCode;
}

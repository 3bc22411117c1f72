// Saves a downloads list of varied records (10 000, or the count given as the argument) through the real preferences
// store and loads it back, as quit and launch do; the median of three rounds. Prints one line:
// "persistence: records=<n> save=<ms> load=<ms>".

#include "Median.h"
#include "app/AppDelegate.h"
#include "model/DownloadItem.h"
#include "model/RWUserDefaults.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

using namespace rw;

namespace {

constexpr int kDefaultRecords = 10000;
constexpr int kRounds = 3;
// Record states cycle through these eight values by n % 8.
const int kStates[] = { 0, 1, 2, 3, 5, 7, 9, 10 };

// Every field is derived from n, so each run builds the same list. For example, n = 3 gives state
// 3, video/mp4, resolution 360 + 3·360 = 1440, duration 63, fps 30, and 1000000 + 3·7919 = 1023757
// expected bytes, and it takes the itag 137 branch.
DownloadItemPtr makeRecord(int n, const QString& folder)
{
    DownloadItemPtr item = DownloadItem::create();
    const int state = kStates[n % std::size(kStates)];
    item->currentState = state;
    // The title holds non-ASCII characters, so their encoding is part of the save and load cost.
    item->resourceTitle = QStringLiteral("Recording nº %1 — «live» session.mp4").arg(n);
    item->resourceType = QStringLiteral("mp4");
    item->mimeType = n % 5 == 0 ? QStringLiteral("audio/mp4") : QStringLiteral("video/mp4");
    item->resolution = 360 + (n % 4) * 360;
    item->duration = 60 + n % 3600;
    item->fps = n % 2 ? 30 : 60;
    item->totalExpectedBytes = 1000000 + qint64(n) * 7919;
    item->partReceivedBytes = n * 13;
    item->receivedBytes = n * 17;
    item->filter = QStringLiteral("video");
    const QString package = folder + QStringLiteral("/Recording %1.mp4.rw").arg(n);
    // One record in three gets a package and a separate sound stream. One in nine also gets 12
    // segment addresses, with numOfSegment set to n % 12.
    if (n % 3 == 0) {
        // A first-site stream: direct link, separate sound, sometimes segments.
        item->itag = 137;
        item->resourceUrl = QStringLiteral("https://r%1.googlevideo.com/videoplayback?expire=1700000000&itag=137"
                                           "&id=o-%2&clen=%3&mime=video%2Fmp4&sig=AOq0QJ8wRQIhAK%2")
                                .arg(n % 20)
                                .arg(n)
                                .arg(item->totalExpectedBytes.load());
        item->setPackage(package);
        item->pathToFileDashVideo = package + QStringLiteral("/Recording");
        item->pathToFileDashSound = package + QStringLiteral("/Recording.m4a");
        item->urlSoundItem = item->resourceUrl + QStringLiteral("&sound=1");
        if (n % 9 == 0) {
            for (int s = 0; s < 12; ++s)
                item->urlOfSegments << QStringLiteral("https://r1.googlevideo.com/seg/%1/sq/%2").arg(n).arg(s);
            item->numOfSegment = n % 12;
        }
    } else {
        item->resourceUrl = QStringLiteral("https://media.example.org/videos/%1/file.mp4?token=%2").arg(n).arg(n * 31);
        // A record in state 9 gets a saved-file path instead of a package, and states 0 and 2 get
        // neither.
        if (state == 9)
            item->pathToSavedFile = folder + QStringLiteral("/Recording %1.mp4").arg(n);
        else if (state != 0 && state != 2)
            item->setPackage(package);
    }
    // Every 50th record also carries an rtmpInfo map.
    if (n % 50 == 0)
        item->rtmpInfo = { { QStringLiteral("app"), QStringLiteral("live") }, { QStringLiteral("playpath"), n } };
    return item;
}

// One save and one load of records records; false when the list did not come back whole.
bool measure(int records, double& saveMs, double& loadMs)
{
    // Each call uses a fresh folder, so no round reads a file left by another.
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    const QString storePath = dir.filePath(QStringLiteral("defaults.json"));
    {
        auto store = std::make_unique<UserDefaults>(storePath);
        RWUserDefaults::useStore(store.get());
        AppDelegate delegate;
        for (int n = 0; n < records; ++n)
            delegate.downloadsList.append(makeRecord(n, dir.path()));

        QElapsedTimer timer;
        timer.start();
        // This call only takes a snapshot. Timing synchronize() as well makes the save figure
        // include the write to disk.
        delegate.updateDownloadsListInUserDefaults();
        const bool written = store->synchronize();
        // elapsed() gives whole milliseconds.
        saveMs = double(timer.elapsed());
        RWUserDefaults::useStore(nullptr);
        if (!written)
            return false;
    }

    qsizetype loaded = 0;
    {
        QElapsedTimer timer;
        timer.start();
        // Opening the store is inside the timed load, so reading the file counts toward it.
        auto store = std::make_unique<UserDefaults>(storePath);
        RWUserDefaults::useStore(store.get());
        AppDelegate delegate;
        // A fresh delegate starts with an empty list. The count check below relies on the list
        // being filled when this call returns, as the synchronous path of
        // createDownloadsListAfterLaunch does.
        delegate.createDownloadsListAfterLaunch();
        loadMs = double(timer.elapsed());
        loaded = delegate.downloadsList.size();
        RWUserDefaults::useStore(nullptr);
    }
    // Entries skipped while reading, such as those that are not maps or that no record can be
    // built from, make the counts differ and fail the bench.
    if (loaded != records) {
        std::fprintf(stderr, "persistence: loaded %lld of %d records\n", static_cast<long long>(loaded), records);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // toInt gives 0 for text that is not a number, so "abc" falls into the usage message and exit
    // code 2.
    const int records = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : kDefaultRecords;
    if (records <= 0) {
        std::fprintf(stderr, "usage: persistence_bench [records]\n");
        return 2;
    }
    std::vector<double> saves;
    std::vector<double> loads;
    for (int round = 0; round < kRounds; ++round) {
        double saveMs = 0;
        double loadMs = 0;
        if (!measure(records, saveMs, loadMs))
            return 1;
        saves.push_back(saveMs);
        loads.push_back(loadMs);
    }
    // With three rounds, each median is the middle value.
    std::printf(
        "persistence: records=%d save=%.0f load=%.0f\n", records, rw::bench::median(saves), rw::bench::median(loads));
    return 0;
}

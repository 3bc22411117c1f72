// Merges a 60 s 720p video stream with its sound through the engine's converter and compares the time with the
// same ffmpeg command run by hand on the same inputs. Prints one line: "merge: ratio=<ours/by hand>" (median of
// several paired rounds in alternating order), with the two medians in milliseconds.

#include "BenchSupport.h"
#include "Median.h"

#include "app/AppDelegate.h"
#include "engine/DownloadEngine.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/RWUserDefaults.h"
#include "platform/Executables.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace rw;

namespace {

constexpr int kRounds = 15;

// Runs ffmpeg and blocks until it ends, with no time limit on either the start or the finish. It
// returns true only when ffmpeg exits normally with code 0; it returns false when the program
// cannot start.
bool runTool(const QStringList& arguments)
{
    QProcess process;
    // The timed merge command passes no -nostdin, so an empty input is what keeps ffmpeg from
    // waiting on the keyboard.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    process.start(Executables::ffmpeg(), arguments);
    if (!process.waitForStarted(-1) || !process.waitForFinished(-1))
        return false;
    // Only standard output is forwarded, so ffmpeg's error text collects in the process and is
    // read here and dropped.
    process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    const QString video = dir.filePath("source.mp4");
    const QString sound = dir.filePath("source.m4a");
    std::fprintf(stderr, "merge: making the 60 s 720p inputs...\n");
    // Makes a synthetic 60 s 1280x720 test pattern as H.264 with no audio, and a 440 Hz AAC tone
    // of the same length. The || short-circuits, so the tone is made only if the video succeeded.
    if (!runTool(
            { "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=1280x720:rate=30:duration=60",
                "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-an", video })
        || !runTool({ "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=44100:duration=60", "-c:a", "aac", "-b:a", "128k", sound })) {
        std::fprintf(stderr, "merge: ffmpeg could not make the inputs\n");
        return 1;
    }

    // Preferences live in the temporary folder, and the store is detached again before it goes out
    // of scope at the end of main.
    UserDefaults store(dir.filePath("defaults.json"));
    RWUserDefaults::useStore(&store);
    AppDelegate delegate;
    // Without this, userNotifier() would create a DBusUserNotifier, so completion notices would
    // reach the desktop service.
    delegate.setUserNotifier(std::make_shared<bench::CountingNotifier>());
    DownloadEngine controller;
    const QString downloads = dir.filePath("downloads");
    QDir().mkpath(downloads);
    auto page = DownloadRootItem::create();
    page->pageTitle = "Bench";
    page->loadingFolderPath = downloads;

    std::vector<double> ours;
    std::vector<double> byHand;
    std::vector<double> ratios;
    // One warm-up round of each, then alternating timed rounds.
    for (int round = -1; round < kRounds; ++round) {
        double handMs = 0;
        double oursMs = 0;
        // The command carries no -y, so the previous round's output is removed first and each
        // round writes a fresh file.
        auto measureByHand = [&]() -> bool {
            const QString handOutput = dir.filePath("by-hand.mp4");
            QFile::remove(handOutput);
            QElapsedTimer timer;
            timer.start();
            // Stream copy only: the hand-run time is a remux of the two finished streams, with no
            // re-encoding.
            if (!runTool({ "-i", video, "-i", sound, "-vcodec", "copy", "-acodec", "copy", handOutput })) {
                std::fprintf(stderr, "merge: the command by hand failed\n");
                return false;
            }
            handMs = timer.nsecsElapsed() / 1e6;
            return true;
        };
        // Builds a record that looks as if both DASH streams were already saved, with its paths
        // pointing at the generated inputs, then times the engine's conversion until the record
        // reports Completed or ConversionInterrupted.
        auto measureOurs = [&]() -> bool {
            QElapsedTimer timer;
            const QString package = QDir(downloads).filePath("Clip.mp4.rw");
            QDir().mkpath(package);
            auto item = DownloadItem::create();
            item->parent = page;
            item->resourceTitle = "Clip";
            item->resourceType = "mp4";
            item->mimeType = "video/mp4";
            item->filter = "video";
            item->resolution = 720;
            item->itag = 136;
            item->setPackage(package);
            item->pathToFileDashVideo = video;
            item->pathToFileDashSound = sound;
            item->pathToSavedFile = QDir(package).filePath("Clip.mp4");
            item->videoWasSaved = true;
            item->soundWasSaved = true;
            item->currentState = DownloadItemStateDownloading;
            delegate.downloadsList.prepend(item);

            QEventLoop loop;
            // The observer is keyed by &loop and listens only to this item; it is removed after
            // exec returns, so a later round's notices never reach a destroyed loop.
            NotificationCenter::defaultCenter().addObserver(
                &loop, "ChangeDataForDownloadItem", item.get(), [&](const Notification&) {
                    const int state = item->currentState.load();
                    if (state == DownloadItemStateCompleted || state == DownloadItemStateConversionInterrupted)
                        loop.quit();
                });
            // The timer starts after the setup, so only the conversion and its notification are
            // measured.
            timer.start();
            controller.conversionOfVideoForItem(item);
            // There is no time limit: the loop returns only when the observer sees one of the two
            // end states.
            loop.exec();
            NotificationCenter::defaultCenter().removeObserver(&loop);
            oursMs = timer.nsecsElapsed() / 1e6;
            if (item->currentState.load() != DownloadItemStateCompleted) {
                std::fprintf(stderr, "merge: the engine's merge failed\n");
                return false;
            }
            // Let the completion move the result out, then clear it away for the next round.
            QCoreApplication::processEvents();
            // Wiping and recreating the folder lets the next round create the same package path
            // anew.
            QDir(downloads).removeRecursively();
            QDir().mkpath(downloads);
            delegate.downloadsList.clear();
            return true;
        };
        // Alternating the order keeps drift of the machine out of the ratio.
        const bool handFirst = round % 2 == 0;
        // A failure in the first measure skips the second and ends the bench. In C++, -1 % 2 is
        // -1, so the warm-up round runs ours first; round 0 runs by hand first, round 1 runs ours
        // first.
        if (!(handFirst ? measureByHand() && measureOurs() : measureOurs() && measureByHand()))
            return 1;
        if (round >= 0) {
            ours.push_back(oursMs);
            byHand.push_back(handMs);
            // The printed ratio is the median of these per-round ratios, so it need not equal
            // oursMedian divided by handMedian.
            ratios.push_back(oursMs / handMs);
        }
    }

    const double oursMedian = bench::median(ours);
    const double handMedian = bench::median(byHand);
    std::printf("merge: ratio=%.3f (median of %d paired rounds; ours %.1f ms, by hand %.1f ms)\n",
        bench::median(ratios), kRounds, oursMedian, handMedian);
    RWUserDefaults::useStore(nullptr);
    return 0;
}

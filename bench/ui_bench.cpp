// The downloads list under load (bench/run ui): 10 000 records in the list and five downloads running at
// full loopback speed through the engine, with the popover on screen (offscreen platform). Prints
//   ui: stall_max_ms=<worst main-thread stall while the downloads run> popover_ms=<open to first paint>
//       search_ms=<worst single keystroke of a title search>
// Usage: ui_bench <downloads folder> <address>...
#include "BenchSupport.h"

#include "controls/RWSearchField.h"
#include "model/ApplicationServices.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "window/DownloadsListModel.h"
#include "window/DownloadsListViewController.h"
#include "window/DownloadsPopover.h"
#include "window/DownloadsTableRowView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMainWindow>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <cstdio>

using namespace rw;

namespace {

constexpr int kRecords = 10000;

// Waits for the first paint of a widget: an event filter that notes it.
class PaintWatch : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

// Finished records as an earlier year of use leaves them, with titles in several scripts and accents.
QList<DownloadItemPtr> storedRecords(const QString& folder)
{
    static const char* const words[] = { "Café", "concert", "Über", "live", "naïve", "tutorial", "Señor", "trailer",
        "Ångström", "podcast", "crème", "review" };
    QList<DownloadItemPtr> records;
    records.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) {
        auto item = DownloadItem::create();
        const QString title = QStringLiteral("%1 %2 %3")
                                  .arg(QString::fromUtf8(words[i % 12]), QString::fromUtf8(words[(i / 12) % 12]))
                                  .arg(i);
        item->resourceTitle = title;
        item->resourceType = QStringLiteral("mp4");
        item->mimeType = QStringLiteral("video/mp4");
        item->resourceUrl = QStringLiteral("https://media.example.org/v/%1.mp4").arg(i);
        item->pageUrl = QStringLiteral("https://www.example.org/watch?v=%1").arg(i);
        item->currentState = DownloadItemStateCompleted;
        item->totalExpectedBytes = 1000000 + i;
        item->savedSize = 1000000 + i;
        item->pathToSavedFile = folder + QStringLiteral("/old/") + title + QStringLiteral(".mp4");
        records.append(item);
    }
    return records;
}

void pressKey(QWidget* field, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, text);
    QCoreApplication::sendEvent(field, &press);
    QCoreApplication::sendEvent(field, &release);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: ui_bench <downloads folder> <address>...\n");
        return 2;
    }
    const QString folder = QFileInfo(arguments.at(0)).absoluteFilePath();
    bench::HeadlessEngine engine(folder);
    DownloadEngine& controller = engine.controller();
    ApplicationServices* services = ApplicationServices::instance();
    services->downloads() = storedRecords(folder);

    QMainWindow window;
    auto* anchor = new QToolButton(&window);
    window.setCentralWidget(anchor);
    window.resize(1000, 700);
    window.show();

    auto* popover = new DownloadsPopover(&window);
    DownloadsListViewController::Dependencies dependencies;
    dependencies.services = services;
    dependencies.engine = &controller;
    auto* list = new DownloadsListViewController(std::move(dependencies), popover);
    list->setDisplayed(false);
    popover->setContentWidget(list);
    QCoreApplication::processEvents();

    // The five downloads, as a click on Download starts them; a round of them for the popover and the search,
    // another for the stall probe.
    QList<std::shared_ptr<DownloadRootItem>> pages;
    QList<DownloadItemPtr> running;
    int finishedBefore = 0;
    const auto startRound = [&](int round) {
        finishedBefore = engine.finishedCount();
        running.clear();
        for (int i = 1; i < arguments.size(); ++i) {
            const QUrl url(arguments.at(i));
            auto page = DownloadRootItem::create();
            page->pageTitle = QStringLiteral("bench%1-%2").arg(round).arg(i);
            page->pageUrl = url.toString();
            auto record = DownloadItem::create();
            record->parent = page;
            record->resourceUrl = url.toString();
            record->resourceTitle = QStringLiteral("round%1-%2").arg(round).arg(QFileInfo(url.path()).fileName());
            record->resourceType = QStringLiteral("bin");
            record->mimeType = QStringLiteral("video/mp4");
            record->totalExpectedBytes = -1;
            page->allResources.append(record);
            pages.append(page);
            running.append(record);
        }
        for (const auto& record : std::as_const(running))
            controller.downloadingOneResource(record);
    };
    const auto allFinished = [&] { return engine.finishedCount() - finishedBefore >= running.size(); };
    const auto failed = [&] {
        for (const auto& record : std::as_const(running)) {
            const int state = record->currentState;
            if (state == DownloadItemStateSuspended || state == DownloadItemStateStoppedByError)
                return true;
        }
        return false;
    };
    const auto waitForEnd = [&] {
        int exitCode = 0;
        QTimer check;
        check.setInterval(20);
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (failed()) {
                std::fprintf(stderr, "a download stopped before its end\n");
                exitCode = 1;
                app.quit();
            } else if (allFinished()) {
                app.quit();
            }
        });
        check.start();
        if (!allFinished())
            app.exec();
        return exitCode;
    };

    startRound(1);
    // Until every download has its first bytes.
    QElapsedTimer deadline;
    deadline.start();
    while (deadline.elapsed() < 30000 && !failed()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (std::all_of(running.cbegin(), running.cend(), [](const DownloadItemPtr& r) { return r->savedSize > 0; }))
            break;
    }

    // Opening the popover: from the click to the first paint of its rows.
    PaintWatch watch;
    list->tableDownloadsList->viewport()->installEventFilter(&watch);
    QElapsedTimer clock;
    clock.start();
    list->setDisplayed(true);
    popover->showRelativeTo(anchor);
    while (!watch.painted && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double popoverMs = double(clock.nsecsElapsed()) / 1e6;

    // A search typed key by key; each keystroke with the repaint it causes.
    list->startSearchForRecordsInList();
    QCoreApplication::processEvents();
    double searchMs = 0;
    for (const QString& key : { QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("f"), QStringLiteral("e"),
             QStringLiteral(" "), QStringLiteral("l") }) {
        clock.restart();
        pressKey(list->txtSearchField, key);
        QCoreApplication::processEvents();
        searchMs = std::max(searchMs, double(clock.nsecsElapsed()) / 1e6);
    }
    list->cancelSearchForRecordsInList();
    QCoreApplication::processEvents();
    if (waitForEnd() != 0)
        return 1;

    // The stall probe covers a whole second round with the popover on screen and its rows following the
    // downloads.
    bench::StallProbe probe;
    probe.start();
    startRound(2);
    const int exitCode = waitForEnd();
    probe.stop();
    if (list->listModel()->rowCount() < kRecords + 2 * running.size()) {
        std::fprintf(stderr, "the list shows %d rows\n", list->listModel()->rowCount());
        return 1;
    }

    std::printf("ui: stall_max_ms=%lld popover_ms=%.1f search_ms=%.1f\n", static_cast<long long>(probe.worstStallMs()),
        popoverMs, searchMs);
    return exitCode;
}

// The downloads list under load (bench/run ui): 10 000 records in the list and five downloads running at
// full loopback speed through the engine, with the popover on screen (offscreen platform); while the second
// round of downloads runs, one finished record is removed and Clear List is clicked while a search shows every
// other record. Prints
//   ui: stall_max_ms=<worst main-thread stall over the whole run> stall_p99_ms=<99th percentile of the stalls>
//       popover_ms=<open to first paint> search_ms=<worst single keystroke of a title search>
//       clear_ms=<Clear List at 10 000 records while searching, with the repaint>
// Usage: ui_bench <downloads folder> <address>...
#include "BenchSupport.h"

#include "controls/RWSearchField.h"
#include "model/ApplicationServices.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "window/DownloadsListFilterModel.h"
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
        // Every other title says "clip": the search that Clear List runs under matches half the list.
        const QString title = QStringLiteral("%1 %2 %3 %4")
                                  .arg(QString::fromUtf8(words[i % 12]), QString::fromUtf8(words[(i / 12) % 12]))
                                  .arg(i)
                                  .arg(i % 2 ? QStringLiteral("clip") : QStringLiteral("song"));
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
    // The records come from the stored list, as at a launch.
    {
        QVariantList stored;
        for (const DownloadItemPtr& record : storedRecords(folder))
            stored.append(record->dictionaryRepresentation());
        RWUserDefaults::setDownloadsList(stored);
        engine.delegate().createDownloadsListAfterLaunch();
    }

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

    const auto waitForFirstBytes = [&] {
        QElapsedTimer deadline;
        deadline.start();
        while (deadline.elapsed() < 30000 && !failed()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (std::all_of(running.cbegin(), running.cend(),
                    [](const DownloadItemPtr& r) { return r->receivedByteForItemCurrently() > 0; }))
                break;
        }
    };

    // The stall probe covers the whole run from here: opening the popover, the search, two rounds of downloads
    // with the popover on screen and its rows following them, the Remove and the Clear.
    bench::StallProbe probe;
    probe.start();
    startRound(1);
    waitForFirstBytes();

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

    // The second round, and while it runs a Remove and a Clear List under a search.
    startRound(2);
    waitForFirstBytes();
    const int rowsBefore = list->listModel()->rowCount();
    list->removingSelectedItem(services->downloads().at(services->downloads().size() / 2));
    QCoreApplication::processEvents();

    list->startSearchForRecordsInList();
    QCoreApplication::processEvents();
    for (const QString& key : { QStringLiteral("c"), QStringLiteral("l"), QStringLiteral("i"), QStringLiteral("p") }) {
        pressKey(list->txtSearchField, key);
        QCoreApplication::processEvents();
    }
    const int matching = list->filterModel()->rowCount();
    clock.restart();
    list->buttonClearListClicked();
    QCoreApplication::processEvents();
    const double clearMs = double(clock.nsecsElapsed()) / 1e6;

    const int exitCode = waitForEnd();
    probe.stop();
    const int rowsAfter = list->listModel()->rowCount();
    if (matching < kRecords / 2 - 1 || rowsAfter != rowsBefore - 1 - matching) {
        std::fprintf(stderr, "%d rows before, %d matching, %d after\n", rowsBefore, matching, rowsAfter);
        return 1;
    }

    std::printf("ui: stall_max_ms=%lld stall_p99_ms=%lld popover_ms=%.1f search_ms=%.1f clear_ms=%.1f\n",
        static_cast<long long>(probe.worstStallMs()), static_cast<long long>(probe.percentileStallMs(0.99)), popoverMs,
        searchMs, clearMs);
    return exitCode;
}

// Pictures of the browser mode: a local page holding a video, a sound and a framed video above, the outline of
// what it loaded below, once under each filter and once with a saved file's row selected.
#include "Screens.h"

#include "capture/AdvancedModeViewController.h"
#include "capture/FoundResourcesModel.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/RWUserDefaults.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>
#include <QWebEngineView>

#include <memory>

namespace rw::screens {

namespace {

// Adds a resource to the page's list and returns it; its type is the text after the last dot, so
// "harbour.mp4" gives "mp4", and only a Completed resource gets a saved size, equal to its size.
std::shared_ptr<DownloadItem> resource(const std::shared_ptr<DownloadRootItem>& page, const QString& name,
    const QString& filter, qint64 size, int state, qint64 received = 0)
{
    auto item = DownloadItem::create();
    item->parent = page;
    item->resourceUrl = QStringLiteral("https://media.example.org/harbour/") + name;
    item->resourceTitle = name;
    item->resourceType = name.section(QLatin1Char('.'), -1);
    item->filter = filter;
    item->totalExpectedBytes = size;
    item->expectedBytes = size;
    item->currentState = state;
    item->receivedBytes = received;
    if (state == DownloadItemStateCompleted)
        item->savedSize = size;
    page->allResources.append(item);
    return item;
}

// Adds a links item to the page with three offers: mp4 at 720 and at 360 and an m4a sound at 128,
// each given an address built from its itag.
std::shared_ptr<DownloadItem> videoLinks(const std::shared_ptr<DownloadRootItem>& page,
    const QString& title = QStringLiteral("Harbour at dawn (embedded player)"))
{
    auto links = DownloadItem::create();
    links->parent = page;
    links->resourceType = DownloadItem::kVideoLinksType;
    links->pageTitle = title;
    links->filter = QStringLiteral("video");
    const struct
    {
        const char* type;
        const char* mime;
        quint64 resolution;
        quint64 itag;
        quint64 bitrate;
        qint64 size;
    } offers[] = { { "mp4", "video/mp4", 720, 22, 0, 48'200'000 }, { "mp4", "video/mp4", 360, 18, 0, 17'900'000 },
        { "m4a", "audio/mp4", 0, 140, 128, 3'100'000 } };
    for (const auto& offer : offers) {
        auto child = DownloadItem::create();
        child->parent = links;
        child->resourceType = QString::fromLatin1(offer.type);
        child->mimeType = QString::fromLatin1(offer.mime);
        child->resolution = offer.resolution;
        child->itag = offer.itag;
        child->audioBitrate = offer.bitrate;
        child->totalExpectedBytes = offer.size;
        child->resourceUrl = QStringLiteral("https://media.example.org/%1").arg(offer.itag);
        links->linksDownloadingVideos.append(child);
    }
    page->allResources.append(links);
    return links;
}

// The advanced view on a page written to a temporary folder, its outline filled as the capture leaves it.
struct CaptureScene
{
    // Declared first so it is destroyed last, after the store and view that write into it.
    QTemporaryDir folder;
    std::unique_ptr<UserDefaults> store;
    std::unique_ptr<AdvancedModeViewController> view;
    std::shared_ptr<DownloadRootItem> page;

    // Points XDG_DATA_HOME into the temporary folder, then gives the preferences a fresh file
    // there before writing and loading the page.
    CaptureScene()
    {
        qputenv("XDG_DATA_HOME", folder.filePath(QStringLiteral("data")).toUtf8());
        store = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("defaults.json")));
        RWUserDefaults::useStore(store.get());
        QFile html(folder.filePath(QStringLiteral("harbour.html")));
        // The page is written only if the file opens; otherwise the view loads a missing file.
        if (html.open(QIODevice::WriteOnly))
            html.write(R"(<html><head><title>Harbour at dawn</title></head>
<body style="font-family:sans-serif;margin:24px;background:#f4f1ea;color:#222">
<h1 style="font-size:22px">Harbour at dawn</h1>
<p>Boats leave the harbour before sunrise. The clip, its sound and the interview below.</p>
<video src="harbour.mp4" controls width="320" height="180" style="background:#000"></video>
<audio src="gulls.mp3" controls></audio>
<iframe srcdoc="<video src='interview.webm' controls width='240' height='135' style='background:#000'></video>"
 width="260" height="150" style="border:1px solid #bbb"></iframe>
</body></html>)");
        html.close();

        page = DownloadRootItem::create();
        page->pageUrl = QStringLiteral("https://example.org/videos/harbour");
        page->pageTitle = QStringLiteral("Harbour at dawn");
        // Six entries in load order: a download part way through (15.1 of 24.6 MB), a saved sound,
        // one not started, a suspended sound, the links item and the teaser.
        resource(page, QStringLiteral("harbour.mp4"), QStringLiteral("video"), 24'600'000, DownloadItemStateDownloading,
            15'100'000);
        resource(page, QStringLiteral("gulls.mp3"), QStringLiteral("audio"), 3'400'000, DownloadItemStateCompleted);
        resource(
            page, QStringLiteral("interview.webm"), QStringLiteral("video"), 61'000'000, DownloadItemStateNotStarted);
        resource(page, QStringLiteral("ambience.ogg"), QStringLiteral("audio"), 2'050'000, DownloadItemStateSuspended,
            800'000);
        videoLinks(page);
        // The server answered its probe with 404: listed, nothing to download.
        const auto teaser
            = resource(page, QStringLiteral("teaser.mp4"), QStringLiteral("video"), 1'245, DownloadItemStateNotStarted);
        teaser->unavailableStatus = 404;

        // The view is built with an empty host.
        view = std::make_unique<AdvancedModeViewController>(AdvancedModeHost {});
        view->resize(900, 760);
        view->webView->load(QUrl::fromLocalFile(folder.filePath(QStringLiteral("harbour.html"))));
    }
    // The view is destroyed before the store is detached, so it cannot outlive the preferences it
    // was given.
    ~CaptureScene()
    {
        view.reset();
        RWUserDefaults::useStore(nullptr);
    }

    // selectedTitle: the title of the row to show selected, none when empty.
    QImage render(int filter, qreal ratio, const QString& selectedTitle = {})
    {
        // The filter is chosen before the page is handed to the model, then the filtered array and
        // the table are refreshed and every row expanded before the view is drawn.
        view->selectFilter(filter);
        view->model()->setPage(page);
        view->defineArrayOfFilteredResourcesWithRoot(page);
        view->refreshTableForDownloadItem(page);
        view->outlineView->expandAll();
        // Looks only among the page row's direct children; the last row whose first column shows
        // exactly selectedTitle becomes current, and none does when nothing matches.
        if (!selectedTitle.isEmpty()) {
            QAbstractItemModel* rows = view->outlineView->model();
            const QModelIndex pageRow = rows->index(0, 0);
            for (int row = 0; row < rows->rowCount(pageRow); ++row) {
                const QModelIndex index = rows->index(row, 0, pageRow);
                if (index.data().toString() == selectedTitle)
                    view->outlineView->setCurrentIndex(index);
            }
        }
        return renderWidget(view.get(), ratio);
    }
};

// The outline as a page fills it, row by row in the order the page loaded its resources (not sorted by any
// column, so no header shows an indicator).
Shot captureOrderShot()
{
    // Builds its own page instead of the scene's and adds six resources to the model one at a
    // time, in the order they are listed.
    return { QStringLiteral("advanced-capture-order"), [](qreal ratio) {
                CaptureScene scene;
                RWUserDefaults::setDividerPosition(460); // room for every row
                scene.view->selectFilter(FoundResourcesModel::FilterAll);
                auto page = DownloadRootItem::create();
                page->pageUrl = QStringLiteral("https://example.org/videos/zoo");
                page->pageTitle = QStringLiteral("A day at the zoo");
                scene.view->model()->setPage(page);
                // A size of -1 is kept for two entries rather than a byte count.
                const struct
                {
                    const char* name;
                    const char* filter;
                    qint64 size;
                    int state;
                    qint64 received;
                } order[] = { { "index.html", "", -1, DownloadItemStateNotStarted, 0 },
                    { "zebras.mp4", "video", 38'400'000, DownloadItemStateDownloading, 9'700'000 },
                    { "keeper-talk.webm", "video", 21'000'000, DownloadItemStateNotStarted, 0 },
                    { "birdsong.mp3", "audio", 4'200'000, DownloadItemStateCompleted, 0 },
                    { "aquarium.mp4", "video", 55'300'000, DownloadItemStateSuspended, 12'000'000 },
                    { "feeding-time.ogg", "audio", -1, DownloadItemStateNotStarted, 0 } };
                for (const auto& entry : order) {
                    const auto item = resource(page, QString::fromLatin1(entry.name), QString::fromLatin1(entry.filter),
                        entry.size, entry.state, entry.received);
                    // Each resource is announced separately, in list order, so the outline shows
                    // the order of arrival.
                    scene.view->model()->resourceAdded(item);
                }
                scene.view->refreshTableForDownloadItem(page);
                scene.view->outlineView->expandAll();
                return renderWidget(scene.view.get(), ratio);
            } };
}

// A playlist of the first site whose links are still being read: the page row says how far the reading has
// come, beside its title, in a window of the given width.
Shot playlistProgressShot(const QString& name, int width, quint64 current, quint64 total)
{
    // A playlist page still receiving links, with total links and the current one set from the
    // arguments, holding three videos' links; it replaces the scene's page before drawing.
    return { name, [width, current, total](qreal ratio) {
                CaptureScene scene;
                RWUserDefaults::setDividerPosition(460);
                scene.view->resize(width, 760);
                auto page = DownloadRootItem::create();
                page->pageUrl = QStringLiteral("https://www.youtube.com/playlist?list=PLharbour");
                page->pageTitle
                    = QStringLiteral("Harbour films, the whole summer: every boat, every gull, every ferry");
                page->stateProcessingPlaylist = PlaylistProcessingReceivingLinks;
                page->numberOfLinksInPlaylist = total;
                page->numberOfCurrentLinkInPlaylist = current;
                for (const char* title : { "Boats leave before sunrise", "Gulls over the pier", "The night ferry" })
                    videoLinks(page, QString::fromLatin1(title));
                scene.page = page;
                return scene.render(FoundResourcesModel::FilterVideo, ratio);
            } };
}

Shot captureShot(const QString& name, int filter, const QString& selectedTitle = {})
{
    // Every render builds a fresh scene, so no shot depends on what an earlier one left behind.
    return { name, [filter, selectedTitle](qreal ratio) {
                CaptureScene scene;
                return scene.render(filter, ratio, selectedTitle);
            } };
}

// Each shot is named once; the ratio passed to its function reaches renderWidget.
QList<Shot> captureShots()
{
    return {
        captureShot(QStringLiteral("advanced-filter-all"), FoundResourcesModel::FilterAll),
        captureShot(QStringLiteral("advanced-filter-video"), FoundResourcesModel::FilterVideo),
        captureShot(QStringLiteral("advanced-filter-audio"), FoundResourcesModel::FilterAudio),
        captureShot(QStringLiteral("advanced-filter-flash"), FoundResourcesModel::FilterFlash),
        // A saved file's row selected: its reveal link and size take the selection's text colour.
        captureShot(
            QStringLiteral("advanced-selected-saved-row"), FoundResourcesModel::FilterAll, QStringLiteral("gulls")),
        captureOrderShot(),
        playlistProgressShot(QStringLiteral("advanced-playlist-progress"), 900, 3, 12),
        // A narrow window cuts the title, never the progress; a wide one leaves the progress at the right end.
        playlistProgressShot(QStringLiteral("advanced-playlist-progress-narrow"), 640, 0, 250),
        playlistProgressShot(QStringLiteral("advanced-playlist-progress-wide"), 1590, 95, 100),
        // Narrower than the progress's words: the count at their end stays readable.
        playlistProgressShot(QStringLiteral("advanced-playlist-progress-smallest"), 480, 47, 100),
    };
}

// A namespace-scope object, so the capture family is registered during static initialisation,
// before main runs.
const FamilyRegistration registration(QStringLiteral("capture"), captureShots);

} // namespace

} // namespace rw::screens

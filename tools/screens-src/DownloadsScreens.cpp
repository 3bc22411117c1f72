// Pictures of the single-video view (its format pop-up and Download button also focused) and of the downloads
// popover with a record in every state (one of them selected).
#include "Screens.h"

#include "app/AppDelegate.h"
#include "controls/DSImageButton.h"
#include "controls/DSImagePopUpButton.h"
#include "controls/RWSearchField.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/RWUserDefaults.h"
#include "platform/UserDefaults.h"
#include "window/DownloadsListViewController.h"
#include "window/DownloadsPopover.h"
#include "window/DownloadsTableRowView.h"
#include "window/MainToolbar.h"
#include "window/MainWindowController.h"
#include "window/OneVideoViewController.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLinearGradient>
#include <QMainWindow>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

namespace rw::screens {

namespace {

// The application's lists and a window, on preferences of their own.
struct DownloadsScene
{
    // Draws the single-video view and the downloads popover in a window built from scratch for
    // each picture. DownloadsScene points the application's preferences at a file in a temporary
    // folder, gives an AppDelegate the records, and opens a 960 by 620 main window; its destructor
    // tears these down in a fixed order. video and formatOf make a page link with six formats,
    // which oneVideo shows with a painted preview, optionally choosing a format, focusing a
    // control or drawing the open format menu over the window. recordsInEveryState makes twelve
    // records for popoverPicture, which can filter them by a search or select a row.
    // downloadsShots lists ten pictures, registered under "downloads".
    QTemporaryDir folder;
    // Declared after folder and before delegate and controller, so it is destroyed after them and
    // before the temporary folder goes away.
    std::unique_ptr<UserDefaults> store;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<MainWindowController> controller;
    // The root record that video hangs its link records under.
    DownloadRootItemPtr page = DownloadRootItem::create();

    explicit DownloadsScene(const QList<DownloadItemPtr>& records = {})
    {
        // The preferences file lives in this scene's own temporary folder.
        store = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("defaults.json")));
        // Installed before the delegate and window are created, so everything they read or write
        // goes through this file.
        RWUserDefaults::useStore(store.get());
        RWUserDefaults::setWelcomeScreenWasShown(true);
        delegate = std::make_unique<AppDelegate>();
        // A fixed English, United States locale makes the formatted byte sizes the same on every
        // machine.
        delegate->sizeFormater.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        // Records are placed before the window controller exists, which is created right after.
        delegate->downloadsList = records;
        controller = std::make_unique<MainWindowController>();
        controller->customizeAppearance();
        controller->window()->resize(960, 620);
    }
    ~DownloadsScene()
    {
        // Window first, then delegate, and only then the store is detached; the store object
        // itself is freed afterwards with the members.
        controller.reset();
        delegate.reset();
        RWUserDefaults::useStore(nullptr);
    }
};

// A painted stand-in for a video frame: a harbour at dawn.
QImage harbourPicture()
{
    // A 640 by 360 scene painted from gradients and shapes: sky down to y 230, sun, sea, dark
    // hills, light stripes and a boat.
    QImage image(640, 360, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 230);
    sky.setColorAt(0, QColor(38, 62, 112));
    sky.setColorAt(0.6, QColor(236, 142, 96));
    sky.setColorAt(1, QColor(252, 206, 140));
    painter.fillRect(0, 0, 640, 230, sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 226, 170));
    painter.drawEllipse(QPointF(430, 214), 34, 34);
    QLinearGradient sea(0, 230, 0, 360);
    sea.setColorAt(0, QColor(70, 88, 128));
    sea.setColorAt(1, QColor(24, 34, 58));
    painter.fillRect(0, 230, 640, 130, sea);
    painter.setBrush(QColor(20, 24, 36));
    QPainterPath hills;
    hills.moveTo(0, 232);
    hills.cubicTo(120, 170, 200, 200, 300, 222);
    hills.cubicTo(360, 232, 420, 226, 470, 232);
    hills.lineTo(0, 232);
    painter.drawPath(hills);
    painter.setBrush(QColor(255, 214, 160, 120));
    // Nine stripes narrowing downward: i = 0 gives x 410, y 245, width 40; i = 8 gives x 410 + 24
    // - 8 = 426, y 333, width 24.
    for (int i = 0; i < 9; ++i)
        painter.drawRect(QRectF(410 + (i % 3) * 12 - i, 245 + i * 11, 40 - i * 2, 3));
    painter.setBrush(QColor(16, 20, 30));
    painter.drawPolygon(QPolygonF({ QPointF(120, 276), QPointF(220, 276), QPointF(205, 292), QPointF(132, 292) }));
    painter.drawRect(QRectF(166, 226, 3, 50));
    return image;
}

// Links the new format to links both ways, through its parent and through links' list; every
// format gets an audio bitrate of 128.
DownloadItemPtr formatOf(const DownloadItemPtr& links, const char* type, const char* mime, quint64 height, quint64 fps,
    quint64 itag, qint64 size)
{
    auto child = DownloadItem::create();
    child->parent = links;
    child->resourceType = QString::fromLatin1(type);
    child->mimeType = QString::fromLatin1(mime);
    child->resolution = height;
    child->fps = fps;
    child->itag = itag;
    child->audioBitrate = 128;
    child->totalExpectedBytes = size;
    links->linksDownloadingVideos.append(child);
    return child;
}

// One page link with six formats in this order: 1080 p at 60 fps, 720 p, 360 p, 2160 p webm, then
// m4a and mp3 without a resolution.
DownloadItemPtr video(const DownloadRootItemPtr& page, const QString& title)
{
    auto links = DownloadItem::create();
    links->resourceType = DownloadItem::kVideoLinksType;
    links->parent = page;
    links->pageTitle = title;
    links->pageUrl = QStringLiteral("https://www.youtube.com/watch?v=abcdefghijk&list=PLharbour");
    links->duration = 3725;
    formatOf(links, "mp4", "video/mp4", 1080, 60, 299, 412'000'000);
    formatOf(links, "mp4", "video/mp4", 720, 30, 22, 186'500'000);
    formatOf(links, "mp4", "video/mp4", 360, 30, 18, 48'200'000);
    formatOf(links, "webm", "video/webm", 2160, 30, 313, 1'920'000'000);
    formatOf(links, "m4a", "audio/mp4", 0, 0, 140, 6'100'000);
    formatOf(links, "mp3", "audio/mpeg", 0, 0, 0, 5'800'000);
    return links;
}

// Which control of the single-video view has the keyboard focus in the picture.
enum class Focus { None, FormatPopUp, DownloadButton };

// chosenFormat: a piece of the menu title of the format to choose instead of the first one.
QImage oneVideo(
    qreal ratio, const QString& title, bool menuOpen, Focus focus = Focus::None, const QString& chosenFormat = {})
{
    // A fresh scene per picture, so no preferences or window state carry over between pictures.
    DownloadsScene scene;
    MainWindowController& window = *scene.controller;
    window.changeCurrentView(ViewTypeOneVideo);
    window.setAddressFieldText(QStringLiteral("https://www.youtube.com/watch?v=abcdefghijk&list=PLharbour"));
    window.updateViewInterfaceWithItem(video(scene.page, title));
    auto* view = qobject_cast<OneVideoViewController*>(window.currentView());
    if (!view)
        return {};
    view->setPreviewImage(harbourPicture());
    // Every item whose text contains chosenFormat is clicked in turn, so with several matches the
    // last one stays chosen.
    if (!chosenFormat.isEmpty()) {
        for (int index = 0; index < view->btnFormatResolution->count(); ++index) {
            if (view->btnFormatResolution->itemText(index).contains(chosenFormat))
                view->buttonFormatResolutionClicked(index);
        }
    }
    // Drawn before any focus or menu; returned as is when neither is asked for.
    const QImage base = renderWidget(window.window(), ratio);
    // The focus pictures are drawn again after focusing and ignore menuOpen.
    if (focus != Focus::None) {
        // Off screen no window becomes active by itself, and only the active window's widgets hold the focus.
        QApplication::setActiveWindow(window.window());
        settle();
        QWidget* focused = focus == Focus::FormatPopUp ? static_cast<QWidget*>(view->btnFormatResolution)
                                                       : static_cast<QWidget*>(view->btnDownload);
        focused->setFocus(Qt::TabFocusReason);
        return renderWidget(window.window(), ratio);
    }
    if (!menuOpen)
        return base;
    DSImagePopUpButton* popUp = view->btnFormatResolution;
    popUp->showPopup();
    settle();
    // The list lives in its own top-level window; its offset from the main window's origin places
    // its image over the base picture.
    QWidget* popup = popUp->view()->window();
    const QPoint at = popup->mapToGlobal(QPoint(0, 0)) - window.window()->mapToGlobal(QPoint(0, 0));
    const QImage picture = compose(base, renderWidget(popup, ratio), at);
    // The pop-up is closed again once the composed picture exists.
    popUp->hidePopup();
    return picture;
}

// One record in every state a row knows, the newest first.
QList<DownloadItemPtr> recordsInEveryState()
{
    // conversionFailed defaults to false, so only the entry that lists it gets a failed
    // conversion.
    struct Spec
    {
        const char* title;
        const char* type;
        int state;
        qint64 whole;
        qint64 received;
        bool updatingLink;
        bool conversionFailed = false;
    };
    // Twelve records; states 5 and 6 each appear twice, once with updatingLink and once with
    // conversionFailed set, and 8 is not used.
    const Spec specs[] = {
        { "Morning light over the harbour", "mp4", 1, 412'000'000, 151'300'000, false },
        { "Lecture 4 — Signals and systems", "mp4", 2, 220'000'000, 0, false },
        { "Concert in the park (full set)", "mp4", 3, 980'000'000, 980'000'000, false },
        { "Podcast episode 112", "mp3", 4, 58'000'000, 58'000'000, false },
        { "A very long title of a documentary about the lighthouses of the northern coast and their keepers", "webm", 5,
            1'900'000'000, 640'000'000, false },
        { "Interview, part two", "mp4", 6, 120'000'000, 120'000'000, false },
        { "Interview, part three", "mkv", 6, 96'000'000, 96'000'000, false, true },
        { "Time-lapse of the city", "mp4", 7, 300'000'000, 90'000'000, false },
        { "Café concert.mp4", "mp4", 9, 75'400'000, 75'400'000, false },
        { "Trailer", "mp4", 10, 42'000'000, 12'500'000, false },
        { "Match highlights", "mp4", 5, 88'000'000, 30'000'000, true },
        { "Not started yet", "m4a", 0, 6'100'000, 0, false },
    };
    QList<DownloadItemPtr> records;
    for (const Spec& spec : specs) {
        auto item = DownloadItem::create();
        item->resourceTitle = QString::fromUtf8(spec.title);
        item->resourceType = QString::fromLatin1(spec.type);
        // Comparing with QByteArray compares the text, not the pointer; mp3 and m4a get
        // "audio/mpeg", other types "video/" plus the type, e.g. "video/mkv".
        item->mimeType = spec.type == QByteArray("mp3") || spec.type == QByteArray("m4a")
            ? QStringLiteral("audio/mpeg")
            : QStringLiteral("video/") + item->resourceType;
        // Every type but webm, audio ones included, gets 1080.
        item->resolution = spec.type == QByteArray("webm") ? 2160 : 1080;
        item->currentState = spec.state;
        item->totalExpectedBytes = spec.whole;
        item->partReceivedBytes = spec.received;
        // Only state 9 records count the whole size as saved.
        item->savedSize = spec.state == 9 ? spec.whole : 0;
        item->percentOfConvert = 63.0;
        item->updatingLink = spec.updatingLink;
        item->conversionFailed = spec.conversionFailed;
        // The number is the record's position, taken before appending: 0 for the first, 11 for the
        // last.
        item->resourceUrl = QStringLiteral("https://media.example.org/%1").arg(records.size());
        records.append(item);
    }
    return records;
}

// A null search skips searching; selectedRow below 0 selects nothing.
QImage popoverPicture(qreal ratio, const QString& search, int height, int selectedRow = -1)
{
    DownloadsScene scene(recordsInEveryState());
    MainWindowController& window = *scene.controller;
    DownloadsPopover* popover = window.downloadsPopover();
    DownloadsListViewController* list = window.downloadsList();
    if (!popover || !list)
        return {};
    popover->resize(440, height);
    list->setDisplayed(true);
    if (!search.isNull()) {
        list->startSearchForRecordsInList();
        list->txtSearchField->setText(search);
        // Emitted by hand so that whatever listens for typed text reacts to the text set by code.
        emit list->txtSearchField->textEdited(search);
    }
    if (selectedRow >= 0) {
        // The popover is drawn once before the row is selected, and the second image is returned.
        renderWidget(popover, ratio);
        list->tableDownloadsList->selectRow(selectedRow);
    }
    return renderWidget(popover, ratio);
}

QList<Shot> downloadsShots()
{
    // Captured by value in the lambda below, so it outlives this function.
    const QString longTitle = QStringLiteral(
        "Morning light over the harbour — a time-lapse in 4K from the old lighthouse, recorded over six "
        "winter mornings with the fishing fleet leaving before sunrise");
    return {
        { QStringLiteral("onevideo-view"),
            [](qreal ratio) { return oneVideo(ratio, QStringLiteral("Morning light over the harbour"), false); } },
        { QStringLiteral("onevideo-long-title"),
            [longTitle](qreal ratio) { return oneVideo(ratio, longTitle, false); } },
        { QStringLiteral("onevideo-menu-open"),
            [](qreal ratio) { return oneVideo(ratio, QStringLiteral("Morning light over the harbour"), true); } },
        // The pop-up shows the chosen format's short title, the menu its long one.
        { QStringLiteral("onevideo-format-full-hd"),
            [](qreal ratio) {
                return oneVideo(ratio, QStringLiteral("Morning light over the harbour"), false, Focus::None,
                    QStringLiteral("Full HD"));
            } },
        { QStringLiteral("onevideo-focus-format"),
            [](qreal ratio) {
                return oneVideo(ratio, QStringLiteral("Morning light over the harbour"), false, Focus::FormatPopUp);
            } },
        { QStringLiteral("onevideo-focus-download"),
            [](qreal ratio) {
                return oneVideo(ratio, QStringLiteral("Morning light over the harbour"), false, Focus::DownloadButton);
            } },
        { QStringLiteral("downloads-popover-every-state"),
            [](qreal ratio) { return popoverPicture(ratio, QString(), 700); } },
        { QStringLiteral("downloads-popover-selected-row"),
            [](qreal ratio) { return popoverPicture(ratio, QString(), 420, 4); } },
        { QStringLiteral("downloads-popover-search"),
            [](qreal ratio) { return popoverPicture(ratio, QStringLiteral("cafe"), 300); } },
        { QStringLiteral("downloads-popover-no-results"),
            [](qreal ratio) { return popoverPicture(ratio, QStringLiteral("zebra"), 300); } },
    };
}

// Hands downloadsShots over under "downloads" when this namespace-scope object is constructed.
const FamilyRegistration registration(QStringLiteral("downloads"), downloadsShots);

} // namespace

} // namespace rw::screens

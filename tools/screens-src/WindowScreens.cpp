// Pictures of the main window: each content view, the loading indicators and the downloads popover.
#include "Screens.h"

#include "model/DownloadItem.h"
#include "model/RWUserDefaults.h"
#include "platform/UserDefaults.h"
#include "window/DownloadsPopover.h"
#include "window/MainToolbar.h"
#include "window/MainWindowController.h"
#include "window/OneVideoViewController.h"
#include "window/PreferencesWindowController.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

namespace rw::screens {

namespace {

// A window on preferences of its own, so the pictures never read or change the user's.
struct WindowScene
{
    // Declared first, so it outlives the store that writes into it.
    QTemporaryDir folder;
    std::unique_ptr<UserDefaults> store;
    std::unique_ptr<MainWindowController> controller;

    explicit WindowScene(bool welcomeSeen)
    {
        store = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("defaults.json")));
        RWUserDefaults::useStore(store.get());
        // Passing false leaves the welcome screen due, so the window opens on it, as the
        // window-welcome shot does.
        RWUserDefaults::setWelcomeScreenWasShown(welcomeSeen);
        // Created only after the store is installed, so it reads this scene's preferences and not
        // the user's.
        controller = std::make_unique<MainWindowController>();
        controller->customizeAppearance();
        // The same 960×620 frame as the navigation pictures; single shots may resize it further.
        controller->window()->resize(960, 620);
    }
    ~WindowScene()
    {
        // The controller is torn down before the store is detached, for the same reason as in the
        // navigation scene.
        controller.reset();
        RWUserDefaults::useStore(nullptr);
    }
    QImage render(qreal ratio) { return renderWidget(controller->window(), ratio); }
};

// One page item with four child items in linksDownloadingVideos; only their titles are set, and
// the one-video view shows the children.
std::shared_ptr<DownloadItem> sampleVideo()
{
    auto container = DownloadItem::create();
    container->pageTitle = QStringLiteral("Morning light over the harbour — a time-lapse in 4K");
    container->pageUrl = QStringLiteral("https://www.youtube.com/watch?v=abcdefghijk");
    for (const char* title : { "mp4 1080p", "mp4 720p", "webm 1440p", "m4a 128 kbit/s" }) {
        auto child = DownloadItem::create();
        child->resourceTitle = QString::fromLatin1(title);
        container->linksDownloadingVideos.append(child);
    }
    return container;
}

// Each render call builds a new scene inside the lambda, so shots share no state, and a shot
// rendered with both palettes and at ratio 2 starts from scratch every time. welcomeSeen and
// render are captured by value.
Shot windowShot(const QString& name, bool welcomeSeen, std::function<QImage(WindowScene&, qreal)> render)
{
    return { name, [welcomeSeen, render](qreal ratio) {
                WindowScene scene(welcomeSeen);
                return render(scene, ratio);
            } };
}

QList<Shot> windowShots()
{
    return {
        windowShot(QStringLiteral("window-welcome"), false,
            [](WindowScene& scene, qreal ratio) { return scene.render(ratio); }),
        windowShot(
            QStringLiteral("window-start"), true, [](WindowScene& scene, qreal ratio) { return scene.render(ratio); }),
        windowShot(QStringLiteral("window-start-loading"), true,
            [](WindowScene& scene, qreal ratio) {
                MainWindowController& window = *scene.controller;
                window.setAddressFieldText(QStringLiteral("https://example.org/videos/harbour"));
                // Page loading at 45%, all downloads at 62 in a 0–100 range, and the downloads
                // button at 0.62, i.e. the same 62/100 as a fraction.
                window.progressIndicatorOfLoadingDoHidden(false);
                window.setProgressViewOfLoadingPercent(45);
                window.progressAllDownloadsDoHidden(false);
                window.setProgressAllDownloads(0, 100, 62);
                window.setDownloadsButtonProgress(0.62);
                return scene.render(ratio);
            }),
        windowShot(QStringLiteral("window-onevideo"), true,
            [](WindowScene& scene, qreal ratio) {
                MainWindowController& window = *scene.controller;
                // The view is switched first, so the one-video view is current when the item is
                // handed to the window.
                window.changeCurrentView(ViewTypeOneVideo);
                window.setAddressFieldText(QStringLiteral("https://www.youtube.com/watch?v=abcdefghijk"));
                window.updateViewInterfaceWithItem(sampleVideo());
                return scene.render(ratio);
            }),
        windowShot(QStringLiteral("window-advanced"), true,
            [](WindowScene& scene, qreal ratio) {
                MainWindowController& window = *scene.controller;
                // The address is set before the switch, so the advanced view opens with an address
                // already in the field.
                window.setAddressFieldText(QStringLiteral("https://example.org/videos/harbour"));
                window.changeCurrentView(ViewTypeAdvanced);
                return scene.render(ratio);
            }),
        windowShot(QStringLiteral("window-popover-open"), true,
            [](WindowScene& scene, qreal ratio) {
                MainWindowController& window = *scene.controller;
                // This render shows the window before the popover opens; its image is used only to
                // tell whether rendering worked.
                const QImage base = scene.render(ratio);
                window.toolbar()->btnToggleDownloadsList->setChecked(true);
                DownloadsPopover* popover = window.downloadsPopover();
                QToolButton* button = window.toolbar()->btnToggleDownloadsList;
                // The button's bottom-right corner plus two pixels down, in window coordinates;
                // the popover's right edge is aligned to it.
                const QPoint anchor = button->mapTo(window.window(), QPoint(button->width(), button->height() + 2));
                const QImage shown = renderWidget(popover, ratio);
                // The window is rendered again after the button has been checked, so the button
                // appears checked. For an anchor at x 940 and a 360-wide popover, the popover
                // starts at x 580; it is clamped to 0 when the popover is wider than the anchor's
                // x.
                const QImage picture = compose(renderWidget(window.window(), ratio), shown,
                    QPoint(std::max(0, anchor.x() - popover->width()), anchor.y()));
                popover->hide();
                return base.isNull() ? QImage() : picture;
            }),
        // The smallest the window can be made, while a download runs: the whole toolbar still fits.
        windowShot(QStringLiteral("window-smallest"), true,
            [](WindowScene& scene, qreal ratio) {
                MainWindowController& window = *scene.controller;
                window.setAddressFieldText(QStringLiteral("https://example.org/videos/harbour"));
                window.progressAllDownloadsDoHidden(false);
                window.setProgressAllDownloads(0, 100, 40);
                // resize does not go below the window's minimum size, so a 1×1 request gives the
                // smallest size the window allows.
                window.window()->resize(1, 1);
                return scene.render(ratio);
            }),
        // Where Preferences open: centred over the main window, which is moved off the screen's corner first.
        windowShot(QStringLiteral("window-preferences-placed"), true,
            [](WindowScene& scene, qreal ratio) {
                QMainWindow* main = scene.controller->window();
                main->resize(760, 540);
                // The main window is moved off the origin before the preferences window is shown,
                // so the placement computed by showWindow can be seen relative to it.
                main->move(30, 24);
                const QImage base = renderWidget(main, ratio);
                PreferencesWindowController preferences(main);
                preferences.showWindow();
                const QImage shown = renderWidget(&preferences, ratio);
                // The preferences window's position relative to the main window, which is where it
                // is drawn on the main window's image.
                const QPoint at = preferences.pos() - main->pos();
                QImage picture = compose(base, shown, at);
                preferences.hide();
                // Off screen there is no window manager to frame it: a hairline stands in for its frame.
                QPainter painter(&picture);
                painter.setPen(main->palette().color(QPalette::Dark));
                // The rectangle is shrunk by one pixel on the right and bottom, so the one-pixel
                // pen stays on the preferences image instead of just outside it.
                painter.drawRect(QRect(at, preferences.size()).adjusted(0, 0, -1, -1));
                painter.end();
                // A null image when either render failed, so main counts the failure instead of
                // saving a half-drawn picture.
                return base.isNull() || shown.isNull() ? QImage() : picture;
            }),
    };
}

// Registered at static initialisation, like the other families.
const FamilyRegistration registration(QStringLiteral("window"), windowShots);

} // namespace

} // namespace rw::screens

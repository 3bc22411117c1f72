// Pictures of the navigation: the start view with bookmarks (a selected one, the subject of a context menu) and a
// held site button, the held back menu and the History menu.
#include "Screens.h"

#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "model/RWUserDefaults.h"
#include "platform/UserDefaults.h"
#include "window/MainToolbar.h"
#include "window/MainWindowController.h"
#include "window/StartViewController.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

namespace rw::screens {

namespace {

// The application with its window and menu bar, on preferences of its own.
struct AppScene
{
    // Declared first so it is constructed before the store that writes into it and destroyed after
    // the store, since members are destroyed in reverse order.
    QTemporaryDir folder;
    std::unique_ptr<UserDefaults> store;
    std::unique_ptr<AppDelegate> delegate;
    MainWindowController* window = nullptr;

    explicit AppScene(const QVariantList& bookmarks = {})
    {
        // The shared preferences are switched to a new file in the temporary folder before the
        // delegate exists, so anything the delegate and window read or write goes to that file.
        store = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("defaults.json")));
        RWUserDefaults::useStore(store.get());
        // With this flag set to true the window opens past the welcome screen; the window family's
        // welcome and start shots differ only in this flag.
        RWUserDefaults::setWelcomeScreenWasShown(true);
        delegate = std::make_unique<AppDelegate>();
        // The list is assigned before the window is provided, so the window built next can already
        // see the bookmarks.
        delegate->bookmarksList = bookmarks;
        delegate->provideMainWindowController();
        window = delegate->mainWindowController;
        // Every navigation picture gets the same 960×620 logical frame, which is 1920×1240 pixels
        // at ratio 2.
        window->window()->resize(960, 620);
    }
    ~AppScene()
    {
        // Reset explicitly so the delegate is torn down while the store is still installed;
        // without it, the store would be detached first and the delegate destroyed afterwards,
        // during member destruction.
        delegate.reset();
        RWUserDefaults::useStore(nullptr);
    }

    // Pages seen in the single-video view, oldest first; the last one is on screen.
    void visit(const QList<std::pair<QString, QString>>& pages)
    {
        // Switched first because each history entry below is recorded against the single-video
        // view.
        window->changeCurrentView(ViewTypeOneVideo);
        // Recorded in order, so with kPages the fourth page is current and the three before it are
        // the back history.
        for (const auto& [url, title] : pages)
            window->updatingHistoryWithUrl(url, title, ViewTypeOneVideo);
        // The list must not be empty, because its last address is shown in the address field.
        window->setAddressFieldText(pages.last().first);
    }

    // The window is rendered first and the menu is then rendered on its own, after adjustSize
    // gives it its natural size. The menu is hidden again before the two images are composed, with
    // the menu placed at `at` in the window's logical coordinates.
    QImage withMenu(QMenu* menu, const QPoint& at, qreal ratio)
    {
        const QImage base = renderWidget(window->window(), ratio);
        menu->adjustSize();
        const QImage shown = renderWidget(menu, ratio);
        menu->hide();
        return compose(base, shown, at);
    }
};

// A bookmark entry as a map with "title" and "url" keys, the shape the delegate's bookmarksList is
// given here.
QVariantMap bookmark(const char* title, const char* url)
{
    return { { QStringLiteral("title"), QString::fromUtf8(title) }, { QStringLiteral("url"), QString::fromUtf8(url) } };
}

// Four pages, oldest first; visit leaves the last one on screen.
const QList<std::pair<QString, QString>> kPages {
    { QStringLiteral("https://vimeo.com/76979871"), QStringLiteral("The New Vimeo Player (You Know, For Videos)") },
    { QStringLiteral("https://www.dailymotion.com/video/x8abc12"), QStringLiteral("Night train through the Alps") },
    { QStringLiteral("https://www.youtube.com/watch?v=abcdefghijk"),
        QStringLiteral("Morning light over the harbour — a time-lapse in 4K") },
    { QStringLiteral("https://www.youtube.com/watch?v=bcdefghijkl"), QStringLiteral("Bread & butter: a baking class") },
};

// The start view with its second bookmark selected, or outlined as the subject of its context menu.
QImage startViewWithSelection(qreal ratio, bool menuSubject)
{
    // Three bookmarks, so row 1 below selects the second one.
    AppScene scene({ bookmark("Morning light over the harbour — a time-lapse in 4K",
                         "https://www.youtube.com/watch?v=abcdefghijk"),
        bookmark("Night train through the Alps", "https://www.dailymotion.com/video/x8abc12"),
        bookmark("Field recordings: rain on a tin roof", "https://vimeo.com/1234567") });
    scene.window->changeCurrentView(ViewTypeStart);
    auto* start = qobject_cast<StartViewController*>(scene.window->currentView());
    // Any other current view gives a null image, which main reports as a failure.
    if (!start)
        return {};
    // This first render is discarded. It shows the window and lets its layout settle, so the table
    // has its rows before one is selected.
    renderWidget(scene.window->window(), ratio);
    start->tableOfBookmarks->selectRow(1);
    // The same selected row is drawn either plainly or as the subject of a context menu, depending
    // on this flag.
    start->tableOfBookmarks->isRightClick = menuSubject;
    return renderWidget(scene.window->window(), ratio);
}

QList<Shot> navigationShots()
{
    return {
        { QStringLiteral("window-start-bookmarks"),
            [](qreal ratio) {
                // Four bookmarks, one more than the selection pictures use.
                AppScene scene({ bookmark("Morning light over the harbour — a time-lapse in 4K",
                                     "https://www.youtube.com/watch?v=abcdefghijk"),
                    bookmark("Night train through the Alps", "https://www.dailymotion.com/video/x8abc12"),
                    bookmark("Field recordings: rain on a tin roof", "https://vimeo.com/1234567"),
                    bookmark("Bread & butter: a baking class", "https://www.youtube.com/watch?v=bcdefghijkl") });
                scene.window->changeCurrentView(ViewTypeStart);
                return renderWidget(scene.window->window(), ratio);
            } },
        { QStringLiteral("window-start-bookmark-selected"),
            [](qreal ratio) { return startViewWithSelection(ratio, false); } },
        { QStringLiteral("window-start-bookmark-menu-subject"),
            [](qreal ratio) { return startViewWithSelection(ratio, true); } },
        { QStringLiteral("window-start-site-button-pressed"),
            [](qreal ratio) {
                // No bookmarks are given here; only the start view's site button is wanted.
                AppScene scene;
                scene.window->changeCurrentView(ViewTypeStart);
                auto* start = qobject_cast<StartViewController*>(scene.window->currentView());
                if (!start)
                    return QImage();
                renderWidget(scene.window->window(), ratio);
                // setDown draws the button as held without emitting a click, so nothing navigates.
                start->btnSecondBookmark->setDown(true);
                return renderWidget(scene.window->window(), ratio);
            } },
        { QStringLiteral("window-back-menu-open"),
            [](qreal ratio) {
                AppScene scene;
                scene.visit(kPages);
                QToolButton* back = scene.window->toolbar()->btnBackward;
                // A point one pixel below the back button's bottom-left, in window coordinates:
                // for a button at (8, 6) that is 28 high, this is (8, 35).
                const QPoint at = back->mapTo(scene.window->window(), QPoint(0, back->height() + 1));
                return scene.withMenu(scene.window->toolbar()->menuBackwardList, at, ratio);
            } },
        { QStringLiteral("window-history-menu-open"),
            [](qreal ratio) {
                AppScene scene;
                scene.visit(kPages);
                MainMenu* menu = scene.delegate->mainMenu;
                // Called after visit, so the menu's state is updated from the four recorded pages
                // before it is drawn.
                menu->validateMenuItems();
                QMenuBar* bar = menu->menuBar();
                // The History title's rectangle in menu-bar coordinates; the menu is placed one
                // pixel below its bottom-left corner, mapped into the window.
                const QRect title = bar->actionGeometry(menu->historyMenu()->menuAction());
                const QPoint at = bar->mapTo(scene.window->window(), title.bottomLeft() + QPoint(0, 1));
                return scene.withMenu(menu->historyMenu(), at, ratio);
            } },
    };
}

// Built during static initialisation, before main runs, which adds this family to the registry.
const FamilyRegistration registration(QStringLiteral("navigation"), navigationShots);

} // namespace

} // namespace rw::screens

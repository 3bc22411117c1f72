#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <memory>

class QWidget;
class QMenu;
class QToolButton;
class QStackedWidget;

namespace rw {

class DownloadItem;
class DownloadRootItem;
class ModelNode;
class DailymotionExtractor;
class VimeoExtractor;
class YoutubeExtractor;

// The content views the window switches between.
enum ViewType : int {
    ViewTypeStart = 0,
    ViewTypeOneVideo = 1,
    ViewTypeAdvanced = 2,
    ViewTypeWelcome = 3,
};

// How an extraction was started: its result opens the one-video view (simple) or reloads the advanced list.
enum ExtractionMode : int {
    ExtractionModeSimple = 1,
    ExtractionModeAdvanced = 2,
};

// What the link search and the engine need from the window and its views. The window implements it; tests
// give a fake. Everything is called on the main thread.
class MainWindowViews
{
public:
    virtual ~MainWindowViews() = default;
    // Opens an address in the web view of the advanced mode.
    virtual void loadingReqestedUrl(const QString& address) = 0;
    // Shows the one-video view for a video-links container.
    virtual void goToViewForLoadingSpecificVideo(const std::shared_ptr<DownloadItem>& container) = 0;
    // The view on screen, as a ViewType.
    virtual int decideTypeCurrentView() const = 0;
    // The advanced view rebuilds its filtered list of a page and refreshes one row.
    virtual void defineArrayOfFilteredResourcesWithRoot(const std::shared_ptr<DownloadRootItem>& page) = 0;
    virtual void refreshTableForDownloadItem(const std::shared_ptr<ModelNode>& node) = 0;
};

// The engine operations the link search starts; the download engine implements them (tests give a fake).
class DownloadEngineControl
{
public:
    virtual ~DownloadEngineControl() = default;
    virtual void suspendDownloadForItem(const std::shared_ptr<DownloadItem>& item) = 0;
    virtual void resumeDownloadForItem(const std::shared_ptr<DownloadItem>& item) = 0;
    virtual void launchingDownloadOfResource(const std::shared_ptr<DownloadItem>& item) = 0;
};

// The one main window controller. Its state is declared here once; its methods live with their roles:
// link search and subtitles in src/extraction, the download engine in src/engine, the window itself in
// src/app. Nothing here needs widgets: widget members are forward-declared pointers owned by the window,
// so the engine and the link search run headless in tests.
// It is a QObject (a context for queued calls) without its own meta-object, so the core library can use it
// without the window library's generated code.
class MainWindowController : public QObject
{
public:
    explicit MainWindowController(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~MainWindowController() override = default;

    // ---------------------------------------------------------------- window state
    MainWindowViews* views = nullptr;        // the window and its content views; null in headless runs
    DownloadEngineControl* engine = nullptr; // the download engine; null until it is attached
    QString prevEnteredUrl;
    QString lastEnteredUrl;
    bool isAppBookmark = false;
    bool isUserBookmark = false;
    bool isBrowserBookmark = false;
    quint64 httpStatusCode = 0;
    bool alertNotConnectedAlreadyShown = false;
    QVariantList currentHistoryList; // HistoryEntry maps
    bool clearForwardList = false;
    qint64 totalBytesOfCurrentDownload = 0;
    qint64 receivedBytesOfCurrentDownload = 0;
    // The filled share (0..100) of the page-loading bar; the link search continues it.
    double loadingProgressPercent = 0.0;

    // Widgets, owned by the window (null in headless runs).
    QWidget* window = nullptr;
    QStackedWidget* stackView = nullptr;
    QToolButton* btnToggleDownloadsList = nullptr;

    // ---------------------------------------------------------------- extractors (link search)
    std::shared_ptr<VimeoExtractor> vimeoExtractor;
    std::shared_ptr<DailymotionExtractor> dailymotionExtractor;
    std::shared_ptr<YoutubeExtractor> youtubeExtractor;

    // ---------------------------------------------------------------- link search (src/extraction)
    // (declared by the link-search role)

    // ---------------------------------------------------------------- subtitles (src/extraction)
    // (declared by the subtitles role)

    // ---------------------------------------------------------------- download engine (src/engine)
    // (declared by the engine roles)

    // ---------------------------------------------------------------- window (src/app)
    // (declared by the window role)
};

} // namespace rw

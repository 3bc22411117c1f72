#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <memory>
#include <optional>

#include "engine/SavingDelegate.h"
#include "extraction/YoutubeExtractor.h"
#include "platform/Error.h"
#include "platform/UrlConnection.h"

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

// ExtractionMode (how an extraction was started: simple opens the one-video view, advanced reloads the
// advanced list) is the first-site extractor's, declared in extraction/YoutubeExtractor.h.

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

// What the engine shows in the window: the overall download bar and the downloads button's progress icon.
// The window implements it (null in headless runs). Main thread.
class DownloadProgressDisplay
{
public:
    virtual ~DownloadProgressDisplay() = default;
    virtual void progressAllDownloadsDoHidden(bool hidden) = 0;
    virtual void setProgressAllDownloads(double minimum, double maximum, double value) = 0;
    virtual void setDownloadsButtonProgress(double fraction) = 0; // 0..1, or < 0 for the plain icon
    virtual void progressViewOfLoadingDoHidden(bool hidden) = 0;
    virtual void setProgressViewOfLoadingPercent(double percent) = 0; // 0..100
};

// The streams of a download, each with its own connection property, saving queue and counters.
enum class StreamRole {
    Video,        // connectForDownload: a whole video file (or a DASH video stream)
    Sound,        // connectForDownloadSound: the whole sound file of a DASH video
    Audio,        // connectForDownloadAudio: a whole audio file
    Segment,      // connectForDownloadSegment: a segment of a video or audio-only stream
    SoundSegment, // connectForDownloadSoundSegment: a sound segment of a DASH video
};

// The one main window controller. Its state is declared here once; its methods live with their roles:
// link search and subtitles in src/extraction, the download engine in src/engine, the window itself in
// src/app. Nothing here needs widgets: widget members are forward-declared pointers owned by the window,
// so the engine and the link search run headless in tests.
// It is a QObject (a context for queued calls) without its own meta-object, so the core library can use it
// without the window library's generated code.
class MainWindowController : public QObject, public SavingDelegate, public DownloadEngineControl
{
public:
    explicit MainWindowController(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~MainWindowController() override = default;

    // ---------------------------------------------------------------- window state
    MainWindowViews* views = nullptr;        // the window and its content views; null in headless runs
    DownloadEngineControl* engine = this;    // the download engine (tests of the link search give a fake)
    DownloadProgressDisplay* progressDisplay = nullptr; // null in headless runs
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
    // Second- and third-site searches: a failed extraction or one without links opens the page instead.
    void searchLinksForDownloadingFromVimeo(const QString& page, int mode);
    void searchLinksForDownloadingFromDailymotion(const QString& page, int mode);
    // First-site search; embeddingPage is the page holding the player, "" when the address was entered.
    void searchLinksForDownloadingFromYoutube(const QString& address, int mode);
    void searchLinksForDownloadingFromYoutube(const QString& address, int mode, const QString& embeddingPage);
    // The first-site report handler, for each report of a search started for page.
    void handleYoutubeLinksProgress(const std::shared_ptr<DownloadRootItem>& page, int mode,
        const std::optional<VideoLinksProgress>& progress, const std::optional<Error>& error);

    std::shared_ptr<DownloadItem> createVideoDownloadItem(
        const QString& page, const std::optional<VideoGeneralInfo>& info);
    void addedDownloadsLinks(const QList<MediaLink>& links, const std::shared_ptr<DownloadItem>& container);
    void showAlertAboutSkippedLinks(qint64 skipped, qint64 processed);
    // The network alert, once per page.
    void showAlertAboutLostNetworkForPage(const std::shared_ptr<DownloadRootItem>& page);

    // Refreshes expired links of listed downloads (indexes into the downloads list), then starts or resumes them.
    void startUpdatingSetOfYoutubeLinks(const QList<qsizetype>& indexes);
    void startUpdatingYoutubeLink(const std::shared_ptr<DownloadItem>& item);
    // Link refreshes run on their own extractor, so a new search (which abandons youtubeExtractor) never
    // swallows the answer of a refresh and leaves its download waiting.
    std::shared_ptr<YoutubeExtractor> youtubeLinkUpdater;

    // ---------------------------------------------------------------- subtitles (src/extraction)
    // Requests the container's subtitle track list; the answer fills its subtitleTracks.
    void requestOfDownloaditemSubtitleTrack(const std::shared_ptr<DownloadItem>& container);
    // Records the tracks of the list received in the container's dataSubTrack. Malformed XML records nothing.
    void parseSubtitleTrackList(const std::shared_ptr<DownloadItem>& container);

    // ---------------------------------------------------------------- download engine (src/engine)
    static constexpr quint64 MaxActiveDownloads = 5;

    // Queue (DownloadQueue.cpp)
    void downloadingOneResource(const std::shared_ptr<DownloadItem>& item);
    void downloadingMultipleResources(
        const QList<std::shared_ptr<DownloadItem>>& items, const std::shared_ptr<DownloadRootItem>& root, int filter);
    void startDownloadOfItem(const std::shared_ptr<DownloadItem>& item);
    void restartDownloadOfItem(const std::shared_ptr<DownloadItem>& item); // "RelaunchingItemDownloads"
    void startDownloadOfNextItem();
    void launchingDownloadOfNextResource();
    void resourceDataWasSaved(const std::shared_ptr<DownloadItem>& item) override;

    // Launch and package folder (DownloadLaunch.cpp)
    void launchingDownloadOfResource(const std::shared_ptr<DownloadItem>& item) override;
    void requestOfSoundForDownloadItem(const std::shared_ptr<DownloadItem>& item, bool segments);

    // Connections (DownloadConnections.cpp). A connection is bound to its item and stream when it is opened;
    // a callback whose connection is no longer the item's connection of that stream is ignored.
    std::shared_ptr<UrlConnection> openDownloadConnection(
        const std::shared_ptr<DownloadItem>& item, StreamRole role, const UrlRequest& request);
    void connectionDidReceiveResponse(const std::shared_ptr<DownloadItem>& item, StreamRole role,
        const UrlConnection* connection, const UrlResponse& response);
    void connectionDidReceiveData(const std::shared_ptr<DownloadItem>& item, StreamRole role,
        const UrlConnection* connection, const QByteArray& data);
    void connectionDidFinishLoading(
        const std::shared_ptr<DownloadItem>& item, StreamRole role, const UrlConnection* connection);
    void connectionDidFailWithError(const std::shared_ptr<DownloadItem>& item, StreamRole role,
        const UrlConnection* connection, const Error& error);
    void restartDownloadForItem(const std::shared_ptr<DownloadItem>& item, StreamRole role, const Error& error);
    void showAlertIfConnectionFailed(const Error& error, const std::shared_ptr<DownloadItem>& item);

    // Segment chains and size probes (SegmentChains.cpp)
    void startDownloadOfNextSegmentForItem(const std::shared_ptr<DownloadItem>& item) override;
    void startDownloadOfNextSoundSegmentForItem(const std::shared_ptr<DownloadItem>& item) override;
    void summarySizeOfSegmentsForItem(const std::shared_ptr<DownloadItem>& item);
    void sizeOfSound(const std::shared_ptr<DownloadItem>& soundItem, const std::shared_ptr<DownloadItem>& videoItem);

    // Suspend and resume (SuspendResume.cpp)
    void suspendDownloadForItem(const std::shared_ptr<DownloadItem>& item) override;
    void resumeDownloadForItem(const std::shared_ptr<DownloadItem>& item) override;
    void resumeConvertingForItem(const std::shared_ptr<DownloadItem>& item);
    // Segments role: records whose suspension is still draining their saving queues, each with whether a
    // resume was asked for meanwhile (it runs once the suspension is done). A chain step opens no transfer
    // for them.
    QHash<const DownloadItem*, bool> suspensionsInProgress;
    // Segments role: the running size calculation of each record; a newer one supersedes it.
    QHash<const DownloadItem*, quint64> sizeProbeGenerations;

    // Completion, free space, saving failures and progress (DownloadCompletion.cpp)
    bool haveFreeSpaceForItems(const QList<std::shared_ptr<DownloadItem>>& items, const QString& path);
    qint64 spaceRequiredForAllDownloadsIncludingItems(const QList<std::shared_ptr<DownloadItem>>& items);
    qint64 determineFreeSpaceOnDeviceByPath(const QString& path, std::optional<Error>* error = nullptr);
    void deviceNotConfiguredOnSaving(const std::shared_ptr<DownloadItem>& item) override;
    void notEnoughFreeSpaceOnSaving(const QList<std::shared_ptr<DownloadItem>>& items) override;
    void fileProbablyWasDeletedOnSaving(const std::shared_ptr<DownloadItem>& item) override;
    QString newPathToSavedFileForDownloadItem(const std::shared_ptr<DownloadItem>& item);
    void movingOutOfPackageOfDownloadItem(const std::shared_ptr<DownloadItem>& item);
    void incrementOfProgressInFinderForItem(const std::shared_ptr<DownloadItem>& item) override;
    void removeOfProgressInFinderForItem(const std::shared_ptr<DownloadItem>& item) override;
    void incrementOfProgressAllDownloads() override;
    void incrementOfProgressViewOfLoading(qint64 received, qint64 expected); // "ChangingProgressViewOfLoading"
    int showInFinderDownloadItem(const std::shared_ptr<ModelNode>& node);

    // Converter runs (ConverterRuns.cpp)
    void conversionOfVideoForItem(const std::shared_ptr<DownloadItem>& item) override;
    void conversionOfVideoForItem(
        const std::shared_ptr<DownloadItem>& item, const QString& videoFile, const QString& soundFile);
    int ffmpegProcessWithArgs(const QStringList& arguments, const std::shared_ptr<DownloadItem>& item, int level);
    void conversionOfAudioForItem(const std::shared_ptr<DownloadItem>& item) override;
    void conversionOfAudioForItem(const std::shared_ptr<DownloadItem>& item, const QString& audioFile);
    void addID3TagsForItem(const std::shared_ptr<DownloadItem>& item);
    bool saveCoverImageForItem(const std::shared_ptr<DownloadItem>& item);
    static double bitrateDependingOnResolution(quint64 height);
    static double getDuration(const QString& text);
    static double getConvertionTime(const QString& text);
    void startingConvertingResource(const std::shared_ptr<DownloadItem>& item);
    void endingSavingOrConvertingResource(const std::shared_ptr<DownloadItem>& item) override;

    // ---------------------------------------------------------------- window (src/app)
    // (declared by the window role)
};

} // namespace rw

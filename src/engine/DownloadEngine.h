#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

#include "engine/OverallProgress.h"
#include "engine/SavingDelegate.h"
#include "extraction/LinkSearchPorts.h"
#include "platform/Error.h"
#include "platform/UrlConnection.h"

namespace rw {

class DownloadItem;
class DownloadRootItem;
class ModelNode;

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
    Video, // connectForDownload: a whole video file (or a DASH video stream)
    Sound, // connectForDownloadSound: the whole sound file of a DASH video
    Audio, // connectForDownloadAudio: a whole audio file
    Segment, // connectForDownloadSegment: a segment of a video or audio-only stream
    SoundSegment, // connectForDownloadSoundSegment: a sound segment of a DASH video
};

// The download engine: the queue with its five slots, launching records into their package folders, the
// connections and their restarts, segment chains and size probes, the follow-ups of the saving operations,
// suspend and resume, completion and free space, progress and the converter runs.
// It lives below the window: it reaches the window only through ResourceTableViews and
// DownloadProgressDisplay, the application delegate through ApplicationServices, questions through Alerts,
// and the link search (fresh addresses for expired first-site links) through ExpiredLinkRefresher. Every
// pointer to those may be null in a headless run. Main thread, except where a method says otherwise.
// It is a QObject (a context for queued calls) without its own meta-object, so the core library needs no
// generated code for it.
class DownloadEngine : public QObject, public SavingDelegate, public DownloadEngineControl
{
public:
    explicit DownloadEngine(QObject* parent = nullptr);
    ~DownloadEngine() override;

    ResourceTableViews* views = nullptr; // the advanced view's table; null in headless runs
    DownloadProgressDisplay* progressDisplay = nullptr; // null in headless runs
    ExpiredLinkRefresher* linkRefresher = nullptr; // the link search; null: expired links are not refreshed

    quint64 httpStatusCode = 0;
    bool alertNotConnectedAlreadyShown = false;
    qint64 totalBytesOfCurrentDownload = 0;
    qint64 receivedBytesOfCurrentDownload = 0;
    // The filled share (0..100) of the page-loading bar.
    double loadingProgressPercent = 0.0;

    static constexpr quint64 MaxActiveDownloads = 5;

    // Queue (DownloadQueue.cpp)
    void downloadingOneResource(const std::shared_ptr<DownloadItem>& item);
    // downloadingOneResource for a record without a page (read back from the stored list).
    void downloadingRestoredResource(const std::shared_ptr<DownloadItem>& item);
    // Starts a record asked for into folder, which it keeps while it waits for a slot.
    void startInFolder(const std::shared_ptr<DownloadItem>& item, const QString& folder);
    // The folder chosen for the record is not there and cannot be made again (a disk taken away): the record waits
    // suspended and the user is asked whether it goes to its page's folder in the downloads folder instead.
    void chosenFolderIsGone(const std::shared_ptr<DownloadItem>& item, const QString& folder);
    QSet<const DownloadItem*> chosenFolderQuestionsOpen;
    void downloadingMultipleResources(
        const QList<std::shared_ptr<DownloadItem>>& items, const std::shared_ptr<DownloadRootItem>& root, int filter);
    void startDownloadOfItem(const std::shared_ptr<DownloadItem>& item);
    void restartDownloadOfItem(const std::shared_ptr<DownloadItem>& item); // "RelaunchingItemDownloads"
    void startDownloadOfNextItem() override;
    void launchingDownloadOfNextResource();
    // Starts a record waiting in state 2 or 7: a conversion to run again, a refresh of its expired address
    // (the refresh runs the scan again when it answers), a resume or a launch.
    enum class QueuedStart { Started, Converting, Refreshing };
    QueuedStart startQueuedRecord(const std::shared_ptr<DownloadItem>& item);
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
    // The size of a segment list; for the sound of a DASH video, videoOfSound receives it as its sound size.
    void summarySizeOfSegmentsForItem(
        const std::shared_ptr<DownloadItem>& item, const std::shared_ptr<DownloadItem>& videoOfSound = nullptr);
    void sizeOfSound(const std::shared_ptr<DownloadItem>& soundItem, const std::shared_ptr<DownloadItem>& videoItem);

    // Suspend and resume (SuspendResume.cpp)
    void suspendDownloadForItem(const std::shared_ptr<DownloadItem>& item) override;
    void resumeDownloadForItem(const std::shared_ptr<DownloadItem>& item) override;
    void resumeConvertingForItem(const std::shared_ptr<DownloadItem>& item);
    // The streams a conversion would read are gone: the record stops with the failure shown and frees its slot.
    void conversionInputIsGone(const std::shared_ptr<DownloadItem>& item);
    // Suspends a download that failed (an error answer, a refused connection); once its writers drained, a
    // package that received no byte is removed.
    void suspendDownloadAfterFailure(const std::shared_ptr<DownloadItem>& item);
    QSet<const DownloadItem*> packagesToDropIfEmpty;
    // Records asked whether to download again because their package is gone; while the question is open,
    // the queue reaching them again asks nothing more.
    QSet<const DownloadItem*> downloadAgainQuestionsOpen;
    // What the stream files of the record's package hold, as its resume offsets: the bytes on disk, never a
    // count that a crash left behind. Records that have no package they may resume into are left as they are.
    static void countBytesOnDisk(DownloadItem& item);
    // Whether one of the record's connections still transfers: such a record is started or resumed by no path.
    static bool hasRunningTransfer(const DownloadItem& item);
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
    // One modal alert for saving failures at a time; shown after the failed downloads were suspended.
    void showSavingFailureAlert(const QString& messageKey, const QString& infoKey);
    bool savingFailureAlertOpen = false;
    QString newPathToSavedFileForDownloadItem(const std::shared_ptr<DownloadItem>& item);
    void movingOutOfPackageOfDownloadItem(const std::shared_ptr<DownloadItem>& item);
    void incrementOfProgressInFinderForItem(const std::shared_ptr<DownloadItem>& item) override;
    void removeOfProgressInFinderForItem(const std::shared_ptr<DownloadItem>& item) override;
    // The overall progress may have changed: the toolbar is brought up to date on the next turn of the event
    // loop when it was not in the last kProgressRefreshMs, else at the end of that time (calls in between are
    // coalesced). Any thread; cheap, as it is called for every saved buffer.
    void incrementOfProgressAllDownloads() override;
    // Brings the toolbar's progress up to date now, from the running sums.
    void refreshProgressAllDownloads();
    static constexpr int kProgressRefreshMs = 100;
    void incrementOfProgressViewOfLoading(qint64 received, qint64 expected); // "ChangingProgressViewOfLoading"
    int showInFinderDownloadItem(const std::shared_ptr<ModelNode>& node);

    // Converter runs (ConverterRuns.cpp)
    void conversionOfVideoForItem(const std::shared_ptr<DownloadItem>& item) override;
    void conversionOfVideoForItem(
        const std::shared_ptr<DownloadItem>& item, const QString& videoFile, const QString& soundFile);
    // failure, when given, receives what explains a failed run (the converter's last diagnostic line).
    int ffmpegProcessWithArgs(
        const QStringList& arguments, const std::shared_ptr<DownloadItem>& item, int level, QString* failure = nullptr);
    void conversionOfAudioForItem(const std::shared_ptr<DownloadItem>& item) override;
    void conversionOfAudioForItem(const std::shared_ptr<DownloadItem>& item, const QString& audioFile);
    void addID3TagsForItem(const std::shared_ptr<DownloadItem>& item);
    bool saveCoverImageForItem(const std::shared_ptr<DownloadItem>& item);
    static double bitrateDependingOnResolution(quint64 height);
    static double getDuration(const QString& text);
    static double getConvertionTime(const QString& text);
    void startingConvertingResource(const std::shared_ptr<DownloadItem>& item);
    void endingSavingOrConvertingResource(const std::shared_ptr<DownloadItem>& item) override;

    // Quit: stops every converter child at once (also one whose registration with the delegate is still on
    // its way to the main thread) and lets no new one start; allowConverterChildren lifts that. Any thread.
    static void stopAllConverterChildren();
    static void allowConverterChildren();

    // Records whose conversion was interrupted and that run it again when their turn comes.
    std::vector<std::weak_ptr<DownloadItem>> waitingForReconversion;

private:
    // Record notices move the running sums of the overall progress; a notice without a record, or a change
    // of the list, has them counted again at the next refresh.
    OverallProgress m_overallProgress;
    bool m_overallProgressNeedsRecount = true;
    bool m_sessionShown = false;
    QTimer m_progressRefreshTimer;
    QElapsedTimer m_sinceProgressRefresh;
    // When each record's package marker was last written, and in which state.
    struct MarkerWrite
    {
        QElapsedTimer clock;
        int state = -1;
    };
    QHash<const DownloadItem*, MarkerWrite> m_folderMarkerWrites;
    static constexpr qint64 kFolderMarkerIntervalMs = 250;
};

} // namespace rw

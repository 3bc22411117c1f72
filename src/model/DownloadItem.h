#pragma once

#include "model/DownloadItemState.h"
#include "model/FormatMenuEntry.h"
#include "model/ModelNode.h"
#include "model/TransferRate.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <limits>
#include <memory>

class QXmlStreamReader;

namespace rw {

class DownloadRootItem;
class DownloadsList;
class OperationQueue;
class UrlConnection;

// Byte counts of records are added up over whole lists, and a stored list is outside text: sums saturate
// at the largest count instead of overflowing, and a negative count (-1: not known) adds nothing.
inline qint64 addByteCount(qint64 sum, qint64 count)
{
    qint64 result = 0;
    if (count <= 0)
        return sum;
    return __builtin_add_overflow(sum, count, &result) ? std::numeric_limits<qint64>::max() : result;
}

// One downloadable resource, or a video-links container whose children are the offered formats of one
// video. String, list and map fields belong to the main thread; counters and flags that saving operations
// change from their own threads are atomic.
class DownloadItem : public ModelNode
{
public:
    static inline const QString kVideoLinksType = QStringLiteral("videoLinksForDownloads");

    DownloadItem() = default;
    static std::shared_ptr<DownloadItem> create() { return std::make_shared<DownloadItem>(); }
    std::shared_ptr<DownloadItem> sharedFromThis()
    {
        return std::static_pointer_cast<DownloadItem>(shared_from_this());
    }

    // --- tree ---
    std::weak_ptr<ModelNode> parent; // a container (DownloadItem) or a page (DownloadRootItem); empty when restored
    std::shared_ptr<DownloadItem> parentItem() const;
    std::shared_ptr<DownloadRootItem> parentRoot() const;

    // --- description ---
    QString pageUrl;
    QString pageTitle;
    QString resourceUrl;
    QString resourceType;
    QString resourceTitle;
    QString suggestedName;
    QString mimeType;
    QString filter;
    QString videoID;
    QString previewUrl;
    std::atomic<quint64> resolution { 0 };
    std::atomic<quint64> duration { 0 };
    std::atomic<quint64> fps { 0 };
    std::atomic<quint64> itag { 0 };
    std::atomic<quint64> audioBitrate { 0 };
    std::atomic<quint64> selectedFormatIndex { 0 };
    std::atomic<quint64> selectedFormatIndexForVideo { 0 };
    std::atomic<quint64> selectedFormatIndexForAudio { 0 };
    QList<std::shared_ptr<DownloadItem>> linksDownloadingVideos;
    std::atomic<bool> isPlaylistPart { false };

    // --- transfers ---
    std::shared_ptr<UrlConnection> connectForDownload;
    std::shared_ptr<UrlConnection> connectForDownloadSound;
    std::shared_ptr<UrlConnection> connectForDownloadAudio;
    std::shared_ptr<UrlConnection> connectForDownloadSegment;
    std::shared_ptr<UrlConnection> connectForDownloadSoundSegment;
    std::shared_ptr<UrlConnection> connectGetInfoSubTrack;

    // --- byte accounting ---
    std::atomic<qint64> totalExpectedBytes { 0 };
    std::atomic<qint64> expectedBytes { 0 };
    std::atomic<qint64> receivedBytes { 0 };
    std::atomic<qint64> partReceivedBytes { 0 };
    std::atomic<qint64> savedSize { 0 };
    std::atomic<qint64> totalExpectedBytesOfSound { 0 };
    std::atomic<qint64> expectedBytesOfSound { 0 };
    std::atomic<qint64> partReceivedBytesOfSound { 0 };
    std::atomic<qint64> receivedBytesOfSound { 0 };
    std::atomic<double> multiplier { 0.0 };
    // Flow control: bytes handed to a saving queue and not yet written, dropped or discarded. While a stream
    // holds too many, its connection stops reading (SavingBackpressure). Video, audio and their segments
    // share the first; the sound of a DASH video, which downloads beside its video, has its own. Cleared with
    // the saving guards.
    std::atomic<qint64> unsavedBytes { 0 };
    std::atomic<qint64> unsavedBytesOfSound { 0 };

    // --- state ---
    std::atomic<int> currentState { DownloadItemStateNotStarted };
    std::atomic<bool> currentDownloadSession { false };
    std::atomic<bool> deviceWasDeleted { false };
    std::atomic<bool> fileWasDeleted { false };
    std::atomic<bool> videoWasSaved { false };
    std::atomic<bool> soundWasSaved { false };
    // Saving guards: each finished stream runs its follow-up once, one merge starts per DASH download, and
    // after a failed write nothing more is appended, so a file never gets a gap. Cleared by a reset and by
    // resetSavingGuards() when a stream starts anew (a relaunch; savingFailed also on resume).
    std::atomic<bool> videoSavingCompleted { false };
    std::atomic<bool> soundSavingCompleted { false };
    std::atomic<bool> audioSavingCompleted { false };
    std::atomic<bool> mergeWasClaimed { false };
    std::atomic<bool> savingFailed { false };
    std::atomic<bool> updatingLink { false };
    std::atomic<bool> isDirectDownload { false };
    // The HTTP error (400 or above) the capture got when it asked about the resource: nothing to download.
    std::atomic<int> unavailableStatus { 0 };
    std::atomic<qint64> countForbiddenRestart { 0 };
    std::atomic<double> percentOfConvert { 0.0 };
    // The last conversion run failed by itself (it was not stopped): the record says so until a run starts
    // again. Main thread.
    std::atomic<bool> conversionFailed { false };
    std::atomic<qint64> taskIdentifier { 0 };
    QDateTime startDownload;
    // The speed of the current run, for the time left shown in its row; main thread.
    mutable TransferRate transferRate;

    // --- files ---
    // The package folder and the token in its marker (DownloadPackage): read here, changed only through setPackage()
    // and forgetPackage(), so that the list's index of package claims (PackageClaims) always knows them. The token
    // is empty while the record made no package, and for a path that was only predicted or comes from a list
    // stored before packages were marked.
    const QString& pathToPackageOfDownload = m_pathToPackageOfDownload;
    const QString& packageToken = m_packageToken;
    void setPackage(const QString& path, const QString& token = {});
    // The folder chosen for the record at its click (the page's folder in the folder the user chose, or in the
    // downloads folder): it keeps it while it waits for a slot, whatever is chosen for a later download of its page,
    // and through a relaunch and a download again. For a record of an older list that stored none, the folder its
    // own package lay in, kept when a reset removes the package.
    QString chosenFolder;
    QString pathToSavedFile;
    QString pathToFileDashVideo;
    QString pathToFileDashSound;
    QString pathToFileDashAudio;
    QString pathToSavedAudioFile;
    QString pathToAudioFileWithCover;
    QString pathToCoverImage;
    QString pathTemporaryFolder;
    QString urlSoundItem;
    // What the first answer said the file is (a strong ETag, else Last-Modified): a resume sends it as
    // If-Range, so a file that changed on the server is fetched whole instead of appended to the old one.
    QString resourceValidator;
    QString soundValidator; // the same for the sound stream of a DASH video

    // --- buffers of received bytes not yet handed to a saving operation (main thread) ---
    QByteArray savedUpData;
    QByteArray savedUpDataOfSound;
    QByteArray savedUpDataOfAudio;

    // --- saving queues ---
    std::shared_ptr<OperationQueue> queueOfSavingResource;
    std::shared_ptr<OperationQueue> queueOfSavingSound;
    std::shared_ptr<OperationQueue> queueOfSavingAudio;
    std::shared_ptr<OperationQueue> queueOfSavingVideoSegments;
    std::shared_ptr<OperationQueue> queueOfSavingSoundSegments;
    std::shared_ptr<OperationQueue> queueOfSavingAudioSegments;

    // --- segments ---
    QStringList urlOfSegments;
    QStringList urlOfSoundSegments;
    QString pathToCurrentSegment;
    QString pathToCurrentSegmentSound;
    QString pathToCurrentSegmentAudio;
    std::atomic<quint64> numOfSegment { 0 };
    std::atomic<quint64> numOfSoundSegment { 0 };
    std::atomic<bool> loadSegments { false };
    std::atomic<qint64> countSegRestart { 0 };
    std::atomic<qint64> countSegOfSoundRestart { 0 };

    // --- captured Flash and RTMP resources ---
    QList<std::shared_ptr<DownloadItem>> swfComponents;
    QVariantMap rtmpInfo;
    std::atomic<bool> needResumeDownload { false };
    std::atomic<quint32> currentTimestamp { 0 };

    // --- subtitles ---
    std::shared_ptr<QXmlStreamReader> xmlParser;
    QByteArray dataSubTrack;
    bool captureTrackInfo = false;
    QVariantMap subtitleTracks; // language code -> track address
    QVariantMap automaticCaptions; // language code -> track address

    // --- classification ---
    // Forgets the byte counts and segment numbers of a transfer that is over or never began (states 0 and 9):
    // what a view shows of them must not be an old download's.
    void resetTransferCounters();
    bool isVideoLinks() const;
    bool isYoutubeLink() const;
    bool youtubeVideo3D() const;
    bool youtubeDashVideo() const;
    bool youtubeDashSound() const;
    bool youtubeSegmentedDashVideo() const;
    bool youtubeDirectLinkVideo() const;
    bool youtubeLinkExpiryDate() const; // true when the direct link has expired
    bool youtubeLinkExpiryDate(const QDateTime& now) const;

    // --- byte accounting ---
    qint64 wholeExpectedBytesForItem() const;
    qint64 receivedByteForItemCurrently() const;

    // --- relations and titles ---
    std::shared_ptr<DownloadRootItem> getRootItem() const;
    QString getPageUrl() const;
    QString getPageTitle() const;
    QString getResourceTitle() const;
    void putResourceTitle(const QString& name, const QString& extension = {});
    // The folder chosen for the record; without one, the page's folder; for a restored record of an older list (it
    // has no page) the folder its package lay in, else the downloads folder of the preferences, so that a restart
    // from nothing still has somewhere to go.
    QString getPathToFolderOfDownloads() const;
    // The folders a package path that no package stands behind yet (a queued record's predicted one) is kept in:
    // the downloads folder of the preferences and the folder chosen for the record.
    QStringList downloadsFoldersForPackage() const;
    bool packageLiesInDownloadsFolder() const;
    // The one rule for deleting, writing into and resuming into a package (reset, completion, Clear, Forget,
    // resume, restore): a real ".rw" folder, no symbolic link, that this record made (its marker holds the
    // record's token) and that no other listed record able to own a package names (PackageClaims). Wherever the
    // user chose to save, such a package is the record's own; nothing else ever is. An unmarked package of a list
    // stored before packages were marked becomes the record's own only by adoption when the list is read.
    bool ownsPackage() const;
    // The package is gone (removed, or left to the user): its path names nothing of the record's any more.
    void forgetPackage();
    QString getPathToSavedFileForItem() const;
    std::shared_ptr<DownloadItem> getComponentOfSwfResourceByUrl(const QString& url) const;
    std::shared_ptr<DownloadItem> getSoundItem() const;

    // --- lifecycle ---
    void restoreInactiveState();
    void restoreInactiveStateWithCounterReset(bool resetForbiddenRestarts);
    void resetSavingGuards();
    void cancelingAnyConnections();
    void stoppingSavingOperation();
    void calculateMultiplier();
    std::shared_ptr<DownloadItem> copy() const;

    // --- format menus ---
    QList<FormatMenuEntry> menuItemsForFormatsAndResolutions(int filter);
    std::shared_ptr<DownloadItem> getActualSelectedItem(int filter);
    static QString decideSuffixByResolution(quint64 height);

    // --- persistence ---
    QVariantMap dictionaryRepresentation();
    void initWithDictionaryRepresentation(const QVariantMap& record);
    static std::shared_ptr<DownloadItem> itemFromDictionaryRepresentation(const QVariantMap& record);

private:
    friend class DownloadsList;
    friend class PackageClaims;
    QString m_pathToPackageOfDownload;
    QString m_packageToken;
    DownloadsList* m_list = nullptr; // the list the record is in, told when its package changes
};

using DownloadItemPtr = std::shared_ptr<DownloadItem>;

} // namespace rw

// Records travel in item-model roles and queued signals.
Q_DECLARE_METATYPE(std::shared_ptr<rw::DownloadItem>)

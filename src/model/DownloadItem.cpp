/*
 * Implements the download record's classification by mime type, itag and address, and its byte
 * totals across the video and sound parts. It also resolves page fields, titles and folders by
 * climbing the weak parent chain of page, container and format entry, at most two levels. Package
 * ownership is checked against the list's claims, and setPackage tells the owning list of every
 * change. restoreInactiveState deletes only a package the record owns, forgets it through
 * setPackage, and then zeroes every path, counter and saving guard.
 */
#include "model/DownloadItem.h"

#include <algorithm>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include "model/DownloadPackage.h"
#include "model/DownloadRootItem.h"
#include "model/DownloadsList.h"
#include "model/FileNameParts.h"
#include "model/PackageClaims.h"
#include "model/RWUserDefaults.h"
#include "model/Utility.h"
#include "model/VideoSites.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"
#include "platform/UrlConnection.h"

namespace rw {

namespace {

// One mebibyte, 1024 × 1024 bytes, used for the size bands of calculateMultiplier.
constexpr qint64 kMiB = 1048576;

bool startsWithNoCase(const QString& text, const char* prefix)
{
    return text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// A page field read from the parent page, or for a format entry from its container's parent (a page or, for
// a nested entry, the item above). field is called with a DownloadRootItem or a DownloadItem.
template <class Field> QString fieldOfEnclosingRecord(const std::weak_ptr<ModelNode>& parent, Field field)
{
    // The parent is weak; once it is gone, lock gives null, every cast fails and the result is an
    // empty string.
    const std::shared_ptr<ModelNode> up = parent.lock();
    if (auto root = std::dynamic_pointer_cast<DownloadRootItem>(up))
        return field(*root);
    if (auto container = std::dynamic_pointer_cast<DownloadItem>(up)) {
        // The container's own parent is a page for an ordinary format entry, or another item for a
        // nested one.
        const std::shared_ptr<ModelNode> grand = container->parent.lock();
        if (auto root = std::dynamic_pointer_cast<DownloadRootItem>(grand))
            return field(*root);
        if (auto item = std::dynamic_pointer_cast<DownloadItem>(grand))
            return field(*item);
    }
    return {};
}

// Trailing slashes are dropped first, so "/a/b/" gives "b"; a lone "/" is kept and gives an empty
// string.
QString lastPathComponent(const QString& path)
{
    QString cleaned = path;
    while (cleaned.size() > 1 && cleaned.endsWith(QLatin1Char('/')))
        cleaned.chop(1);
    return cleaned.mid(cleaned.lastIndexOf(QLatin1Char('/')) + 1);
}

// A null connection is skipped, so callers may pass one that was never opened.
void cancelConnection(const std::shared_ptr<UrlConnection>& connection)
{
    if (connection)
        connection->cancel();
}

} // namespace

// Null when the parent is gone or is a page rather than an item.
std::shared_ptr<DownloadItem> DownloadItem::parentItem() const
{
    return std::dynamic_pointer_cast<DownloadItem>(parent.lock());
}

// Null when the parent is gone or is an item rather than a page.
std::shared_ptr<DownloadRootItem> DownloadItem::parentRoot() const
{
    return std::dynamic_pointer_cast<DownloadRootItem>(parent.lock());
}

// --- classification ---

void DownloadItem::resetTransferCounters()
{
    receivedBytes = 0;
    expectedBytes = 0;
    receivedBytesOfSound = 0;
    expectedBytesOfSound = 0;
    // The segment counters are zeroed only for segmented DASH video; other records keep theirs.
    if (youtubeSegmentedDashVideo()) {
        numOfSegment = 0;
        numOfSoundSegment = 0;
    }
}

bool DownloadItem::isVideoLinks() const
{
    return resourceType == kVideoLinksType;
}

bool DownloadItem::isYoutubeLink() const
{
    return !resourceType.isEmpty() && isVideoLinks() && isFirstSiteAddress(getPageUrl());
}

bool DownloadItem::youtubeVideo3D() const
{
    // A video mime type with an itag in 82–85 or 100–102 counts as 3D.
    const quint64 tag = itag.load();
    return startsWithNoCase(mimeType, "video") && ((tag >= 82 && tag <= 85) || (tag >= 100 && tag <= 102));
}

bool DownloadItem::youtubeDashVideo() const
{
    // Any video mime type with an itag of 121 or more counts as DASH, the same bound the segmented
    // check uses.
    return startsWithNoCase(mimeType, "video") && itag.load() > 120;
}

bool DownloadItem::youtubeDashSound() const
{
    return startsWithNoCase(mimeType, "audio") && itag.load() > 120;
}

bool DownloadItem::youtubeSegmentedDashVideo() const
{
    // Segmented also needs segment addresses, so a DASH video with an empty urlOfSegments is not
    // segmented.
    return itag.load() >= 121 && !urlOfSegments.isEmpty() && startsWithNoCase(mimeType, "video");
}

bool DownloadItem::youtubeDirectLinkVideo() const
{
    // A direct link is recognised only by "videoplayback" appearing in its address.
    return !resourceUrl.isEmpty() && resourceUrl.contains(QLatin1String("videoplayback"));
}

bool DownloadItem::youtubeLinkExpiryDate() const
{
    // Delegates to the overload, passing the current UTC time.
    return youtubeLinkExpiryDate(QDateTime::currentDateTimeUtc());
}

bool DownloadItem::youtubeLinkExpiryDate(const QDateTime& now) const
{
    // Only a direct videoplayback link carries an expiry; any other record, or an address that
    // cannot be made into a valid URL, gives false.
    if (resourceUrl.isEmpty() || !youtubeDirectLinkVideo())
        return false;
    const std::optional<QUrl> url = Utility::createCorrectUrlFromString(resourceUrl);
    if (!url || !url->isValid())
        return false;

    double expiry = 0.0;
    // The first query piece containing "expire=" whose value after '=' parses as a number sets the
    // expiry; for example, expire=500 gives 500, and an unreadable value is skipped while the
    // search goes on.
    const QStringList pieces = url->query(QUrl::FullyEncoded).split(QLatin1Char('&'));
    for (const QString& piece : pieces) {
        if (!piece.contains(QLatin1String("expire=")))
            continue;
        const QStringList parts = piece.split(QLatin1Char('='));
        bool readable = false;
        const double value = parts.size() > 1 ? parts.at(1).trimmed().toDouble(&readable) : 0.0;
        if (!readable)
            continue;
        expiry = value;
        break;
    }

    // With no usable query value, the path form expire/<digits>/ is tried; the last match wins,
    // and an empty digit group reads as 0.
    if (expiry == 0.0) {
        static const QRegularExpression pathPattern(QStringLiteral("expire/(\\d*)/"));
        QRegularExpressionMatchIterator matches = pathPattern.globalMatch(resourceUrl);
        while (matches.hasNext())
            expiry = matches.next().captured(1).toDouble();
    }

    // Milliseconds become seconds as a double; for example, now at 1000.5 s with expire=1000
    // leaves −0.5, so the link counts as expired, while an expiry equal to now does not.
    const double nowSeconds = static_cast<double>(now.toMSecsSinceEpoch()) / 1000.0;
    return expiry - nowSeconds < 0;
}

// --- byte accounting ---

qint64 DownloadItem::wholeExpectedBytesForItem() const
{
    qint64 total = totalExpectedBytes.load();
    // For DASH video, the sound part's expected total is added to the video's.
    if (youtubeDashVideo()) {
        // Two known sizes add without overflow; an unknown one (-1) keeps its old meaning in the sum.
        const qint64 sound = totalExpectedBytesOfSound.load();
        total = total >= 0 && sound >= 0 ? addByteCount(total, sound) : total + sound;
    }
    return total;
}

qint64 DownloadItem::receivedByteForItemCurrently() const
{
    // While segments load, only the current part counters count; the whole-transfer counters are
    // left out.
    if (loadSegments.load()) {
        qint64 received = addByteCount(0, partReceivedBytes.load());
        // The sound part is added only when the record is segmented DASH video.
        if (youtubeSegmentedDashVideo())
            received = addByteCount(received, partReceivedBytesOfSound.load());
        return received;
    }
    qint64 received = addByteCount(addByteCount(0, receivedBytes.load()), partReceivedBytes.load());
    // Non-segmented DASH video adds both the sound's received count and its part count, giving
    // four counters in all.
    if (youtubeDashVideo())
        received = addByteCount(addByteCount(received, receivedBytesOfSound.load()), partReceivedBytesOfSound.load());
    return received;
}

// --- relations and titles ---

std::shared_ptr<DownloadRootItem> DownloadItem::getRootItem() const
{
    // Climbs at most two levels: a page directly above, or the page above a container; an entry
    // nested under another item gets null.
    const std::shared_ptr<ModelNode> up = parent.lock();
    if (auto root = std::dynamic_pointer_cast<DownloadRootItem>(up))
        return root;
    if (auto container = std::dynamic_pointer_cast<DownloadItem>(up))
        return container->parentRoot();
    return nullptr;
}

QString DownloadItem::getPageUrl() const
{
    // The record's own page address wins; otherwise it is read from the enclosing page or item.
    if (!pageUrl.isEmpty())
        return pageUrl;
    return fieldOfEnclosingRecord(parent, [](const auto& record) { return record.pageUrl; });
}

QString DownloadItem::getPageTitle() const
{
    // Unlike getPageUrl, this never reads the record's own pageTitle field.
    return fieldOfEnclosingRecord(parent, [](const auto& record) { return record.pageTitle; });
}

QString DownloadItem::getResourceTitle() const
{
    // Restored downloads have no page; their own saved name must still be shown.
    if (!resourceTitle.isEmpty())
        return nameWithoutExtension(resourceTitle);
    if (const auto root = getRootItem(); root && !root->pageTitle.isEmpty())
        return root->pageTitle;
    // Fallback order: the URL's last path component, with nameWithoutExtension applied, is the
    // last try before "unknown"; a bare "/" is refused.
    if (!resourceUrl.isEmpty()) {
        const QString name = nameWithoutExtension(lastPathComponent(QUrl(resourceUrl).path()));
        if (!name.isEmpty() && name != QLatin1String("/"))
            return name;
    }
    return QStringLiteral("unknown");
}

void DownloadItem::putResourceTitle(const QString& name, const QString& extension)
{
    // suggestedName keeps the name as given, while resourceTitle may be replaced by the page title
    // plus the type.
    suggestedName = name;
    resourceTitle = name;
    // An empty extension argument falls back to the one extensionOfName finds in the name.
    const QString type = extension.isEmpty() ? extensionOfName(name) : extension;

    const bool playableType = Utility::isSupportedVideo(type) || Utility::isSupportedAudio(type);
    const bool streamContainer = type.compare(QLatin1String("ts"), Qt::CaseInsensitive) == 0
        || type.compare(QLatin1String("flv"), Qt::CaseInsensitive) == 0;
    // The page title replaces the name only for a playable type other than ts or flv, with no RTMP
    // info and not from the further video host. For example, ("clip", "mp4") on page "Trip" gives
    // "Trip.mp4" when mp4 counts as supported.
    if (rtmpInfo.isEmpty() && playableType && !streamContainer && !isFurtherVideoHostVideosAddress(resourceUrl)) {
        const QString title = getPageTitle();
        if (!title.isEmpty())
            resourceTitle = QStringLiteral("%1.%2").arg(title, type);
    }

    // Neither name is ever left empty; "unknown" fills in.
    if (resourceTitle.isEmpty())
        resourceTitle = QStringLiteral("unknown");
    if (suggestedName.isEmpty())
        suggestedName = QStringLiteral("unknown");
}

QString DownloadItem::getPathToFolderOfDownloads() const
{
    // The folder chosen at the record's click, wherever its page's folder is now.
    if (!chosenFolder.isEmpty())
        return chosenFolder;
    // A record under a page follows the page's current loading folder.
    if (const auto root = getRootItem())
        return root->loadingFolderPath;
    // A restored record of a list that stored no folder has no page: its package's folder stands in when the package
    // is its own, wherever the user put it, or lies in the downloads folder (a queued record's predicted package is
    // not made yet).
    if (packageLiesInDownloadsFolder() || ownsPackage())
        return QFileInfo(QDir::cleanPath(pathToPackageOfDownload)).path();
    // A finished record names no package any more: its file was moved out into its page folder.
    const QString downloadsFolder = RWUserDefaults::pathToDownloadsFolder();
    // The saved file's folder is used only if it is a real directory, not a symlink, not a .rw
    // package, and lies inside the downloads folder.
    if (const QString saved = getPathToSavedFileForItem(); !saved.isEmpty()) {
        const QFileInfo folder(QFileInfo(QDir::cleanPath(saved)).path());
        if (!folder.fileName().endsWith(QLatin1String(".rw")) && folder.isDir() && !folder.isSymLink()
            && Utility::isPathInside(folder.filePath(), downloadsFolder))
            return folder.filePath();
    }
    // Otherwise (a queued record whose expected package cannot be used) the folder of its page, as the page would
    // have made it in the downloads folder. A record of a page without a title was stored with the page's address
    // for a title; its downloads went to the folder itself.
    if (!pageTitle.isEmpty() && pageTitle != pageUrl && !downloadsFolder.isEmpty()) {
        // The trimmed title is checked to lie inside the downloads folder before it is used as a
        // subfolder.
        const QString name = Utility::checkNameAndCutLengthIfNeed(pageTitle);
        const QString folder = QDir(downloadsFolder).filePath(name);
        if (!name.isEmpty() && Utility::isPathInside(folder, downloadsFolder))
            return folder;
    }
    // Last resort is the downloads folder itself, which is empty when none is set.
    return downloadsFolder;
}

QStringList DownloadItem::downloadsFoldersForPackage() const
{
    // Holds the preferred downloads folder first, then the chosen folder or, failing that, the
    // page's loading folder; empty values are left out, so the list has zero to two entries.
    QStringList folders;
    const QString preferred = RWUserDefaults::pathToDownloadsFolder();
    if (!preferred.isEmpty())
        folders.append(preferred);
    if (!chosenFolder.isEmpty())
        folders.append(chosenFolder);
    else if (const auto root = getRootItem(); root && !root->loadingFolderPath.isEmpty())
        folders.append(root->loadingFolderPath);
    return folders;
}

// False with no package; otherwise true when the package lies inside any folder from
// downloadsFoldersForPackage.
bool DownloadItem::packageLiesInDownloadsFolder() const
{
    if (pathToPackageOfDownload.isEmpty())
        return false;
    const QStringList folders = downloadsFoldersForPackage();
    return std::any_of(folders.cbegin(), folders.cend(),
        [this](const QString& folder) { return Utility::isPathInside(pathToPackageOfDownload, folder); });
}

// Ownership needs three things: a stored token, a match with the token DownloadPackage::tokenOf
// reads from the path, and no other record of the list claiming that package.
bool DownloadItem::ownsPackage() const
{
    if (packageToken.isEmpty() || pathToPackageOfDownload.isEmpty())
        return false;
    const std::optional<QString> token = DownloadPackage::tokenOf(pathToPackageOfDownload);
    return token && *token == packageToken && !PackageClaims::of(*this).ownedByAnother(pathToPackageOfDownload, *this);
}

void DownloadItem::setPackage(const QString& path, const QString& token)
{
    m_pathToPackageOfDownload = path;
    // An empty path also clears the token, so a token never outlives its path.
    m_packageToken = path.isEmpty() ? QString() : token;
    // Told even when the path stays empty: a record forgetting its package gives up a prediction too.
    if (m_list)
        m_list->packageChanged(*this);
}

void DownloadItem::forgetPackage()
{
    // A record of an older list that stored no folder has only its package to tell where it belongs: that folder
    // is kept, so the record downloaded again goes to its own page folder, not the downloads folder's root.
    if (chosenFolder.isEmpty() && !pathToPackageOfDownload.isEmpty() && !getRootItem()
        && (packageLiesInDownloadsFolder() || ownsPackage()))
        chosenFolder = QFileInfo(QDir::cleanPath(pathToPackageOfDownload)).path();
    // Clears both path and token through setPackage, so the list hears of it.
    setPackage({});
}

QString DownloadItem::getPathToSavedFileForItem() const
{
    // A saved audio file takes precedence over the general saved file.
    return pathToSavedAudioFile.isEmpty() ? pathToSavedFile : pathToSavedAudioFile;
}

std::shared_ptr<DownloadItem> DownloadItem::getComponentOfSwfResourceByUrl(const QString& url) const
{
    // The match is exact on the component's address; the first match wins and null components are
    // skipped.
    for (const auto& component : swfComponents) {
        if (component && component->resourceUrl == url)
            return component;
    }
    return nullptr;
}

std::shared_ptr<DownloadItem> DownloadItem::getSoundItem() const
{
    if (mimeType.isEmpty())
        return nullptr;
    // For example, "video/webm; codecs=vp9" yields the wanted subtype "webm".
    const QStringList mimeParts = mimeType.split(QLatin1Char('/'));
    // Parameters ("; codecs=...") differ between video and sound, so only the subtype itself is wanted.
    QString wanted = mimeParts.size() > 1 ? mimeParts.at(1).section(QLatin1Char(';'), 0, 0).trimmed() : QString();
    // An mp4 or mkv record with an itag of 394 or more looks for webm sound instead of its own
    // subtype.
    if ((resourceType == QLatin1String("mp4") || resourceType == QLatin1String("mkv")) && itag.load() >= 394)
        wanted = QStringLiteral("webm");
    if (wanted.isEmpty())
        return nullptr;

    // Sound is searched for only among the container's format entries, so a record whose parent is
    // not an item gets null.
    const auto container = parentItem();
    if (!container)
        return nullptr;
    QList<std::shared_ptr<DownloadItem>> candidates;
    for (const auto& sibling : container->linksDownloadingVideos) {
        if (sibling && startsWithNoCase(sibling->mimeType, "audio") && sibling->mimeType.contains(wanted))
            candidates.append(sibling);
    }
    if (candidates.isEmpty())
        return nullptr;
    // The highest itag comes first; for example, audio siblings with itags 140 and 251 yield 251,
    // and the stable sort keeps list order among equal itags.
    std::stable_sort(candidates.begin(), candidates.end(),
        [](const auto& a, const auto& b) { return a->itag.load() > b->itag.load(); });
    return candidates.first();
}

// --- lifecycle ---

void DownloadItem::restoreInactiveState()
{
    // The full reset also zeroes countForbiddenRestart.
    restoreInactiveStateWithCounterReset(true);
}

void DownloadItem::restoreInactiveStateWithCounterReset(bool resetForbiddenRestarts)
{
    currentState = DownloadItemStateNotStarted;

    if (!pathToPackageOfDownload.isEmpty()) {
        // Ownership is read before deletion, because ownsPackage checks the token the package path
        // yields.
        const bool own = ownsPackage();
        // Taken while the package is still there to say whose it is (forgetPackage() below comes after it went).
        if (chosenFolder.isEmpty() && !getRootItem() && (own || packageLiesInDownloadsFolder()))
            chosenFolder = QFileInfo(QDir::cleanPath(pathToPackageOfDownload)).path();
        // A record's paths may come from a stored list, or name a folder another download uses now: only the
        // record's own package goes.
        const QFileInfo package(QDir::cleanPath(QFileInfo(pathToPackageOfDownload).absoluteFilePath()));
        // Only an owned package is removed, through its canonical path; a folder the record does
        // not own is only logged, whether it exists or is a dangling link.
        if (own)
            QDir(package.canonicalFilePath()).removeRecursively();
        else if (package.exists() || package.isSymLink())
            qWarning().noquote() << "Reset left the folder" << package.absoluteFilePath()
                                 << "in place: it is no package this download made";
    }

    forgetPackage();
    pathToSavedFile.clear();
    pathToSavedAudioFile.clear();
    pathToFileDashVideo.clear();
    pathToFileDashSound.clear();
    // Passing false keeps countForbiddenRestart across the reset.
    if (resetForbiddenRestarts)
        countForbiddenRestart = 0;
    loadSegments = false;
    pathToCurrentSegment.clear();
    pathToCurrentSegmentSound.clear();
    numOfSegment = 0;
    numOfSoundSegment = 0;
    countSegRestart = 0;
    countSegOfSoundRestart = 0;
    expectedBytes = 0;
    expectedBytesOfSound = 0;
    receivedBytes = 0;
    receivedBytesOfSound = 0;
    partReceivedBytes = 0;
    partReceivedBytesOfSound = 0;
    savedUpData = QByteArray();
    savedUpDataOfSound = QByteArray();
    savedUpDataOfAudio = QByteArray();
    percentOfConvert = 0.0;
    soundWasSaved = false;
    videoWasSaved = false;
    // Saving guards and failure flags are cleared last, through the same helper that is callable
    // on its own.
    resetSavingGuards();
}

void DownloadItem::resetSavingGuards()
{
    // Clears the per-part completion flags, the merge claim and the unsaved byte counts, so the
    // next saving run starts with none of them set.
    videoSavingCompleted = false;
    soundSavingCompleted = false;
    audioSavingCompleted = false;
    mergeWasClaimed = false;
    savingFailed = false;
    // The failure flags described the old package; a fresh one must report its own failures.
    fileWasDeleted = false;
    deviceWasDeleted = false;
    unsavedBytes = 0;
    unsavedBytesOfSound = 0;
}

void DownloadItem::cancelingAnyConnections()
{
    // A record with RTMP info returns at once; nothing is cancelled, not even the subtitle-info
    // connection.
    if (!rtmpInfo.isEmpty())
        return;

    const bool audioRecord = startsWithNoCase(mimeType, "audio") || Utility::isSupportedAudio(resourceType);
    const bool webmVideo = resourceType == QLatin1String("webm") && startsWithNoCase(mimeType, "video");
    // An audio record that is not a webm video cancels its segment connection if it has one, else
    // its audio connection. These pointers are cancelled but kept, while the other branch also
    // resets each one.
    if (audioRecord && !webmVideo) {
        if (connectForDownloadSegment)
            connectForDownloadSegment->cancel();
        else
            cancelConnection(connectForDownloadAudio);
    } else {
        cancelConnection(connectForDownload);
        connectForDownload.reset();
        cancelConnection(connectForDownloadSegment);
        connectForDownloadSegment.reset();
        // Separate sound connections are cancelled only for DASH video.
        if (youtubeDashVideo()) {
            cancelConnection(connectForDownloadSound);
            connectForDownloadSound.reset();
            cancelConnection(connectForDownloadSoundSegment);
            connectForDownloadSoundSegment.reset();
        }
    }

    // The subtitle-info connection is cancelled only while it is running.
    if (connectGetInfoSubTrack && connectGetInfoSubTrack->isRunning())
        connectGetInfoSubTrack->cancel();
}

void DownloadItem::stoppingSavingOperation()
{
    // The handles are taken here, at once: a record reset and restarted before the background block runs
    // has new queues that must keep their writes.
    QList<std::shared_ptr<OperationQueue>> queues;
    // Each queue moves into the list and its field is emptied, so queues created by a later
    // restart are never among those cancelled.
    auto take = [&queues](std::shared_ptr<OperationQueue>& queue) {
        if (queue)
            queues.append(std::move(queue));
        queue.reset();
    };
    // Audio records hold the audio queues; all others hold the resource and video-segment queues,
    // plus the sound queues for DASH video.
    if (startsWithNoCase(mimeType, "audio")) {
        take(queueOfSavingAudio);
        take(queueOfSavingAudioSegments);
    } else {
        take(queueOfSavingResource);
        take(queueOfSavingVideoSegments);
        if (youtubeDashVideo()) {
            take(queueOfSavingSound);
            take(queueOfSavingSoundSegments);
        }
    }
    if (queues.isEmpty())
        return;

    // Every queue is cancelled before any is waited on, and the waiting runs in a background block
    // rather than on the caller's thread.
    dispatchToBackground([queues]() {
        for (const auto& queue : queues)
            queue->cancelAllOperations();
        for (const auto& queue : queues)
            queue->waitUntilAllOperationsAreFinished();
    });
}

void DownloadItem::calculateMultiplier()
{
    // Maps the total to a factor by size band: up to 5 MiB gives 0, and above 900 MiB gives 1.8.
    // For example, 200 MiB falls in the up-to-300 band and gives 1.1, and an unknown total of −1
    // gives 0.
    const qint64 total = totalExpectedBytes.load();
    double factor = 1.8;
    if (total <= 5 * kMiB)
        factor = 0.0;
    else if (total <= 10 * kMiB)
        factor = 0.1;
    else if (total <= 50 * kMiB)
        factor = 0.3;
    else if (total <= 100 * kMiB)
        factor = 0.7;
    else if (total <= 300 * kMiB)
        factor = 1.1;
    else if (total <= 600 * kMiB)
        factor = 1.2;
    else if (total <= 900 * kMiB)
        factor = 1.5;
    multiplier = factor;
}

// Copies names, addresses, paths and some counters; atomics are copied by their loaded value.
// Connections, queues, saved data and flags are not copied, and the package path is set through
// setPackage without this record's token.
std::shared_ptr<DownloadItem> DownloadItem::copy() const
{
    auto other = std::make_shared<DownloadItem>();

    other->pageUrl = pageUrl;
    other->pageTitle = pageTitle;
    other->resourceUrl = resourceUrl;
    other->resourceType = resourceType;
    other->resourceTitle = resourceTitle;
    other->suggestedName = suggestedName;
    other->mimeType = mimeType;
    other->filter = filter;
    other->videoID = videoID;
    other->previewUrl = previewUrl;
    other->setPackage(pathToPackageOfDownload);
    other->chosenFolder = chosenFolder;
    other->pathToSavedFile = pathToSavedFile;
    other->pathToFileDashVideo = pathToFileDashVideo;
    other->pathToFileDashSound = pathToFileDashSound;
    other->pathToFileDashAudio = pathToFileDashAudio;
    other->pathToSavedAudioFile = pathToSavedAudioFile;
    other->pathToAudioFileWithCover = pathToAudioFileWithCover;
    other->pathToCoverImage = pathToCoverImage;
    other->pathTemporaryFolder = pathTemporaryFolder;
    other->urlSoundItem = urlSoundItem;
    other->pathToCurrentSegment = pathToCurrentSegment;
    other->pathToCurrentSegmentSound = pathToCurrentSegmentSound;
    other->pathToCurrentSegmentAudio = pathToCurrentSegmentAudio;

    // The copy shares the original's weak parent, so getPageUrl and getRootItem resolve as they do
    // for the original.
    other->parent = parent;
    other->totalExpectedBytes = totalExpectedBytes.load();
    other->expectedBytes = expectedBytes.load();
    other->partReceivedBytes = partReceivedBytes.load();
    other->receivedBytes = receivedBytes.load();
    other->currentState = currentState.load();
    other->resolution = resolution.load();
    other->duration = duration.load();
    other->itag = itag.load();
    other->fps = fps.load();
    return other;
}

} // namespace rw

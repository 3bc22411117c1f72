#include "engine/DownloadEngine.h"

#include "extraction/SubtitleLoader.h"
#include "model/ApplicationServices.h"
#include "model/DownloadItem.h"
#include "model/DownloadPackage.h"
#include "model/ModelNode.h"
#include "model/NotificationNames.h"
#include "model/PackageClaims.h"
#include "model/RWUserDefaults.h"
#include "model/Utility.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace rw {

namespace {

const QString kPackageExtension = QStringLiteral("rw");
constexpr int kRequestTimeoutSeconds = 240;
// A stream type is a short extension; a long one would push the package name past the file system's limit.
constexpr qsizetype kMaxTypeLength = 16;

void logLine(const QString& line)
{
    qWarning().noquote() << line;
}

void logErrno(const char* format, int error)
{
    logLine(QString::fromUtf8(format).arg(error).arg(QString::fromLocal8Bit(std::strerror(error))));
}

// What was asked for, for the log: the type, the lines and the site's format number.
QString formatForLog(const DownloadItem& item)
{
    QStringList parts;
    if (!item.resourceType.isEmpty())
        parts << item.resourceType;
    if (item.resolution.load() > 0)
        parts << QStringLiteral("%1p").arg(item.resolution.load());
    if (item.filter == QLatin1String("audio"))
        parts << QStringLiteral("sound only");
    if (item.itag.load() > 0)
        parts << QStringLiteral("itag %1").arg(item.itag.load());
    return parts.isEmpty() ? QStringLiteral("unknown format") : parts.join(QStringLiteral(", "));
}

QString withoutExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

// The record's title without its extension, the name of its separate streams.
QString streamTitle(const DownloadItem& item)
{
    return item.resourceTitle.isEmpty() ? item.getResourceTitle() : withoutExtension(item.resourceTitle);
}

// An http(s) request for a stream address; nothing for an address that is missing or of another scheme.
std::optional<UrlRequest> downloadRequest(const QString& address)
{
    if (address.isEmpty())
        return std::nullopt;
    // The cleaner would read "ftp://host/x" as a host named "ftp"; an address that names another scheme is
    // not a stream address at all.
    const QString rawScheme = QUrl(address.trimmed()).scheme().toLower();
    static const QStringList nonNetworkSchemes { QStringLiteral("javascript"), QStringLiteral("data"),
        QStringLiteral("file"), QStringLiteral("about"), QStringLiteral("mailto"), QStringLiteral("blob") };
    if (!rawScheme.isEmpty() && rawScheme != QLatin1String("http") && rawScheme != QLatin1String("https")
        && (address.contains(QLatin1String("://")) || nonNetworkSchemes.contains(rawScheme)))
        return std::nullopt;
    const std::optional<QUrl> url = Utility::createCorrectUrlFromString(address);
    if (!url || !url->isValid())
        return std::nullopt;
    const QString scheme = url->scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    UrlRequest request(*url);
    request.timeoutSeconds = kRequestTimeoutSeconds;
    return request;
}

// Creates an empty file (truncating one left over); errno is kept for the caller's log line.
bool createEmptyFile(const QString& path, int* error)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    ::close(fd);
    return true;
}

// Names of the files of one package. Whatever part of a name comes from outside text (titles, types) goes
// through the cleaner, and every path is checked to lie in the package, so no title can place a file
// anywhere else. Fixed extensions are appended after cleaning, which would otherwise turn their dots into "_".
class Package
{
public:
    explicit Package(QString path)
        : m_path(std::move(path))
    {
        m_innerBase = QFileInfo(m_path).fileName().section(QLatin1Char('.'), 0, 0);
    }

    const QString& path() const { return m_path; }
    const QString& innerBase() const { return m_innerBase; }

    // A name made by this code (or of cleaned parts) inside the package; "" if it would lie elsewhere.
    QString file(const QString& name) const
    {
        if (name.isEmpty())
            return {};
        const QString path = QDir(m_path).filePath(name);
        return Utility::isPathInside(path, m_path) ? path : QString();
    }

    // The cleaned outside text followed by suffix; "" when the text cleans to nothing.
    QString named(const QString& outsideText, const QString& suffix = {}) const
    {
        const QString cleaned = Utility::checkNameAndCutLengthIfNeed(outsideText);
        return cleaned.isEmpty() ? QString() : file(cleaned + suffix);
    }

    // ib.type, the target inside the package (type already cleaned).
    QString target(const QString& type) const
    {
        return file(type.isEmpty() ? m_innerBase : QStringLiteral("%1.%2").arg(m_innerBase, type));
    }

    // A stream file must never be the target itself (a merge would read what it writes).
    QString intermediate(const QString& outsideText, const QString& suffix, const QString& target) const
    {
        QString path = named(outsideText, suffix);
        if (!path.isEmpty() && path == target)
            path = named(outsideText, suffix + QStringLiteral(".part"));
        return path;
    }

    static QString segmentName(quint64 counter, const char* extension)
    {
        return QStringLiteral("%1_seg.%2").arg(counter).arg(QLatin1String(extension));
    }

private:
    QString m_path;
    QString m_innerBase;
};

QString cleanedType(const DownloadItem& item)
{
    return Utility::checkNameAndCutLengthIfNeed(item.resourceType).left(kMaxTypeLength);
}

// A package path the record may keep: a ".rw" folder name with an inner base, inside the folder the
// download goes to and inside the real downloads folders.
bool isUsablePackagePath(const DownloadItem& item, const QString& folder)
{
    const QString& path = item.pathToPackageOfDownload;
    const QString name = QFileInfo(path).fileName();
    if (!name.endsWith(QStringLiteral(".") + kPackageExtension) || name.startsWith(QLatin1Char('.')))
        return false;
    return !folder.isEmpty() && Utility::isPathInside(path, folder) && item.packageLiesInDownloadsFolder();
}

// Decides the record's package folder and creates it; nothing when there is no folder to put it in.
std::optional<Package> createPackage(DownloadItem& item)
{
    PackageClaims& claims = PackageClaims::of(item);
    const QString folder = item.getPathToFolderOfDownloads();
    // A restored record names the package it expected; one of this run may have been predicted one when the list
    // was stored. The launch goes there when it still can, so the stored list never names another folder.
    QString path = item.pathToPackageOfDownload;
    if (path.isEmpty() || !isUsablePackagePath(item, folder)) {
        if (folder.isEmpty())
            return std::nullopt;
        if (!path.isEmpty())
            item.forgetPackage();
        path = claims.expectedPackagePath(item);
    }
    // Never launch into a folder that is already there, or that another record claims (a finished record of an older
    // list keeps the path of its removed package): it belongs to another download or an earlier run.
    path = claims.freePackagePath(item, path);
    const QString parentFolder = folder.isEmpty() ? QFileInfo(path).path() : folder;
    if (!Utility::isPathInside(path, parentFolder))
        return std::nullopt;
    const std::optional<QString> token = DownloadPackage::create(path);
    if (!token) {
        logLine(QStringLiteral("Package folder %1 was not created").arg(path));
        return std::nullopt;
    }
    item.setPackage(path, *token);
    return Package(path);
}

// Clears what an earlier transfer left on the record: a launch always starts from nothing in a new package.
void startFromNothing(DownloadItem& item)
{
    item.resetSavingGuards();
    item.partReceivedBytes = 0;
    item.partReceivedBytesOfSound = 0;
    item.numOfSegment = 0;
    item.numOfSoundSegment = 0;
    item.savedUpData = QByteArray();
    item.savedUpDataOfSound = QByteArray();
    item.savedUpDataOfAudio = QByteArray();
    item.videoWasSaved = false;
    item.soundWasSaved = false;
    item.percentOfConvert = 0.0;
    item.resourceValidator.clear();
    item.soundValidator.clear();
}

// A launch that cannot go on: whatever it opened is stopped, the record is left resumable and its slot goes
// to the next waiting record.
void failLaunch(DownloadEngine& engine, const std::shared_ptr<DownloadItem>& item)
{
    item->cancelingAnyConnections();
    item->connectForDownloadSound.reset();
    item->connectForDownloadSoundSegment.reset();
    item->connectForDownloadAudio.reset();
    item->currentState = DownloadItemStateStoppedByError;
    NotificationCenter::defaultCenter().post(Notifications::ChangeDataForDownloadItem, item);
    const QPointer<DownloadEngine> self(&engine);
    dispatchToMain(&engine, [self]() {
        if (self)
            self->startDownloadOfNextItem();
    });
}

// The stream's files; false (after the log line) when one could not be made.
bool createFile(const QString& path, const char* failureFormat)
{
    int error = ENOENT;
    if (!path.isEmpty() && createEmptyFile(path, &error))
        return true;
    logErrno(failureFormat, error);
    return false;
}

// Opens the sound stream of a DASH video; false when it could not be opened or its files not created.
bool openSoundStream(
    DownloadEngine& engine, const std::shared_ptr<DownloadItem>& item, bool segments, const Package& package)
{
    QString address = item->urlSoundItem;
    if (segments && !item->urlOfSoundSegments.isEmpty())
        address = item->urlOfSoundSegments.first();

    if (address.isEmpty()) {
        if (const std::shared_ptr<DownloadItem> sound = item->getSoundItem()) {
            item->urlSoundItem = sound->resourceUrl;
            address = sound->resourceUrl;
            if (segments) {
                item->urlOfSoundSegments = sound->urlOfSegments;
                if (!item->urlOfSoundSegments.isEmpty())
                    address = item->urlOfSoundSegments.first();
            }
            item->totalExpectedBytesOfSound = sound->totalExpectedBytes.load();
            if (item->totalExpectedBytesOfSound.load() < 1) {
                if (segments)
                    engine.summarySizeOfSegmentsForItem(sound, item);
                else
                    engine.sizeOfSound(sound, item);
            }
        }
    }

    const std::optional<UrlRequest> request = downloadRequest(address);
    if (segments) {
        // The files exist before the first byte can arrive: the connection's callbacks come from the event loop.
        item->countSegOfSoundRestart = 0;
        item->pathToFileDashSound = package.file(QStringLiteral("mergedSoundSegments.m4a"));
        item->pathToCurrentSegmentSound = package.file(Package::segmentName(item->numOfSoundSegment.load(), "m4a"));
        if (!request || !engine.openDownloadConnection(item, StreamRole::SoundSegment, *request)) {
            logLine(QStringLiteral("Error: cannot create connection for download."));
            return false;
        }
        if (!createFile(
                item->pathToFileDashSound, "File for merging sound segments was not created. Error with code: %1 - %2"))
            return false;
        return createFile(item->pathToCurrentSegmentSound, "File for mp3 was not created. Error with code: %1 - %2");
    }

    if (!request || !engine.openDownloadConnection(item, StreamRole::Sound, *request)) {
        logLine(QStringLiteral("Error: cannot create connection for download."));
        return false;
    }
    item->soundWasSaved = false;
    item->pathToFileDashSound = package.intermediate(streamTitle(*item), QStringLiteral(".m4a"), item->pathToSavedFile);
    return createFile(item->pathToFileDashSound, "Sound file does not created. Error with code: %1 - %2");
}

} // namespace

void DownloadEngine::launchingDownloadOfResource(const std::shared_ptr<DownloadItem>& item)
{
    if (!item)
        return;
    if (hasRunningTransfer(*item)) {
        // Its transfer goes on into its package: a launch would start it again from nothing in a second one.
        logLine(QStringLiteral("%1 is downloading already; it is not launched again").arg(item->getResourceTitle()));
        item->currentState = DownloadItemStateDownloading;
        return;
    }

    item->currentState = DownloadItemStateDownloading;
    item->receivedBytes = 0;
    item->receivedBytesOfSound = 0;
    if (!item->rtmpInfo.isEmpty()) {
        item->startDownload = QDateTime::currentDateTime();
        return;
    }
    startFromNothing(*item);

    // The folder chosen for it is made again when only its page's folder went; one that is gone (a disk taken away)
    // is asked about, never made up or replaced.
    if (const QString folder = item->getPathToFolderOfDownloads();
        !folder.isEmpty() && Utility::createFolderAtPath(folder).isEmpty()) {
        chosenFolderIsGone(item, folder);
        return;
    }
    const std::optional<Package> package = createPackage(*item);
    if (!package) {
        logLine(QStringLiteral("Error: no folder for the download of %1.").arg(item->getResourceTitle()));
        failLaunch(*this, item);
        return;
    }
    // Never the address: a signed one is a credential.
    logLine(QStringLiteral("Download started: %1 (%2) into %3")
                .arg(item->getResourceTitle(), formatForLog(*item), package->path()));
    const QString type = cleanedType(*item);
    const bool segments = item->loadSegments.load();

    if (item->filter == QLatin1String("audio")) {
        item->pathToSavedAudioFile = package->target(type);
        if (item->resourceType == QLatin1String("mp3")) {
            item->pathToAudioFileWithCover = package->file(QStringLiteral("(cover)%1.mp3").arg(package->innerBase()));
            item->pathToCoverImage = package->file(QStringLiteral("%1.jpg").arg(package->innerBase()));
        }
        const QString address
            = segments && !item->urlOfSegments.isEmpty() ? item->urlOfSegments.first() : item->resourceUrl;
        const std::optional<UrlRequest> request = downloadRequest(address);
        if (segments) {
            item->countSegRestart = 0;
            item->pathToFileDashAudio = package->file(QStringLiteral("mergedAdioSegments.m4a"));
            item->pathToCurrentSegmentAudio = package->file(Package::segmentName(item->numOfSegment.load(), "m4a"));
            if (!request || !openDownloadConnection(item, StreamRole::Segment, *request)) {
                logLine(QStringLiteral("Error: cannot create connection for download."));
                failLaunch(*this, item);
                return;
            }
            if (!createFile(item->pathToFileDashAudio,
                    "File for merging sound segments does not created. Error with code: %1 - %2")
                || !createFile(
                    item->pathToCurrentSegmentAudio, "File for audio does not created. Error with code: %1 - %2")) {
                failLaunch(*this, item);
                return;
            }
            summarySizeOfSegmentsForItem(item);
        } else {
            if (!request || !openDownloadConnection(item, StreamRole::Audio, *request)) {
                logLine(QStringLiteral("Error: cannot create connection for download."));
                failLaunch(*this, item);
                return;
            }
            // The stream that becomes an mp3 is kept apart from the mp3 itself; the writer picks the same file.
            const bool streamForMp3 = item->resourceType == QLatin1String("mp3")
                && (item->youtubeDirectLinkVideo() || item->itag.load() > 0
                    || (item->parentItem() && item->parentItem()->isYoutubeLink()));
            QString file = item->pathToSavedAudioFile;
            if (streamForMp3) {
                item->pathToFileDashAudio
                    = package->intermediate(item->getResourceTitle(), QString(), item->pathToSavedAudioFile);
                file = item->pathToFileDashAudio;
            }
            if (!createFile(file, "File for resouce not created. Error with code: %1 - %2")) {
                failLaunch(*this, item);
                return;
            }
        }
    } else {
        item->pathToSavedFile = package->target(type);
        const bool dash = item->youtubeDashVideo();
        if (dash && !openSoundStream(*this, item, segments, *package)) {
            failLaunch(*this, item);
            return;
        }

        const QString address
            = segments && !item->urlOfSegments.isEmpty() ? item->urlOfSegments.first() : item->resourceUrl;
        const std::optional<UrlRequest> request = downloadRequest(address);
        if (!segments) {
            if (!request || !openDownloadConnection(item, StreamRole::Video, *request)) {
                logLine(QStringLiteral("Error: cannot create connection for download."));
                failLaunch(*this, item);
                return;
            }
            QString file = item->pathToSavedFile;
            if (dash) {
                item->pathToFileDashVideo = package->intermediate(streamTitle(*item), QString(), item->pathToSavedFile);
                item->videoWasSaved = false;
                file = item->pathToFileDashVideo;
            }
            if (!createFile(file, "File for resouce not created. Error with code: %1 - %2")) {
                failLaunch(*this, item);
                return;
            }
            const std::shared_ptr<DownloadItem> container = item->parentItem();
            if (RWUserDefaults::downloadSubtitles() && container && container->isYoutubeLink())
                SubtitleLoader::startLoadingOfSubtitlesForDownloadItem(item);
        } else {
            item->countSegRestart = 0;
            item->pathToFileDashVideo = package->file(QStringLiteral("mergedVideoSegments.m4v"));
            item->pathToCurrentSegment = package->file(Package::segmentName(item->numOfSegment.load(), "m4v"));
            if (!request || !openDownloadConnection(item, StreamRole::Segment, *request)) {
                logLine(QStringLiteral("Error: cannot create connection for download."));
                failLaunch(*this, item);
                return;
            }
            if (!createFile(item->pathToFileDashVideo,
                    "File for merging video segments was not created. Error with code: %1 - %2")
                || !createFile(item->pathToCurrentSegment, "Video file was not created. Error with code: %1 - %2")) {
                failLaunch(*this, item);
                return;
            }
            summarySizeOfSegmentsForItem(item);
            NotificationCenter& center = NotificationCenter::defaultCenter();
            center.post(Notifications::ChangeDataForDownloadItem, item);
            center.post(Notifications::ReloadTheTableDownloadsList, item);
        }
    }

    item->startDownload = QDateTime::currentDateTime();
}

void DownloadEngine::requestOfSoundForDownloadItem(const std::shared_ptr<DownloadItem>& item, bool segments)
{
    if (!item || item->pathToPackageOfDownload.isEmpty())
        return;
    if (!openSoundStream(*this, item, segments, Package(item->pathToPackageOfDownload)))
        failLaunch(*this, item);
}

} // namespace rw

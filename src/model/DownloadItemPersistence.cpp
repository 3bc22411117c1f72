// The downloads list's on-disk form: one dictionary per record, kept in the preferences store under
// "DownloadsList". Key names and value types are what stored files already hold, so they never change.

#include "model/DownloadItem.h"

#include "model/FileNameParts.h"
#include "model/PackageClaims.h"
#include "model/Utility.h"

#include <QDir>
#include <QMetaType>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace rw {

namespace {

const QString kUrlOfOriginPage = QStringLiteral("UrlOfOriginPage");
const QString kPageTitle = QStringLiteral("PageTitle");
const QString kResourceTitle = QStringLiteral("ResourceTitle");
const QString kResourceType = QStringLiteral("ResourceType");
const QString kResourceMimeType = QStringLiteral("ResourceMimeType");
const QString kResourceResolution = QStringLiteral("ResourceResolution");
const QString kResourceDuration = QStringLiteral("ResourceDuration");
const QString kResourceTag = QStringLiteral("ResourceTag");
const QString kResourceFPS = QStringLiteral("ResourceFPS");
const QString kAllExpectedBytes = QStringLiteral("AllExpectedBytes");
const QString kResourceURL = QStringLiteral("ResourceURL");
const QString kCurrentState = QStringLiteral("CurrentStateForDownloadItem");
const QString kPathToSavedFile = QStringLiteral("PathToToSavedFile");
const QString kPathToSavedAudioFile = QStringLiteral("PathToTheSavedAudioFile");
const QString kPathToPackage = QStringLiteral("PathToPackageOfDownload");
// Added to the stored form: the token of the package the record made; lists stored before it read without one.
const QString kPackageToken = QStringLiteral("PackageToken");
// Added to the stored form: the folder chosen for the record at its click.
const QString kChosenFolder = QStringLiteral("ChosenFolder");
const QString kResourceFilter = QStringLiteral("ResourceFilter");
const QString kPartReceivedBytes = QStringLiteral("PartReceivedBytes");
const QString kReceivedBytes = QStringLiteral("ReceivedBytes");
const QString kRtmpInformation = QStringLiteral("RTMPInformationDictionary");
const QString kRtmpResumedDownload = QStringLiteral("RTMPResumedDownload");
const QString kRtmpCurrentTimestamp = QStringLiteral("RTMPCurrentTimestamp");
const QString kPathToFileDashVideo = QStringLiteral("PathToFileDashVideo");
const QString kPathToFileDashSound = QStringLiteral("PathToFileDashSound");
const QString kVideoWasSaved = QStringLiteral("VideoWasSaved");
const QString kSoundWasSaved = QStringLiteral("SoundWasSaved");
const QString kPathToFileDashAudio = QStringLiteral("PathToFileDashAudio");
const QString kPathToFileWithCover = QStringLiteral("PathToFileWithCover");
const QString kPathToCoverImage = QStringLiteral("PathToCoverImage");
const QString kThumbnailURL = QStringLiteral("ThumbnailURL");
const QString kUrlOfSegments = QStringLiteral("UrlOfSegments");
const QString kNumOfSegment = QStringLiteral("NumOfSegment");
const QString kUrlOfSoundSegments = QStringLiteral("UrlOfSoundSegments");
const QString kNumOfSoundSegment = QStringLiteral("NumOfSoundSegment");
const QString kAllExpectedBytesOfSound = QStringLiteral("AllExpectedBytesOfSound");
const QString kSoundItemURL = QStringLiteral("SoundItemURL");
const QString kPartReceivedBytesOfSound = QStringLiteral("PartReceivedBytesOfSound");
const QString kReceivedBytesOfSound = QStringLiteral("ReceivedBytesOfSound");
const QString kSubtitleTracks = QStringLiteral("SubtitleTracks");
const QString kAutomaticSubtitleTracks = QStringLiteral("AutomaticSubtitleTracks");
const QString kResourceValidator = QStringLiteral("ResourceValidator");
const QString kSoundValidator = QStringLiteral("SoundValidator");
// Added to the stored form: the last conversion run failed by itself, so the row still says so after a restart.
const QString kConversionFailed = QStringLiteral("ConversionFailed");

// --- writing ---

void putIfSet(QVariantMap& record, const QString& key, const QString& value)
{
    if (!value.isEmpty())
        record.insert(key, value);
}

void putUnsigned(QVariantMap& record, const QString& key, quint64 value)
{
    record.insert(key, QVariant::fromValue<quint64>(value));
}

void putInt64(QVariantMap& record, const QString& key, qint64 value)
{
    record.insert(key, QVariant::fromValue<qint64>(value));
}

void putCount(QVariantMap& record, const QString& key, quint64 value)
{
    // A segment index is read back as a signed 32-bit number, so it is stored as one.
    const quint64 cap = static_cast<quint64>(std::numeric_limits<qint32>::max());
    record.insert(key, QVariant::fromValue<qint32>(static_cast<qint32>(std::min(value, cap))));
}

// --- reading: stored files can be hand-edited or come from older builds, so a value of an unexpected
// type reads as if it were missing, never as a converted guess ---

std::optional<QString> stringValue(const QVariantMap& record, const QString& key)
{
    const QVariant value = record.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

void readString(const QVariantMap& record, const QString& key, QString& target);

// A stored file path is taken only when it is absolute: a relative one would resolve against whatever
// the working folder happens to be.
void readPath(const QVariantMap& record, const QString& key, QString& target)
{
    QString value;
    readString(record, key, value);
    if (QDir::isAbsolutePath(value))
        target = value;
}

void readString(const QVariantMap& record, const QString& key, QString& target)
{
    if (std::optional<QString> value = stringValue(record, key))
        target = *value;
}

// The number when it is a whole number that fits T; nothing otherwise. Doubles are accepted because a JSON
// store may hand whole numbers back as doubles.
template <typename T> std::optional<T> integerValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong number = value.toULongLong();
        return std::in_range<T>(number) ? std::optional<T>(static_cast<T>(number)) : std::nullopt;
    }
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong: {
        const qlonglong number = value.toLongLong();
        return std::in_range<T>(number) ? std::optional<T>(static_cast<T>(number)) : std::nullopt;
    }
    case QMetaType::Float:
    case QMetaType::Double: {
        const double number = value.toDouble();
        // 2^63 is exactly representable; anything at or beyond it does not fit a qlonglong.
        if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0
            || number >= 9223372036854775808.0)
            return std::nullopt;
        const auto whole = static_cast<qlonglong>(number);
        return std::in_range<T>(whole) ? std::optional<T>(static_cast<T>(whole)) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

template <typename T> T readNumber(const QVariantMap& record, const QString& key)
{
    return integerValue<T>(record.value(key)).value_or(T {});
}

// A stored byte count. Counts are added up (video and sound, saved and in progress), so one beyond any real
// file (a petabyte) or below the "unknown" -1 is malformed and reads as missing: the sums never overflow.
qint64 readByteCount(const QVariantMap& record, const QString& key)
{
    constexpr qint64 kLargestByteCount = qint64(1) << 50;
    const qint64 count = readNumber<qint64>(record, key);
    return count >= -1 && count <= kLargestByteCount ? count : 0;
}

// A segment index: a negative one would index before the first segment, so it reads as missing.
quint64 readSegmentIndex(const QVariantMap& record, const QString& key)
{
    return static_cast<quint64>(std::max(readNumber<qint32>(record, key), 0));
}

bool readBool(const QVariantMap& record, const QString& key)
{
    const QVariant value = record.value(key);
    return value.typeId() == QMetaType::Bool && value.toBool();
}

std::optional<QStringList> stringListValue(const QVariantMap& record, const QString& key)
{
    const QVariant value = record.value(key);
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList strings;
    for (const QVariant& element : value.toList()) {
        // One foreign element makes the whole list untrustworthy: a gap would shift every later segment.
        if (element.typeId() != QMetaType::QString)
            return std::nullopt;
        strings.append(element.toString());
    }
    return strings;
}

std::optional<QVariantMap> mapValue(const QVariantMap& record, const QString& key)
{
    const QVariant value = record.value(key);
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value.toMap();
}

// Language code -> address; entries whose address is not a string are left out.
std::optional<QVariantMap> trackMapValue(const QVariantMap& record, const QString& key)
{
    std::optional<QVariantMap> map = mapValue(record, key);
    if (!map)
        return std::nullopt;
    for (auto it = map->begin(); it != map->end();) {
        if (it.value().typeId() != QMetaType::QString)
            it = map->erase(it);
        else
            ++it;
    }
    return map;
}

} // namespace

QVariantMap DownloadItem::dictionaryRepresentation()
{
    QVariantMap record;

    const QString originPage = getPageUrl();
    putIfSet(record, kUrlOfOriginPage, originPage);

    // A restored record has no page to ask: its own page title, read from the list, is stored again, or a list
    // stored twice would know its page only by its address.
    const QString ownerPageTitle = getPageTitle();
    const QString storedPageTitle = ownerPageTitle.isEmpty() ? pageTitle : ownerPageTitle;
    putIfSet(record, kPageTitle, storedPageTitle.isEmpty() ? originPage : storedPageTitle);

    putIfSet(record, kResourceTitle, resourceTitle.isEmpty() ? ownerPageTitle : resourceTitle);

    putIfSet(record, kResourceType, resourceType);
    putIfSet(record, kResourceMimeType, mimeType);

    putUnsigned(record, kResourceResolution, resolution);
    putUnsigned(record, kResourceDuration, duration);
    putUnsigned(record, kResourceTag, itag);
    putUnsigned(record, kResourceFPS, fps);
    putInt64(record, kAllExpectedBytes, totalExpectedBytes);
    putIfSet(record, kResourceURL, resourceUrl);
    const int state = currentState;
    record.insert(kCurrentState, QVariant::fromValue<int>(state));

    putIfSet(record, kPathToSavedFile, pathToSavedFile);
    putIfSet(record, kPathToSavedAudioFile, pathToSavedAudioFile);

    if (!pathToPackageOfDownload.isEmpty()) {
        record.insert(kPathToPackage, pathToPackageOfDownload);
        putIfSet(record, kPackageToken, packageToken);
    } else if (state == DownloadItemStateQueued) {
        // The package the launch will create, so a restart can find it again: the index of package claims keeps it
        // for the launch. Without a download folder nothing is predicted.
        putIfSet(record, kPathToPackage, PackageClaims::of(*this).expectedPackagePath(*this));
    }
    putIfSet(record, kChosenFolder, chosenFolder);

    if (state != DownloadItemStateCompleted) {
        putIfSet(record, kResourceFilter, filter);
        putInt64(record, kPartReceivedBytes, partReceivedBytes);
        putInt64(record, kReceivedBytes, receivedBytes);
        putIfSet(record, kResourceValidator, resourceValidator);
        putIfSet(record, kSoundValidator, soundValidator);
        if (state == DownloadItemStateConversionInterrupted && conversionFailed.load())
            record.insert(kConversionFailed, true);

        if (!rtmpInfo.isEmpty()) {
            record.insert(kRtmpInformation, rtmpInfo);
            record.insert(kRtmpResumedDownload, bool(needResumeDownload));
            record.insert(kRtmpCurrentTimestamp, QVariant::fromValue<quint32>(currentTimestamp));
        } else if (youtubeDirectLinkVideo()) {
            putIfSet(record, kPathToFileDashVideo, pathToFileDashVideo);
            putIfSet(record, kPathToFileDashSound, pathToFileDashSound);
            record.insert(kVideoWasSaved, bool(videoWasSaved));
            record.insert(kSoundWasSaved, bool(soundWasSaved));

            if (mimeType.startsWith(QLatin1String("audio"))) {
                putIfSet(record, kPathToFileDashAudio, pathToFileDashAudio);
                putIfSet(record, kPathToFileWithCover, pathToAudioFileWithCover);
                putIfSet(record, kPathToCoverImage, pathToCoverImage);
                QString thumbnail = previewUrl;
                if (thumbnail.isEmpty()) {
                    if (const std::shared_ptr<DownloadItem> container = parentItem())
                        thumbnail = container->previewUrl;
                }
                putIfSet(record, kThumbnailURL, thumbnail);
            } else if (mimeType.startsWith(QLatin1String("video"))) {
                if (!urlOfSegments.isEmpty()) {
                    record.insert(kUrlOfSegments, urlOfSegments);
                    putCount(record, kNumOfSegment, numOfSegment);
                    if (urlOfSoundSegments.isEmpty()) {
                        if (const std::shared_ptr<DownloadItem> sound = getSoundItem())
                            urlOfSoundSegments = sound->urlOfSegments;
                    }
                    if (!urlOfSoundSegments.isEmpty()) {
                        record.insert(kUrlOfSoundSegments, urlOfSoundSegments);
                        putCount(record, kNumOfSoundSegment, numOfSoundSegment);
                        putInt64(record, kAllExpectedBytesOfSound, totalExpectedBytesOfSound);
                    }
                }
                if (youtubeDashVideo()) {
                    QString soundAddress = urlSoundItem;
                    if (soundAddress.isEmpty()) {
                        if (const std::shared_ptr<DownloadItem> sound = getSoundItem())
                            soundAddress = sound->resourceUrl;
                    }
                    putIfSet(record, kSoundItemURL, soundAddress);
                    putInt64(record, kAllExpectedBytesOfSound, totalExpectedBytesOfSound);
                    putInt64(record, kPartReceivedBytesOfSound, partReceivedBytesOfSound);
                    putInt64(record, kReceivedBytesOfSound, receivedBytesOfSound);
                }
            }
        }
    }

    if (const std::shared_ptr<DownloadItem> container = parentItem()) {
        if (!container->subtitleTracks.isEmpty())
            record.insert(kSubtitleTracks, container->subtitleTracks);
        if (!container->automaticCaptions.isEmpty())
            record.insert(kAutomaticSubtitleTracks, container->automaticCaptions);
    }

    return record;
}

void DownloadItem::initWithDictionaryRepresentation(const QVariantMap& record)
{
    readString(record, kPageTitle, pageTitle);
    readString(record, kResourceTitle, resourceTitle);
    resourceType = stringValue(record, kResourceType).value_or(QString());
    readString(record, kResourceMimeType, mimeType);

    resolution = readNumber<quint64>(record, kResourceResolution);
    duration = readNumber<quint64>(record, kResourceDuration);
    itag = readNumber<quint64>(record, kResourceTag);
    fps = readNumber<quint64>(record, kResourceFPS);
    totalExpectedBytes = readByteCount(record, kAllExpectedBytes);
    totalExpectedBytesOfSound = readByteCount(record, kAllExpectedBytesOfSound);

    if (std::optional<QVariantMap> tracks = trackMapValue(record, kSubtitleTracks))
        subtitleTracks = *tracks;
    if (std::optional<QVariantMap> tracks = trackMapValue(record, kAutomaticSubtitleTracks))
        automaticCaptions = *tracks;
    readPath(record, kPathToSavedFile, pathToSavedFile);
    readPath(record, kPathToSavedAudioFile, pathToSavedAudioFile);
    // Kept as stored whatever it names: what the record may delete, write into or resume into is decided by what
    // the folder is (DownloadItem::ownsPackage), so a folder that is no package is refused truthfully, never taken
    // for a lost one.
    QString package;
    readPath(record, kPathToPackage, package);
    QString token;
    if (!package.isEmpty())
        readString(record, kPackageToken, token);
    setPackage(package, token);
    readPath(record, kChosenFolder, chosenFolder);
    readString(record, kSoundItemURL, urlSoundItem);
    resourceUrl = stringValue(record, kResourceURL).value_or(QString());
    readString(record, kUrlOfOriginPage, pageUrl);

    const int state = readNumber<qint32>(record, kCurrentState);
    currentState = state;
    if (state == DownloadItemStateCompleted)
        return;

    readString(record, kResourceFilter, filter);
    partReceivedBytes = readByteCount(record, kPartReceivedBytes);
    receivedBytes = readByteCount(record, kReceivedBytes);
    readString(record, kResourceValidator, resourceValidator);
    readString(record, kSoundValidator, soundValidator);
    conversionFailed = state == DownloadItemStateConversionInterrupted && readBool(record, kConversionFailed);

    if (std::optional<QVariantMap> rtmp = mapValue(record, kRtmpInformation)) {
        rtmpInfo = *rtmp;
        needResumeDownload = readBool(record, kRtmpResumedDownload);
        currentTimestamp = readNumber<quint32>(record, kRtmpCurrentTimestamp);
    } else if (mimeType.startsWith(QLatin1String("video"))) {
        readPath(record, kPathToFileDashVideo, pathToFileDashVideo);
        readPath(record, kPathToFileDashSound, pathToFileDashSound);
        videoWasSaved = readBool(record, kVideoWasSaved);
        soundWasSaved = readBool(record, kSoundWasSaved);
        if (std::optional<QStringList> segments = stringListValue(record, kUrlOfSegments)) {
            urlOfSegments = *segments;
            numOfSegment = readSegmentIndex(record, kNumOfSegment);
            if (std::optional<QStringList> soundSegments = stringListValue(record, kUrlOfSoundSegments)) {
                urlOfSoundSegments = *soundSegments;
                numOfSoundSegment = readSegmentIndex(record, kNumOfSoundSegment);
            }
            totalExpectedBytesOfSound = readByteCount(record, kAllExpectedBytesOfSound);
        }
        if (youtubeDashVideo()) {
            readString(record, kSoundItemURL, urlSoundItem);
            totalExpectedBytesOfSound = readByteCount(record, kAllExpectedBytesOfSound);
            partReceivedBytesOfSound = readByteCount(record, kPartReceivedBytesOfSound);
            receivedBytesOfSound = readByteCount(record, kReceivedBytesOfSound);
        }
    } else if (mimeType.startsWith(QLatin1String("audio"))) {
        readPath(record, kPathToFileDashAudio, pathToFileDashAudio);
        readPath(record, kPathToFileWithCover, pathToAudioFileWithCover);
        readPath(record, kPathToCoverImage, pathToCoverImage);
        previewUrl = stringValue(record, kThumbnailURL).value_or(QString());
    }
}

std::shared_ptr<DownloadItem> DownloadItem::itemFromDictionaryRepresentation(const QVariantMap& record)
{
    std::shared_ptr<DownloadItem> item = DownloadItem::create();
    item->initWithDictionaryRepresentation(record);
    return item;
}

} // namespace rw

#include "model/DownloadItem.h"

#include <algorithm>

#include "model/Localizer.h"

namespace rw {

namespace {

constexpr quint64 kFirstLargeResolution = 1440;
// Large resolutions are only offered as the separate video streams of the newer formats.
constexpr quint64 kFirstLargeResolutionItag = 249;
constexpr quint64 kHighFrameRate = 31;
constexpr quint64 kStandardFrameRate = 30;

bool isThreeDimensionalItag(quint64 itag)
{
    return itag >= 82 && itag <= 102;
}

FormatMenuEntry formatEntry(const QString& title, const DownloadItemPtr& child, qint64 tag = 0)
{
    FormatMenuEntry entry;
    entry.kind = FormatMenuEntry::Kind::Format;
    entry.title = title;
    entry.tag = tag;
    entry.item = child;
    return entry;
}

FormatMenuEntry headerEntry(const QString& key)
{
    FormatMenuEntry entry;
    entry.kind = FormatMenuEntry::Kind::Header;
    entry.title = Localizer::localizedStringForKey(key);
    entry.enabled = false;
    return entry;
}

FormatMenuEntry separatorEntry()
{
    FormatMenuEntry entry;
    entry.kind = FormatMenuEntry::Kind::Separator;
    entry.enabled = false;
    return entry;
}

// Higher resolution first, then higher frame rate, then type; children without a record sink to the end.
bool offeredBefore(const DownloadItemPtr& a, const DownloadItemPtr& b)
{
    if (!a || !b)
        return a && !b;
    if (a->resolution != b->resolution)
        return a->resolution > b->resolution;
    if (a->fps != b->fps)
        return a->fps > b->fps;
    return a->resourceType > b->resourceType;
}

// An earlier listed format equal to `child` but with a higher itag gives way to it. A 3D entry is another
// format even at the same type and height, so a plain stream never pushes it out of the menu.
void removeReplacedVideoEntry(QList<FormatMenuEntry>& videoEntries, const DownloadItem& child)
{
    const auto replaced = std::find_if(videoEntries.begin(), videoEntries.end(), [&child](const FormatMenuEntry& e) {
        const DownloadItem& listed = *e.item;
        if (isThreeDimensionalItag(listed.itag))
            return false;
        if (listed.resourceType != child.resourceType || listed.resolution != child.resolution
            || listed.itag <= child.itag)
            return false;
        const bool frameRateUnknown = listed.fps <= kStandardFrameRate && child.fps == 0;
        return frameRateUnknown || listed.fps == child.fps;
    });
    if (replaced != videoEntries.end())
        videoEntries.erase(replaced);
}

void removeLowerItagAudioEntry(QList<FormatMenuEntry>& audioEntries, const DownloadItem& child)
{
    const auto replaced = std::find_if(audioEntries.begin(), audioEntries.end(), [&child](const FormatMenuEntry& e) {
        return e.item->resourceType == child.resourceType && e.item->itag < child.itag;
    });
    if (replaced != audioEntries.end())
        audioEntries.erase(replaced);
}

// Titles are filled in one pass: a type taken from an address may itself hold "%1", which a chain of
// single arg() calls would treat as a placeholder.
void addVideoEntry(QList<FormatMenuEntry>& videoEntries, const DownloadItemPtr& child)
{
    const quint64 resolution = child->resolution;
    const quint64 fps = child->fps;
    const quint64 itag = child->itag;
    const QString frameRateText = fps >= kHighFrameRate ? QStringLiteral(" %1 fps").arg(fps) : QString();
    const QString classWord = DownloadItem::decideSuffixByResolution(resolution);
    const QString classText = classWord.isEmpty() ? QString() : QStringLiteral("(%1)").arg(classWord);

    if (resolution < kFirstLargeResolution) {
        if (isThreeDimensionalItag(itag)) {
            videoEntries.append(
                formatEntry(QStringLiteral("%1 %2p 3D").arg(child->resourceType, QString::number(resolution)), child));
            return;
        }
        if (child->mimeType.contains(QLatin1String("webm")))
            return;
        removeReplacedVideoEntry(videoEntries, *child);
        videoEntries.append(
            formatEntry(QStringLiteral("%1 %2p %3%4")
                            .arg(child->resourceType, QString::number(resolution), classText, frameRateText),
                child));
        return;
    }

    if (itag < kFirstLargeResolutionItag)
        return;
    // Large webm streams are merged with sound into an mp4, which is what the user receives.
    const QString shownType
        = child->resourceType == QLatin1String("webm") ? QStringLiteral("mp4") : child->resourceType;
    videoEntries.append(
        formatEntry(QStringLiteral("%1 %2p %3%4").arg(shownType, QString::number(resolution), classText, frameRateText),
            child, static_cast<qint64>(resolution)));
}

void addAudioEntry(QList<FormatMenuEntry>& audioEntries, const DownloadItemPtr& child, int filter)
{
    const QString& type = child->resourceType;
    const FormatMenuEntry entry
        = formatEntry(QStringLiteral("%1 %2 Kb/s").arg(type, QString::number(quint64(child->audioBitrate))), child);

    if (type == QLatin1String("mp3")) {
        audioEntries.prepend(entry);
    } else if (type == QLatin1String("m4a")) {
        removeLowerItagAudioEntry(audioEntries, *child);
        if (audioEntries.isEmpty())
            audioEntries.append(entry);
        else
            audioEntries.insert(1, entry);
    } else if (type == QLatin1String("webm") && filter != ScopeFilterSimpleView) {
        removeLowerItagAudioEntry(audioEntries, *child);
        audioEntries.append(entry);
    }
}

} // namespace

QList<FormatMenuEntry> DownloadItem::menuItemsForFormatsAndResolutions(int filter)
{
    if (linksDownloadingVideos.isEmpty())
        return {};

    // Children with equal keys keep the order extraction gave them, so the menu is the same on every build.
    std::stable_sort(linksDownloadingVideos.begin(), linksDownloadingVideos.end(), offeredBefore);

    QList<FormatMenuEntry> videoEntries;
    QList<FormatMenuEntry> audioEntries;
    for (const DownloadItemPtr& child : std::as_const(linksDownloadingVideos)) {
        if (!child)
            continue;
        if (child->mimeType.startsWith(QLatin1String("video")))
            addVideoEntry(videoEntries, child);
        else if (child->mimeType.startsWith(QLatin1String("audio")))
            addAudioEntry(audioEntries, child, filter);
    }

    QList<FormatMenuEntry> menu { FormatMenuEntry {} };
    switch (filter) {
    case ScopeFilterSimpleView:
    case ScopeFilterAll:
        menu.append(headerEntry(QStringLiteral("menuItemVideo")));
        menu.append(videoEntries);
        if (!audioEntries.isEmpty()) {
            menu.append(separatorEntry());
            menu.append(headerEntry(QStringLiteral("menuItemAudio")));
            menu.append(audioEntries);
        }
        break;
    case ScopeFilterVideo:
        menu.append(videoEntries);
        break;
    case ScopeFilterAudio:
        menu.append(audioEntries);
        break;
    default:
        break;
    }
    return menu;
}

DownloadItemPtr DownloadItem::getActualSelectedItem(int filter)
{
    if (!isVideoLinks() || linksDownloadingVideos.isEmpty())
        return sharedFromThis();

    const QList<FormatMenuEntry> menu = menuItemsForFormatsAndResolutions(filter);

    // Without a choice yet, the first format of the menu is the one meant: it follows the empty item, and
    // under "all" also the video header.
    std::atomic<quint64>* stored = nullptr;
    quint64 firstFormatIndex = 1;
    switch (filter) {
    case ScopeFilterAudio:
        stored = &selectedFormatIndexForAudio;
        break;
    case ScopeFilterVideo:
        stored = &selectedFormatIndexForVideo;
        break;
    case ScopeFilterAll:
        stored = &selectedFormatIndex;
        firstFormatIndex = 2;
        break;
    default:
        return sharedFromThis();
    }
    if (*stored == 0)
        *stored = firstFormatIndex;

    const quint64 index = *stored;
    if (index >= static_cast<quint64>(menu.size()))
        return sharedFromThis();
    return menu.at(static_cast<qsizetype>(index)).item;
}

QString DownloadItem::decideSuffixByResolution(quint64 height)
{
    const char* key = nullptr;
    if (height >= 4320)
        key = "resolution8K";
    else if (height >= 2880)
        key = "resolution5K";
    else if (height >= 2160)
        key = "resolution4K";
    else if (height >= 1081)
        key = "resolution2K";
    else if (height == 720)
        key = "resolutionHD";
    else if (height == 1080)
        key = "resolutionFullHD";
    if (!key)
        return {};
    return Localizer::localizedStringForKey(QLatin1String(key));
}

} // namespace rw

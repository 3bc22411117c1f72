/*
 * Pure helpers for the single-video view: the duration text, the download button's title key and
 * flag for an item state, the first usable format entry, and a medium-quality variant of a preview
 * address.
 */
#include "window/OneVideoPresentation.h"

#include "model/DownloadItemState.h"

namespace rw {

QString formatDurationText(quint64 seconds)
{
    // Zero gives "". Example: 3725 s is 1 h, 2 min, 5 s, shown as "1:02:05"; 125 s is "2:05", with
    // the minutes unpadded when there are no hours.
    if (seconds == 0)
        return {};
    const quint64 hours = seconds / 3600;
    const quint64 minutes = (seconds % 3600) / 60;
    const quint64 rest = seconds % 60;
    if (hours > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(rest, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
}

std::optional<DownloadButtonLook> downloadButtonLookForState(int state)
{
    // Only the downloading and converting states clear the flag; a state not listed gives no look
    // at all.
    switch (state) {
    case DownloadItemStateNotStarted:
        return DownloadButtonLook { QStringLiteral("btnTitleDownload"), true };
    case DownloadItemStateDownloading:
    case DownloadItemStateConvertingVideo:
    case DownloadItemStateConvertingAudio:
        return DownloadButtonLook { QStringLiteral("btnTitleDownloading"), false };
    case DownloadItemStateQueued:
    case DownloadItemStateQueuedForResume:
        return DownloadButtonLook { QStringLiteral("btnTitleQueued"), true };
    case DownloadItemStateSuspended:
    case DownloadItemStateStoppedByError:
    // A failed conversion keeps its inputs: the button runs it again instead of staying on "Downloading".
    case DownloadItemStateConversionInterrupted:
        return DownloadButtonLook { QStringLiteral("btnTitleResume"), true };
    case DownloadItemStateCompleted:
        return DownloadButtonLook { QStringLiteral("btnTitleShowInFinder"), true };
    default:
        return std::nullopt;
    }
}

int firstFormatEntryIndex(const QList<FormatMenuEntry>& entries)
{
    for (int i = 0; i < entries.size(); ++i) {
        // Entries of another kind, and format entries with no item, are skipped; -1 when no entry
        // is left.
        if (entries.at(i).kind == FormatMenuEntry::Kind::Format && entries.at(i).item)
            return i;
    }
    return -1;
}

QString mediumQualityPreviewUrl(const QString& previewUrl)
{
    // "" when there is no "default" or the address is already medium quality; otherwise every
    // "default" becomes "mqdefault", as ".../default.jpg" becomes ".../mqdefault.jpg".
    if (!previewUrl.contains(QLatin1String("default")) || previewUrl.contains(QLatin1String("mqdefault")))
        return {};
    QString variant = previewUrl;
    variant.replace(QLatin1String("default"), QLatin1String("mqdefault"));
    return variant;
}

} // namespace rw

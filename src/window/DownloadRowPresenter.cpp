/*
 * Turns one reading of a download record into what its row shows. fromItem copies the record's
 * fields, loading the atomic ones once each. presentDownloadRow then chooses, by the link-update
 * flag and the state, the progress text, the bar, the button images and flags, and the text
 * spacing. Byte counts become text through the caller's sizeText.
 */
#include "window/DownloadRowPresenter.h"

#include "model/DownloadItem.h"
#include "model/DownloadItemState.h"
#include "model/Localizer.h"
#include "model/Utility.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace rw {

namespace {

QString text(const char* key)
{
    return Localizer::localizedStringForKey(QString::fromLatin1(key));
}

QString percentText(double percent)
{
    // NaN or infinity reads as 0, and the value is clamped and shown with no decimals in the
    // current locale, so 104.6 gives "100" and 42.6 gives "43".
    return QLocale().toString(std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) : 0.0, 'f', 0);
}

} // namespace

DownloadRowInput DownloadRowInput::fromItem(const DownloadItem& item)
{
    DownloadRowInput input;
    input.resourceTitle = item.resourceTitle;
    input.resourceType = item.resourceType;
    input.pathToSavedFile = pathToFileShownForItem(item);
    input.mimeType = item.mimeType;
    input.resolution = item.resolution.load();
    input.state = item.currentState.load();
    input.updatingLink = item.updatingLink.load();
    input.percentOfConvert = item.percentOfConvert.load();
    input.conversionFailed = item.conversionFailed.load();
    input.savedSize = item.savedSize.load();
    input.wholeExpectedBytes = item.wholeExpectedBytesForItem();
    input.receivedBytes = item.receivedByteForItemCurrently();
    // Only a running transfer gets a remaining-time text; only the downloading case below reads
    // it.
    if (input.state == DownloadItemStateDownloading)
        input.timeLeft = Utility::timeLeftToLoadItem(item);
    return input;
}

DownloadRowDisplay presentDownloadRow(const DownloadRowInput& input, const SizeText& sizeText)
{
    // A negative count reads as the localized "notAvailable" text instead of reaching sizeText.
    const auto bytes = [&](qint64 count) { return count < 0 ? text("notAvailable") : sizeText(count); };
    const qint64 whole = input.wholeExpectedBytes;
    const qint64 received = input.receivedBytes;

    DownloadRowDisplay display;
    display.fileName
        = shownFileName(downloadFileName(input.resourceTitle, input.resourceType, input.mimeType, input.resolution),
            input.pathToSavedFile, input.state);

    const auto showBar = [&] {
        display.barVisible = true;
        // Totals beyond int must not reach the bar: it shows a share in fixed steps, or busy when unknown.
        if (whole <= 0) {
            display.barBusy = true;
            return;
        }
        // Example: received 250 of whole 1000 gives a share of 0.25 and barValue 250. A negative
        // received count gives 0, and more than the whole gives the full 1000 steps.
        const double share = std::clamp(double(std::max<qint64>(received, 0)) / double(whole), 0.0, 1.0);
        display.barValue = int(std::lround(share * DownloadRowDisplay::kBarSteps));
    };
    const auto receivedOfWhole = [&](const QString& note) {
        // With no note this gives "received  of whole", with two spaces; a note is appended after
        // " - ".
        return note.isEmpty() ? QStringLiteral("%1  of %2").arg(bytes(received), bytes(whole))
                              : QStringLiteral("%1  of %2 - %3").arg(bytes(received), bytes(whole), note);
    };

    if (input.updatingLink) {
        // The link is being refreshed: nothing can be done with the row until it is back.
        display.progressText = text("txtStateUpdateLinks");
        display.rowButtonEnabled = false;
        // While the link refreshes, the button already shows the image it will have afterwards,
        // but stays disabled.
        display.rowButtonImage
            = input.state == DownloadItemStateSuspended || input.state == DownloadItemStateStoppedByError
            ? RowButtonImage::Reload
            : RowButtonImage::Cancel;
        // A queued record keeps the finder button off in both branches.
        display.finderButtonEnabled = input.state != DownloadItemStateQueued;
    } else {
        display.finderButtonEnabled = true;
        display.rowButtonEnabled = true;
        switch (input.state) {
        case DownloadItemStateDownloading:
            showBar();
            display.progressText = receivedOfWhole(input.timeLeft);
            break;
        case DownloadItemStateQueued:
            display.progressText = text("txtStateQueued");
            display.finderButtonEnabled = false;
            break;
        case DownloadItemStateConvertingVideo:
            // The percent fills the localized text's placeholder, and the row button stays off
            // until the conversion ends.
            display.progressText = text("txtVideoConverted").arg(percentText(input.percentOfConvert));
            display.rowButtonEnabled = false;
            break;
        case DownloadItemStateConvertingAudio:
            display.progressText = text("txtAudioConverted").arg(percentText(input.percentOfConvert));
            display.rowButtonEnabled = false;
            break;
        case DownloadItemStateSuspended:
        case DownloadItemStateStoppedByError:
            showBar();
            display.progressText = receivedOfWhole(text("txtStateSuspended"));
            display.rowButtonImage = RowButtonImage::Reload;
            break;
        case DownloadItemStateConversionInterrupted:
            display.progressText
                = text(input.conversionFailed ? "txtStateConversionFailed" : "txtStateSuspendedConvert");
            break;
        case DownloadItemStateQueuedForResume:
            showBar();
            display.progressText = text("txtStateResumedAndQueued");
            break;
        case DownloadItemStateCompleted:
            // Example: savedSize 0 with whole 5000 shows the size of 5000 bytes; any positive
            // savedSize is shown in its place.
            display.progressText = bytes(input.savedSize > 0 ? input.savedSize : whole);
            break;
        // Any other state shows the expected total and leaves the row button disabled.
        default:
            display.progressText = bytes(whole);
            display.rowButtonEnabled = false;
            break;
        }
    }
    // The tool tip is set in every case except a completed record whose link is not being
    // refreshed.
    if (input.updatingLink || input.state != DownloadItemStateCompleted)
        display.progressToolTip = display.progressText;
    // With a bar, the title and progress line move to 7 from the row's edges, instead of 13 and
    // 14, to make room for it.
    if (display.barVisible) {
        display.titleTop = 7;
        display.infoBottom = 7;
    }
    return display;
}

} // namespace rw

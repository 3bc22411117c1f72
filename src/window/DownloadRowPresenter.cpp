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

// A file-name extension is a short word after the last dot; "Episode 3.5 of the series" has none.
qsizetype extensionDot(const QString& title)
{
    const qsizetype dot = title.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == title.size() - 1 || title.size() - dot - 1 > 5)
        return -1;
    for (qsizetype i = dot + 1; i < title.size(); ++i) {
        if (!title.at(i).isLetterOrNumber())
            return -1;
    }
    return dot;
}

QString percentText(double percent)
{
    return QLocale().toString(std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) : 0.0, 'f', 0);
}

} // namespace

DownloadRowInput DownloadRowInput::fromItem(const DownloadItem& item)
{
    DownloadRowInput input;
    input.resourceTitle = item.resourceTitle;
    input.resourceType = item.resourceType;
    input.pathToSavedFile = item.getPathToSavedFileForItem();
    input.mimeType = item.mimeType;
    input.resolution = item.resolution.load();
    input.state = item.currentState.load();
    input.updatingLink = item.updatingLink.load();
    input.percentOfConvert = item.percentOfConvert.load();
    input.savedSize = item.savedSize.load();
    input.wholeExpectedBytes = item.wholeExpectedBytesForItem();
    input.receivedBytes = item.receivedByteForItemCurrently();
    if (input.state == DownloadItemStateDownloading)
        input.timeLeft = Utility::timeLeftToLoadItem(item);
    return input;
}

QString downloadFileName(const QString& title, const QString& type, const QString& mimeType, quint64 resolution)
{
    if (title.isEmpty())
        return title;
    QString name = title;
    const qsizetype dot = extensionDot(title);
    if (dot < 0 && !type.isEmpty())
        name = QStringLiteral("%1.%2").arg(title, type);
    if (type == QLatin1String("webm") && mimeType.startsWith(QLatin1String("video")) && resolution >= 1081)
        name = QStringLiteral("%1.mp4").arg(dot < 0 ? title : title.left(dot));
    return name;
}

QString shownFileName(const QString& nameFromTitle, const QString& pathToSavedFile, int state)
{
    // Plain string work: the list asks for every row's name, and a long list must not pay for path parsing.
    const QString saved = pathToSavedFile.mid(pathToSavedFile.lastIndexOf(QLatin1Char('/')) + 1);
    if (saved.isEmpty() || nameFromTitle.isEmpty())
        return nameFromTitle;
    if (state == DownloadItemStateCompleted)
        return saved;
    const qsizetype savedDot = saved.lastIndexOf(QLatin1Char('.'));
    const QString base = savedDot > 0 ? saved.left(savedDot) : saved;
    const qsizetype dot = extensionDot(nameFromTitle);
    return dot < 0 ? base : base + nameFromTitle.mid(dot);
}

DownloadRowDisplay presentDownloadRow(const DownloadRowInput& input, const SizeText& sizeText)
{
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
        const double share = std::clamp(double(std::max<qint64>(received, 0)) / double(whole), 0.0, 1.0);
        display.barValue = int(std::lround(share * DownloadRowDisplay::kBarSteps));
    };
    const auto receivedOfWhole = [&](const QString& note) {
        return note.isEmpty() ? QStringLiteral("%1  of %2").arg(bytes(received), bytes(whole))
                              : QStringLiteral("%1  of %2 - %3").arg(bytes(received), bytes(whole), note);
    };

    if (input.updatingLink) {
        // The link is being refreshed: nothing can be done with the row until it is back.
        display.progressText = text("txtStateUpdateLinks");
        display.rowButtonEnabled = false;
        display.rowButtonImage
            = input.state == DownloadItemStateSuspended || input.state == DownloadItemStateStoppedByError
            ? RowButtonImage::Reload
            : RowButtonImage::Cancel;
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
            display.progressText = text("txtStateSuspendedConvert");
            break;
        case DownloadItemStateQueuedForResume:
            showBar();
            display.progressText = text("txtStateResumedAndQueued");
            break;
        case DownloadItemStateCompleted:
            display.progressText = bytes(input.savedSize > 0 ? input.savedSize : whole);
            break;
        default:
            display.progressText = bytes(whole);
            display.rowButtonEnabled = false;
            break;
        }
    }
    if (input.updatingLink || input.state != DownloadItemStateCompleted)
        display.progressToolTip = display.progressText;
    if (display.barVisible) {
        display.titleTop = 7;
        display.infoBottom = 7;
    }
    return display;
}

} // namespace rw

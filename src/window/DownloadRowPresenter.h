#pragma once

#include "model/DownloadFileName.h"

#include <QString>

#include <functional>

namespace rw {

class DownloadItem;

// What a downloads-list row reads of its record, taken once so a row is drawn from one consistent moment.
struct DownloadRowInput
{
    QString resourceTitle;
    QString resourceType;
    QString pathToSavedFile; // the file the download writes or wrote, "" before it starts
    QString mimeType;
    quint64 resolution = 0;
    int state = 0;
    bool updatingLink = false;
    double percentOfConvert = 0.0;
    bool conversionFailed = false; // the last conversion failed by itself, rather than being stopped
    qint64 savedSize = 0;
    qint64 wholeExpectedBytes = 0; // W: every byte expected, sound included
    qint64 receivedBytes = 0; // V: bytes received so far
    QString timeLeft; // remaining-time text of a running transfer, "" when there is none

    static DownloadRowInput fromItem(const DownloadItem& item);
};

// The row's stop/resume/remove button image.
enum class RowButtonImage { Cancel, Reload };

// Everything a downloads-list row shows.
struct DownloadRowDisplay
{
    static constexpr int kBarSteps = 1000;

    QString fileName;
    bool barVisible = false;
    bool barBusy = false; // the total is unknown: an indeterminate bar
    int barValue = 0; // 0..kBarSteps
    QString progressText;
    // The progress line's tool tip: the line itself, so a line cut short can still be read; none in the
    // completed state, where the line is a bare size.
    QString progressToolTip;
    bool rowButtonEnabled = false;
    RowButtonImage rowButtonImage = RowButtonImage::Cancel;
    bool finderButtonEnabled = true;
    int titleTop = 13; // space above the file name
    int infoBottom = 14; // space below the progress line

    bool operator==(const DownloadRowDisplay&) const = default;
};

// Byte counts as text; a negative count (unknown) reads as "not available", never as "-1 bytes".
using SizeText = std::function<QString(qint64)>;

// What the row shows for its record's state.
DownloadRowDisplay presentDownloadRow(const DownloadRowInput& input, const SizeText& sizeText);

} // namespace rw

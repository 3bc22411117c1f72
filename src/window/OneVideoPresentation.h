#pragma once

#include "model/FormatMenuEntry.h"

#include <QList>
#include <QString>

#include <optional>

namespace rw {

// A video's duration as a player shows it: "0:45", "12:03", "1:00:00". "" for an unknown (zero) duration.
QString formatDurationText(quint64 seconds);

// The download button for a format's state: the title's Localizer key and whether it can be clicked; none
// where the state does not change the button.
struct DownloadButtonLook
{
    QString titleKey;
    bool enabled = true;
    bool operator==(const DownloadButtonLook&) const = default;
};
std::optional<DownloadButtonLook> downloadButtonLookForState(int state);

// The entry the format pop-up starts on: the first format of the menu, or -1 when it offers none.
int firstFormatEntryIndex(const QList<FormatMenuEntry>& entries);

// The address of the preview image to prefer for a first-site video: every "default" replaced by
// "mqdefault", or "" when the address has none.
QString mediumQualityPreviewUrl(const QString& previewUrl);

} // namespace rw

#pragma once

#include <QString>

#include <memory>

namespace rw {

class DownloadItem;

// One entry of a container's format and resolution menu; views turn these into real menus.
struct FormatMenuEntry
{
    enum class Kind { Empty, Header, Separator, Format };

    Kind kind = Kind::Empty;
    QString title;
    bool enabled = true;
    qint64 tag = 0;                     // the resolution for entries of 1440 lines or more
    std::shared_ptr<DownloadItem> item; // the offered format; only for Kind::Format
};

// The resource filter of the advanced mode and of the format menus.
enum ScopeFilter : int {
    ScopeFilterSimpleView = 0, // the single-video view: like All, but without webm audio
    ScopeFilterAll = 1,
    ScopeFilterVideo = 2,
    ScopeFilterAudio = 3,
    ScopeFilterFlash = 4,
};

} // namespace rw

#pragma once

namespace rw {

// The integer state of a DownloadItem, persisted as "CurrentStateForDownloadItem".
enum DownloadItemState : int {
    DownloadItemStateNotStarted = 0,
    DownloadItemStateDownloading = 1,
    DownloadItemStateQueued = 2,
    DownloadItemStateConvertingVideo = 3,
    DownloadItemStateConvertingAudio = 4,
    DownloadItemStateSuspended = 5,
    DownloadItemStateConversionInterrupted = 6,
    DownloadItemStateQueuedForResume = 7,
    DownloadItemStateCompleted = 9,
    DownloadItemStateStoppedByError = 10,
};

// Records in these states hold one of the download slots.
inline bool isActiveDownloadState(int state)
{
    return state == DownloadItemStateDownloading || state == DownloadItemStateConvertingVideo
        || state == DownloadItemStateConvertingAudio;
}

} // namespace rw

#pragma once

namespace rw {

class DownloadEngine;

// Connects the engine to the notifications the download queue answers: "RelaunchingItemDownloads"
// (a record to start again from nothing) and "ChangingProgressViewOfLoading" (the page-loading bar).
// Main thread. The window registers it once; removeObserver(&engine) on the default centre undoes it.
void registerDownloadQueueObservers(DownloadEngine& engine);
void unregisterDownloadQueueObservers(DownloadEngine& engine);

} // namespace rw

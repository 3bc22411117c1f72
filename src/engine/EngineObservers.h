#pragma once

namespace rw {

class MainWindowController;

// Connects the controller to the notifications the download queue answers: "RelaunchingItemDownloads"
// (a record to start again from nothing) and "ChangingProgressViewOfLoading" (the page-loading bar).
// Main thread. The window registers it once; removeObserver(&controller) on the default centre undoes it.
void registerDownloadQueueObservers(MainWindowController& controller);
void unregisterDownloadQueueObservers(MainWindowController& controller);

} // namespace rw

#pragma once

#include <QString>

// Names of the notifications the windows and the download machinery exchange. The texts are the ones observers
// match on, so they stay exactly as they are. Read them only at run time, never from another file-scope
// initialiser: their construction order against other translation units is not fixed.
namespace rw::Notifications {

inline const QString ChangeDataForDownloadItem = QStringLiteral("ChangeDataForDownloadItem");
inline const QString UpdateDataForItemInDownloadList = QStringLiteral("UpdateDataForItemInDownloadList");
inline const QString ReloadTheTableDownloadsList = QStringLiteral("ReloadTheTableDownloadsList");
inline const QString ReloadTableInAdvancedMode = QStringLiteral("ReloadTableInAdvancedMode");
inline const QString StartLoadingRequestedUrl = QStringLiteral("StartLoadingRequestedUrl");
inline const QString DownloadsListWasCleared = QStringLiteral("DownloadsListWasCleared");
inline const QString ChangingProgressViewOfLoading = QStringLiteral("ChangingProgressViewOfLoading");
inline const QString RelaunchingItemDownloads = QStringLiteral("RelaunchingItemDownloads");
inline const QString PluginsAvailabilityChanged = QStringLiteral("PluginsAvailabilityChanged");
inline const QString MainWindowWillClose = QStringLiteral("MainWindowWillClose");

} // namespace rw::Notifications

#pragma once

#include "model/DownloadsList.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>

class QProcess;

namespace rw {

class DownloadItem;
class DownloadRootItem;

// The process-wide state and services the application delegate offers the rest of the system. The link
// search and the engine live below the application layer, so they reach the delegate through this
// interface (the delegate installs itself at start; tests install a fake). Main thread only.
class ApplicationServices
{
public:
    virtual ~ApplicationServices() = default;

    static ApplicationServices* instance();
    static void install(ApplicationServices* services); // nullptr uninstalls

    // The delegate's properties (downloadsList, cookies, pathToLogFile).
    virtual DownloadsList& downloads() = 0; // newest first
    virtual QString cookieString() const = 0; // the first site's cookie header; never logged
    // The browser mode hands over the first site's session it saw; never logged.
    virtual void setCookies(const QString&) { }
    virtual QString journalPath() const = 0; // the converter journal

    virtual quint64 currentlyNumberOfActive() const = 0;
    virtual void cancelOfConnectionAndSavingForItem(const std::shared_ptr<DownloadItem>& item) = 0;
    virtual void terminateTaskForDownloadItem(const std::shared_ptr<DownloadItem>& item) = 0;
    // Converter children register here so quitting or clearing can stop them.
    virtual void registerConverterTask(QProcess* process) = 0;
    virtual void unregisterConverterTask(QProcess* process) = 0;
    virtual void appendSavedItemInUserDefaults(const std::shared_ptr<DownloadItem>& item) = 0;
    virtual void updateDownloadsListInUserDefaults() = 0;
    virtual void interruptOfProcessingPlaylistOrLinkForRoot(const std::shared_ptr<DownloadRootItem>& page) = 0;
    virtual void deliverNoticeWithInfo(const QVariantMap& info) = 0; // {"noticeText", "pathToSavedFile"}

    // The three standard alerts; the confirmations answer 1000 (Yes) or 1001 (No).
    virtual int showAlertConfirmation(
        const QString& message, const QString& info, const QString& suppressionTitle, const QString& suppressionKey)
        = 0;
    virtual int showAlertConfirmation(const QString& message, const QString& info) = 0;
    virtual void showAlertAboutError(const QString& message, const QString& info) = 0;

    virtual QString stringFromSize(qint64 size) const = 0;
};

} // namespace rw

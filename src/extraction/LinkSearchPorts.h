#pragma once

#include <QList>
#include <QString>

#include <memory>

namespace rw {

class DownloadItem;
class DownloadRootItem;
class ModelNode;

// The content views the window switches between.
enum ViewType : int {
    ViewTypeStart = 0,
    ViewTypeOneVideo = 1,
    ViewTypeAdvanced = 2,
    ViewTypeWelcome = 3,
};

// The resource table of the advanced view, as the link search and the download engine refresh it. The
// window implements it (null in headless runs). Main thread.
class ResourceTableViews
{
public:
    virtual ~ResourceTableViews() = default;
    // The view on screen, as a ViewType.
    virtual int decideTypeCurrentView() const = 0;
    // The advanced view rebuilds its filtered list of a page and refreshes one row.
    virtual void defineArrayOfFilteredResourcesWithRoot(const std::shared_ptr<DownloadRootItem>& page) = 0;
    virtual void refreshTableForDownloadItem(const std::shared_ptr<ModelNode>& node) = 0;
};

// What the link search needs from the window and its views. The window implements it; tests give a fake.
// Everything is called on the main thread.
class MainWindowViews : public ResourceTableViews
{
public:
    // Each answer names the window's navigation request it answers (LinkSearch::requestId when the search began);
    // the window drops it when that request is no longer current.
    // Opens an address in the web view of the advanced mode.
    virtual void loadingReqestedUrl(const QString& address, quint64 request) = 0;
    // Shows the one-video view for a video-links container.
    virtual void goToViewForLoadingSpecificVideo(const std::shared_ptr<DownloadItem>& container, quint64 request) = 0;
    // The one-video search of the page the user asked for ended with nothing to show (no links, no network):
    // the window says why instead of waiting for ever.
    virtual void videoPageGaveNoLinks(const QString& /*page*/, quint64 /*request*/) { }
};

// The engine operations the link search starts; the download engine implements them (tests give a fake).
class DownloadEngineControl
{
public:
    virtual ~DownloadEngineControl() = default;
    virtual void suspendDownloadForItem(const std::shared_ptr<DownloadItem>& item) = 0;
    virtual void resumeDownloadForItem(const std::shared_ptr<DownloadItem>& item) = 0;
    virtual void launchingDownloadOfResource(const std::shared_ptr<DownloadItem>& item) = 0;
    // Runs the queue scan again: a waiting record whose address was just refreshed may start now.
    virtual void startDownloadOfNextItem() { }
};

// What the download engine asks of the link search: fresh addresses for first-site records whose links
// expired. The answer comes back through DownloadEngineControl. Main thread.
class ExpiredLinkRefresher
{
public:
    virtual ~ExpiredLinkRefresher() = default;
    // Refreshes the records at these indexes of the downloads list.
    virtual void startUpdatingSetOfYoutubeLinks(const QList<qsizetype>& indexes) = 0;
    virtual void startUpdatingYoutubeLink(const std::shared_ptr<DownloadItem>& item) = 0;
};

} // namespace rw

// Placeholder bodies; the real ones replace them.
#include "app/MainWindowController.h"

#include "model/DownloadItem.h"
#include "model/ModelNode.h"

namespace rw {

std::shared_ptr<UrlConnection> MainWindowController::openDownloadConnection(
    const std::shared_ptr<DownloadItem>& item, StreamRole role, const UrlRequest& request)
{
    (void)item;
    (void)role;
    (void)request;
    return nullptr;
}

void MainWindowController::connectionDidReceiveResponse(const std::shared_ptr<DownloadItem>& item, StreamRole role,
    const UrlConnection* connection, const UrlResponse& response)
{
    (void)item;
    (void)role;
    (void)connection;
    (void)response;
}

void MainWindowController::connectionDidReceiveData(
    const std::shared_ptr<DownloadItem>& item, StreamRole role, const UrlConnection* connection, const QByteArray& data)
{
    (void)item;
    (void)role;
    (void)connection;
    (void)data;
}

void MainWindowController::connectionDidFinishLoading(
    const std::shared_ptr<DownloadItem>& item, StreamRole role, const UrlConnection* connection)
{
    (void)item;
    (void)role;
    (void)connection;
}

void MainWindowController::connectionDidFailWithError(
    const std::shared_ptr<DownloadItem>& item, StreamRole role, const UrlConnection* connection, const Error& error)
{
    (void)item;
    (void)role;
    (void)connection;
    (void)error;
}

void MainWindowController::restartDownloadForItem(
    const std::shared_ptr<DownloadItem>& item, StreamRole role, const Error& error)
{
    (void)item;
    (void)role;
    (void)error;
}

void MainWindowController::showAlertIfConnectionFailed(const Error& error, const std::shared_ptr<DownloadItem>& item)
{
    (void)error;
    (void)item;
}

} // namespace rw

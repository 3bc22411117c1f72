/*
 * Runs one request synchronously by starting an asynchronous UrlConnection and spinning a local
 * event loop until the loop is quit by the finish callback, the failure callback or a polled
 * cancel flag. The callbacks collect the response, the body and any error into the Result returned
 * to the caller.
 */
#include "platform/BlockingHttp.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QtDebug>

namespace rw {

BlockingHttp::Result BlockingHttp::perform(const UrlRequest& request, const std::atomic<bool>* cancelFlag)
{
    // Only warns; the request still runs on the main thread.
    if (QCoreApplication* app = QCoreApplication::instance(); app && QThread::currentThread() == app->thread())
        qWarning() << "BlockingHttp used on the main thread for" << request.url.toString();

    Result result;
    // A flag that is already set returns a cancel error without starting a connection.
    if (cancelFlag && cancelFlag->load()) {
        result.error = Error(kUrlErrorDomain, UrlErrorCancelled, QStringLiteral("cancelled"));
        return result;
    }

    QEventLoop loop;
    bool ended = false;
    UrlConnection::Callbacks callbacks;
    callbacks.didReceiveResponse = [&](const UrlResponse& response) { result.response = response; };
    callbacks.didReceiveData = [&](const QByteArray& data) { result.body.append(data); };
    callbacks.didFinishLoading = [&] {
        ended = true;
        loop.quit();
    };
    callbacks.didFailWithError = [&](const Error& error) {
        result.error = error;
        ended = true;
        loop.quit();
    };
    const std::shared_ptr<UrlConnection> connection = UrlConnection::start(request, std::move(callbacks));

    // Polls the flag every 50 ms; on cancel it aborts the connection, and its error replaces
    // whatever was recorded before.
    QTimer cancelPoll;
    if (cancelFlag) {
        cancelPoll.setInterval(50);
        QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
            if (!cancelFlag->load())
                return;
            connection->cancel();
            result.error = Error(kUrlErrorDomain, UrlErrorCancelled,
                QVariantMap { { QStringLiteral("NSLocalizedDescription"), QStringLiteral("cancelled") },
                    { QStringLiteral("NSErrorFailingURLStringKey"), request.url.toString() } });
            ended = true;
            loop.quit();
        });
        cancelPoll.start();
    }
    // If the connection ended inside start(), loop.quit() has already run, and exec() would then
    // wait with nothing left to end it.
    if (!ended)
        loop.exec();
    return result;
}

BlockingHttp::Result BlockingHttp::get(const QUrl& url, const std::atomic<bool>* cancelFlag)
{
    return perform(UrlRequest(url), cancelFlag);
}

} // namespace rw

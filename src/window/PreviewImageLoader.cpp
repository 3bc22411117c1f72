/*
 * Fetches one image asynchronously over UrlConnection and reports it with imageLoaded or
 * loadFailed. load cancels any running fetch, then collects the response status and the data
 * chunks in shared buffers held by the callbacks, and finish decodes them. Each load gets a fresh
 * token, and every callback checks its weak copy first, so cancel, a newer load or destruction
 * silences an older connection's callbacks.
 */
#include "window/PreviewImageLoader.h"

#include "fetchcore/SiteAddresses.h"
#include "platform/UrlConnection.h"

#include <QUrl>

namespace rw {

PreviewImageLoader::PreviewImageLoader(QObject* parent)
    : PreviewImageLoader(kByteLimit, kTimeoutSeconds, parent)
{
}

PreviewImageLoader::PreviewImageLoader(qint64 byteLimit, int timeoutSeconds, QObject* parent)
    : QObject(parent)
    , m_byteLimit(byteLimit)
    , m_timeoutSeconds(timeoutSeconds)
{
}

PreviewImageLoader::~PreviewImageLoader()
{
    cancel();
}

void PreviewImageLoader::cancel()
{
    m_token.reset();
    if (m_connection) {
        m_connection->cancel();
        m_connection.reset();
    }
}

bool PreviewImageLoader::load(const QString& address)
{
    // Cancelling first drops the previous token, so the old connection's late callbacks return
    // early.
    cancel();
    const QUrl url(address);
    if (!fetchcore::SiteAddresses::isWebAddress(url))
        return false;

    UrlRequest request(url);
    request.timeoutSeconds = m_timeoutSeconds;
    auto bytes = std::make_shared<QByteArray>();
    auto status = std::make_shared<int>(0);
    auto token = std::make_shared<int>(0);
    m_token = token;
    // The callbacks hold only a weak copy, and they use the raw self only while it is alive; the
    // destructor's cancel ends that.
    const std::weak_ptr<int> alive = token;
    PreviewImageLoader* self = this;

    UrlConnection::Callbacks callbacks;
    callbacks.didReceiveResponse = [status](const UrlResponse& response) { *status = response.statusCode; };
    callbacks.didReceiveData = [self, alive, bytes](const QByteArray& data) {
        if (alive.expired())
            return;
        // For example, with the default limit of 8 MiB (8,388,608 bytes), 8,000,000 bytes held
        // plus a 400,000-byte chunk gives 8,400,000, which is over the limit, so the load fails.
        if (bytes->size() + data.size() > self->m_byteLimit) {
            // Too large: stop reading and show none.
            bytes->clear();
            self->cancel();
            emit self->loadFailed();
            return;
        }
        bytes->append(data);
    };
    callbacks.didFinishLoading = [self, alive, bytes, status] {
        if (!alive.expired())
            self->finish(*bytes, *status);
    };
    callbacks.didFailWithError = [self, alive](const Error&) {
        if (alive.expired())
            return;
        self->m_connection.reset();
        emit self->loadFailed();
    };
    m_connection = UrlConnection::start(request, std::move(callbacks));
    return true;
}

void PreviewImageLoader::finish(const QByteArray& bytes, int status)
{
    m_connection.reset();
    QImage image;
    if (status >= 200 && status < 300 && image.loadFromData(bytes))
        emit imageLoaded(image);
    else
        emit loadFailed();
}

} // namespace rw

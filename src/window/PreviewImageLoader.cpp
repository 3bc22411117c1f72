#include "window/PreviewImageLoader.h"

#include "platform/UrlConnection.h"

#include <QUrl>

namespace rw {

PreviewImageLoader::PreviewImageLoader(QObject* parent)
    : QObject(parent)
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
    cancel();
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;

    UrlRequest request(url);
    request.timeoutSeconds = kTimeoutSeconds;
    auto bytes = std::make_shared<QByteArray>();
    auto status = std::make_shared<int>(0);
    auto token = std::make_shared<int>(0);
    m_token = token;
    const std::weak_ptr<int> alive = token;
    PreviewImageLoader* self = this;

    UrlConnection::Callbacks callbacks;
    callbacks.didReceiveResponse = [status](const UrlResponse& response) { *status = response.statusCode; };
    callbacks.didReceiveData = [self, alive, bytes](const QByteArray& data) {
        if (alive.expired())
            return;
        if (bytes->size() + data.size() > kByteLimit) {
            // Too large for a preview: stop reading and show none.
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

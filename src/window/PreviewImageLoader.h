#pragma once

#include <QImage>
#include <QObject>

#include <memory>

namespace rw {

class UrlConnection;

// Fetches one image asynchronously: http(s) addresses only, at most byteLimit bytes within timeoutSeconds, a
// 2xx answer that decodes as an image. A new load replaces the running one; destroying the loader cancels it.
class PreviewImageLoader : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kByteLimit = 8 * 1024 * 1024;
    static constexpr int kTimeoutSeconds = 30;

    explicit PreviewImageLoader(QObject* parent = nullptr);
    PreviewImageLoader(qint64 byteLimit, int timeoutSeconds, QObject* parent = nullptr);
    ~PreviewImageLoader() override;

    // false when the address is not one to fetch (nothing is started and nothing is emitted).
    bool load(const QString& address);
    void cancel();
    bool isLoading() const { return bool(m_connection); }

signals:
    void imageLoaded(const QImage& image);
    void loadFailed();

private:
    void finish(const QByteArray& bytes, int status);

    const qint64 m_byteLimit;
    const int m_timeoutSeconds;
    std::shared_ptr<UrlConnection> m_connection;
    std::shared_ptr<int> m_token; // replaced with each load; callbacks of an older load do nothing
};

} // namespace rw

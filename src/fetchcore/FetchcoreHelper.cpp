#include "fetchcore/FetchcoreHelper.h"

#include <QDateTime>
#include <QFile>
#include <QUrl>

#include <atomic>
#include <mutex>

namespace rw {

namespace {

std::atomic<bool> g_initialized { false };

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

} // namespace

// Everything one instance knows. The resolver proper (session, page and player parsing, playlist walk) plugs
// in at resolveVideoPage() and resolvePlaylist(); until it exists, no page resolves.
struct FetchcoreHelper::Impl
{
    QString cookies;
    QString logFilePath;
    std::atomic<bool> cancelled { false };
    std::mutex logMutex;

    std::optional<ExtractionResult> resolveVideoPage(const QUrl& pageUrl)
    {
        log(QStringLiteral("no resolver for video page %1").arg(pageUrl.toString(QUrl::RemoveQuery)));
        return std::nullopt;
    }

    std::optional<PlaylistLinks> resolvePlaylist(const QUrl& address)
    {
        log(QStringLiteral("no resolver for playlist %1").arg(address.toString(QUrl::RemoveQuery)));
        return std::nullopt;
    }

    // One line per event, appended to the log file when one was set. Lines never carry the cookies.
    void log(const QString& line)
    {
        std::lock_guard lock(logMutex);
        if (logFilePath.isEmpty())
            return;
        QFile file(logFilePath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
            return;
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + ' ' + line.toUtf8() + '\n');
    }
};

void FetchcoreHelper::globalInitialization()
{
    g_initialized = true;
}

void FetchcoreHelper::globalCleaning()
{
    g_initialized = false;
}

bool FetchcoreHelper::isGloballyInitialized()
{
    return g_initialized;
}

FetchcoreHelper::FetchcoreHelper()
    : d(std::make_unique<Impl>())
{
}

FetchcoreHelper::~FetchcoreHelper() = default;

void FetchcoreHelper::setCookies(const QString& cookies)
{
    d->cookies = cookies;
}

void FetchcoreHelper::setPathToLogFile(const QString& path)
{
    std::lock_guard lock(d->logMutex);
    d->logFilePath = path;
}

std::optional<ExtractionResult> FetchcoreHelper::getAllLinksForVideo(const QString& pageUrl)
{
    const QUrl url(pageUrl);
    if (d->cancelled || !isWebAddress(url))
        return std::nullopt;
    std::optional<ExtractionResult> result = d->resolveVideoPage(url);
    if (d->cancelled)
        return std::nullopt;
    return result;
}

std::optional<PlaylistLinks> FetchcoreHelper::getAllUrlsForPlaylist(const QString& address)
{
    const QUrl url(address);
    if (d->cancelled || !isWebAddress(url))
        return std::nullopt;
    std::optional<PlaylistLinks> result = d->resolvePlaylist(url);
    if (d->cancelled)
        return std::nullopt;
    return result;
}

void FetchcoreHelper::cancel()
{
    d->cancelled = true;
}

bool FetchcoreHelper::isCancelled() const
{
    return d->cancelled;
}

} // namespace rw

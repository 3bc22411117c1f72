/*
 * Connects the library's public entry points to its resolvers. Each resolve call checks the cancel
 * flag and that the address is a web address. It then builds a fresh session on the calling thread
 * that carries the instance's cookies and cancel flag, and hands it to the video-page or playlist
 * resolver along with the instance's log. The flag is checked again afterwards, so a call
 * cancelled during resolution returns nothing even when the resolver produced a result. The global
 * flag only records whether initialization ran; cleaning also empties the player script cache.
 */
#include "fetchcore/FetchcoreHelper.h"

#include "fetchcore/FetchLog.h"
#include "fetchcore/FetchSession.h"
#include "fetchcore/PlayerScriptCache.h"
#include "fetchcore/PlaylistResolver.h"
#include "fetchcore/SiteAddresses.h"
#include "fetchcore/VideoPageResolver.h"

#include <QUrl>

#include <atomic>

namespace rw {

namespace {

// Set by globalInitialization and cleared by globalCleaning; being atomic, a read from another
// thread always sees a whole value.
std::atomic<bool> g_initialized { false };

} // namespace

// Everything one instance knows. Each call builds its own session on the calling thread, so the network
// manager always lives on the thread that runs its event loop.
struct FetchcoreHelper::Impl
{
    QString cookies;
    fetchcore::FetchLog log;
    std::atomic<bool> cancelled { false };

    std::unique_ptr<fetchcore::FetchSession> newSession()
    {
        // The session keeps only a pointer to this flag, so cancel() reaches a request already in
        // progress; each call destroys its session before returning, so it never outlives the Impl
        // that owns the flag.
        auto session = std::make_unique<fetchcore::FetchSession>(&cancelled);
        session->setCookies(cookies);
        return session;
    }
};

void FetchcoreHelper::globalInitialization()
{
    g_initialized = true;
}

void FetchcoreHelper::globalCleaning()
{
    fetchcore::PlayerScriptCache::instance().clear();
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
    d->log.setPath(path);
}

std::optional<ExtractionResult> FetchcoreHelper::getAllLinksForVideo(const QString& pageUrl)
{
    const QUrl url(pageUrl);
    if (d->cancelled || !fetchcore::SiteAddresses::isWebAddress(url))
        return std::nullopt;
    const std::unique_ptr<fetchcore::FetchSession> session = d->newSession();
    std::optional<ExtractionResult> result = fetchcore::VideoPageResolver(*session, d->log).resolve(url);
    // Checked after resolving too: a cancel that arrives mid-resolution discards whatever the
    // resolver returned.
    if (d->cancelled)
        return std::nullopt;
    return result;
}

std::optional<PlaylistLinks> FetchcoreHelper::getAllUrlsForPlaylist(const QString& address)
{
    const QUrl url(address);
    if (d->cancelled || !fetchcore::SiteAddresses::isWebAddress(url))
        return std::nullopt;
    const std::unique_ptr<fetchcore::FetchSession> session = d->newSession();
    std::optional<PlaylistLinks> result = fetchcore::PlaylistResolver(*session, d->log).resolve(address);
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

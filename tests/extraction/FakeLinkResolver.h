#pragma once

#include "extraction/LinkResolver.h"
#include "support/PrintQString.h"
#include "support/Wait.h"

#include <QMap>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>

namespace rw::test {

// A scripted first site for the link operations: answers by address and records every call. Shared by all
// resolvers made while it is installed; calls arrive on the operations' worker threads.
struct FakeSite
{
    mutable std::mutex mutex;
    QMap<QString, ExtractionResult> videos; // an address missing here is "not resolved"
    QMap<QString, PlaylistLinks> playlists; // likewise
    QStringList videoCalls;
    QStringList playlistCalls;
    QStringList cookiesSet;
    QStringList logPaths;
    // Runs on the worker before a video answer is given, e.g. to cancel the run or drop the network.
    std::function<void(const QString& address)> beforeVideoAnswer;
    std::function<void(const QString& address)> beforePlaylistAnswer;

    QStringList calledVideos() const
    {
        std::lock_guard lock(mutex);
        return videoCalls;
    }
    QStringList calledPlaylists() const
    {
        std::lock_guard lock(mutex);
        return playlistCalls;
    }
    QStringList cookies() const
    {
        std::lock_guard lock(mutex);
        return cookiesSet;
    }
    QStringList logFiles() const
    {
        std::lock_guard lock(mutex);
        return logPaths;
    }
};

class FakeLinkResolver : public LinkResolver
{
public:
    explicit FakeLinkResolver(std::shared_ptr<FakeSite> site)
        : m_site(std::move(site))
    {
    }

    void setCookies(const QString& cookies) override
    {
        std::lock_guard lock(m_site->mutex);
        m_site->cookiesSet.append(cookies);
    }
    void setPathToLogFile(const QString& path) override
    {
        std::lock_guard lock(m_site->mutex);
        m_site->logPaths.append(path);
    }
    std::optional<ExtractionResult> getAllLinksForVideo(const QString& pageUrl) override
    {
        std::function<void(const QString&)> hook;
        std::optional<ExtractionResult> answer;
        {
            std::lock_guard lock(m_site->mutex);
            m_site->videoCalls.append(pageUrl);
            hook = m_site->beforeVideoAnswer;
            if (m_site->videos.contains(pageUrl))
                answer = m_site->videos.value(pageUrl);
        }
        if (hook)
            hook(pageUrl);
        return answer;
    }
    std::optional<PlaylistLinks> getAllUrlsForPlaylist(const QString& address) override
    {
        std::function<void(const QString&)> hook;
        std::optional<PlaylistLinks> answer;
        {
            std::lock_guard lock(m_site->mutex);
            m_site->playlistCalls.append(address);
            hook = m_site->beforePlaylistAnswer;
            if (m_site->playlists.contains(address))
                answer = m_site->playlists.value(address);
        }
        if (hook)
            hook(address);
        return answer;
    }
    void cancel() override { }

private:
    std::shared_ptr<FakeSite> m_site;
};

inline std::shared_ptr<FakeSite> installFakeSite()
{
    auto site = std::make_shared<FakeSite>();
    setLinkResolverFactory([site] { return std::make_unique<FakeLinkResolver>(site); });
    return site;
}

// A resolved page with one link per itag, as the site's library answers.
inline ExtractionResult resolvedPage(const QString& title, const QList<MediaLink>& links = {})
{
    ExtractionResult result;
    VideoGeneralInfo info;
    info.title = title;
    info.duration = 60;
    result.generalInfo = info;
    result.links = links;
    return result;
}

} // namespace rw::test

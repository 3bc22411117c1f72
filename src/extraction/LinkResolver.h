#pragma once

#include "fetchcore/FetchcoreHelper.h"
#include "fetchcore/FetchcoreTypes.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace rw {

// What the link operations need from a link-resolution library. One instance per operation; every call but
// cancel() runs on that operation's background thread, cancel() on any thread.
class LinkResolver
{
public:
    virtual ~LinkResolver() = default;

    virtual void setCookies(const QString& cookies) = 0;
    virtual void setPathToLogFile(const QString& path) = 0;
    // Blocking; nothing = not resolved, a result with an error = the site refused the page.
    virtual std::optional<ExtractionResult> getAllLinksForVideo(const QString& pageUrl) = 0;
    // Blocking; nothing = not resolved.
    virtual std::optional<PlaylistLinks> getAllUrlsForPlaylist(const QString& address) = 0;
    virtual void cancel() = 0;
};

// The first site's own library behind the resolver interface.
class FetchcoreLinkResolver : public LinkResolver
{
public:
    void setCookies(const QString& cookies) override { m_helper.setCookies(cookies); }
    void setPathToLogFile(const QString& path) override { m_helper.setPathToLogFile(path); }
    std::optional<ExtractionResult> getAllLinksForVideo(const QString& pageUrl) override
    {
        return m_helper.getAllLinksForVideo(pageUrl);
    }
    std::optional<PlaylistLinks> getAllUrlsForPlaylist(const QString& address) override
    {
        return m_helper.getAllUrlsForPlaylist(address);
    }
    void cancel() override { m_helper.cancel(); }

private:
    FetchcoreHelper m_helper;
};

using LinkResolverFactory = std::function<std::unique_ptr<LinkResolver>()>;

// A fresh resolver from the installed factory (FetchcoreLinkResolver unless replaced), already told to log
// to linkResolverLogFile(). Any thread.
std::unique_ptr<LinkResolver> makeLinkResolver();
// Where every resolver the application makes writes its log: the application's own log file unless
// replaced ("" writes none). What a resolver logs never holds cookies. Any thread.
QString linkResolverLogFile();
void setLinkResolverLogFile(const QString& path);
// Replaces the factory, e.g. with a fake in tests; an empty factory restores the default.
void setLinkResolverFactory(LinkResolverFactory factory);

} // namespace rw

#pragma once

#include "fetchcore/FetchcoreExport.h"
#include "fetchcore/FetchcoreTypes.h"

#include <QString>

#include <memory>
#include <optional>

namespace rw {

// The first site's link-resolution library: turns a video page into its media links and a playlist or
// channel page into its video page addresses.
//
// The class calls run on the main thread (at launch and at quit). An instance belongs to one operation and
// is never shared between operations; its calls run synchronously on that operation's background thread,
// except cancel(), which any thread may call to make a running call return nothing soon. A cancelled
// instance stays cancelled.
class FETCHCORE_EXPORT FetchcoreHelper
{
public:
    static void globalInitialization();
    static void globalCleaning();
    static bool isGloballyInitialized();

    FetchcoreHelper();
    ~FetchcoreHelper();
    FetchcoreHelper(const FetchcoreHelper&) = delete;
    FetchcoreHelper& operator=(const FetchcoreHelper&) = delete;

    // The cookie header text for the site's own hosts ("" when none). Never logged or written anywhere.
    void setCookies(const QString& cookies);
    // "" means no log file.
    void setPathToLogFile(const QString& path);

    // Blocks until done. Nothing: the page was not resolved (or the call was cancelled). A result with a
    // non-empty error ({"description", "reason"}): the site refused the page. Otherwise generalInfo and links.
    std::optional<ExtractionResult> getAllLinksForVideo(const QString& pageUrl);
    // Blocks until done. Nothing when the playlist or channel was not resolved or the call was cancelled.
    std::optional<PlaylistLinks> getAllUrlsForPlaylist(const QString& address);

    void cancel();
    bool isCancelled() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace rw

#pragma once

#include "fetchcore/FetchLog.h"
#include "fetchcore/FetchSession.h"
#include "fetchcore/FetchcoreTypes.h"

#include <QString>

#include <optional>

namespace rw::fetchcore {

// A playlist or channel address to the watch addresses of its videos: the listing page's initial data, then
// the site's browse continuations.
class PlaylistResolver
{
public:
    PlaylistResolver(FetchSession& session, FetchLog& log);

    // address is kept as given for "playlistUrl".
    std::optional<PlaylistLinks> resolve(const QString& address);

private:
    FetchSession& m_session;
    FetchLog& m_log;
};

} // namespace rw::fetchcore

#pragma once

#include "fetchcore/FetchLog.h"
#include "fetchcore/FetchSession.h"
#include "fetchcore/FetchcoreTypes.h"

#include <QUrl>

#include <optional>

namespace rw::fetchcore {

// One video page to its links: the watch page, its player response (or the internal player request when the
// page carries none), the player script when a format needs it, and the DASH manifest when a format is
// segmented or listed without an address.
class VideoPageResolver
{
public:
    VideoPageResolver(FetchSession& session, FetchLog& log);

    std::optional<ExtractionResult> resolve(const QUrl& address);

private:
    std::optional<QJsonObject> requestPlayerResponse(const QByteArray& page, const QString& videoId);
    std::optional<QByteArray> downloadPlayerScript(const QString& address);

    FetchSession& m_session;
    FetchLog& m_log;
};

} // namespace rw::fetchcore

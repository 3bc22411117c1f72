#pragma once

#include "fetchcore/FetchcoreExport.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace rw::fetchcore {

// Collects the video ids of a playlist or channel listing: the page's initial data first, then each
// continuation the site hands out, in order, without duplicates. The walk ends when no new continuation comes,
// a token repeats, a continuation cannot be fetched, or the page cap is reached.
namespace PlaylistWalker {

constexpr int kMaximumContinuationPages = 200;

struct FETCHCORE_EXPORT PageItems
{
    QStringList videoIds; // in page order, valid ids only
    QStringList continuationTokens; // in page order
};

struct FETCHCORE_EXPORT Walk
{
    QStringList videoIds;
    int continuationPages = 0; // continuation answers read
    QString stopReason; // "" when the list simply ended
};

// The answer to one continuation request; nothing when it could not be fetched.
using ContinuationFetcher = std::function<std::optional<QJsonObject>(const QString& token)>;

// Walks any JSON tree for playlistVideoRenderer, gridVideoRenderer and richItemRenderer's videoRenderer, and
// for continuationCommand tokens.
FETCHCORE_EXPORT PageItems collect(const QJsonObject& data);
FETCHCORE_EXPORT Walk walk(
    const QJsonObject& initialData, const ContinuationFetcher& fetch, int maximumPages = kMaximumContinuationPages);

} // namespace PlaylistWalker

} // namespace rw::fetchcore

#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace rw {

// A stream or probe address as the engine may fetch it: cleaned, valid and http(s). Addresses come from pages,
// playlists and persisted records, so anything else (file:, javascript:, ...) is never opened.
std::optional<QUrl> fetchableStreamAddress(const QString& text);

} // namespace rw

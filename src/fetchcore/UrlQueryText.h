#pragma once

#include "fetchcore/FetchcoreExport.h"

#include <QString>

#include <optional>

namespace rw::fetchcore {

// Reads and edits one parameter of an address's query as text. Media addresses carry signed parameters whose
// encoding must survive byte for byte, which a parse-and-rebuild through QUrl does not promise.
namespace UrlQueryText {

// The decoded value of the first "key=" parameter; nothing when absent.
FETCHCORE_EXPORT std::optional<QString> value(const QString& url, const QString& key);
FETCHCORE_EXPORT bool has(const QString& url, const QString& key);
// Replaces the value of the first "key=" parameter, or appends "key=value"; the value is percent-encoded.
FETCHCORE_EXPORT QString withValue(const QString& url, const QString& key, const QString& value);

} // namespace UrlQueryText

} // namespace rw::fetchcore

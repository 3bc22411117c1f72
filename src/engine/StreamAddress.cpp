/*
 * Turns text into a URL only when it parses, is valid and uses http or https in any case. Anything
 * else gives no value, and callers skip that address.
 */
#include "engine/StreamAddress.h"

#include "model/Utility.h"

namespace rw {

std::optional<QUrl> fetchableStreamAddress(const QString& text)
{
    std::optional<QUrl> url = Utility::createCorrectUrlFromString(text);
    if (!url || !url->isValid())
        return std::nullopt;
    const QString scheme = url->scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url;
}

} // namespace rw
